/*
 * Steps a test level tick by tick and checks how a hive and its wasps change state, move and react
 * to a player. Each test makes its creatures, advances the level with world_step() and reads their
 * fields directly. Places passed to make and add_player are in pixels, while pos and velocity
 * count eighths of a pixel, so a tile of 32 pixels is 256 units.
 */
#include "brindle/monsters/hive.hpp"
#include "brindle/monsters/tests/creature_world.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using monsters::hive;
using monsters::wasp;

class hive_test : public creature_world {
protected:
  // A hive of the script class (its class's defaults set by the call) hanging under the ledge of
  // x 10 - 11.
  gc_ptr<hive> hanging_hive(const std::string& arguments = "") {
    // Column 10 spans pixels 320 to 351, so 336 is its middle; 192 is the top of row 6, just under
    // the ledge.
    return make<hive>("hive(" + arguments + ")", {336, 192 + 7});
  }
};

TEST_F(hive_test, a_hit_hive_falls_releases_its_creatures_one_every_64_ticks_and_lies_empty) {
  struct row {
    int spawns;
    std::vector<int> released_at;  // the hive's clock in "spawn" at each release
  };
  for (const row& r : {row{0, {}}, row{1, {64}}, row{4, {64, 128, 192, 256}}}) {
    SCOPED_TRACE(r.spawns);
    const gc_ptr<hive> h = hanging_hive(":num_spawns " + std::to_string(r.spawns));
    EXPECT_EQ(h->spawn_tag.text(), "@spawn:wasp()");
    EXPECT_EQ(h->num_spawns, r.spawns);
    EXPECT_EQ(h->animation.text(), "closed");
    world_step(10);
    EXPECT_EQ(h->state.text(), "hang") << "a hive hangs until hit";

    h->take_damage(qstring("physical"), 1);
    EXPECT_EQ(h->state.text(), "fall");
    std::vector<int> released;
    // Wasps from earlier rows are not removed, so releases are counted as a difference.
    const int wasps_before = count_in_level<wasp>();
    // -1 means no landing seen yet. Even the row without spawns must show "spawn" after some step,
    // or the check for 0 below fails.
    int landed_velocity = -1;
    for (int t = 0; t < 600 && h->state.text() != "empty"; ++t) {
      const int before = count_in_level<wasp>();
      world_step();
      if (h->state.text() == "spawn" && landed_velocity < 0) landed_velocity = h->velocity[1];
      // When the step that releases a wasp also leaves "spawn", frame is no longer that state's
      // clock, so 64 * spawns stands in: 256 for four.
      if (count_in_level<wasp>() > before) released.push_back(h->state.text() == "spawn" ? h->frame : 64 * r.spawns);
      if (h->state.text() == "spawn" || h->state.text() == "empty") {
        h->take_damage(qstring("physical"), 1);  // a fallen hive ignores hits
      }
    }
    EXPECT_EQ(h->state.text(), "empty");
    EXPECT_EQ(h->animation.text(), "idle");
    EXPECT_EQ(landed_velocity, 0);
    EXPECT_EQ(released, r.released_at);
    EXPECT_EQ(count_in_level<wasp>() - wasps_before, r.spawns);
    EXPECT_EQ(h->pos.y, ground_y) << "it lies on the ground";
    h->remove_from_world();
  }
}

TEST_F(hive_test, the_player_picks_up_an_empty_hive) {
  sounds.played.clear();
  const gc_ptr<hive> h = make<hive>("hive()", {200, 255});
  h->set_state(qstring("empty"));
  world_step(3);
  EXPECT_TRUE(h->in_world());
  const gc_ptr<fighter> p = add_player({200, 255});
  world_step();
  EXPECT_FALSE(h->in_world());
  EXPECT_EQ(p->item_count(qstring("hive")), 1);
  EXPECT_EQ(sounds.count("chime_tinkle_wood_bell_positive_04"), 1);
}

