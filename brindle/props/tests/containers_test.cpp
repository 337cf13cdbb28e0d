/*
 * Checks how jars break, levitate and fall, and how a chest opens and reports its use, by placing
 * them in the fixture's level and advancing it tick by tick. The tests compare positions, states,
 * entity counts and recorded sounds at chosen ticks, so they depend on the exact timing of the
 * props. Spawn positions are given in pixels, while pos holds eighths of a pixel. The last test
 * needs no level and checks only the arithmetic that decides when an animation has run long
 * enough.
 */
#include "brindle/props/containers.hpp"
#include "brindle/props/content_names.hpp"
#include "brindle/props/tests/props_fixture.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/entity/pickup.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using props::chest;
using props::jar;

class containers_test : public props_fixture {};

// A chest that records the events it sends to its script.
class recording_chest : public chest {
public:
  using chest::chest;
  // Records the event before passing it on, so the chest still reacts as usual and the list keeps
  // the order of sending.
  bool handle_event(const gc_ptr<event>& e) override {
    sent.push_back(e->type.text());
    return chest::handle_event(e);
  }
  std::vector<std::string> sent;
};

TEST_F(containers_test, a_jar_shatters_under_any_hit_but_poison_gas_and_leaves_its_tag_in_its_place) {
  sound_recorder sounds(content_sounds());
  struct hit_case {
    const char* kind;
    int amount;
  };
  // A hit of amount 0 must break the jar too, so the kind of damage decides and not its size. The
  // poison case expects the jar to survive.
  for (const hit_case& c : {hit_case{"physical", 0}, hit_case{"fire", 3}, hit_case{"poison_gas", 9}}) {
    SCOPED_TRACE(c.kind);
    const gc_ptr<jar> j = spawn<jar>({"pjar", "pglow"}, {300, 255});
    ASSERT_TRUE(j);
    EXPECT_EQ(j->get_alignment().text(), "hostile");
    // The words after the jar's own code move to the front of the tag, and the unused places stay
    // empty.
    EXPECT_EQ((std::array<std::string, 4>{j->spawn_tag[0].text(), j->spawn_tag[1].text(), j->spawn_tag[2].text(),
                                          j->spawn_tag[3].text()}),
              (std::array<std::string, 4>{"pglow", "", "", ""}));
    // Counted while the jar still stands, and anew for each case because glows of earlier cases
    // may remain. One jar gone and one glow added leave the number unchanged.
    const std::size_t glows = all<prop>().size();
    j->take_damage(qstring(c.kind), c.amount);
    const bool spared = std::string(c.kind) == "poison_gas";
    EXPECT_EQ(j->in_world(), spared);
    if (spared) continue;
    // The jar went, a glow stands where it stood, and the shards fly.
    EXPECT_EQ(all<prop>().size(), glows);
    const gc_ptr<prop> glow = all<prop>().back();
    EXPECT_EQ(glow->sprites.front().sprite_id.text(), "summoning_glow");
    EXPECT_EQ(glow->pos, (vector<int, 2>{300 * 8, 255 * 8}));
    EXPECT_FALSE(all<particle>().empty());
  }
  // Two of the three cases break their jar, each with one sound.
  EXPECT_EQ(sounds.count("breaking-ice-02-edited"), 2);
}

TEST_F(containers_test, an_empty_jar_shatters_without_spawning) {
  const gc_ptr<jar> j = spawn<jar>({"pjar"}, {300, 255});
  ASSERT_TRUE(j);
  // This count includes the jar, so an equal count afterwards means a net gain of exactly one
  // entity in its place.
  const std::size_t before = all<entity>().size();
  j->shatter();
  EXPECT_FALSE(j->in_world());
  EXPECT_EQ(all<entity>().size(), before) << "the jar went, its shards came, nothing else";
}

