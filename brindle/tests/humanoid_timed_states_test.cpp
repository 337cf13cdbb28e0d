/*
 * Drives a fighter through states that run for a set time and checks their length in world steps
 * and what they leave behind, such as the next state, status effects, strikes and overlay texts. A
 * state is entered by set_state, a signal or a command, and steps_until_not then moves the world
 * on until its name changes. The counts are exact, so a step slipped in between entering and
 * measuring would shift them.
 */
#include "brindle/tests/level_harness.hpp"
#include "tallow1/interaction/overlay.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

class humanoid_timed_states : public level_harness {
protected:
  // Steps until the state changes (at most n steps); answers the steps taken.
  int steps_until_not(const gc_ptr<fighter>& f, const char* state, int n = 300) {
    for (int i = 1; i <= n; ++i) {
      step();
      if (f->state.text() != state) return i;
    }
    // No expected count is negative, so a state that outlasts n fails any caller that compares the
    // result.
    return -1;
  }
};

TEST_F(humanoid_timed_states, timed_states_end_on_their_own) {
  struct timed_case {
    const char* state;
    int steps;  // updates until the state changes
    const char* next;
  };
  const timed_case cases[] = {{"blink", 12, "idle"},      {"cheer", 65, "idle"},     {"bed_sit_up", 32, "bed_sit"},
                              {"arise", 32, "idle"},      {"bed_lie_down", 32, "bed"}, {"start_cast", 24, "cast"},
                              {"post_jump", 4, "idle"},   {"dazed", 16, "idle"},     {"pre_jump", 4, "jump"}};
  for (const timed_case& c : cases) {
    SCOPED_TRACE(c.state);
    const gc_ptr<fighter> f = add_person({96, 255});
    f->set_state(qstring(c.state));
    // y grows downward, so this is an upward speed for the jump that follows.
    if (std::string(c.state) == "pre_jump") f->velocity.y = -68;
    EXPECT_EQ(steps_until_not(f, c.state), c.steps);
    EXPECT_EQ(f->state.text(), c.next);
    f->remove_from_world();
  }
}

TEST_F(humanoid_timed_states, drinking_adds_effects_by_difficulty) {
  overlay_data ui;
  game::difficulty = 2;
  const gc_ptr<fighter> f = add_person({96, 255});
  f->gain_item(qstring("potion_speed"), 2);
  // Two drinks of 48 steps cost at most 96 frames of count-down, so the effect is still at least
  // 32768 - 96 = 32672, just over the bound of 32668 below.
  for (int i = 0; i < 2; ++i) {
    f->command(qstring("drink"), quillon::argument_list(quillon::value(qstring("potion_speed"))), nullptr);
    EXPECT_EQ(steps_until_not(f, "drink"), 48);
  }
  // Both drinks added 16384, less the frames counted down since.
  EXPECT_GT(f->status_effects[qstring("potion_speed")], 2 * 16384 - 100);
  EXPECT_EQ(f->item_count(qstring("potion_speed")), 0);
  EXPECT_EQ(ui.texts(), (std::vector<std::string>{"Speed!", "Speed!"}));

  f->gain_item(qstring("potion_healing"), 1);
  f->hp = 3;
  f->command(qstring("drink"), quillon::argument_list(quillon::value(qstring("potion_healing"))), nullptr);
  // Healing must work within these 30 steps; it fills hp from 3 to 12 at once instead of leaving a
  // timed effect.
  step(30);
  EXPECT_EQ(f->hp, 12);
  EXPECT_FALSE(f->status_effects.contains(qstring("potion_healing")));
  EXPECT_EQ(ui.texts().back(), "Healing!");
}

TEST_F(humanoid_timed_states, attacks_strike_on_their_tick_with_their_damage) {
  sound_recorder sounds(humanoid_sounds());
  level->fake_attacks = true;
  level->attack_answer = 1;
  const gc_ptr<fighter> f = add_person({96, 255});
  f->fighter_type = qstring("axe");
  f->gain_item(qstring("magic_sword"), 1);
  f->status_effects[qstring("potion_might")] = 500;
  f->damage_bonus = 1;
  f->handle_signal(qstring("attack"));
  EXPECT_EQ(steps_until_not(f, "attack"), 36);  // 9 x 4 for an axe
  ASSERT_EQ(level->attacks.size(), 1u);
  EXPECT_EQ(level->attacks[0].value, 4 + 2 + 1);
  EXPECT_EQ(level->attacks[0].name, "physical");
  EXPECT_EQ(sounds.count("sword_swing"), 1);

  // A fractional strike tick never strikes; the end is the first frame above its integer part.
  const gc_ptr<fighter> g = add_person({200, 255});
  g->fighter_type = qstring("axe");
  g->handle_signal(qstring("attack"));
  // Set after the signal so that the running attack uses it. The strike tick is 4 x 5/4 = 5 and
  // the end 9 x 5/4 = 45/4, so five steps from frame 0 reach the strike but not the end.
  g->inv_animation_speed = boost::rational<std::int32_t>(5, 4);  // strike 5, end 45/4
  g->frame = 0;
  level->attacks.clear();
  level->attack_answer = 0;
  step(5);
  EXPECT_EQ(level->attacks.size(), 1u);  // 4 x 5/4 = 5: whole
  g->set_state(qstring("idle"));
  g->fighter_type = qstring("sword");
  // Variant 2 is what drawing a sword leaves behind; without it the signal would start with draw
  // instead of attack.
  g->variant = 2;
  g->handle_signal(qstring("attack"));
  // The strike at 2 x 5/4 = 5/2 lies between frames 2 and 3, so no frame equals it. The end 45/4
  // has the integer part 11, which frame 12 is the first to exceed.
  g->inv_animation_speed = boost::rational<std::int32_t>(5, 4);  // strike 5/2, end 45/4
  g->frame = 0;
  level->attacks.clear();
  EXPECT_EQ(steps_until_not(g, "attack"), 12);
  EXPECT_TRUE(level->attacks.empty());
}

