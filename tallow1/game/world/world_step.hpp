#pragma once
// The world step: what makes a running level live, once per game update.
//
// update_world gathers the entities of the level's active area (each once, from the first cell of
// its chunk box inside the area, layer by layer), orders them parents first (a stable sort by
// child depth), adds the player when it stands outside the area, and then runs four passes over
// that one list: mark them active and bring their previous positions up to date; light them; let
// each update itself (a terminate_update_exception ends only that update), link its sprite layers
// and test it for crossing the water surface; let each react to its own movement. Then the zone
// phases in transition move on by 4 and the sleeping action chains count down, the due ones running.
//
// The active area itself moves with level_state::update_active_area: cells that come into it spawn
// their map objects (level_state::spawn_cell_objects), entities that drop out of it are deactivated.
//
// Units: positions in world units (1/8 pixel, 256 a cell), local bounds in pixels, the grids and the
// active area in chunks of 8 x 8 cells.

#include <cstdint>

#include "core/managed_object.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

class level_state;

// One world step of the running level. An exception other than terminate_update_exception leaves
// the step at once (the remaining entities, the phase advance and the sleepers wait for the next
// step) and reaches the caller.
void update_world(const gc_ptr<level_state>& level);

// The key of the first tag of a map cell: (((y * 4096 + x) * 8 + layer) * 4) computed in wrapping
// 32-bit arithmetic and widened with its sign; tag t of the cell has the key plus t.
std::int64_t map_object_key(const vector<int, 2>& cell, std::int32_t layer) noexcept;

// The sound a splashing entity plays unless its class names another under "splash_sound".
inline constexpr const char* default_splash_sound = "water_splash_small_item_01";

}  // namespace fenmoor::tallow
