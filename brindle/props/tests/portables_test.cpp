/*
 * Takes buckets and lanterns in and out of the level's pool and through being carried, dropped and
 * hung. Water acts during a step: teleport only moves the prop, and the following step() fills the
 * bucket. The two props differ in what lasts, since a bucket can be emptied again while a lantern
 * that has gone out stays out.
 */
#include "brindle/props/bucket_lantern.hpp"
#include "brindle/props/tests/props_fixture.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using props::bucket;
using props::lantern;

class portables_test : public props_fixture {};

// A pixel inside the pool's water, and one on dry ground.
constexpr vector<int, 2> in_the_pool{800, 250};
// These are pixels, which spawn takes as they are; teleport takes units of an eighth of a pixel,
// hence the factor of 8 in the calls.
constexpr vector<int, 2> on_the_ground{300, 255};

TEST_F(portables_test, a_bucket_fills_in_water_carried_or_not_and_pours_even_when_empty) {
  sound_recorder sounds(content_sounds());
  const gc_ptr<bucket> b = spawn<bucket>({"pbucket"}, on_the_ground);
  ASSERT_TRUE(b);
  b->set_state(qstring("carried"));
  step();
  EXPECT_FALSE(b->filled);
  EXPECT_EQ(b->animation.text(), "carried");
  teleport(*b, in_the_pool * 8, false);
  step();
  EXPECT_TRUE(b->filled);
  EXPECT_TRUE(b->slows_carrier());
  EXPECT_EQ(b->animation.text(), "carried_full");
  EXPECT_TRUE(b->get_attribute(qstring("filled")).to_bool());
  teleport(*b, on_the_ground * 8, false);
  step();
  EXPECT_EQ(b->animation.text(), "carried_full") << "out of the water it stays full";

  // The argument decides about the water: false sets the bucket down still full, true pours it
  // out.
  b->on_dropped(false);
  EXPECT_EQ(b->animation.text(), "idle_full");
  // Puts in a wrong animation by hand, so that the next call has something to correct although the
  // state does not change.
  b->animation = qstring("idle");
  b->set_state(qstring("idle"));
  EXPECT_EQ(b->animation.text(), "idle_full") << "the current state's name still reapplies the water";
  b->set_state(qstring("hang"));
  EXPECT_EQ(b->animation.text(), "hang_full") << "a hanging bucket shows its own state";

  b->on_dropped(true);
  EXPECT_FALSE(b->filled);
  EXPECT_EQ(b->animation.text(), "idle");
  b->on_dropped(true);
  EXPECT_EQ(sounds.count("water_splash_small_item_01"), 2) << "an empty bucket splashes too";
}

TEST_F(portables_test, a_lit_lantern_flickers_in_a_cycle_of_eight_ticks) {
  const gc_ptr<lantern> l = spawn<lantern>({"plantern"}, on_the_ground);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->flags & entity_flags::persistent, 0u);
  EXPECT_EQ(l->draw_depth(), 1);
  // One either side of 96, two ticks per value; sixteen ticks cover the cycle twice.
  const int expected[8] = {95, 95, 96, 96, 97, 97, 96, 96};
  for (int t = 0; t < 16; ++t) {
    step();
    EXPECT_EQ(l->light_radius(), expected[l->frame % 8]) << "frame " << l->frame;
  }
}

TEST_F(portables_test, lanterns_light_cyan_or_warm_by_sprite_set) {
  struct colour_case {
    std::array<const char*, 4> words;
    const char* state;
    std::uint32_t colour;
  };
  // The second word, not the hanging state, changes the colour: the hanging lantern is cyan like
  // the plain one.
  for (const colour_case& c : {colour_case{{"plantern"}, "idle", 0x00FFFF}, colour_case{{"phlantern"}, "hang", 0x00FFFF},
                               colour_case{{"plantern", "!lantern1"}, "idle", 0xFFEE55}}) {
    SCOPED_TRACE(c.words[1] ? c.words[1] : c.words[0]);
    const gc_ptr<lantern> l = spawn<lantern>(c.words, on_the_ground);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->state.text(), c.state);
    EXPECT_TRUE(l->emits_light());
    EXPECT_EQ(l->light_color(), c.colour);
  }
}

TEST_F(portables_test, water_puts_a_lantern_out_for_good) {
  sound_recorder sounds(content_sounds());
  // Starts in the air above the pool, at the same x as in_the_pool, and has up to 60 ticks to fall
  // in.
  const gc_ptr<lantern> l = spawn<lantern>({"plantern"}, {800, 120});
  for (int t = 0; t < 60 && l->is_lit; ++t) step();
  EXPECT_FALSE(l->is_lit) << "fell into the pool";
  EXPECT_EQ(l->variant, 1);
  EXPECT_FALSE(l->emits_light());
  EXPECT_EQ(l->light_radius(), 0);
  EXPECT_EQ(l->light_color(), 0u);
  // Ten ticks on dry ground must neither relight it nor play the sizzle again.
  teleport(*l, on_the_ground * 8, false);
  step(10);
  EXPECT_FALSE(l->is_lit);
  EXPECT_EQ(sounds.count("cooking_sizzle_burn_fry_02"), 1);
}

TEST_F(portables_test, every_pick_up_of_a_lantern_counts) {
  const gc_ptr<fighter> player = add_player({300, 255});
  const gc_ptr<lantern> l = spawn<lantern>({"plantern"}, {310, 255});
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(l->interact(player));
    EXPECT_EQ(l->state.text(), "carried");
    // Back to idle, so the next interact is a new pick-up; the same lantern counts three times.
    player->drop_carried_object(false);
    EXPECT_EQ(l->state.text(), "idle");
  }
  EXPECT_EQ(game::get_game_var(qstring("player_lantern_used")).to_int(), 3);
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
