/*
 * Runs item menus one tick at a time and puts them into windows. Adding an item recomputes the
 * menu's size; update then turns input into a changed selection, a captured item or a result, and
 * draw paints from the same state. Items decide for themselves whether a press chooses them: true
 * ends the tick with 1, while an item with an action runs it and reports false, so the menu stays
 * open. The window runners check the menu, wrap a copy in adapters and hand it to run_menu_window.
 */
#include "tallow1/interaction/menu.hpp"

#include <SDL3/SDL_mouse.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "glasswing/color_matrix.hpp"
#include "glasswing/display.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/interaction.hpp"
#include "tallow1/interaction/ui_sprites.hpp"

namespace fenmoor::tallow {

// ---- Items ---------------------------------------------------------------------------------------

menu_item::~menu_item() = default;
int menu_item::height() const { return 24; }
// These defaults report "not chosen", so an item type without mouse handling can still be hovered
// and selected by the menu.
bool menu_item::mouse_pressed(vector<int, 2>, int) { return false; }
bool menu_item::handle_mouse(vector<int, 2>, int) { return false; }
bool menu_item::mouse_dragged(vector<int, 2>, std::uint32_t) { return false; }

// A disabled item returns before yes_pressed is asked.
bool simple_menu_item::handle_input() {
  if (!enabled() || !input_sys::yes_pressed()) return false;
  if (action) {
    action();
    return false;
  }
  return true;
}

bool simple_menu_item::handle_mouse(vector<int, 2> p, int button) {
  if (button != 1 || !enabled()) return false;
  // The position is relative to the item and the right and lower edges are exclusive: with a
  // height of 24, y = 23 is a hit and y = 24 is not. The check matters because a captured item
  // also gets presses made elsewhere.
  if (p.x < 0 || p.y < 0 || p.x >= width() || p.y >= height()) return false;
  if (action) {
    action();
    return false;
  }
  return true;
}

// Distance 0 means the item is the selected one; larger distances all look the same.
std::uint32_t plain_text_menu_item::label_color(bool enabled, int distance) {
  if (enabled) return distance == 0 ? 0xFFFFFF : 0xFFC000;
  return distance == 0 ? 0xC0C0C0 : 0x808080;
}

void plain_text_menu_item::draw(int x, int y, int distance) {
  const std::uint32_t c = label_color(enabled(), distance);
  glasswing::draw_context context = glasswing::current_draw_context();
  context.translate(vector<int, 2>{x, y});
  // add_plain_item lays labels out in white, so the tint alone gives the state's colour and a
  // change of selection needs no new layout. 0xFFC000 becomes the diagonal 255, 192, 0.
  const glasswing::color_matrix tint = glasswing::color_matrix::diagonal(
      static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF));
  // The tint acts first, the context's own colour state after it; shadows stay black.
  context.transform_colors(tint, tint);
  label.draw(context);
}

int plain_text_menu_item::width() const { return label.size().x + 4; }
int plain_text_menu_item::height() const { return item_height; }
bool plain_text_menu_item::enabled() const { return is_enabled; }

// ---- Menu ----------------------------------------------------------------------------------------

namespace {
std::uint32_t sdl_held_buttons() { return static_cast<std::uint32_t>(SDL_GetMouseState(nullptr, nullptr)); }
}  // namespace

held_buttons_function menu_held_buttons = &sdl_held_buttons;

menu::menu(int fs, int w) : font_size(fs), width(w) {}

// The item must not be null, as layout calls its methods at once.
void menu::add_item(std::shared_ptr<menu_item> item) {
  items.push_back(std::move(item));
  layout();
}

void menu::add_plain_item(const istring& label, bool shadow, vector<int, 2> max_size,
                          std::shared_ptr<menu_item_description> description, bool enabled,
                          std::function<void()> action) {
  auto item = std::make_shared<plain_text_menu_item>();
  item->label = text_block(label, sized_text_format(false, font_size, 0xFFFFFF), shadow, max_size);
  item->description = std::move(description);
  item->is_enabled = enabled;
  item->action = std::move(action);
  // The row is at least one and a half font sizes high: font size 16 gives 24, while a wrapped
  // label 40 high gives 44.
  item->item_height = std::max(item->label.size().y + 4, 3 * font_size / 2);
  add_item(std::move(item));
}

