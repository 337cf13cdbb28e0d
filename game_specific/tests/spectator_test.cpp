// The arena crowd: dress by chapter, excitement and its animations, the crowd's commands, and the
// two scene-script commands that rouse the crowd of the active zone.

#include <set>

#include "brindle/tests/level_harness.hpp"
#include "game_specific/spectator.hpp"
#include "tallow1/game/driver/game_commands.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/pickup.hpp"
#include "tallow1/game/world/world_step.hpp"
#include "quillon/error.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using wendlark::npcs::spectator;

// Two layers: the crowd on layer 0, the player and the arena floor on layer 1. The zone "arena"
// covers the left half of the map; the player stands in it.
class arena_crowd : public level_harness {
protected:
  void SetUp() override {
    level_harness::SetUp();
    level = make_level({32, 12}, 2);
    build_map();
    for (int x = 0; x < 32; ++x) level->set_cell({x, 8}, 1, make_cell({floor_edge}));
    // The zone is 16 of the map's 32 cells wide. A cell is 256 units or 32 pixels, so the zone
    // ends at pixel 512.
    level->add_zone(qstring("arena"), {{0, 0}, {16, 12}}, 0, 2);
    level->active_zone = {{0, 0}, {4, 2}};  // the world step runs the whole map, in chunks
    world.level = level;
    the_game->current_level_state = level;
    game::active_zone = qstring("arena");
    // The wild cheer is added to the ordinary poses of a person, because the tests expect that
    // animation by name.
    std::vector<std::string> poses = person_animations();
    poses.emplace_back("cheer_wild");
    for (const char* s : {"arena_spectator0", "arena_spectator1", "arena_spectator2", "arena_spectator3",
                          "skeleton_spectator"})
      sprites.sprites[qstring(s)] = one_frame_sprite(person_frame(), poses);
    sprite_frame_info coin;
    coin.bounds = {{-2, -3}, {2, 1}};
    sprites.sprites[qstring("coin")] = one_frame_sprite(coin, {"idle"});
    // Item types stay registered after a test ends, so a later test in the same process must not
    // register the coin a second time.
    if (!is_item_type_registered(qstring("coin"))) {
      item_type t;
      t.name = qstring("coin");
      register_item_type(t);
    }
  }
  void TearDown() override {
    for (const gc_ptr<entity>& e : everything())
      if (e->in_world()) e->remove_from_world();
    // The chapter is a game variable that decides the spectators' dress. Left at 7, it would put
    // skeletons into the crowd of the next test.
    game::get_game_var(qstring("chapter")) = quillon::value(0);
    level_harness::TearDown();
  }

  // A negative layer, the default, collects from both layers; otherwise only the given one is
  // searched.
  std::vector<gc_ptr<entity>> everything(std::int32_t layer = -1) const {
    std::vector<gc_ptr<entity>> all;
    for (std::int32_t l = 0; l < 2; ++l)
      if (layer < 0 || l == layer)
        for (const gc_ptr<entity>& e :
             level->entities_in_box(l, {{0, 0}, {32 * 256, 12 * 256}}, [](const gc_ptr<entity>&) { return true; }))
          all.push_back(e);
    return all;
  }
  // Pickups of other types are not counted.
  int coins(std::int32_t layer) const {
    int n = 0;
    for (const gc_ptr<entity>& e : everything(layer))
      if (const auto* p = dynamic_cast<const pickup*>(e.get()); p && p->type.text() == "coin") ++n;
    return n;
  }
  // Each spawn gets its own id, and the spectator is found again by it: the first call spawns with
  // 300, next_id becomes 301, and the search looks for flag_id 300. The result is null if the code
  // made no spectator on that layer.
  gc_ptr<spectator> place(const char* code, const vector<int, 2>& pixels, std::int32_t layer = 0) {
    map_object({qstring(code), qstring(), qstring(), qstring()}, pixels, layer, next_id++, 256, false).run_spawn_code();
    gc_ptr<spectator> newest;
    for (const gc_ptr<entity>& e : everything(layer))
      if (auto s = dynamic_pointer_cast<spectator>(e); s && s->flag_id == next_id - 1) newest = s;
    return newest;
  }
  // Runs whole steps of the world, so a spectator is updated the way it is in play and not by a
  // direct call.
  void step_world(int n = 1) {
    for (int i = 0; i < n; ++i) update_world(level);
  }