TEST_F(hive_test, a_wasp_darts_at_a_player_in_front_within_eight_tiles_in_its_zone) {
  sounds.played.clear();
  struct row {
    int dx;
    bool faces_player;
    bool other_zone;
    bool darts;
  };
  for (const row& r : {row{2048, true, false, true}, row{2049, true, false, false}, row{-2048, true, false, true},
                       row{-2049, true, false, false}, row{-1000, true, false, true}, row{1000, false, false, false},
                       row{1000, true, true, false}}) {
    SCOPED_TRACE(std::to_string(r.dx) + (r.faces_player ? "" : " facing away") + (r.other_zone ? " other zone" : ""));
    const gc_ptr<fighter> p = add_player({600, 255});
    const gc_ptr<wasp> w = make<wasp>("wasp()", {0, 150});
    w->pos.x = p->pos.x - r.dx;
    w->prev_pos = w->pos;
    w->update_chunk_bounds();
    w->set_facing(r.faces_player == (r.dx > 0));
    // The box covers rows 0 to 5, down to 1536 units. The wasp at 150 * 8 = 1200 lies inside and
    // the player at 255 * 8 = 2040 below it, so naming the box "nest" parts them.
    level->add_zone(qstring(r.other_zone ? "nest" : ""), {{0, 0}, {16, 6}}, 0, 1);
    const bool facing = w->dir;
    // The clock starts at 104 and a look falls due at 128, hence 24 ticks to the first one.
    EXPECT_EQ(w->frame, 104);
    EXPECT_EQ(w->animation.text(), "fly");
    world_step(23);
    EXPECT_EQ(w->state.text(), "idle") << "its first look comes 24 ticks after it was made";
    world_step();
    EXPECT_EQ(w->state.text(), r.darts ? "attack" : "idle");
    if (r.darts) {
      // The aim is taken from where the wasp stood before the step. Rounding goes down, so a gap
      // of -1000 gives -32, not -31.
      const vector<int, 2> d = p->pos - w->prev_pos;
      EXPECT_EQ(w->velocity, (vector<int, 2>{floor_div(d.x, 32), floor_div(d.y, 32)}));
      EXPECT_EQ(w->animation.text(), "fly");
      world_step(31);
      EXPECT_EQ(w->state.text(), "attack");
      world_step();
      EXPECT_EQ(w->state.text(), "idle");
    } else {
      EXPECT_NE(w->dir, facing) << "it turns about and looks again 128 ticks later";
      EXPECT_EQ(w->frame, 0);
    }
    w->remove_from_world();
    p->remove_from_world();
    level->add_zone(qstring(), {{0, 0}, {16, 6}}, 0, 1);
  }
  EXPECT_EQ(sounds.count("fly_buzz_flying_01"), 3);
}

TEST_F(hive_test, a_blocked_dart_keeps_moving_along_the_free_axis) {
  // A wasp under the ledge of x 10 - 11 darting up and right at a player standing on it.
  const gc_ptr<fighter> p = add_player({372, 159});
  const gc_ptr<wasp> w = make<wasp>("wasp()", {340, 230});
  w->set_facing(true);
  world_step(24);
  ASSERT_EQ(w->state.text(), "attack");
  ASSERT_LT(w->velocity[1], 0);
  // The player is 256 units to the right and 568 up, which gives 8 and -18 per tick. The climb to
  // the ceiling is 248 units, so it ends within 14 of the 20 steps and the rest show the sideways
  // motion alone.
  const std::int32_t vx = w->velocity[0];
  world_step(20);
  EXPECT_EQ(w->velocity[1], 0) << "the ceiling stops the climb";
  EXPECT_EQ(w->velocity[0], vx);
  EXPECT_EQ(w->pos.y, (192 + 7) * 8);
  EXPECT_EQ(w->pos.x, 340 * 8 + 20 * vx) << "it went on sideways";
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
