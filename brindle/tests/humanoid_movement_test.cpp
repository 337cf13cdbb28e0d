/*
 * Runs the level step by step with a held input and checks how a person moves over its terrain.
 * Each start position picks a feature of the level, such as an edge, a low step or the pool, and
 * the input stays in force until the test changes it. Some tests set the velocity or the state by
 * hand before a single step to reach one exact threshold.
 */
#include "brindle/tests/level_harness.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

class humanoid_movement : public level_harness {
protected:
  // The states the person passes through in n steps, in order, without repeats.
  std::vector<std::string> states_in(const gc_ptr<fighter>& f, int n) {
    // The list starts with the state before the first step, so index 1 is the first change. Each
    // state is compared with the last one listed, so one that is returned to later appears again.
    std::vector<std::string> seen{f->state.text()};
    for (int i = 0; i < n; ++i) {
      step();
      if (seen.back() != f->state.text()) seen.push_back(f->state.text());
    }
    return seen;
  }
};

using states = std::vector<std::string>;

// Neither person has the jump ability: here jump is also the state of a long fall. Each walker
// must show one of the two states and not the other.
TEST_F(humanoid_movement, walking_off_an_edge_drops_onto_near_ground_and_jumps_over_far_ground) {
  const gc_ptr<fighter> near = add_person({13 * 32 + 16, 255});
  input(near).input = {1, 0};
  const states near_states = states_in(near, 25);
  EXPECT_TRUE(std::find(near_states.begin(), near_states.end(), "drop") != near_states.end());
  EXPECT_TRUE(std::find(near_states.begin(), near_states.end(), "jump") == near_states.end());
  const gc_ptr<fighter> far = add_person({17 * 32 + 16, 255});
  input(far).input = {1, 0};
  const states far_states = states_in(far, 40);
  EXPECT_TRUE(std::find(far_states.begin(), far_states.end(), "jump") != far_states.end());
  EXPECT_TRUE(std::find(far_states.begin(), far_states.end(), "drop") == far_states.end());
}

// The same input gives 12 when walking and 24 when running. Potion and ring together raise the run
// to 33, in both directions.
TEST_F(humanoid_movement, running_needs_the_ability) {
  const gc_ptr<fighter> walker = add_person({64, 255});
  input(walker).input = {1, 0};
  step(10);
  EXPECT_EQ(walker->state.text(), "walk");
  EXPECT_EQ(walker->velocity.x, 12);
  const gc_ptr<fighter> runner = add_person({64, 255}, abilities::run);
  input(runner).input = {1, 0};
  step(10);
  EXPECT_EQ(runner->state.text(), "run");
  EXPECT_EQ(runner->velocity.x, 24);
  runner->status_effects[qstring("potion_speed")] = 1000;
  runner->gain_item(qstring("ring_speed"), 1);
  step(5);
  EXPECT_EQ(runner->velocity.x, 33);
  input(runner).input = {-1, 0};
  step(20);
  EXPECT_EQ(runner->velocity.x, -33);
  EXPECT_FALSE(runner->dir);
}

// The threshold is 64: at 63 the person is idle right after landing, at 64 post_jump follows. The
// start height is the same for both, so the speed alone decides. Either way the person ends
// exactly on the ground.
TEST_F(humanoid_movement, landing_speed_decides_post_jump) {
  for (const int vy : {63, 64}) {
    SCOPED_TRACE(vy);
    const gc_ptr<fighter> f = add_person({100, 250});
    f->set_state(qstring("jump"));
    f->velocity.y = vy;
    f->jump_start_y = 0;
    step();
    EXPECT_EQ(f->state.text(), vy == 64 ? "post_jump" : "idle");
    EXPECT_EQ(f->pos.y, ground_y);
  }
}

