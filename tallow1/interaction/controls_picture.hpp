#pragma once
// The controls picture: a small bitmap that shows the player which keys or pad controls perform a
// set of actions, for hint and speech bubbles that name actions. It follows the bindings in force
// for the first player's device, so one hint shows keys to a keyboard player and pad controls to a
// pad player. Up to three parts, each only when needed: a keyboard map (every key of
// "keyboard_layout.txt" filled white for the requested actions' keys, grey for keys of other
// actions, dark grey for unbound keys), the game-pad picture with the requested controls lit, and
// a row of labels under them, one per requested action.
//
// Main thread only. The keyboard layout is read on first use and kept for the run.

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "glasswing/bitmap.hpp"
#include "tallow1/interaction/input.hpp"
#include "util/box.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow::input_sys {

// Fill colours of the keyboard map (opaque 0xTTRRGGBB words).
inline constexpr std::uint32_t requested_key_color = 0xFFFFFFu;
inline constexpr std::uint32_t bound_key_color = 0x808080u;
inline constexpr std::uint32_t unbound_key_color = 0x404040u;

// Fixed geometry in pixels.
inline constexpr int keyboard_area_width = 208;
inline constexpr int keyboard_area_height = 64;
inline constexpr int gamepad_area_width = 102;
inline constexpr int gamepad_area_height = 72;
// With both areas shown, the pad's centre lies this far right of the canvas centre.
inline constexpr int gamepad_offset_beside_keyboard = 104;

// Scancode to the key's rectangle in the keyboard area (right and bottom exclusive).
using keyboard_layout_map = std::unordered_map<std::int32_t, box<int, 2>>;

// Reads the entries of a keyboard layout text (a scancode name as scancode_from_name reads it, then
// left, top, right and bottom) into the map, each entry as soon as it is read, a later entry of a
// scancode replacing an earlier one. A name that names no scancode is logged and its entry skipped.
// A token of the wrong kind, a missing number or a number outside 32 bits raises parse_error at
// that token; the entries read before it stay in the map.
void parse_keyboard_layout(const std::string& text, const qstring& file_name, keyboard_layout_map& layout);

// The process-wide layout: while it is empty, "keyboard_layout.txt" at the root of the project path
// is read into it (a missing file raises the file system's error, a malformed one parse_error).
const keyboard_layout_map& keyboard_layout();
// Forgets the cached layout (tests only).
void clear_keyboard_layout_for_testing();

// The action mask with "yes" (bit 11) turned into jump, or into defend when the cancel action is
// jump, and "no" (bit 12) into the cancel action. Other bits are kept; only 0 to 9 are drawn.
std::int32_t expand_action_mask(std::int32_t mask);

// The name a key cap shows for a scancode: the name of the key it produces with no modifiers, with
// the four arrow keys as arrows.
std::string key_cap_text(std::int32_t scancode);

// One image of the label row: a key cap, or frame 0 of a sprite animation in a direction.
struct control_label {
  enum class kind_t { key_cap, sprite };
  kind_t kind = kind_t::key_cap;
  // Key caps.
  std::string text;
  std::uint32_t color = requested_key_color;
  // Sprite frames.
  qstring sprite;
  qstring animation;
  int direction = 0;

  glasswing::bitmap render() const;

  friend bool operator==(const control_label&, const control_label&) = default;
};

// What the picture of a mask shows, before anything is drawn.
struct controls_plan {
  // Scancode to fill colour; keys without an entry are drawn dark grey.
  std::unordered_map<std::int32_t, std::uint32_t> key_colors;
  // Gamepad buttons and {gamepad axis, direction sign} pairs to light.
  std::set<int> buttons;
  std::set<std::pair<int, int>> axes;
  // In action order.
  std::vector<control_label> labels;
  bool keyboard_shown = false;
  bool gamepad_shown = false;

  friend bool operator==(const controls_plan&, const controls_plan&) = default;
};

// Collects, for the bindable actions in order, the inputs in force and what each adds to the
// picture. Reads the bindings and devices and changes nothing.
controls_plan plan_controls_picture(std::int32_t mask);

// A bitmap with the picture of the mask: the keyboard map and/or the pad picture side by side at
// the top, the labels centred in one row under them; 0 by 0 when no requested action has an input
// that can be drawn. Reads the keyboard layout on first need (see keyboard_layout()). The last
// pictures drawn are kept with their plans and the UI font they were drawn in: the same plan in the
// same font (the same hint shown again, or prepared at level entry) gives the kept picture, shared.
glasswing::bitmap controls_picture(std::int32_t mask);
// Drops the kept pictures: what they were drawn from changes (the sprite cache, the keyboard layout).
void forget_controls_pictures() noexcept;

}  // namespace fenmoor::tallow::input_sys
