/*
 * Checks the light that candles, ghost lights, glowing mushrooms and summoning glows give off, and
 * the states that drive it. Radius, colour and state changes are compared with each prop's frame
 * counter as step() advances it. Changes that depend on chance are awaited in loops with a tick
 * limit, after which the exact counts start from the new state. The mushroom burst also depends on
 * the global difficulty and on the gas cloud's spawn code.
 */
#include "brindle/props/lights.hpp"
#include "brindle/props/tests/props_fixture.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using props::candle;
using props::ghost_light;
using props::glowing_mushroom;
using props::summoning_glow;

class lights_test : public props_fixture {
protected:
  // A fighter overlapping the position, in the level but not stepped (its velocity stays put).
  gc_ptr<fighter> runner_at(const vector<int, 2>& pixels, int vx) {
    const gc_ptr<fighter> f = gc_new<fighter>(nullptr, 0, pixels, -1, qstring("hero"), 0u);
    f->enter_level(level);
    f->velocity = {vx, 0};
    // Kept apart from entities, which step() advances, so the velocity given here is still there
    // when the candle looks at it.
    loose.push_back(f);
    return f;
  }
  void TearDown() override {
    // A test may already have taken its fighter out, as the candle test does, so only those still
    // in the level are removed.
    for (const auto& f : loose)
      if (f->in_world()) f->remove_from_world();
    props_fixture::TearDown();
  }
  std::vector<gc_ptr<fighter>> loose;
};

TEST_F(lights_test, a_candle_flickers_only_for_a_fast_humanoid_and_faces_its_way) {
  const gc_ptr<candle> c = spawn<candle>({"pcandle"}, {300, 255});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->light_radius(), 32);
  EXPECT_EQ(c->light_color(), 0xFFFF00u);
  const gc_ptr<fighter> walker = runner_at({300, 255}, 12);
  // The radius swings by one around 32 over eight frames; frame 13, for example, has index 5 and
  // gives 33.
  const int steady[8] = {31, 31, 32, 32, 33, 33, 32, 32};
  for (int t = 0; t < 200; ++t) {
    step();
    ASSERT_EQ(c->state.text(), "idle") << "12 units a tick is not fast enough";
    EXPECT_EQ(c->radius, steady[c->frame % 8]);
  }
  // One unit above the speed that did nothing for 200 ticks. The sign is negative so that the
  // direction check below can tell left from right.
  walker->velocity = {-13, 0};
  int ticks = 0;
  // At one chance in eight per tick, missing 200 times in a row is practically impossible; the
  // limit only keeps a failure from looping forever.
  while (c->state.text() == "idle" && ticks < 200) {
    step();
    ++ticks;
  }
  ASSERT_EQ(c->state.text(), "flicker");
  EXPECT_FALSE(c->dir) << "faces the way the runner runs";
  EXPECT_GT(ticks, 1) << "one chance in eight per tick";
  // With the runner gone nothing can set off a second flicker, so the return to idle on the 40th
  // tick is visible.
  walker->remove_from_world();
  for (int frame = 1; frame <= 40; ++frame) {
    step();
    EXPECT_GE(c->radius, 19);
    EXPECT_LE(c->radius, 44);
    EXPECT_EQ(c->state.text(), frame < 40 ? "flicker" : "idle") << frame;
  }
}

TEST_F(lights_test, a_ghost_light_fades_in_and_out_through_its_colour) {
  const gc_ptr<ghost_light> g = spawn<ghost_light>({"pglight"}, {300, 200});
  ASSERT_TRUE(g);
  EXPECT_EQ(g->light_color(), 0u) << "dark while idle";
  EXPECT_EQ(g->light_radius(), 128);
  step(31);
  EXPECT_EQ(g->frame, 31);
  EXPECT_EQ(g->state.text(), "idle") << "no roll before frame 32";
  // Counts ticks: with one roll every 32, the limit of 500 leaves room for about fifteen rolls.
  int rolls = 0;
  while (g->state.text() == "idle" && rolls < 500) {
    step();
    ++rolls;
    if (g->state.text() == "idle") {
      EXPECT_LE(g->frame, 32) << "re-rolls every 32 ticks";
    }
  }
  ASSERT_EQ(g->state.text(), "fade_in");
  EXPECT_EQ(g->frame, 0);
  struct colour_case {
    const char* state;
    int frame;
    std::uint32_t colour;
  };
  // The low two bytes follow the brightness and the top byte is 255 minus it. Fading in, the
  // brightness is the frame: at 128 the top byte is 127 (0x7F) and the others 0x80. Fading out it
  // is 255 minus the frame.
  for (const colour_case& c : {colour_case{"fade_in", 0, 0xFF000000u}, colour_case{"fade_in", 128, 0x7F008080u},
                               colour_case{"fade_out", 0, 0x0000FFFFu}, colour_case{"fade_out", 255, 0xFF000000u},
                               colour_case{"idle", 100, 0u}}) {
    g->set_state(qstring(c.state));
    // Must come after set_state, which puts the frame back to 0.
    g->frame = c.frame;
    EXPECT_EQ(g->light_color(), c.colour) << c.state << " " << c.frame;
  }
  g->set_state(qstring("fade_in"));
  step(254);
  EXPECT_EQ(g->state.text(), "fade_in");
  step();
  EXPECT_EQ(g->state.text(), "fade_out");
  g->frame = 77;
  g->set_state(qstring("fade_out"));
  EXPECT_EQ(g->frame, 0) << "the same state restarts the clock";
}

