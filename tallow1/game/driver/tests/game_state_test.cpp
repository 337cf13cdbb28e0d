/*
 * Tests the record of the running game and the accessors that read it, with the driver's globals
 * set by hand instead of a game being started. A typical test makes a record with make_game_state,
 * puts it in current_game_state and asks the functions in the game namespace; where an unqualified
 * counterpart exists, the two are expected to agree. Without a record the pointer accessors answer
 * null, while a variable lookup throws. The last two tests cover the cheat switch and need no
 * game.
 */
#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>

#include "core/managed_object.hpp"
#include "glasswing/display_config.hpp"
#include "quillon/value.hpp"
#include "tallow1/game/world/camera.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/tests/game_test_support.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "util/error.hpp"

namespace fenmoor::tallow::test {
namespace {

using quillon::value;

// Each test starts with the hosts installed and no current game, so one that needs a record makes
// it itself.
class game_state_test : public game_fixture {};

TEST_F(game_state_test, a_new_record_is_empty) {
  const gc_ptr<game_state> g = make_game_state();
  EXPECT_TRUE(g->level_states.empty());
  EXPECT_FALSE(g->current_level_state);
  EXPECT_TRUE(g->game_vars.empty());
  EXPECT_FALSE(g->player_character);
  EXPECT_EQ(g->frame, 0);
  EXPECT_FALSE(g->combat_flag || g->force_combat_flag);
  EXPECT_TRUE(g->combatants.empty());
  EXPECT_EQ(g->combat_name, istring());
}

TEST_F(game_state_test, finalization_drops_the_emptied_level_state_entries) {
  const gc_ptr<game_state> g = make_game_state();
  g->level_states[qstring("a")] = gc_new<level_state>();
  g->level_states[qstring("b")] = gc_new<level_state>();
  g->current_level_state = g->level_states[qstring("a")];
  const gc_ptr<character> hero = gc_new<character>(vector<int, 2>{0, 0}, 0, 1);
  g->game_vars[qstring("hero")] = value(hero);
  // Walks the record's references with a visitor that releases them. Level state entries emptied
  // this way leave their table, while a game variable keeps its name and holds a null object.
  g->visit_references(release_reference_visitor);
  EXPECT_TRUE(g->level_states.empty());
  EXPECT_FALSE(g->current_level_state);
  EXPECT_TRUE(g->game_vars.at(qstring("hero")).is_null_object());
}

TEST_F(game_state_test, replacing_the_current_record_releases_the_old_one) {
  game::current_game_state = make_game_state();
  const weak_gc_ptr<game_state> old = game::current_game_state.get();
  const gc_ptr<level_state> kept = gc_new<level_state>();
  const weak_gc_ptr<level_state> dropped = gc_new<level_state>().get();
  game::current_game_state->level_states[qstring("kept")] = kept;
  game::current_game_state->level_states[qstring("dropped")] = dropped.lock();
  // Replacing the pointer has to free the old record at once, as the test starts no collection
  // before it checks. The level state in kept has an owner outside the record and outlives it.
  game::current_game_state = make_game_state();
  EXPECT_TRUE(old.expired());
  EXPECT_TRUE(dropped.expired());
  EXPECT_TRUE(kept);
}

TEST_F(game_state_test, without_a_game_the_accessors_answer_null_and_variables_fail) {
  // Made before the first call, since it collects only lines written during its lifetime.
  game_log log;
  EXPECT_FALSE(get_game());
  EXPECT_FALSE(game::get_current_level());
  EXPECT_FALSE(game::get_player_character());
  EXPECT_FALSE(current_running_level());
  // Caught by hand instead of with EXPECT_THROW because the description attached to the exception
  // is checked as well.
  try {
    game::get_game_var(qstring("x"));
    ADD_FAILURE() << "no data error";
  } catch (const data_error& e) {
    const std::string* text = boost::get_error_info<error_description_info>(e);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "No game is running.");
  }
  EXPECT_THROW(get_game_var(qstring("x")), data_error);  // the world model's seam reads the same
  EXPECT_FALSE(game::get_var_entity(qstring("x")));
  EXPECT_FALSE(get_var_entity(qstring("x")));
  // One line for each of the two get_var_entity calls; the variable lookups that threw add none of
  // this form.
  EXPECT_EQ(log.count(log_level::err, "'x = "), 2);
  game::end_cutscene();  // nothing to close, nothing fails
  EXPECT_EQ(game::cutscene_depth, 0);
}

TEST_F(game_state_test, game_variables_live_in_the_one_table_of_the_current_game) {
  game::current_game_state = make_game_state();
  game_state& g = *game::current_game_state;
  // Looking up an unknown name inserts it with the integer 0, so even a plain read makes the table
  // grow.
  EXPECT_EQ(game::get_game_var(qstring("never_set")).to_int(), 0);
  EXPECT_EQ(g.game_vars.count(qstring("never_set")), 1u);  // created, so it is saved with the game
  g.game_vars[qstring("blank")] = value();
  // A blank entry is turned into the integer 0 in the table itself, not just in the answer.
  EXPECT_EQ(game::get_game_var(qstring("blank")).to_int(), 0);
  EXPECT_TRUE(g.game_vars.at(qstring("blank")).is_int());
  game::get_game_var(qstring("coins")) = value(7);  // callers assign through the reference
  EXPECT_EQ(get_game_var(qstring("coins")).to_int(), 7);
  get_game_var(qstring("keys")) = value(2);
  EXPECT_EQ(g.game_vars.at(qstring("keys")).to_int(), 2);
}

TEST_F(game_state_test, var_entity_finds_entities_only) {
  game::current_game_state = make_game_state();
  const gc_ptr<character> hero = gc_new<character>(vector<int, 2>{0, 0}, 0, 1);
  game::get_game_var(qstring("hero")) = value(hero);
  game::get_game_var(qstring("message")) = value(make_event(qstring("ping")));
  game::get_game_var(qstring("nobody")) = quillon::null_object();
  game::get_game_var(qstring("number")) = value(7);
  game_log log;
  EXPECT_EQ(game::get_var_entity(qstring("hero")), hero);
  EXPECT_EQ(get_var_entity(qstring("hero")), hero);
  EXPECT_FALSE(game::get_var_entity(qstring("message")));
  EXPECT_FALSE(game::get_var_entity(qstring("nobody")));
  // An object that is no entity and a null object both give null without a log line. The 7 looked
  // up next is no object at all, and that is logged once.
  EXPECT_TRUE(log.snapshot().empty());
  EXPECT_FALSE(game::get_var_entity(qstring("number")));
  EXPECT_EQ(log.count(log_level::err, "'number = 7' is not an entity"), 1);
}

TEST_F(game_state_test, the_world_reads_the_current_game) {
  game::current_game_state = make_game_state();
  const gc_ptr<character> hero = gc_new<character>(vector<int, 2>{0, 0}, 0, 1);
  game::current_game_state->current_level_state = gc_new<level_state>();
  game::current_game_state->player_character = hero;
  game::active_zone = qstring("meadow");
  EXPECT_EQ(current_running_level(), game::current_game_state->current_level_state);
  EXPECT_EQ(active_zone(), qstring("meadow"));
  EXPECT_EQ(game::get_active_zone(), qstring("meadow"));
  EXPECT_EQ(game::get_player_character(), hero);
  EXPECT_FALSE(game_is_playing());  // the player is in no level yet
}

TEST_F(game_state_test, the_camera_zooms_in_steps_of_the_display_pixel_scale) {
  // A 2560 x 1440 display draws two pixels per canvas unit: the camera's zoom steps halve.
  const boost::rational<int> kept = draw_scale;
  draw_scale = draw_scale_for({2560, 1440});
  EXPECT_EQ(get_camera_host()->pixel_scale(), (vector<int, 2>{2, 1}));
  draw_scale = boost::rational<int>(0, 1);  // before the display opens
  // The scale is passed on as numerator and denominator, so 0/1 arrives as {0, 1} and is not
  // replaced by a scale of 1.
  EXPECT_EQ(get_camera_host()->pixel_scale(), (vector<int, 2>{0, 1}));
  draw_scale = kept;
}

TEST_F(game_state_test, end_cutscene_acts_when_the_last_level_closes) {
  game::current_game_state = make_game_state();
  camera& cam = game::current_game_state->camera;
  game::cutscene_depth = 2;
  game::cutscene_music = qstring("tension");
  cam.set_override_zoom(3);
  // From depth 2 this call only counts down to 1. The next one reaches 0, and that is what clears
  // the zoom and the music.
  game::end_cutscene();
  EXPECT_EQ(game::cutscene_depth, 1);
  EXPECT_EQ(cam.override_zoom, std::optional<std::int32_t>(3));
  EXPECT_EQ(game::cutscene_music, qstring("tension"));
  game::end_cutscene();
  EXPECT_EQ(game::cutscene_depth, 0);
  EXPECT_FALSE(cam.override_zoom);
  EXPECT_EQ(game::cutscene_music, qstring());
  // At depth 0 a further call must neither count below zero nor clear a zoom that was set outside
  // a cutscene.
  cam.set_override_zoom(5);
  game::end_cutscene();
  EXPECT_EQ(game::cutscene_depth, 0);
  EXPECT_EQ(cam.override_zoom, std::optional<std::int32_t>(5));
}

TEST(cheats_test, the_code_must_match_byte_for_byte_and_the_option_be_given) {
  // Eight arrows of three bytes each in UTF-8 plus two one-byte letters, 26 bytes in all. Cutting
  // the last byte therefore removes a whole character.
  const std::string code = "\u2190\u2191\u2192\u2193\u2193\u2191\u2190\u2192kz";
  struct row {
    bool option;
    std::string code;
    bool on;
  };
  // The first row alone has both the option and the exact text. The trailing space and the capital
  // letters show that nothing is trimmed and case is not ignored.
  const row rows[] = {
      {true, code, true},
      {false, code, false},
      {true, "", false},
      {true, code.substr(0, code.size() - 1) + "q", false},  // one character differs
      {true, code + " ", false},
      {true, "\u2190\u2191\u2192\u2193\u2193\u2191\u2190\u2192KZ", false},
  };
  for (const row& r : rows) EXPECT_EQ(cheat_code_matches(r.option, r.code), r.on) << r.code;
}

TEST(cheats_test, the_switch_is_worked_out_once) {
  // The test binary runs without "-cheat": off, and it stays off whatever the configuration says.
  EXPECT_FALSE(cheats_enabled());
  // Asked a second time so that the remembered answer is checked as well as the first one.
  EXPECT_FALSE(cheats_enabled());
}

}  // namespace
}  // namespace fenmoor::tallow::test
