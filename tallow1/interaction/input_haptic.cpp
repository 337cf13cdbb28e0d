/*
 * Reads haptic effect files into lists of SDL effects and plays them on the device in the first
 * player slot. get_haptic_effect loads a file at the first request for its name and keeps the
 * result in a table; parse_haptic_effect splits the text into tokens, and each effect block
 * becomes a description and from that an SDL effect. play uploads one suitable effect, remembers
 * its id on the device for later plays, and falls back to a plain rumble. The SDL calls made while
 * playing go through the_backend, which set_haptic_backend can replace.
 */
#include "tallow1/interaction/input_haptic.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <unordered_map>

#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "tallow1/interaction/input.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

namespace {

// Reads one to three values parted by commas. Values left out keep what the array held, so 5, 6
// sets the first two and leaves the third, which may come from an earlier block.
template <class T>
void read_triple(token_scanner& s, T (&out)[3]) {
  int n = 0;
  for (;;) {
    out[n++] = static_cast<T>(s.read_integer());
    if (!s.peek_is(",")) return;
    s.skip();
    if (n == 3) return;  // a comma after the third value is taken too
  }
}

}  // namespace

void read_u16_triple(token_scanner& s, std::uint16_t (&out)[3]) { read_triple(s, out); }
void read_s16_triple(token_scanner& s, std::int16_t (&out)[3]) { read_triple(s, out); }

}  // namespace fenmoor::tallow

