#pragma once
// The input setup window: the ten bindable actions with the inputs in force, the cancel action, the
// stick pressure sensitivity (tap-walk) switch and "Reset to default", one row each. Choosing an
// action row waits for the next key, pad button, hat direction or stick step and binds it; a mouse
// button instead gives the action back its defaults. Every change goes to the settings store at
// once and takes effect through the configured-binding table.
//
// Main thread only. The capture runs nested inside update: it draws and presents frames and reads
// SDL's events itself, with no game tick, until an input is taken; there is no time-out.

#include <array>
#include <cstdint>
#include <string>

#include "tallow1/interaction/text_block.hpp"
#include "tallow1/interaction/window.hpp"

namespace fenmoor::tallow::input_sys {

inline constexpr int input_setup_width = 512;
inline constexpr int input_setup_row_height = 18;
inline constexpr int input_setup_row_count = 13;
inline constexpr int input_setup_height = input_setup_row_height * input_setup_row_count;  // 234
// The rows after the ten actions.
inline constexpr int cancel_row = 10;
inline constexpr int tap_walk_row = 11;
inline constexpr int reset_row = 12;

class input_setup_interaction : public window_interaction {
public:
  ~input_setup_interaction() override;

  void draw(int x, int y) override;
  // One tick: 0 keeps the window open, -1 closes it ("no", or a left click outside).
  int update(vector<int, 2> position) override;
  // Carries out the choice of a row: toggles a switch, resets, or captures a new input for an
  // action (blocking until one is taken).
  virtual void begin_rebinding(int row);

  // 0 to 12.
  int selected = 0;
  // Set only while the capture draws its frames.
  bool capturing = false;

private:
  struct cached_block {
    std::string identity;
    text_block block;
  };
  // The text laid out in the colour; laid out again only when `identity` (what the text shows)
  // or the colour changed since the last frame.
  text_block& block(std::size_t slot, const std::string& identity, const istring& text, std::uint32_t color);
  void capture(int a);

  // Per row the label and the value, then the capture prompt.
  std::array<cached_block, 2 * input_setup_row_count + 1> blocks_;
};

// The text shown for an action's input: the label of the input in force, in parentheses while the
// first player's device has no configured channel for the action (its defaults apply).
std::string input_setup_value_text(int a);

// Runs the window as a pull-down window of 512 x 234 and returns its result. The callback of the
// settings menu's "Configure Input".
int show_input_setup();

}  // namespace fenmoor::tallow::input_sys
