/*
 * Stacks an optional title above a menu and lets a window runner drive the pair as one content.
 * The runner gets the combined size, and both draw and update shift the menu down by the title's
 * height, so the place that is updated is the place that was drawn.
 */
#include "tallow1/interaction/menu_window.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "glasswing/draw_context.hpp"

namespace fenmoor::tallow {

menu_window_menu::~menu_window_menu() = default;
menu_window_title::~menu_window_title() = default;

menu_interaction::menu_interaction(menu_window_menu& m, const menu_window_title* t) : menu(&m), title(t) {}

menu_interaction::~menu_interaction() = default;

int menu_interaction::title_height() const { return title ? title->size().y : 0; }

vector<int, 2> menu_interaction::window_size() const {
  const vector<int, 2> menu_size = menu->size();
  const vector<int, 2> title_size = title ? title->size() : vector<int, 2>{0, 0};
  return {std::max(menu_size.x, title_size.x), title_size.y + menu_size.y};
}

void menu_interaction::draw(int x, int y) {
  if (title) {
    // The title draws at the origin of the current context, so a shifted copy is pushed for it.
    // Both the normal and the throwing path pop it, which keeps the context stack balanced.
    glasswing::draw_context moved = glasswing::current_draw_context();
    moved.translate(vector<int, 2>{x, y});
    glasswing::push_draw_context(moved);
    try {
      title->draw();
    } catch (...) {
      glasswing::pop_draw_context();
      throw;
    }
    glasswing::pop_draw_context();
  }
  menu->draw({x, y + title_height()});
}

int menu_interaction::update(vector<int, 2> position) {
  const int r = menu->update({position.x, position.y + title_height()});
  if (r == -1) return -1;
  if (r != 1) return 0;
  const int i = menu->selected_index();
  // Checked before item_enabled, which accepts only indices below item_count. Confirming entry 0
  // then returns 1, and menu_choice_of_result(1) gives 0 back.
  if (i < 0 || static_cast<std::size_t>(i) >= menu->item_count())
    throw std::out_of_range("menu window: selected index " + std::to_string(i) + " beyond the " +
                            std::to_string(menu->item_count()) + " entries");
  // A disabled entry keeps the window open, so the player can move on to another one.
  return menu->item_enabled(static_cast<std::size_t>(i)) ? i + 1 : 0;
}

int run_menu_window(menu_interaction& content, bool pulldown) {
  const vector<int, 2> size = content.window_size();
  const int r = pulldown ? run_pulldown_window(content, size.x, size.y) : run_window(content, size.x, size.y);
  return menu_choice_of_result(r);
}

}  // namespace fenmoor::tallow
