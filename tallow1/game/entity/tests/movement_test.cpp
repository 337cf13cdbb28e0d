// Movement and tile collision over small hand-made maps.

#include "tallow1/game/entity/movement.hpp"

#include <initializer_list>

#include "tallow1/game/entity/prop.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow {
namespace {

using test::make_entity;
using test::make_level;
using vec = vector<int, 2>;

using test::cell_with;
using test::edge;
using test::falling_slope;
using test::left_wall;
using test::top_ceiling;
using test::top_floor;

// A prop with fixed bounds, for gravity and platforms.
class block_prop : public prop {
public:
  explicit block_prop(const box<int, 2>& pixels) : prop(vec{0, 0}, 0, -1), bounds(pixels) {}
  box<int, 2> local_bounds(const vec&) const override { return bounds; }
  box<int, 2> bounds;
};

class movement_test : public test::world_test {
protected:
  void SetUp() override {
    world_test::SetUp();
    level = make_level({16, 8}, 1);
  }
  void set(int c, int r, const map_cell& cell) { level->set_cell({c, r}, 0, cell); }
  // An entity 16 x 16 pixels (128 world units) around its position, in the level at `at`.
  gc_ptr<test::test_entity> body(const vec& at, std::uint32_t flags = 0) {
    auto e = make_entity({0, 0}, 0, flags);
    e->bounds = {{-8, -8}, {8, 8}};
    e->enter_world(level, at, 0);
    return e;
  }
  gc_ptr<block_prop> block(const vec& at, const box<int, 2>& pixels, std::uint32_t flags) {
    auto p = gc_new<block_prop>(pixels);
    p->set_flags(flags);
    p->enter_world(level, at, 0);
    return p;
  }

