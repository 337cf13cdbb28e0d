// Prop hit zones, attacks, missiles and gibs.

#include "tallow1/game/entity/prop_attack.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tallow1/game/entity/missile.hpp"
#include "tallow1/game/entity/particle.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "util/log.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow {
namespace {

// Rounds toward negative infinity, which plain division does not: -1 gives -1 and -9 gives -2
// instead of 0 and -1. Adding 1 before negating keeps the least 32-bit value from overflowing.
std::int32_t attack_floor_div8(std::int32_t v) { return v >= 0 ? v / 8 : -((-(v + 1)) / 8) - 1; }

// The projections of a polygon on an axis: {least, greatest}.
std::pair<double, double> project(const polygon& poly, double ax, double ay) {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (const auto& v : poly) {
    const double d = v.x * ax + v.y * ay;
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  return {lo, hi};
}

// One side of a polygon in the (u, v) frame of penetration_depth, walked from its lowest vertex
// upward in one direction.
struct chain {
  const std::vector<double>* u = nullptr;
  const std::vector<double>* v = nullptr;
  std::size_t a = 0;  // current edge from a to b
  std::size_t b = 0;
  int step = 1;       // +1 forward, -1 backward
  std::size_t moves = 0;

  std::size_t next(std::size_t i) const {
    const std::size_t n = u->size();
    return step > 0 ? (i + 1) % n : (i + n - 1) % n;
  }
  void start(std::size_t lowest) {
    a = lowest;
    b = next(a);
    // Level edges at the bottom give no height to follow.
    while ((*v)[b] == (*v)[a] && moves < u->size()) advance();
  }
  void advance() {
    a = b;
    b = next(b);
    ++moves;
  }
  // Gives u where this side crosses height h. The walk only goes upward, so successive calls need
  // heights that do not decrease, as the sorted list in penetration_depth has them. On an edge
  // from (u 0, v 0) to (u 4, v 8), height 2 gives 1.
  double at(double h) {
    // Each vertex is passed at most once; a polygon that is not convex cannot make this run away.
    while ((*v)[b] < h && moves < u->size()) advance();
    const double va = (*v)[a];
    const double vb = (*v)[b];
    if (va == vb) return std::min((*u)[a], (*u)[b]);
    return (*u)[a] + ((*u)[b] - (*u)[a]) * (h - va) / (vb - va);
  }
};

}  // namespace

polygon place_polygon(const prop& p, const sprite_polygon& frame_polygon) {
  polygon out;
  out.reserve(frame_polygon.size());
  for (const auto& v : frame_polygon) {
    double x = static_cast<double>(v.x) * 8.0;
    double y = static_cast<double>(v.y) * 8.0;
    // Rotation comes before the mirror, so a prop facing left turns the opposite way for the same
    // angle. attack_with_hit_zone keeps the same order, so that the attack direction stays in line
    // with its polygons.
    if (p.angle != 0) {
      const double rx = std::round(x * p.angle_cos - y * p.angle_sin);
      const double ry = std::round(x * p.angle_sin + y * p.angle_cos);
      x = rx;
      y = ry;
    }
    out.push_back({x, y});
  }
  if (!p.dir) {
    for (auto& v : out) v.x = -v.x;
    std::reverse(out.begin(), out.end());
  }
  for (auto& v : out) {
    v.x += p.pos.x;
    v.y += p.pos.y;
  }
  return out;
}

bool polygon_separates(const polygon& a, const polygon& b) {
  if (a.empty() || b.empty()) return false;
  const std::size_t n = a.size();
  for (std::size_t i = 0; i < n; ++i) {
    // For i = 0 this is the last vertex, so the closing edge is tried too; adding n first keeps
    // the unsigned index from wrapping.
    const auto& pt = a[(i + n - 1) % n];
    const auto& q = a[i];
    const double ax = q.y - pt.y;
    const double ay = -(q.x - pt.x);
    const auto [alo, ahi] = project(a, ax, ay);
    const auto [blo, bhi] = project(b, ax, ay);
    if (blo > ahi || alo > bhi) return true;
  }
  return false;
}

double penetration_depth(const polygon& attacker, const polygon& zone, double dx, double dy) {
  if (attacker.empty() || zone.empty()) return 0.0;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return 0.0;
  const double length2 = dx * dx + dy * dy;
  if (length2 == 0.0) return 0.0;

  struct shape {
    std::vector<double> u, v;
    std::size_t lowest = 0;
    double vmin = 0, vmax = 0;
  };
  const auto transform = [&](const polygon& poly) {
    shape s;
    for (const auto& p : poly) {
      // u runs along the direction and v across it, both scaled by the direction's length.
      // Dividing a difference in u by length2 at the end therefore gives multiples of the
      // direction: for (2, 0), a front at x 10 and a back at x 4 give (20 - 8) / 4 = 3.
      s.u.push_back(dx * p.x + dy * p.y);
      s.v.push_back(dx * p.y - dy * p.x);
    }
    const std::size_t n = s.u.size();
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t j = (i + 1) % n;
      sum += (s.u[j] - s.u[i]) * (s.v[i] + s.v[j]);
    }
    // The sum is minus twice the signed area, so a positive one means clockwise with u to the
    // right and v up. After the reversal, going forward from the lowest vertex climbs the side
    // with the greater u, the front, and going backward climbs the back.
    if (sum > 0) {
      std::reverse(s.u.begin(), s.u.end());
      std::reverse(s.v.begin(), s.v.end());
    }
    s.vmin = s.vmax = s.v[0];
    for (std::size_t i = 1; i < n; ++i) {
      if (s.v[i] < s.vmin) {
        s.vmin = s.v[i];
        s.lowest = i;
      }
      s.vmax = std::max(s.vmax, s.v[i]);
    }
    return s;
  };
  const shape a = transform(attacker);
  const shape z = transform(zone);
  if (!std::isfinite(a.vmin) || !std::isfinite(a.vmax) || !std::isfinite(z.vmin) || !std::isfinite(z.vmax)) return 0.0;
  if (a.vmax <= z.vmin || a.vmin >= z.vmax) return 0.0;