namespace fenmoor::tallow::input_sys {

bool haptics_enabled = true;

haptic_effect::haptic_effect() = default;
haptic_effect::haptic_effect(haptic_effect&&) noexcept = default;
haptic_effect& haptic_effect::operator=(haptic_effect&&) noexcept = default;
haptic_effect::~haptic_effect() = default;

namespace {

// ---- SDL calls ----

haptic_backend the_backend = sdl_haptic_backend();

// ---- The file format ----

std::uint32_t type_of(const qstring& word) {
  static const std::unordered_map<qstring, std::uint32_t> types = {
      {qstring("constant"), SDL_HAPTIC_CONSTANT},
      {qstring("sine"), SDL_HAPTIC_SINE},
      {qstring("triangle"), SDL_HAPTIC_TRIANGLE},
      {qstring("saw_tooth_up"), SDL_HAPTIC_SAWTOOTHUP},
      {qstring("saw_tooth_down"), SDL_HAPTIC_SAWTOOTHDOWN},
      {qstring("spring"), SDL_HAPTIC_SPRING},
      {qstring("damper"), SDL_HAPTIC_DAMPER},
      {qstring("inertia"), SDL_HAPTIC_INERTIA},
      {qstring("friction"), SDL_HAPTIC_FRICTION},
      {qstring("ramp"), SDL_HAPTIC_RAMP},
      {qstring("left_right"), SDL_HAPTIC_LEFTRIGHT},
  };
  const auto it = types.find(word);
  // An unknown word gives 0. The block is still read to its end, and make_sdl_effect logs the
  // type.
  return it == types.end() ? 0 : it->second;
}

enum class field {
  direction,
  length,
  delay,
  button,
  interval,
  attack_length,
  attack_level,
  fade_length,
  fade_level,
  level,
  period,
  magnitude,
  offset,
  phase,
  start,
  end,
  large_magnitude,
  small_magnitude,
  right_sat,
  left_sat,
  deadband,
  right_coeff,
  left_coeff,
  center,
};

bool effect_field(const qstring& word, field& out) {
  static const std::unordered_map<qstring, field> fields = {
      {qstring("direction"), field::direction},
      {qstring("length"), field::length},
      {qstring("delay"), field::delay},
      {qstring("button"), field::button},
      {qstring("interval"), field::interval},
      {qstring("attack_length"), field::attack_length},
      {qstring("attack_level"), field::attack_level},
      {qstring("fade_length"), field::fade_length},
      {qstring("fade_level"), field::fade_level},
      {qstring("level"), field::level},
      {qstring("period"), field::period},
      {qstring("magnitude"), field::magnitude},
      {qstring("offset"), field::offset},
      {qstring("phase"), field::phase},
      {qstring("start"), field::start},
      {qstring("end"), field::end},
      {qstring("large_magnitude"), field::large_magnitude},
      {qstring("small_magnitude"), field::small_magnitude},
      {qstring("right_sat"), field::right_sat},
      {qstring("left_sat"), field::left_sat},
      {qstring("deadband"), field::deadband},
      {qstring("right_coeff"), field::right_coeff},
      {qstring("left_coeff"), field::left_coeff},
      {qstring("center"), field::center},
  };
  const auto it = fields.find(word);
  if (it == fields.end()) return false;
  out = it->second;
  return true;
}

// The next token, which must be a word; left current, so that an error about it names it.
qstring peek_word_token(token_scanner& s) {
  const token& t = s.peek();
  if (t.kind != token_kind::word) s.expect_word();  // fails "expected word"
  return t.text;
}

std::uint32_t read_length(token_scanner& s) {
  if (s.peek_word("inf")) {
    s.skip();
    return haptic_infinity;
  }
  return static_cast<std::uint32_t>(s.read_integer());
}

template <class T>
T read_cut(token_scanner& s) {
  // Values outside the field's type are cut, not refused: 70000 read as 16 bits unsigned becomes
  // 4464.
  return static_cast<T>(s.read_integer());
}

void read_direction(token_scanner& s, haptic_effect_desc::direction_t& d) {
  const token& t = s.peek();
  if (t.kind != token_kind::word) s.expect_word();
  const std::string kind = t.text.text();
  if (kind == "polar") {
    s.skip();
    // The numbers 0, 1 and 2 are SDL's own codes for polar, cartesian and spherical, and
    // copy_common passes them on unchanged. Polar writes just the first value; the rest keep what
    // a base block gave.
    d.type = 0;
    d.dir[0] = read_cut<std::int32_t>(s);
  } else if (kind == "cartesian") {
    s.skip();
    d.type = 1;
    d.dir[0] = read_cut<std::int32_t>(s);
    s.expect_symbol(",");
    d.dir[1] = read_cut<std::int32_t>(s);
    if (s.peek_is(",")) {
      s.skip();
      d.dir[2] = read_cut<std::int32_t>(s);
    }
  } else if (kind == "spherical") {
    s.skip();
    d.type = 2;
    d.dir[0] = read_cut<std::int32_t>(s);
    s.expect_symbol(",");
    d.dir[1] = read_cut<std::int32_t>(s);
  } else {
    s.fail("Illegal direction type");
  }
}

void read_effect_value(token_scanner& s, field f, haptic_effect_desc& d) {
  // Which fields suit the block's type is not checked here: a period in a constant block is read
  // into the description and then left out by make_sdl_effect, though a later periodic block may
  // inherit it. A field given twice keeps its last value.
  switch (f) {
    case field::direction:
      read_direction(s, d.direction);
      break;
    case field::length:
      d.length = read_length(s);
      break;
    case field::delay:
      d.delay = read_cut<std::uint16_t>(s);
      break;
    case field::button:
      d.button = read_cut<std::uint16_t>(s);
      break;
    case field::interval:
      d.interval = read_cut<std::uint16_t>(s);
      break;
    case field::attack_length:
      d.attack_length = read_cut<std::uint16_t>(s);
      break;
    case field::attack_level:
      d.attack_level = read_cut<std::uint16_t>(s);
      break;
    case field::fade_length:
      d.fade_length = read_cut<std::uint16_t>(s);
      break;
    case field::fade_level:
      d.fade_level = read_cut<std::uint16_t>(s);
      break;
    case field::level:
      d.level = read_cut<std::int16_t>(s);
      break;
    case field::period:
      d.period = read_cut<std::uint16_t>(s);
      break;
    case field::magnitude:
      d.magnitude = read_cut<std::int16_t>(s);
      break;
    case field::offset:
      d.offset = read_cut<std::int16_t>(s);
      break;
    case field::phase:
      d.phase = read_cut<std::uint16_t>(s);
      break;
    case field::start:
      d.start = read_cut<std::int16_t>(s);
      break;
    case field::end:
      d.end = read_cut<std::int16_t>(s);
      break;
    case field::large_magnitude:
      d.large_magnitude = read_cut<std::uint16_t>(s);
      break;
    case field::small_magnitude:
      d.small_magnitude = read_cut<std::uint16_t>(s);
      break;
    case field::right_sat:
      read_u16_triple(s, d.right_sat);
      break;
    case field::left_sat:
      read_u16_triple(s, d.left_sat);
      break;
    case field::deadband:
      read_u16_triple(s, d.deadband);
      break;
    case field::right_coeff:
      read_s16_triple(s, d.right_coeff);
      break;
    case field::left_coeff:
      read_s16_triple(s, d.left_coeff);
      break;
    case field::center:
      read_s16_triple(s, d.center);
      break;
  }
}

// A template because SDL's constant, periodic, condition and ramp effects are separate structs
// that share these field names. The left-right effect lacks direction, delay and button, so it is
// filled by hand.
template <class Member>
void copy_common(Member& m, const haptic_effect_desc& d) {
  m.type = static_cast<SDL_HapticEffectType>(d.type);
  m.direction.type = d.direction.type;
  std::copy(std::begin(d.direction.dir), std::end(d.direction.dir), m.direction.dir);
  m.length = d.length;
  m.delay = d.delay;
  m.button = d.button;
  m.interval = d.interval;
}

// For the types with an attack and a fade; condition and left-right effects have none.
template <class Member>
void copy_envelope(Member& m, const haptic_effect_desc& d) {
  m.attack_length = d.attack_length;
  m.attack_level = d.attack_level;
  m.fade_length = d.fade_length;
  m.fade_level = d.fade_level;
}

SDL_HapticEffect make_sdl_effect(const haptic_effect_desc& d) {
  SDL_HapticEffect e;
  // SDL_HapticEffect is a union, so it is cleared whole first and then one member is filled by
  // type; fields that are not filled stay 0.
  SDL_zero(e);
  switch (d.type) {
    case SDL_HAPTIC_CONSTANT:
      copy_common(e.constant, d);
      e.constant.level = d.level;
      copy_envelope(e.constant, d);
      break;
    case SDL_HAPTIC_SINE:
    case SDL_HAPTIC_TRIANGLE:
    case SDL_HAPTIC_SAWTOOTHUP:
    case SDL_HAPTIC_SAWTOOTHDOWN:
      copy_common(e.periodic, d);
      e.periodic.period = d.period;
      e.periodic.magnitude = d.magnitude;
      e.periodic.offset = d.offset;
      e.periodic.phase = d.phase;
      copy_envelope(e.periodic, d);
      break;
    case SDL_HAPTIC_SPRING:
    case SDL_HAPTIC_DAMPER:
    case SDL_HAPTIC_INERTIA:
    case SDL_HAPTIC_FRICTION:
      copy_common(e.condition, d);
      std::copy(std::begin(d.right_sat), std::end(d.right_sat), e.condition.right_sat);
      std::copy(std::begin(d.left_sat), std::end(d.left_sat), e.condition.left_sat);
      std::copy(std::begin(d.right_coeff), std::end(d.right_coeff), e.condition.right_coeff);
      std::copy(std::begin(d.left_coeff), std::end(d.left_coeff), e.condition.left_coeff);
      std::copy(std::begin(d.deadband), std::end(d.deadband), e.condition.deadband);
      std::copy(std::begin(d.center), std::end(d.center), e.condition.center);
      break;
    case SDL_HAPTIC_RAMP:
      copy_common(e.ramp, d);
      e.ramp.start = d.start;
      e.ramp.end = d.end;
      copy_envelope(e.ramp, d);
      break;
    case SDL_HAPTIC_LEFTRIGHT:
      e.leftright.type = SDL_HAPTIC_LEFTRIGHT;
      e.leftright.length = d.length;
      e.leftright.large_magnitude = d.large_magnitude;
      e.leftright.small_magnitude = d.small_magnitude;
      break;
    default:
      // No device supports type 0, so the block stays in the list and never plays.
      log_error("Unsupported haptic type.");
      break;
  }
  return e;
}

// Reads the rest of a block such as effect sine : constant { period = 100; }. The first constant
// block read earlier gives its values, among them the length and the attack, and the braces then
// change single fields.
void parse_effect_block(token_scanner& s, std::vector<haptic_effect_desc>& descs, haptic_effect& effect) {
  const std::uint32_t type = type_of(s.expect_word());
  haptic_effect_desc d;
  if (s.peek_is(":")) {
    s.skip();
    const std::uint32_t base = type_of(s.expect_word());
    // The first earlier block of that type wins, and if there is none the description silently
    // keeps its defaults. The current block is not in the list yet, so it cannot be its own base.
    const auto it = std::find_if(descs.begin(), descs.end(),
                                 [&](const haptic_effect_desc& earlier) { return earlier.type == base; });
    if (it != descs.end()) d = *it;
  }
  // Set after the copy, which would otherwise leave the base's type in place.
  d.type = type;
  s.expect_symbol("{");
  // Stopping at the end of the text lets the check for the closing brace below report that it is
  // missing.
  while (!s.at_end() && !s.peek_is("}")) {
    const qstring word = peek_word_token(s);
    field f;
    if (!effect_field(word, f)) s.fail_formatted("Illegal field: %s", word);
    s.skip();
    s.expect_symbol("=");
    read_effect_value(s, f, d);
    s.expect_symbol(";");
  }
  s.expect_symbol("}");
  // Both lists grow together in the order of the file: one for later blocks to start from, the
  // other for play to choose from.
  descs.push_back(d);
  effect.effects.push_back(make_sdl_effect(d));
}

void parse_rumble_block(token_scanner& s, haptic_effect& effect) {
  s.expect_symbol("{");
  // Either field may be missing and then keeps its value; a second rumble block overwrites the
  // fields it gives.
  while (!s.at_end() && !s.peek_is("}")) {
    const qstring word = peek_word_token(s);
    const std::string& name = word.text();
    if (name != "length" && name != "strength") s.fail_formatted("Illegal field: %s", word);
    s.skip();
    s.expect_symbol("=");
    if (name == "length")
      effect.rumble_length = read_length(s);
    else
      effect.rumble_strength = static_cast<float>(s.read_double());
    s.expect_symbol(";");
  }
  s.expect_symbol("}");
}

// References to the elements stay valid as the table grows, which lets get_haptic_effect hand them
// out; clearing the table ends them.
std::unordered_map<qstring, haptic_effect>& effect_table() {
  static std::unordered_map<qstring, haptic_effect> table;
  return table;
}

}  // namespace

haptic_backend sdl_haptic_backend() {
  return haptic_backend{SDL_HapticEffectSupported, SDL_CreateHapticEffect, SDL_RunHapticEffect, SDL_DestroyHapticEffect,
                        SDL_PlayHapticRumble,      SDL_StopHapticEffects,  SDL_PauseHaptic,     SDL_ResumeHaptic};
}

const haptic_backend& haptics() { return the_backend; }

// Returns the calls used before, so that a caller can put them back. Passing a backend with no
// calls set restores SDL's throughout.
haptic_backend set_haptic_backend(const haptic_backend& backend) {
  const haptic_backend previous = the_backend;
  const haptic_backend sdl = sdl_haptic_backend();
  the_backend = backend;
  // Calls left empty go to SDL.
  if (!the_backend.effect_supported) the_backend.effect_supported = sdl.effect_supported;
  if (!the_backend.create_effect) the_backend.create_effect = sdl.create_effect;
  if (!the_backend.run_effect) the_backend.run_effect = sdl.run_effect;
  if (!the_backend.destroy_effect) the_backend.destroy_effect = sdl.destroy_effect;
  if (!the_backend.play_rumble) the_backend.play_rumble = sdl.play_rumble;
  if (!the_backend.stop_effects) the_backend.stop_effects = sdl.stop_effects;
  if (!the_backend.pause) the_backend.pause = sdl.pause;
  if (!the_backend.resume) the_backend.resume = sdl.resume;
  return previous;
}

void parse_haptic_effect(haptic_effect& effect, const std::string& text, const qstring& file_name) {
  lexer_options options;
  options.hash_comments = true;
  options.slash_comments = true;
  options.brace_strings = false;
  const token_list tokens = tokenize(text, file_name, options);
  token_scanner s(tokens);
  // The descriptions read so far, for blocks that start from an earlier one.
  std::vector<haptic_effect_desc> descs;
  // Blocks are added to effect as they are read, so a failure part-way leaves the earlier ones in
  // it. A text without blocks is accepted and adds nothing.
  while (!s.at_end()) {
    const qstring word = peek_word_token(s);
    const std::string& keyword = word.text();
    if (keyword == "effect") {
      s.skip();
      parse_effect_block(s, descs, effect);
    } else if (keyword == "rumble") {
      s.skip();
      parse_rumble_block(s, effect);
    } else {
      s.fail_formatted("Illegal keyword: %s", word);
    }
  }
}

haptic_effect& get_haptic_effect(const qstring& name) {
  haptic_effect& effect = effect_table()[name];
  // A match means an earlier call already tried the file, and whatever that call read is returned,
  // even if it failed part-way.
  if (effect.name == name) return effect;
  // Named before the file is read, so that a failed load is not tried again.
  effect.name = name;
  fs::path folder = fs::project_path();
  folder /= "haptic";
  const std::string file = name.text() + ".txt";
  const std::string text = fs::read(folder, file);
  parse_haptic_effect(effect, text, qstring(file));
  return effect;
}

void clear_haptic_effects_for_testing() { effect_table().clear(); }

void haptic_effect::play() {
  if (haptics_pause_count() > 0 || !haptics_enabled) return;
  if (player_devices.empty()) return;
  // Held for the whole call, so that nothing below can release the device.
  const device_ptr device = devices[player_devices[0]];
  // Effects go to the device in the first player slot alone; an empty slot or a device without
  // haptics plays nothing.
  if (!device || !device->haptic) return;
  SDL_Haptic* const h = device->haptic.get();
  auto& uploaded = device->uploaded_haptic_effects;

  // Uploads are found by the effect's name, so a second play reuses the id and creates nothing on
  // the device.
  const auto found = std::find_if(uploaded.begin(), uploaded.end(), [&](const auto& p) { return p.first == name; });
  if (found != uploaded.end()) {
    the_backend.run_effect(h, found->second, 1);
    // Moves the entry to the front, keeping the list in order of last play: after C plays, A B C
    // becomes C A B. It must come after the run, since found then points at another entry.
    std::rotate(uploaded.begin(), found, found + 1);
    return;
  }

  // The effects are alternatives in file order: the first one the device supports is played and
  // the rest are ignored.
  for (const SDL_HapticEffect& e : effects) {
    if (!the_backend.effect_supported(h, &e)) continue;
    for (;;) {
      // A failed creation drops one upload and tries again, so the loop ends at the latest when
      // the list is empty. Then play gives up without trying further effects or the rumble.
      const int id = the_backend.create_effect(h, &e);
      if (id >= 0) {
        uploaded.insert(uploaded.begin(), {name, id});
        the_backend.run_effect(h, id, 1);
        return;
      }
      if (uploaded.empty()) return;
      // The device is full: make room by dropping the least recently played upload.
      the_backend.destroy_effect(h, uploaded.back().second);
      uploaded.pop_back();
    }
  }

  // Reached when the device supports none of the effects or the file has none. It needs a rumble
  // that open_haptic could set up and a length other than 0.
  if (device->rumble && rumble_length != 0) the_backend.play_rumble(h, rumble_strength, rumble_length);
}

}  // namespace fenmoor::tallow::input_sys