  gc_ptr<test::test_level> level;
};

TEST_F(movement_test, SegmentGap) {
  struct row {
    vec a0, a1, s0, s1;
    int axis, direction;
    std::optional<std::int32_t> gap;
  };
  const row rows[] = {
      {{0, 0}, {0, 10}, {5, 0}, {5, 10}, 0, 1, 5},            // parallel, ahead
      {{0, 0}, {0, 10}, {-7, 2}, {-7, 30}, 0, -1, 7},         // ahead in the negative direction
      {{0, 0}, {0, 10}, {-3, 0}, {-3, 10}, 0, 1, -3},         // behind
      {{0, 0}, {0, 10}, {5, 10}, {5, 20}, 0, 1, std::nullopt},  // touching extents only
      {{0, 0}, {10, 10}, {20, 0}, {20, 10}, 0, 1, 10},        // slanted arm: nearest at its far end
      {{0, 0}, {10, 0}, {0, 7}, {10, 17}, 1, 1, 7},           // y axis, sloped segment
      {{0, 0}, {3, 0}, {0, 10}, {3, 11}, 1, 1, 10},           // floor of the exact quotient
  };
  for (const row& r : rows) {
    EXPECT_EQ(segment_gap(r.a0, r.a1, r.s0, r.s1, r.axis, r.direction), r.gap)
        << r.s0.x << "," << r.s0.y << " axis " << r.axis;
  }
}

TEST_F(movement_test, FloorsStopFallingOnlyFromTheirOpenSide) {
  set(2, 3, cell_with({top_floor}));  // (512, 768) to (768, 768)
  auto e = body({640, 600});          // bottom at 664
  EXPECT_EQ(probe_y(*e, e->pos, 200), 104);
  EXPECT_EQ(move_y(*e, 200), 104);
  EXPECT_EQ(e->pos, (vec{640, 704}));
  EXPECT_EQ(move_y(*e, 5), 0);
  // Rising is free: a floor has its solid side below.
  EXPECT_EQ(probe_y(*e, e->pos, -50), -50);
  // An entity that overlaps the line leaves it upward.
  EXPECT_EQ(probe_y(*e, {640, 740}, -30), -30);

  // The same line directed right to left is a ceiling: it does not stop a fall.
  set(2, 3, cell_with({top_ceiling}));
  EXPECT_EQ(probe_y(*e, {640, 600}, 200), 200);
  EXPECT_EQ(probe_y(*e, {640, 900}, -200), -68);
}

TEST_F(movement_test, IgnoresObstaclesAndZeroRequests) {
  for (int r = 0; r < 8; ++r) set(4, r, cell_with({left_wall}));
  auto e = body({900, 640});
  EXPECT_EQ(probe_x(*e, e->pos, 300), 60);
  EXPECT_EQ(probe_x(*e, e->pos, 0), 0);
  e->add_flags(entity_flags::ignores_obstacles);
  EXPECT_EQ(probe_x(*e, e->pos, 300), 300);
  // Out of any level nothing collides.
  auto loose = make_entity({0, 0}, 0, 0);
  EXPECT_EQ(probe_x(*loose, {900, 640}, 300), 300);
}

TEST_F(movement_test, WallBelowThePositionCatchesTheFullSide) {
  set(4, 3, cell_with({left_wall}));  // x = 1024, y from 1024 up to 768
  auto e = body({900, 740});          // box [836, 964) x [676, 804)
  // The diamond's lower arm would reach the wall at x 936 only; the box's side is at 964.
  EXPECT_EQ(probe_x(*e, e->pos, 200), 60);
  // Entirely above the wall, nothing stops it.
  EXPECT_EQ(probe_x(*e, {900, 600}, 200), 200);
  // Rectangular bounds use the leading side.
  e->add_flags(entity_flags::rectangular_bounds);
  EXPECT_EQ(probe_x(*e, e->pos, 200), 60);
}

TEST_F(movement_test, FreeLedgeCornerCatchesTheFlatBottom) {
  set(2, 3, cell_with({top_floor}));  // a ledge ending at (768, 768)
  auto e = body({800, 600});          // box x [736, 864), bottom 664
  EXPECT_TRUE(is_free_segment_end(*level, {768, 768}, 0, false, 1));
  EXPECT_EQ(probe_y(*e, e->pos, 200), 104);
  // A continuing floor in the next cell makes the end a seam.
  set(3, 3, cell_with({top_floor}));
  EXPECT_FALSE(is_free_segment_end(*level, {768, 768}, 0, false, 1));
  EXPECT_FALSE(is_free_segment_end(*level, {768, 768}, 0, false, 0));
  EXPECT_TRUE(is_free_segment_end(*level, {768, 768}, 0, true, 0));  // no ceiling there
  EXPECT_TRUE(is_free_segment_end(*level, {770, 768}, 0, false, 0));  // off the edge grid
}

TEST_F(movement_test, SeamBetweenSlopedFloorsUsesTheSlantedArm) {
  // Two descending slopes continuing each other at (768, 768): a falling entity whose position is
  // right of the seam rests on the second slope, not on the first one's end.
  set(2, 2, cell_with({falling_slope}));  // (512, 512) to (768, 768)
  set(3, 3, cell_with({falling_slope}));  // (768, 768) to (1024, 1024)
  auto e = body({800, 500});              // diamond bottom vertex at (800, 564)
  // The second slope is at y 800 under x 800: the bottom vertex meets it after 236.
  EXPECT_EQ(probe_y(*e, e->pos, 400), 236);
}

TEST_F(movement_test, WeakEdgesEndTheListForEntitiesThatIgnoreThem) {
  set(2, 2, cell_with({top_floor, weak_edge_bit | falling_slope, left_wall}));
  const box<int, 2> region{{512, 512}, {768, 768}};
  EXPECT_EQ(collect_collision_segments(*level, region, 0, entity_flags::ignores_weak_obstacles, false).size(), 1u);
  const auto& all = collect_collision_segments(*level, region, 0, 0, false);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], (collision_segment{512, 512, 768, 512}));
  EXPECT_EQ(all[1], (collision_segment{512, 512, 768, 768}));
  EXPECT_EQ(all[2], (collision_segment{512, 768, 512, 512}));
  // The surface gathering reads weak edges too.
  EXPECT_EQ(collect_surface_segments(*level, region, 0, false).size(), 3u);
}

TEST_F(movement_test, DualProbeFallsPastWeakFloorsUnderOneSideOnly) {
  set(2, 3, cell_with({weak_edge_bit | top_floor}));  // weak floor (512, 768) to (768, 768)
  auto e = body({800, 600});                          // box x [736, 864): only its left strip is over it
  EXPECT_EQ(probe_y(*e, e->pos, 200), 104);
  e->add_flags(entity_flags::dual_probe);
  EXPECT_EQ(probe_y(*e, e->pos, 200), 200);
  EXPECT_EQ(probe_y(*e, e->pos, -20), -20);  // rising is probed as usual
  // Under both strips the weak floor holds.
  set(3, 3, cell_with({weak_edge_bit | top_floor}));
  EXPECT_EQ(probe_y(*e, e->pos, 200), 104);
  // A strong floor under one strip still holds the whole body.
  set(3, 3, cell_with({}));
  set(2, 3, cell_with({top_floor}));
  EXPECT_EQ(probe_y(*e, e->pos, 200), 104);
}

