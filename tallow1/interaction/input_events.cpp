/*
 * Takes SDL events one at a time, turns them into raw inputs that raise or lower action levels on
 * a device, and then acts on what else the event means. pump_events fills event_buffer; process
 * hands a copy to handle_event and afterwards passes keys and typed text to the target.
 * handle_event feeds the raw inputs first, then follows the Alt keys, then runs its switch, so the
 * states are already up to date when a quit request throws. The axis and hat maps carry what
 * earlier events said, and devices and player_devices change here as joysticks come and go.
 */
#include "tallow1/interaction/input_events.hpp"

#include <SDL3/SDL.h>
#include <utf8.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include <boost/make_shared.hpp>

#include "glasswing/display.hpp"
#include "glasswing/display_config.hpp"
#include "tallow1/interaction/input_bindings.hpp"
#include "tallow1/interaction/input_import_path.hpp"
#include "tallow1/interaction/interaction.hpp"
#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow::input_sys {

settings_menu_hooks settings_menu;
alt_chord_state alt_chord;

namespace {

// What the last events of each joystick axis and hat said, so that only changes make raw inputs.
struct axis_memory {
  std::int32_t direction = 0;  // -1, 0, +1
  std::int32_t step = 0;       // -2 to +2
};
// Keyed by joystick instance id and axis number. An axis seen for the first time gets an entry at
// rest, so its first event is compared with the centre.
std::map<std::pair<std::int32_t, std::int32_t>, axis_memory> axes;
std::map<std::pair<std::int32_t, std::int32_t>, std::uint8_t> hats;

// The buffer the pump takes events into.
SDL_Event event_buffer;

bool is_alt_key(std::uint32_t key) { return key == SDLK_LALT || key == SDLK_RALT; }

// Follows the Alt keys: which presses an Alt made (by the keyboard's pressed flags before its raw
// inputs were fed), whether another key joined it, and what its release lets through.
void follow_alt_chord(const SDL_Event& e, const std::array<bool, action_count>& pressed_before) {
  // Repeats are left out: while Alt is held, its own repeat would otherwise count as another key
  // and make a chord.
  if (e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat) {
    if (alt_chord.held) {
      alt_chord.chord = true;
    } else if (is_alt_key(e.key.key)) {
      alt_chord.held = true;
      // An Alt that SDL finds held as the window gains the focus was pressed for something
      // else: Alt+Tab into the game, or the window that Alt+Return made anew.
      alt_chord.chord = alt_chord.focus_gained;
      // Flags that rose while this Alt was fed are the ones it made. An action already pressed
      // earlier in the tick keeps its press and is not held back.
      const device_state& s = device_states[-1];
      for (int a = 0; a < action_count; ++a)
        if (s.pressed[a] && !pressed_before[a]) alt_chord.actions[a] = true;
    }
  } else if (e.type == SDL_EVENT_KEY_UP && alt_chord.held && is_alt_key(e.key.key)) {
    if (!alt_chord.chord) alt_chord.released = alt_chord.actions;
    alt_chord.held = false;
  } else if (e.type == SDL_EVENT_WINDOW_FOCUS_LOST) {
    // Alt+Tab and the like: the window manager took the chord. SDL releases the held keys
    // just before it tells of the lost focus, so a release in this tick counts for nothing.
    alt_chord.chord = true;
    alt_chord.released = {};
  } else if (e.type == SDL_EVENT_WINDOW_FOCUS_GAINED) {
    alt_chord.focus_gained = true;
  }
}

std::int32_t sign(std::int32_t v) { return v < 0 ? -1 : 1; }

// Reports an axis in three forms: the value itself on each event, then the direction and the step
// when they change. From rest, 20000 gives the value, direction +1 pressed and step 1; moving on
// to 32767 gives the value and step 2 alone.
void add_axis_inputs(std::vector<raw_input>& out, std::int32_t id, std::int32_t axis, std::int32_t v) {
  out.push_back({{joy_axis_value, id, axis, 0}, v});
  axis_memory& m = axes[{id, axis}];
  const std::int32_t d = v < -16384 ? -1 : (v > 16384 ? 1 : 0);
  if (d != m.direction) {
    // The old direction is released before the new one is pressed, so a stick thrown from one side
    // to the other in one event leaves nothing held behind.
    if (m.direction != 0) out.push_back({{joy_axis, id, axis, m.direction}, 0});
    if (d != 0) out.push_back({{joy_axis, id, axis, d}, 1});
    m.direction = d;
  }
  // The division cuts toward zero: up to 16382 either way is step 0, from 16383 step 1, and from
  // 32766 step 2. -32768 also gives -2, so the range holds.
  const std::int32_t s = v / 16383;
  if (s == m.step) return;
  const std::int32_t r = m.step;
  // On the same side the new size replaces the old in one input. A drop to zero in between could
  // make set_channel_value see a fresh press.
  if (r != 0 && s != 0 && sign(r) == sign(s)) {
    out.push_back({{joy_axis_step, id, axis, sign(s)}, std::abs(s)});
  } else {
    if (r != 0) out.push_back({{joy_axis_step, id, axis, sign(r)}, 0});
    if (s != 0) out.push_back({{joy_axis_step, id, axis, sign(s)}, std::abs(s)});
  }
  m.step = s;
}

std::string guid_text(SDL_GUID guid) {
  char text[33] = {};
  SDL_GUIDToString(guid, text, sizeof text);
  return text;
}

// Reports what a display change throws, except a quit request, which passes on.
template <class F>
void guarded_display_change(F&& change) {
  try {
    change();
  } catch (...) {
    if (!log_current_exception()) throw;
  }
}

void window_changed() {
  // Window events come from the display's own window; without a display there is nothing to adopt.
  if (!glasswing::display_instance) return;
  guarded_display_change([] {
    display_config& c = display_config::instance();
    if (settings_menu.confirming_display_change && settings_menu.confirming_display_change()) {
      c.apply(true);
      return;
    }
    c.load();
    c.apply(true);
    display_config::save();
    if (settings_menu.set_current) settings_menu.set_current(c);
  });
}

void toggle_full_screen() {
  guarded_display_change([] {
    display_config& c = display_config::instance();
    c.load();
    c.full_screen = c.full_screen ? 0 : 1;
    if (glasswing::display_instance) c.apply(false);
    display_config::save();
    if (settings_menu.set_current) settings_menu.set_current(c);
    // The backup follows too, so refusing a later change returns to this full-screen state and not
    // to the one before it.
    if (settings_menu.set_backup) settings_menu.set_backup(c);
  });
}

void open_haptic(input_device& d, SDL_Joystick* joy) {
  if (!joy || !SDL_IsJoystickHaptic(joy)) return;
  SDL_Haptic* h = SDL_OpenHapticFromJoystick(joy);
  if (!h) return;
  // The deleter closes the haptic device when the last owner lets go of it.
  d.haptic.reset(h, [](SDL_Haptic* p) { SDL_CloseHaptic(p); });
  d.rumble = SDL_InitHapticRumble(h);
  d.pause_supported = (SDL_GetHapticFeatures(h) & SDL_HAPTIC_PAUSE) != 0;
}

// SDL's binding holds its input and output in unions, so only the member that the type names is
// read; the other fields of the copy keep their defaults.
gamepad_binding copy_binding(const SDL_GamepadBinding& b) {
  gamepad_binding g;
  g.input_type = b.input_type;
  switch (b.input_type) {
    case SDL_GAMEPAD_BINDTYPE_BUTTON:
      g.input_button = b.input.button;
      break;
    case SDL_GAMEPAD_BINDTYPE_AXIS:
      g.input_axis = b.input.axis.axis;
      g.input_axis_min = b.input.axis.axis_min;
      g.input_axis_max = b.input.axis.axis_max;
      break;
    case SDL_GAMEPAD_BINDTYPE_HAT:
      g.input_hat = b.input.hat.hat;
      g.input_hat_mask = b.input.hat.hat_mask;
      break;
    default:
      break;
  }
  g.output_type = b.output_type;
  switch (b.output_type) {
    case SDL_GAMEPAD_BINDTYPE_BUTTON:
      g.output_button = b.output.button;
      break;
    case SDL_GAMEPAD_BINDTYPE_AXIS:
      g.output_axis = b.output.axis.axis;
      g.output_axis_min = b.output.axis.axis_min;
      g.output_axis_max = b.output.axis.axis_max;
      break;
    default:
      break;
  }
  return g;
}

void joystick_added(SDL_JoystickID which) {
  const std::int32_t instance = static_cast<std::int32_t>(which);
  log_info("Detected joystick device: %s", instance);
  log_info("  GUID: %s", guid_text(SDL_GetJoystickGUIDForID(which)));
  if (SDL_IsGamepad(which)) {
    log_info("  Game controller mapping found.");
    SDL_Gamepad* pad = SDL_OpenGamepad(which);
    if (!pad) return;
    auto d = boost::make_shared<game_controller>(pad);
    SDL_Joystick* joy = SDL_GetGamepadJoystick(pad);
    open_haptic(*d, joy);
    d->id = static_cast<std::int32_t>(SDL_GetJoystickID(joy));
    d->name = qstring(guid_text(SDL_GetJoystickGUID(joy)));
    int count = 0;
    if (SDL_GamepadBinding** list = SDL_GetGamepadBindings(pad, &count)) {
      for (int i = 0; i < count; ++i)
        if (list[i]) d->bindings.push_back(copy_binding(*list[i]));
      SDL_free(list);
    }
    add_gamepad_default_rows(*d);
    devices[d->id] = d;
    load_bindings(d->name);
    // A gamepad takes the player's slot when it is empty, else from the keyboard.
    auto slot = std::find(player_devices.begin(), player_devices.end(), -2);
    // With player_devices holding -1 alone, pad 3 makes it 3; a second pad then finds neither -2
    // nor -1 and gets no slot.
    if (slot == player_devices.end()) slot = std::find(player_devices.begin(), player_devices.end(), -1);
    if (slot != player_devices.end()) *slot = d->id;
    return;
  }
  log_info("  Game controller mapping NOT found.");
  SDL_Joystick* joy = SDL_OpenJoystick(which);
  if (!joy) return;
  auto d = boost::make_shared<joystick>(joy, true);
  open_haptic(*d, joy);
  d->id = static_cast<std::int32_t>(SDL_GetJoystickID(joy));
  d->name = qstring(guid_text(SDL_GetJoystickGUID(joy)));
  devices[d->id] = d;
  load_bindings(d->name);
}

void joystick_removed(SDL_JoystickID which) {
  const std::int32_t id = static_cast<std::int32_t>(which);
  log_info("Joystick device lost: %s", id);
  // The slot is emptied to -2, not handed back to the keyboard, so the next gamepad to arrive
  // finds it first.
  for (std::int32_t& slot : player_devices)
    if (slot == id) slot = -2;
  devices.erase(id);
  device_lost = true;
}

void deliver_text(interaction& target, const char* text) {
  if (!text) return;
  std::string valid;
  const std::string_view raw(text);
  // Broken sequences are replaced first, since the unchecked decoding below relies on well-formed
  // UTF-8. The bytes C3 A9 give one call with U+00E9.
  utf8::replace_invalid(raw.begin(), raw.end(), std::back_inserter(valid));
  for (auto it = valid.begin(); it != valid.end();)
    target.handle_input(static_cast<char32_t>(utf8::unchecked::next(it)), 0);
}

void process(interaction* target) {
  // Works on a copy, so that a nested pump refilling the buffer cannot change the event halfway.
  const SDL_Event e = event_buffer;
  handle_event(e);
  if (!target) return;
  if (e.type == SDL_EVENT_KEY_DOWN) {
    if (!is_shell_shortcut(e.key.key, e.key.mod)) target->handle_input(0, static_cast<int>(e.key.key));
  } else if (e.type == SDL_EVENT_TEXT_INPUT)
    deliver_text(*target, e.text.text);
}

}  // namespace

