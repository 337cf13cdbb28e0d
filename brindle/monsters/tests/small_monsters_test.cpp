/*
 * Checks the smaller creatures one by one: when each notices a player, how many ticks its states
 * last, and what a hit does to it. Most thresholds are tested from both sides, with the last
 * distance that counts and the first that does not. Positions are in units of an eighth of a
 * pixel, with y growing downwards, so a positive vertical velocity is a fall. Where fake_attacks
 * is on, the level records attacks instead of carrying them out, and the tests count tries, not
 * wounds.
 */
#include "brindle/monsters/fly.hpp"
#include "brindle/monsters/tests/creature_world.hpp"
#include "brindle/monsters/urchin.hpp"
#include "brindle/monsters/wandering_shade.hpp"
#include "brindle/props/gas_cloud.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using namespace monsters;

class small_monsters : public creature_world {
protected:
  // An attack of the attacker on a square of 16 pixels around the target's position.
  int strike(const gc_ptr<entity>& attacker, const entity& target) {
    // The square is centred 24 units, 3 pixels, above the target's position and reaches 64 units
    // each way, which makes 16 pixels a side.
    const double x = target.pos.x, y = target.pos.y - 24;
    const polygon square{{x - 64, y - 64}, {x + 64, y - 64}, {x + 64, y + 64}, {x - 64, y + 64}};
    return level->attack(attacker, 0, {square}, qstring("physical"), 1, 8, 0);
  }
};

TEST_F(small_monsters, a_fly_chases_within_1024_units_and_flees_a_repelling_player_without_stinging) {
  sounds.played.clear();
  struct row {
    int dx;
    bool repellent;
    int min_vx;
    int max_vx;
    bool stings;
  };
  // dx is the player's x less the fly's, so a positive velocity on a positive dx is a chase. At
  // 1025 the fly merely drifts, and with the repellent its speed points away from the player.
  for (const row& r : {row{1024, false, 8, 16, true}, row{1025, false, -4, 4, true}, row{-1024, false, -16, -8, true},
                       row{500, true, -8, -8, false}}) {
    SCOPED_TRACE(std::to_string(r.dx) + (r.repellent ? " repellent" : ""));
    const gc_ptr<fighter> p = add_player({500, 255});
    if (r.repellent) p->status_effects[qstring("potion_fly_repellant")] = 100;
    const gc_ptr<fly> f = make<fly>("fly()", {0, 240});
    f->pos = {p->pos.x - r.dx, p->pos.y - 64};
    f->prev_pos = f->pos;
    f->update_chunk_bounds();
    level->fake_attacks = true;
    level->attacks.clear();
    for (int t = 0; t < 8; ++t) world_step();
    EXPECT_GE(f->velocity[0], r.min_vx);
    EXPECT_LE(f->velocity[0], r.max_vx);
    // The row at 1025 stings as well: the fly tries its attack without having caught the player,
    // and just the repellent stops it.
    EXPECT_EQ(!level->attacks.empty(), r.stings);
    EXPECT_FALSE(f->handle_signal(qstring("vanish")));
    f->remove_from_world();
    p->remove_from_world();
  }
}

TEST_F(small_monsters, a_lurker_rises_strikes_every_eight_ticks_while_someone_is_near_and_sinks) {
  sounds.played.clear();
  const gc_ptr<lurker> l = make<lurker>("lurker()", {300, 255});
  EXPECT_EQ(get_class_id(l.get()).text(), "::fenmoor::tallow::brindle::monsters::lurker");
  world_step(20);
  EXPECT_EQ(l->state.text(), "idle");
  const gc_ptr<fighter> p = add_player({300 + 28, 255});  // 224 units away: within 256
  level->fake_attacks = true;
  std::vector<std::string> states{"idle"};
  std::vector<int> strikes;
  for (int t = 1; t <= 40; ++t) {
    const std::size_t before = level->attacks.size();
    world_step();
    // Records changes of state, not ticks, so the list shows the order without depending on how
    // long each state lasts.
    if (states.back() != l->state.text()) states.push_back(l->state.text());
    if (level->attacks.size() > before) strikes.push_back(t);
  }
  EXPECT_EQ(states, (std::vector<std::string>{"idle", "rise", "attack"}));
  // The first strike falls on tick 13, after the rise, and the others follow 8 ticks apart; the
  // next would be due on tick 45.
  EXPECT_EQ(strikes, (std::vector<int>{13, 21, 29, 37}));
  // 600 * 8 = 4800 units, far beyond the 256 within which the lurker keeps striking.
  p->pos.x += 600 * 8;  // far away: after the next strike it sinks
  p->update_chunk_bounds();
  world_step(20);
  EXPECT_EQ(l->state.text(), "idle");
  EXPECT_EQ(sounds.count("light-switch-01"), 1);
  EXPECT_EQ(sounds.count("light-switch-02"), 1);
}

