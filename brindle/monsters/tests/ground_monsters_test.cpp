/*
 * Puts ground creatures into a small level, often with a player at a chosen distance, and checks
 * when they change state, strike, block or can be hurt. A typical test sets a creature's state and
 * frame directly, so that one world step brings the decision under test, and then reads the state,
 * velocity, hit points or recorded sounds. Longer runs count ticks to pin down how long a state
 * lasts. Distances added to a position are in map units, 8 to a pixel and 256 to a tile, while
 * spawn and strike positions are in pixels.
 */
#include "brindle/monsters/boar.hpp"
#include "brindle/monsters/scorpion.hpp"
#include "brindle/monsters/tests/creature_world.hpp"
#include "brindle/monsters/urchin.hpp"
#include "brindle/monsters/wandering_shade.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using namespace monsters;

// Adds a direct strike to the creature level, so that a test can tell a miss from a blocked blow
// without moving the player or playing a sword animation.
class ground_monsters : public creature_world {
protected:
  // An attack of a square of 16 pixels around the pixel position, as the player's sword would
  // make it: the level's answer (0 miss, 1 hit, 2 blocked).
  int strike_at(const gc_ptr<entity>& attacker, const vector<int, 2>& pixels) {
    // Pixels become map units at 8 to a pixel, so 64 units to each side make the square 16 pixels
    // wide.
    const double x = pixels.x * 8.0, y = pixels.y * 8.0;
    const polygon square{{x - 64, y - 64}, {x + 64, y - 64}, {x + 64, y + 64}, {x - 64, y + 64}};
    return level->attack(attacker, 0, {square}, qstring("physical"), 1, 8, 0);
  }
};

TEST_F(ground_monsters, scorpion_keeps_its_distance_by_how_far_ahead_the_player_is) {
  struct row {
    const char* state;
    int ahead;
    const char* next;
  };
  // The rows sit on both sides of each limit. An idle scorpion retreats below 192 units, attacks
  // from 192 to 412 and walks from 413. A walking or retreating one stops at 302, and a player
  // behind it makes a retreating one run.
  for (const row& r : {row{"idle", 191, "retreat"}, row{"idle", 192, "attack"}, row{"idle", 412, "attack"},
                       row{"idle", 413, "walk"}, row{"walk", 302, "idle"}, row{"walk", 303, "walk"},
                       row{"retreat", 302, "idle"}, row{"retreat", 301, "retreat"}, row{"retreat", -10, "run"}}) {
    SCOPED_TRACE(std::string(r.state) + " " + std::to_string(r.ahead));
    const gc_ptr<scorpion> s = make<scorpion>("scorpion()", {300, 255});
    const gc_ptr<fighter> p = add_player({300, 255});
    p->pos.x = s->pos.x + r.ahead;
    p->remove_flags(entity_flags::obstacle);
    s->set_state(qstring(r.state));
    // Seven ticks into the state, so that the single step below is the one that must bring the
    // change.
    s->frame = 7;
    world_step();
    EXPECT_EQ(s->state.text(), r.next);
    // Both leave the level so that the next row meets one scorpion and one player only.
    s->remove_from_world();
    p->remove_from_world();
  }
}

TEST_F(ground_monsters, scorpion_stings_once_at_three_animation_frames_and_only_when_that_is_whole) {
  for (const int inv : {4, 3}) {
    SCOPED_TRACE(inv);
    const gc_ptr<scorpion> s = make<scorpion>("scorpion()", {300, 255});
    add_player({300, 255})->pos.x = s->pos.x + 300;
    level->fake_attacks = true;
    level->attacks.clear();
    s->set_state(qstring("attack"));
    // 4 ticks per frame: the strike at 12. 10/3: 3 x inv is 10, a whole number. 7/2: 21/2, never.
    s->inv_animation_speed = inv == 4 ? boost::rational<std::int32_t>(4) : boost::rational<std::int32_t>(10, 3);
    std::vector<int> strikes;
    // The loop ends with the sting itself; the 40 ticks are only a limit for one that would not
    // end. The check for idle further down tells the two apart.
    for (int t = 0; t < 40 && s->state.text() == "attack"; ++t) {
      const std::size_t before = level->attacks.size();
      world_step();
      if (level->attacks.size() > before) strikes.push_back(s->frame);
    }
    // Exactly one strike is expected, at 3 x 4 = 12 or 3 x 10/3 = 10. The rational keeps 10/3
    // exact, so the product is a true 10 and not a rounded one.
    EXPECT_EQ(strikes, (std::vector<int>{inv == 4 ? 12 : 10}));
    EXPECT_EQ(level->attacks.back().value, 4) << "the class's damage";
    EXPECT_EQ(s->state.text(), "idle");
    s->remove_from_world();
    game::get_player_character()->remove_from_world();
  }
}

