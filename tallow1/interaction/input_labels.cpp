/*
 * Turns input channels into the text and colour shown to the player, and puts those texts in place
 * of action tags. A joystick channel is looked up in its controller's mapping, and the gamepad
 * button or axis found there supplies the name. Without a match the raw channel is named instead,
 * in the plain colour. Tag replacement takes the same path, starting from the channel mapped to
 * each action.
 */
#include "tallow1/interaction/input_labels.hpp"

#include <array>

#include "tallow1/interaction/input_bindings.hpp"
#include "tallow1/interaction/input_channel.hpp"

namespace fenmoor::tallow::input_sys {

namespace {

// Mapping entry types, as SDL numbers them.
constexpr std::int32_t bind_button = 1;
constexpr std::int32_t bind_axis = 2;
constexpr std::int32_t bind_hat = 3;

// Casting a null pointer gives null, so one test covers both a device that is gone and one that is
// not a game controller.
const game_controller* controller_of(const raw_input_channel& c) {
  return dynamic_cast<const game_controller*>(find_device(c.device));
}

bool matches(const gamepad_binding& b, const raw_input_channel& c) {
  switch (c.kind) {
    case joy_button:
      return b.input_type == bind_button && b.input_button == c.code;
    case joy_hat:
      return b.input_type == bind_hat && b.input_hat == c.code && b.input_hat_mask == c.direction;
    case joy_axis_step:
      // The direction is not compared: both halves of an axis match the same entry, and
      // gamepad_channel copies the direction into its result.
      return b.input_type == bind_axis && b.input_axis == c.code;
    default:
      return false;
  }
}

// A gamepad axis has no name of its own; should it get one ending in its axis letter, the letter
// gives way to the arrow.
std::string axis_label(std::string name, const raw_input_channel& c) {
  const bool horizontal = c.code == 0 || c.code == 2;
  const bool vertical = c.code == 1 || c.code == 3;
  // A name of a single letter is kept, as cutting it would leave only the arrow.
  if (name.size() > 1) {
    const char last = name.back();
    if ((horizontal && (last == 'X' || last == 'x')) || (vertical && (last == 'Y' || last == 'y'))) name.pop_back();
  }
  if (horizontal) name += c.direction < 0 ? " \u2190" : " \u2192";
  if (vertical) name += c.direction < 0 ? " \u2191" : " \u2193";
  return name;
}

std::string tag_label(int a) {
  switch (a) {
    case unknown:
      return "unknown";
    case yes:
      // Confirming is whichever of jump and defend does not cancel: with cancel on defend, "<yes>"
      // shows jump's input and "<no>" defend's.
      return input_label(mapped_channel(cancel_action == jump ? defend : jump)).text;
    case no:
      return input_label(mapped_channel(cancel_action)).text;
    case any:
      return input_label(mapped_channel(jump)).text;
    default:
      return input_label(mapped_channel(a)).text;
  }
}

}  // namespace

raw_input_channel gamepad_channel(const raw_input_channel& c) {
  if (!is_joystick_kind(c.kind)) return c;
  const game_controller* pad = controller_of(c);
  if (!pad || pad->bindings.empty()) return c;
  for (const gamepad_binding& b : pad->bindings) {
    if (b.output_type != bind_button && b.output_type != bind_axis) continue;
    if (!matches(b, c)) continue;
    if (b.output_type == bind_button) return {gamepad_button, c.device, b.output_button, 0};
    return {gamepad_axis, c.device, b.output_axis, c.direction};
  }
  return c;
}

input_label_t input_label(const raw_input_channel& c) {
  if (has_device_field(c.kind) && controller_of(c)) {
    const raw_input_channel t = gamepad_channel(c);
    if (t.kind == gamepad_button) return {channel_display_name(t), gamepad_label_color};
    if (t.kind == gamepad_axis) return {axis_label(channel_display_name(t), t), gamepad_label_color};
  }
  return {channel_display_name(c), plain_label_color};
}

void replace_action_tags(std::string& text) {
  std::array<std::string, action_count> labels;
  for (int a = 0; a < action_count; ++a) labels[a] = tag_label(a);
  for (int a = 0; a < action_count; ++a) {
    const std::string tag = std::string("<") + action_names[a] + ">";
    const std::string replacement = "^^" + labels[a] + "^^";
    // The search resumes behind the inserted label, so a label that contained its own tag could
    // not make this loop endless.
    for (std::size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + replacement.size())) {
      text.replace(at, tag.size(), replacement);
    }
  }
}

}  // namespace fenmoor::tallow::input_sys
