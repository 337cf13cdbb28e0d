// Prop hit zones, attacks, missiles and gibs.

#include "tallow1/game/entity/prop_attack.hpp"

#include <cmath>
#include <limits>

#include "tallow1/game/entity/missile.hpp"
#include "tallow1/game/level/map_cell.hpp"
#include "tallow1/game/entity/particle.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow {
namespace {

using pts = std::vector<std::pair<double, double>>;

polygon poly(const pts& points) {
  polygon out;
  for (const auto& [x, y] : points) out.push_back({x, y});
  return out;
}
pts points(const polygon& p) {
  pts out;
  for (const auto& v : p) out.emplace_back(v.x, v.y);
  return out;
}
polygon rect(double x0, double y0, double x1, double y1) { return poly({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}); }
sprite_polygon px_rect(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

class aligned_prop : public prop {
public:
  using prop::prop;
  qstring get_alignment() const override { return qstring("pat_enemy"); }
};

class prop_attack_test : public test::world_test {
protected:
  void SetUp() override {
    world_test::SetUp();
    level = test::make_level({32, 16}, 1);
    level->fake_attacks = true;
    host.level = level;
    sprite_info s;
    s.animations[qstring("idle")] = {1, 0, 1, 0};
    s.frames.resize(1);
    sprites.sprites[qstring("pat_body")] = s;
  }

  sprite_frame_info& frame() { return sprites.sprites[qstring("pat_body")].frames[0]; }

  gc_ptr<aligned_prop> make_prop(const vector<int, 2>& pixels = {0, 0}) {
    auto p = gc_new<aligned_prop>(pixels, 0, -1);
    p->sprites[0].sprite_id = qstring("pat_body");
    p->animation = qstring("idle");
    return p;
  }

  std::vector<gc_ptr<entity>> in_level() const {
    std::vector<gc_ptr<entity>> out;
    level->grid(0)->for_each_in_box({{-16, -16}, {64, 64}}, out);
    return out;
  }

  test::test_host host;
  test::test_sprites sprites;
  gc_ptr<test::test_level> level;
};

TEST_F(prop_attack_test, PlacingScalesRotatesMirrorsAndMoves) {
  auto p = make_prop();
  const sprite_polygon square = px_rect(0, 0, 4, 4);
  EXPECT_EQ(points(place_polygon(*p, square)), (pts{{0, 0}, {32, 0}, {32, 32}, {0, 32}}));
  p->dir = false;
  EXPECT_EQ(points(place_polygon(*p, square)), (pts{{0, 32}, {-32, 32}, {-32, 0}, {0, 0}}));
  p->dir = true;
  p->set_angle(256);  // a quarter turn: (x, y) -> (-y, x), rounded
  p->pos = {100, -50};
  EXPECT_EQ(points(place_polygon(*p, square)), (pts{{100, -50}, {100, -18}, {68, -18}, {68, -50}}));
}

TEST_F(prop_attack_test, SeparatingAxisTest) {
  const polygon square = rect(0, 0, 32, 32);
  EXPECT_FALSE(polygon_separates(square, rect(32, 0, 64, 32)));  // touching along an edge
  EXPECT_TRUE(polygon_separates(square, rect(33, 0, 64, 32)));
  EXPECT_FALSE(polygon_separates(square, poly({{16, 16}})));  // a single point inside
  EXPECT_TRUE(polygon_separates(square, poly({{40, 16}})));
  EXPECT_FALSE(polygon_separates(square, {}));
  EXPECT_FALSE(polygon_separates({}, square));
  // A triangle beside the square's corner is separated only by one of its own edges.
  const polygon triangle = poly({{40, 0}, {0, 40}, {40, 40}});
  const polygon corner = rect(0, 0, 16, 16);
  EXPECT_FALSE(polygon_separates(corner, triangle));
  EXPECT_TRUE(polygon_separates(triangle, corner));
}

TEST_F(prop_attack_test, HitZoneOfTheCurrentFrame) {
  auto p = make_prop({10, 0});  // world x 80
  {
    test::log_capture log;
    EXPECT_FALSE(p->get_hit_zone(rect(0, 0, 1000, 1000)));
    EXPECT_EQ(log.count(log_level::wrn, "Sprite "), 1);
    EXPECT_EQ(log.count(log_level::wrn, " has no hit zone."), 1);
  }
  frame().hit_polygons = {px_rect(0, 0, 4, 4), px_rect(10, 0, 14, 4)};  // world x [80, 112], [160, 192]
  EXPECT_TRUE(p->get_hit_zone(rect(112, 0, 150, 10)));   // touches the first along its edge
  EXPECT_FALSE(p->get_hit_zone(rect(113, 0, 159, 10)));  // between the two
  EXPECT_TRUE(p->get_hit_zone(rect(150, 0, 170, 10)));   // reaches the second
  EXPECT_FALSE(p->get_hit_zone({}));
  p->dir = false;  // world x [48, 80] and [-32, 0]
  EXPECT_FALSE(p->get_hit_zone(rect(113, 0, 159, 10)));
  EXPECT_TRUE(p->get_hit_zone(rect(-40, 0, -30, 10)));
  EXPECT_EQ(p->hit_check(rect(-40, 0, -30, 10), 0, 0), 1);
  EXPECT_EQ(p->hit_check(rect(200, 0, 210, 10), 1, 0), 0);
}

TEST_F(prop_attack_test, PenetrationDepthAlongTheDirection) {
  const polygon zone = rect(0, 0, 10, 10);
  struct row {
    polygon attacker;
    double dx, dy;
    double depth;
  };
  const std::vector<row> rows{
      {rect(-20, 2, 5, 8), 1, 0, 5},    // front 5 beyond the zone's back
      {rect(-20, 2, 7, 8), 2, 0, 3.5},  // in multiples of the direction's length
      {rect(2, -20, 8, 3), 0, 1, 3},    // downward
      {rect(-5, 2, 30, 8), -1, 0, 15},  // leftward: front x -5, the zone's back its right side at 10
      {rect(-20, 12, 5, 18), 1, 0, 0},  // beside the zone across the direction
      {rect(-20, 10, 5, 18), 1, 0, 0},  // only touching across the direction
      {rect(-20, 2, -1, 8), 1, 0, 0},   // still behind the zone
      {poly({{-20, 5}, {4, 0}, {4, 10}}), 1, 0, 4},  // a triangle whose tip points back
      {poly({{-10, 0}, {-10, 10}, {6, 5}}), 1, 0, 6},  // a triangle whose tip points ahead
      {{}, 1, 0, 0},
      {rect(-20, 2, 5, 8), 0, 0, 0},
      {rect(-20, 2, 5, 8), std::numeric_limits<double>::quiet_NaN(), 0, 0},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const row& r = rows[i];
    EXPECT_DOUBLE_EQ(penetration_depth(r.attacker, zone, r.dx, r.dy), r.depth) << "row " << i;
    // Either winding of either polygon gives the same result.
    polygon reversed = r.attacker;
    std::reverse(reversed.begin(), reversed.end());
    polygon zone_reversed = zone;
    std::reverse(zone_reversed.begin(), zone_reversed.end());
    EXPECT_DOUBLE_EQ(penetration_depth(reversed, zone_reversed, r.dx, r.dy), r.depth) << "row " << i;
  }
}

TEST_F(prop_attack_test, BlockingPropsStopAttacksThatReachNoFurtherIntoTheHitZone) {
  auto p = make_prop();
  p->flags |= entity_flags::block_attacks;
  frame().block_polygons = {px_rect(0, 0, 4, 4)};  // world x [0, 32]
  frame().hit_polygons = {px_rect(1, 0, 5, 4)};    // world x [8, 40]
  const polygon reaches_5_into_block = rect(-20, 8, 5, 24);
  const polygon reaches_13_into_block = rect(-20, 8, 13, 24);
  // Front 13: 13 beyond the block's back, 5 beyond the hit polygon's: blocked.
  EXPECT_EQ(p->hit_check(reaches_13_into_block, 1, 0), 2);
  // The hit polygon lies behind the block: front 13 is 13 + 8 = 21 beyond its back: hit.
  frame().hit_polygons = {px_rect(-1, 0, 3, 4)};  // world x [-8, 24]
  EXPECT_EQ(p->hit_check(reaches_13_into_block, 1, 0), 1);
  // Equal reach is not further: blocked.
  frame().hit_polygons = {px_rect(0, 0, 4, 4)};
  EXPECT_EQ(p->hit_check(reaches_5_into_block, 1, 0), 2);
  // No direction: the block polygons are ignored.
  EXPECT_EQ(p->hit_check(reaches_5_into_block, 0, 0), 1);
  // An attack that overlaps no block polygon answers as the hit zone does.
  frame().block_polygons = {px_rect(20, 0, 24, 4)};
  EXPECT_EQ(p->hit_check(reaches_5_into_block, 1, 0), 1);
  EXPECT_EQ(p->hit_check(rect(-20, 100, 5, 110), 1, 0), 0);
  // Without the flag the block polygons never count.
  frame().block_polygons = {px_rect(0, 0, 4, 4)};
  frame().hit_polygons = {px_rect(1, 0, 5, 4)};
  p->flags &= ~entity_flags::block_attacks;
  EXPECT_EQ(p->hit_check(reaches_13_into_block, 1, 0), 1);
}

TEST_F(prop_attack_test, AttackWithHitZoneGoesThroughTheLevel) {
  auto p = make_prop({10, 20});
  p->enter_level(level);
  EXPECT_FALSE(p->attack_with_hit_zone(qstring("slash"), 3));
  EXPECT_TRUE(level->attacks.empty());

  frame().attack_polygons = {px_rect(0, 0, 2, 2), {{0, 0}, {1, 1}, {0, 1}}};
  frame().attack_direction = {3, 1};
  p->dir = false;
  level->attack_answer = true;
  EXPECT_TRUE(p->attack_with_hit_zone(qstring("slash"), 3));
  ASSERT_EQ(level->attacks.size(), 1u);
  const test::attack_request& a = level->attacks[0];
  EXPECT_EQ(a.attacker, p.get());
  EXPECT_EQ(a.layer, 0);
  EXPECT_EQ(a.name, "slash");
  EXPECT_EQ(a.value, 3);
  EXPECT_EQ(a.dx, -24);
  EXPECT_EQ(a.dy, 8);
  ASSERT_EQ(a.polygons.size(), 2u);
  EXPECT_EQ(points(a.polygons[0]), (pts{{80, 176}, {64, 176}, {64, 160}, {80, 160}}));
  EXPECT_EQ(points(a.polygons[1]), (pts{{80, 168}, {72, 168}, {80, 160}}));

  p->remove_from_world();
  EXPECT_FALSE(p->attack_with_hit_zone(qstring("slash"), 3));
  EXPECT_EQ(level->attacks.size(), 1u);
}

TEST_F(prop_attack_test, FireMissileFromTheMissilePoint) {
  missile_def& d = define_missile(qstring("pat_bolt"));
  d.damage = 9;
  sprites.sprites.try_emplace(qstring("pat_bolt"), sprite_info{});
  frame().missile_point = {6, -2};
  auto p = make_prop({20, 30});
  p->pos = {163, 240};  // floor(163 / 8) = 20, 240 / 8 = 30
  p->enter_level(level);

  EXPECT_TRUE(p->fire_missile(qstring("pat_bolt"), {40, -3}, 0));
  p->dir = false;
  EXPECT_TRUE(p->fire_missile(qstring("pat_bolt"), {40, -3}, 4));
  std::vector<gc_ptr<missile>> fired;
  for (const auto& e : in_level())
    if (auto m = dynamic_cast<missile*>(e.get())) fired.emplace_back(m);
  ASSERT_EQ(fired.size(), 2u);
  if (fired[0]->damage != 9) std::swap(fired[0], fired[1]);
  const missile& right = *fired[0];
  const missile& left = *fired[1];
  EXPECT_EQ(right.pos, (vector<int, 2>{26 * 8, 28 * 8}));
  EXPECT_EQ(right.velocity, (vector<int, 2>{40, -3}));
  EXPECT_EQ(right.damage, 9);
  EXPECT_EQ(right.variant, 0);
  EXPECT_EQ(right.alignment, qstring("pat_enemy"));
  EXPECT_EQ(right.flags, 0u);
  EXPECT_EQ(right.layer, 0);
  EXPECT_EQ(left.pos, (vector<int, 2>{14 * 8, 28 * 8}));
  EXPECT_EQ(left.velocity, (vector<int, 2>{-40, -3}));
  EXPECT_EQ(left.damage, 4);
  EXPECT_EQ(left.variant, 1);

  // Without a running level nothing is fired.
  host.level = nullptr;
  EXPECT_FALSE(p->fire_missile(qstring("pat_bolt"), {40, -3}, 0));
}

TEST_F(prop_attack_test, GibsForEveryOpaqueCell) {
  auto& map = frame().alpha_map;
  map = multi_array<std::uint8_t, 2>(box<int, 2>{{-1, 0}, {2, 2}});
  map(-1, 0) = 200;
  map(0, 0) = 32;  // exactly 32 is not opaque enough
  map(1, 0) = 33;
  map(0, 1) = 255;
  map(1, 1) = 5;
  define_particle(qstring("pat_gib"));
  sprites.sprites.try_emplace(qstring("pat_gib"), sprite_info{});
  auto p = make_prop({100, 50});
  p->enter_level(level);

  seed_random(77);
  p->spawn_gibs(qstring("pat_gib"), false);
  const std::uint32_t after = random(0);
  seed_random(77);
  struct expected {
    vector<int, 2> pos, velocity;
  };
  std::vector<expected> want;
  for (const vector<int, 2> c : {vector<int, 2>{-1, 0}, {1, 0}, {0, 1}}) {
    const int r1 = static_cast<int>(random(16)), r2 = static_cast<int>(random(16));
    const int r3 = static_cast<int>(random(16)), r4 = static_cast<int>(random(16));
    want.push_back({vector<int, 2>{16 * c.x + 100 + r2, 16 * c.y + 50 + r1} * 8,
                    {(16 * c.x + r2) * 4 + r4 - 8, (16 * c.y + r1) * 4 + r3 - 8}});
  }
  EXPECT_EQ(random(0), after);  // exactly twelve numbers were drawn

  std::vector<expected> got;
  for (const auto& e : in_level())
    if (auto g = dynamic_cast<particle*>(e.get())) got.push_back({g->pos, g->velocity});
  ASSERT_EQ(got.size(), 3u);
  for (const auto& w : want) {
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const expected& g) {
      return g.pos == w.pos && g.velocity == w.velocity;
    })) << w.pos.x << "," << w.pos.y;
  }
  EXPECT_TRUE(p->in_world());
  p->spawn_gibs(qstring("pat_gib"), true);
  EXPECT_FALSE(p->in_world());
}

