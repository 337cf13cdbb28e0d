// The skeleton: kinds and forms from the map, its immunities, the heap of bones, revival, riding,
// guarding and the script class.

#include "brindle/actions.hpp"
#include "brindle/critters/horse.hpp"
#include "brindle/monsters/skeleton.hpp"
#include "brindle/monsters/tests/creature_world.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using monsters::skeleton;

// A friendly character that records the damage it takes (and takes none).
class skeleton_victim : public test_character {
public:
  using test_character::test_character;
  // Does not call the base, so the victim loses no hit points and can be struck again on the next
  // tick, whatever the amount.
  void take_damage(const qstring& kind, std::int32_t amount) override { blows.emplace_back(kind.text(), amount); }
  std::vector<std::pair<std::string, int>> blows;
};

// Adds to the creature world the sprites that skeletons and their horses need, and a way to make
// skeletons through the map's spawn code, so that kind and form are parsed as they would be for a
// real map object.
class skeletons : public creature_world {
protected:
  void SetUp() override {
    creature_world::SetUp();
    std::vector<std::string> poses = person_animations();
    for (const char* a : {"fallen", "arise", "ride_slow", "ride_canter", "ride_jump0", "ride_jump1", "ride_jump2",
                          "knockback"})
      poses.emplace_back(a);
    // Both kinds share one person-sized frame, so differences between them in the tests come from
    // their code and not from their shape.
    for (const char* s : {"skeleton", "axe_skeleton"}) sprites.sprites[qstring(s)] = one_frame_sprite(person_frame(), poses);
    sprite_frame_info horse_frame;
    horse_frame.bounds = {{-24, -31}, {24, 1}};
    sprites.sprites[qstring("skeletal_horse")] = one_frame_sprite(
        horse_frame, {"idle", "walk", "trot", "canter", "gallop", "jump", "rear", "jump0", "jump1", "jump2"});
  }
  void TearDown() override {
    // Clears the box of 32 by 12 tiles before the base tears the world down. The list is fetched
    // before anything is removed, so in_world() skips an entity that has gone in the meantime.
    for (const gc_ptr<entity>& e : level->entities_in_box(0, {{0, 0}, {32 * 256, 12 * 256}}, [](const gc_ptr<entity>&) { return true; }))
      if (e->in_world()) e->remove_from_world();
    creature_world::TearDown();
  }
  // "mskeleton:<kind>:<form>" at the pixel position; the skeleton it made.
  gc_ptr<skeleton> spawn_skeleton(const char* kind, const char* form, const vector<int, 2>& pixels) {
    require_spawn_code(qstring("mskeleton"));
    // Each object gets an id of its own from next_id.
    map_object({qstring("mskeleton"), qstring(kind), qstring(form), qstring()}, pixels, 0, next_id++, 256, false)
        .run_spawn_code();
    // The spawn code hands nothing back here, so the skeleton is looked up as the newest one. For
    // the mounted form this is the rider, whose parent is the horse.
    return newest<skeleton>();
  }
};

TEST_F(skeletons, the_map_gives_the_kind_its_look_and_hit_points_and_the_form_its_state) {
  struct form_case {
    const char* kind;
    const char* form;
    const char* sprite;
    std::int32_t hp, mhp;
    const char* state;
    bool guards;
  };
  // The kind sets the maximum, 6 for "axe" and 4 for none. The two heap forms start with 0 hit
  // points and no guard controller, while "duck" changes the state alone and keeps both.
  for (const form_case& c : {form_case{"axe", "", "axe_skeleton", 6, 6, "idle", true},
                             form_case{"", "", "skeleton", 4, 4, "idle", true},
                             form_case{"", "prone", "skeleton", 0, 4, "prone", false},
                             form_case{"axe", "fallen", "axe_skeleton", 0, 6, "fallen", false},
                             form_case{"", "duck", "skeleton", 4, 4, "duck", true}}) {
    SCOPED_TRACE(std::string(c.kind) + ":" + c.form);
    const gc_ptr<skeleton> s = spawn_skeleton(c.kind, c.form, {100, 255});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->sprites.front().sprite_id.text(), c.sprite);
    EXPECT_EQ(s->fighter_type.text(), c.kind);
    EXPECT_EQ(s->hp, c.hp);
    EXPECT_EQ(s->mhp, c.mhp);
    EXPECT_EQ(s->state.text(), c.state);
    EXPECT_EQ(s->reaction_time, 8);
    EXPECT_EQ(s->alignment.text(), "hostile");
    EXPECT_EQ(s->name.key().text(), "skeleton");
    EXPECT_EQ(s->item_count(qstring("sword")), 1);
    EXPECT_EQ(s->item_count(qstring("shield")), 0);
    // Compares the whole flag word, so a flag too many fails as well as one missing. It holds for
    // the heaps too, before their first step.
    EXPECT_EQ(s->flags, 0xD5Fu) << "a combatant obstacle that keeps to the ground, not persistent";
    const auto guard = dynamic_pointer_cast<guard_action>(s->controller);
    EXPECT_EQ(guard != nullptr, c.guards);
    if (guard) {
      // The guard action has its own reaction time, apart from the skeleton's 8 above.
      EXPECT_EQ(guard->reaction_time, 64);
      EXPECT_TRUE(guard->instructions.empty());
    }
    s->remove_from_world();
  }
}

