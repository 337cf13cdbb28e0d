/*
 * Checks what a blow does to a person and what set_state sets up. take_damage passes through
 * states and effects that stop it, then reductions, then the loss of hit points, and ends in hit,
 * knockback or dead_and_gone through the same set_state that the later tests examine alone.
 * Invincibility frames link successive blows: nothing counts them down without a step, so tests
 * that strike twice clear them by hand. The remaining tests cover music, the curse and the
 * direction of a knockback.
 */
#include <functional>

#include "brindle/tests/level_harness.hpp"
#include "tallow1/game/entity/event.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

class humanoid_damage : public level_harness {};

// One row: the setup prepares a person with 12 hit points, then a single blow falls. A setup may
// change the state or the hit points themselves.
struct damage_case {
  const char* name;
  std::function<void(level_harness&, fighter&)> setup;
  const char* kind;
  int amount;
  int hp;             // hit points afterwards (12 before)
  const char* state;  // state afterwards
};

// Halving rounds the damage up: 5 becomes 3, so 12 goes to 9. A blow of 99999 ignores defence and
// sets the hit points to 0 even with immunity, though immunity still prevents the hit state. An
// axe fighter is knocked back with 1 hit point left but goes to hit at 0. Hit points already below
// 0 are not raised to 0.
TEST_F(humanoid_damage, take_damage_rules) {
  const damage_case cases[] = {
      {"defended physical blow is halved, rounded up", [](auto&, fighter& f) { f.set_state(qstring("defend")); },
       "physical", 5, 9, "knockback"},
      {"defended fire is not halved", [](auto&, fighter& f) { f.set_state(qstring("duck_defend")); }, "fire", 5, 7,
       "knockback"},
      {"fire resistance halves fire", [](auto&, fighter& f) { f.gain_item(qstring("ring_fire_resistance"), 1); },
       "fire", 5, 9, "hit"},
      {"defended killing blow still kills", [](auto&, fighter& f) { f.set_state(qstring("defend_up")); }, "physical",
       99999, 0, "hit"},
      {"immunity stops everything after the killing blow's hit points",
       [](auto&, fighter& f) { f.caps |= abilities::damage_immunity; }, "physical", 99999, 0, "idle"},
      {"immunity stops normal damage", [](auto&, fighter& f) { f.caps |= abilities::damage_immunity; }, "physical", 5,
       12, "idle"},
      {"breath potion stops poison gas", [](auto&, fighter& f) { f.status_effects[qstring("potion_breath")] = 10; },
       "poison_gas", 5, 12, "idle"},
      {"breath potion does not stop other damage",
       [](auto&, fighter& f) { f.status_effects[qstring("potion_breath")] = 10; }, "physical", 5, 7, "hit"},
      {"spent breath potion lets poison through",
       [](auto&, fighter& f) { f.status_effects[qstring("potion_breath")] = 0; }, "poison_gas", 5, 7, "hit"},
      {"invincible", [](auto&, fighter& f) { f.invincibility_frames = 3; }, "physical", 5, 12, "idle"},
      {"already hit", [](auto&, fighter& f) { f.set_state(qstring("hit")); }, "physical", 5, 12, "hit"},
      {"lying", [](auto&, fighter& f) { f.set_state(qstring("fallen")); }, "physical", 5, 12, "fallen"},
      {"gone", [](auto&, fighter& f) { f.set_state(qstring("dead_and_gone")); }, "fire", 99999, 12, "dead_and_gone"},
      {"thorns hurt a runner", [](auto&, fighter& f) { f.set_state(qstring("run")); }, "thorn", 2, 10, "hit"},
      {"thorns hurt a jumper", [](auto&, fighter& f) { f.set_state(qstring("jump")); }, "thorn", 2, 10, "hit"},
      {"thorns spare a walker", [](auto&, fighter& f) { f.set_state(qstring("walk")); }, "thorn", 2, 12, "walk"},
      {"an axe fighter is knocked back", [](auto&, fighter& f) { f.fighter_type = qstring("axe"); }, "physical", 11, 1,
       "knockback"},
      {"an axe fighter brought to 0 is hit", [](auto&, fighter& f) { f.fighter_type = qstring("axe"); }, "physical",
       12, 0, "hit"},
      {"negative hit points stay", [](auto&, fighter& f) { f.hp = -3; }, "physical", 5, -3, "hit"},
  };
  for (const damage_case& c : cases) {
    SCOPED_TRACE(c.name);
    const gc_ptr<fighter> f = add_person({96, 255});
    c.setup(*this, *f);
    f->take_damage(qstring(c.kind), c.amount);
    EXPECT_EQ(f->hp, c.hp);
    EXPECT_EQ(f->state.text(), c.state);
  }
}

