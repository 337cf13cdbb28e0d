/*
 * Converts input channels to and from the text kept in the configuration, and to the wording shown
 * to players. parse_raw_input_channel tries the joystick, mouse, raw key and key name forms in
 * that order, and format_raw_input_channel writes the text for a channel. Raw keys go through a
 * pair of scancode tables, built once on the first lookup by name or by code. Parsing reports
 * failure by returning a channel of kind 0 after logging, while the low-level readers return false
 * and leave their outputs alone.
 */
#include "tallow1/interaction/input_channel.hpp"

#include <SDL3/SDL.h>
#include <utf8.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "util/log.hpp"

namespace fenmoor::tallow::input_sys {

namespace {

// ---- Scancode names ----

struct scancode_tables {
  // The two maps are filled together by add_scancode_name, but they need not mirror each other: a
  // code given a second name keeps both names here and only the newer one in by_code.
  std::unordered_map<qstring, int> by_name;
  std::unordered_map<int, qstring> by_code;
};

// A function-local static is constructed on first use, so the tables exist even if a name is added
// during static initialization. This only hands out the maps; filling them is the task of
// ensure_tables.
scancode_tables& tables() {
  static scancode_tables t;
  return t;
}

std::once_flag tables_built;

#define FENMOOR_SCANCODE(n) \
  { SDL_SCANCODE_##n, #n }

struct scancode_row {
  int code;
  const char* name;
};

// SDL's scancode identifiers from 0 to 290 without their prefix (there is no row for 258), in
// ascending order; the macro keeps each name tied to SDL's own value.
const scancode_row scancode_rows[] = {
    FENMOOR_SCANCODE(UNKNOWN),
    FENMOOR_SCANCODE(A),
    FENMOOR_SCANCODE(B),
    FENMOOR_SCANCODE(C),
    FENMOOR_SCANCODE(D),
    FENMOOR_SCANCODE(E),
    FENMOOR_SCANCODE(F),
    FENMOOR_SCANCODE(G),
    FENMOOR_SCANCODE(H),
    FENMOOR_SCANCODE(I),
    FENMOOR_SCANCODE(J),
    FENMOOR_SCANCODE(K),
    FENMOOR_SCANCODE(L),
    FENMOOR_SCANCODE(M),
    FENMOOR_SCANCODE(N),
    FENMOOR_SCANCODE(O),
    FENMOOR_SCANCODE(P),
    FENMOOR_SCANCODE(Q),
    FENMOOR_SCANCODE(R),
    FENMOOR_SCANCODE(S),
    FENMOOR_SCANCODE(T),
    FENMOOR_SCANCODE(U),
    FENMOOR_SCANCODE(V),
    FENMOOR_SCANCODE(W),
    FENMOOR_SCANCODE(X),
    FENMOOR_SCANCODE(Y),
    FENMOOR_SCANCODE(Z),
    FENMOOR_SCANCODE(1),
    FENMOOR_SCANCODE(2),
    FENMOOR_SCANCODE(3),
    FENMOOR_SCANCODE(4),
    FENMOOR_SCANCODE(5),
    FENMOOR_SCANCODE(6),
    FENMOOR_SCANCODE(7),
    FENMOOR_SCANCODE(8),
    FENMOOR_SCANCODE(9),
    FENMOOR_SCANCODE(0),
    FENMOOR_SCANCODE(RETURN),
    FENMOOR_SCANCODE(ESCAPE),
    FENMOOR_SCANCODE(BACKSPACE),
    FENMOOR_SCANCODE(TAB),
    FENMOOR_SCANCODE(SPACE),
    FENMOOR_SCANCODE(MINUS),
    FENMOOR_SCANCODE(EQUALS),
    FENMOOR_SCANCODE(LEFTBRACKET),
    FENMOOR_SCANCODE(RIGHTBRACKET),
    FENMOOR_SCANCODE(BACKSLASH),
    FENMOOR_SCANCODE(NONUSHASH),
    FENMOOR_SCANCODE(SEMICOLON),
    FENMOOR_SCANCODE(APOSTROPHE),
    FENMOOR_SCANCODE(GRAVE),
    FENMOOR_SCANCODE(COMMA),
    FENMOOR_SCANCODE(PERIOD),
    FENMOOR_SCANCODE(SLASH),
    FENMOOR_SCANCODE(CAPSLOCK),
    FENMOOR_SCANCODE(F1),
    FENMOOR_SCANCODE(F2),
    FENMOOR_SCANCODE(F3),
    FENMOOR_SCANCODE(F4),
    FENMOOR_SCANCODE(F5),
    FENMOOR_SCANCODE(F6),
    FENMOOR_SCANCODE(F7),
    FENMOOR_SCANCODE(F8),
    FENMOOR_SCANCODE(F9),
    FENMOOR_SCANCODE(F10),
    FENMOOR_SCANCODE(F11),
    FENMOOR_SCANCODE(F12),
    FENMOOR_SCANCODE(PRINTSCREEN),
    FENMOOR_SCANCODE(SCROLLLOCK),
    FENMOOR_SCANCODE(PAUSE),
    FENMOOR_SCANCODE(INSERT),
    FENMOOR_SCANCODE(HOME),
    FENMOOR_SCANCODE(PAGEUP),
    FENMOOR_SCANCODE(DELETE),
    FENMOOR_SCANCODE(END),
    FENMOOR_SCANCODE(PAGEDOWN),
    FENMOOR_SCANCODE(RIGHT),
    FENMOOR_SCANCODE(LEFT),
    FENMOOR_SCANCODE(DOWN),
    FENMOOR_SCANCODE(UP),
    FENMOOR_SCANCODE(NUMLOCKCLEAR),
    FENMOOR_SCANCODE(KP_DIVIDE),
    FENMOOR_SCANCODE(KP_MULTIPLY),
    FENMOOR_SCANCODE(KP_MINUS),
    FENMOOR_SCANCODE(KP_PLUS),
    FENMOOR_SCANCODE(KP_ENTER),
    FENMOOR_SCANCODE(KP_1),
    FENMOOR_SCANCODE(KP_2),
    FENMOOR_SCANCODE(KP_3),
    FENMOOR_SCANCODE(KP_4),
    FENMOOR_SCANCODE(KP_5),
    FENMOOR_SCANCODE(KP_6),
    FENMOOR_SCANCODE(KP_7),
    FENMOOR_SCANCODE(KP_8),
    FENMOOR_SCANCODE(KP_9),
    FENMOOR_SCANCODE(KP_0),
    FENMOOR_SCANCODE(KP_PERIOD),
    FENMOOR_SCANCODE(NONUSBACKSLASH),
    FENMOOR_SCANCODE(APPLICATION),
    FENMOOR_SCANCODE(POWER),
    FENMOOR_SCANCODE(KP_EQUALS),
    FENMOOR_SCANCODE(F13),
    FENMOOR_SCANCODE(F14),
    FENMOOR_SCANCODE(F15),
    FENMOOR_SCANCODE(F16),
    FENMOOR_SCANCODE(F17),
    FENMOOR_SCANCODE(F18),
    FENMOOR_SCANCODE(F19),
    FENMOOR_SCANCODE(F20),
    FENMOOR_SCANCODE(F21),
    FENMOOR_SCANCODE(F22),
    FENMOOR_SCANCODE(F23),
    FENMOOR_SCANCODE(F24),
    FENMOOR_SCANCODE(EXECUTE),
    FENMOOR_SCANCODE(HELP),
    FENMOOR_SCANCODE(MENU),
    FENMOOR_SCANCODE(SELECT),
    FENMOOR_SCANCODE(STOP),
    FENMOOR_SCANCODE(AGAIN),
    FENMOOR_SCANCODE(UNDO),
    FENMOOR_SCANCODE(CUT),
    FENMOOR_SCANCODE(COPY),
    FENMOOR_SCANCODE(PASTE),
    FENMOOR_SCANCODE(FIND),
    FENMOOR_SCANCODE(MUTE),
    FENMOOR_SCANCODE(VOLUMEUP),
    FENMOOR_SCANCODE(VOLUMEDOWN),
    FENMOOR_SCANCODE(KP_COMMA),
    FENMOOR_SCANCODE(KP_EQUALSAS400),
    FENMOOR_SCANCODE(INTERNATIONAL1),
    FENMOOR_SCANCODE(INTERNATIONAL2),
    FENMOOR_SCANCODE(INTERNATIONAL3),
    FENMOOR_SCANCODE(INTERNATIONAL4),
    FENMOOR_SCANCODE(INTERNATIONAL5),
    FENMOOR_SCANCODE(INTERNATIONAL6),
    FENMOOR_SCANCODE(INTERNATIONAL7),
    FENMOOR_SCANCODE(INTERNATIONAL8),
    FENMOOR_SCANCODE(INTERNATIONAL9),
    FENMOOR_SCANCODE(LANG1),
    FENMOOR_SCANCODE(LANG2),
    FENMOOR_SCANCODE(LANG3),
    FENMOOR_SCANCODE(LANG4),
    FENMOOR_SCANCODE(LANG5),
    FENMOOR_SCANCODE(LANG6),
    FENMOOR_SCANCODE(LANG7),
    FENMOOR_SCANCODE(LANG8),
    FENMOOR_SCANCODE(LANG9),
    FENMOOR_SCANCODE(ALTERASE),
    FENMOOR_SCANCODE(SYSREQ),
    FENMOOR_SCANCODE(CANCEL),
    FENMOOR_SCANCODE(CLEAR),
    FENMOOR_SCANCODE(PRIOR),
    FENMOOR_SCANCODE(RETURN2),
    FENMOOR_SCANCODE(SEPARATOR),
    FENMOOR_SCANCODE(OUT),
    FENMOOR_SCANCODE(OPER),
    FENMOOR_SCANCODE(CLEARAGAIN),
    FENMOOR_SCANCODE(CRSEL),
    FENMOOR_SCANCODE(EXSEL),
    FENMOOR_SCANCODE(KP_00),
    FENMOOR_SCANCODE(KP_000),
    FENMOOR_SCANCODE(THOUSANDSSEPARATOR),
    FENMOOR_SCANCODE(DECIMALSEPARATOR),
    FENMOOR_SCANCODE(CURRENCYUNIT),
    FENMOOR_SCANCODE(CURRENCYSUBUNIT),
    FENMOOR_SCANCODE(KP_LEFTPAREN),
    FENMOOR_SCANCODE(KP_RIGHTPAREN),
    FENMOOR_SCANCODE(KP_LEFTBRACE),
    FENMOOR_SCANCODE(KP_RIGHTBRACE),
    FENMOOR_SCANCODE(KP_TAB),
    FENMOOR_SCANCODE(KP_BACKSPACE),
    FENMOOR_SCANCODE(KP_A),
    FENMOOR_SCANCODE(KP_B),
    FENMOOR_SCANCODE(KP_C),
    FENMOOR_SCANCODE(KP_D),
    FENMOOR_SCANCODE(KP_E),
    FENMOOR_SCANCODE(KP_F),
    FENMOOR_SCANCODE(KP_XOR),
    FENMOOR_SCANCODE(KP_POWER),
    FENMOOR_SCANCODE(KP_PERCENT),
    FENMOOR_SCANCODE(KP_LESS),
    FENMOOR_SCANCODE(KP_GREATER),
    FENMOOR_SCANCODE(KP_AMPERSAND),
    FENMOOR_SCANCODE(KP_DBLAMPERSAND),
    FENMOOR_SCANCODE(KP_VERTICALBAR),
    FENMOOR_SCANCODE(KP_DBLVERTICALBAR),
    FENMOOR_SCANCODE(KP_COLON),
    FENMOOR_SCANCODE(KP_HASH),
    FENMOOR_SCANCODE(KP_SPACE),
    FENMOOR_SCANCODE(KP_AT),
    FENMOOR_SCANCODE(KP_EXCLAM),
    FENMOOR_SCANCODE(KP_MEMSTORE),
    FENMOOR_SCANCODE(KP_MEMRECALL),
    FENMOOR_SCANCODE(KP_MEMCLEAR),
    FENMOOR_SCANCODE(KP_MEMADD),
    FENMOOR_SCANCODE(KP_MEMSUBTRACT),
    FENMOOR_SCANCODE(KP_MEMMULTIPLY),
    FENMOOR_SCANCODE(KP_MEMDIVIDE),
    FENMOOR_SCANCODE(KP_PLUSMINUS),
    FENMOOR_SCANCODE(KP_CLEAR),
    FENMOOR_SCANCODE(KP_CLEARENTRY),
    FENMOOR_SCANCODE(KP_BINARY),
    FENMOOR_SCANCODE(KP_OCTAL),
    FENMOOR_SCANCODE(KP_DECIMAL),
    FENMOOR_SCANCODE(KP_HEXADECIMAL),
    FENMOOR_SCANCODE(LCTRL),
    FENMOOR_SCANCODE(LSHIFT),
    FENMOOR_SCANCODE(LALT),
    FENMOOR_SCANCODE(LGUI),
    FENMOOR_SCANCODE(RCTRL),
    FENMOOR_SCANCODE(RSHIFT),
    FENMOOR_SCANCODE(RALT),
    FENMOOR_SCANCODE(RGUI),
    FENMOOR_SCANCODE(MODE),
    FENMOOR_SCANCODE(WAKE),
    FENMOOR_SCANCODE(CHANNEL_INCREMENT),
    FENMOOR_SCANCODE(CHANNEL_DECREMENT),
    FENMOOR_SCANCODE(MEDIA_PLAY),
    FENMOOR_SCANCODE(MEDIA_PAUSE),
    FENMOOR_SCANCODE(MEDIA_RECORD),
    FENMOOR_SCANCODE(MEDIA_FAST_FORWARD),
    FENMOOR_SCANCODE(MEDIA_REWIND),
    FENMOOR_SCANCODE(MEDIA_NEXT_TRACK),
    FENMOOR_SCANCODE(MEDIA_PREVIOUS_TRACK),
    FENMOOR_SCANCODE(MEDIA_STOP),
    FENMOOR_SCANCODE(MEDIA_EJECT),
    FENMOOR_SCANCODE(MEDIA_PLAY_PAUSE),
    FENMOOR_SCANCODE(MEDIA_SELECT),
    FENMOOR_SCANCODE(AC_NEW),
    FENMOOR_SCANCODE(AC_OPEN),
    FENMOOR_SCANCODE(AC_CLOSE),
    FENMOOR_SCANCODE(AC_EXIT),
    FENMOOR_SCANCODE(AC_SAVE),
    FENMOOR_SCANCODE(AC_PRINT),
    FENMOOR_SCANCODE(AC_PROPERTIES),
    FENMOOR_SCANCODE(AC_SEARCH),
    FENMOOR_SCANCODE(AC_HOME),
    FENMOOR_SCANCODE(AC_BACK),
    FENMOOR_SCANCODE(AC_FORWARD),
    FENMOOR_SCANCODE(AC_STOP),
    FENMOOR_SCANCODE(AC_REFRESH),
    FENMOOR_SCANCODE(AC_BOOKMARKS),
    FENMOOR_SCANCODE(SOFTLEFT),
    FENMOOR_SCANCODE(SOFTRIGHT),
    FENMOOR_SCANCODE(CALL),
    FENMOOR_SCANCODE(ENDCALL),
};

#undef FENMOOR_SCANCODE

// Stops the build when a row is added or dropped without this count being changed as well.
static_assert(sizeof(scancode_rows) / sizeof(scancode_rows[0]) == 246);

// Calls only add_scancode_name, which does not go through ensure_tables. A call to scancode_name
// or scancode_from_name from here would enter the same call_once again while it is still running.
void build_tables() {
  try {
    for (const scancode_row& row : scancode_rows) add_scancode_name(row.code, qstring(row.name));
  } catch (...) {
    // Clears both maps, so the retry after a failure starts from nothing and no half-filled table
    // is left behind. Names added from elsewhere before the failure are dropped too.
    tables().by_name.clear();
    tables().by_code.clear();
    throw;
  }
}

// call_once leaves the flag unset when the builder throws, so the next call tries again.
void ensure_tables() { std::call_once(tables_built, build_tables); }

// ---- Reading ----

// A signed 32-bit decimal at pos: an optional sign and at least one digit; false when there is
// none or it overflows. Moves pos past it on success.
bool read_int(std::string_view s, std::size_t& pos, std::int32_t& out) {
  // Works on a copy of the position, so a failed read leaves both pos and out as they were.
  std::size_t p = pos;
  bool negative = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
  if (p >= s.size() || s[p] < '0' || s[p] > '9') return false;
  std::int64_t value = 0;
  // The minimum is widened to 64 bits before it is negated, since its magnitude does not fit in 32
  // bits. The negative limit is thus one larger: "-2147483648" is accepted and "2147483648" is
  // refused.
  const std::int64_t limit = negative ? -std::int64_t{std::numeric_limits<std::int32_t>::min()}
                                      : std::int64_t{std::numeric_limits<std::int32_t>::max()};
  while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
    value = value * 10 + (s[p++] - '0');
    // Checked after each digit and not once at the end, so a long run of digits stops early and
    // the 64-bit value cannot overflow.
    if (value > limit) return false;
  }
  out = static_cast<std::int32_t>(negative ? -value : value);
  pos = p;
  return true;
}

// substr cuts the length to what is there, so a text shorter than the prefix simply compares
// unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// "joy" INT "." then 'b' INT, 'h' INT "." INT, or 'a' INT ['+' | '-'] ['s'], using up the text.
bool read_joystick_form(std::string_view s, raw_input_channel& out) {
  // Starts just past "joy", which the caller must have checked. Everything is gathered in a local
  // channel and copied out only at the end, so a text that fails halfway leaves the caller's
  // channel untouched.
  std::size_t p = 3;
  raw_input_channel c;
  if (!read_int(s, p, c.device)) return false;
  if (p >= s.size() || s[p] != '.') return false;
  ++p;
  if (p >= s.size()) return false;
  const char what = s[p++];
  if (what == 'b') {
    if (!read_int(s, p, c.code)) return false;
    c.kind = joy_button;
  } else if (what == 'h') {
    if (!read_int(s, p, c.code)) return false;
    if (p >= s.size() || s[p] != '.') return false;
    ++p;
    if (!read_int(s, p, c.direction)) return false;
    c.kind = joy_hat;
  } else if (what == 'a') {
    if (!read_int(s, p, c.code)) return false;
    c.kind = joy_axis_value;
    // The kind is refined as suffixes turn up: "joy0.a2" is the plain axis value, "joy0.a2+" the
    // axis with direction 1, and "joy0.a2+s" the stepped axis with direction 1. The sign must come
    // before the "s".
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
      c.direction = s[p++] == '+' ? 1 : -1;
      c.kind = joy_axis;
    }
    // A step without a sign ("a2s", direction 0) is read and written back as it is, so that
    // stored settings keep such a binding.
    if (p < s.size() && s[p] == 's') {
      ++p;
      c.kind = joy_axis_step;
    }
  } else {
    return false;
  }
  // Trailing characters make the whole text invalid, so "joy0.b3x" is refused and not read as
  // button 3.
  if (p != s.size()) return false;
  out = c;
  return true;
}

// Gives an empty string when SDL returns null, because building a std::string from a null pointer
// is undefined.
std::string key_name(SDL_Keycode key) {
  const char* name = SDL_GetKeyName(key);
  return name ? std::string(name) : std::string();
}

std::string gamepad_button_string(int button) {
  // The range is tested before the cast, so a number from outside never becomes an enum value that
  // SDL does not define.
  if (button < 0 || button >= SDL_GAMEPAD_BUTTON_COUNT) return std::string();
  const char* s = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(button));
  return s ? std::string(s) : std::string();
}

