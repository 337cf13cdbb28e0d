/*
 * Shows the input settings menu and applies what the player picks in it. update moves the
 * selection by direction input or mouse and passes a chosen row to begin_rebinding, which flips a
 * switch, resets the bindings or enters capture. capture runs its own loop of frames and events
 * inside that update call until a usable input arrives, then changes the device's configured
 * channels and the config together. draw reads the mapping in force anew in each frame, so a
 * change shows without further notice, while the laid-out texts are cached by slot.
 */
#include "tallow1/interaction/input_setup.hpp"

#include <SDL3/SDL_events.h>

#include <algorithm>
#include <vector>

#include "glasswing/draw_context.hpp"
#include "tallow1/interaction/border_box.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/input_bindings.hpp"
#include "tallow1/interaction/input_channel.hpp"
#include "tallow1/interaction/input_events.hpp"
#include "tallow1/interaction/input_labels.hpp"
#include "tallow1/interaction/interaction.hpp"
#include "tallow1/interaction/interaction_loop.hpp"
#include "tallow1/interaction/menu.hpp"
#include "util/config.hpp"

namespace fenmoor::tallow::input_sys {

namespace {

constexpr std::uint32_t label_color = 0xFFC000;
constexpr std::uint32_t selected_color = 0xFFFFFF;
constexpr std::uint32_t capturing_color = 0x00FFFF;
constexpr std::uint32_t plain_value_color = 0x7F7F7F;
// Row i uses slot 2 * i for its label and 2 * i + 1 for its value, so this is the first slot
// behind the rows.
constexpr std::size_t prompt_slot = 2 * input_setup_row_count;

// The players' device, or null while the first player has none (or it has gone).
input_device* player_device() {
  // The entry -2 stands for no device; -1 is a real key, which capture uses for keyboard input.
  if (player_devices.empty() || player_devices[0] == -2) return nullptr;
  return find_device(player_devices[0]);
}

// Clearing the device number lets channels be compared by input alone and keeps the number out of
// stored bindings, which are filed under the device's name.
raw_input_channel without_device(raw_input_channel c) {
  if (has_device_field(c.kind)) c.device = 0;
  return c;
}

// For a device named "pad" and the action jump this gives "input.pad.jump". Capture and reset both
// build their keys here, so that a reset erases what a capture stored.
std::string binding_key(const qstring& device_name, int a) {
  return "input." + device_name.text() + "." + action_names[a];
}

istring row_label(int row) {
  if (row < bindable_action_count) return istring(action_names[row]);
  if (row == cancel_row) return istring("Cancel");
  if (row == tap_walk_row) return istring("Joystick pressure sensitivity");
  return istring("Reset to default");
}

// The text of a switch row's value (untranslated key), empty for the reset row.
const char* switch_value(int row) {
  if (row == cancel_row) return action_names[cancel_action];
  if (row == tap_walk_row) return tap_walk ? "on" : "off";
  return "";
}

// The value text of an action row for the label of its input in force.
std::string action_value(int a, const std::string& label) {
  input_device* d = player_device();
  // Parentheses mark an input that the player has not configured on this device: an unconfigured
  // jump on Z reads "(Z)", a configured one "Z".
  if (!d || configured_channels(d)[static_cast<std::size_t>(a)].kind == no_channel) return "(" + label + ")";
  return label;
}

// The kinds a capture takes: keys by scancode, pad buttons and hats, and sticks by their steps.
bool capturable_kind(std::int32_t kind) {
  return kind == raw_key || kind == mouse_button || kind == joy_button || kind == joy_hat || kind == gamepad_button ||
         kind == gamepad_kind_8 || kind == joy_axis_step;
}

}  // namespace

input_setup_interaction::~input_setup_interaction() = default;

std::string input_setup_value_text(int a) { return action_value(a, input_label(mapped_channel(a)).text); }

text_block& input_setup_interaction::block(std::size_t slot, const std::string& identity, const istring& text,
                                           std::uint32_t color) {
  cached_block& c = blocks_.at(slot);
  std::string full = identity;
  full += '#';
  full += std::to_string(color);
  // The text argument is looked at only when the block is rebuilt, so the identity must change
  // whenever the text does. The colour is part of the key because it is fixed in the block's
  // format.
  if (c.identity != full || !c.block.laid_out) {
    c.block = text_block(text, normal_text_format(false, static_cast<int>(color)), false, {input_setup_width, 0});
    c.identity = std::move(full);
  }
  return c.block;
}

void input_setup_interaction::draw(int x, int y) {
  draw_menu_selection({x + 8, y + 9 + input_setup_row_height * selected});

  for (int i = 0; i < input_setup_row_count; ++i) {
    const int top = y + input_setup_row_height * i;
    const bool is_selected = i == selected;
    const std::uint32_t color = !is_selected ? label_color : capturing ? capturing_color : selected_color;
    const std::size_t slot = static_cast<std::size_t>(2 * i);

    text_block& label = block(slot, "label", row_label(i), color);
    glasswing::draw_context context = glasswing::current_draw_context();
    context.translate(vector<int, 2>{x + 16, top});
    label.draw(context);

    // Action values are shown as they are, the switches' values translated.
    std::uint32_t value_color = plain_value_color;
    std::string value_text;
    istring value_istring;
    if (i < bindable_action_count) {
      const input_label_t input = input_label(mapped_channel(i));
      // The cap turns the plain label colour 0xFF000000 into 0xFFFFFF. The shift then halves each
      // channel, and the mask removes the bits that slipped in from the neighbouring channel,
      // giving 0x7F7F7F.
      value_color = (std::min<std::uint32_t>(input.color, 0xFFFFFFu) >> 1) & 0x7F7F7Fu;
      value_text = action_value(i, input.text);
      value_istring = istring(qstring(value_text));
    } else {
      value_text = switch_value(i);
      value_istring = i == reset_row ? istring(qstring()) : istring(switch_value(i));
    }
    // No channel exceeds 0x7F before this, so the sum cannot carry into the next one: 0x7F7F7F
    // becomes 0xFFFFFF when selected and 0xBFBFBF otherwise.
    value_color += is_selected ? 0x808080u : 0x404040u;
    text_block& value = block(slot + 1, value_text, value_istring, value_color);
    context = glasswing::current_draw_context();
    // Subtracting the value's width aligns it to the right, with its right edge at x + 512.
    context.translate(vector<int, 2>{x + 16 + 496 - value.size().x, top});
    value.draw(context);
  }

  if (capturing) {
    istring prompt("New button for %s:");
    prompt.add_argument(row_label(selected));
    // The selected row is identity enough, as the prompt's text varies only with the row's label.
    text_block& text = block(prompt_slot, std::to_string(selected), prompt, capturing_color);
    const vector<int, 2> size = text.size();
    const vector<int, 2> at{x + input_setup_width / 2 - size.x / 2, y + 266};
    draw_border_box(box<int, 2>{at, at + size}, -1, border_style_hint, 0);
    glasswing::draw_context context = glasswing::current_draw_context();
    context.translate(at);
    text.draw(context);
  }
}

int input_setup_interaction::update(vector<int, 2> position) {
  if (yes_pressed()) begin_rebinding(selected);
  if (no_pressed()) return -1;

  const int vertical = vertical_direction();
  // Adding the count less one instead of subtracting one keeps the remainder from going negative,
  // so row 0 wraps to the last row.
  if (vertical < 0 && action_repeat(up)) selected = (selected + input_setup_row_count - 1) % input_setup_row_count;
  if (vertical > 0 && action_repeat(down)) selected = (selected + 1) % input_setup_row_count;

  const vector<int, 2> m = mouse_position - position;
  const bool left_click = (mouse_buttons_pressed & 1u) != 0;
  if (m.x < 0 || m.y < 0 || m.x >= input_setup_width || m.y >= input_setup_height) return left_click ? -1 : 0;
  // A resting pointer must not select, or it would undo each keyboard move on the next update.
  if (mouse_motion.x == 0 && mouse_motion.y == 0 && mouse_buttons_pressed == 0) return 0;
  selected = m.y / input_setup_row_height;
  if (left_click) begin_rebinding(selected);
  return 0;
}

void input_setup_interaction::begin_rebinding(int row) {
  if (row == cancel_row) {
    // Cancel alternates between defend and jump; any other value would become defend.
    cancel_action = cancel_action == defend ? jump : defend;
    config::set("input.cancel", action_names[cancel_action]);
  } else if (row == tap_walk_row) {
    tap_walk = !tap_walk;
    config::set_bool("input.tap_walk", tap_walk);
  } else if (row == reset_row) {
    config::erase("input.cancel");
    config::erase("input.tap_walk");
    cancel_action = defend;
    tap_walk = false;
    // The reset covers all devices in configured_bindings, not just the player's. Keys are erased
    // rather than overwritten, so the config holds no trace of a former choice.
    for (auto& [name, channels] : configured_bindings)
      for (int a = 0; a < bindable_action_count; ++a) {
        config::erase(binding_key(name, a));
        channels[static_cast<std::size_t>(a)] = raw_input_channel{};
      }
  } else if (row >= 0 && row < bindable_action_count) {
    capture(row);
  }
}

void input_setup_interaction::capture(int a) {
  // Forget the press that opened the capture, so that it neither binds nor acts afterwards.
  for (auto& entry : device_states) entry.second = device_state{};

  raw_input taken;
  // -2 means that nothing was taken; -1 is the keyboard and other values are the device number of
  // the input.
  std::int32_t device_key = -2;
  for (bool done = false; !done;) {
    capturing = true;
    const std::uint64_t frame_start = current_milliseconds();
    // The flag is set only while a frame is rendered, for draw to show the prompt. If rendering
    // throws, it must be cleared here, or later frames would still show a capture.
    try {
      loop_services().render_frame();
    } catch (...) {
      capturing = false;
      throw;
    }
    capturing = false;
    // No ticks run while capturing: one frame a tick's length is enough for the prompt.
    pace_frame(frame_start + tick_milliseconds);

    SDL_Event e;
    // done is tested before polling, so events behind the captured one stay in the queue for the
    // normal handling.
    while (!done && SDL_PollEvent(&e)) {
      // Events that yield inputs are not passed to handle_event, which keeps the captured press
      // from also acting in the menu.
      const std::vector<raw_input> inputs = to_raw_inputs(e);
      if (inputs.empty()) {
        // Windows, devices arriving or leaving, quit: handled as always.
        handle_event(e);
        continue;
      }
      for (const raw_input& r : inputs) {
        // A value of 0 is a release, such as that of the key which opened the capture, and must
        // not bind.
        if (r.value == 0 || !capturable_kind(r.channel.kind)) continue;
        done = true;
        if (r.channel.kind == mouse_button) {
          // A mouse button leaves the capture and gives the action back its defaults.
          if (input_device* d = player_device()) {
            raw_input_channel& configured = configured_channels(d)[static_cast<std::size_t>(a)];
            if (configured.kind != no_channel) {
              configured = raw_input_channel{};
              config::erase(binding_key(d->name, a));
            }
          }
          return;
        }
        device_key = r.channel.kind == raw_key ? -1 : r.channel.device;
        taken = r;
        break;
      }
    }
  }
  if (device_key < -1) return;

  note_device_use(device_key);
  input_device* d = find_device(device_key);
  // The device may have gone since the event was queued; the binding is then dropped.
  if (!d) return;
  const raw_input_channel captured = without_device(taken.channel);
  configured_channel_array& configured = configured_channels(d);
  if (configured[static_cast<std::size_t>(a)] == captured) return;

  // Another action on the same input takes this action's former one: the two trade.
  const raw_input_channel old = without_device(mapped_channel(a));
  for (int b = 0; b < bindable_action_count; ++b) {
    // The comparison uses the input in force, so an action still on its default takes part in the
    // trade and gets a configured channel by it.
    if (b == a || !(without_device(mapped_channel(b)) == captured)) continue;
    configured[static_cast<std::size_t>(b)] = old;
    config::set(binding_key(d->name, b), format_raw_input_channel(old));
  }
  configured[static_cast<std::size_t>(a)] = captured;
  config::set(binding_key(d->name, a), format_raw_input_channel(captured));
}

int show_input_setup() {
  input_setup_interaction content;
  return run_pulldown_window(content, input_setup_width, input_setup_height);
}

}  // namespace fenmoor::tallow::input_sys
