#pragma once
// Force-feedback effects. Each named effect is a small text file "haptic/<name>.txt" of the project
// path listing SDL haptic effects in order of preference and, optionally, a rumble:
//
//   effect sine { direction = polar 9000; length = 300; period = 60; magnitude = 20000; }
//   effect triangle : sine { magnitude = 12000; }     # starts from the earlier sine block
//   effect left_right { length = 300; large_magnitude = 40000; small_magnitude = 20000; }
//   rumble { strength = 0.5; length = inf; }
//
// Playing uploads the first listed effect that the player's device supports (once; later plays
// only run it) or, when none is supported, plays the rumble. Nothing plays while force feedback is
// paused or switched off. A file is read once per run; a failed load is not retried.

#include <cstdint>
#include <string>
#include <vector>

#include "util/qstring.hpp"

struct SDL_Haptic;
union SDL_HapticEffect;

namespace fenmoor {
class token_scanner;
}

namespace fenmoor::tallow::input_sys {

// The fields of one "effect" block while its file is parsed (each 0 when fresh).
struct haptic_effect_desc {
  std::uint32_t type = 0;  // the SDL haptic type bit, 0 for a word that names no type
  struct direction_t {
    std::uint8_t type = 0;  // 0 polar, 1 cartesian, 2 spherical
    std::int32_t dir[3] = {0, 0, 0};
  } direction;
  std::uint32_t length = 0;
  std::uint16_t delay = 0, button = 0, interval = 0;
  std::uint16_t attack_length = 0, attack_level = 0, fade_length = 0, fade_level = 0;
  std::int16_t level = 0;
  std::uint16_t period = 0;
  std::int16_t magnitude = 0, offset = 0;
  std::uint16_t phase = 0;
  std::uint16_t right_sat[3] = {0, 0, 0}, left_sat[3] = {0, 0, 0};
  std::int16_t right_coeff[3] = {0, 0, 0}, left_coeff[3] = {0, 0, 0};
  std::uint16_t deadband[3] = {0, 0, 0};
  std::int16_t center[3] = {0, 0, 0};
  std::int16_t start = 0, end = 0;
  std::uint16_t large_magnitude = 0, small_magnitude = 0;
};

// SDL's infinite length (all 32 bits set).
inline constexpr std::uint32_t haptic_infinity = 0xFFFFFFFFu;

// One named effect as loaded from its file.
class haptic_effect {
public:
  haptic_effect();
  haptic_effect(haptic_effect&&) noexcept;
  haptic_effect& operator=(haptic_effect&&) noexcept;
  ~haptic_effect();

  // Plays the effect on the first player's device (see the top of this file).
  void play();

  // Empty until its file starts loading.
  qstring name;
  // One SDL effect per "effect" block, in file order.
  std::vector<SDL_HapticEffect> effects;
  float rumble_strength = 0.0f;
  // Milliseconds or haptic_infinity; 0 means no rumble.
  std::uint32_t rumble_length = 0;
};

// The effect of that name, loading "haptic/<name>.txt" on the first request. Reading and parsing
// errors (file_not_found, parse_error) pass to the caller once; the entry keeps what was parsed
// before the error, and later requests return it without reading again. References stay valid for
// the run.
haptic_effect& get_haptic_effect(const qstring& name);

// Parses the text of an effect file into the effect (file_name names it in parse errors).
void parse_haptic_effect(haptic_effect& effect, const std::string& text, const qstring& file_name);

// The force-feedback switch (the configuration key "haptic"); on by default.
extern bool haptics_enabled;

// The SDL haptic calls force feedback makes. They default to SDL's own; tests put recording fakes
// in place (set_haptic_backend returns the previous set; an empty argument restores SDL's).
struct haptic_backend {
  bool (*effect_supported)(SDL_Haptic*, const SDL_HapticEffect*);
  int (*create_effect)(SDL_Haptic*, const SDL_HapticEffect*);
  bool (*run_effect)(SDL_Haptic*, int effect, std::uint32_t iterations);
  void (*destroy_effect)(SDL_Haptic*, int effect);
  bool (*play_rumble)(SDL_Haptic*, float strength, std::uint32_t length);
  bool (*stop_effects)(SDL_Haptic*);
  bool (*pause)(SDL_Haptic*);
  bool (*resume)(SDL_Haptic*);
};
const haptic_backend& haptics();
haptic_backend sdl_haptic_backend();
haptic_backend set_haptic_backend(const haptic_backend& backend);

// Forgets every loaded effect (tests only).
void clear_haptic_effects_for_testing();

}  // namespace fenmoor::tallow::input_sys

namespace fenmoor::tallow {

// Read one to three integers separated by "," into three 16-bit slots (each cut to 16 bits); slots
// beyond the values read keep their values. A "," after the third value is consumed too.
void read_u16_triple(token_scanner& s, std::uint16_t (&out)[3]);
void read_s16_triple(token_scanner& s, std::int16_t (&out)[3]);

}  // namespace fenmoor::tallow
