/*
 * Forwards the content classes' questions and effects to the game driver, looking the game up anew
 * on each call and keeping no state of its own.
 */
#include "brindle/game_link.hpp"

#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/interaction/input_haptic.hpp"
#include "util/error.hpp"

namespace fenmoor::tallow::brindle::game_link {

gc_ptr<character> player() { return game::get_player_character(); }

// Compares addresses, so it is false for every entity while there is no player.
bool is_player(const entity& e) { return game::get_player_character().get() == &e; }

bool combat() {
  const gc_ptr<game_state> g = get_game();
  return g && g->combat_flag;
}

std::int32_t cutscene_depth() { return game::cutscene_depth; }

std::int32_t difficulty() { return game::difficulty; }

std::int32_t selected_inventory_item() { return game::current_inventory_item; }

qstring active_zone() { return game::get_active_zone(); }

bool is_playing() { return game::is_playing(); }

void add_camera_snap(const vector<int, 2>& offset, std::int32_t frames) {
  if (const gc_ptr<game_state> g = get_game()) g->camera.add_snap_effect(offset, frames);
}

void play_haptic(const qstring& name) {
  try {
    input_sys::get_haptic_effect(name).play();
  } catch (...) {
    // When the logger returns false, the same exception travels on to the caller.
    if (!log_current_exception()) throw;
  }
}

}  // namespace fenmoor::tallow::brindle::game_link
