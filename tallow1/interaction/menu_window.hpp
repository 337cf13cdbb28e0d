#pragma once
// Menus and choices as windows: a menu under an optional title runs in a window until the player
// confirms an enabled entry or cancels. The window's result is the confirmed index plus one, or -1
// on cancel (never 0, which would keep it open); the runners turn it into the index or -1.
//
// The menus themselves (items, selection, drawing, reading the input actions) and the laid-out
// title belong to the user interface. The window content here reaches them through two small
// interfaces, menu_window_menu and menu_window_title, which the user interface's menu and text
// block implement.

#include <cstddef>

#include "tallow1/interaction/window.hpp"

namespace fenmoor::tallow {

// What a menu window needs of a menu.
class menu_window_menu {
public:
  virtual ~menu_window_menu();
  // The menu's width and height as its adding operations keep them.
  virtual vector<int, 2> size() const = 0;
  // One tick of the menu drawn at `position`: -1 when the player cancelled, 1 when the selected
  // entry was confirmed, anything else while the menu stays open.
  virtual int update(vector<int, 2> position) = 0;
  virtual void draw(vector<int, 2> position) = 0;
  virtual int selected_index() const = 0;
  virtual std::size_t item_count() const = 0;
  // Whether entry i (below item_count) can be chosen.
  virtual bool item_enabled(std::size_t i) const = 0;
};

// What a menu window needs of its title text.
class menu_window_title {
public:
  virtual ~menu_window_title();
  // Width and height in canvas units; (0, 0) for an empty title.
  virtual vector<int, 2> size() const = 0;
  // Draws the title with its top-left corner at the origin of the current draw context.
  virtual void draw() const = 0;
};

// The window content shared by every menu window. Neither the menu nor the title is owned.
class menu_interaction : public window_interaction {
public:
  // `title` may be null: no title.
  menu_interaction(menu_window_menu& menu, const menu_window_title* title);

  // The title at (x, y), then the menu below it.
  void draw(int x, int y) override;
  // See menu_window_result_of_update.
  int update(vector<int, 2> position) override;
  ~menu_interaction() override;

  // The window size: the wider of menu and title, their heights added.
  vector<int, 2> window_size() const;
  int title_height() const;

  menu_window_menu* menu;
  const menu_window_title* title;
};

// Runs the content in a pull-down window (pulldown true) or a centred one, sized by its
// window_size, and returns the confirmed index or -1.
int run_menu_window(menu_interaction& content, bool pulldown);

// The index or -1 of a menu window's result: r - 1 when r is positive, else r.
constexpr int menu_choice_of_result(int r) noexcept { return r > 0 ? r - 1 : r; }

}  // namespace fenmoor::tallow
