/*
 * Checks how inputs get their on-screen names and how action tags in a text are replaced by them.
 * Each test starts with a keyboard as device -1, and some add a pad as device 3. Tag tests rewrite
 * a string in place and compare the whole result, so the surrounding text and the ^^ marks count
 * too. The other tests pass single channels to input_label or gamepad_channel, without any tags.
 */
#include "tallow1/interaction/input_labels.hpp"

#include <boost/make_shared.hpp>

#include "tallow1/interaction/input_channel.hpp"
#include "tallow1/interaction/tests/input_test_support.hpp"

namespace fenmoor::tallow::input_sys {
namespace {

using namespace testing;

class input_labels : public input_test {
protected:
  void SetUp() override {
    input_test::SetUp();
    start_keyboard();
  }

  void add_pad() { add_test_pad(); }
};

TEST_F(input_labels, TagsBecomeHighlightedKeyNames) {
  std::string text = "Press <jump>!";
  replace_action_tags(text);
  EXPECT_EQ(text, "Press ^^Z^^!");

  // A tag that matches nothing, like <jmp>, stays as written, brackets included. Adjacent tags
  // each keep their own pair of marks, which gives four in a row.
  text = "<unknown> <jmp> <jump><jump> <menu>";
  replace_action_tags(text);
  EXPECT_EQ(text, "^^unknown^^ <jmp> ^^Z^^^^Z^^ ^^Escape^^");

  text = "<yes>/<no>/<any>";
  replace_action_tags(text);
  EXPECT_EQ(text, "^^Z^^/^^X^^/^^Z^^");
  // <no> shows the key of cancel_action. When that is jump, <no> takes Z and <yes> moves to X;
  // with attack, <no> is C and <yes> is Z again.
  cancel_action = jump;
  text = "<yes>/<no>";
  replace_action_tags(text);
  EXPECT_EQ(text, "^^X^^/^^Z^^");
  cancel_action = attack;
  text = "<yes>/<no>";
  replace_action_tags(text);
  EXPECT_EQ(text, "^^Z^^/^^C^^");
}

TEST_F(input_labels, ActionWithoutInputGivesEmptyLabel) {
  // Without the keyboard no device can name the action: the tag is still replaced, by an empty
  // name between its marks, and an error is recorded.
  devices.erase(-1);
  std::string text = "<help>";
  replace_action_tags(text);
  EXPECT_EQ(text, "^^^^");
  EXPECT_FALSE(errors().empty());
}

TEST_F(input_labels, GamepadInputsAreNamedByTheGamepad) {
  add_pad();
  const input_label_t south = input_label({joy_button, 3, 0, 0});
  EXPECT_EQ(south, (input_label_t{"controller 3 a", gamepad_label_color}));
  // The last field is the hat direction, here 1 for up; for an axis step it is the sign, so -1 on
  // axis 0 points left.
  EXPECT_EQ(input_label({joy_hat, 3, 0, 1}), (input_label_t{"controller 3 dpup", gamepad_label_color}));
  EXPECT_EQ(input_label({joy_axis_step, 3, 0, -1}), (input_label_t{" \u2190", gamepad_label_color}));
  EXPECT_EQ(input_label({joy_axis_step, 3, 0, 1}), (input_label_t{" \u2192", gamepad_label_color}));
  EXPECT_EQ(input_label({joy_axis_step, 3, 1, -1}), (input_label_t{" \u2191", gamepad_label_color}));
  EXPECT_EQ(input_label({joy_axis_step, 3, 1, 1}), (input_label_t{" \u2193", gamepad_label_color}));
  // Inputs the mapping does not name, and on/off axes, keep their joystick names.
  EXPECT_EQ(input_label({joy_button, 3, 9, 0}), (input_label_t{"joystick 3 button 9", plain_label_color}));
  EXPECT_EQ(input_label({joy_axis, 3, 0, 1}), (input_label_t{"joystick 3 axis 0 postive", plain_label_color}));
  // The same button on a joystick without a mapping.
  devices[4] = boost::make_shared<joystick>(nullptr, false);
  EXPECT_EQ(input_label({joy_button, 4, 0, 0}), (input_label_t{"joystick 4 button 0", plain_label_color}));
  EXPECT_EQ(input_label({raw_key, 0, SDL_SCANCODE_SPACE, 0}), (input_label_t{"Space", plain_label_color}));
}

TEST_F(input_labels, TranslationToGamepadTerms) {
  add_pad();
  EXPECT_EQ(gamepad_channel({joy_button, 3, 0, 0}),
            (raw_input_channel{gamepad_button, 3, SDL_GAMEPAD_BUTTON_SOUTH, 0}));
  EXPECT_EQ(gamepad_channel({joy_axis_step, 3, 1, -1}),
            (raw_input_channel{gamepad_axis, 3, SDL_GAMEPAD_AXIS_LEFTY, -1}));
  // These come back unchanged: an axis value, a key, and a button of device 5, which was never
  // added.
  for (const raw_input_channel c : {raw_input_channel{joy_axis_value, 3, 0, 0}, raw_input_channel{raw_key, 3, 0, 0},
                                    raw_input_channel{joy_button, 5, 0, 0}})
    EXPECT_EQ(gamepad_channel(c), c);
}

TEST_F(input_labels, TagsFollowThePlayersDevice) {
  add_pad();
  player_devices[0] = 3;
  std::string text = "<jump> <left> <menu>";
  replace_action_tags(text);
  // Menu has no row on this pad: the keyboard answers.
  EXPECT_EQ(text, "^^controller 3 a^^ ^^ \u2190^^ ^^Escape^^");
}

}  // namespace
}  // namespace fenmoor::tallow::input_sys