  std::int32_t next_id = 300;
};

TEST_F(arena_crowd, spectators_take_their_side_from_the_code_and_their_look_from_the_chapter) {
  // The looks are drawn at random; the fixed seed makes the 24 draws repeatable.
  seed_random(3);
  std::set<std::string> looks;
  for (int i = 0; i < 24; ++i) {
    // Odd rounds use the code for the right side, so the expected side is i % 2: 0 for left and 1
    // for right.
    const gc_ptr<spectator> s = place(i % 2 ? "xspecr" : "xspecl", {40 + 8 * i, 200});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->side, i % 2);
    EXPECT_EQ(s->excitement, 0);
    EXPECT_EQ(s->state.text(), "idle");
    EXPECT_EQ(s->script_id.text(), "spectator");
    EXPECT_EQ(s->draw_depth(), 0);
    looks.insert(s->sprites.front().sprite_id.text());
  }
  // Comparing whole sets demands that each of the four looks turns up and that no other does.
  EXPECT_EQ(looks, (std::set<std::string>{"arena_spectator0", "arena_spectator1", "arena_spectator2", "arena_spectator3"}));

  // The chapter must be set before the spectators are placed, since their sprite is checked
  // straight after the spawn.
  game::get_game_var(qstring("chapter")) = quillon::value(7);
  for (const char* code : {"xspecl", "xspecr", "xspecl"})
    EXPECT_EQ(place(code, {300, 200})->sprites.front().sprite_id.text(), "skeleton_spectator");
}

TEST_F(arena_crowd, excitement_shows_in_the_animation_and_wears_off_by_itself) {
  const gc_ptr<spectator> s = place("xspecl", {100, 200});
  struct tick_case {
    std::int32_t before;
    const char* shows;
    std::int32_t after;
  };
  // The animation follows the value before the tick. Above 1024 the spectator cheers wildly and
  // loses 2 a tick, so 1025 becomes 1023; from 1024 down it loses 1, so 1024 becomes 1023 as well.
  // At 0 it rests.
  for (const tick_case& c : {tick_case{1025, "cheer_wild", 1023}, tick_case{1024, "cheer", 1023},
                             tick_case{2, "cheer", 1}, tick_case{1, "cheer", 0}, tick_case{0, "idle", 0},
                             tick_case{-5, "cheer", -6}}) {
    SCOPED_TRACE(c.before);
    s->excitement = c.before;
    step_world();
    EXPECT_EQ(s->animation.text(), c.shows);
    EXPECT_EQ(s->excitement, c.after);
    EXPECT_EQ(s->state.text(), "idle") << "only the animation changes";
  }

  // A thrown coin: 512 ticks wild, then 1024 of cheering, then calm.
  ASSERT_TRUE(s->command(qstring("throw_coin"), quillon::argument_list(), nullptr));
  std::map<std::string, int> ticks;
  // The throw sets 2048. At 2 a tick it takes 512 ticks to come down to 1024, then 1024 more at 1
  // a tick to reach 0, which leaves 64 of the 1600 ticks idle.
  for (int i = 0; i < 1600; ++i) {
    step_world();
    ++ticks[s->animation.text()];
  }
  EXPECT_EQ(ticks["cheer_wild"], 512);
  EXPECT_EQ(ticks["cheer"], 1024);
  EXPECT_EQ(ticks["idle"], 1600 - 1536);
}

