/*
 * Puts gargoyles, volcanoes, sinking sand, slime drips and slime barriers into a test level and
 * checks, tick by tick, when they change state, what they throw and when they leave. Props come
 * from a map spawn code or straight from a class object; both ways add them to the entities that
 * the fixture's step() advances. Where a prop starts at a random frame, the test zeroes its clock
 * first, so that the tick counts that follow are exact.
 */
#include <algorithm>

#include "brindle/props/hazards.hpp"
#include "brindle/props/tests/props_fixture.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using props::gargoyle;
using props::sinking_sand;
using props::slime_barrier;
using props::slime_drip;
using props::volcano;

class hazards_test : public props_fixture {
protected:
  // Builds a prop from a class object without a spawn code, so that a test can pass in a derived
  // class. Positions hold eight units to a pixel: {400, 255} is stored as {3200, 2040}. The push
  // into entities is what lets step() advance the prop afterwards.
  template <class C>
  gc_ptr<C> from_class(const gc_ptr<quillon::class_object>& cls, const vector<int, 2>& pixels) {
    const gc_ptr<C> p = dynamic_pointer_cast<C>(cls->instantiate());
    p->init_from_arguments(nullptr, quillon::argument_list());
    p->layer = 0;
    p->pos = pixels * 8;
    p->prev_pos = p->pos;
    p->update_bounds();
    p->enter_level(level);
    entities.push_back(p);
    return p;
  }
  std::vector<vector<int, 2>> missile_velocities() const {
    std::vector<vector<int, 2>> v;
    for (const gc_ptr<missile>& m : all<missile>()) v.push_back(m->velocity);
    return v;
  }
};

// The box reaches much further ahead than behind: 264 pixels ahead is seen and 288 is not, while
// 12 behind is seen and 100 is not. Facing left swaps the two sides.
TEST_F(hazards_test, a_gargoyle_watches_its_mirrored_box_and_spits_after_sixteen_ticks) {
  sound_recorder sounds(content_sounds());
  struct watch_case {
    bool facing_right;
    int player_x;  // pixels; the gargoyle stands at 400
    bool seen;
  };
  for (const watch_case& c : {watch_case{true, 400 + 264, true}, watch_case{true, 400 + 9 * 32, false},
                              watch_case{true, 400 - 12, true}, watch_case{false, 400 - 264, true},
                              watch_case{false, 400 + 12, true}, watch_case{false, 400 + 100, false}}) {
    SCOPED_TRACE(::testing::Message() << c.facing_right << " " << c.player_x);
    const gc_ptr<gargoyle> g = spawn<gargoyle>({"pgargoyle", c.facing_right ? "" : "_l"}, {400, 200});
    ASSERT_TRUE(g);
    EXPECT_EQ(g->dir, c.facing_right);
    const gc_ptr<fighter> player = add_player({c.player_x, 200});
    player->alignment = qstring("friendly");
    player->remove_flags(entity_flags::combatant);
    // Only the gargoyle is stepped: the player stays where it is.
    for (int t = 0; t < 128; ++t) g->update();
    // Even with the player in view, 128 updates leave it idle; the attack starts on the 129th.
    EXPECT_EQ(g->state.text(), "idle");
    g->update();
    EXPECT_EQ(g->state.text(), c.seen ? "attack" : "idle");
    player->remove_from_world();
    g->remove_from_world();
  }
  // Four of the six cases are seen, and each of those attacks plays the sound once.
  EXPECT_EQ(sounds.count("fireball_blast_projectile_spell_05"), 4);
}

TEST_F(hazards_test, an_attacking_gargoyle_glows_fires_mirrored_and_restarts_its_clock) {
  const gc_ptr<gargoyle> g = spawn<gargoyle>({"pgargoyle_offset", "_l"}, {400, 200});
  ASSERT_TRUE(g);
  EXPECT_EQ(g->pos.y, 208 * 8) << "eight pixels lower";
  EXPECT_EQ(g->flags & entity_flags::pushable, 0u);
  EXPECT_EQ(g->light_radius(), 0);
  EXPECT_EQ(g->light_color(), 0u);
  g->set_state(qstring("attack"));
  int largest = 0;
  for (int t = 0; t < 16; ++t) {
    step();
    largest = std::max(largest, g->light_radius());
    // The sixteenth tick already ends in idle, where the colour is 0, so the colour is checked
    // only while the attack lasts.
    if (g->state.text() == "attack") {
      EXPECT_EQ(g->light_color(), 0xFFFF00u);
    }
  }
  EXPECT_EQ(largest, 120);
  EXPECT_EQ(g->state.text(), "idle");
  EXPECT_EQ(missile_velocities(), (std::vector<vector<int, 2>>{{-64, 0}}));
  // Moves the clock off zero, so that the reset below has something to undo.
  step(5);
  g->set_state(qstring("idle"));
  EXPECT_EQ(g->frame, 0) << "the same state restarts the clock";
}