TEST_F(small_monsters, shroom_hoppers_burst_into_one_gas_cloud_each_when_someone_comes_near) {
  sounds.played.clear();
  const gc_ptr<shroom_hopper> a = make<shroom_hopper>("shroom_hopper()", {300, 255});
  const gc_ptr<shroom_hopper> b = make<shroom_hopper>("shroom_hopper()", {320, 255});
  // Fewer hit points than the blow of 5, so a hopper that did take damage could not keep its 3.
  a->hp = 3;
  a->take_damage(qstring("physical"), 5);  // resting: it bursts, the amount counts for nothing
  EXPECT_EQ(a->state.text(), "explode");
  EXPECT_EQ(a->hp, 3);
  b->set_state(qstring("prejump"));
  b->take_damage(qstring("physical"), 5);  // not resting: ignored
  EXPECT_EQ(b->state.text(), "prejump");
  add_player({310, 255});
  std::vector<int> clouds_at;
  for (int t = 1; t <= 20; ++t) {
    // Counted before the step, so that a cloud is booked on the tick that made it.
    const int before = count_in_level<props::gas_cloud>();
    world_step();
    if (count_in_level<props::gas_cloud>() > before) clouds_at.push_back(t);
  }
  // Each at its eighth tick of bursting: the one hit first, then the one the player came near.
  EXPECT_EQ(clouds_at, (std::vector<int>{8, 9}));
  EXPECT_EQ(count_in_level<props::gas_cloud>(), 2);
  EXPECT_FALSE(a->in_world());
  EXPECT_FALSE(b->in_world());
  EXPECT_EQ(sounds.count("wine-bottle-cork-pop-01"), 2);
}

TEST_F(small_monsters, a_resting_shroom_hopper_hops_in_place) {
  sounds.played.clear();
  const gc_ptr<shroom_hopper> h = make<shroom_hopper>("shroom_hopper()", {300, 255});
  std::set<std::string> animations;
  int highest = h->pos.y;
  for (int t = 0; t < 400; ++t) {
    world_step();
    // The state can be "jump" while the animation still has the plain name; those ticks are left
    // out, so the set holds the numbered variants.
    if (h->state.text() == "jump" && h->animation.text() != "jump") animations.insert(h->animation.text());
    // y shrinks upwards, so the smallest value is the top of the hop. The check below asks for
    // more than 200 units, 25 pixels.
    highest = std::min(highest, h->pos.y);
    ASSERT_EQ(h->pos.x, 300 * 8);
  }
  EXPECT_EQ(animations, (std::set<std::string>{"jump0", "jump1", "jump2"}));
  EXPECT_LT(highest, 255 * 8 - 200);
  EXPECT_GE(sounds.count("cartoon-sounds-spring-boing-01"), 1);
}

TEST_F(small_monsters, a_mini_slime_drops_only_on_an_armed_player_below_or_in_combat) {
  struct row {
    const char* item;
    int dx;
    bool combat;
    bool drops;
  };
  // An armed player sets the slime off from less than 256 units to the side, or from 2000 once
  // there is combat. Combat without a weapon does nothing, and a gem is no weapon.
  for (const row& r : {row{"", 0, false, false}, row{"", 0, true, false}, row{"sword", 0, false, true},
                       row{"holy_sword", 255, false, true}, row{"sword", 256, false, false},
                       row{"sword", 2000, true, true}, row{"gem", 0, true, false}}) {
    SCOPED_TRACE(std::string(r.item) + " " + std::to_string(r.dx) + (r.combat ? " combat" : ""));
    const gc_ptr<mini_slime> s = make<mini_slime>("mini_slime()", {336, 192 + 7});
    const gc_ptr<fighter> p = add_player({336, 255});
    p->pos.x = s->pos.x + r.dx;
    if (*r.item) p->gain_item(qstring(r.item), 1);
    // Set in each row, false as well as true, so that combat from one row does not reach the next.
    set_combat(r.combat);
    world_step();
    EXPECT_EQ(s->state.text(), r.drops ? "drop" : "hang");
    EXPECT_EQ((s->flags & entity_flags::combatant) != 0, r.drops);
    s->remove_from_world();
    p->remove_from_world();
  }
}