// The argument is SDL's hat mask, in which up is 1, right 2, down 4 and left 8. Diagonals are
// sums: 3 is up and right, 12 is down and left. Masks that no hat position gives, such as 5 for up
// with down, show as "?".
const char* hat_direction_word(int bit) {
  switch (bit) {
    case 0:
      return "centered";
    case 1:
      return "\u2191";
    case 2:
      return "\u2192";
    case 3:
      return "\u2197";
    case 4:
      return "\u2193";
    case 6:
      return "\u2198";
    case 8:
      return "\u2190";
    case 9:
      return "\u2196";
    case 12:
      return "\u2199";
    default:
      return "?";
  }
}

// The key a scancode gives in the current keyboard layout without modifiers; SDLK_UNKNOWN outside
// SDL's scancode range.
SDL_Keycode key_from_scancode(int scancode) {
  if (scancode < 0 || scancode >= SDL_SCANCODE_COUNT) return SDLK_UNKNOWN;
  return SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode), SDL_KMOD_NONE, false);
}

std::string num(std::int32_t v) { return std::to_string(v); }

}  // namespace

// Does not build the tables first, because build_tables itself calls it. A name added before the
// first lookup therefore loses its by_code entry to the built-in row if that has the same code.
void add_scancode_name(int scancode, const qstring& name) {
  tables().by_name[name] = scancode;
  tables().by_code[scancode] = name;
}