TEST_F(containers_test, a_levitating_jar_rises_chases_the_player_stops_and_falls_to_pieces) {
  // Open air above the ground from the jar to the player.
  add_player({950, 255});
  const gc_ptr<jar> j = spawn<jar>({"pjar"}, {420, 255});
  const vector<int, 2> start = j->pos;
  j->set_state(qstring("levitate"));
  int peak_speed = 0;
  // The rise covers 127 * 8 = 1016 units and has ended by tick 128. Losing 2 a tick from frame
  // 240, a speed of 16 needs 8 ticks to reach 0, well before the loop ends at 256.
  for (int t = 1; t <= 256; ++t) {
    step();
    peak_speed = std::max(peak_speed, j->velocity.x);
    if (t == 127) {
      EXPECT_EQ(j->pos.y, start.y - 127 * 8) << "one pixel a tick while frame < 128";
    }
    if (t == 128) {
      EXPECT_EQ(j->pos.y, start.y - 127 * 8) << "rises no more";
    }
    if (t == 239) {
      EXPECT_EQ(j->velocity.x, 16) << "chasing to the right";
    }
  }
  EXPECT_EQ(peak_speed, 16);
  EXPECT_EQ(j->velocity.x, 0) << "slowed by 2 a tick from frame 240";
  EXPECT_GT(j->pos.x, start.x);
  EXPECT_EQ(j->state.text(), "levitate");
  step();
  EXPECT_EQ(j->state.text(), "fall") << "falls at frame 257";
  // The limit of 200 ticks keeps the test from hanging if the jar never lands.
  for (int t = 0; t < 200 && j->in_world(); ++t) step();
  EXPECT_FALSE(j->in_world()) << "shattered on landing";
}

TEST_F(containers_test, a_jar_facing_left_levitates_away_from_the_player) {
  add_player({600, 255});
  const gc_ptr<jar> j = spawn<jar>({"pjar"}, {300, 255});
  const int start_x = j->pos.x;
  // The player stands to the right, so a jar that steered by the player's position would move the
  // other way. Forty ticks lie within the rise, which shows that the sideways speed builds up
  // before the climb ends.
  j->dir = false;
  j->set_state(qstring("levitate"));
  step(40);
  EXPECT_EQ(j->velocity.x, -16) << "the target speed is signed by the facing";
  EXPECT_LT(j->pos.x, start_x);
}

TEST_F(containers_test, a_chest_squeaks_once_reports_each_use_and_opens_once) {
  sound_recorder sounds(content_sounds());
  // Built by hand because the test needs the recording subclass; the sprite, the state and the
  // bounds must therefore be set here before the chest enters the level.
  const gc_ptr<recording_chest> c = gc_new<recording_chest>(vector<int, 2>{300, 255}, 0, -1);
  c->sprites.front().sprite_id = qstring("purple_chest");
  c->state = qstring("closed");
  c->update_bounds();
  c->enter_level(level);
  entities.push_back(c);
  EXPECT_TRUE(c->interact(nullptr));
  EXPECT_EQ(c->state.text(), "open");
  step(11);
  EXPECT_EQ(c->state.text(), "open");
  // A use during the opening is reported but must not restart the animation: "opened" still comes
  // on the 12th tick after the first use.
  EXPECT_TRUE(c->interact(nullptr));
  step();
  EXPECT_EQ(c->state.text(), "opened") << "three frames of 4 ticks";
  step(20);
  EXPECT_TRUE(c->interact(nullptr));
  EXPECT_EQ(sounds.count("door-squeak-06"), 1);
  EXPECT_EQ(c->sent, (std::vector<std::string>{"interact", "interact", "opened", "interact"}));
}

TEST_F(containers_test, animation_frame_thresholds_on_exact_fractions) {
  struct threshold_case {
    int k;
    boost::rational<std::int32_t> speed;
    int last_short;  // the last frame that has not reached k frames
  };
  // The limit is k * speed: 3 * 4 = 12, 3 * 7/2 = 10.5, 5 * 8 = 40 and 5 * 5/3 = 8.33. The
  // fractional cases guard against rounding: with 7/2 cut to 3 the limit would be 9, and frame 10
  // would wrongly pass.
  for (const threshold_case& c : {threshold_case{3, {4, 1}, 11}, threshold_case{3, {7, 2}, 10},
                                  threshold_case{5, {8, 1}, 39}, threshold_case{5, {5, 3}, 8}}) {
    SCOPED_TRACE(c.k);
    EXPECT_FALSE(props::detail::reached_animation_frames(c.last_short, c.k, c.speed));
    EXPECT_TRUE(props::detail::reached_animation_frames(c.last_short + 1, c.k, c.speed));
  }
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