void reset_translation_memory() {
  axes.clear();
  hats.clear();
}

std::vector<raw_input> to_raw_inputs(const SDL_Event& e) {
  std::vector<raw_input> out;
  switch (e.type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP: {
      const std::int32_t down = e.type == SDL_EVENT_KEY_DOWN ? 1 : 0;
      // Both the key code and the scancode are reported, though feed_raw_input uses just the
      // scancode. A repeat of a key already down reports 1 again, which changes no level and so
      // makes no new press.
      out.push_back({{key_code, 0, static_cast<std::int32_t>(e.key.key), 0}, down});
      out.push_back({{raw_key, 0, static_cast<std::int32_t>(e.key.scancode), 0}, down});
      break;
    }
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
      out.push_back({{mouse_button, 0, e.button.button, 0}, e.type == SDL_EVENT_MOUSE_BUTTON_DOWN ? 1 : 0});
      break;
    case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
    case SDL_EVENT_JOYSTICK_BUTTON_UP:
      out.push_back({{joy_button, static_cast<std::int32_t>(e.jbutton.which), e.jbutton.button, 0},
                     e.type == SDL_EVENT_JOYSTICK_BUTTON_DOWN ? 1 : 0});
      break;
    case SDL_EVENT_JOYSTICK_HAT_MOTION: {
      const std::int32_t id = static_cast<std::int32_t>(e.jhat.which);
      std::uint8_t& old = hats[{id, e.jhat.hat}];
      const std::uint8_t now = e.jhat.value;
      // Only changed directions are reported: a hat going from 1 to 3 presses bit 2, and from 3 to
      // 2 releases bit 1.
      for (const std::uint8_t bit : {1, 2, 4, 8})
        if ((old ^ now) & bit) out.push_back({{joy_hat, id, e.jhat.hat, bit}, (now & bit) ? 1 : 0});
      old = now;
      break;
    }
    case SDL_EVENT_JOYSTICK_AXIS_MOTION:
      add_axis_inputs(out, static_cast<std::int32_t>(e.jaxis.which), e.jaxis.axis, e.jaxis.value);
      break;
    default:
      break;
  }
  return out;
}

