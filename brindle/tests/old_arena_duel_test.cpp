// The old arena at the east end of the depths: the last duel is the player's own fight against the
// champion's rival, won with the sword and the guard, and only then the champion's words and the
// credits; a player beaten in it plays on from its beginning.

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <tuple>

#include "brindle/actions.hpp"
#include "brindle/tests/demo_game_fixture.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/interaction/achievements.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

class old_arena : public demo_game_with_bubbles {
protected:
  static gc_ptr<player_character> player() {
    return dynamic_pointer_cast<player_character>(game::get_player_character());
  }
  static gc_ptr<humanoid> person(const char* name) {
    return game::get_game_var(qstring(name)).to_ptr<humanoid>();
  }
  void tap(SDL_Scancode key, int after) {
    input_sys::testing::press(key);
    tick(2);
    input_sys::testing::release(key);
    tick(after);
  }
  // Reads on with <jump> until no one speaks, through at most `limit` bubbles; between two speakers
  // the camera pans from one to the other (the champion's ledge to the rival: about a second).
  // Gives the ticks waited in silence after the last bubble.
  int read_on(int limit = 12) {
    for (int i = 0; i < limit; ++i) {
      int silent = 0;
      for (; silent < 120 && !speaking(); ++silent) tick();
      if (!speaking()) return silent;
      tap(SDL_SCANCODE_Z, 40);
    }
    return 0;
  }
  // The fight the rival fights, once the words before it are read; null when there is none.
  const fight_action* the_duel() {
    read_on();
    const gc_ptr<humanoid> rival = person("rival");
    for (int t = 0; t < 120 && rival && !dynamic_cast<const fight_action*>(rival->controller.get()); ++t) tick();
    return rival ? dynamic_cast<const fight_action*>(rival->controller.get()) : nullptr;
  }
  // A new game with the sword, from the depths' corridor east into the old arena until someone
  // speaks there.
  void walk_into_the_arena() {
    game::run_title_screen(qstring());
    game::enter_level(qstring("depths"), qstring("to_arena"));
    tick(30);
    ASSERT_TRUE(player());
    player()->gain_item(qstring("sword"), 1);
    input_sys::testing::press(SDL_SCANCODE_RIGHT);
    for (int t = 0; t < 1200 && !speaking(); ++t) tick();
    input_sys::testing::release(SDL_SCANCODE_RIGHT);
    ASSERT_TRUE(speaking()) << "no one speaks in the arena";
    EXPECT_EQ(speaking(), gc_ptr<entity>(person("champion")));
  }
  // Fights as the rival's words teach: up to the rival, facing it, guarding while it swings and
  // striking otherwise, getting up when knocked down. Until the rival or the player is down, or
  // `limit` ticks have passed.
  void fight_the_rival(int limit = 6000) {
    const gc_ptr<humanoid> rival = person("rival");
    for (int t = 0; t < limit && rival->hp > 0 && game::in_play && player()->hp > 0; t += 10) {
      const gc_ptr<player_character> p = player();
      const int off = rival->pos.x - p->pos.x;
      const SDL_Scancode towards = off > 0 ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_LEFT;
      if (p->state.text() == "fallen") {
        tap(SDL_SCANCODE_UP, 8);
      } else if (std::abs(off) > 200) {
        input_sys::testing::press(towards);
        tick(10);
        input_sys::testing::release(towards);
      } else if (p->dir != (off > 0)) {
        tap(towards, 8);
      } else if (rival->state.text() == "attack") {
        input_sys::testing::press(SDL_SCANCODE_X);
        tick(10);
        input_sys::testing::release(SDL_SCANCODE_X);
      } else {
        tap(SDL_SCANCODE_C, 8);
      }
    }
  }
};