// The image is chosen from the speed after gravity. Hero has three images, while ravo has further
// ones between them, such as jump0_5 at -20.
TEST_F(humanoid_movement, jump_images_follow_the_vertical_speed) {
  struct image_case {
    const char* sprite;
    int vy;  // the speed after this step's gravity
    const char* image;
  };
  const image_case cases[] = {{"hero", -40, "jump0"}, {"hero", -20, "jump1"}, {"hero", 20, "jump1"},
                              {"hero", 40, "jump2"},  {"ravo", -20, "jump0_5"}, {"ravo", -10, "jump1"},
                              {"ravo", 20, "jump1_5"}, {"ravo", 33, "jump2"}};
  for (const image_case& c : cases) {
    SCOPED_TRACE(std::string(c.sprite) + " " + std::to_string(c.vy));
    const gc_ptr<fighter> f = add_person({100, 100}, 0, c.sprite);
    f->set_state(qstring("jump"));
    // The step adds 3 before choosing the image, so a case for -40 starts at -43.
    f->velocity.y = c.vy - 3;
    step();
    EXPECT_EQ(f->velocity.y, c.vy);
    EXPECT_EQ(f->animation.text(), c.image);
  }
}

// Pressing down lets go of the lantern and sets interact_flag, which marks the press as used.
// Holding the key keeps the duck, and the release ends it.
TEST_F(humanoid_movement, ducking_acts_once_per_press_and_drops_what_is_carried) {
  const gc_ptr<fighter> f = add_player({100, 255}, abilities::all);
  const gc_ptr<props::portable> lantern = add_portable({100, 255});
  ASSERT_TRUE(f->pick_up(lantern));
  input(f).input = {0, 1};
  step();
  EXPECT_EQ(f->state.text(), "duck");
  EXPECT_FALSE(f->carried_object);
  EXPECT_EQ(lantern->state.text(), "idle");
  EXPECT_TRUE(f->interact_flag);
  step(3);
  EXPECT_EQ(f->state.text(), "duck");
  // Releasing picks up what lies there.
  input(f).input = {0, 0};
  step();
  EXPECT_EQ(f->state.text(), "idle");
  EXPECT_EQ(f->carried_object.get(), lantern.get());
}

// The person goes from idle to walk to ascend and ends 128 units higher, y being smaller upwards.
// Using at makes a missing state throw instead of reading past the end.
TEST_F(humanoid_movement, a_half_tile_step_is_climbed_by_ascending) {
  const gc_ptr<fighter> f = add_person({5 * 32 + 8, 255});
  input(f).input = {1, 0};
  const states seen = states_in(f, 40);
  EXPECT_EQ(seen.at(1), "walk");
  EXPECT_EQ(seen.at(2), "ascend");
  EXPECT_EQ(f->pos.y, ground_y - 128);
}

TEST_F(humanoid_movement, looking_up_and_defending) {
  const gc_ptr<fighter> f = add_person({100, 255});
  input(f).input = {0, -1};
  world.view = {{0, 0}, {256 * 64, 256 * 64}};
  step();
  EXPECT_EQ(f->state.text(), "look_up");
  step(5);
  EXPECT_EQ(f->camera_y_dir, -1);
  // Looking up also moves the jump's start height above the person.
  EXPECT_LT(f->jump_start_y, f->pos.y);

  // Defending here rests on a sword fighter with the sword drawn, a shield and the input flag.
  // With the flag still held, up raises the guard to defend_up instead of entering look_up.
  const gc_ptr<fighter> guard = add_person({200, 255});
  guard->fighter_type = qstring("sword");
  guard->variant = 2;
  guard->gain_item(qstring("shield"), 1);
  input(guard).flags = 1;
  step();
  EXPECT_EQ(guard->state.text(), "defend");
  input(guard).input = {0, -1};
  step();
  EXPECT_EQ(guard->state.text(), "defend_up");
}

// Without input the person floats. Holding up and right changes the animation to swim and must
// make the person rise, which is a negative y speed.
TEST_F(humanoid_movement, swimming_in_the_pool) {
  const gc_ptr<fighter> f = add_person({24 * 32, 7 * 32});
  f->set_state(qstring("jump"));
  step(3);
  EXPECT_EQ(f->animation.text(), "float");
  input(f).input = {1, -1};
  step(8);
  EXPECT_EQ(f->animation.text(), "swim");
  EXPECT_LT(f->velocity.y, 0);
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
