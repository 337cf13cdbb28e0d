#pragma once
// The geometry behind prop hit zones and attacks: placing a sprite-frame polygon in the world, the
// separating-axis overlap test and the directional penetration measure used by blocking props.
// The prop operations themselves (get_hit_zone, hit_check, attack_with_hit_zone, fire_missile,
// spawn_gibs, is_breathe_point_underwater) are members of prop.

#include "tallow1/game/entity/prop.hpp"

namespace fenmoor::tallow {

// A frame polygon (pixels, for the prop facing right and not rotated) in world units: times 8,
// rotated by the prop's angle (rounded half away from zero), mirrored (with the vertex order
// reversed, keeping the winding) when the prop faces left, then moved to the prop's position.
polygon place_polygon(const prop& p, const sprite_polygon& frame_polygon);

// True when an edge of a separates b from a; false when either has no vertex. Touching polygons
// are not separated.
bool polygon_separates(const polygon& a, const polygon& b);

// How far the attacker reaches into the zone along (dx, dy), in multiples of the direction's
// length: the greatest reach of the attacker's front beyond the zone's back over the heights the
// two share; 0 when they do not overlap across the direction, for an empty polygon, a zero
// direction or a direction that is not finite.
double penetration_depth(const polygon& attacker, const polygon& zone, double dx, double dy);

}  // namespace fenmoor::tallow