TEST_F(movement_test, PhaseEdgesAndObstacleEntities) {
  // A phase-dependent cell uses its phase edges while its zone's phase is in [128, 384).
  map_cell c = cell_with({top_floor});
  c.phase_dependent = true;
  c.edges[1] = {};
  c.zone = qstring("ghostly");
  set(2, 3, c);
  auto e = body({640, 600});
  EXPECT_EQ(probe_y(*e, e->pos, 200), 104);
  level->zone_phases[qstring("ghostly")] = 256;
  EXPECT_EQ(probe_y(*e, e->pos, 200), 200);
  level->zone_phases[qstring("ghostly")] = 384;
  EXPECT_EQ(probe_y(*e, e->pos, 200), 104);

  // An obstacle entity's top side holds what falls on it; a non-obstacle does not.
  set(2, 3, cell_with({}));
  auto crate = make_entity({0, 0}, 0, entity_flags::collidable);
  crate->bounds = {{-16, 0}, {16, 16}};
  crate->enter_world(level, {640, 720}, 0);
  EXPECT_EQ(probe_y(*e, e->pos, 200), 200);
  crate->add_flags(entity_flags::obstacle);
  EXPECT_EQ(probe_y(*e, e->pos, 200), 56);
  e->add_flags(entity_flags::ignores_obstacles);
  EXPECT_EQ(probe_y(*e, e->pos, 200), 200);
}

TEST_F(movement_test, ZoneBordersStopRestrictedEntitiesBothWays) {
  level->add_zone(qstring("a"), {{0, 0}, {4, 8}}, 0, 1);
  level->add_zone(qstring("b"), {{4, 0}, {16, 8}}, 0, 1);
  auto e = body({900, 640}, entity_flags::restrict_zone);
  EXPECT_EQ(probe_x(*e, e->pos, 200), 60);
  EXPECT_EQ(probe_x(*e, {1150, 640}, -200), -62);
  auto free_mover = body({900, 640});
  EXPECT_EQ(probe_x(*free_mover, free_mover->pos, 200), 200);
  // Equal zones add no wall.
  level->add_zone(qstring("a"), {{0, 0}, {16, 8}}, 0, 1);
  EXPECT_EQ(probe_x(*e, e->pos, 200), 200);
}

TEST_F(movement_test, WaterRestrictions) {
  for (int r = 2; r < 8; ++r) set(2, r, cell_with({}, 0x80));
  auto swimmer = body({640, 700}, entity_flags::restrict_in_water);
  EXPECT_EQ(move_y(*swimmer, -300), -188);  // stops at the bottom of the dry row 1
  EXPECT_EQ(swimmer->pos.y, 512);
  EXPECT_EQ(move_y(*swimmer, -10), 0);

  for (int r = 2; r < 3; ++r) set(2, r, cell_with({}));
  auto walker = body({640, 500}, entity_flags::restrict_out_of_water);  // bottom 564
  EXPECT_EQ(move_y(*walker, 300), 204);  // bottom on the top of water row 3
  EXPECT_EQ(walker->world_bounds().max.y, 768);
  EXPECT_EQ(move_y(*walker, 10), 0);
  EXPECT_EQ(move_y(*walker, -10), -10);
}

TEST_F(movement_test, ProbeDirection) {
  set(2, 3, cell_with({top_floor}));
  auto e = body({640, 700});  // bottom 764: 4 above the floor
  EXPECT_EQ(probe_direction(*e, 2, 10), 10);
  EXPECT_EQ(probe_direction(*e, 4, 10), 4);
  EXPECT_EQ(probe_direction(*e, 3, 10), 10);
  EXPECT_EQ(probe_direction(*e, 0, 10), 10);
  EXPECT_EQ(e->pos, (vec{640, 700}));
  EXPECT_THROW(probe_direction(*e, 8, 1), error);
}

TEST_F(movement_test, MoveAlongHalvesTheRest) {
  for (int r = 0; r < 8; ++r) set(4, r, cell_with({left_wall}));
  auto e = body({958, 640});  // right side 2 units from the wall
  EXPECT_EQ(move_along(*e, {5, -3}, 1), 2);
  EXPECT_EQ(e->pos, (vec{960, 638}));
  EXPECT_EQ(move_along(*e, {0, -3}, 1), 0);
  EXPECT_EQ(move_along(*e, {-5, -3}, 1), -5);
  EXPECT_EQ(e->pos, (vec{955, 635}));
}

