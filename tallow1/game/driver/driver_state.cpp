/*
 * Gives the driver's shared variables their values at program start, with no game running, no
 * level pending and nothing requested.
 */
#include "tallow1/game/driver/driver_state.hpp"

#include "quillon/global_context.hpp"

namespace fenmoor::tallow::game {

bool save_slot_active = false;
bool in_game = false;
bool in_play = false;
bool restore_snapshot_on_game_over = false;
std::string state_snapshot;
qstring pending_level;
qstring pending_entry_point;
bool snapshot_requested = false;
bool autosave_requested = false;
std::int32_t last_autosave_frame = 0;
bool quit_saved_by_menu = false;
bool menu_after_help = false;
std::uint64_t game_resets = 0;
vector<int, 2> last_player_cell{0, 0};
std::int32_t last_player_layer = 0;
std::int32_t water_level = 0;
std::int32_t difficulty = 0;
std::int32_t current_inventory_item = -1;
// Each value starts equal to its target, which update_fades reads as no fade running, so no fade
// action is resumed at the start.
std::int32_t brightness = 0, target_brightness = 0, delta_brightness = 0;
std::int32_t loudness = 0, target_loudness = 0, delta_loudness = 0;
std::int32_t max_sequential_entity_id = 0;
bool slow_mode = false;
bool half_speed_phase = false;
static_gc_ptr<quillon::global_context> global_context;

}  // namespace fenmoor::tallow::game
