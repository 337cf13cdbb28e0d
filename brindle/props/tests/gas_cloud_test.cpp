/*
 * Steps a gas cloud through its whole life and compares its state, glow and poison with exact tick
 * numbers, then checks that its bounds grow with the glow. The first test spawns the cloud from
 * its map code; the second creates it directly and has to enter it into the level itself.
 */
#include "brindle/monsters/tests/creature_world.hpp"
#include "brindle/props/gas_cloud.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using props::gas_cloud;

class gas_cloud_test : public creature_world {};

TEST_F(gas_cloud_test, a_cloud_swells_poisons_for_128_ticks_shrinks_and_leaves) {
  const gc_ptr<gas_cloud> c = spawn<gas_cloud>("fgascloud", "ignored", {200, 200});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->pos, (vector<int, 2>{200 * 8, 200 * 8}));
  EXPECT_EQ(c->sprites.front().sprite_id.text(), "yellow_cloud");
  EXPECT_TRUE(c->emits_light());
  EXPECT_EQ(c->light_color(), 0x00FFFF00u);
  EXPECT_EQ(c->light_radius(), 0);

  // Inside it from the start: a friendly and a hostile entity, both poisoned alike, only while idle.
  const gc_ptr<test_entity> friendly = gc_new<test_entity>(vector<int, 2>{200, 200});
  const gc_ptr<test_entity> hostile = gc_new<test_entity>(vector<int, 2>{204, 198});
  friendly->enter_level(level);
  hostile->enter_level(level);

  struct seen {
    int tick;
    const char* state;
    std::int32_t radius;
  };
  // While swelling, the radius is half the tick number, rounded down: 31 / 2 = 15, 32 / 2 = 16.
  // Shrinking mirrors this from tick 160: 161 has 31 ticks left and gives 15, 191 has 1 left and
  // gives 0. Keep the rows in tick order, since only the next one is compared.
  std::vector<seen> expected{{1, "appear", 0},  {2, "appear", 1},   {31, "appear", 15}, {32, "idle", 16},
                             {159, "idle", 16}, {160, "disappear", 16}, {161, "disappear", 15},
                             {191, "disappear", 0}};
  std::size_t next = 0;
  int poisoned_at_first = -1;
  int poisoned_at_last = -1;
  int tick = 0;
  for (; tick < 400 && c->in_world(); ++tick) {
    const std::size_t before = friendly->damage.size();
    world_step();
    if (!c->in_world()) break;
    if (next < expected.size() && expected[next].tick == tick + 1) {
      SCOPED_TRACE(tick + 1);
      EXPECT_EQ(c->state.text(), expected[next].state);
      EXPECT_EQ(c->light_radius(), expected[next].radius);
      ++next;
    }
    if (friendly->damage.size() > before) {
      if (poisoned_at_first < 0) poisoned_at_first = tick + 1;
      poisoned_at_last = tick + 1;
    }
  }
  EXPECT_EQ(next, expected.size());
  EXPECT_EQ(tick + 1, 192) << "the cloud leaves on its 192nd tick";
  // The state reads idle after tick 32, but the first hit lands one tick later; the last lands on
  // tick 160, the step that also ends the idle state. Ticks 33 to 160 inclusive make 128, one hit
  // each.
  EXPECT_EQ(poisoned_at_first, 33);
  EXPECT_EQ(poisoned_at_last, 160);
  EXPECT_EQ(friendly->damage.size(), 128u);
  EXPECT_EQ(friendly->damage.front(), (std::pair<std::string, int>{"poison_gas", 4}));
  EXPECT_EQ(hostile->damage.size(), 128u);
}

TEST_F(gas_cloud_test, the_glow_widens_the_bounds_while_the_cloud_swells) {
  const gc_ptr<gas_cloud> c = gas_cloud::create({100, 100}, 0, -1);
  c->enter_level(level);
  const box<int, 2> small = c->relative_outer_bounds;
  world_step(31);
  const box<int, 2> glow{{-15, -15}, {15, 15}};
  // Joining the glow box to the bounds leaves them unchanged only if they already contain it; 31
  // ticks give the radius of 15. The next check rules out bounds that never changed.
  EXPECT_EQ(c->relative_outer_bounds | glow, c->relative_outer_bounds);
  EXPECT_NE(c->relative_outer_bounds, small);
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