TEST_F(movement_test, WalkFollowsSlopesDownAndUp) {
  set(1, 2, cell_with({top_floor}));      // (256, 512) to (512, 512)
  set(2, 2, cell_with({falling_slope}));  // (512, 512) to (768, 768)
  set(3, 3, cell_with({top_floor}));      // (768, 768) to (1024, 768)
  auto e = body({400, 448});              // standing: bottom 512
  EXPECT_EQ(walk(*e, 500, true), 500);
  EXPECT_EQ(e->pos, (vec{900, 704}));
  EXPECT_EQ(e->world_bounds().max.y, 768);
  EXPECT_EQ(walk(*e, -500, true), -500);
  EXPECT_EQ(e->pos, (vec{400, 448}));
  // Part way down the slope the bottom stays on the line.
  EXPECT_EQ(walk(*e, 212, true), 212);
  EXPECT_EQ(e->pos, (vec{612, 548}));
}

TEST_F(movement_test, WalkEndsAtTheFloorsEndUnlessAskedToGoOn) {
  set(1, 2, cell_with({top_floor}));
  auto e = body({400, 448});
  EXPECT_EQ(walk(*e, 300, true), 112);
  EXPECT_EQ(e->pos, (vec{512, 448}));
  EXPECT_EQ(walk(*e, 188, false), 188);
  EXPECT_EQ(e->pos, (vec{700, 448}));
}

TEST_F(movement_test, WalkOnCeiling) {
  set(1, 2, cell_with({top_ceiling}));  // (512, 512) back to (256, 512)
  set(2, 2, cell_with({top_ceiling}));
  auto e = body({300, 576});            // top at 512
  EXPECT_EQ(walk_on_ceiling(*e, 300), 300);
  EXPECT_EQ(e->pos, (vec{600, 576}));
  EXPECT_EQ(walk_on_ceiling(*e, 400), 168);  // the ceiling ends at 768
  EXPECT_EQ(e->pos.x, 768);
}

TEST_F(movement_test, ChildrenMoveAndLimitUnlessDetached) {
  auto parent = body({400, 400});
  auto attached = body({700, 400});
  auto detached = body({702, 700}, entity_flags::detached_move);  // 2 from the wall
  parent->add_child(attached);
  parent->add_child(detached);
  for (int r = 0; r < 8; ++r) set(3, r, cell_with({left_wall}));  // wall at x 768
  // The attached child's right side is at 764: it limits the parent to 4.
  EXPECT_EQ(probe_x(*parent, parent->pos, 50), 4);
  EXPECT_EQ(move_x(*parent, 50), 4);
  EXPECT_EQ(attached->pos, (vec{704, 400}));
  EXPECT_EQ(detached->pos, (vec{702, 700}));
  move_by(*parent, {0, -100});
  EXPECT_EQ(attached->pos, (vec{704, 300}));
  EXPECT_EQ(detached->pos, (vec{702, 700}));

  teleport(*parent, {100, 100}, false);
  EXPECT_EQ(parent->prev_pos, (vec{100, 100}));
  EXPECT_EQ(attached->pos, (vec{400, 100}));
  EXPECT_EQ(attached->prev_pos, attached->pos);
  EXPECT_EQ(detached->pos, (vec{702, 700}));
  teleport(*parent, {200, 100}, true);
  EXPECT_EQ(attached->pos, (vec{500, 100}));
  EXPECT_EQ(detached->pos, (vec{802, 700}));
  EXPECT_TRUE(can_be_placed_at(*parent, {0, 0}));
}

TEST_F(movement_test, TryMoveIsXThenY) {
  set(2, 3, cell_with({top_floor}));
  auto e = body({400, 600});
  // x first: the floor is under the box only after the x move.
  EXPECT_EQ(try_move(*e, {240, 200}), (vec{240, 104}));
  EXPECT_EQ(e->pos, (vec{640, 704}));
}

TEST_F(movement_test, PropGravityFallsLandsAndRests) {
  set(2, 3, cell_with({top_floor}));
  auto p = block({640, 600}, {{-8, -8}, {8, 8}}, entity_flags::collidable);
  int airborne = 0;
  while (apply_gravity(*p) == 0 && airborne < 100) ++airborne;
  EXPECT_GT(airborne, 0);
  EXPECT_EQ(p->world_bounds().max.y, 768);
  EXPECT_EQ(p->velocity.y, 0);
  // Resting: 1 every tick, vy keeps growing to its limit.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(apply_gravity(*p), 1);
  EXPECT_EQ(p->velocity.y, 66);
  EXPECT_EQ(p->pos.y, 704);
  // Rising into a ceiling stops and clears vy.
  set(2, 1, cell_with({edge(8, 8, 0, 8)}));  // ceiling at y 512
  p->velocity.y = -100;
  EXPECT_EQ(apply_gravity(*p), 0);
  EXPECT_EQ(p->pos.y, 607);
  p->velocity.y = -100;
  apply_gravity(*p);
  EXPECT_EQ(p->pos.y, 576);
  p->velocity.y = -100;
  EXPECT_EQ(apply_gravity(*p), 0);
  EXPECT_EQ(p->velocity.y, 0);
}