TEST_F(ground_monsters, scorpion_in_another_zone_only_idles_and_faces_the_player) {
  const gc_ptr<scorpion> s = make<scorpion>("scorpion()", {100, 255});
  add_player({300, 255});
  // The zone spans the tiles from x 0 to 6. The scorpion at pixel 100 stands in tile 3, inside it,
  // and the player at pixel 300 in tile 9, outside.
  level->add_zone(qstring("den"), {{0, 0}, {6, 12}}, 0, 1);
  // Turned away from the player first, so that facing right at the end shows that it turned by
  // itself.
  s->set_facing(false);
  const vector<int, 2> at = s->pos;
  world_step(30);
  EXPECT_EQ(s->state.text(), "idle");
  EXPECT_EQ(s->frame, 0);
  EXPECT_TRUE(s->dir);
  EXPECT_EQ(s->pos, at);
}

// A class of C's own kind whose member table lacks "speed".
template <class C>
gc_ptr<quillon::class_object> without_speed() {
  // The member table is copied, so the erasure does not touch the class it came from, and a new
  // class of the same kind is built from the rest.
  auto members = C::make_class()->members();
  members.erase(qstring("speed"));
  return gc_new<typename C::metaclass_type>(members);
}

TEST_F(ground_monsters, script_classes_without_speed_fail_and_leave_nothing) {
  for (const gc_ptr<quillon::class_object>& cls :
       {without_speed<scorpion>(), without_speed<urchin>(), without_speed<wandering_shade>()}) {
    // Counted before and after the failed creation: the exception must not leave a half-made
    // creature in the level.
    const int before = count_in_level<character>();
    EXPECT_NE(test::failure_of([&] { cls->instantiate(); }).find("attribute not found: speed"), std::string::npos);
    EXPECT_EQ(count_in_level<character>(), before);
  }
}

TEST_F(ground_monsters, giant_spider_wakes_on_dispel_and_leaps_by_the_distance_over_64) {
  sounds.played.clear();
  const gc_ptr<giant_spider> g = spawn<giant_spider>("mgspider", "", {200, 255});
  ASSERT_TRUE(g);
  // The spider is placed 16 pixels up and left of the spawn position: 200 and 255 become 184 and
  // 239 pixels, or 1472 and 1912 units.
  EXPECT_EQ(g->pos, (vector<int, 2>{(200 - 16) * 8, (255 - 16) * 8}));
  EXPECT_EQ(g->state.text(), "petrified");
  EXPECT_EQ(g->hp, 16);
  EXPECT_EQ(g->alignment.text(), "hostile");
  world_step(50);
  EXPECT_EQ(g->state.text(), "petrified");

  EXPECT_TRUE(g->handle_signal(qstring("dispel")));
  EXPECT_EQ(g->state.text(), "unpetrify");
  EXPECT_NE(g->flags & entity_flags::combatant, 0u);
  EXPECT_EQ(g->inv_animation_speed, 32);
  world_step();
  EXPECT_EQ(sounds.count("Bone Cracking 18"), 4) << "four cracks on the second tick of a frame";
  EXPECT_EQ(count_in_level<particle>(), 32) << "eight shards per crack";
  // Together with the step above this makes 256 ticks, eight frames of 32 ticks each, after which
  // the spider is free.
  world_step(255);
  EXPECT_EQ(g->state.text(), "launch");
  EXPECT_EQ(sounds.count("Bone Cracking 18"), 32) << "four cracks on each of the eight frames";
  // Awake: dispel is taken and changes nothing.
  EXPECT_TRUE(g->handle_signal(qstring("dispel")));
  EXPECT_EQ(g->state.text(), "launch");

  const gc_ptr<fighter> p = add_player({300, 255});
  // The distance is divided by 64 and cut toward zero: 64 gives 1, 63 gives 0, and -63 also gives
  // 0, where rounding down would give -1.
  for (const auto& [dx, speed] : std::vector<std::pair<int, int>>{{64, 1}, {63, 0}, {-64, -1}, {-63, 0}, {640, 10}}) {
    SCOPED_TRACE(dx);
    p->pos.x = g->pos.x + dx;
    // The first pass begins with the spider already in launch. Going through idle makes every pass
    // enter the state afresh.
    g->set_state(qstring("idle"));
    g->set_state(qstring("launch"));
    g->frame = 19;
    world_step();
    EXPECT_EQ(g->state.text(), "jump");
    EXPECT_EQ(g->velocity, (vector<int, 2>{speed, -96}));
  }
  // The leap lands, strikes and goes round again.
  std::vector<std::string> states{"jump"};
  for (int t = 0; t < 200; ++t) {
    world_step();
    // Only changes are noted, so a state held for many ticks appears once and the list shows the
    // order alone.
    if (states.back() != g->state.text()) states.push_back(g->state.text());
  }
  EXPECT_EQ(std::vector<std::string>(states.begin(), states.begin() + 5),
            (std::vector<std::string>{"jump", "land", "idle", "launch", "jump"}));
}

