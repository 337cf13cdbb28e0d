#pragma once
// The game in progress as one object graph: the game state record with its level states, the player
// character and everything reachable from it, the camera, the script global context and the driver's
// process-wide variables, as a flat sequence of named fields in a fixed order. Saved-game bodies
// (serialization id "savegame") and the in-memory state snapshot ("state_snapshot") are both this
// graph.
//
// Field order: player, difficulty, current_inventory_item, item_stash, global_context, frame,
// camera, level_states, current_level_state, game_vars, player_character, overlays, area_name,
// viewed_text, water_level, combat_flag, force_combat_flag, combatants, combat_name,
// cutscene_depth, cutscene_music, brightness, target_brightness, delta_brightness, loudness,
// target_loudness, delta_loudness, base_ambient_light, fade_action, camera_scroll_action,
// max_sequential_entity_id, slow_mode, next_frame_actions, text_messages, seen_hints, hint_timer.
//
// The reader takes older streams: chaos_key, chaos_override_value, active_zone, outer_active_zone
// and speech_bubbles are skipped when present; the later brightness and loudness fields, the
// scroll values of the viewed text and the trailing lists are optional; viewed_text may be a bare
// text id and continuation. Every object is read as the class its field holds (a saved game from
// outside is type-checked object by object), and the names that later become file paths (the
// viewed text, overlay pictures, the cutscene music) are refused when they would leave their folder.

#include <cstdint>
#include <string>

#include "util/error.hpp"
#include "util/qstring.hpp"

namespace fenmoor {
class serializer;
class deserializer;
class object_tables;
}  // namespace fenmoor

namespace fenmoor::tallow::game {

// The level view's base ambient light (0xTTRRGGBB, TT = 255 minus alpha): the game variable
// "base_ambient_light", which scene scripts set and the level view reads (0 while unset). The
// saved game also carries it as the field of that name; a saved field gives the variable its value.
std::uint32_t base_ambient_light();

// Writes the fields at the current level of the graph (no header, no closing end).
void serialize(serializer& out);
// Reads the fields into the current game state (which must exist) and the driver's variables, then
// installs the game: the current level state's level becomes current, the pending level is dropped,
// in_game and in_play are set and the player's cell and zone are worked out. A failure leaves what
// was read so far in place. The difficulty is kept within 0 to 6.
void deserialize(deserializer& in);

// Prepares a serializer or deserializer of the game: the scripting environment's named objects are
// entered in its tables, so that such objects travel by name.
void prepare_tables(object_tables& tables);

// The game as a stream of that serialization id (zopx, or text while cheats are on), with `tail`
// written as one string after the fields when given.
std::string encode_game(const qstring& serialization_id, const std::string* tail);
// Reads a stream of that serialization id into the game and finishes it; reads the trailing
// string into `tail` when given. The source name labels errors. Then refuses a game whose player
// the content cannot play (older_saved_game), and spawns the map objects the running level's
// active area holds and the saved level never spawned (a save of an older build lacks what the
// map gained since).
void decode_game(const std::string& bytes, const qstring& serialization_id, std::string* tail);

// A saved game this build cannot continue: its player is not a character the installed content
// plays (saved_player_playable), as in a save of an older build made before the content had its
// own player. Refused whole, before anything of it is saved again.
class older_saved_game : public data_error {
public:
  using data_error::data_error;
};
// What the player is told of such a saved game.
extern const char* const older_saved_game_notice;

// Refuses (data_error) a name from a saved game that will become a file path and would leave its
// folder: "..", a leading "/" or a mount prefix. The empty name passes.
void check_saved_name(const qstring& name);

}  // namespace fenmoor::tallow::game