// An empty result means the code has no name; format_raw_input_channel relies on this to switch to
// the numeric form.
qstring scancode_name(int scancode) {
  ensure_tables();
  const auto it = tables().by_code.find(scancode);
  return it == tables().by_code.end() ? qstring() : it->second;
}

int scancode_from_name(const qstring& name) {
  ensure_tables();
  const auto it = tables().by_name.find(name);
  // "UNKNOWN" is in the table with code 0, so a stored 0 is treated like a missing name and ends
  // in the log line below.
  if (it != tables().by_name.end() && it->second != 0) return it->second;
  const std::string& text = name.text();
  // The underscore marks a plain number and keeps it apart from the digit keys, whose names are
  // digits: "1" names the 1 key, whose scancode is 30, while "_30" gives that same scancode by
  // number. The digits must run to the end of the text.
  if (!text.empty() && text[0] == '_') {
    std::size_t p = 1;
    std::int32_t value = 0;
    if (read_int(text, p, value) && p == text.size()) return value;
  }
  log_error("Unrecognized scancode: '%s'.", text);
  return 0;
}

// The text must stay in step with parse_raw_input_channel, since stored settings are read back
// through it. A kind not handled here gives an empty string, which parses back to kind 0 without a
// log line.
std::string format_raw_input_channel(const raw_input_channel& c) {
  switch (c.kind) {
    case key_code:
      return "key." + key_name(static_cast<SDL_Keycode>(c.code));
    case raw_key: {
      const qstring name = scancode_name(c.code);
      if (!name.empty()) return "raw_key." + name.text();
      log_error("No scancode name for scancode %s.", c.code);
      // The underscore form lets a code without a name survive storage: 258 has no built-in row,
      // so it is written as "raw_key._258" and scancode_from_name reads 258 back.
      return "raw_key._" + num(c.code);
    }
    case mouse_button:
      return "mouse.b" + num(c.code);
    case joy_button:
      return "joy" + num(c.device) + ".b" + num(c.code);
    case joy_hat:
      return "joy" + num(c.device) + ".h" + num(c.code) + "." + num(c.direction);
    case joy_axis:
      return "joy" + num(c.device) + ".a" + num(c.code) + (c.direction == 1 ? "+" : "-");
    case joy_axis_step:
      // Direction 0 is written without a sign, giving "joy0.a2s", which the joystick reader turns
      // back into a step with direction 0.
      return "joy" + num(c.device) + ".a" + num(c.code) + (c.direction == 1 ? "+" : c.direction == 0 ? "" : "-") + "s";
    case joy_axis_value:
      return "joy" + num(c.device) + ".a" + num(c.code);
    case gamepad_button:
      return "controller" + num(c.device) + ".b." + gamepad_button_string(c.code);
    default:
      return std::string();
  }
}