TEST_F(ground_monsters, an_idle_rock_crab_blocks_attacks_and_a_moving_one_is_hurt) {
  const gc_ptr<fighter> p = add_player({100, 255});
  const gc_ptr<rock_crab> c = make<rock_crab>("rock_crab()", {300, 255});
  c->hp = c->mhp = 5;
  EXPECT_EQ(c->state.text(), "idle");
  // Pixel 251 is four above the crab's position, in the middle of its body, so the blow does reach
  // it. The 2 therefore means blocked and not missed; the same blow gives 1 once the crab walks.
  EXPECT_EQ(strike_at(p, {300, 251}), 2);
  EXPECT_EQ(c->hp, 5);
  EXPECT_FALSE(c->handle_signal(qstring("vanish")));
  EXPECT_TRUE(c->in_world());
  c->set_state(qstring("walk"));
  EXPECT_EQ(strike_at(p, {300, 251}), 1);
  EXPECT_EQ(c->hp, 4);
}

TEST_F(ground_monsters, a_rock_crab_creeps_up_only_while_the_player_looks_away) {
  sounds.played.clear();
  const gc_ptr<fighter> p = add_player({200, 255});
  const gc_ptr<rock_crab> c = make<rock_crab>("rock_crab()", {400, 255});
  p->set_facing(true);  // looking at the crab
  // The crab must stay put for as long as it is watched; only the turn of the player below may set
  // it going.
  world_step(200);
  EXPECT_EQ(c->state.text(), "idle");
  EXPECT_EQ(c->pos.x, 400 * 8);
  p->set_facing(false);
  std::vector<std::string> states{"idle"};
  for (int t = 0; t < 300; ++t) {
    world_step();
    if (states.back() != c->state.text()) states.push_back(c->state.text());
  }
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states[1], "pre_walk");
  EXPECT_EQ(states[2], "walk");
  EXPECT_LT(c->pos.x, 400 * 8) << "it crept toward the player";
  EXPECT_GE(sounds.count("crab0"), 1);
}

TEST_F(ground_monsters, a_snapper_swims_turns_at_walls_and_lunges_every_256_ticks) {
  // Near the wall of x 31 (from pixel 992).
  const gc_ptr<snapper> s = spawn<snapper>("msnapper", "", {960, 240});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->state.text(), "swim");
  EXPECT_EQ(s->hp, 0);
  EXPECT_FALSE(s->handle_signal(qstring("vanish")));
  std::vector<std::pair<int, std::string>> changes;
  int turns = 0;
  bool facing = s->dir;
  // Counting from 1 makes t the number of steps done, so the change noted at 256 is the 256th
  // tick. A lunge of 33 ticks ends by 289, and the speed read after 300 is that of swimming again.
  for (int t = 1; t <= 300; ++t) {
    const std::string before = s->state.text();
    world_step();
    if (s->state.text() != before) changes.emplace_back(t, s->state.text());
    if (s->dir != facing) ++turns, facing = s->dir;
    ASSERT_LE(s->pos.x, 992 * 8);
  }
  EXPECT_GE(turns, 1);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.front(), (std::pair<int, std::string>{256, "snap"}));
  EXPECT_EQ(std::abs(s->velocity[0]), 8) << "a lunge ends after 33 ticks or at a wall";
  // No hit points: any hit kills.
  const gc_ptr<fighter> p = add_player({100, 255});
  EXPECT_EQ(strike_at(p, {s->pos.x / 8, s->pos.y / 8 - 3}), 1);
  EXPECT_FALSE(s->in_world());
}