TEST_F(hazards_test, a_volcano_starts_at_random_and_throws_four_chunks_on_one_tick) {
  sound_recorder sounds(content_sounds());
  const gc_ptr<volcano> v = from_class<volcano>(volcano::make_class(), {400, 255});
  EXPECT_LT(v->frame, 96);
  EXPECT_EQ(v->sprites.front().sprite_id.text(), "volcano");
  EXPECT_EQ(v->flags & entity_flags::pushable, 0u);
  // Replaces the random start to put the blast on a known tick: idle after 128 steps, blasting
  // after 129, and all four chunks thrown on the 20th step after that.
  v->frame = 0;
  step(128);
  EXPECT_EQ(v->state.text(), "idle");
  step();
  EXPECT_EQ(v->state.text(), "blast");
  EXPECT_EQ(sounds.count("fireball_blast_projectile_spell_02"), 1);
  step(19);
  EXPECT_TRUE(all<missile>().empty());
  step();
  std::vector<vector<int, 2>> thrown = missile_velocities();
  const auto by_x = [](const vector<int, 2>& a, const vector<int, 2>& b) { return a.x < b.x; };
  // Missiles come back in the level's walk order, which the test does not rely on. The four x
  // values differ, so sorting by x gives one fixed order.
  std::sort(thrown.begin(), thrown.end(), by_x);
  EXPECT_EQ(thrown, (std::vector<vector<int, 2>>{{-16, -16}, {-6, -22}, {6, -22}, {16, -16}}));
  EXPECT_EQ(v->state.text(), "idle");
  v->frame = 50;
  v->set_state(qstring("idle"));
  EXPECT_EQ(v->frame, 0);
}

TEST_F(hazards_test, sinking_sand_sinks_shaking_for_256_ticks_and_vanishes_on_its_signal) {
  sound_recorder sounds(content_sounds());
  const gc_ptr<sinking_sand> s = spawn<sinking_sand>({"pssand"}, {400, 200});
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->has_flags(entity_flags::obstacle | entity_flags::ignores_obstacles));
  EXPECT_TRUE(s->state.empty());
  const vector<int, 2> start = s->pos;
  EXPECT_TRUE(s->handle_signal(qstring("sink")));
  EXPECT_EQ(s->animation.text(), "idle");
  step(10);
  EXPECT_TRUE(s->handle_signal(qstring("sink")));
  EXPECT_EQ(s->frame, 10) << "the current state does not restart the clock";
  EXPECT_EQ(sounds.count("dirt_rice_pouring_gravel_debris_04"), 2);
  step(20);
  // Ten steps and then twenty make 30 ticks, at one unit down per tick; that is just under four
  // pixels.
  EXPECT_EQ(s->pos.y, start.y + 30);
  EXPECT_EQ(s->pos.x, start.x - 15 + 15) << "left on ticks 1-15, right on 16-30";
  EXPECT_EQ(s->animation.text(), "idle");
  // 30 + 225 = 255, the last frame on which the sand is still in the level.
  step(225);
  EXPECT_TRUE(s->in_world());
  step();
  EXPECT_FALSE(s->in_world()) << "gone at frame 256";
  // The first one has left the level, so the other signals need a new one. An unknown signal
  // returns false, and vanish works at once, without a step.
  const gc_ptr<sinking_sand> other = spawn<sinking_sand>({"pssand"}, {500, 200});
  EXPECT_FALSE(other->handle_signal(qstring("wobble")));
  EXPECT_TRUE(other->handle_signal(qstring("vanish")));
  EXPECT_FALSE(other->in_world());
}

TEST_F(hazards_test, a_slime_drip_of_a_subclass_drips_the_subclass_missile) {
  const gc_ptr<quillon::class_object> base = slime_drip::make_class();
  // The extra parentheses keep the comma in vector<int, 2> from splitting the macro's argument.
  EXPECT_EQ((base->get_attribute(qstring("spawn_offset")).extract<vector<int, 2>>()), (vector<int, 2>{0, -15}));
  const gc_ptr<quillon::class_object> gooey = base->derive();
  // Set on the derived class only, so the base class must go on dripping slime_drop while this one
  // drips goo.
  gooey->add_class_value(qstring("missile_type"), quillon::value(qstring("goo")));
  for (const auto& [cls, kind] : {std::pair{base, "slime_drop"}, std::pair{gooey, "goo"}}) {
    SCOPED_TRACE(kind);
    const gc_ptr<slime_drip> d = from_class<slime_drip>(cls, {400, 100});
    EXPECT_LT(d->frame, 128);
    EXPECT_EQ(d->inv_animation_speed, 8);
    d->frame = 0;
    step(128);
    EXPECT_EQ(d->state.text(), "drip");
    step(31);
    EXPECT_TRUE(all<missile>().empty());
    step();
    ASSERT_EQ(missile_kinds(), std::vector<std::string>{kind});
    EXPECT_EQ(missile_velocities(), (std::vector<vector<int, 2>>{{0, 1}}));
    EXPECT_EQ(d->state.text(), "idle");
    EXPECT_LT(d->frame, 64) << "the next drip 65 to 128 ticks later";
    // Missiles left in the level would be counted again in the next case, which expects exactly
    // one.
    for (const gc_ptr<missile>& m : all<missile>()) m->remove_from_world();
    d->remove_from_world();
  }
}

TEST_F(hazards_test, any_hit_removes_a_slime_barrier) {
  for (const char* code : {"bs", "psbarrier"}) {
    const gc_ptr<slime_barrier> b = spawn<slime_barrier>({code}, {400, 200});
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->has_flags(entity_flags::obstacle));
    EXPECT_EQ(b->inv_animation_speed, 8);
    // Zero damage is enough, and the barrier is gone without waiting for a step.
    b->take_damage(qstring("poison_gas"), 0);
    EXPECT_FALSE(b->in_world()) << code;
  }
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
