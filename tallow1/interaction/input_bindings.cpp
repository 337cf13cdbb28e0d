/*
 * Finds the input that triggers an action from two layers: channels read from the configuration
 * for a device name, and the default rows that each device object carries. make_keyboard and the
 * gamepad helpers fill the rows, load_bindings fills the process-wide table, and mapped_channel
 * consults both at lookup time, the table first. Because the table is keyed by name, two devices
 * of the same name share one set of configured channels. The cancel action and the tap-walk switch
 * are global, so loading any device reads them again.
 */
#include "tallow1/interaction/input_bindings.hpp"

#include <SDL3/SDL.h>

#include <boost/make_shared.hpp>

#include "tallow1/interaction/input_channel.hpp"
#include "util/config.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow::input_sys {

std::unordered_map<qstring, configured_channel_array> configured_bindings;
std::int32_t cancel_action = defend;
bool tap_walk = false;

namespace {

// The action number is used as an index without a check, so callers must keep it below
// bindable_action_count, as the loop in load_bindings does.
std::string binding_key(const qstring& device_name, int a) {
  return "input." + device_name.text() + "." + action_names[a];
}

}  // namespace

void load_bindings(const qstring& device_name) {
  const qstring cancel(config::get("input.cancel"));
  // Reset before the scan, so that a cancel name matching no action leaves defend in force and not
  // the result of an earlier load.
  cancel_action = defend;
  configured_channel_array& channels = configured_bindings[device_name];
  for (int a = 0; a < bindable_action_count; ++a) {
    if (cancel == qstring(action_names[a])) cancel_action = a;
    // Copied at once: the stored value may move when the next key is inserted.
    const std::string text = config::get(binding_key(device_name, a));
    // An empty text gives kind 0 without logging. The slot is assigned in either case, so a reload
    // also wipes a channel that was bound before.
    channels[a] = parse_raw_input_channel(text);
  }
  tap_walk = config::get_bool("input.tap_walk", false);
}

configured_channel_array& configured_channels(const input_device* device) {
  return configured_bindings[device ? device->name : qstring()];
}

// Makes at most two passes, first over the player's device and then over the keyboard. A null
// device entry counts as a device that binds nothing.
raw_input_channel mapped_channel(int a) {
  if (a < 0 || a >= bindable_action_count) return {};
  std::int32_t key = player_devices.empty() ? -2 : player_devices[0];
  // An empty player list and a stored -2 both mean no device here, and both become -1, the id
  // make_keyboard gives the keyboard.
  if (key == -2) key = -1;
  for (;;) {
    const device_ptr d = devices[key];
    if (d) {
      raw_input_channel c = configured_channels(d.get())[a];
      bool found = c.kind != no_channel;
      if (!found) {
        const auto& rows = d->default_rows[a];
        const std::int32_t row = d->selected_row[a];
        // A selected row that is negative or past the end counts as unbound, so a stale selection
        // falls through to the keyboard.
        if (row >= 0 && static_cast<std::size_t>(row) < rows.size() && rows[row].channel.kind != no_channel) {
          c = rows[row].channel;
          found = true;
        }
      }
      if (found) {
        // Rows are stored with device 0, and a configured channel holds the id it was saved with,
        // so the current id is put in here: a saved "joy0.b3" on the device with id 4 comes back
        // with device 4.
        if (key != -1) c.device = key;
        return c;
      }
    }
    if (key == -1) break;
    key = -1;  // the keyboard answers for a joystick that lacks the action
  }
  log_error("No input mapping found for '%s'", action_names[a]);
  return {};
}

void add_default_binding(input_device& device, int a, int scancode, const qstring& group) {
  device.default_rows.at(a).push_back(binding_row{{raw_key, 0, scancode, 0}, group});
}

void add_gamepad_axis_rows(game_controller& device, int a, int gamepad_axis, int direction, const qstring& group) {
  for (const gamepad_binding& b : device.bindings) {
    if (b.output_type == SDL_GAMEPAD_BINDTYPE_AXIS && b.output_axis == gamepad_axis &&
        b.input_type == SDL_GAMEPAD_BINDTYPE_AXIS)
      device.default_rows.at(a).push_back(binding_row{{joy_axis_step, 0, b.input_axis, direction}, group});
  }
}

void add_gamepad_button_rows(game_controller& device, int a, int gamepad_button, const qstring& group) {
  for (const gamepad_binding& b : device.bindings) {
    // One gamepad button may match several mapping entries and then gets several rows. An entry
    // fed by a joystick axis matches neither branch below and adds none.
    if (b.output_type != SDL_GAMEPAD_BINDTYPE_BUTTON || b.output_button != gamepad_button) continue;
    if (b.input_type == SDL_GAMEPAD_BINDTYPE_BUTTON)
      device.default_rows.at(a).push_back(binding_row{{joy_button, 0, b.input_button, 0}, group});
    else if (b.input_type == SDL_GAMEPAD_BINDTYPE_HAT)
      device.default_rows.at(a).push_back(binding_row{{joy_hat, 0, b.input_hat, b.input_hat_mask}, group});
  }
}

