#pragma once
// What the world asks the game through the camera's host, with the neutral answers while no host
// is installed: no player, tick 0, no combat.

#include <cstdint>

#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/world/camera.hpp"

namespace fenmoor::tallow {

// The player character, or null.
inline gc_ptr<entity> host_player() {
  const camera_host* host = get_camera_host();
  return host ? host->player_character() : nullptr;
}

// The game's tick counter.
inline std::int32_t host_frame_counter() {
  const camera_host* host = get_camera_host();
  return host ? host->frame_counter() : 0;
}

// Whether a fight is on.
inline bool host_in_combat() {
  const camera_host* host = get_camera_host();
  return host && host->combat_flag();
}

}  // namespace fenmoor::tallow
