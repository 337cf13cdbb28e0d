#pragma once
// Movement and tile collision.
//
// Everything moves one axis at a time in integer world units (256 per tile). A move first asks how
// far the entity may go (a probe) and then moves by that much. A probe sweeps the entity's
// collision shape along the axis against one-sided directed segments (solid side on the right of
// the direction, y grows downward) gathered from the map cells under the path, from the walls
// between zones and from obstacle entities.
//
// Collision shape: the collision box is the entity's world bounds joined with [P - 1, P + 1) on
// both axes, so that it always holds the position P. The default shape is the diamond inscribed in
// it (top, right, bottom and left vertices at the middles of the sides, level with P), which
// slides up and down slopes; with `rectangular_bounds` it is the box itself. Vertical walls and
// the free corners of ledges catch the full width of the box; seams between floor segments that
// continue each other are smoothed by the slanted arms.
//
// The operations are free functions over the entity (and the running level's collision routines
// over the level), so that the entity classes stay free of collision details. An entity in no
// running level is not collided: probes answer the requested distance.
//
// Main thread only. The gathered segment list is one process-wide array, valid until the next
// gathering; every routine here reads it completely before it gathers again.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tallow1/game/entity/entity_grid.hpp"
#include "util/box.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

class entity;
class level_state;
class prop;
struct map_cell;

// The eight directions by index: 0 up, 1 up-right, 2 right, 3 down-right, 4 down, 5 down-left,
// 6 left, 7 up-left.
inline constexpr vector<int, 2> direction_vectors[8] = {{0, -1}, {1, -1}, {1, 0},  {1, 1},
                                                        {0, 1},  {-1, 1}, {-1, 0}, {-1, -1}};

// --- the level's collision routines ---

// The distance along `axis` (0 x, 1 y) from the arm a0 -> a1 to the segment s0 -> s1 at the end of
// their common extent on the other axis where the segment comes nearest; coordinates along the
// axis are negated for direction -1. Both are given in increasing order of the other coordinate.
// No result when they share no extent there; negative when the segment lies behind the arm.
std::optional<std::int32_t> segment_gap(const vector<int, 2>& a0, const vector<int, 2>& a1,
                                        const vector<int, 2>& s0, const vector<int, 2>& s1, int axis,
                                        int direction);

// The active edge list of a cell at its zone's phase (16 words, a zero word ends it early).
const std::array<std::uint32_t, 16>& active_cell_edges(const level_state& level, const map_cell& cell);

// The segments of the cells under the region (grown by one unit) that meet it, inclusive: the
// cells' active edges (up to the first weak edge with `ignores_weak_obstacles` in flags), the zone
// walls of cells with a differently zoned neighbour when flags has `restrict_zone`, and, when asked,
// the sides of obstacle entities. Refills and answers the process-wide segment list.
const std::vector<collision_segment>& collect_collision_segments(const level_state& level, const box<int, 2>& region,
                                                                 std::int32_t layer, std::uint32_t flags,
                                                                 bool with_obstacles);
// The same with every edge (weak ones included) and no zone walls.
const std::vector<collision_segment>& collect_surface_segments(const level_state& level, const box<int, 2>& region,
                                                               std::int32_t layer, bool with_obstacles);

// Whether a segment end at p is free: false when a map edge of the cell left of p (side 0) or right
// of p (side 1) continues the floor (or, upward, the ceiling) through p. Points off the 1/8-tile
// grid are always free.
bool is_free_segment_end(const level_state& level, const vector<int, 2>& p, std::int32_t layer, bool upward,
                         int side);

// How far the collision shape of an entity with world bounds `bounds` at `position` may move along
// the axis: the sign of d, at most |d|, 0 when it cannot move at all. `flags` is an entity flag
// word (ignores_obstacles, ignores_weak_obstacles, restrict_zone, the water restrictions,
// rectangular_bounds).
std::int32_t probe_collision(const level_state& level, const vector<int, 2>& position, const box<int, 2>& bounds,
                             std::int32_t layer, int axis, std::int32_t d, std::uint32_t flags);

// --- entity movement ---

// How far the entity could move from `from` along the axis; attached children (no
// `detached_move`) limit it too. Nothing moves.
std::int32_t probe_axis(const entity& e, int axis, const vector<int, 2>& from, std::int32_t d);
inline std::int32_t probe_x(const entity& e, const vector<int, 2>& from, std::int32_t d) {
  return probe_axis(e, 0, from, d);
}
inline std::int32_t probe_y(const entity& e, const vector<int, 2>& from, std::int32_t d) {
  return probe_axis(e, 1, from, d);
}
// Probes x by n steps of direction i, then y from the x result; the larger distance. Nothing moves.
// An index outside 0..7 throws `error`.
std::int32_t probe_direction(const entity& e, int i, std::int32_t n);

// Moves the entity and its attached children without collision (the move is drawn as motion).
void move_by(entity& e, const vector<int, 2>& v);
// Probes, then moves by what the probe allows; answers the distance moved.
std::int32_t move_axis(entity& e, int axis, std::int32_t d);
inline std::int32_t move_x(entity& e, std::int32_t d) { return move_axis(e, 0, d); }
inline std::int32_t move_y(entity& e, std::int32_t d) { return move_axis(e, 1, d); }
// move_x, then move_y from the position reached; the distances moved.
vector<int, 2> try_move(entity& e, const vector<int, 2>& v);
// move_x by the prop's horizontal velocity.
std::int32_t move_x_at_velocity(prop& p);
// Moves as if along the straight line v, halving the rest where the whole does not fit. mode +1
// follows a floor, -1 a ceiling. Answers the x distance moved.
std::int32_t move_along(entity& e, vector<int, 2> v, int mode);
// Follows the floor under the foot by dx; with surface_only false it goes on horizontally where
// the floor ends. Answers the x distance moved.
std::int32_t walk(entity& e, std::int32_t dx, bool surface_only);
// Follows the ceiling above the head by dx (no move past its end).
std::int32_t walk_on_ceiling(entity& e, std::int32_t dx);
// walk by the prop's horizontal velocity, on the surface only.
std::int32_t walk_at_velocity(prop& p);
// Puts the entity at a point without drawn motion; attached children (all children with
// carry_detached) keep their offsets.
void teleport(entity& e, const vector<int, 2>& point, bool carry_detached);
// Always true.
bool can_be_placed_at(const entity& e, const vector<int, 2>& point);

// --- props and characters ---

// Gravity for a tick: 1 on the ground or landed, 0 airborne.
int apply_gravity(prop& p);
// A character's gravity: as the prop's, and with ledge_grab a falling character catches a ledge in
// front of its top (answers 2 then).
int apply_gravity(prop& p, bool ledge_grab);
// Moves vx toward speed (facing right) or -speed, plus the zone's wind, by at most step.
void accelerate_x(prop& p, std::int32_t step, std::int32_t speed);
// Moves vy toward target by at most step.
void accelerate_y(prop& p, std::int32_t step, std::int32_t target);
// Moves a platform by the offset, carrying the pushable entities that stand on it; answers the
// distances the platform moved.
vector<int, 2> move_platform(prop& platform, const vector<int, 2>& offset);

}  // namespace fenmoor::tallow
