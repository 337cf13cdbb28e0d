#pragma once
// Menus: a vertical list of items with one selected item, driven once per tick by keyboard, pad and
// mouse, drawn with an animated sprite beside the selected item and the selected item's
// description underneath. The window runners at the end put a menu into a window and return the
// confirmed index, or -1 when the player cancelled.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tallow1/interaction/menu_window.hpp"
#include "tallow1/interaction/text_block.hpp"
#include "util/i18n/istring.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

// The text shown under a menu while its item is selected.
using menu_item_description = text_block;

class menu_item {
public:
  virtual ~menu_item();
  // (x, y) is the item's top left; distance is |this item's index - the selected index|.
  virtual void draw(int x, int y, int distance) = 0;
  virtual int width() const = 0;
  // 24 unless an item says otherwise.
  virtual int height() const;
  // One tick of keyboard and pad input while the item is selected; true = the item was chosen.
  virtual bool handle_input() = 0;
  virtual bool enabled() const = 0;
  // A press of button 1-8 at a position relative to the item; true = the item was chosen.
  virtual bool mouse_pressed(vector<int, 2> position, int button);
  virtual bool handle_mouse(vector<int, 2> position, int button);
  // The mouse moved while over (or captured by) the item; held_buttons as the mouse state's mask.
  virtual bool mouse_dragged(vector<int, 2> position, std::uint32_t held_buttons);

  // Shown under the menu while the item is selected; may be null.
  std::shared_ptr<menu_item_description> description;
};

// An item that runs an action when chosen, or, without one, lets the menu report it chosen.
class simple_menu_item : public menu_item {
public:
  // 'yes' pressed while enabled: runs the action (false), or true without an action.
  bool handle_input() override;
  // Button 1 inside (0, 0)-(width, height) while enabled: as handle_input.
  bool handle_mouse(vector<int, 2> position, int button) override;

  std::function<void()> action;
};

// A text label, drawn white-tinted by state: enabled 0xFFC000 (selected 0xFFFFFF), disabled 0x808080
// (selected 0xC0C0C0).
class plain_text_menu_item : public simple_menu_item {
public:
  void draw(int x, int y, int distance) override;
  int width() const override;  // the label's width + 4
  int height() const override;
  bool enabled() const override;

  // The tint colour for an enabled state and a distance to the selection.
  static std::uint32_t label_color(bool enabled, int distance);

  text_block label;
  bool is_enabled = true;
  int item_height = 24;
};

class menu {
public:
  explicit menu(int font_size = 16, int width = 512);

  // Appends an item and lays the menu out again.
  void add_item(std::shared_ptr<menu_item> item);
  // A plain item without action: the label translated, the description under the menu.
  void add_text_item(const istring& label, const istring& description, bool enabled);
  // A plain item without action or description, the label shown unchanged.
  void add_text_item(const std::string& text);
  // A plain item that runs the action when chosen (the menu stays open).
  void add_action_item(const istring& label, std::function<void()> action);
  // Recomputes `size`.
  void layout();

  // One tick. `offset` is the menu's drawing origin in mouse coordinates. 1 = the selected item was
  // chosen, -1 = cancelled, 0 = nothing happened. Needs at least one item.
  int update(vector<int, 2> offset);
  // Draws with the top left at (x, y) through the current draw context.
  void draw(int x, int y);

  int selected = 0;
  int font_size;
  int width;
  std::vector<std::shared_ptr<menu_item>> items;
  vector<int, 2> size{0, 0};
  vector<int, 2> mouse_position{0, 0};
  // False until the first update has taken the pointer's resting place into mouse_position.
  bool pointer_placed = false;
  // The item that took a mouse press and keeps the mouse while a button is held; -1 = none.
  int captured_item = -1;

private:
  void add_plain_item(const istring& label, bool shadow, vector<int, 2> max_size,
                      std::shared_ptr<menu_item_description> description, bool enabled, std::function<void()> action);
};

// The mask of mouse buttons held now (bit b-1 for button b). SDL's mouse state by default; tests
// install their own.
using held_buttons_function = std::uint32_t (*)();
extern held_buttons_function menu_held_buttons;

// The animation drawn beside the selected item: "rotate" of the sprite "flying_skull", one frame
// per 100 ms of the monotonic clock.
inline constexpr const char* menu_selection_sprite = "flying_skull";
inline constexpr const char* menu_selection_animation = "rotate";
// Draws that animation with the sprite's origin at `position` of the current draw context, as a
// clock part of the frame (it changes with the clock alone, at the next whole 100 ms).
void draw_menu_selection(vector<int, 2> position);

// ---- Menus as windows ----------------------------------------------------------------------------

// Shows the texts as a pull-down choice (untranslated labels) with `default_index` preselected;
// returns the confirmed index or -1. Throws std::invalid_argument for an empty list or a default
// index outside it.
int ask_choice(const std::vector<std::string>& texts, int default_index);
// Runs a copy of the menu (items shared) in a pull-down window; the caller's menu is not changed.
int run_menu(const menu& m);
// Runs a copy of the menu under the title in a centred window.
int run_titled_menu(const istring& title, const menu& m);

// The window's view of a menu and of a title text block.
class menu_window_adapter : public menu_window_menu {
public:
  explicit menu_window_adapter(menu& m) : target(&m) {}
  vector<int, 2> size() const override { return target->size; }
  int update(vector<int, 2> position) override { return target->update(position); }
  void draw(vector<int, 2> position) override { target->draw(position.x, position.y); }
  int selected_index() const override { return target->selected; }
  std::size_t item_count() const override { return target->items.size(); }
  bool item_enabled(std::size_t i) const override { return target->items.at(i)->enabled(); }

  menu* target;
};

class text_block_title : public menu_window_title {
public:
  explicit text_block_title(text_block& t) : target(&t) {}
  vector<int, 2> size() const override { return target->size(); }
  void draw() const override;

  text_block* target;
};

}  // namespace fenmoor::tallow
