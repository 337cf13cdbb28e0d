#pragma once
// Bindings: the default rows every device comes with (the keyboard's fixed sets, a gamepad's rows
// made from its SDL mapping), and the one input per action and device that the player may bind on
// top of them, kept in the configuration under "input.<device name>.<action>" and in a process-wide
// table while the game runs. Also the cancel action ("input.cancel") and the tap-walk switch
// ("input.tap_walk").

#include <array>
#include <cstdint>
#include <unordered_map>

#include <boost/shared_ptr.hpp>

#include "tallow1/interaction/input.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow::input_sys {

using configured_channel_array = std::array<raw_input_channel, bindable_action_count>;

// Device name to the ten configured channels; kind 0 means the default rows apply. An entry is
// made (all kind 0) on first lookup and never removed.
extern std::unordered_map<qstring, configured_channel_array> configured_bindings;
// The action that answers "no" in menus (yes takes the others); defend (5) unless configured.
extern std::int32_t cancel_action;
// Shown as "Joystick pressure sensitivity": a stick at its first step walks as if defend were held.
extern bool tap_walk;

// Reads the device's ten configured channels, the cancel action and the tap-walk switch from the
// configuration. An unreadable binding logs and leaves that action on its defaults.
void load_bindings(const qstring& device_name);

// The ten configured channels of the device's name (a null device stands for the empty name).
configured_channel_array& configured_channels(const input_device* device);

// The channel in force for a bindable action on the first player's device (the keyboard while the
// player has none): its configured channel, else its selected default row; the keyboard answers
// for a joystick that lacks the action. The device field is the device's id for joysticks. Logs
// "No input mapping found for '%s'" and gives kind 0 when nothing binds the action.
raw_input_channel mapped_channel(int a);

// Appends a raw-key row (kind 2, the scancode) with the group to the device's rows for the action.
void add_default_binding(input_device& device, int a, int scancode, const qstring& group);

// Appends a row for each mapping entry that sends a joystick axis to the gamepad axis:
// {9, 0, joystick axis, direction}.
void add_gamepad_axis_rows(game_controller& device, int a, int gamepad_axis, int direction, const qstring& group);
// Appends a row for each mapping entry that sends a joystick button ({4, 0, button, 0}) or hat
// ({5, 0, hat, mask}) to the gamepad button.
void add_gamepad_button_rows(game_controller& device, int a, int gamepad_button, const qstring& group);
// The default rows of a new gamepad: left stick, d-pad, then jump, attack, inventory, defend, menu,
// and help (back and guide).
void add_gamepad_default_rows(game_controller& device);

}  // namespace fenmoor::tallow::input_sys

namespace fenmoor::tallow {

// A new keyboard device (id -1, name "keyboard", no haptic) with its default rows. It is neither
// stored in the device table nor given its configured bindings; callers do that.
boost::shared_ptr<keyboard> make_keyboard();

}  // namespace fenmoor::tallow
