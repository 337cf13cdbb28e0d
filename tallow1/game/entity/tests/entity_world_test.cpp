// Entity world membership: entering and leaving levels, the grid link, activation, layers and the
// location queries.

#include "tallow1/game/entity/anti_water_zone.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow {
namespace {

using test::make_entity;
using test::make_level;
using entity_world_test = test::world_test;

TEST_F(entity_world_test, EnteringAnotherLevelDropsTheChildren) {
  auto a = make_level();
  auto b = make_level();
  auto parent = make_entity({100, 100});
  auto child = make_entity({102, 100});
  parent->add_child(child);
  parent->enter_level(a);
  ASSERT_TRUE(child->in_world());
  EXPECT_EQ(child->get_level_state(), a);

  parent->enter_level(b);
  EXPECT_EQ(parent->get_level_state(), b);
  EXPECT_TRUE(parent->children.empty());
  EXPECT_FALSE(child->in_world());
  EXPECT_FALSE(child->parent);
  EXPECT_EQ(child->layer, -1);
  EXPECT_TRUE(test::listings(a->layers[0], *child).empty());
  EXPECT_TRUE(test::listings(a->layers[0], *parent).empty());
}

TEST_F(entity_world_test, EnteringFromOutsideTakesTheChildrenAlong) {
  auto level = make_level();
  auto parent = make_entity({10, 10});
  auto child = make_entity({12, 10});  // 16 world units right of the parent
  parent->add_child(child);
  parent->enter_world(level, {1000, 400}, 1);
  EXPECT_EQ(parent->pos, (vector<int, 2>{1000, 400}));
  EXPECT_EQ(child->pos, (vector<int, 2>{1016, 400}));
  EXPECT_EQ(child->prev_pos, child->pos);
  EXPECT_EQ(child->layer, 1);
  EXPECT_EQ(child->get_level_state(), level);
  EXPECT_EQ(child->parent, parent);
  EXPECT_FALSE(test::listings(level->layers[1], *child).empty());
  EXPECT_TRUE(child->active == false);  // active is the world update step's business

  // Leaving takes the children out as well and dissolves the links.
  parent->remove_from_world();
  EXPECT_FALSE(child->in_world());
  EXPECT_TRUE(parent->children.empty());
  EXPECT_TRUE(parent->chunk_bounds.empty());
  EXPECT_TRUE(test::listings(level->layers[1], *parent).empty());
  parent->remove_from_world();  // no effect outside a level
}

TEST_F(entity_world_test, ChildOutsideTheWorldIsReportedAndDetached) {
  auto level = make_level();
  auto parent = make_entity({10, 10});
  parent->enter_level(level);
  auto stray = make_entity({10, 10});
  parent->add_child(stray);  // added after entering: never entered
  test::log_capture log;
  parent->remove_from_world();
  EXPECT_EQ(log.count(log_level::err, "child of"), 1);
  EXPECT_FALSE(stray->parent);
  EXPECT_FALSE(parent->in_world());
}

TEST_F(entity_world_test, ActiveSetFollowsFlagIds) {
  auto level = make_level();
  auto spawned = make_entity({10, 10}, 0, entity_flags::collidable, 42);
  auto made = make_entity({10, 10}, 0, entity_flags::collidable, -1);
  spawned->enter_level(level);
  made->enter_level(level);
  EXPECT_EQ(level->spawn_flags, (std::unordered_set<std::int64_t>{42}));
  made->set_active(false);
  EXPECT_EQ(level->spawn_flags.size(), 1u);

  // Leaving the world keeps the id (the map object does not respawn) ...
  spawned->remove_from_world();
  EXPECT_TRUE(level->spawn_flags.contains(42));
  // ... deactivation of a plain entity drops both.
  spawned->enter_level(level);
  spawned->deactivate();
  EXPECT_FALSE(level->spawn_flags.contains(42));
  EXPECT_FALSE(spawned->in_world());

  auto keeper = make_entity({10, 10}, 0, entity_flags::collidable | entity_flags::persistent, 43);
  keeper->enter_level(level);
  keeper->active = true;
  keeper->deactivate();
  EXPECT_FALSE(keeper->active);
  EXPECT_TRUE(keeper->in_world());
  EXPECT_TRUE(level->spawn_flags.contains(43));
  EXPECT_FALSE(test::listings(level->layers[0], *keeper).empty());
}

TEST_F(entity_world_test, TileBoxIsClampedToTheLayer) {
  auto level = make_level({20, 12}, 1);  // 3 x 2 chunks
  auto e = make_entity({-40, -40});      // reaches over the top-left edge
  e->enter_level(level);
  EXPECT_EQ(e->tile_box, (box<int, 2>{{0, 0}, {0, 0}}));
  EXPECT_TRUE(e->chunk_bounds.empty());

  auto corner = make_entity({630, 380});  // the box [614, 646) x [364, 396) in pixels
  corner->enter_level(level);
  EXPECT_EQ(corner->tile_box, (box<int, 2>{{19, 11}, {20, 12}}));
  EXPECT_EQ(corner->chunk_bounds, (box<int, 2>{{2, 1}, {3, 2}}));

  auto big = make_entity({320, 192});
  big->relative_outer_bounds = {{-1000, -1000}, {1000, 1000}};
  big->enter_level(level);
  EXPECT_EQ(big->tile_box, (box<int, 2>{{0, 0}, {20, 12}}));
  EXPECT_EQ(test::listings(level->layers[0], *big).size(), 6u);
}

TEST_F(entity_world_test, MovingEntityStaysListedAlongItsPathForOneTick) {
  auto level = make_level({64, 32}, 1);
  auto e = make_entity({128, 128});
  e->enter_level(level);
  ASSERT_EQ(e->chunk_bounds, (box<int, 2>{{0, 0}, {1, 1}}));

  e->prev_pos = e->pos;
  e->pos.x += 8 * 300;  // into chunk column 1
  e->update_chunk_bounds();
  EXPECT_EQ(e->chunk_bounds, (box<int, 2>{{0, 0}, {2, 1}}));
  EXPECT_EQ(test::listings(level->layers[0], *e).size(), 2u);

  e->prev_pos = e->pos;  // next tick, standing still
  e->update_chunk_bounds();
  EXPECT_EQ(e->chunk_bounds, (box<int, 2>{{1, 0}, {2, 1}}));
  const std::vector<std::pair<vector<int, 2>, int>> expected = {{{1, 0}, 1}};
  EXPECT_EQ(test::listings(level->layers[0], *e), expected);
}

TEST_F(entity_world_test, ReenteringWithTheSameBoxIsListedAgain) {
  auto level = make_level();
  auto e = make_entity({100, 100});
  e->enter_level(level);
  e->remove_from_world();
  e->enter_world(level, {800, 800}, 0);
  EXPECT_FALSE(test::listings(level->layers[0], *e).empty());
}

TEST_F(entity_world_test, SetLayerMovesTheGridEntriesAndTheChildren) {
  test::test_host host;
  auto level = make_level({64, 32}, 3);
  auto parent = make_entity({100, 100});
  auto child = make_entity({100, 100});
  parent->add_child(child);
  parent->enter_level(level);
  const box<int, 2> chunks = parent->chunk_bounds;
  parent->set_layer(2);
  EXPECT_EQ(parent->layer, 2);
  EXPECT_EQ(child->layer, 2);
  EXPECT_TRUE(test::listings(level->layers[0], *parent).empty());
  EXPECT_FALSE(test::listings(level->layers[2], *parent).empty());
  EXPECT_FALSE(test::listings(level->layers[2], *child).empty());
  EXPECT_EQ(parent->chunk_bounds, chunks);
  EXPECT_EQ(host.layer_changes.size(), 2u);

  // A layer the level lacks is refused; the entity stays where it was.
  parent->set_layer(-1);
  EXPECT_EQ(parent->layer, 2);
  EXPECT_FALSE(test::listings(level->layers[2], *parent).empty());
  parent->set_layer(1);
  EXPECT_FALSE(test::listings(level->layers[1], *parent).empty());

  // Writing the attribute does the same.
  child->set_attribute(qstring("layer"), quillon::value(0));
  EXPECT_FALSE(test::listings(level->layers[0], *child).empty());
}

TEST_F(entity_world_test, ZoneWindAndZoneBounds) {
  auto level = make_level({64, 32}, 1);
  level->add_zone(qstring("cave"), {{2, 2}, {6, 5}}, 0, 1);
  level->zone_winds[qstring("cave")] = {7, 0};
  auto e = make_entity({100, 100});  // tile (3, 3)
  EXPECT_TRUE(e->get_zone().empty());
  EXPECT_TRUE(e->zone_info().empty());
  e->enter_level(level);
  EXPECT_EQ(e->get_zone(), qstring("cave"));
  EXPECT_EQ(e->zone_info(), (box<int, 2>{{512, 512}, {1536, 1280}}));
  EXPECT_EQ(e->zone_wind_vector(), (vector<int, 2>{7, 0}));
  e->shift_position({-8 * 100, 0});
  EXPECT_TRUE(e->get_zone().empty());
}

TEST_F(entity_world_test, WaterFireAndTheAntiWaterZone) {
  auto level = make_level({64, 32}, 1);
  map_cell water;
  water.zone = qstring("lake");
  water.tile_flags = {map_cell_flags::water, map_cell_flags::fire};
  water.phase_dependent = true;
  level->set_cell({3, 3}, 0, water);
  auto e = make_entity({100, 100});  // tile (3, 3)
  EXPECT_FALSE(e->is_underwater(0));
  e->enter_level(level);
  EXPECT_TRUE(e->is_underwater(0));
  EXPECT_FALSE(e->is_underwater(32));  // one tile down: dry
  EXPECT_FALSE(e->touches_fire_cell());

  // In the zone's phantasmal state the phase byte applies.
  level->zone_phases[qstring("lake")] = 256;
  EXPECT_FALSE(e->is_underwater(0));
  EXPECT_TRUE(e->touches_fire_cell());
  level->zone_phases[qstring("lake")] = 384;
  EXPECT_TRUE(e->is_underwater(0));
  level->zone_phases.clear();

  // An anti-water zone dries entities drawn at a depth up to its z.
  std::string stream = test::write_stream(make_entity({0, 0}), serializer::text_mode);
  const auto at = stream.find("test::entity");
  ASSERT_NE(at, std::string::npos);
  stream.replace(at, std::string("test::entity").size(), "::fenmoor::tallow::anti_water_zone");
  auto zone = dynamic_pointer_cast<anti_water_zone>(test::read_stream(stream));
  ASSERT_TRUE(zone);
  zone->relative_outer_bounds = {{-64, -64}, {64, 64}};
  zone->z = 16;
  zone->enter_world(level, e->pos, 0);
  EXPECT_FALSE(e->is_underwater(0));
  zone->z = 15;
  EXPECT_TRUE(e->is_underwater(0));
  e->depth = 10;
  EXPECT_FALSE(e->is_underwater(0));
}

// Only a zone listed where the probe is dries it: in the entity's own level, on its layer, while
// in the world; each of several zones counts, and one leaving does not hide the others.
TEST_F(entity_world_test, AnAntiWaterZoneDriesOnlyItsOwnLevelAndLayer) {
  map_cell water;
  water.tile_flags = {map_cell_flags::water, map_cell_flags::water};
  auto level = make_level({64, 32}, 2);
  auto other_level = make_level({64, 32}, 2);
  for (const auto& l : {level, other_level}) {
    for (int layer = 0; layer < 2; ++layer) {
      l->set_cell({3, 3}, layer, water);
      l->set_cell({3, 4}, layer, water);
    }
  }
  auto e = make_entity({100, 100});  // tile (3, 3)
  e->enter_level(level);
  ASSERT_TRUE(e->is_underwater(0));

  std::string stream = test::write_stream(make_entity({0, 0}), serializer::text_mode);
  stream.replace(stream.find("test::entity"), std::string("test::entity").size(), "::fenmoor::tallow::anti_water_zone");
  const auto make_zone = [&] {
    auto zone = dynamic_pointer_cast<anti_water_zone>(test::read_stream(stream));
    zone->relative_outer_bounds = {{-8, -8}, {8, 8}};
    zone->z = 100;
    return zone;
  };
  auto first = make_zone();
  auto second = make_zone();

  first->enter_world(other_level, e->pos, 0);
  second->enter_world(level, e->pos, 1);
  EXPECT_TRUE(e->is_underwater(0));  // another level; another layer
  e->set_layer(1);
  EXPECT_FALSE(e->is_underwater(0));
  EXPECT_TRUE(e->is_underwater(32));  // below the zone's box
  second->remove_from_world();
  EXPECT_TRUE(e->is_underwater(0));

  // Away from the probe, then over it.
  first->enter_world(level, e->pos + vector<int, 2>{8 * 200, 0}, 1);
  second->enter_world(level, e->pos, 1);
  EXPECT_FALSE(e->is_underwater(0));
  second->remove_from_world();
  EXPECT_TRUE(e->is_underwater(0));
  first->shift_position({-8 * 200, 0});
  EXPECT_FALSE(e->is_underwater(0));
  first->set_layer(0);
  EXPECT_TRUE(e->is_underwater(0));
}

TEST_F(entity_world_test, ProbeRowsRoundTowardZero) {
  auto level = make_level({64, 32}, 1);
  map_cell water;
  water.tile_flags = {map_cell_flags::water, map_cell_flags::water};
  level->set_cell({0, 0}, 0, water);
  auto e = make_entity({10, -20});  // 20 pixels above the map's top edge
  e->enter_level(level);
  EXPECT_TRUE(e->is_underwater(0));
  EXPECT_FALSE(e->is_underwater(-20));  // -40 pixels: row -1
}

TEST_F(entity_world_test, FamilyCyclesFromDamagedDataEnd) {
  auto level = make_level({64, 32}, 2);
  auto a = make_entity({10, 10});
  auto b = make_entity({12, 10});
  a->children = {b, a};  // as a damaged saved game can link them
  b->children = {a};
  a->parent = b;
  b->parent = a;
  a->child_depth = b->child_depth = 1;
  a->enter_level(level);
  EXPECT_TRUE(a->in_world());
  EXPECT_TRUE(b->in_world());
  a->set_layer(1);
  EXPECT_EQ(a->layer, 1);
  EXPECT_EQ(b->layer, 1);
  EXPECT_FALSE(drawn_before(*a, *a));
  a->remove_from_world();
  EXPECT_FALSE(a->in_world());
  EXPECT_FALSE(b->in_world());
  a->children.clear();  // break the reference cycle the test made by hand
  b->children.clear();
  a->parent = nullptr;
  b->parent = nullptr;
}

TEST_F(entity_world_test, OverlapIsStrict) {
  auto a = make_entity({0, 0}, 0);
  auto b = make_entity({32, 0}, 0);  // touches a's right edge
  auto c = make_entity({31, 0}, 1);
  EXPECT_FALSE(a->overlaps(*b, false));
  EXPECT_TRUE(a->overlaps(*c, false));
  EXPECT_FALSE(a->overlaps(*c, true));
}

}  // namespace
}  // namespace fenmoor::tallow
