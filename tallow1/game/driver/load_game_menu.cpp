/*
 * Shows the save slots a page at a time and turns pointer and key input into a chosen slot. The
 * constructor fills entries with the page around selected, and draw and update work on those
 * records rather than on the files. Whatever moves selected to another page must therefore call
 * read_page afterwards, or rows and selected_entry would show stale slots. Choosing ends in
 * choose_slot_action, whose true result update turns into 1; deleting and replacing change the
 * record in place.
 */
#include "tallow1/game/driver/load_game_menu.hpp"

#include <cstdio>
#include <optional>
#include <string>

#include "glasswing/draw_context.hpp"
#include "tallow1/game/driver/saved_game_transfer.hpp"
#include "tallow1/interaction/border_box.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/menu.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "util/error.hpp"
#include "util_managed/persistent_data.hpp"

namespace fenmoor::tallow::game {

namespace {

constexpr std::uint32_t key_delete = 127;
constexpr std::uint32_t key_f2 = 0x4000003B;
constexpr std::uint32_t white = 0xFFFFFF;

// A function-local static, so the name is built at the first call rather than during program
// start.
const qstring& default_slot_name() {
  static const qstring name("default_saved_game_slot");
  return name;
}

std::string two_digits(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// Removes the slot's file; one that stays (a read-only folder) is shown to the player with the
// system's reason. Whether it went.
bool removed(saved_game& entry) {
  // remove() also reads the slot again into entry, so the caller's reference shows the slot's new
  // state whether or not the deletion worked.
  const std::optional<std::string> failure = entry.remove();
  if (!failure) return true;
  add_overlay(make_text_overlay(istring(qstring("The saved game could not be deleted: " + *failure + ".")),
                                vector<int, 2>{0, -1}, vector<int, 2>{0, 0}, failed_save_notice_lifetime));
  return false;
}

}  // namespace

load_game_menu::load_game_menu() {
  const quillon::value stored = persistent_data::get(default_slot_name(), quillon::value(0));
  // A value that is no integer counts as slot 0. The wrap below adds slot_count because % keeps
  // the sign in C++: -5 gives -5, then 59, while 70 gives 6.
  const int slot = stored.is_int() ? stored.to_int() : 0;
  // A stored value from outside the range still opens on a real slot.
  selected = ((slot % saved_game::slot_count) + saved_game::slot_count) % saved_game::slot_count;
  read_page();
}

void load_game_menu::read_page() {
  // Integer division rounds down to the page's first slot: 19 / 8 * 8 is 16, so slots 16 to 23 are
  // read.
  const int first = selected / rows * rows;
  for (int i = 0; i < rows; ++i) entries[static_cast<std::size_t>(i)] = saved_game::read_summary(first + i);
}

void load_game_menu::move_selection(int delta) {
  const int old_page = selected / rows;
  // Wraps in both directions: from slot 3 a delta of -8 gives -5 and then 59, the same row on the
  // last page.
  selected = ((selected + delta) % saved_game::slot_count + saved_game::slot_count) % saved_game::slot_count;
  if (selected / rows != old_page) read_page();
}

// Pointer input is handled first, then directions, yes and no, and last the queued keys. An early
// return leaves the later inputs unhandled in this call.
int load_game_menu::update(vector<int, 2> p) {
  namespace in = input_sys;
  const vector<int, 2> mouse = in::mouse_position;
  const bool left_click = (in::mouse_buttons_pressed & 1) != 0;
  const bool right_click = (in::mouse_buttons_pressed & 4) != 0;
  const bool inside = mouse.x >= p.x && mouse.y >= p.y && mouse.x < p.x + width && mouse.y < p.y + height;
  if (inside) {
    const bool moved = in::mouse_motion.x != 0 || in::mouse_motion.y != 0;
    // Only a moving or clicking pointer selects, so one at rest over the window does not undo a
    // selection made with the keys. The inside test keeps the row within 0 to 7, so the page stays
    // the same and needs no reading.
    if (moved || in::mouse_buttons_pressed != 0) selected = selected / rows * rows + (mouse.y - p.y) / row_height;
    if (left_click) {
      if (choose_slot_action()) return 1;
    } else if (right_click) {
      confirm_delete();
    }
  } else if (left_click) {
    // The same band that draw fills with the tabs, 16 units high and starting 48 above the window.
    // A left click outside both cancels.
    const bool on_tabs = mouse.x >= p.x && mouse.x < p.x + width && mouse.y >= p.y - 48 && mouse.y < p.y - 32;
    if (!on_tabs) return -1;
    const int page = (mouse.x - p.x) / tab_width;
    // Keeps the row while changing the page: with slot 19 selected, a click 200 units from the
    // left edge hits tab 3 and selects 24 + 3 = 27.
    selected = rows * page + selected % rows;
    read_page();
  }

  const int horizontal = in::horizontal_direction();
  if (horizontal < 0 && in::action_repeat(in::left)) move_selection(-rows);
  else if (horizontal > 0 && in::action_repeat(in::right)) move_selection(rows);
  const int vertical = in::vertical_direction();
  if (vertical < 0 && in::action_repeat(in::up)) move_selection(-1);
  else if (vertical > 0 && in::action_repeat(in::down)) move_selection(1);
  if (in::yes_pressed() && choose_slot_action()) {
    persistent_data::set(default_slot_name(), quillon::value(selected));
    return 1;
  }
  if (in::no_pressed()) return -1;

  while (!in::pressed_keys.empty()) {
    const std::uint32_t key = in::pressed_keys.front();
    // The key is taken off before its action runs, as confirm_delete asks the player a question in
    // the middle of this loop.
    in::pressed_keys.pop_front();
    if (key == key_delete) confirm_delete();
    else if (key == key_f2) rewrite_selected();
  }
  return 0;
}

bool load_game_menu::choose_slot_action() {
  saved_game& entry = selected_entry();
  if (entry.status == saved_game::empty) return true;
  const bool is_valid = entry.status == saved_game::valid;
  menu actions;
  // A valid slot counts as demo when the project name in its header ends in the "_demo" suffix,
  // which is how file_bytes writes it.
  actions.add_text_item(istring("Load Game"), istring(), is_valid && entry.demo);
  actions.add_text_item(istring("Start New Game"), istring(), true);
  actions.add_text_item(istring("Delete Saved Game"), istring(), true);
  actions.add_text_item(istring("Export Saved Game"), istring(), true);
  actions.add_text_item(istring("Cancel"), istring(), true);
  actions.selected = is_valid ? 0 : 1;
  switch (run_menu(actions)) {
    case 0: return true;
    case 1:
      // Only answer 0 goes on to delete; any other result leaves the old game alone and the window
      // open.
      if (ask_choice({"Replace Old Game", "Cancel"}, 1) != 0) return false;
      // An old game that cannot be deleted stays in its slot, and so does the window.
      return removed(entry);
    case 2: confirm_delete(); return false;
    case 3: start_export(entry); return false;
    default: return false;
  }
}

void load_game_menu::confirm_delete() {
  saved_game& entry = selected_entry();
  if (entry.status == saved_game::empty) return;
  // The result of removed is not needed here: it has already told the player of a failure, and the
  // window stays open either way.
  if (ask_choice({"Delete saved game", "Cancel"}, 1) == 0) removed(entry);
}

void load_game_menu::rewrite_selected() {
  // Only a slot whose header reads can be written back from its own data.
  const saved_game& entry = selected_entry();
  if (entry.status != saved_game::valid) return;
  try {
    // The body is read completely into memory before write starts. The header, thumbnail and
    // summary lines are then built anew from the record, not copied from the file.
    entry.write(entry.read());
  } catch (...) {
    // A file that changed since the page was read: logged, the window stays open.
    if (!log_current_exception()) throw;
  }
}

text_block& load_game_menu::text(const std::string& content, bool translated) {
  // The flag is part of the key because the same content gives different labels with and without
  // translation.
  const auto key = std::make_pair(content, translated);
  auto found = texts_.find(key);
  if (found == texts_.end()) {
    const istring label = translated ? istring(content.c_str()) : istring(qstring(content));
    found = texts_.emplace(key, text_block(label, small_text_format(true, white), false, {0, 0})).first;
  }
  // The reference stays valid while further texts are added, since std::map does not move its
  // elements and nothing here erases them.
  return found->second;
}

void load_game_menu::draw_text(text_block& block, int x, int y, bool centred_vertically) {
  glasswing::draw_context context = glasswing::current_draw_context();
  // With centring, y is the block's middle: a block 20 high at y = 100 starts at 90.
  context.translate(vector<int, 2>{x, centred_vertically ? y - block.size().y / 2 : y});
  block.draw(context);
}

void load_game_menu::draw(int x, int y) {
  draw_border_box(box<int, 2>::from_position_size({x, y - 48}, {width, 16}), -1, 0, 0);
  for (int k = 0; k < rows; ++k) {
    text_block& label = text(two_digits(8 * k) + "-" + two_digits(8 * k + 7), false);
    // Centres the label on its tab: 32 is half a tab's width, and y - 40 the middle of the strip.
    draw_text(label, x + 32 + 64 * k - label.size().x / 2, y - 40, true);
  }
  // The outline lies 2 units outside the 64 by 16 tab on every side, hence 68 by 20.
  glasswing::draw_outline_rect(x + tab_width * (selected / rows) - 2, y - 50, 68, 20);

  for (int i = 0; i < rows; ++i) {
    const saved_game& entry = entries[static_cast<std::size_t>(i)];
    const int top = y + row_height * i;
    if (entry.status == saved_game::valid) {
      glasswing::draw_context context = glasswing::current_draw_context();
      context.translate(vector<int, 2>{x, top});
      // Offset and clip belong to this row's own context; draw_text fetches another for the
      // summary beside the picture.
      context.clip(box<int, 2>::from_position_size({0, 0}, {thumbnail_width, thumbnail_height}));
      context.draw(entry.thumbnail);
      const auto& l = entry.summary_lines;
      draw_text(text(l[0] + "\n\n" + l[1] + "\n\n" + l[2] + "\n\n" + l[3], false), x + 68, top + 24, true);
    } else {
      // These two words go through translation, unlike the summary lines, which were stored as
      // finished text.
      draw_text(text(entry.status == saved_game::empty ? "empty" : "invalid", true), x + 68, top + 24, true);
    }
    draw_text(text(two_digits(entry.slot), false), x + 4, top + 4, false);
    // Slot numbers are compared, not row numbers, so the outline appears only while entries holds
    // the page of selected.
    if (entry.slot == selected) glasswing::draw_outline_rect(x, top, width, row_height);
  }
}

}  // namespace fenmoor::tallow::game