  // Between neighbouring vertex heights the sides of convex polygons are straight, so the reach
  // changes linearly there and is greatest at one of these heights.
  std::vector<double> heights;
  for (double h : a.v)
    if (h >= z.vmin && h <= z.vmax) heights.push_back(h);
  for (double h : z.v)
    if (h >= a.vmin && h <= a.vmax) heights.push_back(h);
  std::sort(heights.begin(), heights.end());
  heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
  if (heights.empty()) return 0.0;

  chain a_front{&a.u, &a.v, 0, 0, +1};
  chain a_back{&a.u, &a.v, 0, 0, -1};
  chain z_front{&z.u, &z.v, 0, 0, +1};
  chain z_back{&z.u, &z.v, 0, 0, -1};
  a_front.start(a.lowest);
  a_back.start(a.lowest);
  z_front.start(z.lowest);
  z_back.start(z.lowest);

  bool overlap = false;
  double depth = 0.0;
  for (double h : heights) {
    const double af = a_front.at(h);
    const double ab = a_back.at(h);
    const double zf = z_front.at(h);
    const double zb = z_back.at(h);
    // An attacker wholly past the zone also has af beyond zb, so depth alone proves nothing. The
    // two spans must cross at one height at least; the greatest depth may come from another.
    if (ab < zf && af > zb) overlap = true;
    depth = std::max(depth, af - zb);
  }
  return overlap ? depth / length2 : 0.0;
}

bool prop::get_hit_zone(const polygon& q) const {
  const sprite_frame_info& f = current_frame();
  if (f.hit_polygons.empty()) {
    if (first_warning("no hit zone")) log(log_level::wrn, "Sprite %s has no hit zone.", describe());
    return false;
  }
  for (const auto& h : f.hit_polygons) {
    const polygon placed = place_polygon(*this, h);
    if (placed.empty() || q.empty()) continue;
    // Both calls are needed, since each tries only the edges of its first polygon.
    if (!polygon_separates(placed, q) && !polygon_separates(q, placed)) return true;
  }
  return false;
}

int prop::hit_check(const polygon& q, double dx, double dy) {
  log(log_level::dbg, "Running hit check against prop %s", describe());
  // A not-a-number component counts as a direction.
  const bool directional = !(dx == 0.0 && dy == 0.0);
  if (directional && (flags & entity_flags::block_attacks) != 0) {
    const sprite_frame_info& f = current_frame();
    double block = 0.0;
    for (const auto& k : f.block_polygons) block = std::max(block, penetration_depth(q, place_polygon(*this, k), dx, dy));
    if (block > 0.0) {
      // A hit (1) must reach deeper than the deepest block; otherwise the attack is blocked (2),
      // even at equal depth. With a block of 1.5, a hit depth of 1.5 gives 2 and one of 1.6 gives
      // 1.
      for (const auto& h : f.hit_polygons)
        if (penetration_depth(q, place_polygon(*this, h), dx, dy) > block) return 1;
      return 2;
    }
  }
  // Plain contact decides when there is no direction, no blocking flag or no block polygon
  // reached. A direction that is not finite also ends here, as its depths are 0.
  return get_hit_zone(q) ? 1 : 0;
}

