#include "brindle/props/tests/device_harness.hpp"
#include "brindle/props/traps.hpp"
#include "brindle/registry/filters.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using props::spear_trap;
using props::spike_ball;
using props::thorn_bush;

class traps : public device_harness {};

TEST_F(traps, the_spear_word_gives_axis_direction_and_variant) {
  struct row {
    const char* word;
    int axis, dir, variant;
    const char* sprite;
  };
  for (const row& r : {row{"u", 1, -1, 1, "vspear_trap"}, row{"d", 1, 1, 0, "vspear_trap"},
                       row{"l", 0, -1, 1, "hspear_trap"}, row{"r", 0, 1, 0, "hspear_trap"},
                       row{"x", 0, -1, 1, "hspear_trap"}}) {
    SCOPED_TRACE(r.word);
    const auto t = spawn<spear_trap>("pstrap", r.word, "", {160, 128});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->axis, r.axis);
    EXPECT_EQ(t->dir, r.dir);
    EXPECT_EQ(t->variant, r.variant);
    EXPECT_EQ(t->sprites.front().sprite_id.text(), r.sprite);
    EXPECT_FALSE(t->has_flags(entity_flags::pushable));
    EXPECT_TRUE(t->has_flags(entity_flags::ignores_obstacles));
    // Pulled back 240 units into its housing (open air here).
    const vector<int, 2> placed{160 * 8, 128 * 8};
    EXPECT_EQ(t->pos[r.axis] - placed[r.axis], -240 * r.dir);
    t->remove_from_world();
  }
}

TEST_F(traps, the_tip_shows_only_up_to_difficulty_two) {
  for (const int difficulty : {2, 3}) {
    game::difficulty = difficulty;
    const auto t = spawn<spear_trap>("pstrap", "r", "", {160, 128});
    EXPECT_EQ((t->sprites.front().layers >> 1) & 1, difficulty <= 2 ? 1u : 0u) << difficulty;
    t->remove_from_world();
  }
}

// A friendly target standing still at a pixel position.
gc_ptr<test_entity> friendly_at(const gc_ptr<test_level>& level, const vector<int, 2>& pixels) {
  const gc_ptr<test_entity> e = make_entity(pixels, 0);
  e->bounds = {{-1, -1}, {1, 1}};
  e->enter_level(level);
  return e;
}

TEST_F(traps, the_spear_reaches_128_behind_and_640_ahead_and_runs_its_cycle) {
  const auto t = spawn<spear_trap>("pstrap", "r", "", {320, 128});
  const vector<int, 2> home = t->pos;
  // The box reaches 128 units behind the trap and 640 ahead: a person whose box ends exactly at
  // either edge is outside it, one 8 units further in is inside.
  const gc_ptr<fighter> f = add_person({home.x / 8, home.y / 8 + 31});
  f->alignment = friendly_alignment();
  const box<int, 2> own = f->world_bounds() - f->pos;
  struct probe {
    int x;  // the person's position
    bool fires;
  };
  for (const probe& p : {probe{home.x - 128 - own.max.x, false}, probe{home.x - 120 - own.max.x, true},
                         probe{home.x + 632 - own.min.x, true}, probe{home.x + 640 - own.min.x, false}}) {
    SCOPED_TRACE(p.x - home.x);
    teleport(*f, {p.x, home.y + 31 * 8}, false);
    t->set_state(qstring("idle"));
    world_step(64);
    EXPECT_EQ(t->state.text(), "idle");  // not armed before 65 ticks
    teleport(*f, {p.x, home.y + 31 * 8}, false);
    world_step(1);
    EXPECT_EQ(t->state.text(), p.fires ? "attack" : "idle");
    teleport(*t, home, false);
  }
  f->remove_from_world();
  // A full cycle: 16 ticks out by 32, then 128 back by 4.
  t->set_state(qstring("attack"));
  world_step(16);
  EXPECT_EQ(t->state.text(), "retract");
  EXPECT_EQ(t->pos.x - home.x, 512);
  world_step(128);
  EXPECT_EQ(t->state.text(), "idle");
  EXPECT_EQ(t->pos.x, home.x);
  EXPECT_EQ(sounds.count("bow_crossbow_arrow_shoot_type2_03"), 2);
}

TEST_F(traps, the_spike_ball_bounces_only_when_fully_blocked_and_hurts_everything_it_touches) {
  // Right along the ground row towards the wall at x 31 (its left face at pixel 992).
  const auto b = spawn<spike_ball>("psball", "r", "", {970, 240});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->velocity, (vector<int, 2>{8, 0}));
  EXPECT_FALSE(b->has_flags(entity_flags::restrict_zone));
  const auto other = spawn<spike_ball>("psball", "?", "", {960, 240});
  EXPECT_EQ(other->velocity, (vector<int, 2>{0, 0}));
  const gc_ptr<test_entity> victim = friendly_at(level, {975, 240});
  world_step(1);
  EXPECT_EQ(victim->damage, (std::vector<std::pair<std::string, int>>{{"physical", 2}}));
  int turned_at = -1;
  for (int i = 0; i < 40 && turned_at < 0; ++i) {
    world_step(1);
    if (b->velocity.x < 0) turned_at = i;
  }
  ASSERT_GE(turned_at, 0);
  // It touched the wall before turning: the last moves were the allowed part, not zero.
  EXPECT_EQ(b->bounding_box().max.x, 31 * 256);
}

TEST_F(traps, a_thorn_bush_spares_other_bushes_and_its_first_ticks) {
  const auto a = spawn<thorn_bush>("ptbush", "", "", {320, 240});
  const auto b = spawn<thorn_bush>("ptbush", "", "", {330, 240});
  const gc_ptr<test_entity> victim = friendly_at(level, {325, 235});
  world_step(1);
  EXPECT_TRUE(victim->damage.empty());  // frame 1
  world_step(1);
  EXPECT_EQ(victim->damage, (std::vector<std::pair<std::string, int>>{{"thorn", 2}, {"thorn", 2}}));
  EXPECT_EQ(a->state.text(), "idle");
  EXPECT_TRUE(a->in_world() && b->in_world());
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
