// Entity queries: draw order, overlap searches, obstacle edges, zone events and swept attacks.

#include <algorithm>
#include <vector>

#include "tallow1/game/entity/entity_grid.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/entity/prop.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow {
namespace {

using test::make_entity;
using test::make_level;
using entity_queries_test = test::world_test;
using segment = collision_segment;

// Checks how entities are ordered for drawing and how they are found through the grid, through
// another entity or through a zone, comparing the results with exact lists, log counts and
// recorded calls. Outside the two pure ordering tests, entities first enter a level so that the
// layer's grid lists them, and only then is the query made. Units differ by call: entities are
// made at pixel positions worth 8 world units each, a tile is 256 units and a chunk 2048. With the
// default bounds of 128 units to each side, an entity made at pixel 100 covers [672, 928).
// Creation order matters too, since it settles ties in the draw order.
gc_ptr<test::test_entity> with_depth(int depth) {
  auto e = make_entity({0, 0});
  e->depth = depth;
  return e;
}

// The smaller depth is drawn first. At equal depths the entity made first wins, and an entity is
// not before itself, so the comparison is a strict order that sorting and sorted insertion can
// rely on.
TEST_F(entity_queries_test, DrawOrderOfTopLevelEntities) {
  auto back = with_depth(10);
  auto front = with_depth(16);
  EXPECT_TRUE(drawn_before(*back, *front));
  EXPECT_FALSE(drawn_before(*front, *back));
  auto first = with_depth(16);
  auto second = with_depth(16);
  EXPECT_TRUE(drawn_before(*first, *second));
  EXPECT_FALSE(drawn_before(*second, *first));
  EXPECT_FALSE(drawn_before(*first, *first));
}

// Between a parent and its child the sign of the child's depth decides: -1 puts it before the
// parent, 0 and 16 put it after. The parent's own depth of 16 plays no part, or the equal depths
// of parent and ahead would need a tie-break.
TEST_F(entity_queries_test, DrawOrderAlongTheFamily) {
  auto parent = with_depth(16);
  auto behind = with_depth(-1);
  auto level_with = with_depth(0);
  auto ahead = with_depth(16);
  parent->add_child(behind);
  parent->add_child(level_with);
  parent->add_child(ahead);
  EXPECT_TRUE(drawn_before(*behind, *parent));
  EXPECT_FALSE(drawn_before(*parent, *behind));
  EXPECT_TRUE(drawn_before(*parent, *level_with));
  EXPECT_TRUE(drawn_before(*parent, *ahead));

  // A grandchild follows its branch's sign, not its own.
  auto grandchild = with_depth(50);
  // The depth of 50 would put this one after the parent if it counted, but its branch hangs on a
  // child with depth -1, so the whole branch comes first.
  behind->add_child(grandchild);
  EXPECT_TRUE(drawn_before(*grandchild, *parent));
  auto other_grandchild = with_depth(-50);
  // The mirrored case: -50 under a branch of depth 16 still comes after the parent.
  ahead->add_child(other_grandchild);
  EXPECT_TRUE(drawn_before(*parent, *other_grandchild));

  // Siblings by child index alone, whatever their draw depths.
  EXPECT_TRUE(drawn_before(*ahead, *level_with) == false);
  EXPECT_TRUE(drawn_before(*level_with, *ahead));
  // Depths 99 and 1 would reverse this pair if siblings were compared by depth; the order of the
  // add_child calls wins.
  auto deep_first = with_depth(99);
  auto shallow_second = with_depth(1);
  auto p2 = with_depth(16);
  p2->add_child(deep_first);
  p2->add_child(shallow_second);
  EXPECT_TRUE(drawn_before(*deep_first, *shallow_second));
  // Cousins are ordered as their top-level ancestors.
  auto top_back = with_depth(5);
  auto nephew = with_depth(-100);
  top_back->add_child(nephew);
  // Both sides are true because the top-level depths are 5 and 16; the nephew's own -100 is not
  // what decides.
  EXPECT_TRUE(drawn_before(*nephew, *grandchild) == drawn_before(*top_back, *parent));
  EXPECT_TRUE(drawn_before(*nephew, *ahead));
}

// The box is given in chunks, not world units. The three near entities lie in chunk 0, while x =
// 60 * 256 = 15360 falls in chunk 7, outside the box. Depth 5 comes first, then the two at 20 in
// creation order.
TEST_F(entity_queries_test, ForEachInBoxBuildsTheDrawList) {
  auto level = make_level({64, 32}, 1);
  auto a = with_depth(20);
  auto b = with_depth(5);
  auto c = with_depth(20);
  auto far_away = with_depth(0);
  for (const auto& e : {a, b, c}) e->enter_world(level, {1000, 1000}, 0);
  far_away->enter_world(level, {60 * 256, 1000}, 0);
  std::vector<gc_ptr<entity>> list;
  level->layers[0].for_each_in_box({{0, 0}, {2, 2}}, list);
  EXPECT_EQ(list, (std::vector<gc_ptr<entity>>{b, a, c}));

  // Into a list in draw order, each goes after the entries it is not drawn before.
  auto d = with_depth(10);
  auto last = with_depth(20);
  auto first = with_depth(-5);
  // x = 7144 is chunk 3, so the second query meets only these three. They enter in a different
  // order than they are drawn in, which shows that the place in the list comes from the draw
  // order.
  for (const auto& e : {last, d, first}) e->enter_world(level, {3 * 2048 + 1000, 1000}, 0);
  level->layers[0].for_each_in_box({{3, 0}, {4, 1}}, list);
  // The list is added to, not replaced. The entity named last shares depth 20 with a and c but was
  // made after them, so it goes behind both.
  EXPECT_EQ(list, (std::vector<gc_ptr<entity>>{first, b, d, a, c, last}));
}

// Only the collidable flag admits an entity here; being an obstacle neither admits it nor keeps it
// out. All four share one place, so the flags alone make the difference.
TEST_F(entity_queries_test, EntitiesInBoxTakesOverlappingCollidables) {
  auto level = make_level({64, 32}, 1);
  auto solid = make_entity({100, 100}, 0, entity_flags::collidable);
  auto wall_only = make_entity({100, 100}, 0, entity_flags::obstacle);
  auto both = make_entity({100, 100}, 0, entity_flags::obstacle | entity_flags::collidable);
  auto plain = make_entity({100, 100}, 0, 0);
  for (const auto& e : {solid, wall_only, both, plain}) e->enter_level(level);
  const entity_grid& grid = level->layers[0];
  const box<int, 2> world = solid->world_bounds();
  EXPECT_EQ(grid.entities_in_box(world), (std::vector<gc_ptr<entity>>{solid, both}));
  // Touching only along an edge is no overlap.
  EXPECT_TRUE(grid.entities_in_box({{world.max.x, world.min.y}, {world.max.x + 50, world.max.y}}).empty());

  // The warning prints tiles rather than world units: x from -500 to -1 rounds outward to -2:0 at
  // 256 units per tile, and y from 0 to 100 becomes 0:1.
  test::log_capture log;
  EXPECT_TRUE(grid.entities_in_box({{-500, 0}, {-1, 100}}).empty());
  EXPECT_EQ(log.count(log_level::wrn, "Checking for entities outside layer, at (-2:0, 0:1) (layer bounds (0:64, 0:32))"), 1);
  // This box also starts left of the layer but overlaps it, and the count of warnings stays at
  // one.
  grid.entities_in_box({{-500, 0}, {800, 900}});
  EXPECT_EQ(log.count(log_level::wrn, "Checking for entities outside layer"), 1);
}

// A collidable entity that counts how often its bounds are asked for.
class counted_bounds_entity : public test::test_entity {
public:
  explicit counted_bounds_entity(const vector<int, 2>& pixels)
      : test_entity(pixels, 0, -1, entity_flags::collidable) {}
  // Hands back the base class's answer unchanged, so counting cannot alter what a query finds.
  box<int, 2> local_bounds(const vector<int, 2>& at) const override {
    ++asked;
    return test_entity::local_bounds(at);
  }
  // Mutable because local_bounds is const; the test sets it back to 0 before each filtered query.
  mutable int asked = 0;
};

// The filtered query must equal the plain query with the refused entries struck out, in the same
// order, and must decide on the filter before it asks an entity for its bounds.
TEST_F(entity_queries_test, EntitiesInBoxWithAFilterKeepsTheWalkOrderAndSparesRefusedBounds) {
  auto level = make_level({64, 32}, 1);
  // Entities over four chunks (2048 units, 256 pixels), some spanning two; every third one refused.
  std::vector<gc_ptr<counted_bounds_entity>> placed;
  for (int i = 0; i < 24; ++i) {
    auto e = gc_new<counted_bounds_entity>(vector<int, 2>{40 + 21 * i, 60 + (i * 37) % 400});
    // Sizes vary with the index, from 24 to 28 pixels wide and 20 to 26 high, so that the entities
    // do not all meet the box edges alike.
    e->bounds = {{-12 - i % 5, -10}, {12, 10 + i % 7}};
    e->enter_level(level);
    placed.push_back(e);
  }
  std::vector<const entity*> refused;
  // Takes indices 0, 3, 6 up to 21, eight of the 24 entities.
  for (std::size_t i = 0; i < placed.size(); i += 3) refused.push_back(placed[i].get());
  const auto wanted = [&](const entity& e) { return std::find(refused.begin(), refused.end(), &e) == refused.end(); };
  const entity_grid& grid = level->layers[0];
  const box<int, 2> boxes[] = {
      {{0, 0}, {8192, 8192}},        // all four chunks
      {{2000, 0}, {2100, 8192}},     // a strip over a chunk border
      {{1500, 1500}, {2600, 2600}},  // the corner of four chunks
      {{4000, 3000}, {4100, 3100}},  // within one chunk
      {{9000, 9000}, {9100, 9100}},  // nobody there
  };
  for (const box<int, 2>& b : boxes) {
    SCOPED_TRACE(::testing::Message() << b);
    std::vector<gc_ptr<entity>> expected;
    for (const gc_ptr<entity>& e : grid.entities_in_box(b))
      if (wanted(*e)) expected.push_back(e);
    // The counters are reset after the plain query above, which has no filter to spare the refused
    // entities; resetting earlier would mix its calls into the check below.
    for (const auto& e : placed) e->asked = 0;
    EXPECT_EQ(grid.entities_in_box(b, wanted), expected);
    // The cast holds because refused is filled from placed alone, whose elements are all of this
    // class.
    for (const entity* r : refused) EXPECT_EQ(static_cast<const counted_bounds_entity*>(r)->asked, 0);
  }

  test::log_capture log;
  EXPECT_TRUE(grid.entities_in_box({{-500, 0}, {-1, 100}}, wanted).empty());
  EXPECT_EQ(log.count(log_level::wrn, "Checking for entities outside layer"), 1);
}

// Takes two boxes: the first in chunks selects the cells, the second in world units clips the
// sides. The order is top, right, bottom, left with y growing downward, each side starting where
// the one before ended. The collidable entity in the same place adds nothing.
TEST_F(entity_queries_test, ObstacleEdgesRunClockwiseAndClipToTheQuery) {
  auto level = make_level({64, 32}, 1);
  auto wall = make_entity({100, 100}, 0, entity_flags::obstacle);
  wall->enter_level(level);
  auto solid = make_entity({100, 100}, 0, entity_flags::collidable);
  solid->enter_level(level);
  const box<int, 2> w = wall->world_bounds();  // [672, 928) on both axes
  std::vector<segment> edges;
  level->layers[0].collect_obstacle_edges({{0, 0}, {1, 1}}, {{0, 0}, {2000, 2000}}, edges);
  EXPECT_EQ(edges, (std::vector<segment>{{w.min.x, w.min.y, w.max.x, w.min.y},
                                         {w.max.x, w.min.y, w.max.x, w.max.y},
                                         {w.max.x, w.max.y, w.min.x, w.max.y},
                                         {w.min.x, w.max.y, w.min.x, w.min.y}}));
  // The left half, full height: top and bottom clipped, no right side; appended to what is there.
  const int mid = (w.min.x + w.max.x) / 2;
  // The query spans x from 0 to 800 and y from 672 to 928. Top and bottom are cut at 800 and the
  // right side at 928 is out of reach, so three segments join the four already there. Sides lying
  // exactly on the query's border are kept, unlike the edge contact that entities_in_box ignores.
  level->layers[0].collect_obstacle_edges({{0, 0}, {1, 1}}, {{0, w.min.y}, {mid, w.max.y}}, edges);
  ASSERT_EQ(edges.size(), 7u);
  EXPECT_EQ(edges[4], (segment{w.min.x, w.min.y, mid, w.min.y}));
  EXPECT_EQ(edges[5], (segment{mid, w.max.y, w.min.x, w.max.y}));
  EXPECT_EQ(edges[6], (segment{w.min.x, w.max.y, w.min.x, w.min.y}));

  // An entity made an obstacle in the level gives its sides; one that stops being one, none.
  edges.clear();
  // The flags change while both entities are listed in the grid, and the next query has to see it.
  // The two swap roles, so the four edges found now belong to solid.
  solid->set_flags(entity_flags::collidable | entity_flags::obstacle);
  wall->set_flags(entity_flags::collidable);
  level->layers[0].collect_obstacle_edges({{0, 0}, {1, 1}}, {{0, 0}, {2000, 2000}}, edges);
  EXPECT_EQ(edges.size(), 4u);
  edges.clear();
  solid->set_flags(entity_flags::collidable);
  level->layers[0].collect_obstacle_edges({{0, 0}, {1, 1}}, {{0, 0}, {2000, 2000}}, edges);
  EXPECT_TRUE(edges.empty());
}

// The entity covers x [672, 928). The near one starts at 752 and overlaps, while the one at pixel
// 132 starts at 928 and only touches. The argument is an absolute layer number, and one outside
// the level's two layers gives an empty list.
TEST_F(entity_queries_test, FindOverlappingLeavesOutTheEntity) {
  auto level = make_level({64, 32}, 2);
  auto e = make_entity({100, 100}, 0, entity_flags::collidable);
  auto near = make_entity({110, 100}, 0, entity_flags::collidable);
  auto upstairs = make_entity({100, 100}, 1, entity_flags::collidable);
  auto edge = make_entity({132, 100}, 0, entity_flags::collidable);
  for (const auto& x : {e, near, upstairs, edge}) x->enter_level(level);
  EXPECT_EQ(e->find_overlapping(0), (std::vector<gc_ptr<entity>>{near}));
  EXPECT_EQ(e->find_overlapping(1), (std::vector<gc_ptr<entity>>{upstairs}));
  EXPECT_TRUE(e->find_overlapping(-1).empty());
  EXPECT_TRUE(e->find_overlapping(2).empty());
}

// The relative box is in world units from the prop's position. Facing left, 16 to 64 turns into
// 1000 - 64 = 936 up to 1000 - 16 = 984.
TEST_F(entity_queries_test, RelativeBoxIsMirroredForALeftFacingProp) {
  auto level = make_level({64, 32}, 1);
  auto p = gc_new<prop>(vector<int, 2>{125, 10}, 0, -1);  // x = 1000 world units
  p->enter_level(level);
  p->set_facing(false);
  auto target = make_entity({0, 10}, 0, 0);
  target->bounds = {{0, -1}, {1, 1}};
  std::vector<int> seen_x;
  // Values on both sides of each limit: at 935 the target covers [935, 943) and still reaches in,
  // while at 984 it starts where the box ends and is not found.
  for (const int x : {935, 936, 983, 984}) {
    target->enter_world(level, {x, 80}, 0);
    const gc_ptr<entity> found = p->for_each_in_relative_box(
        {{16, -8}, {64, 8}}, [&](const gc_ptr<entity>& e) { return e == target; });
    if (found) seen_x.push_back(x);
  }
  // Searched x from 936 to 984 (the target spans [x, x + 8)).
  EXPECT_EQ(seen_x, (std::vector<int>{935, 936, 983}));

  // The first in walk order that the predicate accepts, or null; the prop itself is offered too.
  std::vector<const entity*> offered;
  // A predicate that refuses everything makes the search run to its end, so it is offered both the
  // prop and the target.
  const gc_ptr<entity> none = p->for_each_in_relative_box({{-4000, -4000}, {4000, 4000}}, [&](const gc_ptr<entity>& e) {
    offered.push_back(e.get());
    return false;
  });
  EXPECT_FALSE(none);
  EXPECT_EQ(offered.size(), 2u);
  // The empty predicate throws when it is called, which happens here because the box holds
  // entities to offer.
  EXPECT_THROW(p->for_each_in_relative_box({{-4000, -4000}, {4000, 4000}}, {}), std::bad_function_call);
}

// The zone covers tiles 0 to 16 by 0 to 8 on layer 0, which is x below 4096 and y below 2048 in
// world units. An entity receives the event if it is active, is not the one passed as the
// exception and has its position in the zone.
TEST_F(entity_queries_test, ZoneEventsReachActiveEntitiesStandingInTheZone) {
  auto level = make_level({64, 32}, 2);
  level->add_zone(qstring("hall"), {{0, 0}, {16, 8}}, 0, 1);
  level->active_zone = {{0, 0}, {8, 4}};
  auto cls = quillon::class_object::make();
  // Stands in for the script method and notes the first argument of each call, the entity the
  // event was sent to. The raw pointers serve only for comparing identity, and the local variables
  // keep the entities alive.
  struct counter : quillon::object {
    quillon::value call_method(const gc_ptr<quillon::execution_context>& context, const qstring& name,
                               const quillon::argument_list& args) override {
      if (name.text() != "op_call") return object::call_method(context, name, args);
      receivers.push_back(args.get(0).object_pointer());
      return quillon::value(0);
    }
    std::vector<const quillon::object*> receivers;
  };
  auto handler = gc_new<counter>();
  // The event named alarm is answered by the class method on_alarm, so this name must match the
  // events sent below.
  cls->add_member(qstring("on_alarm"), quillon::class_member_storage_class::method,
                  quillon::value(quillon::object_ptr(handler)));
  const auto member = [&](const vector<int, 2>& world, bool active) {
    auto e = make_entity({0, 0});
    e->set_class(cls);
    e->enter_world(level, world, 0);
    // Set after entering the world, so that the value wanted by the test is the one in force when
    // the event is sent.
    e->active = active;
    return e;
  };
  auto inside = member({1000, 1000}, true);
  auto sleeping = member({1100, 1000}, false);
  auto skipped = member({1200, 1000}, true);
  auto outside_zone = member({17 * 256, 1000}, true);  // inside the box's chunks, outside the zone
  // Its position, 4196, is past the zone's right edge at 4096, although its bounds stretch left
  // across that edge. It must not be among the receivers.
  auto reaching_in = member({16 * 256 + 100, 1000}, true);
  reaching_in->bounds = {{-200, -16}, {16, 16}};
  level->send_zone_event(qstring("hall"), skipped.get(), make_event(qstring("alarm")));
  EXPECT_EQ(handler->receivers, (std::vector<const quillon::object*>{inside.get()}));

  // A zone without layers addresses nobody.
  level->level->zones[qstring("hall")].bounds.max.z = 0;
  level->send_zone_event(qstring("hall"), nullptr, make_event(qstring("alarm")));
  // Still the single receiver from the first event; the second added none.
  EXPECT_EQ(handler->receivers.size(), 1u);
}

// The movement is the difference between the current and the previous position. Just after
// entering the level there is none, so no attack reaches the level at all.
TEST_F(entity_queries_test, SweptAttackOnlyWhenMoving) {
  auto level = make_level({64, 32}, 1);
  level->fake_attacks = true;
  auto e = make_entity({100, 100});
  e->enter_level(level);
  EXPECT_FALSE(e->attack_swept(qstring("stomp"), 3));
  EXPECT_TRUE(level->attacks.empty());

  // Changes pos alone and leaves the previous position behind, which gives the movement (16, -8)
  // that the request must carry.
  e->pos += vector<int, 2>{16, -8};
  // The level's answer is what attack_swept returns, so the true below comes from here.
  level->attack_answer = true;
  EXPECT_TRUE(e->attack_swept(qstring("stomp"), 3));
  ASSERT_EQ(level->attacks.size(), 1u);
  const test::attack_request& r = level->attacks[0];
  EXPECT_EQ(r.attacker, e.get());
  EXPECT_EQ(r.layer, 0);
  EXPECT_EQ(r.name, "stomp");
  EXPECT_EQ(r.value, 3);
  EXPECT_EQ(r.dx, 16.0);
  EXPECT_EQ(r.dy, -8.0);
  ASSERT_EQ(r.polygons.size(), 1u);
  const double x = e->pos.x;
  const double y = e->pos.y;
  // The attacking shape is a square of two units around the current position, here x 815 to 817
  // and y 791 to 793, and not the entity's bounds.
  EXPECT_EQ(r.polygons[0], (polygon{{x - 1, y - 1}, {x + 1, y - 1}, {x + 1, y + 1}, {x - 1, y + 1}}));
}

}  // namespace
}  // namespace fenmoor::tallow