// The call order sets the row numbers that selected_row refers to: with one mapping entry for
// each, row 0 of a direction is the stick and row 1 the d-pad. SDL's vertical stick axis grows
// downwards, hence -1 for up.
void add_gamepad_default_rows(game_controller& device) {
  const qstring stick("left_stick"), dpad("dpad"), none;
  add_gamepad_axis_rows(device, left, SDL_GAMEPAD_AXIS_LEFTX, -1, stick);
  add_gamepad_axis_rows(device, right, SDL_GAMEPAD_AXIS_LEFTX, 1, stick);
  add_gamepad_axis_rows(device, up, SDL_GAMEPAD_AXIS_LEFTY, -1, stick);
  add_gamepad_axis_rows(device, down, SDL_GAMEPAD_AXIS_LEFTY, 1, stick);
  add_gamepad_button_rows(device, left, SDL_GAMEPAD_BUTTON_DPAD_LEFT, dpad);
  add_gamepad_button_rows(device, right, SDL_GAMEPAD_BUTTON_DPAD_RIGHT, dpad);
  add_gamepad_button_rows(device, up, SDL_GAMEPAD_BUTTON_DPAD_UP, dpad);
  add_gamepad_button_rows(device, down, SDL_GAMEPAD_BUTTON_DPAD_DOWN, dpad);
  add_gamepad_button_rows(device, jump, SDL_GAMEPAD_BUTTON_SOUTH, none);
  add_gamepad_button_rows(device, attack, SDL_GAMEPAD_BUTTON_WEST, none);
  add_gamepad_button_rows(device, inventory, SDL_GAMEPAD_BUTTON_NORTH, none);
  add_gamepad_button_rows(device, defend, SDL_GAMEPAD_BUTTON_EAST, none);
  add_gamepad_button_rows(device, menu, SDL_GAMEPAD_BUTTON_START, none);
  add_gamepad_button_rows(device, help, SDL_GAMEPAD_BUTTON_BACK, none);
  add_gamepad_button_rows(device, help, SDL_GAMEPAD_BUTTON_GUIDE, none);
}

}  // namespace fenmoor::tallow::input_sys

namespace fenmoor::tallow {

boost::shared_ptr<keyboard> make_keyboard() {
  using namespace input_sys;
  auto k = boost::make_shared<keyboard>();
  k->id = -1;
  k->name = qstring("keyboard");
  const qstring arrows("arrows"), wasd("wasd"), keypad("keypad"), zxcv("zxcv"), left_mod("left_mod"),
      right_mod("right_mod"), none;
  struct row {
    int a;
    SDL_Scancode scancode;
    const qstring& group;
  };
  // The order within an action gives its row numbers: for left, the arrows are row 0, wasd row 1
  // and the keypad row 2. The group is held by reference, which works because the names above
  // outlive this array.
  const row rows[] = {
      {left, SDL_SCANCODE_LEFT, arrows},
      {left, SDL_SCANCODE_A, wasd},
      {left, SDL_SCANCODE_KP_4, keypad},
      {right, SDL_SCANCODE_RIGHT, arrows},
      {right, SDL_SCANCODE_D, wasd},
      {right, SDL_SCANCODE_KP_6, keypad},
      {up, SDL_SCANCODE_UP, arrows},
      {up, SDL_SCANCODE_W, wasd},
      {up, SDL_SCANCODE_KP_8, keypad},
      {down, SDL_SCANCODE_DOWN, arrows},
      {down, SDL_SCANCODE_S, wasd},
      {down, SDL_SCANCODE_KP_2, keypad},
      {jump, SDL_SCANCODE_Z, zxcv},
      {jump, SDL_SCANCODE_LCTRL, left_mod},
      {jump, SDL_SCANCODE_RCTRL, right_mod},
      {defend, SDL_SCANCODE_X, zxcv},
      {defend, SDL_SCANCODE_LSHIFT, left_mod},
      {defend, SDL_SCANCODE_RSHIFT, right_mod},
      {attack, SDL_SCANCODE_C, zxcv},
      {attack, SDL_SCANCODE_LALT, left_mod},
      {attack, SDL_SCANCODE_RALT, right_mod},
      {inventory, SDL_SCANCODE_V, zxcv},
      {inventory, SDL_SCANCODE_SPACE, none},
      {inventory, SDL_SCANCODE_RETURN, none},
      {menu, SDL_SCANCODE_ESCAPE, none},
      {help, SDL_SCANCODE_F1, none},
  };
  for (const row& r : rows) add_default_binding(*k, r.a, r.scancode, r.group);
  return k;
}

}  // namespace fenmoor::tallow