int prop::attack_with_hit_zone(const qstring& attack_name, std::int32_t value) {
  const sprite_frame_info& f = current_frame();
  if (f.attack_polygons.empty()) return attack_result::miss;
  const gc_ptr<level_state> level = get_level_state();
  if (!level) return attack_result::miss;
  double ux = static_cast<double>(f.attack_direction.x) * 8.0;
  double uy = static_cast<double>(f.attack_direction.y) * 8.0;
  // The direction is turned and mirrored like the polygons but not moved by the position: (4, 0)
  // on an unrotated prop facing left becomes (-32, 0).
  if (angle != 0) {
    const double rx = std::round(ux * angle_cos - uy * angle_sin);
    const double ry = std::round(ux * angle_sin + uy * angle_cos);
    ux = rx;
    uy = ry;
  }
  if (!dir) ux = -ux;
  std::vector<polygon> polygons;
  polygons.reserve(f.attack_polygons.size());
  for (const auto& a : f.attack_polygons) polygons.push_back(place_polygon(*this, a));
  const gc_ptr<entity> self(this);
  return level->attack(self, layer, polygons, attack_name, value, ux, uy);
}

bool prop::fire_missile(const qstring& kind, const vector<int, 2>& velocity, std::int32_t value) {
  // Without a running level the missile would go nowhere; that is not a shot fired.
  if (!current_running_level()) return false;
  const sprite_frame_info& f = current_frame();
  vector<int, 2> start = f.missile_point;
  vector<int, 2> v = velocity;
  if (!dir) {
    start.x = -start.x;
    v.x = -v.x;
  }
  const qstring owner = get_alignment();
  // The position counts eighths of a pixel and the missile point whole pixels: x 100 facing left
  // with a point at 6 gives 12 - 6 = 6.
  const vector<int, 2> at{attack_floor_div8(pos.x) + start.x, attack_floor_div8(pos.y) + start.y};
  // make_missile takes the kind's damage for 0, picks the direction code or the aim and
  // registers the missile with the collector.
  const gc_ptr<missile> m = make_missile(kind, at, layer, v, owner, value);
  m->enter_current_level();
  return true;
}

void prop::spawn_gibs(const qstring& kind, bool remove) {
  const sprite_frame_info& f = current_frame();
  const auto& map = f.alpha_map;
  const box<int, 2> cells = map.bounds();
  const std::int32_t px = attack_floor_div8(pos.x);
  const std::int32_t py = attack_floor_div8(pos.y);
  for (std::int32_t cy = cells.min.y; cy < cells.max.y; ++cy) {
    for (std::int32_t cx = cells.min.x; cx < cells.max.x; ++cx) {
      if (map(cx, cy) <= 32) continue;
      // Separate statements fix the order of the draws, r1 for y before r2 for x; swapping them
      // would change the gibs that a given random sequence yields.
      const auto r1 = static_cast<std::int32_t>(random(16));
      const auto r2 = static_cast<std::int32_t>(random(16));
      const vector<int, 2> at{16 * cx + px + r2, 16 * cy + py + r1};
      const auto r3 = static_cast<std::int32_t>(random(16));
      const auto r4 = static_cast<std::int32_t>(random(16));
      // Four times the gib's offset from the prop plus a small random part, so the pieces fly
      // outward: in column 1, r2 = 4 and r4 = 8 give an offset of 20 and a speed of 80.
      const vector<int, 2> speed{(16 * cx + r2) * 4 + r4 - 8, (16 * cy + r1) * 4 + r3 - 8};
      const gc_ptr<particle> g = make_particle(kind, at, layer, speed);
      g->enter_current_level();
    }
  }
  if (remove) remove_from_world();
}

bool prop::is_breathe_point_underwater() const { return is_underwater(current_frame().breathe_point.y); }

}  // namespace fenmoor::tallow