// Each form that does not match falls through to the next, and the last attempt takes the text as
// a key name. The device field is set only by the joystick form.
raw_input_channel parse_raw_input_channel(const std::string& text) {
  if (text.empty()) return {};
  const std::string_view s = text;
  raw_input_channel c;
  if (starts_with(s, "joy") && read_joystick_form(s, c)) return c;
  if (starts_with(s, "mouse.b")) {
    std::size_t p = 7;
    // The number must use up the text, so "mouse.b3" is button 3 while "mouse.b3x" goes on to the
    // key name attempt below.
    if (read_int(s, p, c.code) && p == s.size()) {
      c.kind = mouse_button;
      return c;
    }
  }
  if (starts_with(s, "raw_key.")) {
    // 0 stands for failure here. scancode_from_name has usually logged by then, so a bad raw key
    // name can produce two log lines, one from there and one from the end of this function.
    const int scancode = scancode_from_name(qstring(s.substr(8)));
    if (scancode != 0) return {raw_key, 0, scancode, 0};
  }
  // The "key." prefix is optional: "key.Return" and "Return" both look up "Return". A text with
  // another prefix is tried whole.
  const std::string name(starts_with(s, "key.") ? s.substr(4) : s);
  // SDL reads names leniently (bytes that are no UTF-8 give some key all the same); a key is only
  // taken when its own name, the text it would be stored as, gives it back.
  if (utf8::is_valid(name.begin(), name.end())) {
    const SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
    if (key != SDLK_UNKNOWN && SDL_GetKeyFromName(key_name(key).c_str()) == key)
      return {key_code, 0, static_cast<std::int32_t>(key), 0};
  }
  log_error("Unable to parse raw input channel: '%s'.", text);
  return {};
}