void set_channel_value(int a, std::int32_t device_id, int slot, std::int32_t value) {
  if (a < 0 || a >= slotted_action_count || slot < 0 || slot >= channel_slot_count) return;
  device_state& s = device_states[device_id];
  s.channel_value[a][slot] = is_direction(a) ? value : (value != 0 ? 1 : 0);
  std::int32_t level = 0;
  // The level is the largest of all slots, so an action held through two channels falls to 0 only
  // when both are released.
  for (const std::int32_t v : s.channel_value[a]) level = std::max(level, v);
  if (level == s.level[a]) return;
  // A change between two levels above 0 is no new press. The flag is not cleared on release here,
  // so a short press and release within one tick is still seen.
  if (s.level[a] == 0) {
    s.pressed[a] = true;
    s.hold[a] = 0;
  }
  s.level[a] = level;
}

void feed_raw_input(raw_input input) {
  raw_input_channel& c = input.channel;
  // Keys drive actions by scancode only, mouse buttons never, whole axes only through their steps.
  if (c.kind <= no_channel || c.kind > gamepad_kind_12 || c.kind == key_code || c.kind == mouse_button ||
      c.kind == joy_axis_value)
    return;
  // Steps count as they are, 1 or 2, while a switched input counts 3 and so outweighs even a fully
  // pushed stick in the action's level.
  const std::int32_t contribution = (c.kind == joy_axis_step || c.kind == gamepad_axis) ? input.value : input.value * 3;
  const std::int32_t id = c.kind == raw_key ? -1 : c.device;
  if (id < -1) return;
  note_device_use(id);
  const device_ptr d = devices[id];
  if (!d) {
    log_error("Device not found: %s", id);
    return;
  }
  // The device is settled now, and bindings are compared with device number 0, so the field must
  // be cleared, but only after id was taken from it.
  if (has_device_field(c.kind)) c.device = 0;

  const configured_channel_array& configured = configured_channels(d.get());
  for (int a = 0; a < bindable_action_count; ++a) {
    if (configured[a] == c) {
      // Slot 1 is for configured channels. Returning here means that a configured channel no
      // longer acts through a default row.
      set_channel_value(a, d->id, 1, contribution);
      return;
    }
  }
  for (int a = 0; a < bindable_action_count; ++a) {
    const auto& rows = d->default_rows[a];
    // Rows beyond the eighth have no channel slot and are never matched.
    const std::size_t n = std::min<std::size_t>(rows.size(), max_default_rows);
    for (std::size_t k = 0; k < n; ++k) {
      if (!(rows[k].channel == c)) continue;
      d->selected_row[a] = static_cast<std::int32_t>(k);
      // Default row k uses slot k + 2, after slot 0 for unknown keys and slot 1 for the configured
      // channel; row 0 lands in slot 2.
      set_channel_value(a, d->id, static_cast<int>(k) + 2, contribution);
      const qstring group = rows[k].group;
      for (int b = 0; b < bindable_action_count; ++b) {
        if (b == a) continue;
        const auto& other = d->default_rows[b];
        // Other actions switch to their row of the same group, the last one if there are several;
        // an action without such a row keeps its selection.
        for (std::size_t j = other.size(); j-- > 0;) {
          if (other[j].group == group) {
            d->selected_row[b] = static_cast<std::int32_t>(j);
            break;
          }
        }
      }
      return;
    }
  }
  if (c.kind == raw_key) set_channel_value(unknown, d->id, 0, contribution);
}

