// The game's screens, one tick, scoring, lives and level completion, driven by keypad masks only.

#include <algorithm>

#include "game_specific/pexil/tests/pexil_fixture.hpp"

namespace fenmoor::tallow::pexil {
namespace {

using namespace testing;

class pexil_app_test : public pexil_test {};

int count_sound(const std::string& name) {
  return static_cast<int>(std::count(played_sounds.begin(), played_sounds.end(), name));
}

template <class T>
int count_objects(const pexil_app& g) {
  int n = 0;
  for (const auto& o : g.objects)
    if (o && dynamic_cast<const T*>(o.get())) ++n;
  return n;
}

TEST_F(pexil_app_test, FreshGameStartsInAttractModeWithTheTitleMenu) {
  const auto g = make_game();
  EXPECT_EQ(g->window, screen_attract);
  EXPECT_EQ(g->title_menu.count, 3);
  EXPECT_EQ(g->title_menu.width, 9);
  EXPECT_STREQ(g->title_menu.items[0].data(), "Play game");
  EXPECT_EQ(g->music(), qstring("pexil:default"));
  // No leaves the game for the phone's menu.
  EXPECT_EQ(g->update(0, no_bit), qstring("menu"));
}

TEST_F(pexil_app_test, SoundsAndMusicAreInTheData) {
  for (const char* name : {"blink", "crystal", "ghost", "boomx1", "bang", "fanfar1"})
    EXPECT_GT(fs::read_project_file(std::string("sounds/") + name + ".opus").size(), 100u) << name;
  const std::string song = fs::read_project_file("music/pexil/isong.txt");
  EXPECT_NE(song.find("variant default"), std::string::npos);
  EXPECT_GT(fs::read_project_file("music/pexil/tune_default.opus").size(), 1000u);
}

TEST_F(pexil_app_test, NewGameFromSectionOneIsPausedUntilYes) {
  const auto g = make_game();
  start_game(*g);
  EXPECT_EQ(g->lives, 5);
  EXPECT_EQ(g->score, 0);
  EXPECT_EQ(g->level, 0);
  EXPECT_EQ(g->count_dots(), 127);
  EXPECT_TRUE(g->game_paused);
  EXPECT_TRUE(g->demo_recording);
  ASSERT_EQ(achievements.size(), 1u);
  EXPECT_EQ(achievements[0], (std::pair<std::string, std::int32_t>("casual_gamer", -1)));
  EXPECT_EQ(count_objects<BlueTriangle>(*g), 4);
  EXPECT_EQ(count_objects<BonusStar>(*g), 1);
  EXPECT_EQ(g->player().x, 0);
  EXPECT_EQ(g->player().y, 48);

  const int frame = g->game_frame;
  g->update(bit(action::right), 0);  // paused: nothing moves
  EXPECT_EQ(g->game_frame, frame);
  EXPECT_EQ(g->player().x, 0);
  g->update(bit(action::right), yes_bit);  // yes unpauses and the tick runs at once
  EXPECT_FALSE(g->game_paused);
  EXPECT_EQ(g->player().x, 3);
  // The dot of (1, 1) was eaten as the player set off toward it.
  EXPECT_EQ(g->score, 1);
  EXPECT_EQ(g->count_dots(), 126);
  EXPECT_EQ(count_sound("blink"), 1);
  EXPECT_EQ(count_objects<DotExplode>(*g), 1);
}

TEST_F(pexil_app_test, PowerStarThenMonstersGiveDoublingPoints) {
  const auto g = make_game();
  use_map(*g, {"..........", "..........", "..........", ".........."});
  g->add_object(gc_new<BonusStar>(g.get(), 0, 0));
  g->collide_objects();
  EXPECT_EQ(g->score, 50);
  EXPECT_EQ(g->power_frames, 600);
  EXPECT_EQ(g->next_monster_points, 10);
  EXPECT_EQ(count_sound("ghost"), 1);
  g->remove_dead_objects();
  EXPECT_EQ(count_objects<BonusStar>(*g), 0);

  for (const int expected : {10, 20, 40}) {
    const int before = g->score;
    g->add_object(gc_new<BlueTriangle>(g.get(), 0, 0));
    g->collide_objects();
    EXPECT_EQ(g->score - before, expected);
    g->remove_dead_objects();
  }
  EXPECT_EQ(count_sound("boomx1"), 3);
  EXPECT_EQ(count_objects<Spark>(*g), 3);
  // Each monster took the slot its predecessor left; each spark went to the end.
  ASSERT_EQ(g->objects.size(), 5u);
  EXPECT_FALSE(g->objects[1]);

  g->add_object(gc_new<BonusStar>(g.get(), 0, 0));  // another star starts over at 10
  EXPECT_TRUE(dynamic_cast<BonusStar*>(g->objects[1].get()));
  g->collide_objects();
  EXPECT_EQ(g->next_monster_points, 10);
}

TEST_F(pexil_app_test, CaughtPlayerDiesAfterFiftyTicksAndLosesALife) {
  const auto g = make_game();
  start_game(*g);
  g->update(0, yes_bit);
  const int dots = g->count_dots();
  ASSERT_EQ(dots, 127);
  // A monster on the player: caught at once.
  g->add_object(gc_new<BlueTriangle>(g.get(), g->player().cell_x(), g->player().cell_y()));
  g->update(0, 0);
  EXPECT_EQ(g->player().death_frames, 50);
  EXPECT_EQ(count_sound("bang"), 1);
  int ticks = 1;
  while (g->lives == 5 && ticks < 100) {
    g->update(0, 0);
    ++ticks;
  }
  EXPECT_EQ(ticks, 51);
  // The life is lost in the update that saw the animation end: a rebuilt, paused level.
  EXPECT_EQ(g->lives, 4);
  EXPECT_TRUE(g->player_died);
  EXPECT_TRUE(g->player_alive);
  EXPECT_TRUE(g->game_paused);
  EXPECT_TRUE(g->player().alive());
  EXPECT_FALSE(g->demo_recording);
  EXPECT_EQ(g->count_dots(), dots);  // the map keeps its state
}

TEST_F(pexil_app_test, ScoreCrossingThousandsGivesLivesAndOneCrystal) {
  const auto g = make_game();
  g->score = 980;
  g->lives = 3;
  g->add_score(1030);
  EXPECT_EQ(g->score, 2010);
  EXPECT_EQ(g->lives, 5);
  EXPECT_EQ(count_sound("crystal"), 1);
  g->add_score(5);
  EXPECT_EQ(g->lives, 5);
  EXPECT_EQ(count_sound("crystal"), 1);
}

TEST_F(pexil_app_test, LevelCompletionBonus) {
  struct row {
    bool died;
    int dots_left;  // after every monster is eaten
    int bonus;
  };
  const row rows[] = {{false, 0, 150}, {true, 0, 50}, {false, 3, 156}, {true, 7, 64}};
  for (const row& r : rows) {
    const auto g = make_game();
    start_game(*g);
    g->update(0, yes_bit);
    g->player_died = r.died;
    std::fill(g->map.data(), g->map.data() + g->map.size(), map_empty);
    for (int k = 0; k < r.dots_left; ++k) g->map(5 + k, 8) = map_dot;
    if (r.dots_left > 0) {
      for (auto& o : g->objects)
        if (o && dynamic_cast<Monster*>(o.get())) o = nullptr;
    }
    const int before = g->score;
    g->update(0, 0);
    EXPECT_EQ(g->window, screen_level_complete);
    EXPECT_EQ(g->bonus_points, r.bonus);
    EXPECT_EQ(g->score - before, r.bonus);
    EXPECT_FALSE(g->demo_recording);
  }
}

TEST_F(pexil_app_test, LastDotOnTheCatchingTickCompletesTheLevel) {
  const auto g = make_game();
  use_map(*g, {"#####", "#.  #", "#   #", "#####"}, 2, 1);
  g->window = screen_playing;
  g->lives = 2;
  // A monster on the player's square.
  g->add_object(gc_new<NSSlider>(g.get(), 2, 1));
  g->update(bit(action::left), 0);  // eats the last dot at (1, 1) and is caught in the same tick
  EXPECT_EQ(g->count_dots(), 0);
  EXPECT_EQ(g->player().death_frames, 50);
  EXPECT_EQ(g->window, screen_level_complete);
  EXPECT_EQ(g->lives, 2);
}

TEST_F(pexil_app_test, NoOpensEndGameEvenWhilePausedAndYesEndsIt) {
  const auto g = make_game();
  start_game(*g);
  g->update(0, yes_bit);
  g->update(0, yes_bit);  // paused again
  ASSERT_TRUE(g->game_paused);
  g->update(0, no_bit);
  EXPECT_EQ(g->window, screen_end_game);
  g->update(0, no_bit);
  EXPECT_EQ(g->window, screen_playing);
  g->update(0, no_bit);
  g->update(0, yes_bit);
  EXPECT_EQ(g->window, screen_high_scores);
  EXPECT_EQ(g->current_highscore_pos, 0);  // a fresh table takes any score
  g->update(0, yes_bit);
  EXPECT_EQ(g->window, screen_attract);
}

TEST_F(pexil_app_test, LosingTheLastLifeGoesToTheHighScores) {
  const auto g = make_game();
  start_game(*g);
  g->update(0, yes_bit);
  g->lives = 0;
  g->player().death_frames = 1;
  g->update(0, 0);
  EXPECT_EQ(g->window, screen_high_scores);
  EXPECT_EQ(g->current_highscore_pos, 0);
  EXPECT_STREQ(g->high_scores.entries[0].name.data(), "Ravo Duvo");
}

TEST_F(pexil_app_test, CompletingLevelFiftyWrapsToLevelOne) {
  const auto g = make_game();
  g->high_scores.highest_level = 49;
  g->level = 49;
  g->window = screen_level_complete;
  g->update(0, yes_bit);
  EXPECT_EQ(achievements.back(), (std::pair<std::string, std::int32_t>("hardcore_gamer", 50)));
  EXPECT_EQ(g->level, 0);
  EXPECT_EQ(g->window, screen_playing);
  EXPECT_EQ(g->high_scores.highest_level, 49);
  EXPECT_EQ(g->count_dots(), 127);

  // Entering a new highest level stores it in the file.
  g->level = 6;
  g->high_scores.highest_level = 3;
  g->window = screen_level_complete;
  g->update(0, yes_bit);
  EXPECT_EQ(g->high_scores.highest_level, 7);
  high_score_table stored{};
  load_high_scores(stored);
  EXPECT_EQ(stored.highest_level, 7);
}

TEST_F(pexil_app_test, SectionMenuOffersTheSectionsReached) {
  const auto g = make_game();
  struct row {
    int highest;
    int items;
  };
  for (const row r : {row{49, 11}, row{4, 2}, row{5, 3}, row{0, 2}}) {
    g->high_scores.highest_level = r.highest;
    g->build_section_menu();
    EXPECT_EQ(g->section_menu.count, r.items) << r.highest;
    EXPECT_STREQ(g->section_menu.items[static_cast<std::size_t>(r.items - 1)].data(), "Cancel");
  }
  g->high_scores.highest_level = 49;
  g->build_section_menu();
  EXPECT_STREQ(g->section_menu.items[9].data(), "Start in section 10 (level 46)");
  EXPECT_EQ(g->section_menu.width, 30);

  // Cancel, one past the last section, goes back to attract mode.
  g->high_scores.highest_level = 4;
  g->window = screen_title_menu;
  g->update(0, yes_bit);
  g->update(0, bit(action::up));  // wraps to "Cancel"
  g->update(0, yes_bit);
  EXPECT_EQ(g->window, screen_attract);

  // A game from section 3 records its start level first.
  g->high_scores.highest_level = 12;
  start_game(*g, 2);
  EXPECT_EQ(g->level, 10);
  ASSERT_FALSE(g->demos[0].empty());
  EXPECT_EQ(g->demos[0][0], 10);
}

TEST_F(pexil_app_test, MenuItemsAreCutAndCounted) {
  text_menu m;
  EXPECT_TRUE(m.add_item(std::string(40, 'x')));
  EXPECT_EQ(std::string(m.items[0].data()), std::string(31, 'x'));
  EXPECT_EQ(m.width, 31);
  for (int k = 1; k < text_menu::max_items; ++k) EXPECT_TRUE(m.add_item("a"));
  EXPECT_FALSE(m.add_item("seventeenth"));
  EXPECT_EQ(m.count, 16);
}

TEST_F(pexil_app_test, HelpPagesTurnAndLeave) {
  const auto g = make_game();
  g->window = screen_title_menu;
  g->update(0, bit(action::down));
  g->update(0, yes_bit);
  EXPECT_EQ(g->window, screen_help_1);
  g->update(0, bit(action::down));
  EXPECT_EQ(g->window, screen_help_2);
  g->update(0, bit(action::right) | bit(action::up));  // the second test wins
  EXPECT_EQ(g->window, screen_help_1);
  g->update(0, no_bit);
  EXPECT_EQ(g->window, screen_playing);  // no demo runs over the empty records
}

TEST_F(pexil_app_test, PlayerTurnsBackAtOnceButSidewaysOnlyOnACell) {
  const auto g = make_game();
  const auto tick = [&g](std::uint32_t held) {
    g->keypad_held = held;
    g->tick();
  };
  use_map(*g, {"     ", "     ", "     "}, 1, 1);
  tick(bit(action::right));
  EXPECT_EQ(g->player().x, 51);
  tick(bit(action::left));  // reverses in mid-cell
  EXPECT_EQ(g->player().x, 48);
  tick(bit(action::right));
  tick(bit(action::up));  // up in mid-cell is ignored: it goes on
  EXPECT_EQ(g->player().x, 54);
  EXPECT_EQ(g->player().y, 48);

  // On a cell, a vertical input wins, and a wall ahead stops the player.
  use_map(*g, {"#####", "#   #", "#####"}, 1, 1);
  tick(bit(action::up) | bit(action::right));
  EXPECT_EQ(g->player().x, 48);
  EXPECT_EQ(g->player().y, 48);
  EXPECT_EQ(g->player().dir, 0);
  // Up and down together count as input: it goes on in its direction.
  g->player().dir = 1;
  tick(bit(action::up) | bit(action::down));
  EXPECT_EQ(g->player().x, 51);
  // No input: it stands.
  g->player().x = 48;
  tick(0);
  EXPECT_EQ(g->player().x, 48);
}

}  // namespace
}  // namespace fenmoor::tallow::pexil
