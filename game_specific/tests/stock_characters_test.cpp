// The stock people of the maps (gladiators, the thief, Zurud) and the holiday egg.

#include <map>

#include "brindle/critters/horse.hpp"
#include "brindle/player_character.hpp"
#include "brindle/player_controller.hpp"
#include "brindle/tests/level_harness.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/pickup.hpp"
#include "tallow1/game/script/expression_builtins.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

// Spawns the stock characters through map objects, as a map does, and looks them up in the level
// afterwards. The tests check the figures right after the spawn, without running the world, so
// whatever a spawn depends on, such as the difficulty, a game variable or the date, has to be set
// before place is called.
class stock_people : public level_harness {
protected:
  void SetUp() override {
    level_harness::SetUp();
    for (const char* s : {"gladiator", "baqir", "wahida", "champion_axe_skeleton", "nobody", "thief"})
      sprites.sprites[qstring(s)] = one_frame_sprite(person_frame(), person_animations());
    sprite_info zurud = one_frame_sprite(person_frame(), person_animations());
    // The layer numbers are the bits tested later in the sprite's layer mask: bit 0 for the body
    // and bit 3 for the crown.
    zurud.layers.push_back({qstring("body"), 0, qstring(), qstring(), false});
    zurud.layers.push_back({qstring("crown"), 3, qstring(), qstring(), false});
    sprites.sprites[qstring("zurud")] = zurud;
    sprite_frame_info horse_frame;
    horse_frame.bounds = {{-24, -31}, {24, 1}};
    // The horse needs its gaits as animations, since the tests expect it to trot and to gallop.
    sprites.sprites[qstring("white_horse")] =
        one_frame_sprite(horse_frame, {"idle", "walk", "trot", "canter", "gallop", "jump", "rear"});
    sprite_frame_info egg;
    egg.bounds = {{-2, -3}, {2, 1}};
    sprites.sprites[qstring("egg")] = one_frame_sprite(egg, {"idle"});
  }
  void TearDown() override {
    for (const gc_ptr<entity>& e : everything())
      if (e->in_world()) e->remove_from_world();
    // The egg test installs its own date function; it is taken out again so that later tests don't
    // run on its date.
    set_shell_services(nullptr, nullptr);
    // Two of these variables point to entities of the test, and the third decides whether Zurud
    // carries her sword, so they are reset before the next test.
    for (const char* v : {"zurud", "zurud_horse", "zurud_has_sword"}) game::get_game_var(qstring(v)) = quillon::value(0);
    level_harness::TearDown();
  }

  std::vector<gc_ptr<entity>> everything() const {
    return level->entities_in_box(0, {{0, 0}, {32 * 256, 12 * 256}}, [](const gc_ptr<entity>&) { return true; });
  }
  // Runs "code:parameter:parameter2" at the pixel position; the newest entity of class C it made.
  template <class C>
  gc_ptr<C> place(const char* code, const char* parameter = "", const char* parameter2 = "",
                  const vector<int, 2>& pixels = {120, 255}) {
    map_object({qstring(code), qstring(parameter), qstring(parameter2), qstring()}, pixels, 0, next_id++, 256, false)
        .run_spawn_code();
    // Older entities of the same class may still be in the level, so the highest sequential_id
    // picks the newest. The result is null if there is none of class C.
    gc_ptr<C> found;
    for (const gc_ptr<entity>& e : everything())
      if (auto c = dynamic_pointer_cast<C>(e); c && (!found || c->sequential_id > found->sequential_id)) found = c;
    return found;
  }

  std::int32_t next_id = 500;
};