TEST_F(movement_test, CharacterCatchesALedgeInFront) {
  set(4, 2, cell_with({top_floor, left_wall}));  // a block from (1024, 512)
  // Beside the block, the top 20 units above the block's top.
  auto p = block({960, 556}, {{-8, -8}, {8, 8}}, entity_flags::collidable);  // box [896, 1024) x [492, 620)
  p->velocity.y = 25;                                                         // 28 after gravity
  EXPECT_EQ(apply_gravity(*p, true), 2);
  EXPECT_EQ(p->world_bounds().min.y, 512);
  // Without ledge grabbing the same fall goes on by vy.
  teleport(*p, {960, 556}, false);
  p->velocity.y = 25;
  EXPECT_EQ(apply_gravity(*p, false), 0);
  EXPECT_EQ(p->pos.y, 584);
  // Facing away there is nothing to catch.
  teleport(*p, {960, 556}, false);
  p->dir = false;
  p->velocity.y = 25;
  EXPECT_EQ(apply_gravity(*p, true), 0);
  EXPECT_EQ(p->pos.y, 584);
  // Something resting on the ledge (a ceiling at the same height) hides it.
  set(4, 1, cell_with({edge(8, 8, 0, 8)}));
  teleport(*p, {960, 556}, false);
  p->dir = true;
  p->velocity.y = 25;
  EXPECT_EQ(apply_gravity(*p, true), 0);
}

TEST_F(movement_test, AccelerationsAndWind) {
  auto p = block({640, 600}, {{-8, -8}, {8, 8}}, 0);
  accelerate_x(*p, 3, 10);
  EXPECT_EQ(p->velocity.x, 3);
  p->dir = false;
  accelerate_x(*p, 5, 10);
  EXPECT_EQ(p->velocity.x, -2);
  accelerate_x(*p, 0, 10);
  EXPECT_EQ(p->velocity.x, -2);
  accelerate_x(*p, 50, 10);
  EXPECT_EQ(p->velocity.x, -10);
  level->add_zone(qstring("windy"), {{0, 0}, {16, 8}}, 0, 1);
  level->zone_winds[qstring("windy")] = {4, 0};
  accelerate_x(*p, 50, 10);
  EXPECT_EQ(p->velocity.x, -6);
  accelerate_x(*p, 50, 0);  // no target speed: no wind either
  EXPECT_EQ(p->velocity.x, 0);
  accelerate_y(*p, 4, -10);
  EXPECT_EQ(p->velocity.y, -4);
  accelerate_y(*p, 40, 7);
  EXPECT_EQ(p->velocity.y, 7);
}

TEST_F(movement_test, PlatformCarriesRiders) {
  auto platform = block({1000, 608}, {{-16, -1}, {16, 3}}, entity_flags::collidable);  // top 600
  auto rider = block({1000, 600}, {{-4, -8}, {0, 0}}, entity_flags::collidable | entity_flags::pushable);
  auto not_pushable = block({1050, 600}, {{-2, -8}, {2, 0}}, entity_flags::collidable);
  EXPECT_EQ(move_platform(*platform, {0, 0}), (vec{0, 0}));
  EXPECT_EQ(move_platform(*platform, {10, -10}), (vec{10, -10}));
  EXPECT_EQ(platform->pos, (vec{1010, 598}));
  EXPECT_EQ(rider->pos, (vec{1010, 590}));
  EXPECT_EQ(not_pushable->pos, (vec{1050, 600}));
  EXPECT_EQ(move_platform(*platform, {0, 30}), (vec{0, 30}));
  EXPECT_EQ(rider->pos, (vec{1010, 620}));

  // A ceiling 4 units above the platform's top blocks its rise: the rider, raised first by 10, is
  // lowered back by 6.
  set(3, 2, cell_with({edge(8, 8, 0, 8)}));
  set(4, 2, cell_with({edge(8, 8, 0, 8)}));
  teleport(*platform, {1010, 780}, false);  // top 772
  rider->bounds = {{-4, -8}, {0, 12}};
  teleport(*rider, {1010, 676}, false);  // bottom on the platform's top, 772
  EXPECT_EQ(move_platform(*platform, {0, -10}), (vec{0, -4}));
  EXPECT_EQ(platform->pos.y, 776);
  EXPECT_EQ(rider->pos.y, 672);
  EXPECT_EQ(rider->world_bounds().max.y, 768);
}

}  // namespace
}  // namespace fenmoor::tallow