// The first word picks sprite and colour, the second the mounting: u gives variant 1, l gives 2, r
// gives 3. A missing or unknown letter gives 0.
TEST_F(lights_test, mushrooms_are_mounted_and_coloured_by_their_code) {
  struct mushroom_case {
    std::array<const char*, 4> words;
    const char* sprite;
    std::uint32_t colour;
    int variant;
  };
  for (const mushroom_case& c :
       {mushroom_case{{"pgshroom"}, "glowing_mushroom", 0x204030, 0},
        mushroom_case{{"prgshroom", "u"}, "red_glowing_mushroom", 0x402010, 1},
        mushroom_case{{"ppgshroom", "l"}, "purple_glowing_mushroom", 0x302040, 2},
        mushroom_case{{"pgshroom", "r"}, "glowing_mushroom", 0x204030, 3},
        mushroom_case{{"pgshroom", "x"}, "glowing_mushroom", 0x204030, 0}}) {
    SCOPED_TRACE(c.words[0]);
    const gc_ptr<glowing_mushroom> m = spawn<glowing_mushroom>(c.words, {300, 255});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->sprites.front().sprite_id.text(), c.sprite);
    EXPECT_EQ(m->light_color(), c.colour);
    EXPECT_EQ(m->variant, c.variant);
    EXPECT_EQ(m->light_radius(), 128);
    EXPECT_EQ(m->get_alignment().text(), "hostile");
    m->remove_from_world();
  }
}

// Records the objects asked for by the gas cloud's spawn code when no gas cloud is linked in.
class recording_gas_spawn : public spawn_function {
public:
  recording_gas_spawn() : spawn_function(qstring("fgascloud")) {}
  void spawn(const map_object& object) override { at.push_back(object.position); }
  std::vector<vector<int, 2>> at;
};

TEST_F(lights_test, mushrooms_burst_into_gas_above_difficulty_two) {
  sound_recorder sounds(content_sounds());
  std::unique_ptr<recording_gas_spawn> stand_in;
  // The recorder is made only if the spawn code is not already registered; otherwise a real cloud
  // appears and is counted through the number of entities.
  if (!find_spawn_function(qstring("fgascloud"))) stand_in = std::make_unique<recording_gas_spawn>();
  for (const int difficulty : {0, 2, 3}) {
    SCOPED_TRACE(difficulty);
    game::difficulty = difficulty;
    const gc_ptr<glowing_mushroom> m = spawn<glowing_mushroom>({"pgshroom"}, {300, 255});
    m->take_damage(qstring("physical"), 1);
    if (difficulty <= 2) {
      step(20);
      EXPECT_EQ(m->state.text(), "idle");
      EXPECT_TRUE(m->in_world());
      m->remove_from_world();
      continue;
    }
    EXPECT_EQ(m->state.text(), "explode");
    // Taken after the hit but before any step. The mushroom itself stays until frame 12, so at
    // frame 8 the cloud is the one entity added.
    const std::size_t before = all<entity>().size();
    step(3);
    m->take_damage(qstring("fire"), 5);
    EXPECT_EQ(m->frame, 3) << "a further hit changes nothing";
    EXPECT_EQ(sounds.count("wine-bottle-cork-pop-01"), 0);
    step();
    EXPECT_EQ(sounds.count("wine-bottle-cork-pop-01"), 1) << "the pop at frame 4";
    EXPECT_EQ(m->light_radius(), 132);
    // Frame 7, the last one before the gas.
    step(3);
    if (stand_in) {
      EXPECT_TRUE(stand_in->at.empty());
    }
    step();
    if (stand_in) {
      EXPECT_EQ(stand_in->at, (std::vector<vector<int, 2>>{{300, 255}})) << "the gas at frame 8, where it stood";
    } else {
      EXPECT_EQ(all<entity>().size(), before + 1);
    }
    step(3);
    EXPECT_TRUE(m->in_world());
    step();
    EXPECT_FALSE(m->in_world()) << "gone at frame 12";
  }
}

TEST_F(lights_test, a_summoning_glow_lives_255_updates_and_never_counts_below_zero) {
  const gc_ptr<summoning_glow> g = spawn<summoning_glow>({"pglow"}, {300, 200});
  ASSERT_TRUE(g);
  EXPECT_EQ(g->draw_depth(), 64);
  // Alpha falls by one per update, so 254 steps leave 1 and the next one ends the glow.
  step(254);
  EXPECT_TRUE(g->in_world());
  EXPECT_EQ(g->alpha, 1);
  step();
  EXPECT_FALSE(g->in_world());
  const gc_ptr<summoning_glow> lowered = spawn<summoning_glow>({"pglow"}, {300, 200});
  // Shows that the end does not depend on alpha hitting exactly zero.
  lowered->alpha = -5;
  step();
  EXPECT_FALSE(lowered->in_world()) << "an alpha already below zero ends it at once";
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