// The label's limit is 16 less than the menu's width because draw indents items by 16 to leave
// room for the selection sprite; the description is not indented and gets the full width.
void menu::add_text_item(const istring& label, const istring& description, bool enabled) {
  auto d = std::make_shared<menu_item_description>(description, small_text_format(false, 0xFFFFFF), true,
                                                   vector<int, 2>{width, 0});
  add_plain_item(label, true, {width - 16, 0}, std::move(d), enabled, {});
}

void menu::add_text_item(const std::string& text) {
  add_plain_item(istring(qstring(text)), true, {width - 16, 0}, nullptr, true, {});
}

void menu::add_action_item(const istring& label, std::function<void()> action) {
  add_plain_item(label, false, {464, 0}, nullptr, true, std::move(action));
}

// Reserves room for the tallest description, whichever item is selected, so the size does not
// change as the selection moves. Two items of 24 with descriptions 20 and 40 high give 2 + 48 + 40
// = 90. Code that changes the public items directly has to call this itself.
void menu::layout() {
  if (items.empty()) {
    size = {0, 2};
    return;
  }
  int h = 0, w = 0, description_h = 0;
  for (const auto& item : items) {
    h += item->height();
    w = std::max(w, item->width() + 16);
    if (item->description) {
      const vector<int, 2> d = item->description->size();
      description_h = std::max(description_h, d.y);
      w = std::max(w, d.x);
    }
  }
  size = {w, 2 + h + description_h};
}

// The order settles conflicts within a tick: the selected item sees its input first, then 'no'
// cancels, then the selection moves, and the mouse comes last. A chosen item therefore wins over a
// cancel, and a hovered item over a key move.
int menu::update(vector<int, 2> offset) {
  const int count = static_cast<int>(items.size());
  if (count == 0) throw std::logic_error("menu::update on a menu without items");
  // The index is a public field that callers set, so it is checked before it is used to reach an
  // item.
  if (selected < 0 || selected >= count)
    throw std::out_of_range("menu: selected index " + std::to_string(selected) + " outside its " +
                            std::to_string(count) + " items");

  if (items[static_cast<std::size_t>(selected)]->handle_input()) return 1;
  if (input_sys::take_action_press(input_sys::no)) return -1;
  // Adding count before the modulo keeps the operand from going negative: with 3 items, going up
  // from 0 gives (0 - 1 + 3) % 3 = 2. While an item holds the mouse, the keys leave the selection
  // alone.
  const int vertical = input_sys::vertical_direction();
  if (vertical < 0 && input_sys::action_repeat(input_sys::up) && captured_item == -1)
    selected = (selected - 1 + count) % count;
  if (vertical > 0 && input_sys::action_repeat(input_sys::down) && captured_item == -1)
    selected = (selected + 1) % count;

  const std::uint32_t pressed = input_sys::mouse_buttons_pressed;
  // A null function pointer counts as no buttons held.
  const std::uint32_t held = menu_held_buttons ? menu_held_buttons() : 0;
  const vector<int, 2> p = input_sys::mouse_position - offset;
  // The first reading is where the pointer rests when the menu opens, not a move from (0, 0): an
  // entry under a pointer that never moved is not hovered, so the preselected entry stays selected.
  const bool moved = pointer_placed && p != mouse_position;
  pointer_placed = true;
  mouse_position = p;

  const bool inside = p.x >= 0 && p.y >= 0 && p.x < size.x && p.y < size.y;
  // A button 1 press outside cancels, unless an item has captured the mouse; a drag that left the
  // menu must not close it.
  if (!inside && captured_item == -1 && (pressed & 1)) return -1;

  int found = -1;
  int found_top = 0;
  int top = 0;
  // A press that was released within the same tick still counts as mouse activity, so that quick
  // clicks are not lost.
  const bool active = moved || held != 0 || pressed != 0;
  // Finds the item that gets this tick's mouse input. A captured item wins wherever the pointer
  // is; otherwise the pointer has to be over an item and the mouse active, so a resting pointer
  // does not undo a selection made by keys. The variable top adds up the heights passed so far,
  // which later makes the position relative to the item.
  for (int i = 0; i < count; ++i) {
    const menu_item& item = *items[static_cast<std::size_t>(i)];
    if (captured_item == i) {
      found = i;
      found_top = top;
      break;
    }
    if (active && captured_item == -1 && p.x >= 16 && p.x < item.width() && p.y >= top && p.y < top + item.height()) {
      selected = i;
      if (pressed != 0) captured_item = i;
      found = i;
      found_top = top;
      break;
    }
    top += item.height();
  }
  if (found == -1) return 0;

  menu_item& item = *items[static_cast<std::size_t>(found)];
  const vector<int, 2> relative{p.x - 16, p.y - found_top};
  // Button b is bit b - 1, so a mask of 4 means button 3. Several buttons pressed in one tick are
  // offered in ascending order until one chooses the item.
  for (int button = 1; button <= 8; ++button) {
    if (!(pressed & (1u << (button - 1)))) continue;
    if (item.mouse_pressed(relative, button)) return 1;
    if (item.handle_mouse(relative, button)) return 1;
  }
  if (moved && item.mouse_dragged(relative, held)) return 1;
  // Released after the item has had its events, so a click that starts and ends within one tick is
  // still delivered before the capture goes.
  if (held == 0) captured_item = -1;
  return 0;
}