TEST_F(small_monsters, a_mini_slime_hops_at_the_player_and_shrugs_off_poison) {
  sounds.played.clear();
  const gc_ptr<mini_slime> s = make<mini_slime>("mini_slime()", {336, 192 + 7});
  s->hp = s->mhp = 4;
  const gc_ptr<fighter> p = add_player({500, 255});
  p->gain_item(qstring("sword"), 1);
  // The player is 164 pixels, 1312 units, to the side, so without combat the slime would stay
  // hanging.
  set_combat(true);
  std::vector<std::string> states{"hang"};
  for (int t = 0; t < 120; ++t) {
    world_step();
    if (states.back() != s->state.text()) states.push_back(s->state.text());
  }
  // Guards the range of seven below; what follows the first jump is left open, because the slime
  // goes on hopping.
  ASSERT_GE(states.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(states.begin(), states.begin() + 7),
            (std::vector<std::string>{"hang", "drop", "fall", "land", "idle", "launch", "jump"}));
  EXPECT_TRUE(s->dir) << "it lands facing the player";
  s->take_damage(qstring("poison_gas"), 4);
  EXPECT_EQ(s->hp, 4);
  s->take_damage(qstring("physical"), 1);
  EXPECT_EQ(s->hp, 3);
  EXPECT_GE(sounds.count("mud_splat_heavy_03"), 1);
}

TEST_F(small_monsters, an_urchin_turns_1024_units_before_its_zone_edge) {
  level->add_zone(qstring("garden"), {{2, 0}, {12, 8}}, 0, 1);  // x from 512 to 3072 units
  const gc_ptr<urchin> u = make<urchin>("urchin()", {0, 255});
  // Starts at 2041. Three steps of 2 lead to 2047, and 2047 + 1024 = 3071 is one short of the
  // edge; the fourth gives 2049 and 3073, past it.
  u->pos.x = 3072 - 1024 - 7;
  u->prev_pos = u->pos;
  u->update_chunk_bounds();
  EXPECT_EQ(u->velocity, (vector<int, 2>{2, 0}));
  world_step(3);
  EXPECT_EQ(u->velocity[0], 2) << "x + 1024 still short of the edge";
  world_step();
  EXPECT_EQ(u->velocity[0], -2) << "x + 1024 reached the edge: it turned";
  EXPECT_FALSE(u->dir);
}

TEST_F(small_monsters, an_urchin_puffs_up_near_friends_and_each_player_attack_costs_favour) {
  sounds.played.clear();
  const gc_ptr<urchin> u = make<urchin>("urchin()", {300, 255});
  u->hp = u->mhp = 10;
  const gc_ptr<fighter> p = add_player({330, 255});
  const gc_ptr<fighter> other = add_person({600, 255});
  world_step();
  EXPECT_EQ(u->state.text(), "grow");
  EXPECT_EQ(u->animation.text(), "grow");
  // Growing takes 8 ticks, and so does shrinking below, which plays the same "grow" animation.
  world_step(8);
  EXPECT_EQ(u->state.text(), "big");
  level->fake_attacks = true;
  world_step(5);
  EXPECT_EQ(level->attacks.size(), 5u) << "a big urchin strikes every tick";
  // The strikes below must really reach the urchin, so the recording is switched off again.
  level->fake_attacks = false;

  game::get_game_var(qstring("prayer_favor_warrior")) = quillon::value(3);
  strike(p, *u);
  // Without this the second strike would fall into the invincibility left by the first.
  u->invincibility_frames = 0;
  strike(p, *u);
  strike(other, *u);
  // 3 less one for each of the player's two strikes is 1; the other person's strike costs nothing.
  EXPECT_EQ(game::get_game_var(qstring("prayer_favor_warrior")).to_int(), 1) << "the player's two attacks only";

  p->pos.x += 500 * 8;
  p->update_chunk_bounds();
  world_step();
  EXPECT_EQ(u->state.text(), "shrink");
  EXPECT_EQ(u->animation.text(), "grow");
  world_step(8);
  EXPECT_EQ(u->state.text(), "walk");
  EXPECT_EQ(sounds.count("squeeze-toy-03-edited"), 1);
}

