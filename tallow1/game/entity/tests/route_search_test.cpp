// The cell route search and the follow task that steers along it.

#include <string>
#include <vector>

#include <boost/lexical_cast.hpp>

#include "tallow1/game/entity/follow_controller.hpp"
#include "tallow1/game/entity/tests/character_world.hpp"

namespace fenmoor::tallow {
namespace {

using test::make_cell;

class route_search : public test::world_test {
protected:
  void SetUp() override {
    world_test::SetUp();
    level = test::make_level({96, 12}, 2);
    // A floor along the top of row 5 on both layers: row 4 is where characters stand.
    for (int layer = 0; layer < 2; ++layer)
      for (int x = 0; x < 96; ++x) level->set_cell({x, 5}, layer, make_cell({test::floor_edge}));
  }
  std::vector<nav_cell> route(const nav_cell& from, const nav_cell& to) {
    const resource_lock<tile_map_t> lock = level->tile_map.lock();
    return find_route(nav_map(*lock), from, to);
  }
  gc_ptr<test::test_level> level;
};

TEST_F(route_search, cost_limit_is_checked_when_a_cell_is_expanded) {
  // Walking costs 1 a column; the goal is recognised when it is relaxed, so a goal one step beyond
  // the last expandable cost (64) is still found, two steps are not. A jump (8) from a cell of
  // cost 64 reaches 72.
  const struct {
    int goal_x;
    std::size_t expected_length;
  } cases[] = {{64, 64}, {65, 65}, {66, 0}};
  for (const auto& c : cases) EXPECT_EQ(route({0, 4, 0}, {c.goal_x, 4, 0}).size(), c.expected_length) << c.goal_x;

  level->set_cell({64, 4}, 0, make_cell({}, 0, "hj:8:0"));
  const std::vector<nav_cell> jump = route({0, 4, 0}, {72, 4, 0});
  ASSERT_EQ(jump.size(), 65u);
  EXPECT_EQ(jump[63], (nav_cell{64, 4, 0}));
  EXPECT_EQ(jump[64], (nav_cell{72, 4, 0}));

  level->set_cell({65, 4}, 0, make_cell({}, 0, "hj:8:0"));
  EXPECT_TRUE(route({0, 4, 0}, {73, 4, 0}).empty());  // 65 + 8: its jump cell is never expanded
}

TEST_F(route_search, equal_costs_go_to_the_cell_the_heap_yields_first) {
  // From (10, 4) both neighbours jump up to (10, 2) at the same cost; the left one is relaxed and
  // yielded first.
  level->set_cell({10, 3}, 0, make_cell({test::floor_edge}));
  level->set_cell({9, 4}, 0, make_cell({}, 0, "hj:1:-2"));
  level->set_cell({11, 4}, 0, make_cell({}, 0, "hj:-1:-2"));
  EXPECT_EQ(route({10, 4, 0}, {10, 2, 0}), (std::vector<nav_cell>{{9, 4, 0}, {10, 2, 0}}));

  // Tag moves come before walking: the layer passage is taken at once.
  level->set_cell({20, 4}, 0, make_cell({}, 0, "hD"));
  EXPECT_EQ(route({20, 4, 0}, {20, 4, 1}), (std::vector<nav_cell>{{20, 4, 1}}));
}

TEST_F(route_search, walls_steps_and_drops) {
  // A wall stops walking; a cell with a floor rising to the left is climbed from the right.
  level->set_cell({30, 4}, 0, make_cell({test::wall_edge}));
  EXPECT_TRUE(route({28, 4, 0}, {32, 4, 0}).empty());

  // A drop of two rows is one walking move.
  level->set_cell({41, 5}, 0, make_cell({}));
  level->set_cell({41, 7}, 0, make_cell({test::floor_edge}));
  EXPECT_EQ(route({40, 4, 0}, {41, 6, 0}), (std::vector<nav_cell>{{41, 6, 0}}));
}

TEST_F(route_search, malformed_jump_argument_throws) {
  level->set_cell({50, 4}, 0, make_cell({}, 0, "hj:x:0"));
  EXPECT_THROW(route({50, 4, 0}, {55, 4, 0}), boost::bad_lexical_cast);
}

class follow_task : public route_search {
protected:
  void SetUp() override {
    route_search::SetUp();
    host.level = level;
    c = gc_new<test::test_character>(vector<int, 2>{0, 0});
    c->state = qstring("idle");
    c->enter_world(level, {6 * 256 + 10, 4 * 256 + 128}, 1);
  }
  test::test_host host;
  gc_ptr<test::test_character> c;
};

TEST_F(follow_task, walks_to_the_middle_of_a_passage_cell_before_changing_layer) {
  level->set_cell({6, 4}, 1, make_cell({}, 0, "hd"));
  level->level->tag_positions.clear();
  level->set_cell({9, 4}, 0, make_cell({}, 0, "goal"));
  const auto task = gc_new<follow_controller>(nullptr, nullptr, nullptr, qstring("goal"));
  EXPECT_EQ(task->target_cell, (nav_cell{9, 4, 0}));
  task->local_target = nav_cell{6, 4, 1};
  c->controller = task;

  c->dir = true;
  task->update(c);  // left of the middle: keep walking right
  EXPECT_EQ(c->input_vector, (vector<int, 2>{1, 0}));
  EXPECT_EQ(c->layer, 1);

  c->pos.x = 6 * 256 + 128;  // past h + 127: plan, and the route goes through the passage
  c->input_vector = {0, 0};
  task->update(c);
  EXPECT_EQ(c->layer, 0);
  EXPECT_EQ(task->local_target, (nav_cell{6, 4, 0}));

  c->set_layer(1);
  c->dir = false;
  c->pos.x = 6 * 256 + 129;  // facing left: walk until at most h + 128
  task->local_target = nav_cell{6, 4, 1};
  c->input_vector = {0, 0};
  task->update(c);
  EXPECT_EQ(c->input_vector, (vector<int, 2>{-1, 0}));
}

TEST_F(follow_task, plans_every_16_updates_and_finishes_on_the_target_cell) {
  const auto done = gc_new<test::count_action>();
  const auto task = gc_new<follow_controller>(done, nullptr, nullptr, qstring());
  task->target_cell = {8, 4, 1};
  c->controller = task;
  for (int i = 0; i < 15; ++i) task->update(c);
  EXPECT_FALSE(task->local_target);
  task->update(c);
  EXPECT_EQ(task->local_target, (nav_cell{7, 4, 1}));
  EXPECT_EQ(c->input_vector.x, 1);

  c->pos.x = 8 * 256 + 100;
  for (int i = 0; i < 20 && c->controller; ++i) task->update(c);
  EXPECT_FALSE(c->controller);
  EXPECT_EQ(done->runs, 1);
}

TEST_F(follow_task, a_first_step_that_jumps_waits_for_motion_the_way_the_character_faces) {
  level->set_cell({6, 4}, 1, make_cell({}, 0, "hj:3:0"));
  level->set_cell({7, 4}, 1, make_cell({test::wall_edge}));
  const auto task = gc_new<follow_controller>(nullptr, nullptr, nullptr, qstring());
  task->target_cell = {9, 4, 1};
  task->frame = 16;
  c->controller = task;
  c->dir = true;
  c->velocity = {-3, 0};
  task->update(c);
  EXPECT_TRUE(task->jump_flag);
  EXPECT_EQ(task->local_target, (nav_cell{9, 4, 1}));
  task->update(c);  // moving against its facing: still pending
  EXPECT_TRUE(task->jump_flag);
  EXPECT_TRUE(c->signals.empty());
  c->velocity = {0, 0};
  task->update(c);
  EXPECT_FALSE(task->jump_flag);
  EXPECT_EQ(c->velocity.x, 16);
  EXPECT_EQ(c->signals, std::vector<std::string>{"jump"});
}

TEST_F(follow_task, a_leader_within_two_tiles_needs_no_search) {
  const auto leader = gc_new<test::test_character>(vector<int, 2>{0, 0});
  leader->enter_world(level, {c->pos.x + 500, c->pos.y}, 1);
  const auto task = gc_new<follow_controller>(nullptr, nullptr, leader, qstring());
  task->local_target = nav_cell{3, 4, 1};
  task->frame = 40;
  c->controller = task;
  task->update(c);
  EXPECT_EQ(task->local_target, (nav_cell{3, 4, 1}));
  EXPECT_EQ(task->frame, 0);
  EXPECT_EQ(c->input_vector.x, -1);
  EXPECT_EQ(c->input_flags, 0x01);  // close and no jumps: walking pace
}

}  // namespace
}  // namespace fenmoor::tallow