TEST_F(skeletons, poison_and_weak_fire_pass_a_skeleton_by_and_a_fallen_heap_only_rattles) {
  struct damage_case {
    const char* form;
    const char* kind;
    std::int32_t amount;
    std::int32_t hp_after;
    const char* state_after;
    int rattles;
  };
  // Fire counts from 100 upwards: 99 leaves 4 hit points, 100 takes them to 0 and not below. A
  // heap has no hit points to lose, so a blow that counts shows as the change to "prone" and one
  // rattle, and an ignored one as neither.
  for (const damage_case& c : {damage_case{"", "poison_gas", 50, 4, "idle", 0},
                               damage_case{"", "fire", 99, 4, "idle", 0},
                               damage_case{"", "fire", 100, 0, "hit", 0},
                               damage_case{"", "physical", 1, 3, "hit", 0},
                               damage_case{"fallen", "physical", 5, 0, "prone", 1},
                               damage_case{"fallen", "fire", 99, 0, "fallen", 0},
                               damage_case{"fallen", "poison_gas", 9, 0, "fallen", 0},
                               damage_case{"fallen", "fire", 100, 0, "prone", 1}}) {
    SCOPED_TRACE(std::string(c.form) + " " + c.kind + " " + std::to_string(c.amount));
    const gc_ptr<skeleton> s = spawn_skeleton("", c.form, {100, 255});
    ASSERT_TRUE(s);
    // Sounds pile up over the rows, so each starts its count afresh.
    sounds.played.clear();
    s->take_damage(qstring(c.kind), c.amount);
    EXPECT_EQ(s->hp, c.hp_after);
    EXPECT_EQ(s->state.text(), c.state_after);
    EXPECT_EQ(sounds.count("Bone Cracking 18"), c.rattles);
    s->remove_from_world();
  }
}

TEST_F(skeletons, a_fallen_heap_stays_persistent_and_gets_up_when_its_bones_touch_something_after_64_ticks) {
  level->fake_attacks = true;
  for (const int answer : {0, 1, 2}) {
    SCOPED_TRACE(answer);
    // With fake_attacks on, the level records each attack and gives this answer instead of
    // resolving it: 1 stands for a hit, 2 for a block, 0 for neither.
    level->attack_answer = answer;
    level->attacks.clear();
    const gc_ptr<skeleton> s = spawn_skeleton("axe", "fallen", {100, 255});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->animation.text(), "fallen");
    EXPECT_EQ(s->inv_animation_speed, 64);
    // The flag is not there at spawning; the first step sets it, because the heap has no hit
    // points.
    world_step();
    EXPECT_NE(s->flags & entity_flags::persistent, 0u) << "remains without hit points stay";
    // With the step above this makes 64 quiet ticks; the attack comes on the 65th.
    world_step(63);
    EXPECT_TRUE(level->attacks.empty()) << "quiet up to frame 64";
    world_step();
    ASSERT_EQ(level->attacks.size(), 1u);
    EXPECT_EQ(level->attacks[0].name, "physical");
    EXPECT_EQ(level->attacks[0].value, 2);
    EXPECT_EQ(s->state.text(), answer == 1 ? "prone" : "fallen") << "only a hit (not a block) ends the heap";
    // Going prone is not a revival: the hit points stay at 0.
    EXPECT_EQ(s->hp, 0);
    s->remove_from_world();
  }
}