// A blow that lands plays one sound and starts 64 invincibility frames. The second blow falls
// within them, so the hit points stay at 12 - 3 = 9 and no further sound plays.
TEST_F(humanoid_damage, blows_send_the_event_sound_and_knockback_velocity) {
  sound_recorder sounds(humanoid_sounds());
  const gc_ptr<fighter> f = add_person({96, 255});
  f->fighter_type = qstring("axe");
  f->set_facing(false);
  f->take_damage(qstring("physical"), 3);
  EXPECT_EQ(sounds.count("kick_soft_jab_impact_01"), 1);
  // Facing left, the person is thrown to the right, which is positive x, and slightly up.
  EXPECT_EQ(f->velocity, (vector<int, 2>{64, -8}));
  EXPECT_EQ(f->invincibility_frames, 64);
  f->take_damage(qstring("physical"), 3);  // within the invincibility frames
  EXPECT_EQ(f->hp, 9);
  EXPECT_EQ(sounds.count("kick_soft_jab_impact_01"), 1);

  const gc_ptr<fighter> g = add_person({200, 255});
  // A blow that interrupts drawing leaves the sword out: variant becomes 2. Without a knockback
  // the person is only lifted, with no sideways speed.
  g->set_state(qstring("draw"));
  g->take_damage(qstring("physical"), 3);
  EXPECT_EQ(g->state.text(), "hit");
  EXPECT_EQ(g->variant, 2);
  EXPECT_EQ(g->velocity, (vector<int, 2>{0, -16}));
}

// A killing fire skips the hit state and goes straight to dead_and_gone. A person leaves the world
// with it, but the player must stay in it.
TEST_F(humanoid_damage, fire_kills_turn_people_to_ash_but_the_player_stays) {
  sound_recorder sounds(humanoid_sounds());
  const gc_ptr<fighter> npc = add_person({96, 255});
  npc->take_damage(qstring("fire"), 99999);
  EXPECT_EQ(npc->state.text(), "dead_and_gone");
  EXPECT_FALSE(npc->in_world());
  // Counted before the player burns, so the single sound belongs to the person.
  EXPECT_EQ(sounds.count("cooking_sizzle_burn_fry_02"), 1);

  const gc_ptr<fighter> player = add_player({200, 255});
  player->take_damage(qstring("fire"), 99999);
  EXPECT_EQ(player->state.text(), "dead_and_gone");
  EXPECT_EQ(player->hp, 0);
  EXPECT_TRUE(player->in_world());
}

// The potion pays for the whole blow out of its count. The prices fit 65536 shifted right by the
// difficulty: at 1 that is 32768, so 40000 falls to 7232.
TEST_F(humanoid_damage, protection_potion_takes_blows_by_difficulty) {
  game::difficulty = 1;
  const gc_ptr<fighter> f = add_person({96, 255});
  f->status_effects[qstring("potion_protection")] = 40000;
  f->take_damage(qstring("physical"), 5);
  EXPECT_EQ(f->status_effects[qstring("potion_protection")], 7232);
  EXPECT_EQ(f->invincibility_frames, 64);
  EXPECT_EQ(f->hp, 12);
  // Without this the second blow would be ignored and the potion would not be charged.
  f->invincibility_frames = 0;
  f->take_damage(qstring("physical"), 5);
  // 7232 is less than the price of 32768, yet the potion still absorbs the blow completely. Its
  // entry is then removed rather than left at 0 or below.
  EXPECT_FALSE(f->status_effects.contains(qstring("potion_protection")));
  EXPECT_EQ(f->hp, 12);
  // A difficulty outside 0..6 is held to it: the shift stays defined.
  game::difficulty = 40;
  f->status_effects[qstring("potion_protection")] = 3000;
  f->invincibility_frames = 0;
  f->take_damage(qstring("physical"), 5);
  // A difficulty of 40 counts as 6, and 65536 shifted right by 6 is 1024.
  EXPECT_EQ(f->status_effects[qstring("potion_protection")], 3000 - 1024);
}