// The words, then the rival comes for the player with a sword: the player's blows hurt it, and it
// goes down for good. Only then the champion speaks and the credits show, long enough to read (they
// went by in five seconds), and the game ends on the title screen with the achievement earned.
TEST_F(old_arena, the_player_fights_the_last_duel_and_wins_it_before_the_ending) {
  ASSERT_NO_FATAL_FAILURE(walk_into_the_arena());
  const fight_action* fight = the_duel();
  const gc_ptr<humanoid> rival = person("rival");
  ASSERT_TRUE(rival);
  ASSERT_TRUE(fight) << "the rival does not fight";
  EXPECT_EQ(fight->opponent, gc_ptr<entity>(player())) << "the rival fights someone else";
  EXPECT_EQ(game::get_game_var(qstring("ending_reached")).to_int(), 0) << "the ending came before the duel";
  EXPECT_TRUE(get_game()->combat_flag);

  const int rival_hp = rival->hp;
  ASSERT_GT(rival_hp, 0);
  fight_the_rival();
  EXPECT_EQ(rival->hp, 0) << "the rival still stands, hurt " << rival_hp - rival->hp << " times over";
  EXPECT_GT(player()->hp, 0) << "a newcomer's way of fighting lost the duel";
  EXPECT_EQ(game::get_game_var(qstring("ending_reached")).to_int(), 0) << "the words before the credits";

  // The champion's words once the rival is down, then the achievement and the credits over the
  // darkened view, until the ending marks the game done (the title screen that follows is the
  // saved-game tests' business: this game has no user folder to write the completion into).
  for (int t = 0; t < 200 && !speaking(); ++t) tick();
  EXPECT_EQ(speaking(), gc_ptr<entity>(person("champion")));
  int credits = read_on();
  EXPECT_GE(achievement_value(achievement_table::find(qstring("depths_done"))), 1);
  for (; credits < 3000 && !game::get_game_var(qstring("ending_reached")).to_int(); ++credits) tick();
  EXPECT_EQ(game::get_game_var(qstring("ending_reached")).to_int(), 1);
  EXPECT_GE(credits, 600) << "the credits show for ten seconds at least";
}

// Each speaker of the old arena is shown with what stands around them: the view holds the speaker
// and is at least eight tiles wide while the words show, before the duel and after it (it closed in
// on a face and a wall, four tiles wide).
TEST_F(old_arena, its_speakers_are_shown_with_what_stands_around_them) {
  ASSERT_NO_FATAL_FAILURE(walk_into_the_arena());
  int words = 0, narrow = 0, speaker_out = 0;
  const auto look = [&] {
    const gc_ptr<entity> who = speaking();
    if (!who) return;
    ++words;
    const camera::view v = get_game()->camera.get_view();
    narrow += v.view_max.x - v.view_min.x < 8 * 256 * 32 ? 1 : 0;
    const box<int, 2> b = who->world_bounds();
    speaker_out += b.min.x * 32 < v.view_min.x || b.max.x * 32 > v.view_max.x || b.min.y * 32 < v.view_min.y ||
                           b.max.y * 32 > v.view_max.y
                       ? 1
                       : 0;
  };
  const auto read_looking = [&] {
    for (int i = 0; i < 6; ++i) {
      for (int t = 0; t < 150 && !speaking(); ++t) tick();
      if (!speaking()) return;
      for (int t = 0; t < 60; ++t) {
        tick();
        look();
      }
      tap(SDL_SCANCODE_Z, 10);
      tap(SDL_SCANCODE_Z, 10);
    }
  };
  read_looking();
  fight_the_rival();
  ASSERT_EQ(person("rival")->hp, 0);
  read_looking();
  EXPECT_GE(words, 5 * 60) << "ticks of words seen";
  EXPECT_EQ(narrow, 0) << "ticks of words in a view under eight tiles wide";
  EXPECT_EQ(speaker_out, 0) << "ticks of words with the speaker out of view";
}

// The duel's view holds both fighters and the champion watching from his ledge above them, from the
// first blow to the last (zoomed in for the fight, the view lost the ledge until the duel ended,
// and a step back took a fighter to the screen's edge).
TEST_F(old_arena, the_duels_view_holds_both_fighters_and_the_champion) {
  ASSERT_NO_FATAL_FAILURE(walk_into_the_arena());
  ASSERT_TRUE(the_duel());
  const gc_ptr<humanoid> rival = person("rival");
  const gc_ptr<humanoid> champion = person("champion");
  ASSERT_TRUE(champion);
  int steps = 0, out_of_view = 0;
  std::string last_out;
  for (; steps < 600 && rival->hp > 0 && game::in_play && player()->hp > 0; ++steps) {
    fight_the_rival(10);  // one decision of the fighting player
    const camera::view v = get_game()->camera.get_view();
    for (const auto& [who, e] : {std::pair<const char*, gc_ptr<entity>>{"the player", player()},
                                 {"the rival", rival},
                                 {"the champion", champion}}) {
      const box<int, 2> b = e->world_bounds();
      if (b.min.x * 32 < v.view_min.x || b.max.x * 32 > v.view_max.x || b.min.y * 32 < v.view_min.y ||
          b.max.y * 32 > v.view_max.y) {
        ++out_of_view;
        last_out = who;
      }
    }
  }
  EXPECT_EQ(rival->hp, 0) << "the duel was not won";
  EXPECT_GT(steps, 5);
  EXPECT_EQ(out_of_view, 0) << "times someone was out of the duel's view, last " << last_out;
}

