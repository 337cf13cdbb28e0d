#include "tallow1/interaction/input.hpp"

#include <SDL3/SDL.h>

#include <algorithm>

#include "glasswing/display.hpp"
#include "glasswing/display_config.hpp"
#include "glasswing/display_impl.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/interaction/input_bindings.hpp"
#include "tallow1/interaction/input_events.hpp"
#include "tallow1/interaction/input_haptic.hpp"

namespace fenmoor::tallow {

input_device::~input_device() = default;
keyboard::~keyboard() = default;

joystick::joystick(SDL_Joystick* h, bool owned) {
  if (owned)
    handle.reset(h, [](SDL_Joystick* j) {
      if (j) SDL_CloseJoystick(j);
    });
  else
    handle.reset(h, [](SDL_Joystick*) {});
}

// The haptic goes first: it was opened from the joystick and must not outlive it.
joystick::~joystick() {
  uploaded_haptic_effects.clear();
  haptic.reset();
}

game_controller::game_controller(SDL_Gamepad* pad) : joystick(pad ? SDL_GetGamepadJoystick(pad) : nullptr, false) {
  gamepad.reset(pad, [](SDL_Gamepad* g) {
    if (g) SDL_CloseGamepad(g);
  });
}

game_controller::game_controller() : joystick(nullptr, false) {}

game_controller::~game_controller() {
  uploaded_haptic_effects.clear();
  haptic.reset();
}

}  // namespace fenmoor::tallow

