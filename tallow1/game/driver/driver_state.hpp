#pragma once
// The game driver's process-wide variables beside the game state record: which game is played and
// how, what the next update enters, and the player's place. All of them live on the main thread;
// game::reset returns them to their empty values (some on purpose survive it, see title_screen.hpp).

#include <cstdint>
#include <string>

#include "core/garbage_collector.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor::quillon {
class global_context;
}

namespace fenmoor::tallow::game {

extern bool save_slot_active;                // the game has a slot to save to
extern bool in_game;                         // a game is played (false on the title screen)
extern bool in_play;                         // the player is alive and playing
extern bool restore_snapshot_on_game_over;   // a game over restores the state snapshot
extern std::string state_snapshot;           // the last in-memory state snapshot
extern qstring pending_level;                // entered by the next update; empty for none
extern qstring pending_entry_point;
extern bool snapshot_requested;
extern bool autosave_requested;
extern std::int32_t last_autosave_frame;
// Set when the quit comes from the pause menu, which saved the game as it opened: the game has not
// moved since, so the quit does not save it again (a second save would also leave the previous
// version's .bak overwritten by the same state).
extern bool quit_saved_by_menu;
// Set when "Help" is picked in the title's menu: once the help text is closed the menu opens again,
// as it does after "Settings" (the title showed nothing to pick then but "press any key").
extern bool menu_after_help;
// Counts the game resets. A saved game imported while a window is open replaces the game under it
// (the game's background tick takes the import): what the player then chooses in that window was
// chosen about the game that went, and its caller drops it when this count has changed meanwhile.
extern std::uint64_t game_resets;
extern vector<int, 2> last_player_cell;      // the player's cell after the last level entry
extern std::int32_t last_player_layer;
extern std::int32_t water_level;             // position units; the current level's water surface
extern std::int32_t difficulty;
extern std::int32_t current_inventory_item;  // -1: none
extern std::int32_t brightness, target_brightness, delta_brightness;
extern std::int32_t loudness, target_loudness, delta_loudness;
extern std::int32_t max_sequential_entity_id;
extern bool slow_mode;
extern bool half_speed_phase;                // the game loop's every-second-tick phase
// The script global context of the game in progress (null after a reset).
extern static_gc_ptr<quillon::global_context> global_context;

// A player character exists, is inside a running level, and in_play is set.
bool is_playing();

}  // namespace fenmoor::tallow::game
