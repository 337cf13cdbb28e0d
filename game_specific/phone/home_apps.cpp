/*
 * Implements the phone's home menu, the call app and the message reader, together with the list
 * drawing and selection arithmetic they share. Static objects register the classes for saved games
 * and the menu and call apps by name. Each app answers the phone's update with a name: empty to
 * stay, "quit" to close, or the app to switch to. Only selections and the open flag are saved;
 * rows and messages come from elsewhere, so a selection that was read back has to be clamped
 * before it is used as an index.
 */
#include "game_specific/phone/home_apps.hpp"

#include <algorithm>
#include <utility>

#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "glasswing/bitmap_file.hpp"
#include "glasswing/color_matrix.hpp"
#include "tallow1/game/script/action_block.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/level/level.hpp"
#include "util/fs/project_path.hpp"

namespace fenmoor::tallow {

namespace {

const serializable_class_for<menu_app> menu_class("::fenmoor::tallow::menu_app");
const serializable_class_for<call_app> call_class("::fenmoor::tallow::call_app");
const serializable_class_for<messaging_app> messaging_class("::fenmoor::tallow::messaging_app");
const app_registration menu_registration("menu", "Menu", &menu_app::create);
const app_registration call_registration("call", "Call", &call_app::create);

constexpr int yellow = 0xffff00;

struct home_apps_field_names {
  qstring pos{"pos"}, open{"open"};
};
// The table is built on the first call, so it is ready even when that call comes during another
// file's static initialisation.
const home_apps_field_names& home_apps_name_table() {
  static const home_apps_field_names n;
  return n;
}

// Works on a copy of the context, so the clip ends with this call and the caller's drawing is not
// cut to the bar.
void fill_row_bar(const glasswing::draw_context& screen, int y, int height) {
  glasswing::draw_context bar = screen;
  bar.clip(box<int, 2>::from_position_size({0, y}, {640, height}));
  bar.fill(yellow, glasswing::blend_over);
}

bool always(const phone_list_entry&) { return true; }

}  // namespace

// Empty on purpose. Calling it from another file makes the linker take in this one, and with it
// the static registration objects above, which nothing else refers to.
void link_home_apps() {}

glasswing::bitmap load_app_icon(const char* name) {
  fs::path folder = fs::project_path();
  folder /= "bitmaps";
  folder /= "app_icons";
  return glasswing::bitmap::from_image(glasswing::load_bitmap(name, folder));
}

// The remainder in C++ takes the sign of the dividend, hence the correction: value 0, step -1,
// count 4 gives -1, then 3. The sum is formed in 64 bits so that it cannot overflow. A count of 0
// would divide by zero, so callers test for an empty list first.
int wrap_selection(int value, int step, int count) {
  const long long r = (static_cast<long long>(value) + step) % count;
  return static_cast<int>(r < 0 ? r + count : r);
}

void draw_phone_list(const glasswing::draw_context& screen, std::vector<phone_list_entry>& rows, int selection,
                     bool (*with_icon)(const phone_list_entry&)) {
  screen.fill_black();
  if (rows.empty()) return;
  // Row i covers y from 64 * i + 32 to 64 * i + 96, so selection 2 puts the bar at 160 to 224. The
  // bar is filled before the loop so that icons and titles lie on top of it.
  fill_row_bar(screen, 64 * selection + 32, 64);
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    phone_list_entry& row = rows[static_cast<std::size_t>(i)];
    if (with_icon(row)) {
      glasswing::draw_context at = screen;
      at.translate(vector<int, 2>{0, 64 * i + 32});
      at.draw(row.icon);
    }
    glasswing::draw_context title = screen;
    // 64 * i + 64 is the vertical middle of row i.
    title.translate(vector<int, 2>{80, 64 * i + 64 - row.text.size().y / 2});
    // Black on the yellow bar.
    if (i == selection) title.transform_colors(glasswing::color_matrix::zero(), glasswing::color_matrix::zero());
    title.scale2();
    row.text.draw(title);
  }
}

// ---- Lists ----------------------------------------------------------------------------------------

phone_list_app::phone_list_app(deserializer& in) : app(in) { in.field(home_apps_name_table().pos, selection); }

phone_list_app::~phone_list_app() = default;

void phone_list_app::serialize(serializer& out) const { out.field(home_apps_name_table().pos, selection); }

// The maximum has to be the outer step: without rows the minimum yields -1, which it lifts to 0.
// With 4 rows a selection of 7 becomes 3. The size is made signed before the subtraction, as an
// unsigned 0 - 1 would wrap to a huge number.
void phone_list_app::clamp_selection() {
  selection = std::max(0, std::min(selection, static_cast<std::int32_t>(entries.size()) - 1));
}

void phone_list_app::move_selection(int step) {
  if (!entries.empty()) selection = wrap_selection(selection, step, static_cast<int>(entries.size()));
}

// ---- Home menu ----------------------------------------------------------------------------------

