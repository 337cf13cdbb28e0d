// A new game of the demo data with the real player: the title flow's "new_game" handler enters the
// demo level at "e0", where level entry makes the player character with its pony tail. Synthetic
// key events go through the real input step; the game ticks and draws into a software bitmap,
// saved as game_screen.png.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "brindle/actions.hpp"
#include "brindle/critters/horse.hpp"
#include "brindle/player_character.hpp"
#include "brindle/tests/demo_game_fixture.hpp"
#include "brindle/props/pony_tail.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/driver/game_screen.hpp"
#include "tallow1/game/driver/game_serialization.hpp"
#include "tallow1/game/driver/game_shell.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/level_entry.hpp"
#include "tallow1/game/driver/status_bar.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/game/script/expression_builtins.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/level/level_view.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/game/script/scripting_environment.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "tallow1/interaction/script_loader.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

TEST_F(demo_game, a_new_game_walks_jumps_and_strikes_with_the_real_player) {
  game::run_title_screen(qstring());
  ASSERT_EQ(game::get_current_level()->name, qstring("demo"));
  const gc_ptr<player_character> p = dynamic_pointer_cast<player_character>(game::get_player_character());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->sprites.front().sprite_id, qstring("ravo"));
  ASSERT_EQ(p->children.size(), 1u);
  EXPECT_TRUE(dynamic_cast<props::pony_tail_piece*>(p->children[0].get()));
  EXPECT_TRUE(p->children[0]->in_world());
  tick(30);  // settle on the ground

  const vector<int, 2> start = p->pos;
  input_sys::testing::press(SDL_SCANCODE_RIGHT);
  tick(10);  // not as far as the pond
  input_sys::testing::release(SDL_SCANCODE_RIGHT);
  tick(10);
  EXPECT_GT(p->pos.x, start.x + 8 * 8);
  EXPECT_TRUE(p->dir);
  const int ground = p->pos.y;
  EXPECT_EQ(ground, start.y);  // on the grass
  input_sys::testing::press(SDL_SCANCODE_Z);
  int highest = ground;
  for (int i = 0; i < 12; ++i) {
    tick();
    highest = std::min(highest, p->pos.y);
  }
  input_sys::testing::release(SDL_SCANCODE_Z);
  tick(60);
  EXPECT_LT(highest, ground - 8 * 8);  // it rose
  // And landed: on the grass it jumped through from below, or where it stood.
  const int landed = p->pos.y;
  tick(10);
  EXPECT_EQ(p->pos.y, landed);
  EXPECT_LE(landed, ground);
  EXPECT_GT(landed, highest);

  // The first blow draws the sword; the next strikes.
  p->inventory[qstring("sword")] = 1;
  bool attacked = false;
  for (int round = 0; round < 4 && !attacked; ++round) {
    input_sys::testing::press(SDL_SCANCODE_C);
    for (int i = 0; i < 20 && !attacked; ++i) {
      tick();
      attacked = p->state == qstring("attack");
    }
    input_sys::testing::release(SDL_SCANCODE_C);
    tick(2);
  }
  EXPECT_TRUE(attacked);

  game::level_view_box = {{0, 0}, {1280, 720 - 16}};
  game::draw(0);
  EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, "game_screen.png"));
  // The status bar along the bottom.
  int lit = 0;
  for (int x = 0; x < 1280; ++x) lit += (screen.data()->pixels(x, 712) & 0x00FFFFFFu) != 0 ? 1 : 0;
  EXPECT_GT(lit, 1000);
  // The level view above it.
  int drawn = 0;
  for (int y = 0; y < 700; y += 4)
    for (int x = 0; x < 1280; x += 4) drawn += (screen.data()->pixels(x, y) & 0x00FFFFFFu) != 0 ? 1 : 0;
  EXPECT_GT(drawn, 3000);
}

