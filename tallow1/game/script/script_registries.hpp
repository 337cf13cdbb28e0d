#pragma once
// The process-wide tables that the scene-script files fill at start-up and the rest of the game
// reads: inventory item types, extra scenes, hints, songs, books, ringtones and the global event
// table. They live for the whole run; clear_script_registries empties the ones that hold script
// objects (item types, extra scenes, hints and the global event table) at shutdown, before the
// collector's last collections.
//
// Main thread only; nothing is locked.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tallow1/game/script/action_block.hpp"
#include "tallow1/game/script/expression.hpp"
#include "util/i18n/istring.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow {

// --- inventory item types ---

struct item_type {
  qstring name;
  std::int32_t number = 0;  // set by register_item_type
  std::unordered_map<qstring, expression> properties;
  event_table handlers;
};

// The entry of the name, or the entry of the empty name (which stands for an unregistered type).
const item_type& get_item_type(const qstring& name);
// The entry at that position of the registration order, or the empty name's entry.
const item_type& get_item_type_at(std::int32_t index);
// Numbers the item with the count of names registered so far, stores it under its name (replacing
// an earlier entry) and appends the name to the order (a name registered again appears again).
void register_item_type(item_type item);
// Every registered name, in registration order; a name's position is its inventory index.
const std::vector<qstring>& item_type_order();
// True when a script defined the name.
bool is_item_type_registered(const qstring& name);
// An item event: the current level's own handler of "<event>_<item>" (either side alone when the
// other is empty) when the level has one, otherwise the item type's own handler of the plain
// event name. Without a current level only the item's handler can run.
void raise_item_event(const item_type& item, const qstring& event_name);

// --- extra scenes ---

struct extra_scene_definition {
  qstring name;
  std::int32_t number = 0;  // set by register_extra_scene
  istring title;
  event_table handlers;
};

const extra_scene_definition& get_extra_scene(const qstring& name);
void register_extra_scene(extra_scene_definition scene);
const std::vector<qstring>& extra_scene_order();

// --- hints ---

// Input actions in bit order, as a hint's "keys" names them.
inline constexpr const char* abstract_key_names[14] = {"left", "right", "up",   "down",    "jump", "defend", "attack",
                                                       "inventory", "menu", "help", "unknown", "yes",  "no", "any"};

struct hint_definition {
  hint_definition();
  explicit hint_definition(const qstring& hint_name);

  qstring name;  // empty only in the shared definition that stands for unknown names
  istring text;  // the bubble's text; empty and untranslated until a "text" property is given
  std::int32_t keys = 0;  // bit i: input action i (abstract_key_names)
  bool dismiss_on_keys = true;
  expression clear;  // truthy: the hint is completed (default the constant false)
  expression hide;   // truthy: the bubble closes without completing the hint
};

using hint_table_map = std::unordered_map<qstring, hint_definition>;
hint_table_map& hint_table();
// The definition of the name, or a shared definition whose name is empty.
const hint_definition& find_hint(const qstring& name);
// Stores a definition under its name: an existing entry takes the new fields, a new name is added.
void store_hint(const hint_definition& hint);

// --- songs, books, ringtones ---

struct song_line {
  qstring key;
  istring text;
};

struct song_definition {
  qstring name;
  istring title;
  std::vector<song_line> lines;
};

struct book_definition {
  qstring name;
  istring title;
};

struct ringtone_definition {
  qstring name;
  istring title;
};

// Every definition in load order, duplicates included.
std::vector<song_definition>& song_list();
std::vector<book_definition>& book_list();
std::vector<ringtone_definition>& ringtone_list();

// Sets the persistent value "library_unlock_" + name to true (the store file is rewritten).
void unlock_library_entry(const qstring& name);

// --- global events ---

// The handlers of the top-level "on" clauses of the script files.
event_table& global_event_table();
// Makes an event of the type and lets the global event table handle it; a type without a handler
// does nothing.
void raise_event(const qstring& name);

// Empties every table above (shutdown, and tests).
void clear_script_registries();

}  // namespace fenmoor::tallow
