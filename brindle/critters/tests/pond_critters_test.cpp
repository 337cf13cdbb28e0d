/*
 * Frogs, glowfish, dopefish and moths are put in a creature world and stepped, with velocity,
 * facing, state and sounds checked against exact tick counts. Several tests force a velocity,
 * position or state first, so that a wall, a lunge or a fright comes at a known moment. The last
 * test goes through map cells instead: it tags a cell, spawns its objects and compares the class
 * of the newest entity with a table.
 */
#include <set>

#include "brindle/critters/critters.hpp"
#include "brindle/critters/frog.hpp"
#include "brindle/monsters/tests/creature_world.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using namespace critters;

class pond_critters : public creature_world {};

TEST_F(pond_critters, a_frog_hit_plays_its_sound_before_the_damage_and_again_on_a_survived_hit) {
  sounds.played.clear();
  struct row {
    const char* what;
    std::int32_t hp;
    std::int32_t invincible;
    int sounds;
  };
  // One point of damage against 5 hp leaves the frog alive, and the sound plays twice. While it is
  // invincible, or when its single hp is lost, just the play before the damage remains.
  for (const row& r : {row{"survived", 5, 0, 2}, row{"invincible", 5, 10, 1}, row{"fatal", 1, 0, 1}}) {
    SCOPED_TRACE(r.what);
    const gc_ptr<frog> f = make<frog>("frog()", {300, 255});
    f->hp = r.hp;
    f->invincibility_frames = r.invincible;
    // Cleared after the frog is made, so that the count covers the hit alone.
    sounds.played.clear();
    f->take_damage(qstring("physical"), 1);
    EXPECT_EQ(sounds.count("mud_splat_heavy_03"), r.sounds);
    f->remove_from_world();
  }
}

TEST_F(pond_critters, a_frog_hops_away_from_friends_and_turns_when_left_alone) {
  const gc_ptr<frog> f = make<frog>("frog()", {300, 255});
  EXPECT_EQ(f->state.text(), "idle");
  EXPECT_TRUE(f->dir);
  // One tick short of the turn: the 128th, stepped separately, flips the facing and sets the clock
  // back to 0.
  world_step(127);
  EXPECT_TRUE(f->dir);
  world_step();
  EXPECT_FALSE(f->dir) << "an undisturbed frog turns every 128 ticks";
  EXPECT_EQ(f->frame, 0);

  add_player({300 + 40, 255});
  world_step();
  ASSERT_EQ(f->state.text(), "jump");
  // The hop is 32 across, signed by the frog's facing, and 32 up, since y grows downward.
  EXPECT_EQ(f->velocity, (vector<int, 2>{f->dir ? 32 : -32, -32}));
  std::set<std::string> animations;
  for (int t = 0; t < 100 && f->state.text() == "jump"; ++t) {
    world_step();
    animations.insert(f->animation.text());
    EXPECT_EQ(f->state.text() == "jump" || f->state.text() == "land", true);
  }
  // Each count is 0 or 1, so a sum of 3 means that all three jump animations were shown.
  EXPECT_EQ(animations.count("jump0") + animations.count("jump1") + animations.count("jump2"), 3u);
  EXPECT_EQ(f->state.text(), "land");
  EXPECT_EQ(f->animation.text(), "land");
}