TEST_F(stock_people, a_gladiator_fights_as_its_name_says_and_reacts_slower_on_easy_games) {
  struct gladiator_case {
    const char* name;
    std::int32_t difficulty;
    const char* weapon;
    std::int32_t reaction, hp, bonus;
    bool shield;
  };
  // The two rows for baqir differ only in difficulty: the reaction time falls from 12 to 8 while
  // the hit points stay at 12. The row "nobody" has no weapon style and the slowest reaction, 16.
  for (const gladiator_case& c : {gladiator_case{"baqir", 1, "axe", 12, 12, 0, false},
                                  gladiator_case{"baqir", 2, "axe", 8, 12, 0, false},
                                  gladiator_case{"wahida", 3, "sword", 2, 14, 0, true},
                                  gladiator_case{"champion_axe_skeleton", 0, "axe", 3, 32, 6, false},
                                  gladiator_case{"nobody", 2, "", 16, 12, 0, false}}) {
    SCOPED_TRACE(std::string(c.name) + " at difficulty " + std::to_string(c.difficulty));
    // Set before the spawn, because the reaction time is checked right after it.
    game::difficulty = c.difficulty;
    const gc_ptr<fighter> g = place<fighter>("xgladiator", c.name);
    ASSERT_TRUE(g);
    // A gladiator is a plain fighter, whereas the thief and Zurud are player_character figures.
    EXPECT_FALSE(dynamic_pointer_cast<player_character>(g));
    EXPECT_EQ(g->sprites.front().sprite_id.text(), c.name);
    EXPECT_EQ(g->fighter_type.text(), c.weapon);
    EXPECT_EQ(g->reaction_time, c.reaction);
    EXPECT_EQ(g->hp, c.hp);
    EXPECT_EQ(g->mhp, c.hp);
    EXPECT_EQ(g->damage_bonus, c.bonus);
    // Each of them carries a sword, also those whose style is the axe or none; only the shield
    // depends on the name.
    EXPECT_EQ(g->item_count(qstring("sword")), 1);
    EXPECT_EQ(g->item_count(qstring("shield")), c.shield ? 1 : 0);
    EXPECT_FALSE(g->controller) << "it stands until a script gives it a controller";
    EXPECT_EQ(g->flags, 0xD5Fu) << "a combatant obstacle that keeps to the ground";
    EXPECT_EQ(g->caps, 0xD7Fu);
    g->remove_from_world();
  }
}

TEST_F(stock_people, the_thief_is_a_player_figure_without_control) {
  const gc_ptr<player_character> t = place<player_character>("xthief");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->sprites.front().sprite_id.text(), "thief");
  EXPECT_FALSE(t->controller);
  EXPECT_EQ(t->flags, 0xD5Fu);
  // Map objects are placed in pixels and entities in units of an eighth of a pixel, so the default
  // place (120, 255) becomes (960, 2040).
  EXPECT_EQ(t->pos, (vector<int, 2>{120 * 8, 255 * 8}));
}

TEST_F(stock_people, there_is_only_one_zurud_and_she_rides_her_white_horse) {
  game::get_game_var(qstring("zurud_has_sword")) = quillon::value(true);
  // The second parameter is left empty here, which faces rider and horse left; "_r" further down
  // faces them right.
  const gc_ptr<player_character> first = place<player_character>("xamani", "mounted");
  ASSERT_TRUE(first);
  // A rider's parent is the horse, which is how the test gets from one to the other.
  const gc_ptr<critters::horse> first_horse = dynamic_pointer_cast<critters::horse>(first->parent);
  ASSERT_TRUE(first_horse);
  EXPECT_EQ(first_horse->state.text(), "trot");
  EXPECT_FALSE(first->dir);
  EXPECT_FALSE(first_horse->dir);
  EXPECT_EQ(game::get_game_var(qstring("zurud")).to_ptr<player_character>().get(), first.get());

  // The first pair is still in the level at this point. Spawning Zurud again must remove both and
  // point the game variable at the new figure.
  const gc_ptr<player_character> z = place<player_character>("xamani", "gallop", "_r", {200, 255});
  ASSERT_TRUE(z);
  EXPECT_NE(z.get(), first.get());
  EXPECT_FALSE(first->in_world()) << "the old Zurud left";
  EXPECT_FALSE(first_horse->in_world()) << "and her horse with her";
  EXPECT_EQ(game::get_game_var(qstring("zurud")).to_ptr<player_character>().get(), z.get());

  const gc_ptr<critters::horse> horse = dynamic_pointer_cast<critters::horse>(z->parent);
  ASSERT_TRUE(horse);
  EXPECT_EQ(horse->sprites.front().sprite_id.text(), "white_horse");
  EXPECT_EQ(horse->state.text(), "gallop");
  EXPECT_EQ(horse->script_id.text(), "zurud_horse");
  EXPECT_EQ(game::get_game_var(qstring("zurud_horse")).to_ptr<critters::horse>().get(), horse.get());
  EXPECT_TRUE(z->dir);
  EXPECT_TRUE(horse->dir);
  EXPECT_EQ(z->state.text(), "ride");
  EXPECT_EQ(z->item_count(qstring("zurud_sword")), 1);
  // Differs from the 0xD5F of the thief and the gladiators in the single bit 0x200.
  EXPECT_EQ(z->flags, 0xF5Fu) << "a combatant obstacle that moves on its own";
  EXPECT_FALSE(z->controller);
  // A horse without a controller passes too; only a player_controller is ruled out.
  EXPECT_FALSE(dynamic_pointer_cast<player_controller>(horse->controller)) << "the horse does not obey the player's keys";
  EXPECT_EQ(z->sprites.front().layers & (std::uint64_t{1} << 3), 0u) << "no crown";
  EXPECT_NE(z->sprites.front().layers & std::uint64_t{1}, 0u);

  // On foot, and without her sword until the game says she has it.
  game::get_game_var(qstring("zurud_has_sword")) = quillon::value(false);
  // Without a parameter she comes on foot and so has no parent. The rider before her had the
  // sword, which shows that the variable is read anew for each spawn.
  const gc_ptr<player_character> walking = place<player_character>("xamani");
  EXPECT_FALSE(z->in_world());
  EXPECT_FALSE(walking->parent);
  EXPECT_EQ(walking->item_count(qstring("zurud_sword")), 0);
}

