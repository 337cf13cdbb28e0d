/*
 * Checks how game actions resolve to raw input channels through default rows, configured values
 * and the fallback from a gamepad to the keyboard. Tests fill the devices table, pick the player's
 * device through player_devices and ask mapped_channel for the result. Configuration takes effect
 * in start_keyboard or load_bindings, so it has to be set before those calls. Problems with a
 * binding show up in errors() while the lookup still returns a channel.
 */
#include "tallow1/interaction/input_bindings.hpp"

#include <boost/make_shared.hpp>

#include "tallow1/interaction/tests/input_test_support.hpp"

namespace fenmoor::tallow::input_sys {
namespace {

using testing::input_test;

class input_bindings : public input_test {};

// The fields are the kind, the device, the index of the control and a hat mask or axis direction.
// Keys carry device 0, although the keyboard is registered under -1.
raw_input_channel key(SDL_Scancode s) { return {raw_key, 0, s, 0}; }

gamepad_binding button_to_button(int input, SDL_GamepadButton output) {
  gamepad_binding b;
  b.input_type = SDL_GAMEPAD_BINDTYPE_BUTTON;
  b.input_button = input;
  b.output_type = SDL_GAMEPAD_BINDTYPE_BUTTON;
  b.output_button = output;
  return b;
}

// mask is one of SDL's hat direction bits, such as 1 for up or 8 for left, so a single hat feeds
// several buttons through separate bindings.
gamepad_binding hat_to_button(int hat, int mask, SDL_GamepadButton output) {
  gamepad_binding b;
  b.input_type = SDL_GAMEPAD_BINDTYPE_HAT;
  b.input_hat = hat;
  b.input_hat_mask = mask;
  b.output_type = SDL_GAMEPAD_BINDTYPE_BUTTON;
  b.output_button = output;
  return b;
}

gamepad_binding axis_to_axis(int input, SDL_GamepadAxis output) {
  gamepad_binding b;
  b.input_type = SDL_GAMEPAD_BINDTYPE_AXIS;
  b.input_axis = input;
  // Covers the full signed 16-bit range, so one axis can serve two opposite directions, as left
  // and right do in the gamepad test.
  b.input_axis_min = -32768;
  b.input_axis_max = 32767;
  b.output_type = SDL_GAMEPAD_BINDTYPE_AXIS;
  b.output_axis = output;
  return b;
}

// A gamepad device under the id, with the given mapping and its default rows.
boost::shared_ptr<game_controller> add_pad(std::int32_t id, const std::string& name, std::vector<gamepad_binding> map) {
  auto pad = boost::make_shared<game_controller>();
  pad->id = id;
  pad->name = qstring(name);
  pad->bindings = std::move(map);
  // Derives the rows from the bindings, so the mapping must already be in place.
  add_gamepad_default_rows(*pad);
  // Replaces whatever was registered under the id. This does not make the pad the player's device;
  // a test sets player_devices[0] for that.
  devices[id] = pad;
  return pad;
}

std::vector<gamepad_binding> face_buttons() {
  // The left stick is the only source of directions here, as there is no d-pad; the last check of
  // the gamepad test depends on that.
  return {button_to_button(0, SDL_GAMEPAD_BUTTON_SOUTH), button_to_button(1, SDL_GAMEPAD_BUTTON_EAST),
          button_to_button(2, SDL_GAMEPAD_BUTTON_WEST),  button_to_button(3, SDL_GAMEPAD_BUTTON_NORTH),
          button_to_button(6, SDL_GAMEPAD_BUTTON_BACK),  button_to_button(7, SDL_GAMEPAD_BUTTON_START),
          button_to_button(8, SDL_GAMEPAD_BUTTON_GUIDE), axis_to_axis(0, SDL_GAMEPAD_AXIS_LEFTX),
          axis_to_axis(1, SDL_GAMEPAD_AXIS_LEFTY)};
}

TEST_F(input_bindings, KeyboardHasItsThreeSetsOfDefaultRows) {
  const auto k = make_keyboard();
  EXPECT_EQ(k->id, -1);
  EXPECT_EQ(k->name, qstring("keyboard"));
  EXPECT_FALSE(k->haptic);
  // Indexed by action and then by row, so the entries must follow the order of the actions. Row
  // positions matter too, because selected_row picks by index.
  const std::vector<std::vector<std::pair<SDL_Scancode, const char*>>> expected = {
      {{SDL_SCANCODE_LEFT, "arrows"}, {SDL_SCANCODE_A, "wasd"}, {SDL_SCANCODE_KP_4, "keypad"}},
      {{SDL_SCANCODE_RIGHT, "arrows"}, {SDL_SCANCODE_D, "wasd"}, {SDL_SCANCODE_KP_6, "keypad"}},
      {{SDL_SCANCODE_UP, "arrows"}, {SDL_SCANCODE_W, "wasd"}, {SDL_SCANCODE_KP_8, "keypad"}},
      {{SDL_SCANCODE_DOWN, "arrows"}, {SDL_SCANCODE_S, "wasd"}, {SDL_SCANCODE_KP_2, "keypad"}},
      {{SDL_SCANCODE_Z, "zxcv"}, {SDL_SCANCODE_LCTRL, "left_mod"}, {SDL_SCANCODE_RCTRL, "right_mod"}},
      {{SDL_SCANCODE_X, "zxcv"}, {SDL_SCANCODE_LSHIFT, "left_mod"}, {SDL_SCANCODE_RSHIFT, "right_mod"}},
      {{SDL_SCANCODE_C, "zxcv"}, {SDL_SCANCODE_LALT, "left_mod"}, {SDL_SCANCODE_RALT, "right_mod"}},
      {{SDL_SCANCODE_V, "zxcv"}, {SDL_SCANCODE_SPACE, ""}, {SDL_SCANCODE_RETURN, ""}},
      {{SDL_SCANCODE_ESCAPE, ""}},
      {{SDL_SCANCODE_F1, ""}},
  };
  for (int a = 0; a < bindable_action_count; ++a) {
    ASSERT_EQ(k->default_rows[a].size(), expected[a].size()) << action_names[a];
    for (std::size_t r = 0; r < expected[a].size(); ++r) {
      EXPECT_EQ(k->default_rows[a][r].channel, key(expected[a][r].first)) << action_names[a] << r;
      EXPECT_EQ(k->default_rows[a][r].group, qstring(expected[a][r].second)) << action_names[a] << r;
    }
  }
}

TEST_F(input_bindings, WithoutConfigurationEveryActionMapsToItsFirstRow) {
  start_keyboard();
  EXPECT_EQ(cancel_action, defend);
  EXPECT_FALSE(tap_walk);
  const SDL_Scancode first[] = {SDL_SCANCODE_LEFT,   SDL_SCANCODE_RIGHT, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN,
                                SDL_SCANCODE_Z,      SDL_SCANCODE_X,     SDL_SCANCODE_C,  SDL_SCANCODE_V,
                                SDL_SCANCODE_ESCAPE, SDL_SCANCODE_F1};
  // Row 0 applies as long as no other row has been selected.
  for (int a = 0; a < bindable_action_count; ++a) EXPECT_EQ(mapped_channel(a), key(first[a])) << action_names[a];
  EXPECT_TRUE(errors().empty());
}

TEST_F(input_bindings, ConfiguredChannelsAndSwitchesAreRead) {
  config::set("input.keyboard.jump", "raw_key.Q");
  config::set("input.keyboard.menu", "nonsense");
  config::set("input.cancel", "attack");
  config::set_bool("input.tap_walk", true);
  start_keyboard();
  EXPECT_EQ(mapped_channel(jump), key(SDL_SCANCODE_Q));
  EXPECT_EQ(mapped_channel(menu), key(SDL_SCANCODE_ESCAPE));  // unreadable: the default applies
  EXPECT_EQ(errors(), std::vector<std::string>{"Unable to parse raw input channel: 'nonsense'."});
  EXPECT_EQ(cancel_action, attack);
  EXPECT_TRUE(tap_walk);

  // An empty value removes the binding again on the next load; names outside the ten leave defend.
  for (const char* cancel : {"yes", "", "Attack"}) {
    config::set("input.keyboard.jump", "");
    config::set("input.cancel", cancel);
    load_bindings(qstring("keyboard"));
    EXPECT_EQ(mapped_channel(jump), key(SDL_SCANCODE_Z));
    EXPECT_EQ(cancel_action, defend) << cancel;
  }
}

TEST_F(input_bindings, JoystickBindingFollowsTheModelNotTheConnection) {
  start_keyboard();
  // The setting is filed under the pad's name and says joy0 whatever id the pad gets. The lookup
  // puts the real id in, so the same text gives device 17 and then 42.
  config::set("input.0300beef.jump", "joy0.b5");
  for (const std::int32_t instance : {17, 42}) {
    // Stands for unplugging the pad before it comes back as 42; on the first pass there is nothing
    // to erase.
    devices.erase(17);
    auto pad = add_pad(instance, "0300beef", face_buttons());
    load_bindings(pad->name);
    player_devices[0] = instance;
    EXPECT_EQ(mapped_channel(jump), (raw_input_channel{joy_button, instance, 5, 0}));
    // Defaults of the pad carry its instance id too.
    EXPECT_EQ(mapped_channel(defend), (raw_input_channel{joy_button, instance, 1, 0}));
  }
}

TEST_F(input_bindings, KeyboardAnswersForWhatAJoystickLacks) {
  start_keyboard();
  // With a single mapped button, jump comes from the pad, while menu has no row there and falls
  // through to the keyboard without an error.
  add_pad(5, "pad", {button_to_button(0, SDL_GAMEPAD_BUTTON_SOUTH)});
  player_devices[0] = 5;
  EXPECT_EQ(mapped_channel(jump), (raw_input_channel{joy_button, 5, 0, 0}));
  EXPECT_EQ(mapped_channel(menu), key(SDL_SCANCODE_ESCAPE));
  EXPECT_TRUE(errors().empty());

  // With no keyboard either, the action has no input.
  devices.erase(-1);
  EXPECT_EQ(mapped_channel(menu), raw_input_channel{});
  EXPECT_EQ(errors(), std::vector<std::string>{"No input mapping found for 'menu'"});
}

TEST_F(input_bindings, SelectedRowIsTheOneInForce) {
  start_keyboard();
  // Row 2 of left is the keypad's 4. An index past the end does not fall back to row 0.
  devices[-1]->selected_row[left] = 2;
  EXPECT_EQ(mapped_channel(left), key(SDL_SCANCODE_KP_4));
  devices[-1]->selected_row[left] = 7;  // past the rows: nothing of the keyboard's own
  EXPECT_EQ(mapped_channel(left), raw_input_channel{});
}

TEST_F(input_bindings, GamepadRowsComeFromItsMapping) {
  // D-pad from a hat.
  auto hat_pad =
      add_pad(1, "hat",
              {axis_to_axis(0, SDL_GAMEPAD_AXIS_LEFTX), axis_to_axis(1, SDL_GAMEPAD_AXIS_LEFTY),
               hat_to_button(0, 8, SDL_GAMEPAD_BUTTON_DPAD_LEFT), hat_to_button(0, 1, SDL_GAMEPAD_BUTTON_DPAD_UP),
               button_to_button(6, SDL_GAMEPAD_BUTTON_BACK), button_to_button(8, SDL_GAMEPAD_BUTTON_GUIDE)});
  // The stick row comes before the d-pad row, so it is the one used by default. Stored rows carry
  // device 0 although this pad has id 1.
  ASSERT_EQ(hat_pad->default_rows[left].size(), 2u);
  EXPECT_EQ(hat_pad->default_rows[left][0].channel, (raw_input_channel{joy_axis_step, 0, 0, -1}));
  EXPECT_EQ(hat_pad->default_rows[left][0].group, qstring("left_stick"));
  EXPECT_EQ(hat_pad->default_rows[left][1].channel, (raw_input_channel{joy_hat, 0, 0, 8}));
  EXPECT_EQ(hat_pad->default_rows[left][1].group, qstring("dpad"));
  EXPECT_EQ(hat_pad->default_rows[right][0].channel, (raw_input_channel{joy_axis_step, 0, 0, 1}));
  EXPECT_EQ(hat_pad->default_rows[up][1].channel, (raw_input_channel{joy_hat, 0, 0, 1}));
  // Help answers to back and guide.
  ASSERT_EQ(hat_pad->default_rows[help].size(), 2u);
  EXPECT_EQ(hat_pad->default_rows[help][0].channel, (raw_input_channel{joy_button, 0, 6, 0}));
  EXPECT_EQ(hat_pad->default_rows[help][1].channel, (raw_input_channel{joy_button, 0, 8, 0}));

  // D-pad from buttons; an axis feeding a button gives nothing.
  gamepad_binding trigger_as_button = axis_to_axis(5, SDL_GAMEPAD_AXIS_LEFTX);
  trigger_as_button.output_type = SDL_GAMEPAD_BINDTYPE_BUTTON;
  trigger_as_button.output_button = SDL_GAMEPAD_BUTTON_SOUTH;
  auto button_pad = add_pad(2, "buttons", {button_to_button(14, SDL_GAMEPAD_BUTTON_DPAD_LEFT), trigger_as_button});
  // This pad maps no stick axes, so the d-pad button moves up to index 0.
  ASSERT_EQ(button_pad->default_rows[left].size(), 1u);
  EXPECT_EQ(button_pad->default_rows[left][0].channel, (raw_input_channel{joy_button, 0, 14, 0}));
  EXPECT_TRUE(button_pad->default_rows[jump].empty());

  // No d-pad: the directions have the stick rows only.
  auto stick_pad = add_pad(3, "stick", face_buttons());
  EXPECT_EQ(stick_pad->default_rows[left].size(), 1u);
  EXPECT_EQ(stick_pad->default_rows[down].size(), 1u);
  // Inventory follows the north button, which face_buttons places at raw button 3.
  EXPECT_EQ(stick_pad->default_rows[inventory][0].channel, (raw_input_channel{joy_button, 0, 3, 0}));
}

}  // namespace
}  // namespace fenmoor::tallow::input_sys