TEST_F(pond_critters, fish_swim_to_and_fro_turn_at_walls_and_ignore_vanish) {
  for (const char* code : {"cglowfish", "cdopefish"}) {
    SCOPED_TRACE(code);
    // Spawned 12 pixels short of the wall at x 992, so a fish swimming right soon has to turn.
    const gc_ptr<swimmer> f = spawn<swimmer>(code, "", {980, 240});
    ASSERT_TRUE(f);
    EXPECT_EQ(f->state.text(), "swim");
    EXPECT_EQ(f->alignment.text(), "hostile");
    // False means the signal was not handled.
    EXPECT_FALSE(f->handle_signal(qstring("vanish")));
    int turns = 0;
    bool facing = f->dir;
    for (int t = 0; t < 300; ++t) {
      world_step();
      // Counts the turn and takes the new facing as the one to compare with.
      if (f->dir != facing) ++turns, facing = f->dir;
      ASSERT_LE(f->pos.x, 992 * 8);
    }
    EXPECT_GE(turns, 1);
    f->remove_from_world();
  }
  const gc_ptr<glowfish> g = spawn<glowfish>("cglowfish", "", {500, 240});
  EXPECT_TRUE(g->emits_light());
  EXPECT_EQ(g->light_radius(), 64);
  EXPECT_EQ(g->sprites.front().sprite_id.text(), "glowfish");
  EXPECT_EQ(std::abs(g->velocity[0]), 8);
}

TEST_F(pond_critters, a_glowfish_boxed_in_turns_every_tick_without_moving) {
  const gc_ptr<glowfish> g = spawn<glowfish>("cglowfish", "", {500, 240});
  g->velocity[0] = 0;  // nothing to go: as between two walls one probe apart
  const vector<int, 2> at = g->pos;
  const bool facing = g->dir;
  world_step();
  EXPECT_NE(g->dir, facing);
  world_step();
  EXPECT_EQ(g->dir, facing);
  EXPECT_EQ(g->pos, at);
}

TEST_F(pond_critters, a_dopefish_lunge_lasts_33_ticks_or_ends_at_a_wall) {
  const gc_ptr<dopefish> d = spawn<dopefish>("cdopefish", "", {300, 240});
  EXPECT_EQ(d->inv_animation_speed, 64);
  EXPECT_EQ(std::abs(d->velocity[0]), 4);
  // Facing right makes the lunge velocity positive, so its sign can be checked too.
  d->set_facing(true);
  d->set_state(qstring("snap"));
  EXPECT_EQ(d->velocity[0], 32);
  level->fake_attacks = true;
  world_step(32);
  EXPECT_EQ(d->state.text(), "snap");
  // One attack for each of the 32 ticks of the lunge so far. The next tick, the 33rd, ends it and
  // brings the speed down from 32 to 4.
  EXPECT_EQ(level->attacks.size(), 32u);
  world_step();
  EXPECT_EQ(d->state.text(), "swim");
  EXPECT_EQ(d->velocity[0], 4);
  // At the wall of x 31: blocked at once, back to swimming on the same tick.
  d->pos.x = (992 - 4) * 8;
  d->set_state(qstring("snap"));
  world_step();
  EXPECT_EQ(d->state.text(), "swim");
}

TEST_F(pond_critters, moths_rest_without_wind_and_dart_away_from_friends) {
  const gc_ptr<moth> a = spawn<moth>("cmoth", "", {300, 150});
  // "cmy" is a second spawn code for the same moth.
  const gc_ptr<moth> b = spawn<moth>("cmy", "", {600, 150});
  ASSERT_TRUE(a && b);
  for (const gc_ptr<moth>& m : {a, b}) {
    EXPECT_EQ(m->state.text(), "fly");
    EXPECT_EQ(m->inv_animation_speed, 4);
    EXPECT_NE(m->flags & entity_flags::restrict_out_of_water, 0u);
    EXPECT_EQ(m->sprites.front().sprite_id.text(), "moth");
    EXPECT_EQ(m->light_radius(), 64);
  }
  a->velocity = {5, -3};
  // Set against the rightward velocity, so the check below shows that the facing followed the
  // movement.
  a->set_facing(false);
  world_step(20);
  EXPECT_EQ(a->velocity, (vector<int, 2>{0, 0}));
  EXPECT_TRUE(a->dir) << "moving right last, it keeps facing right";

  add_player({300 - 40, 255});
  a->pos = {300 * 8, 230 * 8};  // within two tiles of the player, right of it and above
  // The position was written directly, so the chunk bounds are brought up to date by hand before
  // the next tick.
  a->update_chunk_bounds();
  world_step(10);
  EXPECT_GT(a->velocity[0], 0) << "away from the player, to the right";
  EXPECT_LT(a->velocity[1], 0) << "and up";
  EXPECT_TRUE(a->dir);
}