// At 1234 ms this shows frame 12 and names 1300 as the next change. Both values come from one
// clock reading, so they cannot disagree at a boundary.
void draw_menu_selection(vector<int, 2> position) {
  const std::uint64_t now = current_milliseconds();
  const glasswing::clock_part part((now / 100 + 1) * 100);
  draw_ui_sprite(qstring(menu_selection_sprite), qstring(menu_selection_animation), static_cast<int>(now / 100),
                 position);
}

// With y = 0 and two items of 24, the items start at 1 and 25 and the description at 50, which is
// 2 plus the item heights, as layout counts it.
void menu::draw(int x, int y) {
  int top = y + 1;
  for (std::size_t i = 0; i < items.size(); ++i) {
    menu_item& item = *items[i];
    const int index = static_cast<int>(i);
    if (index == selected) draw_menu_selection({x + 8, top + 8});
    item.draw(x + 16, top, std::abs(index - selected));
    top += item.height();
  }
  // Unlike update, drawing accepts an index outside the items and then leaves out the description.
  if (selected >= 0 && static_cast<std::size_t>(selected) < items.size()) {
    const auto& description = items[static_cast<std::size_t>(selected)]->description;
    if (description) {
      glasswing::draw_context context = glasswing::current_draw_context();
      context.translate(vector<int, 2>{x, top + 1});
      description->draw(context);
    }
  }
}

// ---- Menus as windows ----------------------------------------------------------------------------

void text_block_title::draw() const { target->draw(glasswing::current_draw_context()); }

namespace {

text_block window_title(const istring& text) {
  return text_block(text, normal_text_format(false, 0xFFC000), false, {512, 0});
}

// Takes the menu by value, so moving the selection does not reach the caller's object. The
// adapters keep pointers to the local menu and title, which therefore have to be declared first
// and live until run_menu_window returns.
int run_in_window(const istring& title_text, menu m, bool pulldown) {
  if (m.items.empty()) throw std::invalid_argument("menu window: the menu has no items");
  if (m.selected < 0 || static_cast<std::size_t>(m.selected) >= m.items.size())
    throw std::invalid_argument("menu window: selected index " + std::to_string(m.selected) + " outside its " +
                                std::to_string(m.items.size()) + " items");
  text_block title = window_title(title_text);
  menu_window_adapter menu_view(m);
  text_block_title title_view(title);
  menu_interaction content(menu_view, &title_view);
  return run_menu_window(content, pulldown);
}

}  // namespace

// The arguments are checked before the menu is built, so a bad call fails with a message about
// entries, not menu items.
int ask_choice(const std::vector<std::string>& texts, int default_index) {
  if (texts.empty()) throw std::invalid_argument("ask_choice: no entries");
  if (default_index < 0 || static_cast<std::size_t>(default_index) >= texts.size())
    throw std::invalid_argument("ask_choice: default index " + std::to_string(default_index) + " outside its " +
                                std::to_string(texts.size()) + " entries");
  menu m(16, 512);
  for (const std::string& t : texts) m.add_text_item(t);
  m.selected = default_index;
  return run_in_window(istring(qstring()), std::move(m), true);
}

// Copying the menu copies shared pointers, so a change an action makes to an item is also seen
// through the caller's menu.
int run_menu(const menu& m) { return run_in_window(istring(qstring()), m, true); }

int run_titled_menu(const istring& title, const menu& m) { return run_in_window(title, m, false); }

}  // namespace fenmoor::tallow
