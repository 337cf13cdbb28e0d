#pragma once
// The load-game window: one page of 8 of the 64 save slots, each row with the slot's thumbnail and
// summary, under a strip of 8 page tabs. Choosing a slot (pointer or "yes") closes the window with
// 1; an empty slot is chosen at once, any other opens a pull-down: load, start a new game in it,
// delete it, export it, or cancel.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "tallow1/game/driver/saved_game.hpp"
#include "tallow1/interaction/text_block.hpp"
#include "tallow1/interaction/window.hpp"

namespace fenmoor::tallow::game {

class load_game_menu : public window_interaction {
public:
  static constexpr int width = 512;
  static constexpr int height = 384;
  static constexpr int rows = 8;
  static constexpr int row_height = 48;
  static constexpr int tab_width = 64;

  // Selects the persistent "default_saved_game_slot" (0 when absent) and reads its page.
  load_game_menu();

  // (x, y) is the window's top-left corner: the tab strip lies 48 units above it.
  void draw(int x, int y) override;
  // 1 when a slot was chosen, -1 when cancelled, 0 to stay open.
  int update(vector<int, 2> position) override;

  // Moves the selection by delta slots, wrapping over the 64; reads the new page when it changes.
  void move_selection(int delta);
  // Reads the 8 records of the selected slot's page.
  void read_page();
  // The selected slot's record.
  saved_game& selected_entry() { return entries[static_cast<std::size_t>(selected % rows)]; }

  std::array<saved_game, rows> entries;
  std::int32_t selected = 0;

private:
  bool choose_slot_action();
  void confirm_delete();
  void rewrite_selected();
  // The laid-out block of a row or tab text, made once per window.
  text_block& text(const std::string& content, bool translated);
  void draw_text(text_block& block, int x, int y, bool centred_vertically);

  std::map<std::pair<std::string, bool>, text_block> texts_;
};

}  // namespace fenmoor::tallow::game
