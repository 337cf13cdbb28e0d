// Controller chains, the sleep task and the walk task.

#include <string>
#include <vector>

#include "tallow1/game/entity/character_controller.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/entity/tests/character_world.hpp"

namespace fenmoor::tallow {
namespace {

using test::count_action;
using test::make_cell;

// A controller that counts its updates and passes them on down the chain.
class counting_controller : public character_controller {
public:
  void update(const gc_ptr<character>& c) override {
    ++updates;
    character_controller::update(c);
  }
  int updates = 0;
};

class controllers : public test::world_test {
protected:
  void SetUp() override {
    world_test::SetUp();
    level = test::make_level({32, 12}, 1);
    for (int x = 0; x < 32; ++x) level->set_cell({x, 5}, 0, make_cell({test::floor_edge}));
    c = gc_new<test::test_character>(vector<int, 2>{0, 0});
    c->state = qstring("walk");
    c->enter_world(level, {4 * 256 + 128, 4 * 256 + 128}, 0);
  }
  gc_ptr<test::test_level> level;
  gc_ptr<test::test_character> c;
};

TEST_F(controllers, finish_restores_the_previous_head_and_resumes_once) {
  // Without a controller before: none after.
  const auto first = gc_new<count_action>();
  const auto task = gc_new<sleep_controller>(1, first, nullptr);
  c->controller = task;
  c->controller->update(c);
  EXPECT_FALSE(c->controller);
  EXPECT_EQ(first->runs, 1);

  // Over P: P is the head again and the finished task stands behind it; P forwarding to it does
  // not resume the script again.
  const auto p = gc_new<counting_controller>();
  const auto second = gc_new<count_action>();
  const auto walk = gc_new<action_controller>(second, p);
  c->controller = walk;
  c->state = qstring("idle");
  walk->update(c);
  EXPECT_EQ(c->controller, p);
  EXPECT_EQ(p->next_sibling, walk);
  EXPECT_EQ(second->runs, 1);
  c->controller->update(c);  // P forwards to the finished task, which finishes again
  EXPECT_EQ(p->updates, 1);
  EXPECT_EQ(second->runs, 1);
}

TEST_F(controllers, finish_with_next_above_it_empties_its_slot) {
  const auto p = gc_new<counting_controller>();
  const auto task = gc_new<sleep_controller>(1, nullptr, p);
  const auto tail = gc_new<counting_controller>();
  c->controller = p;
  p->next_sibling = task;
  task->next_sibling = tail;
  task->finish(c);
  EXPECT_EQ(c->controller, p);
  EXPECT_FALSE(p->next_sibling);  // the task and everything after it left the chain
}

TEST_F(controllers, sleep_counts_updates) {
  for (const int ticks : {1, 0, -5, 3}) {
    const auto done = gc_new<count_action>();
    c->controller = gc_new<sleep_controller>(ticks, done, nullptr);
    int updates = 0;
    while (c->controller && updates < 10) {
      c->controller->update(c);
      ++updates;
    }
    EXPECT_EQ(updates, std::max(ticks, 1)) << ticks;
    EXPECT_EQ(done->runs, 1) << ticks;
  }
}

TEST_F(controllers, walk_to_a_prop_within_reach_places_and_turns_the_character) {
  const auto target = gc_new<test::test_character>(vector<int, 2>{0, 0});
  target->dir = true;
  target->enter_world(level, {c->pos.x - 256 - 10, c->pos.y}, 0);
  const auto done = gc_new<count_action>();
  c->controller = gc_new<walk_controller>(target, qstring(), 0, 256, done, nullptr);
  c->controller->update(c);
  EXPECT_EQ(c->pos.x, target->pos.x + 256);
  EXPECT_FALSE(c->dir);  // faces the target, which faces right
  EXPECT_FALSE(c->controller);
  EXPECT_EQ(done->runs, 1);
  EXPECT_EQ(c->input_flags, 0x01);
}

TEST_F(controllers, walk_to_a_tag_goes_the_way_the_character_faces_until_stuck) {
  level->set_cell({10, 4}, 0, make_cell({}, 0, "spot"));
  level->set_cell({2, 4}, 0, make_cell({test::wall_edge}));
  c->dir = false;  // facing away from the tag, toward the wall
  const auto done = gc_new<count_action>();
  const auto task = gc_new<walk_controller>(nullptr, qstring("spot"), walk_flags::jump, 256, done, nullptr);
  c->controller = task;
  int updates = 0;
  while (c->controller && updates < 400) {
    c->input_vector = {0, 0};
    c->controller->update(c);
    if (c->controller) {
      EXPECT_EQ(c->input_vector.x, -1);
    }
    ++updates;
  }
  EXPECT_EQ(updates, 314);  // the 313th update without movement after the first
  EXPECT_EQ(c->pos, (vector<int, 2>{10 * 256 + 128, 4 * 256 + 128}));
  EXPECT_EQ(done->runs, 1);
  EXPECT_EQ(c->input_flags, 0x07);
}

TEST_F(controllers, walk_to_a_missing_tag_ends_without_moving_when_stuck) {
  const auto task = gc_new<walk_controller>(nullptr, qstring("nowhere"), 0, 256, nullptr, nullptr);
  task->stuck_counter = 400;
  task->prev_position = c->pos;
  c->controller = task;
  const vector<int, 2> before = c->pos;
  test::log_capture log;
  task->update(c);
  EXPECT_FALSE(c->controller);
  EXPECT_EQ(c->pos, before);
  EXPECT_EQ(log.count(log_level::err, "Map cell tag not found: nowhere"), 1);
}

TEST_F(controllers, blocked_walks_jump_or_give_up) {
  level->set_cell({5, 4}, 0, make_cell({test::wall_edge}));
  c->pos.x = 5 * 256 - 128;  // the right side of the body against the wall
  c->update_chunk_bounds();
  c->dir = true;
  ASSERT_EQ(probe_x(*c, c->pos, 1), 0);

  const auto talk = gc_new<walk_controller>(nullptr, qstring("spot"), walk_flags::talk, 256, nullptr, nullptr);
  c->controller = talk;
  talk->update(c);
  EXPECT_FALSE(c->controller);

  const auto walk = gc_new<walk_controller>(nullptr, qstring("spot"), 0, 256, nullptr, nullptr);
  c->controller = walk;
  walk->update(c);
  walk->update(c);
  EXPECT_EQ(c->signals, (std::vector<std::string>{"jump", "jump"}));
  EXPECT_EQ(c->controller, walk);
}

}  // namespace
}  // namespace fenmoor::tallow