bool is_shell_shortcut(std::uint32_t key, std::uint16_t modifiers) noexcept {
  return ((key == SDLK_F4 || key == SDLK_RETURN) && (modifiers & SDL_KMOD_ALT)) ||
         (key == SDLK_Q && (modifiers & SDL_KMOD_GUI));
}

void handle_keyboard_event(std::uint32_t key, std::uint16_t modifiers) {
  if (key == SDLK_F4 && (modifiers & SDL_KMOD_ALT)) FENMOOR_THROW(quit_exception());
  if (key == SDLK_Q && (modifiers & SDL_KMOD_GUI)) FENMOOR_THROW(quit_exception());
  if (key == SDLK_RETURN && (modifiers & SDL_KMOD_ALT)) {
    // The shell's key: Return must not also use the held item or confirm a menu entry.
    toggle_full_screen();
    return;
  }
  pressed_keys.push_back(key);
}

void handle_event(const SDL_Event& e) {
  const bool alt_down = e.type == SDL_EVENT_KEY_DOWN && is_alt_key(e.key.key);
  const std::array<bool, action_count> pressed_before =
      alt_down ? device_states[-1].pressed : std::array<bool, action_count>{};
  // A shell shortcut's key drives no action; its release later only lowers a level that never rose.
  if (e.type != SDL_EVENT_KEY_DOWN || !is_shell_shortcut(e.key.key, e.key.mod))
    for (const raw_input& r : to_raw_inputs(e)) feed_raw_input(r);
  // Must follow the feeding, as it compares the pressed flags with those saved before.
  follow_alt_chord(e, pressed_before);

  switch (e.type) {
    case SDL_EVENT_QUIT:
    case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
      FENMOOR_THROW(quit_exception());
    case SDL_EVENT_WINDOW_RESIZED:
    case SDL_EVENT_WINDOW_MAXIMIZED:
    case SDL_EVENT_WINDOW_RESTORED:
      window_changed();
      break;
    case SDL_EVENT_KEY_DOWN:
      handle_keyboard_event(e.key.key, e.key.mod);
      break;
    case SDL_EVENT_MOUSE_MOTION:
    case SDL_EVENT_MOUSE_BUTTON_UP:
      last_mouse_activity = static_cast<std::int64_t>(current_milliseconds());
      break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
      last_mouse_activity = static_cast<std::int64_t>(current_milliseconds());
      if (e.button.button >= 1 && e.button.button <= 8)
        mouse_buttons_pressed = static_cast<std::uint8_t>(mouse_buttons_pressed | (1u << (e.button.button - 1)));
      break;
    case SDL_EVENT_MOUSE_WHEEL: {
      last_mouse_activity = static_cast<std::int64_t>(current_milliseconds());
      const double sum = static_cast<double>(mouse_wheel) + static_cast<double>(e.wheel.y);
      // A wheel amount that is not a number leaves the movement as it was.
      if (!std::isnan(sum)) mouse_wheel = static_cast<std::int32_t>(std::clamp(sum, -2147483648.0, 2147483647.0));
      break;
    }
    case SDL_EVENT_JOYSTICK_ADDED:
      joystick_added(e.jdevice.which);
      break;
    case SDL_EVENT_JOYSTICK_REMOVED:
      joystick_removed(e.jdevice.which);
      break;
    case SDL_EVENT_DROP_FILE:
      if (e.drop.data) game::set_pending_import_path(e.drop.data);
      break;
    default:
      break;
  }
}

void pump_events(int mode, interaction* target, std::uint64_t cut_nanoseconds) {
  if (mode != 1) {
    if (!SDL_WaitEvent(&event_buffer)) return;
    process(target);
  }
  if (cut_nanoseconds == 0) {
    while (SDL_PollEvent(&event_buffer)) process(target);
    return;
  }
  // SDL_PeepEvents works on the queue as it stands, so new events must be gathered first.
  SDL_PumpEvents();
  for (;;) {
    SDL_Event next;
    // Looks before taking, so that an event past the cut stays queued for a later call. With a cut
    // of 100 and stamps 90, 100 and 110, two events are handled and 110 remains.
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_EVENT_FIRST, SDL_EVENT_LAST) != 1) return;
    if (next.common.timestamp > cut_nanoseconds) return;
    if (SDL_PeepEvents(&event_buffer, 1, SDL_GETEVENT, SDL_EVENT_FIRST, SDL_EVENT_LAST) != 1) return;
    process(target);
  }
}

}  // namespace fenmoor::tallow::input_sys