// A newcomer swings and jumps on for a while after the rival falls, not knowing that the duel is won: the
// champion's words wait until the swinging is done, and no press of those five seconds reads one
// away (they came while the presses went on, and went unseen). Read on after that, they all show
// and the ending follows.
TEST_F(old_arena, presses_of_the_last_swings_read_none_of_the_champions_words_away) {
  ASSERT_NO_FATAL_FAILURE(walk_into_the_arena());
  ASSERT_TRUE(the_duel());
  const gc_ptr<humanoid> rival = person("rival");
  fight_the_rival();
  ASSERT_EQ(rival->hp, 0);
  std::set<const void*> opened;
  const auto words_open = [] {
    std::set<const void*> out;
    for (const auto& b : get_game()->current_level_state->speech_bubbles)
      if (!b->passive) out.insert(b.get());
    return out;
  };
  for (int t = 0; t < 300; t += 12) {
    tap(t % 24 ? SDL_SCANCODE_Z : SDL_SCANCODE_C, 10);  // swings and jumps
    for (const void* b : words_open()) opened.insert(b);
  }
  int read_away = 0;
  const std::set<const void*> still = words_open();
  for (const void* b : opened) read_away += still.count(b) ? 0 : 1;
  EXPECT_EQ(read_away, 0) << "of the champion's words were closed by the presses";
  read_on();
  for (int t = 0; t < 3000 && !game::get_game_var(qstring("ending_reached")).to_int(); ++t) tick();
  EXPECT_EQ(game::get_game_var(qstring("ending_reached")).to_int(), 1);
}

// A player jumping as they walk into the arena starts the duel all the same: the gate was one cell
// on the floor, and a jump taken a step or two before it went over it, so the player walked on to
// the arena's east wall with no one speaking. Jumps that leave the floor at every place from two
// cells before the gate to the gate itself.
TEST_F(old_arena, a_player_jumping_into_the_arena_starts_the_duel_as_one_walking_in) {
  constexpr int cell = 256, gate_column = 47;
  for (int before = 0; before <= 8; ++before) {
    SCOPED_TRACE(::testing::Message() << "jumping " << before * cell / 4 << " units before the gate");
    game::run_title_screen(qstring());
    game::enter_level(qstring("depths"), qstring("to_arena"));
    tick(30);
    ASSERT_TRUE(player());
    const int take_off = gate_column * cell - before * cell / 4;
    input_sys::testing::press(SDL_SCANCODE_RIGHT);
    for (int t = 0; t < 1200 && player()->pos.x < take_off; ++t) tick();
    input_sys::testing::press(SDL_SCANCODE_Z);
    tick(20);
    input_sys::testing::release(SDL_SCANCODE_Z);
    int east = 0;
    for (int t = 0; t < 600 && !speaking(); ++t) tick(), east = std::max(east, player()->pos.x);
    input_sys::testing::release(SDL_SCANCODE_RIGHT);
    EXPECT_TRUE(speaking()) << "walked on to x = " << east << " with no one speaking";
  }
}

// Nothing stops one person walking through another, so the rival itself must keep to its side of
// the player: it came on between its slow decisions and walked through the player, to stand over
// or behind the player, where no blow of either reached. Fought as a newcomer fights, the rival
// never stands on the player's other side, nor in the player's body.
TEST_F(old_arena, the_rival_keeps_to_its_side_of_the_player_through_the_duel) {
  ASSERT_NO_FATAL_FAILURE(walk_into_the_arena());
  ASSERT_TRUE(the_duel());
  const gc_ptr<humanoid> rival = person("rival");
  const bool rival_right = rival->pos.x > player()->pos.x;
  int crossed = 0, ticks = 0, closest = 1 << 30;
  bool rival_drawn = false, player_drawn = false;
  for (int round = 0; round < 300 && rival->hp > 0 && game::in_play && player()->hp > 0; ++round) {
    if (round % 40 < 20) {
      if (player()->state.text() == "fallen") tap(SDL_SCANCODE_UP, 8);
      else tick(10);
    } else {
      fight_the_rival(10);
    }
    ++ticks;
    const int off = rival->pos.x - player()->pos.x;
    closest = std::min(closest, std::abs(off));
    // The swings, as a player sees them (duel_swing_rival.png, duel_swing_player.png).
    for (const auto& [who, file, drawn] : {std::tuple{rival.get(), "duel_swing_rival.png", &rival_drawn},
                                           std::tuple{static_cast<humanoid*>(player().get()), "duel_swing_player.png",
                                                      &player_drawn}})
      if (!*drawn && who->state.text() == "attack" && who->frame >= 4) {
        game::level_view_box = {{0, 0}, {1280, 720 - 16}};
        game::draw(0);
        EXPECT_TRUE(::fenmoor::tallow::testing::write_png(screen, file));
        *drawn = true;
      }
    if ((off > 0) != rival_right) ++crossed;
  }
  EXPECT_EQ(crossed, 0) << "of " << ticks << " looks";
  EXPECT_GT(closest, 96) << "the rival stood in the player's body";
}

