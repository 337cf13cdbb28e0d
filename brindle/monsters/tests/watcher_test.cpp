/*
 * Puts a watcher into a chosen state at a chosen clock value, steps the world and compares states,
 * shots and hit points with what is due on that tick. Setting the clock one short of an event lets
 * a single world_step bring it about, while longer loops time whole phases. Shots are found by
 * searching the level for lightning balls and are cleared between checks, so that old ones are not
 * counted again. Hovering moves the watcher, so the tests of aimed shots set bob_frame to a value
 * at which it stays put. The last test kills it and follows the reward into the player's
 * experience.
 */
#include "brindle/monsters/watcher.hpp"

#include <cmath>
#include <numbers>
#include <set>

#include "brindle/monsters/tests/boss_world.hpp"
#include "tallow1/game/driver/game_state.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using monsters::watcher;

class watcher_fight : public boss_world {
protected:
  gc_ptr<watcher> make_watcher(const vector<int, 2>& pixels = {500, 200}) {
    return make<watcher>("watcher()", pixels);
  }
  // The missiles in the level.
  std::vector<gc_ptr<missile>> balls() const {
    // The box is 32 by 12 cells of 256 units, widened by 16 cells on each side so that shots
    // beyond the edges are found too.
    std::vector<gc_ptr<missile>> out;
    for (const gc_ptr<entity>& e : level->entities_in_box(0, {{-4096, -4096}, {32 * 256 + 4096, 12 * 256 + 4096}},
                                                           [](const gc_ptr<entity>&) { return true; }))
      if (const auto m = dynamic_pointer_cast<missile>(e); m && m->type.text() == "lightning_ball") out.push_back(m);
    return out;
  }
  void clear_balls() {
    for (const gc_ptr<missile>& m : balls()) m->remove_from_world();
  }
  // Puts the watcher into a state at a clock value, as if it had run there.
  static void enter(watcher& w, const char* state, std::int32_t frame) {
    // The clock is written after the state, so the given value stands whatever entering the state
    // does to it.
    w.set_state(qstring(state));
    w.frame = frame;
  }
};

TEST_F(watcher_fight, its_script_class_makes_a_sleeping_eye_and_so_does_a_derived_one) {
  const gc_ptr<watcher> w = make_watcher();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->state.text(), "sleep");
  EXPECT_EQ(w->hp, 32);
  EXPECT_EQ(w->mhp, 32);
  EXPECT_EQ(w->sprites.front().sprite_id.text(), "watcher");
  EXPECT_EQ(w->get_alignment().text(), "hostile");
  EXPECT_EQ(w->name.key().text(), "The Watcher");
  EXPECT_EQ(w->bob_frame, 0);
  const auto derived = dynamic_pointer_cast<watcher>(watcher::make_class()->derive()->instantiate());
  ASSERT_TRUE(derived);
  EXPECT_EQ(get_class_id(derived.get()).text(), "brindle::monsters::watcher");
  // Asleep it neither hovers nor moves.
  const vector<int, 2> at = w->pos;
  world_step(50);
  EXPECT_EQ(w->pos, at);
}

TEST_F(watcher_fight, a_saved_watcher_without_its_hover_clock_reads_it_as_0) {
  const gc_ptr<watcher> w = gc_new<watcher>(nullptr);
  w->bob_frame = 21;
  std::string text = write_stream(w, serializer::text_mode);
  const std::size_t at = text.find(":bob_frame 21,\n");
  ASSERT_NE(at, std::string::npos);
  const auto back = dynamic_pointer_cast<watcher>(read_stream(text));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->bob_frame, 21);
  // Cuts the field out up to and including its line break. The intact text has just given 21 back,
  // so the 0 below comes from the missing field.
  text.erase(at, text.find('\n', at) + 1 - at);
  const auto bare = dynamic_pointer_cast<watcher>(read_stream(text));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->bob_frame, 0);
}

TEST_F(watcher_fight, the_first_hit_wakes_it_unhurt_and_it_is_untouchable_for_568_ticks) {
  // A ceiling at row 2 above it: it rises into it, and stops there.
  const map_cell block = make_cell({floor_edge, edge_word(8, 0, 8, 8), edge_word(8, 8, 0, 8), wall_edge});
  for (int x = 12; x <= 20; ++x) level->set_cell({x, 2}, 0, block);
  const gc_ptr<watcher> w = make_watcher({500, 250});
  w->take_damage(qstring("physical"), 5);
  EXPECT_EQ(w->hp, 32);
  EXPECT_EQ(w->state.text(), "awaken");
  EXPECT_TRUE(w->has_flags(entity_flags::combatant));
  const std::int32_t y0 = w->pos.y;
  int closed_at = -1;
  for (int t = 1; t <= 600; ++t) {
    world_step();
    if (w->state.text() == "blink_close") {
      closed_at = t;
      break;
    }
    w->take_damage(qstring("physical"), 5);
    EXPECT_EQ(w->hp, 32) << "tick " << t;
  }
  EXPECT_EQ(closed_at, 56 + 512);
  // The underside of row 2 is at 3 x 256 = 768, and the watcher's top is 7 pixels (56 units) above
  // its position, which gives 824.
  EXPECT_EQ(w->pos.y, 3 * 256 + 7 * 8) << "it rose until its top met the ceiling";
  EXPECT_LT(w->pos.y, y0);
  // Now hits count.
  world_step();
  w->take_damage(qstring("physical"), 5);
  EXPECT_EQ(w->hp, 27);
  EXPECT_EQ(w->state.text(), "blink_close") << "a hit in the blink only costs hit points";
}