gc_ptr<app> menu_app::create() { return gc_new<menu_app>(); }

menu_app::menu_app() { build_entries(); }

// The base class has read the selection by the time the rows are built, so build_entries can clamp
// it to them.
menu_app::menu_app(deserializer& in) : phone_list_app(in) { build_entries(); }

menu_app::~menu_app() = default;

void menu_app::build_entries() {
  entries.clear();
  for (const char* id : {"call", "ringtone", "number_incrementor", "pexil"}) {
    const qstring name(id);
    if (name == qstring("menu")) continue;
    const auto found = app_registry().find(name);
    phone_list_entry row;
    row.name = name;
    // An id without a record still gets its row, with an empty title. Choosing it makes create_app
    // return null, which closes the phone.
    if (found != app_registry().end()) row.title = found->second.title;
    row.icon = load_app_icon(id);
    row.text = text_block(row.title, small_text_format(false, 0xffffff), false, {576, 0});
    entries.push_back(std::move(row));
  }
  clamp_selection();
}

// No takes precedence over yes, and both return before any movement, so yes starts the row that
// was selected when the tick began. The index is valid because build_entries fills the list and
// clamps the selection in both constructors.
qstring menu_app::update() {
  if (no_pressed()) return qstring("quit");
  if (yes_pressed()) return entries[static_cast<std::size_t>(selection)].name;
  if (action_pressed(2)) move_selection(-1);
  if (action_pressed(3)) move_selection(1);
  return qstring();
}

void menu_app::draw(const glasswing::draw_context& context) { draw_phone_list(context, entries, selection, &always); }

// ---- Call -------------------------------------------------------------------------------------------

gc_ptr<app> call_app::create() { return gc_new<call_app>(); }

call_app::call_app(deserializer& in) : app(in) { in.field(home_apps_name_table().pos, pos); }

call_app::~call_app() = default;

void call_app::serialize(serializer& out) const { out.field(home_apps_name_table().pos, pos); }

qstring call_app::update() {
  // Without a current level no event is raised, but the phone closes all the same.
  if (const gc_ptr<level> current = game::get_current_level())
    current->event_table.handle(make_event(qstring("phone_call")));
  return qstring("quit");
}

void call_app::draw(const glasswing::draw_context& context) { context.fill_black(); }

// ---- Messaging ----------------------------------------------------------------------------------

messaging_app::messaging_app(deserializer& in) : app(in) {
  const home_apps_field_names& n = home_apps_name_table();
  in.field(n.pos, selection);
  in.field(n.open, open);
  clamp_selection();
}

messaging_app::~messaging_app() = default;

void messaging_app::serialize(serializer& out) const {
  const home_apps_field_names& n = home_apps_name_table();
  out.field(n.pos, selection);
  out.field(n.open, open);
}

void messaging_app::clamp_selection() {
  const int count = static_cast<int>(phone_messages().size());
  selection = std::max(0, std::min(selection, count - 1));
}

qstring messaging_app::update() {
  // The messages belong to the game and may have been cleared since the last tick, so the
  // selection is fitted to the list again before use.
  clamp_selection();
  if (no_pressed()) {
    if (!open) return qstring("quit");
    // Closing a message does not end the update, so an up or down press in the same tick still
    // moves the selection. Both also work while a message is open and then page through the
    // messages.
    open = false;
  }
  // The guards on this count keep wrap_selection from dividing by zero when there are no messages.
  const auto count = [] { return static_cast<int>(phone_messages().size()); };
  if (yes_pressed() && count() > 0) open = !open;
  if (action_pressed(2) && count() > 0) selection = wrap_selection(selection, -1, count());
  if (action_pressed(3) && count() > 0) selection = wrap_selection(selection, 1, count());
  return qstring();
}

void messaging_app::draw(const glasswing::draw_context& context) {
  context.fill_black();
  clamp_selection();
  const std::vector<phone_message>& list = phone_messages();
  // Clamping leaves the selection at 0 for an empty list, where even index 0 is out of range, so
  // drawing has to stop here.
  if (list.empty()) return;
  const auto block = [](const istring& s) {
    return text_block(s, normal_text_format(false, 0xffffff), true, {640, 0});
  };
  if (open) {
    const phone_message& m = list[static_cast<std::size_t>(selection)];
    block(m.sender).draw(context);
    glasswing::draw_context below = context;
    below.translate(vector<int, 2>{0, 24});
    block(m.text).draw(below);
    return;
  }
  // Rows are 24 high and start at the top edge: selection 3 puts the bar at 72 to 96, and 20 rows
  // fill the 480-high screen.
  fill_row_bar(context, 24 * selection, 24);
  for (int i = 0; i < static_cast<int>(list.size()); ++i) {
    glasswing::draw_context at = context;
    at.translate(vector<int, 2>{0, 24 * i});
    block(list[static_cast<std::size_t>(i)].sender).draw(at);
  }
}

}  // namespace fenmoor::tallow