TEST_F(demo_game, the_meadow_has_its_people_and_the_black_horse_and_the_people_duel) {
  game::run_title_screen(qstring());
  ASSERT_EQ(game::get_current_level()->name, qstring("demo"));
  const auto person = [](const char* name) { return game::get_game_var(qstring(name)).to_ptr<humanoid>(); };
  const gc_ptr<humanoid> smith = person("smith"), villager = person("villager"), statue = person("statue");
  ASSERT_TRUE(smith && villager && statue);
  EXPECT_EQ(smith->sprites.front().sprite_id, qstring("demo_person"));
  EXPECT_EQ(villager->sprites.front().sprite_id, qstring("villager"));
  EXPECT_EQ(statue->z, 0);
  EXPECT_EQ(smith->caps, abilities::damage_immunity);
  const auto blackie = game::get_game_var(qstring("blackie")).to_ptr<critters::horse>();
  ASSERT_TRUE(blackie);
  EXPECT_EQ(blackie->draw_depth(), 23);
  EXPECT_TRUE(blackie->in_world());
  tick(10);

  raise_event(qstring("duel_scene"));
  const auto fight = dynamic_pointer_cast<fight_action>(smith->controller);
  ASSERT_TRUE(fight);
  EXPECT_EQ(fight->opponent, villager);
  const gc_ptr<level_state> level = get_game()->current_level_state;
  ASSERT_TRUE(level);
  const auto flames = level->entities_in_box(0, {{0, 0}, {64 * 256, 20 * 256}}, [](const gc_ptr<entity>& e) {
    return dynamic_cast<flame_attack*>(e.get()) != nullptr;
  });
  EXPECT_EQ(flames.size(), 1u);
  tick(20);
  game::level_view_box = {{0, 0}, {1280, 720 - 16}};
  game::draw(0);
  EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, "demo_meadow_people.png"));
}

// The demo map's creatures: critters on the meadow and in the pond, monsters in the cave, each made
// by its spawn code or by "@spawn" through its script class, all living through the game's ticks.
TEST_F(demo_game, the_demo_level_is_peopled_with_its_creatures) {
  game::run_title_screen(qstring());
  ASSERT_EQ(game::get_current_level()->name, qstring("demo"));
  tick(60);
  const gc_ptr<level_state> level = get_game()->current_level_state;
  ASSERT_TRUE(level);
  std::multiset<std::string> classes;
  for (std::int32_t layer = 0; layer < level->layer_count(); ++layer)
    for (const gc_ptr<entity>& e :
         level->entities_in_box(layer, {{0, 0}, {64 * 256, 20 * 256}}, [](const gc_ptr<entity>&) { return true; }))
      classes.insert(get_class_id(e.get()).text());
  for (const char* id : {"brindle::critters::camel", "brindle::critters::goat", "brindle::critters::bird",
                         "brindle::critters::frog", "brindle::critters::glowfish", "brindle::critters::snail",
                         "brindle::monsters::spider", "brindle::monsters::hive", "brindle::critters::moth",
                         "brindle::monsters::wandering_shade"})
    EXPECT_EQ(classes.count(id), 1u) << id;
}

// How many pixels of the rows are reddish (the hearts of the status bar).
int reddish_pixels(const glasswing::bitmap& b, int top, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < b.width(); ++x) {
      const std::uint32_t p = b.data()->pixels(x, y);
      n += ((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) < 80 ? 1 : 0;
    }
  }
  return n;
}

TEST_F(demo_game, a_fatal_blow_ends_the_game_with_its_picture_and_a_death_message) {
  game::run_title_screen(qstring());
  // The demo plays at difficulty 3: hearts, and a game over when they are gone. Entering again
  // makes that player whatever difficulty the new game's script could set.
  game::difficulty = 3;
  game::enter_level(qstring("demo"), qstring("e0"));
  const gc_ptr<player_character> p = dynamic_pointer_cast<player_character>(game::get_player_character());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->hp, 6);
  tick(40);
  game::draw(0);
  EXPECT_GT(reddish_pixels(screen, 704, 720), 40) << "six half hearts";
  EXPECT_EQ(game::status_caption().key(), qstring("The Meadow"));

  p->invincibility_frames = 0;
  p->take_damage(qstring("physical"), 99999);
  for (int i = 0; i < 300 && game::in_play; ++i) tick();
  EXPECT_FALSE(game::in_play);
  EXPECT_EQ(p->hp, 0);
  ASSERT_FALSE(overlays().empty());
  const auto* picture = dynamic_cast<const image_overlay*>(overlays().back().get());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->name, qstring("game_over.2"));
  EXPECT_TRUE(game::restore_snapshot_on_game_over);

  const std::set<std::string> death_messages{"That looked like it hurt.", "Next time, try not to die.",
                                             "Rest in peace.", "More winning, less dying.",
                                             "In the end, death comes for us all."};
  game::draw(0);
  EXPECT_TRUE(death_messages.contains(game::status_caption().key().text())) << game::status_caption().key();
  EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, "game_over.png"));
  tick();
  game::draw(0);
  EXPECT_TRUE(death_messages.contains(game::status_caption().key().text())) << "the message stays";

  // A new game forgets it before its first update names the area.
  game::go_to_title();
  game::run_title_screen(qstring());
  game::draw(0);
  EXPECT_EQ(game::status_caption().key(), qstring());
}

