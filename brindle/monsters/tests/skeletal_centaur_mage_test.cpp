/*
 * Checks a mage that conjures skulls, keeps them circling and launches them, first through its
 * whole timed cycle and then piece by piece. The later tests freeze the mage in a state of its own
 * and place skulls by angle and radius, so that one rule at a time is seen. A circling skull is
 * tied to its mage twice, through the skulls list and as a child, and launching undoes both ties.
 * Some effects come at once, inside take_damage, while others need a further world_step() before
 * the mage's list shows them.
 */
#include "brindle/monsters/skeletal_centaur_mage.hpp"

#include <cmath>
#include <numbers>

#include "brindle/monsters/tests/boss_world.hpp"
#include "brindle/registry/filters.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using monsters::skeletal_centaur_mage;
using skull_missile = monsters::skeletal_centaur_mage_skull_missile;

class centaur_mage_fight : public boss_world {
protected:
  // A mage that only circles its skulls (a state its machine ignores), at a pixel position.
  gc_ptr<skeletal_centaur_mage> still_mage(const vector<int, 2>& pixels) {
    // Built by hand instead of through the spawn code, so sprite, bounds, hit points and position
    // must be set before enter_level. The qualified prop::set_state call bypasses any override in
    // the mage's class.
    const gc_ptr<skeletal_centaur_mage> m = gc_new<skeletal_centaur_mage>(0, -1);
    m->sprites.front().sprite_id = qstring("skeletal_centaur_mage");
    m->update_bounds();
    m->hp = m->mhp = 32;
    m->prop::set_state(qstring("hold"));
    m->pos = m->prev_pos = pixels * 8;
    m->enter_level(level);
    return m;
  }
  // A circling skull of the mage at an angle and radius around its circle's centre.
  gc_ptr<skull_missile> add_skull(skeletal_centaur_mage& m, double angle, double radius = 512, int variant = 0) {
    // The circle's centre is one tile, 256 units, above the mage's position. As y grows downwards,
    // pi / 2 is straight below the centre and growing angles run clockwise on screen.
    const vector<int, 2> centre{m.pos.x, m.pos.y - 256};
    const vector<int, 2> at{centre.x + static_cast<int>(std::lround(radius * std::cos(angle))),
                            centre.y + static_cast<int>(std::lround(radius * std::sin(angle)))};
    const gc_ptr<skull_missile> s = gc_new<skull_missile>(vector<int, 2>{0, 0}, 0);
    s->sprites.front().sprite_id = qstring("flying_skull");
    s->update_bounds();
    s->prop::set_state(qstring("rotate"));
    s->remove_flags(entity_flags::restrict_zone);
    s->variant = variant;
    s->pos = s->prev_pos = at;
    s->enter_level(level);
    // Both ties are needed: the list is what the mage steers and the child link sets the skull's
    // parent.
    m.skulls.push_back(s);
    m.add_child(s);
    return s;
  }
  // The inverse of the placing in add_skull, in the range -pi to pi.
  static double angle_of(const skeletal_centaur_mage& m, const skull_missile& s) {
    return std::atan2(static_cast<double>(s.pos.y - (m.pos.y - 256)), static_cast<double>(s.pos.x - m.pos.x));
  }
};

constexpr double mage_pi = std::numbers::pi;

