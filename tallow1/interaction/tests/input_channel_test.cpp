/*
 * Checks the conversion of raw input channels to text and back, along with their display names and
 * the names of scancodes. The reader answers bad text with a default-made channel and a logged
 * message, so tests look at both the result and the log. The fixture's log collects over a whole
 * test and is cleared where older messages would spoil an exact comparison. The last test edits
 * good texts at random and checks that whatever was read survives being written and read again.
 */
#include "tallow1/interaction/input_channel.hpp"

#include <random>

#include "tallow1/interaction/tests/input_test_support.hpp"

namespace fenmoor::tallow::input_sys {
namespace {

using testing::input_test;

class input_channel : public input_test {};

const std::string parse_message(const std::string& text) {
  return "Unable to parse raw input channel: '" + text + "'.";
}

TEST_F(input_channel, ReadsEveryTextForm) {
  struct row {
    std::string text;
    // The four numbers are the kind, the device, the button, axis, hat or key, and last a
    // direction or hat value: "joy7.h0.4" is hat 0 of joystick 7 with value 4, hence {joy_hat, 7,
    // 0, 4}.
    raw_input_channel expected;
  };
  // The sign after an axis number becomes the last field, + as 1, - as -1 and none as 0, and a
  // closing s makes the axis a stepped one. With neither, the text means the whole axis. An
  // underscore before a number names a scancode by its code.
  const row rows[] = {
      {"", {}},
      {"joy0.a1", {joy_axis_value, 0, 1, 0}},
      {"joy0.a1+", {joy_axis, 0, 1, 1}},
      {"joy0.a1-", {joy_axis, 0, 1, -1}},
      {"joy0.a1-s", {joy_axis_step, 0, 1, -1}},
      {"joy0.a2+s", {joy_axis_step, 0, 2, 1}},
      {"joy0.a2s", {joy_axis_step, 0, 2, 0}},  // a step without a sign: stored settings keep it
      {"joy0.b3", {joy_button, 0, 3, 0}},
      {"joy7.h0.4", {joy_hat, 7, 0, 4}},
      {"joy-3.b+2", {joy_button, -3, 2, 0}},
      {"mouse.b2", {mouse_button, 0, 2, 0}},
      {"raw_key.SPACE", {raw_key, 0, SDL_SCANCODE_SPACE, 0}},
      {"raw_key.LCTRL", {raw_key, 0, SDL_SCANCODE_LCTRL, 0}},
      {"raw_key._258", {raw_key, 0, 258, 0}},
      {"key.Space", {key_code, 0, static_cast<std::int32_t>(SDLK_SPACE), 0}},
      {"Space", {key_code, 0, static_cast<std::int32_t>(SDLK_SPACE), 0}},
  };
  for (const row& r : rows) EXPECT_EQ(parse_raw_input_channel(r.text), r.expected) << r.text;
  EXPECT_TRUE(errors().empty());
}

TEST_F(input_channel, UnreadableTextGivesNoChannelAndSaysSo) {
  // Not whole joystick or mouse forms: they fall through to key names, which they are not.
  // Key names that are no UTF-8 have no form that reads back as them.
  for (const std::string text : {"joy0.b3x", "mouse.b1x", "joy0.b99999999999", "joy.b1", "controller0.b.a", "nonsense",
                                 "joy0.a2s+", "\xED\x3F\x01", "key.\xED\x3F\x01", "\xFF", "key.\xC3"}) {
    // Each text must log exactly one message, which can be compared only if those of the texts
    // before it are gone.
    log_.clear();
    EXPECT_EQ(parse_raw_input_channel(text), raw_input_channel{}) << text;
    EXPECT_EQ(errors(), std::vector<std::string>{parse_message(text)}) << text;
  }
  // A scancode name is case-sensitive: both the scancode and the whole text are refused.
  log_.clear();
  EXPECT_EQ(parse_raw_input_channel("raw_key.space").kind, no_channel);
  EXPECT_EQ(errors(), (std::vector<std::string>{"Unrecognized scancode: 'space'.", parse_message("raw_key.space")}));
}

TEST_F(input_channel, WritesEveryKindAndReadsItBack) {
  const raw_input_channel channels[] = {
      {key_code, 0, static_cast<std::int32_t>(SDLK_RETURN), 0},
      {raw_key, 0, SDL_SCANCODE_KP_4, 0},
      {mouse_button, 0, 3, 0},
      {joy_button, 0, 3, 0},
      {joy_hat, 2, 1, 8},
      {joy_axis, 0, 2, 1},
      {joy_axis, 0, 2, -1},
      {joy_axis_step, 0, 1, -1},
      {joy_axis_step, 0, 1, 0},
      {joy_axis_value, 4, 5, 0},
  };
  const char* texts[] = {"key.Return", "raw_key.KP_4", "mouse.b3",  "joy0.b3",  "joy2.h1.8",
                         "joy0.a2+",   "joy0.a2-",     "joy0.a1-s", "joy0.a1s", "joy4.a5"};
  for (std::size_t i = 0; i < std::size(channels); ++i) {
    EXPECT_EQ(format_raw_input_channel(channels[i]), texts[i]);
    EXPECT_EQ(parse_raw_input_channel(texts[i]), channels[i]) << texts[i];
  }
  // These kinds have no text form: both functions answer with an empty string, and the check of
  // the log at the end shows that they do so without a message.
  for (const int kind : {no_channel, gamepad_kind_8, gamepad_axis, gamepad_kind_12}) {
    EXPECT_EQ(format_raw_input_channel({kind, 0, 1, 1}), "");
    EXPECT_EQ(channel_display_name({kind, 0, 1, 1}), "");
  }
  // Only the writing is checked, because the reader refuses texts of this form, as
  // "controller0.b.a" shows above.
  EXPECT_EQ(format_raw_input_channel({gamepad_button, 1, SDL_GAMEPAD_BUTTON_SOUTH, 0}), "controller1.b.a");
  EXPECT_TRUE(errors().empty());
}

TEST_F(input_channel, ScancodeWithoutNameIsWrittenByNumber) {
  EXPECT_EQ(format_raw_input_channel({raw_key, 0, 258, 0}), "raw_key._258");
  // The number is a fallback that still reads back as the same channel, but writing it logs a
  // message.
  EXPECT_EQ(errors(), std::vector<std::string>{"No scancode name for scancode 258."});
  EXPECT_EQ(parse_raw_input_channel("raw_key._258"), (raw_input_channel{raw_key, 0, 258, 0}));
}

TEST_F(input_channel, ScancodeTableHasSdlsIdentifiers) {
  int named = 0;
  for (int code = 0; code <= 512; ++code)
    if (!scancode_name(code).empty()) ++named;
  EXPECT_EQ(named, 246);
  EXPECT_TRUE(scancode_name(258).empty());
  EXPECT_TRUE(scancode_name(130).empty());
  EXPECT_EQ(scancode_name(224), qstring("LCTRL"));
  EXPECT_EQ(scancode_name(290), qstring("ENDCALL"));
  EXPECT_EQ(scancode_from_name(qstring("KP_HEXADECIMAL")), 221);
  // A written-out 0 is a valid answer and logs nothing, so a result of 0 alone does not tell a
  // caller that the name was refused; the log does.
  EXPECT_EQ(scancode_from_name(qstring("_0")), 0);
  EXPECT_TRUE(errors().empty());
  // "UNKNOWN" names scancode 0, which answers as not found.
  EXPECT_EQ(scancode_from_name(qstring("UNKNOWN")), 0);
  EXPECT_EQ(scancode_from_name(qstring("_x")), 0);
  EXPECT_EQ(errors(), (std::vector<std::string>{"Unrecognized scancode: 'UNKNOWN'.", "Unrecognized scancode: '_x'."}));
}

TEST_F(input_channel, DisplayNames) {
  struct row {
    raw_input_channel channel;
    std::string name;
  };
  // Hat values are sums of bits, 1 up, 2 right, 4 down and 8 left: 3 is up and right, 12 is down
  // and left, and 5, up with down, is no direction and shows as a question mark. A gamepad button
  // without a name leaves its part of the text empty.
  const row rows[] = {
      {{key_code, 0, static_cast<std::int32_t>(SDLK_SPACE), 0}, "Space"},
      {{raw_key, 0, SDL_SCANCODE_Z, 0}, "Z"},
      {{raw_key, 0, -5, 0}, ""},
      {{mouse_button, 0, 1, 0}, "left mouse"},
      {{mouse_button, 0, 2, 0}, "middle mouse"},
      {{mouse_button, 0, 3, 0}, "right mouse"},
      {{mouse_button, 0, 4, 0}, "mouse button 4"},
      {{joy_button, 3, 7, 0}, "joystick 3 button 7"},
      {{joy_hat, 0, 1, 0}, "joystick 0 hat 1 centered"},
      {{joy_hat, 0, 0, 3}, "joystick 0 hat 0 \u2197"},
      {{joy_hat, 0, 0, 12}, "joystick 0 hat 0 \u2199"},
      {{joy_hat, 0, 0, 5}, "joystick 0 hat 0 ?"},
      {{joy_axis, 0, 1, 1}, "joystick 0 axis 1 postive"},
      {{joy_axis, 0, 1, -1}, "joystick 0 axis 1 negative"},
      {{joy_axis_step, 2, 0, -1}, "joystick 2 axis 0 negative (stepped)"},
      {{joy_axis_value, 2, 4, 0}, "joystick 2 axis 4"},
      {{gamepad_button, 9, SDL_GAMEPAD_BUTTON_START, 0}, "controller 9 start"},
      {{gamepad_button, 9, 999, 0}, "controller 9 "},
  };
  for (const row& r : rows) EXPECT_EQ(channel_display_name(r.channel), r.name);
}

// The reader takes text from the configuration file: no input may crash it or throw.
TEST_F(input_channel, MutatedTextsNeverThrow) {
  const std::string seeds[] = {"joy0.a1-s", "joy12.h3.8", "mouse.b1", "raw_key._258", "raw_key.KP_4", "key.Space"};
  const std::string alphabet = "joymusebrawk_.+-0123456789ahsSPACE\xff\x80\xed\x3f\x01\xc3\xa9";
  std::mt19937 random(1234);
  const fenmoor::testing::cerr_capture quiet;  // thousands of refusal messages
  for (int i = 0; i < 3000; ++i) {
    std::string text = seeds[random() % std::size(seeds)];
    for (int edits = 1 + random() % 4; edits > 0; --edits) {
      // The position may equal the length: an insertion there appends, while erasing and replacing
      // have nothing to act on and are skipped.
      const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
      switch (random() % 3) {
        case 0:
          text.insert(at, 1, alphabet[random() % alphabet.size()]);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          if (at < text.size()) text[at] = alphabet[random() % alphabet.size()];
      }
    }
    // A refused text leaves the default channel, which is written as an empty string, and that
    // reads back as the default channel; so the last check of the loop holds for refused texts
    // too.
    raw_input_channel c;
    EXPECT_NO_THROW(c = parse_raw_input_channel(text)) << text;
    EXPECT_NO_THROW(channel_display_name(c));
    // What was read is stored as a text that reads back as the same channel.
    EXPECT_EQ(parse_raw_input_channel(format_raw_input_channel(c)), c) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace fenmoor::tallow::input_sys