TEST_F(ground_monsters, a_boar_sees_eight_tiles_ahead_only_and_charges_when_hurt) {
  struct row {
    int player_dx;
    bool stomps;
  };
  // The reach ends between 2100 and 2200 units; 2100 is a little over 8 x 256 = 2048 and is still
  // seen. Behind the boar even 300 units go unnoticed.
  for (const row& r : {row{1500, true}, row{2100, true}, row{2200, false}, row{-300, false}}) {
    SCOPED_TRACE(r.player_dx);
    const gc_ptr<boar> b = spawn<boar>("mboar", "", {150, 255});
    ASSERT_TRUE(b);
    EXPECT_EQ(b->hp, 8);
    const gc_ptr<fighter> p = add_player({100, 255});
    p->pos.x = b->pos.x + r.player_dx;
    b->set_facing(true);
    b->set_state(qstring("idle"));
    b->frame = 31;
    world_step();
    EXPECT_EQ(b->state.text() == "stomp", r.stomps) << b->state.text();
    b->remove_from_world();
    p->remove_from_world();
  }
  // Hurt from behind: it turns to the player and stamps; a hit in a charge only costs hit points.
  const gc_ptr<boar> b = spawn<boar>("mboar", "", {150, 255});
  const gc_ptr<fighter> p = add_player({100, 255});
  b->set_facing(true);
  // The player stands 50 pixels to the left while the boar looks right, so the turn comes from the
  // hit and not from sight.
  b->take_damage(qstring("physical"), 1);
  EXPECT_EQ(b->state.text(), "stomp");
  EXPECT_FALSE(b->dir);
  world_step(32);
  EXPECT_EQ(b->state.text(), "run");
  EXPECT_EQ(b->velocity[0], -32);
  // Without this the second hit could fall into the protection left by the first. The two hits
  // take 1 and 2 from 8, which leaves 5.
  b->invincibility_frames = 0;
  b->take_damage(qstring("physical"), 2);
  EXPECT_EQ(b->state.text(), "run");
  EXPECT_EQ(b->hp, 5);
}

TEST_F(ground_monsters, a_hidden_worm_cannot_be_hit_then_rises_and_spits) {
  sounds.played.clear();
  const gc_ptr<worm> w = spawn<worm>("mworm", "", {300, 255});
  ASSERT_TRUE(w);
  const gc_ptr<fighter> p = add_player({100, 255});
  EXPECT_EQ(w->state.text(), "walk");
  const std::int32_t hp = w->hp = w->mhp = 3;
  // While the worm is hidden the strike finds nothing to hit and returns 0, a miss and not a
  // block. Damage given directly is ignored as well.
  EXPECT_EQ(strike_at(p, {w->pos.x / 8, w->pos.y / 8 - 3}), 0);
  w->take_damage(qstring("physical"), 1);
  EXPECT_EQ(w->hp, hp);
  EXPECT_FALSE(w->handle_signal(qstring("vanish")));
  world_step(63);
  EXPECT_EQ(w->state.text(), "walk");
  world_step();
  EXPECT_EQ(w->state.text(), "attack") << "it rises after 64 ticks";
  EXPECT_FALSE(w->dir) << "facing the player";
  world_step();
  EXPECT_EQ(sounds.count("footstep_sand_slide_05"), 1);
  const int missiles = count_in_level<missile>();
  // The step above was the first tick of the attack, so these 39 end on the 40th, where the chunk
  // is spat.
  world_step(39);
  EXPECT_EQ(count_in_level<missile>(), missiles + 1) << "one acid chunk at its 40th tick";
  EXPECT_EQ(strike_at(p, {w->pos.x / 8, w->pos.y / 8 - 3}), 1);
  world_step(16);
  EXPECT_EQ(w->state.text(), "walk");
  EXPECT_LT(w->frame, 33);
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