TEST_F(centaur_mage_fight, walks_in_then_conjures_a_skull_per_160_ticks_to_four_and_launches_one_per_32) {
  const gc_ptr<skeletal_centaur_mage> m = spawn<skeletal_centaur_mage>("mscmage", "", {40, 200});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->pos, (vector<int, 2>{24 * 8, 184 * 8})) << "placed 16 pixels up and left";
  EXPECT_EQ(m->name.key().text(), "Zuruv");
  EXPECT_EQ(m->hp, 32);
  EXPECT_EQ(m->state.text(), "walk");
  EXPECT_FALSE(m->has_flags(entity_flags::restrict_zone));
  EXPECT_FALSE(m->has_flags(entity_flags::combatant));
  const std::int32_t x0 = m->pos.x;
  world_step(96);
  // 96 ticks at 24 units make 2304 units, nine tiles.
  EXPECT_EQ(m->pos.x - x0, 96 * 24);
  EXPECT_EQ(m->state.text(), "idle");
  EXPECT_TRUE(m->has_flags(entity_flags::combatant));

  std::vector<int> conjured, launched;
  std::vector<gc_ptr<skull_missile>> flying;
  for (int tick = 97; tick <= 1100; ++tick) {
    // A copy, because the step changes the list; comparing it with the new one shows which skulls
    // left.
    const std::vector<gc_ptr<skull_missile>> before = m->skulls;
    world_step();
    explosion_count();  // an explosion stays 44 ticks: look every tick
    if (m->skulls.size() > before.size()) {
      conjured.push_back(tick);
      EXPECT_EQ(m->skulls.back()->parent, m);
      EXPECT_EQ(m->skulls.back()->state.text(), "rotate");
    }
    if (m->skulls.size() < before.size()) {
      launched.push_back(tick);
      for (const gc_ptr<skull_missile>& s : before)
        if (std::find(m->skulls.begin(), m->skulls.end(), s) == m->skulls.end()) {
          EXPECT_EQ(s->state.text(), "attack");
          EXPECT_FALSE(s->parent);
          flying.push_back(s);
        }
    }
  }
  // The first skull comes 64 ticks after the walk ends at 96. The fourth at 640 is followed by a
  // pause of 192 ticks, four launches 32 apart, and a new skull 128 ticks after the last launch.
  EXPECT_EQ(conjured, (std::vector<int>{160, 320, 480, 640, 1056}));
  EXPECT_EQ(launched, (std::vector<int>{832, 864, 896, 928}));
  EXPECT_EQ(sounds.count("magic_flame_of_light_01"), 5);
  EXPECT_EQ(sounds.count("Breaths,Male,Exhale,Ghost,Evil,Hostile,Snarl,1"), 1);
  EXPECT_EQ(sounds.count("whoosh-transition-06"), 4);
  // Launched skulls fly right until the wall stops them.
  for (const gc_ptr<skull_missile>& s : flying) EXPECT_FALSE(s->in_world());
  EXPECT_EQ(explosion_count(), 4);
}

TEST_F(centaur_mage_fight, one_skull_circles_at_pi_over_64_closing_in_on_two_tiles) {
  const gc_ptr<skeletal_centaur_mage> m = still_mage({500, 200});
  const gc_ptr<skull_missile> s = add_skull(*m, 0.0, 768);
  world_step();
  EXPECT_DOUBLE_EQ(s->orbit_spacing, 0.0);
  // A lone skull turns at the plain rate, 128 ticks a round. The tolerance covers positions
  // rounded to whole units: one unit at radius 768 is about 0.0013 radians.
  EXPECT_NEAR(angle_of(*m, *s), mage_pi / 64, 0.003);
  world_step(400);
  const double r = std::hypot(s->pos.x - m->pos.x, s->pos.y - (m->pos.y - 256));
  // Each step truncates toward the centre: the radius settles a little inside two tiles.
  EXPECT_GT(r, 440);
  EXPECT_LT(r, 530);
}

TEST_F(centaur_mage_fight, skulls_close_together_spread_out) {
  const gc_ptr<skeletal_centaur_mage> m = still_mage({500, 200});
  const gc_ptr<skull_missile> behind = add_skull(*m, 0.0);
  const gc_ptr<skull_missile> ahead = add_skull(*m, 0.02);
  world_step();
  // The two limits are half and twice the plain pi / 64. One step therefore widens the gap from
  // 0.02 to about 0.094.
  EXPECT_NEAR(angle_of(*m, *behind), mage_pi / 128, 0.004) << "the slowest step";
  EXPECT_NEAR(angle_of(*m, *ahead), 0.02 + mage_pi / 32, 0.004) << "the fastest step";
  world_step(600);
  // Adding a full turn before fmod keeps the gap positive when the angles straddle the jump at pi:
  // -1.57 less 1.57 becomes 3.14, not -3.14.
  double gap = std::fmod(angle_of(*m, *ahead) - angle_of(*m, *behind) + 2 * mage_pi, 2 * mage_pi);
  EXPECT_NEAR(gap, mage_pi, 0.1) << "two skulls end up opposite each other";
}

TEST_F(centaur_mage_fight, a_skull_is_harmless_for_64_ticks_then_explodes_on_a_friend) {
  const gc_ptr<skeletal_centaur_mage> m = still_mage({500, 200});
  const gc_ptr<skull_missile> s = add_skull(*m, mage_pi / 2);  // straight below the centre, by the mage
  const gc_ptr<fighter> friend_ = add_person({500, 255});
  friend_->alignment = friendly_alignment();
  // Keep the friend on the skull.
  int exploded_at = -1;
  for (int t = 1; t <= 80 && exploded_at < 0; ++t) {
    // The skull moves on each tick, so the friend is put back on it before every step; otherwise
    // the contact could be lost before the skull is armed.
    friend_->pos = friend_->prev_pos = s->pos;
    friend_->update_chunk_bounds();
    world_step();
    if (!s->in_world()) exploded_at = t;
  }
  EXPECT_EQ(exploded_at, 64);
  EXPECT_EQ(explosion_count(), 1);
  // The skull leaves during one step and the list is only checked after another.
  world_step();
  EXPECT_TRUE(m->skulls.empty()) << "the mage forgets a skull that left";
}