// The date service is a plain function pointer and can't carry any data of the test, so the date
// passes through this variable, which the test changes between spawns.
calendar_date egg_test_today;
calendar_date egg_test_date() { return egg_test_today; }

TEST_F(stock_people, eggs_appear_on_easter_sundays_and_around_the_equinox_only) {
  set_shell_services(&egg_test_date, nullptr);
  struct day_case {
    calendar_date date;
    bool egg;
  };
  // 20 April was Easter for both the western and the Orthodox churches in 2014 and 2025. 1 May
  // 2016 was the Orthodox Easter, five weeks after the western one. 20 March 2030 is the equinox.
  // In 2039 the western date, 10 April, brings an egg and the Orthodox one, 17 April, does not.
  for (const day_case& c : {day_case{{2025, 4, 20}, true}, day_case{{2025, 4, 21}, false},
                            day_case{{2014, 4, 20}, true}, day_case{{2030, 3, 20}, true},
                            day_case{{2016, 5, 1}, true}, day_case{{2016, 3, 18}, false},
                            day_case{{2039, 4, 10}, true}, day_case{{2039, 4, 17}, false}}) {
    SCOPED_TRACE(::testing::Message() << c.date.year << "-" << c.date.month << "-" << c.date.day);
    egg_test_today = c.date;
    // The count before and after shows that the code made exactly one entity, or none at all.
    const std::size_t before = everything().size();
    const gc_ptr<pickup> egg = place<pickup>("xegg");
    EXPECT_EQ(everything().size() - before, c.egg ? 1u : 0u);
    if (c.egg) {
      ASSERT_TRUE(egg);
      EXPECT_EQ(egg->type.text(), "egg");
      egg->remove_from_world();
    }
  }

  // The colours: 6 - floor(sqrt(1..36)), so 1, 11, 9, 7, 5 and 3 chances in 36 for 0 to 5.
  egg_test_today = {2025, 4, 20};
  // A draw of 36 has the root 6 and gives colour 0; 25 to 35 have roots from 5 up to just below 6
  // and give colour 1; 1 to 3 give colour 5. The fixed seed makes the draws repeatable.
  seed_random(11);
  std::map<std::int32_t, int> variants;
  for (int i = 0; i < 3600; ++i) {
    const gc_ptr<pickup> egg = place<pickup>("xegg");
    ++variants[egg->variant];
    egg->remove_from_world();
  }
  // Checked before the loop below, because reading a missing colour with [] would add it to the
  // map.
  ASSERT_EQ(variants.size(), 6u);
  EXPECT_EQ(variants.begin()->first, 0);
  EXPECT_EQ(variants.rbegin()->first, 5);
  // One chance in 36 is 100 of the 3600 eggs. The allowed deviation is a quarter of the expected
  // count plus 20, so 45 for colour 0 and 295 for colour 1.
  const int expected[] = {100, 1100, 900, 700, 500, 300};
  for (int v = 0; v < 6; ++v) EXPECT_NEAR(variants[v], expected[v], expected[v] / 4 + 20) << v;
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
