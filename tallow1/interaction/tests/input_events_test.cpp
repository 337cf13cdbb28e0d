/*
 * Feeds hand-made SDL events to the input system and checks the raw inputs they become, the action
 * state kept per device, and the answers the game gets from it. Tests of the translation call it
 * directly; the others mostly queue events and then call poll, one call being one tick. A press
 * lasts for its tick, a level for as long as the key is held. Actions, player slot, key codes and
 * configuration are shared state, so the order of events and polls matters. The last tests add a
 * virtual joystick or a hand-built pad.
 */
#include "tallow1/interaction/input_events.hpp"

#include <boost/make_shared.hpp>

#include "glasswing/display_config.hpp"
#include "tallow1/interaction/input_import_path.hpp"
#include "tallow1/interaction/interaction.hpp"
#include "tallow1/interaction/tests/input_test_support.hpp"
#include "util/error.hpp"

namespace fenmoor::tallow::input_sys {
namespace {

using namespace testing;

class input_events : public input_test {
protected:
  void SetUp() override {
    input_test::SetUp();
    start_keyboard();
  }
  const device_state& keyboard_state() { return device_states[-1]; }
};

// The translation remembers the last position of axes and hats, so one call can change what the
// next one returns; the order of calls in a test matters.
std::vector<raw_input> inputs_of(const SDL_Event& e) { return to_raw_inputs(e); }

// ---- Translation into raw inputs ----

TEST_F(input_events, KeysGiveKeyCodeThenScancode) {
  const SDL_Event down = key_event(SDL_SCANCODE_Z, true);
  EXPECT_EQ(inputs_of(down), (std::vector<raw_input>{{{key_code, 0, static_cast<std::int32_t>(SDLK_Z), 0}, 1},
                                                     {{raw_key, 0, SDL_SCANCODE_Z, 0}, 1}}));
  const SDL_Event up = key_event(SDL_SCANCODE_Z, false);
  EXPECT_EQ(inputs_of(up)[1], (raw_input{{raw_key, 0, SDL_SCANCODE_Z, 0}, 0}));
  SDL_Event other{};
  other.type = SDL_EVENT_WINDOW_SHOWN;
  EXPECT_TRUE(inputs_of(other).empty());
}

TEST_F(input_events, StickPushedSlowlyToTheEndAndBack) {
  struct step {
    int value;
    std::vector<raw_input> expected;  // after the whole-axis input
  };
  // The rows run in order and hold only what changed since the row before. Two thresholds lie side
  // by side: the step reaches 1 at 16383, but the half axis counts as pressed only at 16385. Step
  // 2 is not yet there at 32765. The jump from 16000 to -32768 gives no release of the positive
  // side, because 16000 had already released it.
  const std::vector<step> steps = {
      {16382, {}},
      {16383, {{{joy_axis_step, 9, 2, 1}, 1}}},
      {16384, {}},
      {16385, {{{joy_axis, 9, 2, 1}, 1}}},
      {32765, {}},
      {32767, {{{joy_axis_step, 9, 2, 1}, 2}}},
      {16000, {{{joy_axis, 9, 2, 1}, 0}, {{joy_axis_step, 9, 2, 1}, 0}}},
      {-32768, {{{joy_axis, 9, 2, -1}, 1}, {{joy_axis_step, 9, 2, -1}, 2}}},
      {0, {{{joy_axis, 9, 2, -1}, 0}, {{joy_axis_step, 9, 2, -1}, 0}}},
  };
  for (const step& s : steps) {
    std::vector<raw_input> expected{{{joy_axis_value, 9, 2, 0}, s.value}};
    expected.insert(expected.end(), s.expected.begin(), s.expected.end());
    EXPECT_EQ(inputs_of(axis_event(9, 2, s.value)), expected) << s.value;
  }
  // Each axis of each joystick has its own memory.
  EXPECT_EQ(inputs_of(axis_event(9, 3, 20000)).size(), 3u);
  EXPECT_EQ(inputs_of(axis_event(8, 2, 20000)).size(), 3u);
}

TEST_F(input_events, HatChangesGiveOneInputPerChangedBit) {
  EXPECT_EQ(inputs_of(hat_event(4, 0, 1)), (std::vector<raw_input>{{{joy_hat, 4, 0, 1}, 1}}));
  EXPECT_EQ(inputs_of(hat_event(4, 0, 3)), (std::vector<raw_input>{{{joy_hat, 4, 0, 2}, 1}}));
  EXPECT_EQ(inputs_of(hat_event(4, 0, 2)), (std::vector<raw_input>{{{joy_hat, 4, 0, 1}, 0}}));
  // From 2 to 12 the bits 2, 4 and 8 differ: 2 is released, then 4 and 8 are pressed, lowest bit
  // first. The same value once more changes no bit and gives nothing.
  EXPECT_EQ(inputs_of(hat_event(4, 0, 12)),
            (std::vector<raw_input>{{{joy_hat, 4, 0, 2}, 0}, {{joy_hat, 4, 0, 4}, 1}, {{joy_hat, 4, 0, 8}, 1}}));
  EXPECT_TRUE(inputs_of(hat_event(4, 0, 12)).empty());
}

// ---- Quitting and the full-screen key ----

TEST_F(input_events, QuitRequestsThrowAndPlainKeysDoNot) {
  SDL_Event quit{};
  quit.type = SDL_EVENT_QUIT;
  SDL_Event close{};
  close.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
  // Either Alt with F4 quits, as does the GUI key with Q. The modifier is read from the event
  // itself, since no press of Alt came before.
  const SDL_Event quitting[] = {quit, close, key_event(SDL_SCANCODE_F4, true, SDL_KMOD_LALT),
                                key_event(SDL_SCANCODE_F4, true, SDL_KMOD_RALT),
                                key_event(SDL_SCANCODE_Q, true, SDL_KMOD_LGUI)};
  for (const SDL_Event& e : quitting) EXPECT_THROW(handle_event(e), quit_exception) << e.type;
  EXPECT_TRUE(pressed_keys.empty());

  for (const SDL_Scancode s : {SDL_SCANCODE_F4, SDL_SCANCODE_Q, SDL_SCANCODE_RETURN})
    EXPECT_NO_THROW(handle_event(key_event(s, true, SDL_KMOD_LCTRL)));
  EXPECT_EQ(pressed_keys, (std::deque<std::uint32_t>{SDLK_F4, SDLK_Q, SDLK_RETURN}));
}

TEST_F(input_events, QuitLeavesThePumpAndTheTick) {
  // Events are handled in queue order, and the exception leaves poll at the quit. What was handled
  // before stays in force, so jump is held, and the events behind the quit wait for the next poll.
  press(SDL_SCANCODE_Z);
  SDL_Event quit{};
  quit.type = SDL_EVENT_QUIT;
  push(quit);
  press(SDL_SCANCODE_X);
  EXPECT_THROW(poll(nullptr), quit_exception);
  EXPECT_EQ(action_level(jump), 1);
  EXPECT_EQ(action_level(defend), 0);  // still queued
  poll(nullptr);
  EXPECT_EQ(action_level(defend), 1);
}

TEST_F(input_events, AltReturnTogglesFullScreenAndReachesTheGameNoFurther) {
  config::set_bool("display.full_screen", false);
  // Static, so that the lambdas can reach them without a capture, and cleared because static
  // vectors keep their contents if the test is run again.
  static std::vector<int> current, backup;
  current.clear();
  backup.clear();
  settings_menu.set_current = [](const display_config& c) { current.push_back(c.full_screen); };
  settings_menu.set_backup = [](const display_config& c) { backup.push_back(c.full_screen); };

  // As a player presses it: Alt first (a key of its own: attack), then Return while Alt is down.
  press(SDL_SCANCODE_LALT);
  poll(nullptr);
  EXPECT_TRUE(action_pressed(attack));
  press(SDL_SCANCODE_RETURN, SDL_KMOD_LALT);
  poll(nullptr);
  // The fallback argument is the opposite of the expected value, so a missing setting would fail
  // the check.
  EXPECT_TRUE(config::get_bool("display.full_screen", false));
  EXPECT_EQ(current, std::vector<int>{1});
  EXPECT_EQ(backup, std::vector<int>{1});
  // Return neither uses the held item nor confirms anything: no inventory, yes or any, no key code.
  EXPECT_TRUE(pressed_keys.empty());
  for (const int a : {static_cast<int>(inventory), static_cast<int>(yes), static_cast<int>(any)})
    EXPECT_FALSE(action_pressed(a)) << a;
  EXPECT_EQ(action_level(inventory), 0);
  release(SDL_SCANCODE_RETURN);
  release(SDL_SCANCODE_LALT);
  poll(nullptr);
  EXPECT_EQ(action_level(inventory), 0);

  // Right Alt does the same; a plain Return afterwards is the inventory key again.
  press(SDL_SCANCODE_RETURN, SDL_KMOD_RALT);
  poll(nullptr);
  EXPECT_FALSE(config::get_bool("display.full_screen", true));
  EXPECT_EQ(current, (std::vector<int>{1, 0}));
  EXPECT_FALSE(action_pressed(inventory));
  release(SDL_SCANCODE_RETURN);
  poll(nullptr);
  press(SDL_SCANCODE_RETURN);
  poll(nullptr);
  EXPECT_TRUE(action_pressed(inventory));
  EXPECT_EQ(pressed_keys, std::deque<std::uint32_t>{SDLK_RETURN});
}

// Alt is a key of its own (attack), but also the first key of Alt+Return and Alt+F4: the attack
// comes at once, while the confirmation that menus read from it (yes, any) waits for the Alt to come
// up alone. Each row: the events of each tick, and in which ticks yes and any are pressed.
TEST_F(input_events, AltPressesAttackAtOnceButConfirmsOnlyWhenReleasedAlone) {
  struct row {
    const char* what;
    std::vector<std::vector<SDL_Event>> ticks;
    std::vector<bool> yes;
  };
  const SDL_Event alt = key_event(SDL_SCANCODE_LALT, true);
  const SDL_Event alt_up = key_event(SDL_SCANCODE_LALT, false);
  const SDL_Event ralt = key_event(SDL_SCANCODE_RALT, true);
  const SDL_Event ralt_up = key_event(SDL_SCANCODE_RALT, false);
  const SDL_Event alt_repeat = key_event(SDL_SCANCODE_LALT, true, SDL_KMOD_LALT, true);
  const SDL_Event ret = key_event(SDL_SCANCODE_RETURN, true, SDL_KMOD_LALT);
  const SDL_Event ret_up = key_event(SDL_SCANCODE_RETURN, false, SDL_KMOD_LALT);
  const SDL_Event tab = key_event(SDL_SCANCODE_TAB, true, SDL_KMOD_LALT);  // a key that confirms nothing
  SDL_Event focus_lost{};
  focus_lost.type = SDL_EVENT_WINDOW_FOCUS_LOST;
  SDL_Event focus_gained{};
  focus_gained.type = SDL_EVENT_WINDOW_FOCUS_GAINED;
  // In the first row Alt goes down in tick 0, repeats in tick 1 and comes up in tick 2, where yes
  // is pressed for that one tick. Another key, a second Alt or a change of the window focus in
  // between spoils the Alt, and it then comes up silently. Even a focus lost after the release
  // takes the confirmation back if both fall in one tick. A later, fresh press of Alt starts over.
  const std::vector<row> rows = {
      {"alone", {{alt}, {alt_repeat}, {alt_up}, {}}, {false, false, true, false}},
      {"right Alt alone", {{ralt}, {ralt_up}}, {false, true}},
      {"a tap within one tick", {{alt, alt_up}, {}}, {true, false}},
      {"Alt+Return", {{alt}, {ret}, {ret_up}, {alt_up}, {}}, {false, false, false, false, false}},
      {"Alt+Return, Alt up first", {{alt}, {ret}, {alt_up}, {ret_up}}, {false, false, false, false}},
      {"Alt+Return within one tick", {{alt, ret, ret_up, alt_up}, {}}, {false, false}},
      {"Alt with another key", {{alt}, {tab}, {alt_up}}, {false, false, false}},
      {"both Alts", {{alt}, {ralt}, {ralt_up}, {alt_up}}, {false, false, false, false}},
      {"the window loses the focus", {{alt}, {focus_lost}, {alt_up}}, {false, false, false}},
      // SDL releases the held keys just before it tells of the lost focus (Alt+Tab away).
      {"keys released as the focus goes", {{alt}, {alt_up, focus_lost}, {}}, {false, false, false}},
      // A window made anew by the switch: SDL releases the keys, then finds Alt still held.
      {"the window made anew", {{alt}, {ret}, {alt_up, focus_gained, alt}, {alt_up}}, {false, false, false, false}},
      {"Alt held into the window", {{focus_gained, alt}, {alt_up}, {alt}, {alt_up}}, {false, false, false, true}},
      {"after a chord, a new Alt alone", {{alt, ret, alt_up}, {alt}, {alt_up}}, {false, false, true}},
  };
  for (const row& r : rows) {
    for (std::size_t t = 0; t < r.ticks.size(); ++t) {
      for (const SDL_Event& e : r.ticks[t]) push(e);
      poll(nullptr);
      if (t == 0) {
        EXPECT_TRUE(action_pressed(attack)) << r.what;
        // The level of yes follows the key at once; just its press waits. A first tick that ends
        // with a key down therefore leaves level 1, and one that ends with Alt up leaves 0, even
        // for the quick tap that did press yes.
        EXPECT_EQ(action_level(yes), r.ticks[0].back().type == SDL_EVENT_KEY_DOWN ? 1 : 0) << r.what;
      }
      EXPECT_EQ(action_pressed(yes), r.yes[t]) << r.what << ", tick " << t;
      EXPECT_EQ(action_pressed(any), r.yes[t]) << r.what << ", tick " << t;
      // A menu asking for attack gets the delayed press too, while the game's own check of attack
      // saw it in tick 0.
      EXPECT_EQ(menu_action_pressed(attack), r.yes[t]) << r.what << ", tick " << t;
    }
    // Some rows end with keys still down, so the keys used above are released in a tick of their
    // own and the next row starts with nothing held.
    for (const SDL_Scancode k : {SDL_SCANCODE_LALT, SDL_SCANCODE_RALT, SDL_SCANCODE_RETURN, SDL_SCANCODE_TAB})
      release(k);
    poll(nullptr);
    EXPECT_EQ(action_level(any), 0) << r.what;
  }
}

// The wait belongs to the Alt keys and not to the attack action. It covers whatever a menu reads
// from Alt, here no as well as yes, but C, bound to the same action, confirms as soon as it goes
// down.
TEST_F(input_events, AltHeldBackAsTheCancelKeyAndNotForOtherKeys) {
  // With attack as the cancel action, Alt+Return must not cancel either.
  cancel_action = attack;
  press(SDL_SCANCODE_LALT);
  poll(nullptr);
  press(SDL_SCANCODE_RETURN, SDL_KMOD_LALT);
  poll(nullptr);
  EXPECT_FALSE(action_pressed(no));
  release(SDL_SCANCODE_RETURN);
  release(SDL_SCANCODE_LALT);
  poll(nullptr);
  EXPECT_FALSE(action_pressed(no));
  // C, the other attack key, still confirms on its press; its own release does nothing more.
  cancel_action = defend;
  press(SDL_SCANCODE_C);
  poll(nullptr);
  EXPECT_TRUE(action_pressed(yes));
  release(SDL_SCANCODE_C);
  poll(nullptr);
  EXPECT_FALSE(action_pressed(yes));
}

TEST_F(input_events, QuitShortcutsSetNoActionBeforeTheyQuit) {
  struct shortcut {
    SDL_Scancode key;
    SDL_Keymod mod;
  };
  for (const shortcut& s : {shortcut{SDL_SCANCODE_F4, SDL_KMOD_LALT}, shortcut{SDL_SCANCODE_Q, SDL_KMOD_LGUI},
                            shortcut{SDL_SCANCODE_Q, SDL_KMOD_RGUI}}) {
    press(s.key, s.mod);
    EXPECT_THROW(poll(nullptr), quit_exception) << s.key;
    // The quit ends the event pump within the tick; what the tick holds so far is what the
    // game would see.
    EXPECT_FALSE(action_pressed(any)) << s.key;
    // A key without a binding would hold unknown, as Tab and G do further down; the shortcut has
    // to quit before that.
    EXPECT_EQ(action_level(unknown), 0) << s.key;
    release(s.key);
    poll(nullptr);
  }
}

// ---- Keys into actions ----

TEST_F(input_events, TwoKeysOfOneActionMakeOnePress) {
  // Z and left Ctrl both mean jump. The action is held while at least one of them is down, so the
  // second key gives no new press, and hold is 1 because this is the second tick of holding.
  press(SDL_SCANCODE_Z);
  poll(nullptr);
  EXPECT_TRUE(keyboard_state().pressed[jump]);
  press(SDL_SCANCODE_LCTRL);
  poll(nullptr);
  EXPECT_EQ(keyboard_state().level[jump], 1);
  EXPECT_FALSE(keyboard_state().pressed[jump]);
  EXPECT_EQ(keyboard_state().hold[jump], 1);
  release(SDL_SCANCODE_Z);
  poll(nullptr);
  EXPECT_EQ(keyboard_state().level[jump], 1);
  release(SDL_SCANCODE_LCTRL);
  poll(nullptr);
  EXPECT_EQ(keyboard_state().level[jump], 0);
}

TEST_F(input_events, KeyRepeatsPressNothing) {
  press(SDL_SCANCODE_X);
  poll(nullptr);
  push(key_event(SDL_SCANCODE_X, true, SDL_KMOD_NONE, true));
  poll(nullptr);
  EXPECT_FALSE(action_pressed(defend));
  EXPECT_EQ(action_level(defend), 1);
  EXPECT_EQ(pressed_keys, std::deque<std::uint32_t>{SDLK_X});  // the repeat is still a key code
}

// A direction held by key has level 3, above the levels 1 and 2 that a stick gives at its two
// steps.
TEST_F(input_events, DirectionKeysHaveLevelThree) {
  press(SDL_SCANCODE_LEFT);
  press(SDL_SCANCODE_A);
  poll(nullptr);
  EXPECT_EQ(action_level(left), 3);
  release(SDL_SCANCODE_LEFT);
  poll(nullptr);
  EXPECT_EQ(action_level(left), 3);  // A still holds it
  release(SDL_SCANCODE_A);
  poll(nullptr);
  EXPECT_EQ(action_level(left), 0);
}

// A row may belong to a group. Pressing W uses a row of the "wasd" group, and the other directions
// then answer with their rows of that group although A, S and D were not touched. An action
// without such a row keeps an ungrouped one.
TEST_F(input_events, UsingARowSelectsItsGroupForTheOtherActions) {
  press(SDL_SCANCODE_W);
  poll(nullptr);
  EXPECT_EQ(mapped_channel(left), (raw_input_channel{raw_key, 0, SDL_SCANCODE_A, 0}));
  EXPECT_EQ(mapped_channel(right), (raw_input_channel{raw_key, 0, SDL_SCANCODE_D, 0}));
  EXPECT_EQ(mapped_channel(down), (raw_input_channel{raw_key, 0, SDL_SCANCODE_S, 0}));
  EXPECT_EQ(mapped_channel(jump), (raw_input_channel{raw_key, 0, SDL_SCANCODE_Z, 0}));  // no "wasd" row

  // Rows without a group select the last ungrouped row of the others.
  press(SDL_SCANCODE_ESCAPE);
  poll(nullptr);
  EXPECT_EQ(mapped_channel(inventory), (raw_input_channel{raw_key, 0, SDL_SCANCODE_RETURN, 0}));
  EXPECT_EQ(mapped_channel(left), (raw_input_channel{raw_key, 0, SDL_SCANCODE_A, 0}));
}

TEST_F(input_events, ConfiguredKeyWinsOverEveryDefaultRow) {
  // Z is a jump key by default. The keyboard was started in SetUp, before this setting was made,
  // so its bindings are loaded again for the setting to count.
  config::set("input.keyboard.attack", "raw_key.Z");
  load_bindings(qstring("keyboard"));
  press(SDL_SCANCODE_Z);
  poll(nullptr);
  EXPECT_EQ(action_level(attack), 1);
  EXPECT_EQ(action_level(jump), 0);
}

TEST_F(input_events, UnboundKeysHoldUnknown) {
  press(SDL_SCANCODE_TAB);
  press(SDL_SCANCODE_G);
  poll(nullptr);
  EXPECT_TRUE(action_pressed(unknown));
  // All unbound keys share one slot: releasing any of them releases it.
  release(SDL_SCANCODE_G);
  poll(nullptr);
  // Tab is still down. Bound actions such as jump stay held until the last of their keys is up;
  // unknown does not.
  EXPECT_EQ(action_level(unknown), 0);
}

TEST_F(input_events, InputOfAMissingDeviceIsReported) {
  push(button_event(77, 0, true));
  poll(nullptr);
  EXPECT_EQ(errors(), std::vector<std::string>{"Device not found: 77"});
  EXPECT_EQ(player_devices[0], 77);  // noted before it was looked up
  EXPECT_FALSE(action_pressed(any));
}

TEST_F(input_events, FirstDeviceUsedTakesThePlayerSlot) {
  EXPECT_EQ(player_devices[0], -2);
  press(SDL_SCANCODE_Z);
  poll(nullptr);
  EXPECT_EQ(player_devices[0], -1);
}

// ---- The per-tick key and mouse state, and the input target ----

class recording_interaction : public interaction {
public:
  // Each call fills one of the two arguments: a typed character comes with key 0, a key press with
  // character 0.
  void handle_input(char32_t c, int key) override { received.emplace_back(c, key); }
  int tick() override { return 0; }
  void draw() override {}
  std::vector<std::pair<char32_t, int>> received;
};

TEST_F(input_events, KeyPressesAndTypedCharactersReachTheTarget) {
  recording_interaction target;
  press(SDL_SCANCODE_E);
  SDL_Event text{};
  text.type = SDL_EVENT_TEXT_INPUT;
  // The event holds just a pointer to the text. A string literal lives as long as the program, so
  // the text is still there when poll gets to it.
  text.text.text = "\xc3\xa9x";
  push(text);
  SDL_Event broken{};
  broken.type = SDL_EVENT_TEXT_INPUT;
  broken.text.text = "\xc3";
  push(broken);
  press(SDL_SCANCODE_RETURN, SDL_KMOD_LALT);  // the shell's: no key for the target
  poll(&target);
  // The calls come in queue order. The two bytes C3 A9 are one character, so the first text gives
  // two calls; a lone C3 is not valid UTF-8 and arrives as the replacement character.
  EXPECT_EQ(target.received, (std::vector<std::pair<char32_t, int>>{
                                 {0, static_cast<int>(SDLK_E)}, {U'\u00e9', 0}, {U'x', 0}, {U'\ufffd', 0}}));
}

TEST_F(input_events, MouseButtonsAndWheelCountForOneTick) {
  SDL_Event button{};
  button.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
  button.button.button = SDL_BUTTON_RIGHT;
  push(button);
  SDL_Event wheel{};
  wheel.type = SDL_EVENT_MOUSE_WHEEL;
  wheel.wheel.y = 1.5f;
  push(wheel);
  push(wheel);
  poll(nullptr);
  // Each button has one bit, counted from button 1: the right button is 3, and 1 << 2 is 4.
  EXPECT_EQ(mouse_buttons_pressed, 4);
  EXPECT_EQ(mouse_wheel, 2);  // 0 + 1.5 -> 1, then 1 + 1.5 -> 2
  EXPECT_GT(last_mouse_activity, 0);
  EXPECT_FALSE(action_pressed(any));  // mouse buttons drive no action
  // No release was queued, yet the empty tick clears the button bit: it marks the press, not the
  // holding.
  poll(nullptr);
  EXPECT_EQ(mouse_buttons_pressed, 0);
  EXPECT_EQ(mouse_wheel, 0);
}

TEST_F(input_events, DroppedFilesReplaceThePendingImport) {
  SDL_Event drop{};
  drop.type = SDL_EVENT_DROP_FILE;
  drop.drop.data = "/tmp/first.tallow_saved_game";
  push(drop);
  drop.drop.data = "/tmp/second.tallow_saved_game";
  push(drop);
  poll(nullptr);
  EXPECT_EQ(game::take_pending_import_path(), std::optional<std::string>("/tmp/second.tallow_saved_game"));
  EXPECT_EQ(game::take_pending_import_path(), std::nullopt);
}

// ---- Joysticks and gamepads ----

// A mapping of the virtual joystick: face buttons 0 to 3, back 6, start 7, guide 8, d-pad on the
// hat, left stick on axes 0 and 1.
const char* const pad_mapping =
    "a:b0,b:b1,x:b2,y:b3,back:b6,start:b7,guide:b8,dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,"
    "leftx:a0,lefty:a1,platform:Linux,";

TEST_F(input_events, GamepadArrivesTakesTheSlotAndLeaves) {
  // The keyboard takes the slot first, so that the check below shows the pad taking it over on
  // arrival, before any of its buttons is used.
  press(SDL_SCANCODE_Z);
  poll(nullptr);
  ASSERT_EQ(player_devices[0], -1);

  virtual_joystick stick(pad_mapping);
  ASSERT_NE(stick.id, 0u) << SDL_GetError();
  poll(nullptr);
  const std::int32_t id = static_cast<std::int32_t>(stick.id);
  ASSERT_TRUE(find_device(id));
  auto* pad = dynamic_cast<game_controller*>(find_device(id));
  ASSERT_TRUE(pad);
  EXPECT_EQ(pad->name, qstring(stick.guid));
  EXPECT_EQ(player_devices[0], id);
  std::vector<std::string> detected;
  for (const auto& [level, line] : log_.snapshot())
    if (level == log_level::nfo && line.find("oystick") != std::string::npos) detected.push_back(line);
  ASSERT_EQ(detected.size(), 1u);
  EXPECT_NE(detected[0].find("] Detected joystick device: " + std::to_string(id) + "\n"), std::string::npos);
  bool guid_line = false, mapping_line = false;
  for (const auto& [level, line] : log_.snapshot()) {
    guid_line = guid_line || line.find("]   GUID: " + stick.guid + "\n") != std::string::npos;
    mapping_line = mapping_line || line.find("]   Game controller mapping found.\n") != std::string::npos;
  }
  EXPECT_TRUE(guid_line);
  EXPECT_TRUE(mapping_line);
  // Derived from the mapping: leftx:a0 gives axis 0 in the negative direction, and dpleft:h0.8
  // gives hat bit 8. The rows keep device 0, whatever id SDL gave; the real id appears when the
  // game asks for the mapped channel, as for jump below.
  EXPECT_EQ(pad->default_rows[left][0].channel, (raw_input_channel{joy_axis_step, 0, 0, -1}));
  EXPECT_EQ(pad->default_rows[left][1].channel, (raw_input_channel{joy_hat, 0, 0, 8}));
  ASSERT_EQ(pad->default_rows[help].size(), 2u);

  // A real button press from the virtual device.
  stick.set_button(0, true);
  poll(nullptr);
  EXPECT_TRUE(device_states[id].pressed[jump]);
  EXPECT_EQ(mapped_channel(jump), (raw_input_channel{joy_button, id, 0, 0}));

  // The keyboard does not take the slot back.
  press(SDL_SCANCODE_X);
  poll(nullptr);
  EXPECT_EQ(player_devices[0], id);

  // Losing the pad frees the slot and does not hand it back to the keyboard. device_lost is set
  // for the one tick of the loss, so a reader has to look in that tick.
  stick.unplug();
  poll(nullptr);
  EXPECT_EQ(player_devices[0], -2);
  EXPECT_TRUE(device_lost);
  EXPECT_FALSE(find_device(id));
  poll(nullptr);
  EXPECT_FALSE(device_lost);
}

TEST_F(input_events, JoystickWithoutMappingHasNoDefaults) {
  press(SDL_SCANCODE_Z);
  poll(nullptr);
  virtual_joystick stick;
  ASSERT_NE(stick.id, 0u) << SDL_GetError();
  poll(nullptr);
  const std::int32_t id = static_cast<std::int32_t>(stick.id);
  input_device* d = find_device(id);
  ASSERT_TRUE(d);
  EXPECT_FALSE(dynamic_cast<game_controller*>(d));
  for (const auto& rows : d->default_rows) EXPECT_TRUE(rows.empty());
  EXPECT_EQ(player_devices[0], -1);  // a plain joystick does not take the slot

  // Its buttons drive nothing, not even "unknown", until configured.
  stick.set_button(3, true);
  poll(nullptr);
  EXPECT_EQ(device_states[id].level, (std::array<std::int32_t, action_count>{}));

  // The setting says joy0 although the joystick has an id of its own: the device is picked by the
  // GUID in the key, not by the number in the text.
  config::set("input." + stick.guid + ".attack", "joy0.b3");
  load_bindings(qstring(stick.guid));
  // The button is still down from before the binding existed; it goes up first, so that the next
  // press is a change.
  stick.set_button(3, false);
  poll(nullptr);
  stick.set_button(3, true);
  poll(nullptr);
  EXPECT_TRUE(device_states[id].pressed[attack]);
}

TEST_F(input_events, StickPushedToItsFirstStepHoldsLeftAtLevelOne) {
  // Built by hand, with no SDL device behind it: one binding says that axis 0 drives the left
  // stick sideways, and the default rows are derived from it. The binding therefore has to be set
  // before the rows are added, and the pad put in the device table before its events are polled.
  auto pad = boost::make_shared<game_controller>();
  pad->id = 12;
  gamepad_binding x;
  x.input_type = SDL_GAMEPAD_BINDTYPE_AXIS;
  x.input_axis = 0;
  x.output_type = SDL_GAMEPAD_BINDTYPE_AXIS;
  x.output_axis = SDL_GAMEPAD_AXIS_LEFTX;
  pad->bindings = {x};
  add_gamepad_default_rows(*pad);
  devices[12] = pad;
  push(axis_event(12, 0, -20000));
  poll(nullptr);
  // The level is the step number: -20000 is past the first step, -32768 is the full way and gives
  // 2, and the centre gives 0.
  EXPECT_EQ(action_level(left), 1);
  push(axis_event(12, 0, -32768));
  poll(nullptr);
  EXPECT_EQ(action_level(left), 2);
  EXPECT_EQ(action_level(right), 0);
  push(axis_event(12, 0, 0));
  poll(nullptr);
  EXPECT_EQ(action_level(left), 0);
}

}  // namespace
}  // namespace fenmoor::tallow::input_sys