TEST_F(centaur_mage_fight, hits_break_plain_skulls_and_ring_on_unbreakable_ones) {
  const gc_ptr<skeletal_centaur_mage> m = still_mage({500, 200});
  const gc_ptr<skull_missile> plain = add_skull(*m, 0.0, 512, 0);
  const gc_ptr<skull_missile> hard = add_skull(*m, mage_pi, 512, 1);
  hard->take_damage(qstring("physical"), 5);
  EXPECT_TRUE(hard->in_world());
  EXPECT_EQ(sounds.count("sword_hit_impact_01"), 1);
  // The explosion and the removal happen inside the call, with no step between; the mage's list is
  // compared after the next step.
  plain->take_damage(qstring("physical"), 1);
  EXPECT_FALSE(plain->in_world());
  EXPECT_EQ(explosion_count(), 1);
  world_step();
  EXPECT_EQ(m->skulls, (std::vector<gc_ptr<skull_missile>>{hard}));
}

TEST_F(centaur_mage_fight, a_launched_skull_blocked_at_once_explodes_on_its_first_tick) {
  const gc_ptr<skeletal_centaur_mage> m = still_mage({500, 200});
  const gc_ptr<skull_missile> s = add_skull(*m, 0.0);
  // Cuts both ties as a launch would, so the mage no longer moves the skull.
  m->remove_child(s);
  m->skulls.clear();
  // Against the right wall's face: the first step of 1 is refused.
  s->pos = s->prev_pos = {31 * 256 - 4 * 8, 1000};
  s->update_chunk_bounds();
  s->set_state(qstring("attack"));
  world_step();
  EXPECT_FALSE(s->in_world());
  EXPECT_EQ(explosion_count(), 1);
}

TEST_F(centaur_mage_fight, death_explodes_every_circling_skull_and_bursts_the_mage) {
  const gc_ptr<skeletal_centaur_mage> m = still_mage({500, 200});
  const std::vector<gc_ptr<skull_missile>> circling{add_skull(*m, 0.0), add_skull(*m, 2.0, 512, 1),
                                                    add_skull(*m, 4.0)};
  m->take_damage(qstring("physical"), 30);
  EXPECT_EQ(sounds.count("Bone Cracking 18"), 1);
  // The first hit takes 32 to 2 and starts the invincibility, so this one changes nothing.
  // Clearing the counter below lets the third hit kill at once instead of waiting it out.
  m->take_damage(qstring("physical"), 30);
  EXPECT_EQ(sounds.count("Bone Cracking 18"), 1) << "no crack while invincible";
  EXPECT_EQ(m->hp, 2);
  m->invincibility_frames = 0;
  m->take_damage(qstring("physical"), 30);
  EXPECT_FALSE(m->in_world());
  for (const gc_ptr<skull_missile>& s : circling) EXPECT_FALSE(s->in_world());
  // The list is empty without a further step: death clears it directly. The unbreakable skull of
  // variant 1 goes too.
  EXPECT_TRUE(m->skulls.empty());
  EXPECT_EQ(explosion_count(), 3);
  EXPECT_EQ(sounds.count("Bone Cracking 34"), 1);
}

// A saved level may list a circling skull before its mage: the mage is then read inside the skull,
// as its parent, while the skull's own reading is still under way.
TEST_F(centaur_mage_fight, a_skull_saved_before_its_mage_reads_back_circling_it) {
  const gc_ptr<skeletal_centaur_mage> m = still_mage({500, 200});
  add_skull(*m, 0.0);
  const gc_ptr<skull_missile> s = add_skull(*m, 2.0, 512, 1);
  for (const int mode : {serializer::text_mode, serializer::binary_mode}) {
    SCOPED_TRACE(mode);
    // Only the skull is written; its mage, and through the mage the other skull, must come along
    // by reference.
    const auto back = dynamic_pointer_cast<skull_missile>(test::read_stream(test::write_stream(s, mode)));
    ASSERT_TRUE(back);
    const auto mage = dynamic_pointer_cast<skeletal_centaur_mage>(back->parent);
    ASSERT_TRUE(mage);
    ASSERT_EQ(mage->skulls.size(), 2u);
    // Compares identity, not content: the mage must hold the very skull that was read, in its old
    // place in the list, and not a second copy.
    EXPECT_EQ(mage->skulls[1], back);
    EXPECT_EQ(mage->skulls[0]->variant, 0);
    EXPECT_EQ(back->variant, 1);
  }
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