namespace fenmoor::tallow::input_sys {

const char* const action_names[action_count] = {"left",      "right", "up",   "down",    "jump", "defend", "attack",
                                                "inventory", "menu",  "help", "unknown", "yes",  "no",     "any"};

std::unordered_map<std::int32_t, device_ptr> devices;
std::unordered_map<std::int32_t, device_state> device_states;
std::vector<std::int32_t> player_devices{-2};
std::unordered_map<std::int32_t, std::array<bool, action_count>> player_actions;

std::deque<std::uint32_t> pressed_keys;
vector<int, 2> mouse_position{0, 0};
vector<int, 2> mouse_motion{0, 0};
std::uint8_t mouse_buttons_pressed = 0;
std::int32_t mouse_wheel = 0;
std::int64_t last_mouse_activity = 0;
bool device_lost = false;
std::uint64_t tick_lag_milliseconds = 0;

namespace {

std::int32_t pause_count = 0;

bool valid_action(int a) noexcept { return a >= 0 && a < action_count; }

// The mouse in canvas units: window coordinates cut toward zero, less the display's left and top
// margins, divided by the window pixels per canvas unit (the display's integer scale times the draw
// scale), floored, plus the minimum corner of the current clip box. Before a display is open the
// window coordinates are taken unscaled.
vector<int, 2> canvas_mouse_position() {
  float fx = 0.0f, fy = 0.0f;
  SDL_GetMouseState(&fx, &fy);
  const auto cut = [](float f) -> std::int64_t {
    if (!(f > -2147483648.0f && f < 2147483647.0f)) return 0;
    return static_cast<std::int64_t>(f);
  };
  std::int64_t x = cut(fx), y = cut(fy);
  std::int64_t numerator = draw_scale.numerator(), denominator = draw_scale.denominator();
  if (glasswing::display_instance && glasswing::display_instance->driver()) {
    const glasswing::display_settings& s = glasswing::display_instance->driver()->settings;
    x += s.margins.min.x;
    y += s.margins.min.y;
    numerator *= std::max(s.scale, 1);
  }
  if (numerator <= 0 || denominator <= 0) numerator = denominator = 1;
  const box<int, 2> clip = glasswing::current_clip_box();
  const auto map = [&](std::int64_t v) {
    const std::int64_t q = floor_div<std::int64_t>(v * denominator, numerator);
    return static_cast<int>(std::clamp<std::int64_t>(q, -(std::int64_t{1} << 30), std::int64_t{1} << 30));
  };
  return {map(x) + clip.min.x, map(y) + clip.min.y};
}

void update_mouse() {
  const vector<int, 2> now = canvas_mouse_position();
  mouse_motion = now - mouse_position;
  mouse_position = now;
}

void clear_derived(device_state& s, int a) {
  s.level[a] = 0;
  s.hold[a] = 0;
  s.pressed[a] = false;
}

// The press of an action as a menu takes it: an Alt key's press (alt_chord) only when the Alt
// comes up alone.
bool menu_press(std::int32_t id, const device_state& s, int a) {
  const bool held_back = id == -1 && alt_chord.actions[a];
  return held_back ? alt_chord.released[a] : s.pressed[a];
}

// A source feeds a derived action: its press as a menu takes it, and while it is held its level
// (the larger one stays) and hold count (a later source overwrites an earlier one), so that the
// derived action counts as held as long as a source is, also an Alt whose press is held back.
void feed(std::int32_t id, device_state& s, int source, int derived) {
  if (menu_press(id, s, source)) s.pressed[derived] = true;
  if (s.level[source] != 0) {
    s.hold[derived] = s.hold[source];
    s.level[derived] = std::max(s.level[derived], s.level[source]);
  }
}

void derive_actions() {
  const int cancel = cancel_action;
  const bool cancel_is_button = cancel == jump || cancel == defend || cancel == attack;
  for (auto& [id, s] : device_states) {
    clear_derived(s, yes);
    clear_derived(s, no);
    if (cancel >= 0 && cancel < bindable_action_count) feed(id, s, cancel, no);
    for (const int a : {jump, attack, defend})
      if (!cancel_is_button || a != cancel) feed(id, s, a, yes);
    feed(id, s, inventory, yes);
    feed(id, s, menu, no);
    clear_derived(s, any);
    for (int a = 0; a < bindable_action_count; ++a) feed(id, s, a, any);
  }
}

// SDL stamps events on its own clock: the tick's end goes over to it by how far it lies behind now.
// A tick that ends now or later takes every pending event.
std::uint64_t event_cut() {
  if (tick_lag_milliseconds == 0) return 0;
  const std::uint64_t behind = tick_lag_milliseconds * 1000000u;
  const std::uint64_t sdl_now = SDL_GetTicksNS();
  return sdl_now > behind ? sdl_now - behind : 1;
}

void input_step(int mode, interaction* target) {
  device_lost = false;
  device_ptr& kb = devices[-1];
  if (!kb) kb = make_keyboard();
  mouse_buttons_pressed = 0;
  mouse_wheel = 0;
  pressed_keys.clear();
  // A released Alt's press counted in the tick before only; while the Alt is down it stays held back.
  alt_chord.released = {};
  alt_chord.focus_gained = false;
  if (!alt_chord.held) alt_chord.actions = {};
  for (auto& [id, s] : device_states) {
    for (int a = 0; a < action_count; ++a) {
      s.hold[a] = s.level[a] != 0 ? s.hold[a] + 1 : 0;
      s.pressed[a] = false;
    }
  }
  pump_events(mode, target, mode == 1 ? event_cut() : 0);
  update_mouse();
  derive_actions();
}

std::array<bool, action_count>& player_entry(std::int32_t key) {
  auto [it, inserted] = player_actions.try_emplace(key);
  if (inserted) it->second.fill(false);
  return it->second;
}

}  // namespace

input_device* find_device(std::int32_t id) {
  const auto it = devices.find(id);
  return it == devices.end() ? nullptr : it->second.get();
}

void note_device_use(std::int32_t id) {
  std::int32_t& slot = player_devices.at(0);
  if (slot == id) return;
  if (slot == -2) {
    slot = id;
    return;
  }
  // Another device holds the slot: it keeps it, but its rumble stops.
  const device_ptr d = devices[slot];
  if (d && d->haptic) haptics().stop_effects(d->haptic.get());
}

void poll(interaction* target) { input_step(1, target); }
void wait(interaction* target) { input_step(2, target); }

std::int32_t action_level(int a) {
  if (!valid_action(a)) return 0;
  std::int32_t level = 0;
  for (const auto& [id, s] : device_states) level = std::max(level, s.level[a]);
  return level;
}

bool action_pressed(int a) {
  if (!valid_action(a)) return false;
  for (const auto& [id, s] : device_states)
    if (s.pressed[a]) return true;
  return false;
}

bool menu_action_pressed(int a) {
  if (!valid_action(a)) return false;
  for (const auto& [id, s] : device_states)
    if (menu_press(id, s, a)) return true;
  return false;
}

bool action_held(int a) { return action_level(a) != 0 || action_pressed(a); }

bool take_action_press(int a) {
  if (!valid_action(a)) return false;
  for (auto& [id, s] : device_states) {
    if (s.pressed[a]) {
      s.pressed[a] = false;
      return true;
    }
  }
  return false;
}

bool action_repeat(int a) {
  if (!valid_action(a)) return false;
  // The press tick counts even when the key came up again before the tick ended.
  if (action_pressed(a)) return true;
  for (const auto& [id, s] : device_states)
    if (s.level[a] != 0) return (s.hold[a] & 15) == 0;
  return false;
}

bool yes_pressed() { return action_pressed(yes); }
bool no_pressed() { return action_pressed(no); }

int vertical_direction() { return (action_held(down) ? 1 : 0) - (action_held(up) ? 1 : 0); }
int horizontal_direction() { return (action_held(right) ? 1 : 0) - (action_held(left) ? 1 : 0); }

void clear_action_states() {
  player_entry(-1);
  player_entry(0);
  for (auto& [key, flags] : player_actions) flags.fill(false);
}

void collect_action_states() {
  for (const std::int32_t key : {-1, 0}) {
    auto& flags = player_entry(key);
    for (int a = 0; a < action_count; ++a)
      if (action_pressed(a)) flags[a] = true;
  }
}

void pause_haptics() {
  if (pause_count == 0) {
    for (const auto& [id, d] : devices) {
      if (!d || !d->haptic) continue;
      if (d->pause_supported)
        haptics().pause(d->haptic.get());
      else
        haptics().stop_effects(d->haptic.get());
    }
  }
  ++pause_count;
}

void end_haptics_pause() {
  if (pause_count <= 0) {
    pause_count = 0;
    return;
  }
  if (--pause_count == 0) resume_haptics();
}

void resume_haptics() {
  for (const auto& [id, d] : devices)
    if (d && d->haptic && d->pause_supported) haptics().resume(d->haptic.get());
}

std::int32_t haptics_pause_count() { return pause_count; }

void reset_for_testing() {
  devices.clear();
  device_states.clear();
  player_devices.assign(1, -2);
  player_actions.clear();
  pressed_keys.clear();
  mouse_position = {0, 0};
  mouse_motion = {0, 0};
  mouse_buttons_pressed = 0;
  mouse_wheel = 0;
  last_mouse_activity = 0;
  device_lost = false;
  tick_lag_milliseconds = 0;
  pause_count = 0;
  configured_bindings.clear();
  cancel_action = defend;
  tap_walk = false;
  alt_chord = {};
  reset_translation_memory();
}

}  // namespace fenmoor::tallow::input_sys