TEST_F(demo_game, the_practice_target_takes_the_players_blows) {
  game::run_title_screen(qstring());
  const gc_ptr<player_character> p = dynamic_pointer_cast<player_character>(game::get_player_character());
  ASSERT_TRUE(p);
  const gc_ptr<prop> target = game::get_game_var(qstring("practice_target")).to_ptr<prop>();
  ASSERT_TRUE(target);
  EXPECT_TRUE(target->in_world());
  EXPECT_EQ(target->sprites.front().sprite_id, qstring("target"));
  tick(30);
  EXPECT_EQ(target->pos.y, p->pos.y) << "both stand on the grass";

  // Right in front of it, facing it, sword in hand: the first blow draws, the next ones strike.
  p->pos = target->pos - vector<int, 2>{16 * 8, 0};
  p->prev_pos = p->pos;
  p->set_facing(true);
  p->inventory[qstring("sword")] = 1;
  tick(5);
  for (int round = 0; round < 6 && game::get_game_var(qstring("target_hits")).to_int() == 0; ++round) {
    input_sys::testing::press(SDL_SCANCODE_C);
    tick(20);
    input_sys::testing::release(SDL_SCANCODE_C);
    tick(2);
  }
  EXPECT_GE(game::get_game_var(qstring("target_hits")).to_int(), 1);
  EXPECT_EQ(target->animation, qstring("hit"));
}

// The game with its real player written as the snapshot is and read into a fresh game: the player
// comes back as the content's class, with its pony tail, its place and its inventory.
TEST_F(demo_game, a_game_with_the_real_player_reads_back_from_its_snapshot) {
  glasswing::bitmap screen(640, 480);
  glasswing::push_draw_context(glasswing::draw_context(screen));
  struct pop_at_end {
    ~pop_at_end() { glasswing::pop_draw_context(); }
  } pop;
  game::run_title_screen(qstring());
  tick(5);
  gc_ptr<player_character> p = dynamic_pointer_cast<player_character>(game::get_player_character());
  ASSERT_TRUE(p);
  p->inventory[qstring("sword")] = 1;
  for (const int mode : {serializer::text_mode, serializer::binary_mode}) {
    SCOPED_TRACE(mode);
    const vector<int, 2> pos = p->pos;
    save_and_load_game(mode);
    p = dynamic_pointer_cast<player_character>(game::get_player_character());
    ASSERT_TRUE(p);
    EXPECT_EQ(p.get(), game::player.get());
    EXPECT_EQ(p->pos, pos);
    EXPECT_EQ(p->inventory[qstring("sword")], 1);
    ASSERT_EQ(p->children.size(), 1u);
    EXPECT_TRUE(dynamic_cast<props::pony_tail_piece*>(p->children[0].get()));
    EXPECT_EQ(game::get_current_level()->name, qstring("demo"));
    tick(5);  // and the game runs on
    EXPECT_TRUE(game::is_playing());
  }
}

