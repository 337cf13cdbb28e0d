#pragma once
// Looping spaces: moving the contents of a zone of the current level by whole tiles while the player
// is inside it, with the camera following the player so that nothing visibly jumps. Entities move
// through their shift operation (no motion, only a new place).

#include "util/box.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow::game {

// Swaps the zone's left and right halves (logged at level nfo with the zone box in cells).
void shift_zone(const qstring& zone);
// Moves by b (position units) every entity of the zone whose grid chunks meet the area (position
// units); positions are not tested against the area.
void shift_area(const box<int, 2>& area, const qstring& zone, const vector<int, 2>& b);
// "shift_local": the active zone's part of the active area moved by (dx, dy) tiles.
void shift_local(int dx, int dy);

}  // namespace fenmoor::tallow::game