TEST_F(watcher_fight, the_eye_closes_for_7_ticks_stays_shut_32_and_opens_in_7) {
  const gc_ptr<watcher> w = make_watcher();
  enter(*w, "blink_close", 6);
  EXPECT_EQ(w->frame, 6);
  EXPECT_EQ(w->animation.text(), "open_eye");
  // Pairs of the state entered and its tick, expected at 7, 39 and 46. The third is checked by
  // tick alone, since the state after blink_open varies from one opening to another, as the next
  // test shows.
  std::vector<std::pair<std::string, int>> changes;
  std::string last = "blink_close";
  for (int t = 1; t <= 60; ++t) {
    world_step();
    if (w->state.text() != last) {
      last = w->state.text();
      changes.emplace_back(last, t);
      if (changes.size() == 3) break;
    }
  }
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0], (std::pair<std::string, int>{"eye_closed", 7}));
  EXPECT_EQ(changes[1], (std::pair<std::string, int>{"blink_open", 7 + 32}));
  EXPECT_EQ(changes[2].second, 7 + 32 + 7);
  EXPECT_GT(w->bob_frame, 40) << "it hovers while awake";
}

TEST_F(watcher_fight, more_patterns_open_up_as_hit_points_fall) {
  const gc_ptr<watcher> w = make_watcher();
  struct row {
    int hp;
    std::set<std::string> choices;
  };
  // Of 32 hit points, exactly half (16) is not yet low enough for cast2, but 15 is.
  for (const row& r : {row{16, {"idle", "cast0", "cast1"}}, row{15, {"idle", "cast0", "cast1", "cast2"}},
                       row{7, {"idle", "cast0", "cast1", "cast2", "cast3"}}}) {
    SCOPED_TRACE(r.hp);
    w->hp = r.hp;
    std::set<std::string> seen;
    // Each pass puts blink_open at its last clock value, so one step makes the choice. If the five
    // choices were equally likely, 200 passes would practically never miss one, and an unexpected
    // state would fail the comparison as well.
    for (int i = 0; i < 200; ++i) {
      enter(*w, "blink_open", 6);
      world_step();
      seen.insert(w->state.text());
      w->set_state(qstring("sleep"));
    }
    EXPECT_EQ(seen, r.choices);
  }
}

TEST_F(watcher_fight, the_casts_fire_their_patterns) {
  const gc_ptr<watcher> w = make_watcher();
  const gc_ptr<fighter> p = add_player({300, 255});
  p->remove_flags(entity_flags::obstacle);
  // cast2: twelve at once, one along each direction.
  enter(*w, "cast2", 63);
  world_step();
  std::set<std::pair<int, int>> velocities;
  for (const gc_ptr<missile>& m : balls()) velocities.insert({m->velocity.x, m->velocity.y});
  std::set<std::pair<int, int>> expected;
  for (int i = 0; i < 12; ++i) expected.insert({watcher::direction(i).x, watcher::direction(i).y});
  EXPECT_EQ(velocities, expected);
  clear_balls();
  // cast1: a ball every 8 ticks from 8 to 184, then the eye closes at 192.
  enter(*w, "cast1", 0);
  int fired = 0;
  for (int t = 1; t <= 192; ++t) {
    // Counts the ticks with a new shot: 184 / 8 = 23, and none at 192, where the state ends.
    // Clearing after each tick keeps the count before the step at 0.
    const std::size_t before = balls().size();
    world_step();
    if (t == 8) {
      ASSERT_FALSE(balls().empty());
      EXPECT_EQ(balls().back()->velocity, watcher::direction(1) * 2) << "the spray starts with the second direction";
    }
    fired += static_cast<int>(balls().size() > before);
    clear_balls();
  }
  EXPECT_EQ(fired, 23);
  EXPECT_EQ(w->state.text(), "blink_close");
  // cast0: one shot arriving in 32 ticks, each component floor-divided.
  enter(*w, "cast0", 63);
  w->bob_frame = 31;  // the next hover step is 0
  // Measured before the step; with a hover step of 0 the watcher fires from this same spot.
  const vector<int, 2> d = p->pos - w->pos;
  world_step();
  const std::vector<gc_ptr<missile>> aimed = balls();
  ASSERT_EQ(aimed.size(), 1u);
  EXPECT_EQ(aimed[0]->velocity, (vector<int, 2>{floor_div(d.x, 32), floor_div(d.y, 32)}));
  clear_balls();
  // cast3: three shots, all timed for tick 128.
  enter(*w, "cast3", 0);
  // Shots at 32, 64 and 96 have 96, 64 and 32 ticks left to tick 128. Only the firing ticks are
  // checked here, not the velocities.
  std::vector<int> shots;
  for (int t = 1; t <= 128; ++t) {
    world_step();
    if (!balls().empty()) shots.push_back(t);
    clear_balls();
  }
  EXPECT_EQ(shots, (std::vector<int>{32, 64, 96}));
}

