/*
 * Moves entities against tile edges, obstacle edges and water rows, in units of which 256 make a
 * tile; local bounds are multiplied by 8 to reach them. A move gathers the directed segments
 * around the swept region into one shared list, shortens the distance to the smallest gap found,
 * and only then changes positions. Attached children take part in both halves: they can shorten
 * the move and they are shifted with the parent. Walking, gravity and platforms are built from
 * these steps. Every gathering refills the shared list, so nothing taken from it may be used after
 * another probe or move.
 */
#include "tallow1/game/entity/movement.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/entity/prop.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/level/map_cell.hpp"
#include "util/error.hpp"

namespace fenmoor::tallow {

namespace {

using vec = vector<int, 2>;

// A move request is clamped to this many units (65536 tiles), far beyond any map, so that the
// search region and the cell walk stay within 32-bit arithmetic and bounded in size.
constexpr std::int32_t max_move = 1 << 24;

// Families deeper than this are only made by damaged saved data; walks stop there.
constexpr int max_family_depth = 256;

// The one segment list every gathering refills. It grows by 8/5 and keeps its capacity, so a probe
// allocates nothing once it is large enough.
std::vector<collision_segment>& segment_list() {
  static std::vector<collision_segment> list;
  return list;
}

void append_segment(std::vector<collision_segment>& list, const collision_segment& s) {
  // Reserving first replaces the vector's own growth: the requested capacities run 16, 25, 40, 64.
  if (list.size() == list.capacity()) list.reserve(std::max<std::size_t>(16, list.capacity() * 8 / 5));
  list.push_back(s);
}

// Whether the segment's bounding box meets the region, inclusive on both axes.
bool meets(const collision_segment& s, const box<int, 2>& q) {
  // Touching has to count, because a wall flush with the body yields the gap of 0 that blocks it.
  return std::min(q.max.x, std::max(s.x0, s.x1)) >= std::max(q.min.x, std::min(s.x0, s.x1)) &&
         std::min(q.max.y, std::max(s.y0, s.y1)) >= std::max(q.min.y, std::min(s.y0, s.y1));
}

// Four 4-bit fields hold x0, y0, x1 and y1 in steps of 32 units, so 8 spans a tile. 0x0080 in cell
// (1, 0) becomes (256, 0) to (512, 0), a floor along the cell's top.
collision_segment decode_edge(std::uint32_t w, int c, int r) {
  return {256 * c + 32 * static_cast<int>((w >> 12) & 15), 256 * r + 32 * static_cast<int>((w >> 8) & 15),
          256 * c + 32 * static_cast<int>((w >> 4) & 15), 256 * r + 32 * static_cast<int>(w & 15)};
}

// The cell positions under a region grown by one unit, limited to the map and a ring of one cell
// around it (everything further out reads the same default cell as that ring).
box<int, 2> cells_under(const level_state& level, const box<int, 2>& q) {
  // Edges on a tile border may belong to the cell beyond it. A region ending at x 256 grows to 257
  // and so takes in column 1 too.
  box<int, 2> cells{q.min - vec{1, 1}, q.max + vec{1, 1}};
  cells.outward_div256();
  const vec size = level.map_size();
  if (size.x > 0 && size.y > 0) {
    // The upper bound is exclusive: a map 10 columns wide is walked from column -1 to column 10 at
    // most.
    cells.min = component_max(cells.min, vec{-1, -1});
    cells.max = component_min(cells.max, size + vec{1, 1});
  }
  return cells;
}

void gather(const level_state& level, const box<int, 2>& q, std::int32_t layer, bool stop_at_weak, bool zone_walls,
            bool with_obstacles) {
  std::vector<collision_segment>& list = segment_list();
  list.clear();
  const box<int, 2> cells = cells_under(level, q);
  for (int r = cells.min.y; r < cells.max.y; ++r) {
    for (int c = cells.min.x; c < cells.max.x; ++c) {
      const map_cell& cell = level.get_map_cell({c, r}, layer);
      for (const std::uint32_t w : active_cell_edges(level, cell)) {
        if (w == 0) break;
        // This ends the cell rather than skipping one edge, so edges stored after the first weak
        // one are dropped too. Solid edges have to come before weak ones.
        if (stop_at_weak && (w & weak_edge_bit)) break;
        const collision_segment s = decode_edge(w, c, r);
        if (meets(s, q)) append_segment(list, s);
      }
      if (!zone_walls) continue;
      const int x0 = 256 * c, y0 = 256 * r, x1 = x0 + 256, y1 = y0 + 256;
      // The walls run clockwise, which makes the cell solid to motion from outside. An entity is
      // thus held in its zone by the walls of the neighbouring cells, not of its own. Wall k must
      // face the neighbour that direction_vectors[2 * k] points to.
      const collision_segment walls[4] = {{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x1, y1, x0, y1}, {x0, y1, x0, y0}};
      for (int k = 0; k < 4; ++k) {
        const vec n = vec{c, r} + direction_vectors[2 * k];
        if (level.get_map_cell(n, layer).zone != cell.zone && meets(walls[k], q)) append_segment(list, walls[k]);
      }
    }
  }
  if (with_obstacles) {
    const entity_grid* grid = level.grid(layer);
    if (grid) {
      box<int, 2> chunks = q;
      chunks.outward_div2048();
      grid->collect_obstacle_edges(chunks, q, list);
    }
  }
}

std::int32_t clamp_move(std::int32_t d) { return std::clamp(d, -max_move, max_move); }

bool is_water(const level_state& level, int column, int row, std::int32_t layer) {
  const map_cell& c = level.get_map_cell({column, row}, layer);
  return (active_cell_flags(c, level.zone_phase(c.zone)) & map_cell_flags::water) != 0;
}

// The water restrictions of a vertical move: the distance that keeps the test height out of the
// dry rows (moving up) or out of the water rows (moving down).
std::int32_t restrict_by_water(const level_state& level, const vec& p, const box<int, 2>& c, std::int32_t layer,
                               std::int32_t d, std::uint32_t flags) {
  using namespace entity_flags;
  // Only the column under the centre is tested. Moving up from test height 600 by -400 looks at
  // rows 1 and 0; if row 1 is dry the result is 512 - 600 = -88. Moving down from 600 by 400 looks
  // at row 3; if it is water the result is 768 - 600 = 168. A height exactly on the border gives
  // 0.
  const int column = floor_div(p.x, 256);
  if (d < 0 && (flags & (restrict_under_water | restrict_in_water))) {
    const int y = (flags & restrict_under_water) ? c.min.y : (flags & restrict_out_of_water) ? c.max.y : p.y;
    for (int r = floor_div(y, 256) - 1; r >= floor_div(y + d, 256); --r) {
      if (!is_water(level, column, r, layer)) return (r + 1) * 256 - y;
    }
  } else if (d > 0 && (flags & restrict_out_of_water)) {
    const int y = (flags & restrict_under_water) ? c.min.y : c.max.y;
    for (int r = ceil_div(y, 256); r <= ceil_div(y + d, 256) - 1; ++r) {
      if (is_water(level, column, r, layer)) return r * 256 - y;
    }
  }
  return d;
}

// One leading side of the moving outline. a0 has the smaller coordinate on the axis across the
// motion, an order segment_gap relies on.
struct arm {
  vec a0;
  vec a1;
};

std::optional<std::int32_t> arm_gap(const arm& a, const vec& s, const vec& e, int axis, int direction) {
  return segment_gap(a.a0, a.a1, s, e, axis, direction);
}

// An empty value means the arm and the segment do not overlap, so it sets no limit; it must not be
// taken for a gap of 0.
std::optional<std::int32_t> smaller(std::optional<std::int32_t> a, std::optional<std::int32_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

bool attached(const entity& child) {
  return !(child.flags & entity_flags::detached_move) && child.in_world();
}

std::int32_t probe_axis_at_depth(const entity& e, int axis, const vec& from, std::int32_t d, int depth) {
  const gc_ptr<level_state> level = e.get_level_state();
  if (!level) return d;
  const box<int, 2> bounds = e.local_bounds(from) * 8 + from;
  // A falling entity with dual_probe is tested with a strip 2 units wide at each side, and the
  // side that falls further wins. Results of 0 and 40 go on with 40, so a weak surface holds it
  // only by stopping both strips. The last probe leaves weak edges out but lets solid ones stop
  // the whole body.
  if (axis == 1 && d > 0 && (e.flags & entity_flags::dual_probe)) {
    std::int32_t r[2];
    const box<int, 2> strips[2] = {{{bounds.min.x, bounds.min.y}, {bounds.min.x + 2, bounds.max.y}},
                                   {{bounds.max.x - 2, bounds.min.y}, {bounds.max.x, bounds.max.y}}};
    for (int i = 0; i < 2; ++i) {
      const int centre = strips[i].min.x + floor_div(strips[i].max.x - strips[i].min.x, 2);
      r[i] = probe_collision(*level, {centre, from.y}, strips[i], e.layer, 1, d, e.flags);
    }
    d = probe_collision(*level, from, bounds, e.layer, 1, std::max(r[0], r[1]),
                        e.flags | entity_flags::ignores_weak_obstacles);
  } else {
    d = probe_collision(*level, from, bounds, e.layer, axis, d, e.flags);
  }
  if (depth >= max_family_depth) return d;
  for (const gc_ptr<entity>& child : e.children) {
    // The child is probed at its present offset from the parent, with the distance already
    // shortened so far. The result is what the whole family can move, whatever the order of the
    // children.
    if (child && attached(*child)) d = probe_axis_at_depth(*child, axis, from + child->pos - e.pos, d, depth + 1);
  }
  return d;
}

void move_by_at_depth(entity& e, const vec& v, int depth) {
  if (v == vec{0, 0}) return;
  // Nothing is tested here; callers probe first. The chunk bounds are refreshed after the position
  // because they follow from it.
  e.pos += v;
  e.update_chunk_bounds();
  if (depth >= max_family_depth) return;
  const std::vector<gc_ptr<entity>> children = e.children;  // a move must not change the walk
  for (const gc_ptr<entity>& child : children) {
    if (child && attached(*child)) move_by_at_depth(*child, v, depth + 1);
  }
}

void teleport_at_depth(entity& e, const vec& point, bool carry_detached, int depth) {
  const vec old = e.pos;
  // prev_pos is set too, so the jump does not remain as a distance between the two positions.
  e.pos = e.prev_pos = point;
  e.update_chunk_bounds();
  if (depth >= max_family_depth) return;
  const std::vector<gc_ptr<entity>> children = e.children;
  for (const gc_ptr<entity>& child : children) {
    // The child still has its old position, so its offset is kept: a parent going from 100 to 500
    // takes a child at 130 to 530. Passing true carries the whole subtree below, detached or not.
    if (child && (carry_detached || !(child->flags & entity_flags::detached_move)))
      teleport_at_depth(*child, point - old + child->pos, true, depth + 1);
  }
}

// Whether the slope of a (dy/dx with dx > 0) is below that of b.
bool slope_less(const collision_segment& a, const collision_segment& b) {
  // Both segments are turned to run left to right, then compared by cross-multiplying, which
  // avoids division and rounding. Since y grows downwards, the smaller slope climbs more towards
  // the right. Neither segment may be vertical.
  const std::int64_t adx = std::abs(static_cast<std::int64_t>(a.x1) - a.x0);
  const std::int64_t bdx = std::abs(static_cast<std::int64_t>(b.x1) - b.x0);
  const std::int64_t ady = (a.x1 > a.x0) ? std::int64_t{a.y1} - a.y0 : std::int64_t{a.y0} - a.y1;
  const std::int64_t bdy = (b.x1 > b.x0) ? std::int64_t{b.y1} - b.y0 : std::int64_t{b.y0} - b.y1;
  return ady * bdx < bdy * adx;
}

// Gives the part of v that belongs to dx out of u, where dx and u share a sign and u is not 0. For
// dx -3, v 5, u -8 it is 15 / 8: 1 rounded down, 2 rounded up.
std::int32_t scaled(std::int32_t dx, std::int32_t v, std::int32_t u, bool up) {
  const std::int64_t n = static_cast<std::int64_t>(std::abs(dx)) * v;
  const std::int64_t q = up ? ceil_div<std::int64_t>(n, std::abs(u)) : floor_div<std::int64_t>(n, std::abs(u));
  return static_cast<std::int32_t>(q);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The level's collision routines

std::optional<std::int32_t> segment_gap(const vec& a0, const vec& a1, const vec& s0, const vec& s1, int axis,
                                        int direction) {
  // Computed in 64 bits: the products overflow 32 bits for long segments far apart.
  const int o = 1 - axis;
  // Multiplying by the sign turns motion towards smaller values into motion towards larger ones,
  // so one formula serves both directions and a positive gap means free room.
  const std::int64_t sign = direction < 0 ? -1 : 1;
  const std::int64_t ua0 = sign * a0[axis], ua1 = sign * a1[axis], us0 = sign * s0[axis], us1 = sign * s1[axis];
  const std::int64_t va0 = a0[o], va1 = a1[o], vs0 = s0[o], vs1 = s1[o];
  const std::int64_t lo = std::max(va0, vs0);
  const std::int64_t hi = std::min(va1, vs1);
  // Sharing a single point is no overlap. Past this line both spans are longer than 0, so the
  // division by e is well defined.
  if (lo >= hi) return std::nullopt;
  const std::int64_t x = (vs1 - vs0) * (ua1 - ua0);
  const std::int64_t y = (us1 - us0) * (va1 - va0);
  // The gap changes linearly along the overlap, so its minimum lies at one end. An arm from (0, 0)
  // to (10, 10) moving right towards a wall at x 30, y 0 to 20, has x = 200 and y = 0, picks hi =
  // 10 and gets -2000 / 200 + 30 = 20. Rounding down keeps the body from passing the segment.
  const std::int64_t at = x < y ? lo : hi;
  const std::int64_t e = (va1 - va0) * (vs1 - vs0);
  const std::int64_t n = x * (va0 - at) - y * (vs0 - at);
  const std::int64_t g = floor_div(n, e) + us0 - ua0;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(g, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

const std::array<std::uint32_t, 16>& active_cell_edges(const level_state& level, const map_cell& cell) {
  const int group = cell.phase_dependent ? map_cell::group_of_phase(level.zone_phase(cell.zone)) : 0;
  return cell.edges[static_cast<std::size_t>(group)];
}

const std::vector<collision_segment>& collect_collision_segments(const level_state& level, const box<int, 2>& region,
                                                                 std::int32_t layer, std::uint32_t flags,
                                                                 bool with_obstacles) {
  gather(level, region, layer, (flags & entity_flags::ignores_weak_obstacles) != 0,
         (flags & entity_flags::restrict_zone) != 0, with_obstacles);
  return segment_list();
}

const std::vector<collision_segment>& collect_surface_segments(const level_state& level, const box<int, 2>& region,
                                                               std::int32_t layer, bool with_obstacles) {
  // Weak edges are included and zone borders are not, whatever the entity's flags say.
  gather(level, region, layer, false, false, with_obstacles);
  return segment_list();
}

// Looks for a tile edge that continues the surface at p. Side 0 takes p as a left end and searches
// the column to its left; side 1 takes it as a right end and searches to its right. With p (512,
// 256) and side 0 that is column 1, rows 0 and 1. Ends off the 32-unit raster cannot match a tile
// edge and count as free.
bool is_free_segment_end(const level_state& level, const vec& p, std::int32_t layer, bool upward, int side) {
  if (floor_div(p.x, 32) * 32 != p.x || floor_div(p.y, 32) * 32 != p.y) return true;
  const int c = floor_div(p.x + side - 1, 256);
  const int ex = p.x - 256 * c;
  for (int r = floor_div(p.y - 1, 256); r <= floor_div(p.y, 256); ++r) {
    const int ey = p.y - 256 * r;
    for (const std::uint32_t w : active_cell_edges(level, level.get_map_cell({c, r}, layer))) {
      if (w == 0) break;
      const vec first{32 * static_cast<int>((w >> 12) & 15), 32 * static_cast<int>((w >> 8) & 15)};
      const vec second{32 * static_cast<int>((w >> 4) & 15), 32 * static_cast<int>(w & 15)};
      const vec end{ex, ey};
      // Floors run left to right and ceilings right to left, so which stored point is the left end
      // depends on upward.
      if (!upward && first.x < second.x && (side == 0 ? second : first) == end) return false;
      if (upward && second.x < first.x && (side == 0 ? first : second) == end) return false;
    }
  }
  return true;
}

std::int32_t probe_collision(const level_state& level, const vec& p, const box<int, 2>& bounds, std::int32_t layer,
                             int axis, std::int32_t d, std::uint32_t flags) {
  if (flags & entity_flags::ignores_obstacles) return d;
  if (d == 0) return 0;
  d = clamp_move(d);
  // The box reaches at least one unit from the centre on every side, so no arm of the diamond
  // shrinks to a point, even with empty bounds.
  const box<int, 2> c = bounds | box<int, 2>{p - vec{1, 1}, p + vec{1, 1}};
  if (axis == 1) {
    d = restrict_by_water(level, p, c, layer, d, flags);
    if (d == 0) return 0;
  }
  const int o = 1 - axis;
  const int direction = d > 0 ? 1 : -1;
  const bool rectangular = (flags & entity_flags::rectangular_bounds) != 0;

  // The diamond's vertices; the arms that lead the motion (ordered by the other coordinate): first
  // the one toward smaller values of the other coordinate.
  const vec top{p.x, c.min.y}, right{c.max.x, p.y}, bottom{p.x, c.max.y}, left{c.min.x, p.y};
  arm first{}, second{};  // x: upper, lower; y: left, right
  box<int, 2> q = c;
  if (rectangular) {
    const int lead = d > 0 ? c.max[axis] : c.min[axis];
    first.a0[axis] = first.a1[axis] = lead;
    first.a0[o] = c.min[o];
    first.a1[o] = c.max[o];
    if (d > 0) {
      q.min[axis] = c.max[axis];
      q.max[axis] = c.max[axis] + d;
    } else {
      q.min[axis] = c.min[axis] + d;
      q.max[axis] = c.min[axis];
    }
  } else if (axis == 0) {
    first = d > 0 ? arm{top, right} : arm{top, left};
    second = d > 0 ? arm{right, bottom} : arm{left, bottom};
    if (d > 0) {
      q.min.x = p.x;
      q.max.x = c.max.x + d;
    } else {
      q.min.x = c.min.x + d;
      q.max.x = p.x;
    }
  } else {
    first = d > 0 ? arm{left, bottom} : arm{left, top};
    second = d > 0 ? arm{bottom, right} : arm{top, right};
    if (d > 0) {
      // Downwards the region starts at the lowest vertex, not at the centre, so a tile edge lying
      // wholly above the feet does not stop a fall.
      q.min.y = c.max.y;
      q.max.y = c.max.y + d;
    } else {
      q.min.y = c.min.y + d;
      q.max.y = p.y;
    }
  }
  const vec lead_vertex = axis == 0 ? (d > 0 ? right : left) : (d > 0 ? bottom : top);

  const std::vector<collision_segment>& list = collect_collision_segments(level, q, layer, flags, true);
  for (const collision_segment& seg : list) {
    const vec a{seg.x0, seg.y0}, b{seg.x1, seg.y1};
    // Orientation: a segment stops motion toward its solid (right-hand) side only.
    bool stops;
    if (axis == 0)
      stops = d > 0 ? b.y < a.y : a.y < b.y;
    else
      stops = d > 0 ? a.x < b.x : b.x < a.x;
    if (!stops) continue;
    const vec s = a[o] < b[o] ? a : b;
    const vec e = a[o] < b[o] ? b : a;
    // The comparison is strict so that the body can slide along what it merely touches: a body
    // spanning x 0 to 64 falls past a floor that begins at 64.
    if (!(s[o] < c.max[o] && e[o] > c.min[o])) continue;

    std::optional<std::int32_t> g;
    if (rectangular) {
      g = arm_gap(first, s, e, axis, direction);
    } else if (axis == 0) {
      const bool vertical = s.x == e.x;
      if (s.y >= p.y) {
        arm lower = second;
        // The widest point is moved level with the wall's end, so a wall beside the slanted side
        // meets the full width. With vertices (100, 50) and (60, 90) and a wall at x 130 starting
        // at y 70, the gap is 30; the slanted side alone would give 50.
        if (vertical) (lower.a0 == lead_vertex ? lower.a0 : lower.a1).y = s.y;
        g = arm_gap(lower, s, e, axis, direction);
      } else if (e.y <= p.y) {
        arm upper = first;
        if (vertical) (upper.a0 == lead_vertex ? upper.a0 : upper.a1).y = e.y;
        g = arm_gap(upper, s, e, axis, direction);
      } else {
        g = smaller(arm_gap(first, s, e, axis, direction), arm_gap(second, s, e, axis, direction));
      }
    } else {
      const bool upward = d < 0;
      if (s.x >= p.x) {
        arm r = second;
        // At a free end the foot or head vertex is moved over the end, so a ledge carries the body
        // at its full height. Where another edge continues the surface the slanted arm stays,
        // which lets the body follow the joint.
        if (is_free_segment_end(level, s, layer, upward, 0)) (r.a0 == lead_vertex ? r.a0 : r.a1).x = s.x;
        g = arm_gap(r, s, e, axis, direction);
      } else if (e.x <= p.x) {
        arm l = first;
        if (is_free_segment_end(level, e, layer, upward, 1)) (l.a0 == lead_vertex ? l.a0 : l.a1).x = e.x;
        g = arm_gap(l, s, e, axis, direction);
      } else {
        g = smaller(arm_gap(first, s, e, axis, direction), arm_gap(second, s, e, axis, direction));
      }
    }
    if (!g) continue;
    // Gaps are measured along the motion, hence the minus sign for negative d. A gap of 0 or less,
    // as when the body already overlaps, blocks the move and never pushes it back.
    if (d > 0) {
      d = std::min(d, *g);
      if (d <= 0) return 0;
    } else {
      d = std::max(d, -*g);
      if (d >= 0) return 0;
    }
  }
  return d;
}

// ---------------------------------------------------------------------------------------------
// Entity movement

std::int32_t probe_axis(const entity& e, int axis, const vec& from, std::int32_t d) {
  return probe_axis_at_depth(e, axis, from, d, 0);
}

std::int32_t probe_direction(const entity& e, int i, std::int32_t n) {
  if (i < 0 || i > 7) FENMOOR_THROW(error("Direction index out of range."));
  const vec dv = direction_vectors[i];
  const std::int32_t x = dv.x != 0 ? probe_x(e, e.pos, clamp_move(dv.x * clamp_move(n))) : 0;
  // The y probe starts from where the x probe ended, without moving the entity. The larger of the
  // two distances is returned, so one blocked axis does not make the result 0.
  const std::int32_t y = dv.y != 0 ? probe_y(e, {e.pos.x + x, e.pos.y}, clamp_move(dv.y * clamp_move(n))) : 0;
  return std::max(std::abs(x), std::abs(y));
}

void move_by(entity& e, const vec& v) { move_by_at_depth(e, v, 0); }

// Returns the distance really moved, which may be shorter than asked; 0 means blocked, or that d
// was 0.
std::int32_t move_axis(entity& e, int axis, std::int32_t d) {
  const std::int32_t moved = probe_axis(e, axis, e.pos, d);
  if (moved != 0) {
    vec v{0, 0};
    v[axis] = moved;
    move_by(e, v);
  }
  return moved;
}

vec try_move(entity& e, const vec& v) {
  const std::int32_t x = move_x(e, v.x);
  const std::int32_t y = move_y(e, v.y);
  return {x, y};
}

std::int32_t move_x_at_velocity(prop& p) { return move_x(p, p.velocity.x); }

// Tries the whole step and halves it when it does not fit. If x is blocked after 3, (8, 4) moves
// 2, then 1, and returns 3. Only the x distance is returned, and a step without x does nothing.
std::int32_t move_along(entity& e, vec v, int mode) {
  v.x = clamp_move(v.x);
  v.y = clamp_move(v.y);
  if (v.x == 0) return 0;
  std::int32_t total = 0;
  for (;;) {
    const std::int32_t dx = v.x, dy = v.y;
    // On a floor (mode above 0) a climb lifts first and a descent goes sideways first, so the body
    // does not run into the slope it follows. Ceilings mirror this.
    const bool y_first = mode > 0 ? dy <= 0 : dy >= 0;
    bool fits;
    if (y_first) {
      fits = probe_y(e, e.pos, dy) == dy && probe_x(e, {e.pos.x, e.pos.y + dy}, dx) == dx;
    } else {
      fits = probe_x(e, e.pos, dx) == dx && probe_y(e, {e.pos.x + dx, e.pos.y}, dy) == dy;
    }
    if (fits) {
      move_by(e, {dx, dy});
      return total + dx;
    }
    if (std::abs(dx) == 1) return total;
    const std::int32_t h = floor_div(dx, 2);
    const std::int32_t hy = scaled(h, dy, dx, mode < 0);
    const std::int32_t m = move_along(e, {h, hy}, mode);
    total += m;
    if (m != h) return total;
    v = {dx - h, dy - hy};
  }
}

// Goes from surface to surface. With dx 100 and a floor that ends 64 further on and 32 lower, the
// first round moves (64, 32) and the next looks for a surface for the remaining 36.
std::int32_t walk(entity& e, std::int32_t dx, bool surface_only) {
  dx = clamp_move(dx);
  if (dx == 0) return 0;
  std::int32_t total = 0;
  for (;;) {
    const gc_ptr<level_state> level = e.get_level_state();
    if (!level) break;
    const int px = e.pos.x, py = e.pos.y;
    const box<int, 2> w = e.world_bounds();
    const box<int, 2> foot{{dx < 0 ? px - 1 : px, w.max.y - 1}, {dx < 0 ? px : px + 1, w.max.y + 1}};
    const std::vector<collision_segment>& list = collect_surface_segments(*level, foot, e.layer, true);
    const collision_segment* kept = nullptr;
    for (const collision_segment& s : list) {
      if (!(s.x0 < s.x1)) continue;
      // The half-open range picks the surface ahead at a joint: at x 256 walking right, a floor
      // from 0 to 256 is out and one from 256 to 512 is in.
      if (dx > 0 ? !(s.x0 <= px && px < s.x1) : !(s.x0 < px && px <= s.x1)) continue;
      // Where several floors meet the foot, the one that climbs most in the walking direction
      // wins.
      if (!kept || (dx > 0 ? slope_less(s, *kept) : !slope_less(s, *kept))) kept = &s;
    }
    if (!kept) break;
    // kept points into the shared list, so its end is copied out before move_along gathers again.
    const vec target = dx > 0 ? vec{kept->x1, kept->y1} : vec{kept->x0, kept->y0};
    const std::int32_t u = target.x - px;
    const std::int32_t v = target.y - e.local_bounds(e.pos).max.y * 8 - py;
    const vec step = std::abs(dx) < std::abs(u) ? vec{dx, scaled(dx, v, u, false)} : vec{u, v};
    const std::int32_t m = move_along(e, step, 1);
    if (m == 0 || m == dx) return total + m;
    total += m;
    dx -= m;
  }
  if (!surface_only) {
    // With no surface left, the remaining distance is made level through the air, as far as the
    // probe allows.
    const std::int32_t r = probe_x(e, e.pos, dx);
    move_by(e, {r, 0});
    total += r;
  }
  return total;
}

// Mirrors walk for ceilings, taking the one that drops most in the walking direction and rounding
// heights downwards on screen to keep the head below it. Without a ceiling it stops; it has no
// level move to finish with.
std::int32_t walk_on_ceiling(entity& e, std::int32_t dx) {
  dx = clamp_move(dx);
  if (dx == 0) return 0;
  std::int32_t total = 0;
  for (;;) {
    const gc_ptr<level_state> level = e.get_level_state();
    if (!level) return total;
    const int px = e.pos.x, py = e.pos.y;
    const box<int, 2> w = e.world_bounds();
    const box<int, 2> head{{dx < 0 ? px - 1 : px, w.min.y - 1}, {dx < 0 ? px : px + 1, w.min.y + 1}};
    const std::vector<collision_segment>& list = collect_surface_segments(*level, head, e.layer, true);
    const collision_segment* kept = nullptr;
    for (const collision_segment& s : list) {
      if (!(s.x1 < s.x0)) continue;
      if (dx > 0 ? !(s.x1 <= px && px < s.x0) : !(s.x1 < px && px <= s.x0)) continue;
      if (!kept || (dx > 0 ? !slope_less(s, *kept) : slope_less(s, *kept))) kept = &s;
    }
    if (!kept) return total;
    const vec target = dx > 0 ? vec{kept->x0, kept->y0} : vec{kept->x1, kept->y1};
    const std::int32_t u = target.x - px;
    const std::int32_t v = target.y - e.local_bounds(e.pos).min.y * 8 - py;
    const vec step = std::abs(dx) < std::abs(u) ? vec{dx, scaled(dx, v, u, true)} : vec{u, v};
    const std::int32_t m = move_along(e, step, -1);
    if (m == 0 || m == dx) return total + m;
    total += m;
    dx -= m;
  }
}

// Stops at the end of the surface instead of stepping off it, because surface_only is set.
std::int32_t walk_at_velocity(prop& p) { return walk(p, p.velocity.x, true); }

void teleport(entity& e, const vec& point, bool carry_detached) { teleport_at_depth(e, point, carry_detached, 0); }

bool can_be_placed_at(const entity&, const vec&) { return true; }

// ---------------------------------------------------------------------------------------------
// Props and characters

namespace {

// Steps 1 and 2 of gravity; true when the prop is done (airborne, rising or still).
bool gravity_rise(prop& p) {
  const bool under = p.is_underwater(0);
  // The limit is tested before adding, so a fall from rest in air goes 3, 6, up to 63 and ends at
  // 66. A prop entering water faster than 16 keeps its speed.
  if (p.velocity.y < (under ? 16 : 64)) p.velocity.y += under ? 1 : 3;
  if (p.velocity.y <= 0) {
    if (move_y(p, p.velocity.y) == 0) p.velocity.y = 0;
    return true;
  }
  return false;
}

int gravity_fall(prop& p) {
  const std::int32_t m = move_y(p, p.velocity.y);
  // Any shortfall means something was hit below: the speed is cleared and 1 reported, while 0
  // means still falling.
  if (m == p.velocity.y) return 0;
  p.velocity.y = 0;
  return 1;
}

}  // namespace

int apply_gravity(prop& p) {
  if (gravity_rise(p)) return 0;
  if (probe_y(p, p.pos, 1) == 0) return 1;
  return gravity_fall(p);
}

int apply_gravity(prop& p, bool ledge_grab) {
  if (gravity_rise(p)) return 0;
  if (probe_y(p, p.pos, 1) == 0) return 1;
  const gc_ptr<level_state> level = p.get_level_state();
  if (ledge_grab && level) {
    const box<int, 2> w = p.world_bounds();
    const int top = w.min.y;
    // The strip is one unit wide, just outside the side the prop faces, and covers the height its
    // top passes in this fall.
    const int x = p.dir ? w.max.x : w.min.x - 1;
    const box<int, 2> strip{{x, top}, {x + 1, top + p.velocity.y}};
    const std::vector<collision_segment>& list = collect_surface_segments(*level, strip, p.layer, false);
    std::optional<std::int32_t> g;
    for (const collision_segment& s : list) {
      if (!(s.x0 < s.x1 && s.y0 == s.y1 && s.y0 >= top)) continue;
      // A ceiling at the same height is the underside of something resting on the ledge.
      const bool covered = std::any_of(list.begin(), list.end(), [&](const collision_segment& o) {
        return o.x1 < o.x0 && o.y0 == o.y1 && o.y0 == s.y0;
      });
      if (!covered) g = std::min(g.value_or(s.y0 - top), s.y0 - top);
    }
    if (g) {
      // With the top at 100, a ledge at 130 and velocity 40 the prop falls 30 and returns 2. If
      // something stops it sooner it has landed, so 1 is returned.
      const std::int32_t m = move_y(p, *g);
      if (m == *g) return 2;
      p.velocity.y = 0;
      return 1;
    }
  }
  return gravity_fall(p);
}

void accelerate_x(prop& p, std::int32_t step, std::int32_t speed) {
  if (step < 1) return;
  std::int32_t target = p.dir ? speed : -speed;
  // Wind shifts only a non-zero target, so a prop asked for speed 0 comes to rest even in wind.
  if (target != 0) target += p.zone_wind_vector().x;
  std::int32_t& vx = p.velocity.x;
  // The result is capped at the target: from 10 with step 4 and target 12 it becomes 12, not 14.
  vx = vx < target ? std::min(target, vx + step) : std::max(target, vx - step);
}

void accelerate_y(prop& p, std::int32_t step, std::int32_t target) {
  if (step < 1) return;
  std::int32_t& vy = p.velocity.y;
  vy = vy < target ? std::min(target, vy + step) : std::max(target, vy - step);
}

vec move_platform(prop& platform, const vec& offset) {
  if (offset == vec{0, 0}) return {0, 0};
  const box<int, 2> w = platform.world_bounds();
  const int top = w.min.y;
  const int f = top + std::min(offset.y, 0);

  struct rider {
    gc_ptr<entity> e;
    std::int32_t raised = 0;
  };
  std::vector<rider> riders;
  const gc_ptr<level_state> level = platform.get_level_state();
  const entity_grid* grid = level ? level->grid(platform.layer) : nullptr;
  if (grid) {
    for (const gc_ptr<entity>& e : grid->entities_in_box({{w.min.x, f - 1}, {w.max.x, top}})) {
      if (e.get() == &platform || !(e->flags & entity_flags::pushable)) continue;
      const int bottom = e->world_bounds().max.y;
      // Riders are pushable entities whose feet lie between the platform's old top and its new
      // one. They are listed before anything moves, since the test would fail afterwards.
      if (bottom >= f && bottom <= top) riders.push_back({e, 0});
    }
  }

  vec moved;
  if (offset.y < 0) {
    for (rider& r : riders) {
      // Riders go up before the platform so that it has room to follow.
      r.raised = probe_y(*r.e, r.e->pos, top + offset.y - r.e->world_bounds().max.y);
      if (r.raised != 0) move_by(*r.e, {0, r.raised});
    }
    moved = try_move(platform, offset);
    if (moved.y > offset.y) {
      for (rider& r : riders) {
        // If the platform rose less than planned, riders come down by the difference: raised by
        // -40 with a platform move of -25, a rider moves down 15.
        if (moved.y - r.raised > 0) move_y(*r.e, moved.y - r.raised);
      }
    }
  } else {
    moved = try_move(platform, offset);
  }
  if (moved.x != 0) {
    for (rider& r : riders) move_by(*r.e, {probe_x(*r.e, r.e->pos, moved.x), 0});
  }
  if (moved.y > 0) {
    // When sinking, the platform has already left, so riders can follow it down; each stops early
    // if something else holds it.
    for (rider& r : riders) move_y(*r.e, moved.y);
  }
  return moved;
}

}  // namespace fenmoor::tallow