// This wording is for display only and is not read back by parse_raw_input_channel; stored
// settings use format_raw_input_channel.
std::string channel_display_name(const raw_input_channel& c) {
  switch (c.kind) {
    case key_code:
      return key_name(static_cast<SDL_Keycode>(c.code));
    case raw_key:
      // A raw key is a position on the keyboard, so it is shown as the key the current layout has
      // there: scancode Q reads "Q" on a US layout and "A" on a French one, while its stored name
      // stays "raw_key.Q".
      return key_name(key_from_scancode(c.code));
    case mouse_button:
      // SDL numbers the mouse buttons left 1, middle 2 and right 3; higher ones, such as side
      // buttons, are shown by number.
      switch (c.code) {
        case 1:
          return "left mouse";
        case 2:
          return "middle mouse";
        case 3:
          return "right mouse";
        default:
          return "mouse button " + num(c.code);
      }
    case joy_button:
      return "joystick " + num(c.device) + " button " + num(c.code);
    case joy_hat:
      return "joystick " + num(c.device) + " hat " + num(c.code) + " " + hat_direction_word(c.direction);
    case joy_axis:
      return "joystick " + num(c.device) + " axis " + num(c.code) + (c.direction == 1 ? " postive" : " negative");
    case joy_axis_step:
      return "joystick " + num(c.device) + " axis " + num(c.code) + (c.direction == 1 ? " postive" : " negative") +
             " (stepped)";
    case joy_axis_value:
      return "joystick " + num(c.device) + " axis " + num(c.code);
    case gamepad_button:
      return "controller " + num(c.device) + " " + gamepad_button_string(c.code);
    default:
      return std::string();
  }
}

}  // namespace fenmoor::tallow::input_sys
