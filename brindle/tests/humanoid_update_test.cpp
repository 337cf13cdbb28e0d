#include <set>

#include "brindle/tests/level_harness.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/interaction/overlay.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

class humanoid_update : public level_harness {};

// A controller that fails.
class failing_controller : public character_controller {
public:
  void update(const gc_ptr<character>&) override { FENMOOR_THROW(error("controller broke")); }
};

// The camera and the humanoid's light follow jump_start_y: on entering a level it is the
// humanoid's own height at once, not where it stood before (or 0) until its first update.
TEST_F(humanoid_update, entering_a_level_puts_the_anchor_at_the_humanoid) {
  const gc_ptr<fighter> f = gc_new<fighter>(nullptr, 0, vector<int, 2>{96, 255}, -1, qstring("hero"), 0);
  entities.push_back(f);
  f->enter_level(level);
  EXPECT_EQ(f->jump_start_y, f->pos.y);
  const vector<int, 2> lit = f->light_position();
  f->remove_from_world();
  f->enter_world(level, f->pos + vector<int, 2>{0, -64 * 8}, 0);
  EXPECT_EQ(f->jump_start_y, f->pos.y);
  EXPECT_EQ(f->light_position().y, lit.y - 64 * 8);
}

TEST_F(humanoid_update, frame_step_bookkeeping) {
  const gc_ptr<fighter> f = add_person({96, 255}, abilities::regenerate);
  f->status_effects[qstring("a")] = 1;
  f->status_effects[qstring("b")] = 0;
  f->hp = 10;
  f->regeneration_counter = 2;
  step();
  EXPECT_EQ(f->status_effects[qstring("a")], 0);
  EXPECT_EQ(f->status_effects[qstring("b")], 0);
  EXPECT_EQ(f->hp, 10);
  EXPECT_EQ(f->regeneration_counter, 1);
  step();
  EXPECT_EQ(f->hp, 11);
  EXPECT_EQ(f->regeneration_counter, 256);
  f->hp = 12;
  f->regeneration_counter = 1;
  step();
  EXPECT_EQ(f->regeneration_counter, 1);  // nothing to regenerate at full health
  f->hp = 0;
  step();
  EXPECT_EQ(f->hp, 0);

  // Combat confinement (fighters have restrict_combat).
  f->remove_flags(entity_flags::restrict_zone);
  set_combat(true);
  step();
  EXPECT_TRUE(f->has_flags(entity_flags::restrict_zone));
  set_combat(false);
  step();
  EXPECT_FALSE(f->has_flags(entity_flags::restrict_zone));
}

TEST_F(humanoid_update, a_static_figure_only_runs_the_character_update_and_the_exit_step) {
  const gc_ptr<fighter> f = add_person({96, 255});
  f->z = 0;
  input(f).input = {1, 0};
  f->status_effects[qstring("a")] = 5;
  f->jump_start_y = 0;
  f->set_state(qstring("sheathe"));
  const int frame = f->frame;
  step();
  EXPECT_EQ(f->input_vector, (vector<int, 2>{1, 0}));  // the controller ran
  EXPECT_EQ(f->frame, frame + 1);                       // the prop's advance, no sheathe count-down
  EXPECT_EQ(f->status_effects[qstring("a")], 5);
  EXPECT_EQ(f->state.text(), "sheathe");
  EXPECT_EQ(f->pos, (vector<int, 2>{96 * 8, ground_y}));
  EXPECT_EQ(f->jump_start_y, f->pos.y);  // the exit step
}

TEST_F(humanoid_update, sheathing_counts_down_two_per_update) {
  const gc_ptr<fighter> f = add_person({96, 255});
  f->fighter_type = qstring("sword");
  f->variant = 2;
  f->gain_item(qstring("cursed_sword"), 1);
  f->status_effects[qstring("cursed")] = 50;
  f->set_state(qstring("sheathe"));
  ASSERT_EQ(f->frame, 32);
  step();
  EXPECT_EQ(f->frame, 31);
  step(30);
  EXPECT_EQ(f->state.text(), "sheathe");
  step();
  EXPECT_EQ(f->state.text(), "idle");
  EXPECT_EQ(f->status_effects[qstring("cursed")], 0);
  EXPECT_EQ(f->variant, 0);
}

TEST_F(humanoid_update, the_exit_step_runs_when_the_body_fails_and_the_error_goes_on) {
  const gc_ptr<fighter> f = add_person({24 * 32, 9 * 32});  // in the pool
  f->gain_item(qstring("gem"), 2);
  f->jump_start_y = 5;
  f->controller = gc_new<failing_controller>();
  EXPECT_EQ(failure_of([&] { f->update(); }), "controller broke");
  EXPECT_EQ(f->jump_start_y, f->pos.y);
  EXPECT_EQ(f->wet_items, (std::unordered_set<qstring>{qstring("gem")}));
  // Items that left the inventory leave the wet set one per update; held ones stay.
  f->controller = gc_new<input_controller>();
  f->lose_item(qstring("gem"), 1);
  f->wet_items.insert(qstring("egg"));
  f->wet_items.insert(qstring("apple"));
  teleport(*f, {96 * 8, ground_y}, false);
  step();
  EXPECT_EQ(f->wet_items.size(), 2u);
  EXPECT_TRUE(f->wet_items.contains(qstring("gem")));
  step();
  EXPECT_EQ(f->wet_items, (std::unordered_set<qstring>{qstring("gem")}));
  step();
  EXPECT_EQ(f->wet_items, (std::unordered_set<qstring>{qstring("gem")}));
}

TEST_F(humanoid_update, a_failing_exit_step_is_logged_not_thrown) {
  log_capture log;
  const gc_ptr<fighter> f = add_person({96, 255});
  f->set_state(qstring("climb"));
  f->z = 0;                    // the body stops before the state's handler
  f->inv_animation_speed = 0;  // the exit step's anchor divides by it
  EXPECT_EQ(failure_of([&] { f->update(); }), "");
  EXPECT_GE(log.count(log_level::err, ""), 1);
  EXPECT_EQ(f->state.text(), "climb");
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