TEST_F(watcher_fight, an_aimed_shot_needs_a_player_somewhere_else) {
  const gc_ptr<watcher> w = make_watcher();
  enter(*w, "cast0", 63);
  world_step();
  EXPECT_TRUE(balls().empty()) << "no player";
  // A player out of the level stays exactly where it is put.
  const gc_ptr<fighter> p = gc_new<fighter>(nullptr, 0, vector<int, 2>{0, 0}, -1, qstring("hero"), 0u);
  make_player(p);
  // The second offset is -323: floor division by 32 gives -11, where truncation would give -10.
  for (const int dx : {0, -8 * 40 - 3}) {
    SCOPED_TRACE(dx);
    enter(*w, "cast0", 63);
    w->bob_frame = 31;  // the next hover step is 0
    p->pos = w->pos + vector<int, 2>{dx, 0};
    world_step();
    const std::vector<gc_ptr<missile>> shot = balls();
    // The velocity is the distance over 32, so on the same spot the shot would have no direction
    // to go.
    if (dx == 0) {
      EXPECT_TRUE(shot.empty()) << "the player exactly at the watcher";
    } else {
      ASSERT_EQ(shot.size(), 1u);
      EXPECT_EQ(shot[0]->velocity, (vector<int, 2>{floor_div(dx, 32), 0})) << "floor division";
    }
    clear_balls();
  }
}

TEST_F(watcher_fight, a_hit_closes_the_eye_while_it_idles_or_casts) {
  const gc_ptr<watcher> w = make_watcher();
  for (const char* s : {"idle", "cast0", "cast1", "cast2", "cast3"}) {
    SCOPED_TRACE(s);
    enter(*w, s, 10);
    // No tick passes between the rows, so the invincibility from the previous hit could still be
    // running when this one lands.
    w->invincibility_frames = 0;
    const int hp = w->hp;
    w->take_damage(qstring("physical"), 1);
    EXPECT_EQ(w->hp, hp - 1);
    EXPECT_EQ(w->state.text(), "blink_close");
  }
}

class watcher_reward : public watcher_fight {};

TEST_F(watcher_reward, killing_it_marks_the_game_and_grants_nine_points_one_by_one_at_difficulty_1_to_3) {
  overlay_data ui;
  for (const int difficulty : {2, 0}) {
    SCOPED_TRACE(difficulty);
    game::difficulty = difficulty;
    game::get_game_var(qstring("defeated_watcher")) = quillon::value(0);
    const gc_ptr<fighter> p = add_player({300, 255});
    p->mhp = p->base_mhp = 8;
    p->hp = 8;
    p->xp = 2;
    const int chimes = sounds.count("chime_tinkle_wood_bell_positive_05");
    const gc_ptr<watcher> w = make_watcher();
    // The first hit on a sleeping watcher only wakes it, so it has to be awake for the blow to
    // kill.
    enter(*w, "idle", 0);
    w->hp = 3;
    w->take_damage(qstring("physical"), 5);
    EXPECT_FALSE(w->in_world());
    EXPECT_EQ(game::get_game_var(qstring("defeated_watcher")).to_int(), 1);
    EXPECT_EQ(sounds.count("chime_tinkle_wood_bell_positive_05"), chimes + 1);
    if (difficulty == 2) {
      // 3, then 4 levels up (2 x 4 >= 8); against 10: 1, 2, 3, 4, then 5 levels up; 1, 2.
      EXPECT_EQ(p->xp, 2);
      // Each level adds 2 to both maxima, 8 to 10 to 12, and xp starts again at 0: 2 + 5 points
      // pay for the two levels and 2 remain, nine in all.
      EXPECT_EQ(p->mhp, 12);
      EXPECT_EQ(p->base_mhp, 12);
      EXPECT_EQ(p->hp, 12);
      EXPECT_EQ(ui.texts(), (std::vector<std::string>{"Level Up!", "Level Up!"}));
    } else {
      EXPECT_EQ(p->xp, 2);
      EXPECT_EQ(p->mhp, 8);
    }
    p->remove_from_world();
  }
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
