#pragma once
// The game in progress and the small accessors the rest of the program reads it through.
//
// Exactly one game_state is current at a time: game::current_game_state, null after a reset,
// replaced by a fresh record on every title screen, new game and load. Content code asks for the
// player, the current level, a game variable or the active zone through the functions below; the
// pointer accessors answer null when there is no game, while reading a game variable without a game
// is a data error ("No game is running.").
//
// The record's fields are written and read one by one by the game's own serialization, next to the
// driver's process-wide variables; its own serialize writes nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/garbage_collector.hpp"
#include "core/managed_object.hpp"
#include "core/serialization/serializable.hpp"
#include "quillon/value.hpp"
#include "tallow1/game/world/camera.hpp"
#include "util/i18n/istring.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow {

class character;
class entity;
class level;
class level_state;

// Game variables, event values and script instance variables: name to script value.
using qstring_value_map = std::unordered_map<qstring, quillon::value>;

class game_state : public serializable {
public:
  game_state();
  // The reading factory's constructor: the same empty record, entered into the reader's table.
  explicit game_state(deserializer& in);
  ~game_state() override;

  // Every level state (an entry the visitor nulls leaves the map), the current level state, every
  // object held by a game variable, the camera's focus entities and effects. The player character,
  // the combatants and the combat name are held outside the collector's view.
  void visit_references(reference_visitor visitor) override;

  std::unordered_map<qstring, gc_ptr<level_state>> level_states;  // every level entered this game
  gc_ptr<level_state> current_level_state;
  qstring_value_map game_vars;
  tallow::camera camera;
  gc_ptr<character> player_character;  // the same object as game::player
  std::int32_t frame = 0;
  bool combat_flag = false;
  bool force_combat_flag = false;  // set by a script command; level entry clears it
  std::vector<gc_ptr<entity>> combatants;
  istring combat_name;
};

// A new record, registered with the collector.
gc_ptr<game_state> make_game_state();

namespace game {

// The driver's variables these accessors read.
extern static_gc_ptr<game_state> current_game_state;  // null while no game is running
extern static_gc_ptr<level> current_level;            // null until a level is entered
extern static_gc_ptr<character> player;               // the game state's player_character
extern qstring active_zone;                           // the zone the player is in
extern std::int32_t cutscene_depth;                   // open cutscenes
extern qstring cutscene_music;                        // music a cutscene asked for

}  // namespace game

// The current game state; null when no game is running.
gc_ptr<game_state> get_game();

namespace game {

// The current level; null when there is none.
gc_ptr<level> get_current_level();
// The game state's player character (itself possibly null); null without a game.
gc_ptr<character> get_player_character();
// The variable of that name in the current game, created as the int 0 when absent; a variable
// holding the invalid value becomes the int 0 as well. The reference stays valid while the variable
// exists, and callers may assign through it. Without a game: data_error "No game is running.".
quillon::value& get_game_var(const qstring& name);
// The entity the variable holds (the variable is created when absent), or null. A value that is no
// object, or a failure to read the variable (no game), logs "'<name> = <value>' is not an entity" at
// level err; an object of another class gives null silently.
gc_ptr<entity> get_var_entity(const qstring& name);
// A copy of active_zone.
qstring get_active_zone();
// Closes one cutscene level. At zero the camera's zoom override is dropped, the camera releases its
// override focus and scrolls back to the player, and the cutscene music is forgotten. Nothing at
// depth 0 or below.
void end_cutscene();

}  // namespace game

// Whether the cheats are on: the command-line option "cheat" is given and the configuration value
// "cheat_code" equals the built-in sequence byte for byte. Worked out on the first call and kept for
// the rest of the run. It is a developer switch, not a protection.
bool cheats_enabled();
// The rule itself, for callers that hold the two inputs.
bool cheat_code_matches(bool cheat_option_given, std::string_view code);

}  // namespace fenmoor::tallow