// Every tick of an attack sets its image afresh, which starts the image's frame timer again: the
// attack never reports its image as run through.
TEST_F(humanoid_timed_states, the_attack_image_restarts_its_frame_timer) {
  const gc_ptr<fighter> f = add_person({96, 255});
  f->fighter_type = qstring("axe");
  f->handle_signal(qstring("attack"));
  int ticks = 0;
  int finished = 0;
  for (; ticks < 40 && f->state == qstring("attack"); ++ticks) {
    step();
    // The state is checked again because the last step may already have left the attack, and the
    // next state's image is free to finish.
    if (f->state == qstring("attack") && f->animation_finished) ++finished;
  }
  EXPECT_GT(ticks, 8);
  EXPECT_EQ(finished, 0);
}

TEST_F(humanoid_timed_states, a_duck_attack_in_the_air_goes_on_as_an_attack) {
  // Standing height is pixel y 255, so at 100 the fighter is well in the air and cannot stay
  // ducked.
  const gc_ptr<fighter> f = add_person({96, 100});
  f->fighter_type = qstring("axe");
  f->set_state(qstring("duck_attack"));
  step();
  EXPECT_EQ(f->state.text(), "attack");
  EXPECT_EQ(f->animation.text(), "jump_attack");
}

TEST_F(humanoid_timed_states, drawing_and_sheathing_the_cursed_sword) {
  const gc_ptr<fighter> f = add_person({96, 255});
  f->fighter_type = qstring("sword");
  f->gain_item(qstring("cursed_sword"), 1);
  f->handle_signal(qstring("attack"));
  EXPECT_EQ(f->state.text(), "draw");
  EXPECT_EQ(steps_until_not(f, "draw"), 32);
  // Read before any further step, since effects count down with each update.
  EXPECT_EQ(f->status_effects[qstring("cursed")], 4096);
  EXPECT_EQ(f->variant, 2);
  EXPECT_TRUE(f->is_armed());
  EXPECT_TRUE(f->handle_signal(qstring("sheathe")));
  steps_until_not(f, "sheathe");
  EXPECT_EQ(f->status_effects[qstring("cursed")], 0);
  EXPECT_FALSE(f->is_armed());

  f->gain_item(qstring("shield"), 1);
  f->handle_signal(qstring("attack"));
  // With a shield the draw uses another animation, takes 64 steps instead of 32 and ends with
  // attacks blocked.
  EXPECT_EQ(f->animation.text(), "draw1");
  EXPECT_EQ(steps_until_not(f, "draw"), 64);
  EXPECT_TRUE(f->has_flags(entity_flags::block_attacks));
}

TEST_F(humanoid_timed_states, lying_and_getting_up) {
  const gc_ptr<fighter> f = add_person({96, 255}, abilities::get_up);
  f->hp = 0;
  f->set_state(qstring("fallen"));
  // Up is negative y. Holding it does nothing while hp is 0; once hp is above 0, the next step
  // starts the rise.
  input(f).input = {0, -1};
  step(3);
  EXPECT_EQ(f->state.text(), "fallen");
  f->hp = 5;
  step();
  EXPECT_EQ(f->state.text(), "arise");
  EXPECT_EQ(f->invincibility_frames, 64);

  const gc_ptr<fighter> g = add_person({200, 255});
  g->set_state(qstring("bed"));
  input(g).input = {0, -1};
  step(3);
  EXPECT_EQ(g->state.text(), "bed");  // without the ability
}

TEST_F(humanoid_timed_states, dancing_follows_the_music_events) {
  log_capture log;
  const gc_ptr<fighter> f = add_person({96, 255});
  f->command(qstring("dance"), {}, nullptr);
  step(5);
  EXPECT_EQ(f->frame, 0);  // the pose holds
  // An event reads as dance_, the animation, an underscore and the frame, so this one gives
  // spin_around at frame 12. The unrelated name is passed over without an error.
  frame_music_events() = {qstring("dance_spin_around_12"), qstring("other")};
  step();
  EXPECT_EQ(f->animation.text(), "spin_around");
  EXPECT_EQ(f->frame, 12);
  // No number, an empty one and one that is not numeric: each is logged once and the pose stays as
  // it was.
  frame_music_events() = {qstring("dance_wave"), qstring("dance_wave_"), qstring("dance_wave_x1")};
  step();
  EXPECT_EQ(f->animation.text(), "spin_around");
  EXPECT_EQ(f->frame, 12);
  EXPECT_EQ(log.count(log_level::err, "Dance event without a frame number"), 3);
}

TEST_F(humanoid_timed_states, ascending_repeats_while_steps_follow) {
  // Pixel x 168 is 24 pixels left of the half-tile step at cell 6, so walking right soon reaches
  // it.
  const gc_ptr<fighter> f = add_person({5 * 32 + 8, 255});
  input(f).input = {1, 0};
  int ascends = 0;
  std::string last;
  for (int i = 0; i < 60; ++i) {
    step();
    if (f->state.text() == "ascend" && last != "ascend") ++ascends;
    // Comparing with the previous step's state catches the moment the ascend ends, when the
    // fighter must be exactly on the step's top: 2040 - 128 = 1912.
    if (last == "ascend" && f->state.text() != "ascend") {
      EXPECT_EQ(f->pos.y, ground_y - 128);
    }
    last = f->state.text();
  }
  EXPECT_EQ(ascends, 1);  // one step: no second ascend follows
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
