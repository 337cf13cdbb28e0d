#pragma once
// SDL events into the input system: each event becomes raw inputs that feed the device states, and
// beyond bindings it may mean a quit request, a change of the window, the full-screen key, a key
// code or mouse change for the tick, a joystick that arrives or leaves, or a dropped file.

#include <array>
#include <cstdint>
#include <vector>

#include "tallow1/interaction/input.hpp"

union SDL_Event;

namespace fenmoor::tallow {
struct display_config;
}

namespace fenmoor::tallow::input_sys {

// Takes SDL's pending events one at a time (mode 1: poll; any other mode: first wait for one) and
// runs handle_event on each; key-down events and typed characters also go to the target's
// handle_input (the target may be null). An exception leaves at once.
// With a cut (SDL's nanosecond clock; 0 for none) polling stops at the first event stamped after it.
void pump_events(int mode, interaction* target, std::uint64_t cut_nanoseconds = 0);

// Feeds the event's raw inputs to the device states, then handles its meaning. Throws
// quit_exception for a quit request (the window's close button, SDL's quit, Alt+F4, GUI+Q).
void handle_event(const SDL_Event& event);

// The raw inputs the event makes, in order; keeps the axis and hat translation memory.
std::vector<raw_input> to_raw_inputs(const SDL_Event& event);

// Stores a value in one channel slot of an action on a device and updates the action's level; a
// rise from 0 sets the pressed flag and restarts the hold count.
void set_channel_value(int a, std::int32_t device_id, int slot, std::int32_t value);

// Feeds one raw input to the state of its device (the matching steps of handle_event).
void feed_raw_input(raw_input input);

// The key-down meanings: Alt+F4 and GUI+Q quit, Alt+Return toggles full screen; every other key
// is appended to pressed_keys.
void handle_keyboard_event(std::uint32_t key, std::uint16_t modifiers);

// Alt+Return, Alt+F4 and GUI+Q: the combinations the shell handles. Their key press reaches the
// game neither as an action, nor in pressed_keys, nor as a key for the interaction on top.
bool is_shell_shortcut(std::uint32_t key, std::uint16_t modifiers) noexcept;

// An Alt key's press of an action (attack by default) is held back from the derived actions yes, no
// and any (their levels still follow it): the Alt may be the start of Alt+Return or Alt+F4, and a
// menu must not take the switch to a window for a confirmation. The action itself is pressed at
// once, so play attacks without delay. When the Alt comes up and no other key went down while it
// was held, its press reaches the derived actions in that tick; otherwise it never does (nor when
// the window lost the focus meanwhile or the Alt was already down as the window gained it).
struct alt_chord_state {
  bool held = false;          // an Alt key is down
  bool chord = false;         // another key went down while it was
  bool focus_gained = false;  // the window gained the focus in this tick
  // The keyboard's actions that the Alt's press raised; held back until the tick after the Alt
  // comes up.
  std::array<bool, action_count> actions{};
  // The actions whose held-back press reaches the derived actions in this tick.
  std::array<bool, action_count> released{};
};
extern alt_chord_state alt_chord;

// Forgets the axis and hat translation memory (tests only).
void reset_translation_memory();

// What the settings menu keeps of the display settings, told by the input system when it changes
// them from a window event or Alt+Return. The settings menu installs these; while they are null the
// input system changes only the display and the stored configuration.
struct settings_menu_hooks {
  // True while the settings menu waits for "Use these settings?".
  bool (*confirming_display_change)() = nullptr;
  // The menu's copy of the current settings.
  void (*set_current)(const display_config&) = nullptr;
  // The menu's backup, from which a refused change is restored.
  void (*set_backup)(const display_config&) = nullptr;
};
extern settings_menu_hooks settings_menu;

}  // namespace fenmoor::tallow::input_sys