// For a rider the mount's state decides about thorns: they spare one on a walking horse and hurt
// one on a running horse, without throwing the rider off.
TEST_F(humanoid_damage, riders_and_thorns) {
  const gc_ptr<fighter> horse = add_person({300, 255});
  const gc_ptr<fighter> rider = add_person({300, 240});
  rider->mount(horse);
  ASSERT_EQ(rider->parent.get(), horse.get());
  horse->set_state(qstring("walk"));
  rider->take_damage(qstring("thorn"), 2);
  EXPECT_EQ(rider->hp, 12);
  horse->set_state(qstring("run"));
  rider->take_damage(qstring("thorn"), 2);
  EXPECT_EQ(rider->hp, 10);
  EXPECT_EQ(rider->invincibility_frames, 64);
  EXPECT_EQ(rider->parent.get(), horse.get());

  rider->invincibility_frames = 0;
  // A blow that empties the hit points does unseat the rider, and the horse loses both the
  // controller and its persistent flag.
  rider->take_damage(qstring("physical"), 50);
  EXPECT_EQ(rider->hp, 0);
  EXPECT_EQ(rider->state.text(), "hit");
  EXPECT_FALSE(rider->parent);
  EXPECT_FALSE(horse->has_flags(entity_flags::persistent));
  EXPECT_FALSE(horse->controller);
}

// The expected speed is held as a fraction because inv_animation_speed is rational. A negative one
// goes with an animation borrowed from the opposite movement: retreat uses walk at -6 and
// bed_lie_down uses bed_sit_up at -8.
struct state_case {
  const char* state;
  const char* sprite;
  const char* animation;
  int speed_num;
  int speed_den;
};

// The sprite matters in some rows: ravo has half of hero's number for run (3 against 6) and for
// ascend (2 against 4).
TEST_F(humanoid_damage, set_state_chooses_animation_and_speed) {
  const state_case cases[] = {
      {"idle", "hero", "idle", 8, 1},       {"bed_sit", "hero", "bed_sit", 8, 1},
      {"play_flute", "hero", "play_flute", 32, 1}, {"defend", "hero", "defend", 32, 1},
      {"dance", "hero", "idle", 1, 1},      {"attack", "hero", "attack", 4, 1},
      {"run", "hero", "run", 6, 1},         {"run", "ravo", "run", 3, 1},
      {"walk", "hero", "walk", 6, 1},       {"retreat", "hero", "walk", -6, 1},
      {"ascend", "hero", "ascend", 4, 1},   {"ascend", "ravo", "ascend", 2, 1},
      {"jump", "hero", "jump0", 4, 1},      {"knockback", "hero", "jump0", 4, 1},
      {"drop", "hero", "drop", 4, 1},       {"fallen", "hero", "prone", 4, 1},
      {"bed_get_up", "hero", "bed_sit_up", 8, 1}, {"bed_lie_down", "hero", "bed_sit_up", -8, 1},
      {"dazed", "hero", "downcast", 4, 1},  {"pre_jump", "hero", "post_jump", 4, 1},
      {"dead_and_gone", "hero", "invisible", 4, 1}, {"climb", "hero", "climb", 4, 1},
      {"draw", "hero", "draw0", 8, 1},
  };
  for (const state_case& c : cases) {
    SCOPED_TRACE(std::string(c.state) + " " + c.sprite);
    const gc_ptr<fighter> f = add_person({96, 255}, 0, c.sprite);
    // Entering the current state does nothing, so the person first leaves idle. Otherwise the idle
    // row would test no change at all.
    f->set_state(qstring("hit"));
    f->interact_flag = true;
    f->set_state(qstring(c.state));
    EXPECT_EQ(f->frame, 0);
    EXPECT_EQ(f->animation.text(), c.animation);
    EXPECT_EQ(f->inv_animation_speed, boost::rational<std::int32_t>(c.speed_num, c.speed_den));
  }
}

