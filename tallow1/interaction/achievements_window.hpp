#pragma once
// The achievements window: every registered achievement as a grid of icons, eight to a row, with
// the selected one's title (and progress for multi-step goals not yet reached) and description
// centred under the grid. Arrow actions or the mouse move the selection; "attack", the Delete key
// or a right click offers to reset an unlocked achievement; yes, no or a click outside closes it.
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "tallow1/interaction/text_block.hpp"
#include "tallow1/interaction/window.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow {

// Icon cells per grid row and the size of a cell in canvas units.
inline constexpr int achievement_grid_columns = 8;
inline constexpr int achievement_cell_size = 64;
inline constexpr int achievements_window_width = 512;

struct achievement_row {
  qstring name;
  // Set bits of the stored value for a discrete achievement, the stored value otherwise.
  std::int32_t progress = 0;
  std::int32_t goal = 1;
  bool unlocked = false;
  text_block title_block;
  text_block description_block;
};

// The window's content. Exposed so that tests can drive it tick by tick; game code opens it with
// show_achievements_window.
class achievements_window : public window_interaction {
public:
  ~achievements_window() override;

  // (Re)builds the rows from the registration order and the stored values, and the height.
  void build_list();
  void draw(int x, int y) override;
  // One tick of input: 0 keeps the window open, 1 (yes) or -1 (no, click outside) closes it.
  int update(vector<int, 2> position) override;
  // Offers to reset the selected achievement when it is unlocked; a confirmed reset stores 0 and
  // rebuilds the rows.
  void reset_selected();

  std::int32_t selected = 0;
  std::vector<achievement_row> rows;
  std::int32_t height = 0;
};

// The yes/no question of reset_selected: the texts and the preselected index, answering the chosen
// index or -1. ask_choice by default; tests install their own.
using achievement_reset_chooser = int (*)(const std::vector<std::string>& texts, int default_index);
extern achievement_reset_chooser achievement_reset_choice;

// Runs the window modally, centred, 512 x height units; returns when it closes.
void show_achievements_window();

}  // namespace fenmoor::tallow