// Map cells of a generated map spawn critters and monsters by their tags: spawn codes, and
// "@spawn" through the script classes, a module's subclass among them.
TEST_F(pond_critters, map_cell_tags_spawn_every_kind_of_creature) {
  struct row {
    const char* tag;
    const char* class_id;
  };
  int x = 2;
  for (const row& r : {row{"@spawn:bird()", "brindle::critters::bird"}, row{"@spawn:snail()", "brindle::critters::snail"},
                       row{"@spawn:tern()", "brindle::critters::bird"}, row{"ccamel", "brindle::critters::camel"},
                       row{"cgoat", "brindle::critters::goat"}, row{"@spawn:frog()", "brindle::critters::frog"},
                       row{"cglowfish", "brindle::critters::glowfish"}, row{"cmy", "brindle::critters::moth"},
                       row{"@spawn:spider()", "brindle::monsters::spider"}, row{"@spawn:hive()", "brindle::monsters::hive"},
                       row{"@spawn:wasp()", "brindle::monsters::wasp"}, row{"mboar", "brindle::monsters::boar"},
                       row{"fgascloud", "brindle::props::gas_cloud"}, row{"mspore", "brindle::monsters::spore"},
                       row{"@spawn:urchin()", "brindle::monsters::urchin"}, row{"cdopefish", "brindle::critters::dopefish"},
                       row{"cmoth", "brindle::critters::moth"}, row{"msnapper", "brindle::monsters::snapper"},
                       row{"mworm", "brindle::monsters::worm"}, row{"@spawn:fly()", "brindle::monsters::fly"},
                       row{"@spawn:lurker()", "::fenmoor::tallow::brindle::monsters::lurker"},
                       row{"@spawn:shroom_hopper()", "brindle::monsters::shroom_hopper"},
                       row{"@spawn:mini_slime()", "brindle::monsters::mini_slime"},
                       row{"@spawn:rock_crab()", "brindle::monsters::rock_crab"},
                       row{"@spawn:scorpion()", "brindle::monsters::scorpion"},
                       row{"@spawn:blue_spitter()", "brindle::monsters::spitter"},
                       row{"@spawn:wandering_shade()", "brindle::monsters::wandering_shade"},
                       row{"mgspider", "brindle::monsters::giant_spider"}}) {
    SCOPED_TRACE(r.tag);
    // Columns run from 1 to 30, and a full row moves on two rows: x = 2 gives cell {3, 3}, x = 29
    // gives {30, 3}, and x = 30 would give {1, 5}.
    const vector<int, 2> cell{x % 30 + 1, 3 + x / 30 * 2};
    ++x;
    level->set_cell(cell, 0, make_cell({}, 0, r.tag));
    // Creatures of earlier rows stay in the level, so the new one is known by an id above this
    // mark.
    const std::uint32_t newest_before = entity::max_sequential_id();
    level->spawn_cell_objects(cell, 0, false);
    gc_ptr<entity> made;
    for (const gc_ptr<entity>& e :
         level->entities_in_box(0, {{0, 0}, {32 * 256, 12 * 256}}, [](const gc_ptr<entity>&) { return true; }))
      if (e->sequential_id > newest_before) made = e;
    ASSERT_TRUE(made);
    EXPECT_EQ(get_class_id(made.get()).text(), r.class_id);
    // The giant spider is left out of the cell check; its class is still compared.
    if (std::string(r.tag) != "mgspider") {
      // A cell is 256 units wide, 32 pixels of 8 units each.
      EXPECT_EQ(made->pos.floor_div256(), cell) << "placed in its cell";
    }
  }
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