TEST_F(small_monsters, a_spitter_fires_its_class_missile_once_per_attack) {
  sounds.played.clear();
  add_player({100, 255});
  for (const char* cls : {"spitter", "blue_spitter"}) {
    SCOPED_TRACE(cls);
    const gc_ptr<spitter> s = make<spitter>(std::string(cls) + "()", {300, 255});
    EXPECT_EQ(s->state.text(), "idle");
    EXPECT_FALSE(s->handle_signal(qstring("vanish")));
    // The spitter waits 256 ticks and prepares on the next, then needs 33 more to reach "attack",
    // so its first shot comes after 290.
    world_step(256);
    EXPECT_EQ(s->state.text(), "idle");
    world_step();
    EXPECT_EQ(s->state.text(), "prepare");
    EXPECT_FALSE(s->dir) << "turned to the player";
    world_step(33);
    EXPECT_EQ(s->state.text(), "attack");
    std::vector<std::string> fired;
    for (int t = 0; t < 12; ++t) {
      const std::size_t before = sounds.played.size();
      world_step();
      // A shot is noticed by the sound played during the step, and the newest missile then tells
      // its type. A second shot would add an entry and fail the comparison.
      if (sounds.played.size() > before) fired.push_back(newest<missile>()->type.text());
    }
    EXPECT_EQ(fired, (std::vector<std::string>{std::string(cls) == "spitter" ? "seed" : "purple_acid_chunk"}));
    EXPECT_EQ(s->state.text(), "idle");
    EXPECT_LT(s->frame, 129);
    s->remove_from_world();
  }
}

TEST_F(small_monsters, a_spore_sinks_bounces_backs_off_a_lying_player_and_bursts_on_touch) {
  sounds.played.clear();
  const gc_ptr<spore> s = spawn<spore>("mspore", "", {100, 150});
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->state.empty());
  EXPECT_NE(s->flags & entity_flags::restrict_out_of_water, 0u);
  s->take_damage(qstring("physical"), 1);
  EXPECT_TRUE(s->state.empty()) << "only an idle spore bursts when hit";
  const gc_ptr<fighter> p = add_player({900, 255});  // far away: a spore moves only while there is a player
  // Alone it sinks ever faster up to 32, then bounces off the ground.
  int fastest = 0;
  bool bounced = false;
  for (int t = 0; t < 60; ++t) {
    world_step();
    // Keeps the greatest downward speed, which must come to exactly 32, so a lower or higher limit
    // fails.
    fastest = std::max(fastest, s->velocity[1]);
    bounced = bounced || s->velocity[1] < 0;
  }
  EXPECT_EQ(fastest, 32);
  EXPECT_TRUE(bounced);

  // Near a player lying down it backs away; touching a standing player it bursts.
  p->pos.x = 160 * 8;
  p->update_chunk_bounds();
  p->set_state(qstring("prone"));
  s->pos = {p->pos.x - 400, p->pos.y - 100};
  // Starting at rest, 400 units to the player's left, any leftward speed after the steps comes
  // from backing away.
  s->velocity = {0, 0};
  s->update_chunk_bounds();
  world_step(5);
  EXPECT_LT(s->velocity[0], 0);
  p->set_state(qstring("idle"));
  // Puts the spore 80 units, 10 pixels, above the player's position, close enough to touch.
  s->pos = p->pos + vector<int, 2>{0, -80};
  s->update_chunk_bounds();
  std::vector<int> clouds_at;
  for (int t = 1; t <= 20 && s->in_world(); ++t) {
    const int before = count_in_level<props::gas_cloud>();
    world_step();
    if (count_in_level<props::gas_cloud>() > before) clouds_at.push_back(t);
  }
  EXPECT_EQ(clouds_at, (std::vector<int>{9}));
  EXPECT_FALSE(s->in_world());
}

TEST_F(small_monsters, a_wandering_shade_fades_near_friends_in_64_ticks_and_never_attacks) {
  const gc_ptr<wandering_shade> s = make<wandering_shade>("wandering_shade()", {300, 255});
  EXPECT_EQ(s->velocity, (vector<int, 2>{12, 0}));
  EXPECT_EQ(s->inv_animation_speed, 6);
  const gc_ptr<fighter> p = add_player({300, 255});
  level->fake_attacks = true;
  // The shade walks 12 units a tick, so the player is moved to its x before each step to stay
  // near.
  const auto follow = [&] {
    p->pos.x = s->pos.x;
    p->update_chunk_bounds();
  };
  for (int t = 0; t < 63; ++t) follow(), world_step();
  // Four points are lost each tick: 255 - 63 * 4 = 3. The 64th tick would go below zero and stops
  // at 0; on the way back the value stops at 255 in the same manner.
  EXPECT_EQ(s->alpha, 3);
  follow(), world_step();
  EXPECT_EQ(s->alpha, 0);
  p->pos.x = s->pos.x + 700 * 8 > 31 * 256 ? s->pos.x - 600 * 8 : s->pos.x + 600 * 8;
  p->update_chunk_bounds();
  world_step(64);
  EXPECT_EQ(s->alpha, 255);
  EXPECT_TRUE(level->attacks.empty());
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
