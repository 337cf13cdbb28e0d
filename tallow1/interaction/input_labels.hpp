#pragma once
// Labels of inputs and the action tags of user-interface texts. A joystick input of a gamepad is
// named by the gamepad button or stick it is mapped to; "Press <jump>!" becomes "Press ^^Z^^!" with
// the name of the input bound to jump, the doubled '^' switching the text layout's highlight on
// and off.

#include <cstdint>
#include <string>

#include "tallow1/interaction/input.hpp"

namespace fenmoor::tallow::input_sys {

// A label's text, and its colour (0xTTRRGGBB): 0x00FFFFFF for a label taken from a gamepad
// mapping, 0xFF000000 for all others.
struct input_label_t {
  std::string text;
  std::uint32_t color = 0xFF000000u;

  friend bool operator==(const input_label_t&, const input_label_t&) = default;
};

inline constexpr std::uint32_t gamepad_label_color = 0x00FFFFFFu;
inline constexpr std::uint32_t plain_label_color = 0xFF000000u;

// A joystick button, hat or stepped axis channel of a gamepad in the gamepad's own terms (kind 7
// gamepad button or kind 10 gamepad axis, same device field), through the first entry of its
// mapping that matches; any other channel comes back unchanged.
raw_input_channel gamepad_channel(const raw_input_channel& c);

// The label of a channel (usually mapped_channel of an action).
input_label_t input_label(const raw_input_channel& c);

// Replaces every "<action>" tag of the fourteen actions by "^^", the label of the input in force
// and "^^"; "<yes>" and "<no>" follow the cancel action, "<any>" names jump's input and
// "<unknown>" the word "unknown".
void replace_action_tags(std::string& text);

}  // namespace fenmoor::tallow::input_sys
