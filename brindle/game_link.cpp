#include "brindle/game_link.hpp"

#include "tallow1/game/camera.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/world_host.hpp"
#include "tallow1/interaction/input_haptic.hpp"
#include "util/error.hpp"

namespace fenmoor::tallow::brindle::game_link {

pending_values& pending() {
  static pending_values values;
  return values;
}

gc_ptr<character> player() {
  const camera_host* host = get_camera_host();
  if (!host) return nullptr;
  return dynamic_pointer_cast<character>(host->player_character());
}

bool is_player(const entity& e) {
  const camera_host* host = get_camera_host();
  return host && host->player_character().get() == &e;
}

bool combat() {
  const camera_host* host = get_camera_host();
  return host && host->combat_flag();
}

std::int32_t cutscene_depth() {
  const camera_host* host = get_camera_host();
  return host ? host->cutscene_depth() : 0;
}

std::int32_t difficulty() { return pending().difficulty; }

std::int32_t selected_inventory_item() { return pending().selected_inventory_item; }

qstring active_zone() { return tallow::active_zone(); }

bool is_playing() { return game_is_playing(); }

void add_camera_snap(const vector<int, 2>&, std::int32_t) {}

void play_haptic(const qstring& name) {
  try {
    input_sys::get_haptic_effect(name).play();
  } catch (...) {
    if (!log_current_exception()) throw;
  }
}

}  // namespace fenmoor::tallow::brindle::game_link