// The two bodies never pass into each other, whoever walks: the rival holds its decided walk for
// ticks on end and came on through a player who stepped toward it, and a player walking on went
// through the rival. Each way of closing in is tried many times over (the rival decides at random);
// the player is made hardy enough to last. The rival backing away from a player who presses it
// never comes into the watching champion's body either (it backed into him and was drawn over him).
enum closing_in { hold_toward, step_in_as_it_comes, stand_as_it_comes };
class old_arena_closing_in : public old_arena, public ::testing::WithParamInterface<closing_in> {};

TEST_P(old_arena_closing_in, the_rival_and_the_player_stop_at_each_others_bodies) {
  const closing_in w = GetParam();
  ASSERT_NO_FATAL_FAILURE(walk_into_the_arena());
  ASSERT_TRUE(the_duel());
  const gc_ptr<humanoid> rival = person("rival");
  player()->mhp = player()->hp = 1000;
  const bool rival_right = rival->pos.x > player()->pos.x;
  const SDL_Scancode toward = rival_right ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_LEFT;
  const SDL_Scancode away = rival_right ? SDL_SCANCODE_LEFT : SDL_SCANCODE_RIGHT;
  const gc_ptr<humanoid> champion = person("champion");
  ASSERT_TRUE(champion);
  int overlap = 0, crossed = 0, onlooker = 0;
  const auto overlap_of = [](const entity& one, const entity& other) {
    const box<int, 2> a = one.world_bounds(), b = other.world_bounds();
    return std::min(std::min(a.max.x, b.max.x) - std::max(a.min.x, b.min.x),
                    std::min(a.max.y, b.max.y) - std::max(a.min.y, b.min.y));
  };
  const auto look = [&] {
    overlap = std::max(overlap, overlap_of(*player(), *rival));
    onlooker = std::max(onlooker, overlap_of(*champion, *rival));
    if ((rival->pos.x > player()->pos.x) != rival_right) ++crossed;
  };
  const auto hold = [&](SDL_Scancode key, int ticks) {
    input_sys::testing::press(key);
    for (int t = 0; t < ticks; ++t) tick(), look();
    input_sys::testing::release(key);
  };
  for (int round = 0; round < 16 && rival->hp > 0 && game::in_play; ++round) {
    if (player()->state.text() == "fallen") {
      tap(SDL_SCANCODE_UP, 8);
      continue;
    }
    if (w == hold_toward) {
      hold(toward, 90);
      continue;
    }
    // Off a few tiles, so that the rival comes on again, then toward it or waiting for it.
    hold(away, 40);
    for (int t = 0; t < 30; ++t) tick(), look();
    if (w == step_in_as_it_comes) hold(toward, 24);
    for (int t = 0; t < 60; ++t) tick(), look();
  }
  EXPECT_LE(overlap, 0) << "the bodies overlapped by " << overlap << " units";
  EXPECT_EQ(crossed, 0) << "ticks with the rival on the player's other side";
  EXPECT_LE(onlooker, 0) << "the rival came " << onlooker << " units into the champion's body";
}
INSTANTIATE_TEST_SUITE_P(ways, old_arena_closing_in,
                         ::testing::Values(hold_toward, step_in_as_it_comes, stand_as_it_comes));

// Beaten in the duel, the player plays on from its beginning: back in the arena with every heart,
// the champion speaking again, and the rival fighting again, unhurt.
TEST_F(old_arena, a_player_beaten_in_the_duel_plays_on_from_its_beginning) {
  ASSERT_NO_FATAL_FAILURE(walk_into_the_arena());
  ASSERT_TRUE(the_duel());
  fight_the_rival(200);
  ASSERT_TRUE(lose_and_play_on(*player()));
  EXPECT_EQ(game::get_current_level()->name, qstring("depths"));
  EXPECT_EQ(player()->get_zone(), qstring("arena"));
  EXPECT_EQ(player()->hp, player()->mhp);
  for (int t = 0; t < 200 && !speaking(); ++t) tick();
  EXPECT_EQ(speaking(), gc_ptr<entity>(person("champion")));
  EXPECT_TRUE(the_duel()) << "the rival fights no more";
  const gc_ptr<humanoid> again = person("rival");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->hp, again->mhp);
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