// After a game over any key brings the player back to where they arrived in the level they were
// beaten in, with what they had then: each level takes a snapshot as the player arrives (before,
// every game over sent the player back to the meadow). A thing found after arriving is gone
// again; the sword brought along is kept. A player still holding a key from the lost game (here
// Left, as when fleeing) walks on from the arrival, into the wall there or along the floor, never
// out of the map into no zone.
TEST_F(demo_game, a_game_over_brings_the_player_back_to_the_arrival_in_that_level) {
  ::fenmoor::testing::recording_logger log;
  game::run_title_screen(qstring());
  gc_ptr<player_character> p = dynamic_pointer_cast<player_character>(game::get_player_character());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->get_zone(), qstring("outside"));
  // Each game ends somewhere else: in the meadow past the pond, in the depths, in the crypt.
  for (const char* where : {"demo", "depths", "crypt"}) {
    SCOPED_TRACE(where);
    if (qstring(where) != qstring("demo")) {
      if (p->item_count(qstring("sword")) == 0) p->gain_item(qstring("sword"), 1);
      game::enter_level(qstring(where), qstring("e0"));
      p = dynamic_pointer_cast<player_character>(game::get_player_character());
      ASSERT_TRUE(p);
    }
    tick(30);  // settle on the ground; the first frame after the arrival takes the snapshot
    const vector<int, 2> arrival = p->pos;
    const qstring arrival_zone = p->get_zone();
    p->gain_item(qstring("gem"), 1);  // found after arriving
    tick(20);
    input_sys::testing::press(SDL_SCANCODE_RIGHT);
    tick(60);
    input_sys::testing::release(SDL_SCANCODE_RIGHT);
    input_sys::testing::press(SDL_SCANCODE_LEFT);
    tick(5);
    p->invincibility_frames = 0;
    p->take_damage(qstring("physical"), 99999);
    for (int i = 0; i < 300 && game::in_play; ++i) tick();
    ASSERT_FALSE(game::in_play);
    tick(10);
    input_sys::testing::press(SDL_SCANCODE_Z);
    tick();
    input_sys::testing::release(SDL_SCANCODE_Z);
    ASSERT_TRUE(game::in_play);
    p = dynamic_pointer_cast<player_character>(game::get_player_character());
    ASSERT_TRUE(p);
    EXPECT_EQ(p.get(), game::player.get());
    EXPECT_EQ(game::get_current_level()->name, qstring(where));
    EXPECT_EQ(p->hp, 6);
    EXPECT_EQ(p->pos.x, arrival.x);
    EXPECT_EQ(p->item_count(qstring("gem")), 0) << "found after the snapshot";
    EXPECT_EQ(p->item_count(qstring("sword")), qstring(where) == qstring("demo") ? 0 : 1) << "brought along";
    tick(120);  // Left still held
    input_sys::testing::release(SDL_SCANCODE_LEFT);
    tick(30);
    EXPECT_GT(p->pos.x, 0);
    EXPECT_LE(p->pos.x, arrival.x);
    EXPECT_EQ(p->pos.y, arrival.y) << "on the floor";
    EXPECT_EQ(p->get_zone(), arrival_zone);
    EXPECT_EQ(game::active_zone, arrival_zone);
  }
  for (const auto& [level, line] : log.snapshot()) EXPECT_EQ(line.find("Zone not found"), std::string::npos) << line;
}

// Walking either way from a level's entry for a while ends inside the map, in one of its zones:
// no open map edge lets the player fall out of the world. Each level is a test of its own.
class demo_entry_walk : public demo_game, public ::testing::WithParamInterface<const char*> {};

TEST_P(demo_entry_walk, walking_from_each_levels_entry_stays_inside_its_map) {
  const char* name = GetParam();
  game::run_title_screen(qstring());
  tick(5);
  for (const SDL_Scancode key : {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT}) {
    SCOPED_TRACE(std::string(name) + (key == SDL_SCANCODE_LEFT ? " west" : " east"));
    game::enter_level(qstring(name), qstring("e0"));
    const gc_ptr<player_character> p = dynamic_pointer_cast<player_character>(game::get_player_character());
    ASSERT_TRUE(p);
    p->invincibility_frames = 1 << 20;  // what the walk meets does not end it
    ASSERT_TRUE(game::current_tile_map);
    const vector<int, 2> cells = game::current_tile_map.lock()->get_size();
    tick(20);
    input_sys::testing::press(key);
    tick(600);
    input_sys::testing::release(key);
    tick(30);
    EXPECT_GE(p->pos.x, 0);
    EXPECT_LT(p->pos.x, cells.x * 256);
    EXPECT_GE(p->pos.y, 0);
    EXPECT_LT(p->pos.y, cells.y * 256);
    EXPECT_FALSE(p->get_zone().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(every_level, demo_entry_walk,
                         ::testing::Values("demo", "depths", "curios", "station", "crypt", "arena"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
