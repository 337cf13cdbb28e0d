/*
 * Checks the ghost tick by tick in a small zone: its fade in, the rhythm of the fight, the fade
 * out and the wait for an absent player. Each test spawns the ghost through its map code, gives it
 * commands as a script would and steps the world. The fixture makes the hall the active zone, and
 * a ghost acts only while its own zone is the active one.
 */
#include "brindle/npcs/ghost.hpp"
#include "brindle/props/containers.hpp"
#include "brindle/props/tests/props_fixture.hpp"
#include "tallow1/game/script/tests/counting_action.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using npcs::ghost;
using props::jar;

// A continuation that counts how often the script resumed.
using ::fenmoor::tallow::test::counting_action;

class ghost_test : public props_fixture {
protected:
  void SetUp() override {
    // The fixture's own set-up comes first, as the level and world used below belong to it.
    props_fixture::SetUp();
    // The hall: cells 2 to 19 of rows 0 to 8; the jars stand in it, one more outside.
    level->add_zone(qstring("hall"), {{2, 0}, {20, 9}}, 0, 1);
    world.zone = qstring("hall");
    game::active_zone = qstring("hall");
  }
  gc_ptr<ghost> spawn_ghost() {
    const gc_ptr<ghost> g = spawn<ghost>({"nghost", "phantom"}, {300, 200});
    if (g) g->remove_flags(entity_flags::restrict_out_of_water);
    return g;
  }
};

TEST_F(ghost_test, a_ghost_fades_in_to_128_and_registers_under_its_name) {
  const gc_ptr<ghost> g = spawn_ghost();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->alpha, 0);
  EXPECT_EQ(g->script_id.text(), "phantom");
  EXPECT_EQ(g->sprites.front().sprite_id.text(), "phantom");
  EXPECT_EQ(game::get_var_entity(qstring("phantom")).get(), g.get());
  // Running on to 200 also shows that alpha stays at 128 once it is there.
  for (int t = 1; t <= 200; ++t) {
    step();
    ASSERT_EQ(g->alpha, std::min(t, 128));
  }
  const std::int32_t hp = g->hp;
  for (const char* kind : {"physical", "fire", "poison_gas"}) g->take_damage(qstring(kind), 50);
  EXPECT_EQ(g->hp, hp) << "damage does not touch it";
  EXPECT_TRUE(g->in_world());
}

TEST_F(ghost_test, a_fighting_ghost_levitates_one_jar_every_322_ticks_then_fades_and_resumes_once) {
  add_player({150, 255});
  std::vector<gc_ptr<jar>> jars;
  for (const int x : {200, 400, 560}) jars.push_back(spawn<jar>({"pjar"}, {x, 255}));
  const gc_ptr<jar> outside = spawn<jar>({"pjar"}, {680, 255});
  const gc_ptr<ghost> g = spawn_ghost();
  const gc_ptr<counting_action> resume = gc_new<counting_action>();
  EXPECT_FALSE(g->command(qstring("fight"), quillon::argument_list(), resume)) << "the script waits";
  EXPECT_EQ(g->alignment.text(), "hostile");
  EXPECT_TRUE(g->has_flags(entity_flags::combatant));
  EXPECT_EQ(g->state.text(), "float");

  std::vector<int> levitated_at;
  int fade_tick = -1;
  // The limit of 2000 ends the test even if the ghost never leaves.
  for (int t = 1; t <= 2000 && g->in_world(); ++t) {
    const auto flying = [&] {
      int n = 0;
      for (const auto& j : jars) n += j->in_world() && j->state.text() != "idle";
      return n;
    };
    // Counted before the step, so that a rise marks the tick on which a jar took off. A shattered
    // jar drops out of the count, which is why the total alone would not do.
    const int before = flying();
    step();
    if (flying() > before) levitated_at.push_back(t);
    if (fade_tick < 0 && g->state.text() == "fade_out") fade_tick = t;
    if (t == 64) {
      EXPECT_EQ(g->state.text(), "float") << "frame 64: nothing yet";
    }
  }
  // Each start is the one before plus 257 ticks of casting and 65 of floating: 65, 387, 709.
  EXPECT_EQ(levitated_at, (std::vector<int>{65, 387, 709})) << "65 ticks after the fight, then every 322";
  for (const auto& j : jars) EXPECT_FALSE(j->in_world()) << "each flew and shattered";
  EXPECT_TRUE(outside->in_world()) << "a jar outside the zone stays";
  EXPECT_EQ(outside->state.text(), "idle");
  EXPECT_EQ(resume->runs, 1);
  EXPECT_FALSE(g->in_world());
  // After the last jar the cast ends at tick 966 and the empty search follows at 1031; with alpha
  // at 128 the ghost is gone by 1159, well within the limit.
  EXPECT_GT(fade_tick, 709);
  EXPECT_EQ(g->animation.text(), "float");
}

TEST_F(ghost_test, a_ghost_told_to_fade_out_counts_down_from_where_it_is_and_leaves_at_zero) {
  struct fade_case {
    int alpha;      // when told
    int lifetime;   // updates until it leaves
  };
  // The update lowers alpha before testing it, so 40 lasts 40 updates, while 0 and -7 are already
  // at or below zero after the first.
  for (const fade_case& c : {fade_case{40, 40}, fade_case{128, 128}, fade_case{0, 1}, fade_case{-7, 1}}) {
    SCOPED_TRACE(c.alpha);
    const gc_ptr<ghost> g = spawn_ghost();
    g->alpha = c.alpha;
    EXPECT_TRUE(g->command(qstring("fade_out"), quillon::argument_list(), nullptr));
    EXPECT_EQ(g->animation.text(), "float");
    step(c.lifetime - 1);
    EXPECT_TRUE(g->in_world());
    step();
    EXPECT_FALSE(g->in_world());
  }
}

TEST_F(ghost_test, a_ghost_in_a_zone_the_player_is_not_in_waits) {
  const gc_ptr<jar> j = spawn<jar>({"pjar"}, {200, 255});
  const gc_ptr<ghost> g = spawn_ghost();
  g->command(qstring("fight"), quillon::argument_list(), nullptr);
  // Changed after the command, so the ghost is already floating and only the zone test holds it
  // back; 400 ticks are far more than the 65 it would otherwise need.
  game::active_zone = qstring("elsewhere");
  step(400);
  EXPECT_EQ(g->state.text(), "float");
  EXPECT_EQ(j->state.text(), "idle");
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