// A map places its objects at a cell's centre; a standing skeleton drops to the floor, a heap of
// bones (which does not fall by itself) is laid on it at once.
TEST_F(skeletons, a_heap_placed_from_the_map_lies_on_the_floor) {
  // Row 7 spans pixels 224 to 255, so its centre is 240, above the floor.
  const gc_ptr<skeleton> standing = spawn_skeleton("", "", {40, 7 * 32 + 16});
  ASSERT_TRUE(standing);
  // Lets the standing skeleton finish its fall, so that its height can serve as the measure for
  // the heaps, which are compared before they have had a step.
  world_step(30);
  const std::int32_t floor_y = standing->pos.y;
  for (const char* form : {"fallen", "prone"}) {
    SCOPED_TRACE(form);
    const gc_ptr<skeleton> heap = spawn_skeleton("", form, {100, 7 * 32 + 16});
    ASSERT_TRUE(heap);
    EXPECT_EQ(heap->pos.y, floor_y);
    EXPECT_EQ(heap->light_position().y, standing->light_position().y);
    world_step(5);
    EXPECT_EQ(heap->pos.y, floor_y);
    heap->remove_from_world();
  }
}

TEST_F(skeletons, revive_restores_the_hit_points_and_gets_a_skeleton_up) {
  const gc_ptr<skeleton> heap = spawn_skeleton("axe", "prone", {100, 255});
  ASSERT_TRUE(heap);
  // Without this step the persistent flag would not be set yet, and its clearing by "revive" would
  // prove nothing.
  world_step();
  ASSERT_NE(heap->flags & entity_flags::persistent, 0u);
  const bool was_right = heap->dir;
  EXPECT_TRUE(heap->handle_signal(qstring("revive")));
  EXPECT_EQ(heap->hp, 6);
  EXPECT_EQ(heap->state.text(), "arise");
  EXPECT_NE(heap->dir, was_right) << "it gets up turned round";
  EXPECT_EQ(heap->flags & entity_flags::persistent, 0u);
  // A step marks a skeleton without hit points as persistent again, so this also shows that the
  // new hit points were in place in time.
  world_step();
  EXPECT_EQ(heap->flags & entity_flags::persistent, 0u) << "alive again: no longer kept";

  // A standing skeleton is healed too; "get_up" has nothing to do and answers so.
  const gc_ptr<skeleton> standing = spawn_skeleton("", "", {200, 255});
  standing->hp = 1;
  // The answer tells whether the skeleton got up, not whether it was healed: it is false here
  // although the hit points go from 1 to 4.
  EXPECT_FALSE(standing->handle_signal(qstring("revive")));
  EXPECT_EQ(standing->hp, 4);
  EXPECT_EQ(standing->state.text(), "idle");
}

