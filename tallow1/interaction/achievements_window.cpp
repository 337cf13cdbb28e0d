/*
 * Shows the registered achievements as a grid and lets the player select and reset them.
 * build_list turns definitions and stored values into rows, whose index is also the grid cell and
 * the meaning of selected. draw and update work from those rows, so a changed stored value shows
 * only after another build_list. It must run before the window opens, because it also computes the
 * height.
 */
#include "tallow1/interaction/achievements_window.hpp"

#include <algorithm>
#include <bit>
#include <string>

#include "glasswing/color_matrix.hpp"
#include "glasswing/draw_context.hpp"
#include "quillon/value.hpp"
#include "tallow1/interaction/achievements.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/menu.hpp"
#include "util_managed/persistent_data.hpp"

namespace fenmoor::tallow {

achievement_reset_chooser achievement_reset_choice = &ask_choice;

namespace {

constexpr int unlocked_text_color = 0xFFFFFF;
constexpr int locked_text_color = 0x808080;
// The pressed_keys code that ends the key step of a tick.
constexpr std::uint32_t end_of_keys = 0xFFFFFFFFu;
constexpr std::uint32_t delete_key = 127;

}  // namespace

achievements_window::~achievements_window() = default;

void achievements_window::build_list() {
  // Starts as the tallest title and description pair of all rows, so the window keeps its size
  // whichever row is selected.
  height = 0;
  const std::vector<qstring>& names = achievement_table::names();
  // Rows left from an earlier build are reused; the loop sets each of their fields again.
  rows.resize(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    achievement_row& row = rows[i];
    const achievement_definition& d = achievement_table::find(names[i]);
    const std::int32_t value = achievement_value(d);
    row.name = names[i];
    row.progress = d.kind == achievement_discrete ? std::popcount(static_cast<std::uint32_t>(value)) : value;
    row.goal = d.goal;
    row.unlocked = row.progress >= row.goal;

    istring title;
    istring description;
    // A hidden achievement keeps its title and description secret until it is unlocked.
    if (row.unlocked || !d.hidden) {
      title = d.title;
      description = d.description;
    } else {
      title = istring("???");
    }
    istring title_line = title;
    if (row.goal >= 2 && !row.unlocked) {
      title_line = istring(qstring("%s %s/%s"));
      title_line.add_argument(title).add_argument(row.progress).add_argument(row.goal);
    }
    const int color = row.unlocked ? unlocked_text_color : locked_text_color;
    row.title_block = text_block(title_line, normal_text_format(true, color), false, {0, 0});
    row.description_block =
        text_block(description, small_text_format(true, color), false, {achievements_window_width, 0});
    height = std::max(height, row.title_block.size().y + row.description_block.size().y);
  }
  // Equals 8 * (rows + 7), which is at least the height of the grid: 9 rows give 128, the two
  // lines of 64 that draw uses.
  height += 8 * static_cast<std::int32_t>(rows.size()) + 56;
}

void achievements_window::draw(int x, int y) {
  const int count = static_cast<int>(rows.size());
  for (int i = 0; i < count; ++i) {
    achievement_row& row = rows[static_cast<std::size_t>(i)];
    const vector<int, 2> cell{x + (i % achievement_grid_columns) * achievement_cell_size,
                              y + (i / achievement_grid_columns) * achievement_cell_size};
    // A fresh context for each icon, so that neither the offset nor the dimming carries over to
    // the next one.
    glasswing::draw_context context = glasswing::current_draw_context();
    context.translate(cell);
    if (i != selected) {
      const glasswing::color_matrix dim = glasswing::color_matrix::diagonal(192, 192, 192);
      context.transform_colors(dim, dim);
    }
    const achievement_definition& d = achievement_table::find(row.name);
    context.draw(row.unlocked ? d.icon : d.locked_icon, glasswing::blend_over);

    if (i == selected) {
      glasswing::draw_outline_rect(cell.x, cell.y, achievement_cell_size, achievement_cell_size);
      // Rounds up to whole lines: 9 icons give 16 / 8 = 2 lines, 128 units.
      const int grid_height = (count + 7) / 8 * achievement_cell_size;
      const vector<int, 2> title_size = row.title_block.size();
      const vector<int, 2> description_size = row.description_block.size();
      const int middle = x + achievements_window_width / 2;
      glasswing::draw_context text = glasswing::current_draw_context();
      text.translate(vector<int, 2>{middle - title_size.x / 2, y + grid_height});
      row.title_block.draw(text);
      // Started afresh, or the title's offset would be added to the description's.
      text = glasswing::current_draw_context();
      text.translate(vector<int, 2>{middle - description_size.x / 2, y + grid_height + title_size.y});
      row.description_block.draw(text);
    }
  }
}

int achievements_window::update(vector<int, 2> position) {
  namespace in = input_sys;
  const int count = static_cast<int>(rows.size());
  const vector<int, 2> mouse = in::mouse_position - position;
  const bool inside = mouse.x >= 0 && mouse.y >= 0 && mouse.x < achievements_window_width && mouse.y < height;
  if (inside) {
    const bool moved = in::mouse_motion.x != 0 || in::mouse_motion.y != 0;
    const bool in_grid = mouse.y < 8 * count + 56;
    // A resting pointer does not select, so it cannot undo a move made with the arrow actions.
    if (moved && in_grid) {
      const int c = mouse.x / achievement_cell_size + achievement_grid_columns * (mouse.y / achievement_cell_size);
      // The height test above can reach past the last icon, so the cell index itself has to be
      // checked.
      if (c < count) {
        selected = c;
        if (in::mouse_buttons_pressed & 4u) reset_selected();
      }
    }
  } else if (in::mouse_buttons_pressed & 1u) {
    return -1;
  }

  // With no rows there is nothing to move through (and no modulus to take).
  if (count > 0) {
    // Left and right wrap around the whole list. Adding count first is needed because the
    // remainder of a negative number is negative: from 0 of 10 rows, -1 becomes 9.
    const int h = in::horizontal_direction();
    if (h == -1 && in::action_repeat(in::left))
      selected = ((selected - 1) % count + count) % count;
    else if (h == 1 && in::action_repeat(in::right))
      selected = ((selected + 1) % count + count) % count;

    const int v = in::vertical_direction();
    if (v == -1 && in::action_repeat(in::up)) {
      const int old = selected;
      selected -= 8;
      // Wraps to the last line that has an icon in this column: with 20 rows, 5 goes to 5 + 14 / 8
      // * 8 = 13 and 2 goes to 18.
      if (selected < 0) selected = old + (count - 1 - old) / 8 * 8;
    } else if (v == 1 && in::action_repeat(in::down)) {
      // Past the end it returns to the top of the same column: with 20 rows, 13 goes to 5.
      if (selected + 8 < count)
        selected += 8;
      else
        selected %= 8;
    }
  }

  if (in::menu_action_pressed(in::attack))
    reset_selected();
  else if (in::yes_pressed())
    return 1;
  else if (in::no_pressed())
    return -1;

  // Keys behind the end marker stay queued for a later tick.
  while (!in::pressed_keys.empty()) {
    const std::uint32_t code = in::pressed_keys.front();
    in::pressed_keys.pop_front();
    if (code == delete_key)
      reset_selected();
    else if (code == end_of_keys)
      break;
  }
  return 0;
}

void achievements_window::reset_selected() {
  // Needed for an empty list, where selected is still 0.
  if (selected < 0 || selected >= static_cast<int>(rows.size())) return;
  const achievement_row& row = rows[static_cast<std::size_t>(selected)];
  if (!row.unlocked) return;
  const qstring name = row.name;
  // "Cancel" is preselected, and a dismissed question (-1) counts as a refusal too.
  if (achievement_reset_choice({"Reset this achievement", "Cancel"}, 1) != 0) return;
  persistent_data::set(qstring("achievement_" + name.text()), quillon::value(0));
  // The names are unchanged, so selected still points at the same achievement.
  build_list();
}

void show_achievements_window() {
  achievements_window window;
  window.build_list();
  run_window(window, achievements_window_width, window.height);
}

}  // namespace fenmoor::tallow