TEST_F(humanoid_damage, set_state_details) {
  log_capture log;
  const gc_ptr<fighter> f = add_person({96, 255});
  // The marked frame survives because the state is already idle and set_state returns without
  // restarting the animation.
  f->frame = 17;
  f->set_state(qstring("idle"));  // the current state
  EXPECT_EQ(f->frame, 17);

  f->emotion = qstring("happy");
  f->set_state(qstring("walk"));
  f->set_state(qstring("idle"));
  EXPECT_EQ(f->animation.text(), "happy");

  // The water restriction belongs to swim and has to go when that state is left. The substate is
  // cleared on the same change.
  f->set_state(qstring("swim"));
  EXPECT_TRUE(f->has_flags(entity_flags::restrict_in_water));
  f->substate = qstring("x");
  f->set_state(qstring("jump"));
  EXPECT_FALSE(f->has_flags(entity_flags::restrict_in_water));
  EXPECT_TRUE(f->substate.empty());
  f->substate = qstring("x");
  f->set_state(qstring("attack"));  // from "jump": keeps the substate
  EXPECT_EQ(f->substate.text(), "x");

  f->set_state(qstring("arise"));
  EXPECT_EQ(f->invincibility_frames, 64);

  // Without a sword fighter the error is logged, but the state is entered all the same. Variant
  // goes from 3 to 1: the drawn sword's 2 is dropped and the left-facing 1 is kept.
  f->set_facing(false);
  f->variant = 3;
  f->set_state(qstring("sheathe"));
  EXPECT_EQ(log.count(log_level::err, "Non-sword-fighter entering 'sheathe' state."), 1);
  EXPECT_EQ(f->animation.text(), "draw0");
  EXPECT_EQ(f->frame, 32);
  EXPECT_EQ(f->variant, 1);

  f->fighter_type = qstring("sword");
  // A shield selects the draw1 animation, and the start moves from frame 32 to 64. Sheathing also
  // ends the blocking of attacks.
  f->gain_item(qstring("shield"), 1);
  f->add_flags(entity_flags::block_attacks);
  // Sheathing is the current state, so it must be left before it can be entered again.
  f->set_state(qstring("idle"));
  f->set_state(qstring("sheathe"));
  EXPECT_EQ(f->animation.text(), "draw1");
  EXPECT_EQ(f->frame, 64);
  EXPECT_FALSE(f->has_flags(entity_flags::block_attacks));
  EXPECT_EQ(log.count(log_level::err, "Non-sword-fighter"), 1);
}

TEST_F(humanoid_damage, music_wish) {
  const gc_ptr<fighter> f = add_player({96, 255});
  EXPECT_TRUE(f->requested_music().empty());
  f->set_state(qstring("play_flute"));
  // Set after the state, since entering a state can clear the substate. While the flute is played,
  // the substate is the music asked for.
  f->substate = qstring("lullaby");
  EXPECT_EQ(f->requested_music().text(), "lullaby");
  f->set_state(qstring("idle"));
  game::in_play = false;  // after a game over
  EXPECT_EQ(f->requested_music().text(), "bad_end:default");
}

// The curse is lifted when three things meet: a running curse, the cursed sword in possession, and
// a target that is a person or carries the body_part tag. Each hit before the successful one lacks
// at least one of them.
TEST_F(humanoid_damage, a_blow_that_lands_lifts_the_curse) {
  const gc_ptr<fighter> f = add_person({96, 255});
  const gc_ptr<fighter> victim = add_person({120, 255});
  const gc_ptr<test_entity> plain = make_entity({130, 240});
  const gc_ptr<test_entity> bone = make_entity({130, 240});
  bone->tags.insert(qstring("body_part"));
  const auto hit = [&](const gc_ptr<entity>& target) {
    f->handle_event(make_event(qstring("do_hit"), qstring("attackee"), quillon::value(target)));
  };
  const qstring cursed("cursed");
  f->status_effects[cursed] = 100;
  hit(plain);
  EXPECT_EQ(f->status_effects[cursed], 100);  // no sword yet, and no body
  hit(victim);
  EXPECT_EQ(f->status_effects[cursed], 100);  // without the cursed sword
  f->gain_item(qstring("cursed_sword"), 1);
  hit(plain);
  EXPECT_EQ(f->status_effects[cursed], 100);
  hit(bone);
  EXPECT_FALSE(f->status_effects.contains(cursed));
  // An entry at 0 is no running curse, so the hit leaves it in place. The check asks for the key,
  // since its count is 0 either way.
  f->status_effects[cursed] = 0;
  hit(victim);
  EXPECT_TRUE(f->status_effects.contains(cursed));
}

// The second call comes while the person is still in knockback. The velocity is set, not added, so
// 64 turns into -64 rather than 0.
TEST_F(humanoid_damage, knockback_throws_back_against_the_facing) {
  const gc_ptr<fighter> f = add_person({96, 255});
  f->set_facing(false);
  f->knockback();
  EXPECT_EQ(f->state.text(), "knockback");
  EXPECT_EQ(f->velocity, (vector<int, 2>{64, -8}));
  f->set_facing(true);
  f->knockback();
  EXPECT_EQ(f->velocity, (vector<int, 2>{-64, -8}));
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
