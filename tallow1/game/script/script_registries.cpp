/*
 * Holds what scripts define by name: item types, extra scenes, hints, library lists and global
 * event handlers. Each collection is a function-local static built on first use. Items and scenes
 * share one registry template that answers unknown names with a fallback entry. Events go to the
 * handler tables, and clear_script_registries empties everything for a fresh start.
 */
#include "tallow1/game/script/script_registries.hpp"

#include <algorithm>
#include <utility>

#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "util_managed/persistent_data.hpp"

namespace fenmoor::tallow {

namespace {

// A registry by name with the empty name's entry standing for unknown names, and the order in
// which names were first registered.
template <class T>
struct named_registry {
  named_registry() { entries.try_emplace(qstring()); }

  // Never fails, because the constructor and clear() both put in the empty name's entry. The
  // reference stays valid while other names are added, but registering the same name again changes
  // the object behind it, and clear() destroys it.
  const T& get(const qstring& name) const {
    auto it = entries.find(name);
    return it != entries.end() ? it->second : entries.at(qstring());
  }

  // A new name is numbered by its place at the end of the order; a name registered again keeps
  // its place and number.
  void add(T item) {
    const auto listed = std::find(order.begin(), order.end(), item.name);
    // Worked out before push_back, which may invalidate the iterator. For a new name the search
    // ends at end(), so the number is the old size: the first two names get 0 and 1, and
    // registering the first again gives 0 once more.
    item.number = static_cast<std::int32_t>(listed - order.begin());
    if (listed == order.end()) order.push_back(item.name);
    entries.insert_or_assign(item.name, std::move(item));
  }

  void clear() {
    entries.clear();
    order.clear();
    // Without this, the next lookup of an unknown name would throw from at().
    entries.try_emplace(qstring());
  }

  std::unordered_map<qstring, T> entries;
  std::vector<qstring> order;
};

named_registry<item_type>& items() {
  static named_registry<item_type> r;
  return r;
}

named_registry<extra_scene_definition>& scenes() {
  static named_registry<extra_scene_definition> r;
  return r;
}

}  // namespace

// --- item types ---

const item_type& get_item_type(const qstring& name) { return items().get(name); }

// The index is the number given at registration; one outside the order yields the fallback entry.
const item_type& get_item_type_at(std::int32_t index) {
  const std::vector<qstring>& order = items().order;
  if (index < 0 || static_cast<std::size_t>(index) >= order.size()) return items().get(qstring());
  return items().get(order[static_cast<std::size_t>(index)]);
}

void register_item_type(item_type item) { items().add(std::move(item)); }

const std::vector<qstring>& item_type_order() { return items().order; }

bool is_item_type_registered(const qstring& name) {
  // The empty name is ruled out first, since its fallback entry is present without anyone
  // registering it.
  return !name.empty() && items().entries.find(name) != items().entries.end();
}

// Offers the event to the running level first, under a joined name: event "use" on item "bow" is
// raised as "use_bow". Only if the level does not handle it do the item's own handlers get it,
// under the plain name "use". If either part is empty, the joined name is just the other, without
// an underscore.
void raise_item_event(const item_type& item, const qstring& event_name) {
  const qstring joined = event_name.empty()  ? item.name
                         : item.name.empty() ? event_name
                                             : qstring(event_name.text() + "_" + item.name.text());
  if (const gc_ptr<level_state> running = current_running_level()) {
    // Held: a handler may leave the level.
    const gc_ptr<level> definition = running->level;
    if (definition && definition->event_table.handle(make_event(joined))) return;
  }
  // Held: the handler may register the item type again, replacing the entry `item` refers to.
  const event_table handlers = item.handlers;
  handlers.handle(make_event(event_name));
}

// --- extra scenes ---

const extra_scene_definition& get_extra_scene(const qstring& name) { return scenes().get(name); }

void register_extra_scene(extra_scene_definition scene) { scenes().add(std::move(scene)); }

const std::vector<qstring>& extra_scene_order() { return scenes().order; }

// --- hints ---

hint_definition::hint_definition()
    : clear(expression::make_constant(quillon::value(false))), hide(expression::make_constant(quillon::value(false))) {}

hint_definition::hint_definition(const qstring& hint_name) : hint_definition() { name = hint_name; }

hint_table_map& hint_table() {
  static hint_table_map table;
  return table;
}

const hint_definition& find_hint(const qstring& name) {
  static const hint_definition unknown;
  // Looked up with find, not operator[], so asking for an unknown hint adds no entry to the table.
  const hint_table_map& table = hint_table();
  auto it = table.find(name);
  return it != table.end() ? it->second : unknown;
}

// Stores a copy under the hint's own name, replacing an earlier hint of that name.
void store_hint(const hint_definition& hint) { hint_table().insert_or_assign(hint.name, hint); }

// --- songs, books, ringtones ---

std::vector<song_definition>& song_list() {
  static std::vector<song_definition> list;
  return list;
}

std::vector<book_definition>& book_list() {
  static std::vector<book_definition> list;
  return list;
}

std::vector<ringtone_definition>& ringtone_list() {
  static std::vector<ringtone_definition> list;
  return list;
}

void unlock_library_entry(const qstring& name) {
  // For an entry "tune" the key is "library_unlock_tune". clear_script_registries does not touch
  // these flags.
  persistent_data::set(qstring("library_unlock_" + name.text()), quillon::value(true));
}

// --- global events ---

event_table& global_event_table() {
  static event_table table;
  return table;
}

void raise_event(const qstring& name) {
  const gc_ptr<event> e = make_event(name);
  global_event_table().handle(e);
}

// References obtained earlier from the item, scene, hint or library collections dangle after this
// call. Items and scenes get their fallback entries back at once, so lookups work straight away.
void clear_script_registries() {
  items().clear();
  scenes().clear();
  hint_table().clear();
  song_list().clear();
  book_list().clear();
  ringtone_list().clear();
  global_event_table().handlers.clear();
}

}  // namespace fenmoor::tallow