TEST_F(prop_attack_test, BreathePointUsesItsHeightOnly) {
  map_cell water;
  water.tile_flags = {map_cell_flags::water};
  level->set_cell({3, 3}, 0, water);  // pixels y [96, 128)
  auto p = make_prop({100, 130});      // standing in the dry tile below
  p->enter_level(level);
  EXPECT_FALSE(p->is_breathe_point_underwater());
  frame().breathe_point = {500, -10};  // the x is ignored
  EXPECT_TRUE(p->is_breathe_point_underwater());
  frame().breathe_point = {0, -40};    // above the water
  EXPECT_FALSE(p->is_breathe_point_underwater());
}

// Polygons from a frame are meant to be convex, but nothing checks that: any vertex list, with
// repeated points, any winding and huge or non-finite coordinates, must give an answer without a
// crash or an endless walk.
TEST_F(prop_attack_test, PenetrationDepthSurvivesArbitraryPolygons) {
  seed_random(1234);
  const auto coordinate = [] {
    switch (random(12)) {
      case 0: return std::numeric_limits<double>::quiet_NaN();
      case 1: return std::numeric_limits<double>::infinity();
      case 2: return 1e300;
      case 3: return 0.0;
      default: return static_cast<double>(random(64)) - 32.0;
    }
  };
  const auto any_polygon = [&] {
    polygon p(random(7));
    for (auto& v : p) v = {coordinate(), coordinate()};
    return p;
  };
  for (int i = 0; i < 3000; ++i) {
    const polygon a = any_polygon();
    const polygon z = any_polygon();
    const double d = penetration_depth(a, z, coordinate(), coordinate());
    EXPECT_FALSE(d < 0) << i;
    (void)polygon_separates(a, z);
  }
}

TEST_F(prop_attack_test, APropWithoutSpriteHasNoZonesNoAttacksAndNoGibs) {
  auto p = gc_new<prop>(vector<int, 2>{0, 0}, 0, -1);
  p->enter_level(level);
  test::log_capture log;
  EXPECT_EQ(p->hit_check(rect(-100, -100, 100, 100), 1, 0), 0);
  EXPECT_EQ(log.count(log_level::wrn, "has no hit zone."), 1);
  EXPECT_FALSE(p->attack_with_hit_zone(qstring("slash"), 1));
  p->spawn_gibs(qstring("pat_gib"), false);
  EXPECT_EQ(in_level().size(), 1u);
  EXPECT_TRUE(level->attacks.empty());
}

}  // namespace
}  // namespace fenmoor::tallow