TEST_F(arena_crowd, a_cheer_for_the_own_side_counts_double_and_a_thrown_coin_lands_in_front) {
  const gc_ptr<spectator> left = place("xspecl", {101, 203});
  const gc_ptr<spectator> right = place("xspecr", {150, 200});
  // The argument is the side being cheered. Side 0 is the left one, so the left spectator gains
  // 512 and the right one 256.
  for (const gc_ptr<spectator>& s : {left, right}) EXPECT_TRUE(s->command(qstring("cheer"), quillon::argument_list(quillon::value(0)), nullptr));
  EXPECT_EQ(left->excitement, 512);
  EXPECT_EQ(right->excitement, 256);
  // Cheers add up: 256 + 256 = 512.
  right->command(qstring("cheer"), quillon::argument_list(quillon::value(0)), nullptr);
  EXPECT_EQ(right->excitement, 512) << "two cheers for the other side";

  // A cheer needs the side as an integer.
  EXPECT_THROW(left->command(qstring("cheer"), quillon::argument_list(), nullptr), quillon::error);
  EXPECT_THROW(left->command(qstring("cheer"), quillon::argument_list(quillon::value(qstring("left"))), nullptr),
               quillon::error);
  // Both rejected cheers left the excitement as it was.
  EXPECT_EQ(left->excitement, 512);

  // The starting value lies above 2048, so a throw that added to it, or kept the larger of the
  // two, would show.
  left->excitement = 5000;
  EXPECT_TRUE(left->command(qstring("throw_coin"), quillon::argument_list(), nullptr));
  EXPECT_EQ(left->excitement, 2048) << "the throw sets, not adds";
  // The thrower stands on layer 0 and its coin lands on layer 1, where the player walks.
  EXPECT_EQ(coins(1), 1);
  EXPECT_EQ(coins(0), 0);
  for (const gc_ptr<entity>& e : everything(1))
    if (dynamic_cast<const pickup*>(e.get())) {
      // The coin lies at the thrower's position, brought to a multiple of eight units on both
      // axes.
      EXPECT_EQ(e->pos, left->pos.floor_eighth() * 8);
    }
  left->command(qstring("throw_coin"), quillon::argument_list(), nullptr);
  EXPECT_EQ(coins(1), 2) << "one coin per throw";
}

TEST_F(arena_crowd, the_crowd_commands_rouse_the_spectators_of_the_active_zone_behind_the_player) {
  sound_recorder roar({"crowd-cheering-outside-01"});
  const gc_ptr<fighter> player = add_player({60, 255});
  // The commands look for the crowd on the layer behind the player, so the player has to stand on
  // layer 1 to have layer 0 behind it.
  player->set_layer(1);
  // Pixels 40 and 400 lie inside the zone, which ends at 512; pixel 700 lies beyond it.
  const gc_ptr<spectator> left = place("xspecl", {40, 200});
  const gc_ptr<spectator> right = place("xspecr", {400, 200});
  const gc_ptr<spectator> elsewhere = place("xspecl", {700, 200});  // outside the arena zone
  const gc_ptr<spectator> on_stage = place("xspecr", {90, 255}, 1);  // on the player's own layer

  EXPECT_TRUE(game::execute_system_command(qstring("spectators_cheer"), quillon::argument_list(quillon::value(1)), nullptr));
  // The roar sounds once per command, not once per spectator.
  EXPECT_EQ(roar.count("crowd-cheering-outside-01"), 1);
  EXPECT_EQ(left->excitement, 256);
  EXPECT_EQ(right->excitement, 512);
  EXPECT_EQ(elsewhere->excitement, 0);
  EXPECT_EQ(on_stage->excitement, 0);

  EXPECT_TRUE(game::execute_system_command(qstring("spectators_throw_coins"), quillon::argument_list(), nullptr));
  EXPECT_EQ(roar.count("crowd-cheering-outside-01"), 2);
  // Both end at 2048, although the cheer before had left them at 256 and 512.
  EXPECT_EQ(left->excitement, 2048);
  EXPECT_EQ(right->excitement, 2048);
  EXPECT_EQ(elsewhere->excitement, 0);
  EXPECT_EQ(coins(1), 2) << "one coin from each spectator of the zone, onto the player's layer";

  // Without a player there is no crowd to find; the roar still sounds.
  game::player = nullptr;
  // The player is held in three places, the global, the harness's own game and the game state, and
  // all are cleared so that none of them still leads to the crowd.
  game.player = nullptr;
  the_game->player_character = nullptr;
  EXPECT_TRUE(game::execute_system_command(qstring("spectators_throw_coins"), quillon::argument_list(), nullptr));
  // The count is still 2, so no spectator threw again.
  EXPECT_EQ(coins(1), 2);
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