TEST_F(skeletons, a_mounted_skeleton_rides_a_skeletal_horse_left_and_kills_friends_it_runs_into) {
  const gc_ptr<skeleton> rider = spawn_skeleton("", "mounted", {200, 255});
  ASSERT_TRUE(rider);
  const gc_ptr<critters::horse> horse = dynamic_pointer_cast<critters::horse>(rider->parent);
  ASSERT_TRUE(horse);
  EXPECT_EQ(horse->sprites.front().sprite_id.text(), "skeletal_horse");
  EXPECT_EQ(horse->state.text(), "trot");
  EXPECT_EQ(horse->alignment.text(), "hostile");
  EXPECT_EQ(horse->flags & entity_flags::persistent, 0u);
  EXPECT_EQ(horse->flag_id, rider->flag_id);
  EXPECT_FALSE(horse->dir);
  EXPECT_FALSE(rider->dir);
  EXPECT_EQ(rider->state.text(), "ride");
  const auto ride = dynamic_pointer_cast<ride_along_action>(horse->controller);
  ASSERT_TRUE(ride);
  EXPECT_FALSE(ride->companion);
  EXPECT_EQ(ride->target_distance, 0);

  // A friendly character and a hostile one where the rider is: only the friend is trampled, on every
  // tick of the overlap.
  const gc_ptr<skeleton_victim> friend_ = gc_new<skeleton_victim>(vector<int, 2>{0, 0});
  friend_->alignment = qstring("friendly");
  const gc_ptr<skeleton_victim> foe = gc_new<skeleton_victim>(vector<int, 2>{0, 0});
  foe->alignment = qstring("hostile");
  for (const auto& v : {friend_, foe}) {
    v->pos = rider->pos;
    v->enter_level(level);
  }
  for (int i = 0; i < 3; ++i) {
    // The horse moves on with each step, so both victims are put back on the rider before the next
    // one, and on_moved() is called because pos was written directly.
    for (const auto& v : {friend_, foe}) {
      v->pos = rider->pos;
      v->on_moved();
    }
    world_step();
  }
  // Three steps of overlap give three equal blows, so there is no pause between them.
  EXPECT_EQ(friend_->blows, (std::vector<std::pair<std::string, int>>(3, {"physical", 99999})));
  EXPECT_TRUE(foe->blows.empty());
  EXPECT_LT(horse->pos.x, 200 * 8) << "the horse carries it off to the left";
}

TEST_F(skeletons, a_guard_skeleton_picks_a_fight_with_the_player_in_front_of_it) {
  // A fixed seed makes the number of ticks until the skeleton notices the player the same in each
  // run.
  seed_random(7);
  const gc_ptr<skeleton> s = spawn_skeleton("", "", {100, 255});
  s->set_facing(true);
  const gc_ptr<fighter> player = add_player({140, 255});
  // Without a controller the player does not act on its own; its x is also reset after each step,
  // so it stays 40 pixels in front.
  player->controller = nullptr;
  int tick = 0;
  // The cap of 1000 ticks turns a skeleton that never notices into a failed check instead of an
  // endless loop.
  while (!dynamic_pointer_cast<fight_action>(s->controller) && tick < 1000) {
    world_step();
    player->pos.x = 140 * 8;
    ++tick;
  }
  ASSERT_TRUE(dynamic_pointer_cast<fight_action>(s->controller)) << "it never saw the player";
  EXPECT_EQ(dynamic_pointer_cast<fight_action>(s->controller)->opponent.get(), player.get());
}

TEST_F(skeletons, the_script_class_and_its_subclasses_make_armed_hostile_skeletons) {
  // "champion" sets its own hit points and "elder" adds nothing, so its 9 must be inherited
  // through two levels of script classes. The file has to be written before the environment and
  // the globals are made anew from the folder.
  folder.put("quillon/main.quillon", "class champion : skeleton { hp = 9; }\nclass elder : champion {}\n");
  env = scripting_environment::make(fs::native_path(folder.path()));
  scripts.globals = quillon::global_context::make(env);
  for (const auto& [name, hp] : {std::pair{"skeleton", 4}, std::pair{"champion", 9}, std::pair{"elder", 9}}) {
    SCOPED_TRACE(name);
    const gc_ptr<skeleton> s = eval(std::string(name) + "()").to_ptr<skeleton>();
    ASSERT_TRUE(s);
    // The object must carry the very class it was made from, even a subclass, while its class id
    // below stays that of the C++ skeleton for all three.
    EXPECT_EQ(s->get_class().get(), eval(name).to_ptr<quillon::class_object>().get());
    EXPECT_EQ(s->item_count(qstring("sword")), 1);
    // A skeleton made by script carries a shield; one made from the map does not.
    EXPECT_EQ(s->item_count(qstring("shield")), 1);
    EXPECT_EQ(s->alignment.text(), "hostile");
    EXPECT_EQ(s->flags & entity_flags::persistent, 0u);
    EXPECT_EQ(s->reaction_time, 8);
    EXPECT_EQ(s->hp, hp);
    EXPECT_EQ(get_class_id(s.get()).text(), "brindle::monsters::skeleton");
    // Still a skeleton in what it ignores.
    s->take_damage(qstring("poison_gas"), 3);
    EXPECT_EQ(s->hp, hp);
  }
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
