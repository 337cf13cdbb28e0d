// The game's script commands: each command's effect and answer, argument errors, fades, sleeps,
// level changes, the end of the game, hex reversi, the completed file and spawning from map cells.

#include "tallow1/game/driver/game_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "tallow1/game/driver/game_shell.hpp"
#include "tallow1/game/driver/tests/command_world.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/level/map_cell.hpp"
#include "tallow1/game/world/world_step.hpp"
#include "tallow1/interaction/hex_reversi_overlay.hpp"
#include "glasswing/bitmap_data.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "tallow1/interaction/tests/ui_test_support.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/project_path.hpp"
#include "util_managed/resource_cache.hpp"
#include "util/fs/path.hpp"
#include "util/fs/tests/temp_folder.hpp"

namespace fenmoor::tallow::test {
namespace {

using quillon::value;

// Runs script commands by name through the fixture's run and failure helpers, then checks their
// answer and the state they leave in the static members of game, the current game state, the level
// and the overlays. An answer of true hands the continuation back to the caller; false means the
// command has taken charge of it, either keeping it for later or, as end_game does, dropping it. A
// counting_action stands in for the continuation and counts its runs, which shows when it was
// resumed. The state in game outlives a single command, so the tests set up what they compare and
// several put it back at the end.
class game_commands : public command_world {};

// Where a continuation went: run at once (by the command, which it must not be), kept for later, or
// left to the caller (answer true).
TEST_F(game_commands, table_effects_and_answers) {
  // One command call with its expected answer; check is a std::function so that lambdas with
  // different captures fit in one table.
  struct row {
    const char* name;
    quillon::argument_list args;
    bool answer;
    std::function<void()> check;
  };
  game_state& g = *game::current_game_state;
  // The order of the rows matters, because the loop resets just four things between them.
  // release_combat clears the flag start_combat raised, camera_release drops the zoom of 3 set by
  // camera_zoom, and abort_cutscene has to empty the music name that set_music stored.
  const row rows[] = {
      {"set_music", arguments({value(qstring("storm"))}), true, [] { EXPECT_EQ(game::cutscene_music.text(), "storm"); }},
      {"start_combat", {}, true,
       [&] {
         EXPECT_TRUE(g.force_combat_flag);
         EXPECT_EQ(g.combat_name.key().text(), "Get Ready!");
       }},
      {"set_combat_name", arguments({value("Duel")}), true, [&] { EXPECT_EQ(g.combat_name.key().text(), "Duel"); }},
      {"release_combat", {}, true, [&] { EXPECT_FALSE(g.force_combat_flag); }},
      {"camera_zoom", arguments({value(3)}), true, [&] { EXPECT_EQ(g.camera.override_zoom, std::optional<std::int32_t>(3)); }},
      {"camera_release", {}, true, [&] { EXPECT_FALSE(g.camera.override_zoom); }},
      {"save_snapshot", {}, true, [] { EXPECT_TRUE(game::snapshot_requested); }},
      {"set_brightness_and_loudness", arguments({value(77)}), true,
       [] { EXPECT_EQ(std::make_pair(game::brightness, game::loudness), std::make_pair(77, 77)); }},
      {"sleep", arguments({value(5)}), false,
       [this] {
         // The sleeper count of 1 comes from this row alone, since the loop empties the list
         // before each command.
         ASSERT_EQ(level->sleepers.size(), 1u);
         EXPECT_EQ(level->sleepers[0].ticks, 5);
       }},
      {"enter_level", arguments({value(qstring("cave")), value(qstring("e2"))}), false,
       [] {
         EXPECT_EQ(game::pending_level.text(), "cave");
         EXPECT_EQ(game::pending_entry_point.text(), "e2");
         EXPECT_EQ(game::next_frame_actions.size(), 1u);
       }},
      {"abort_cutscene", {}, true,
       [] {
         EXPECT_EQ(game::cutscene_depth, 0);
         EXPECT_TRUE(game::cutscene_music.empty());
       }},
      {"end_game", {}, false,
       [this] {
         // end_game requests a level as enter_level does, but the two empty lists below show that
         // the continuation was queued neither for the next frame nor as a sleeper.
         EXPECT_EQ(game::pending_level.text(), "game_over");
         EXPECT_FALSE(game::save_slot_active);
         EXPECT_TRUE(game::next_frame_actions.empty());
         EXPECT_TRUE(level->sleepers.empty());
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    level->sleepers.clear();
    game::next_frame_actions.clear();
    // Nonzero depth and an active slot are planted so that the 0 left by abort_cutscene and the
    // false left by end_game are real changes.
    game::cutscene_depth = 2;
    game::save_slot_active = true;
    const gc_ptr<counting_action> then = gc_new<counting_action>();
    EXPECT_EQ(run(r.name, r.args, then), r.answer);
    // Even a command that answers true must not have run the continuation itself, or the caller
    // would run it a second time.
    EXPECT_EQ(then->runs, 0);
    r.check();
  }
}

TEST_F(game_commands, argument_and_precondition_errors) {
  const struct {
    const char* name;
    quillon::argument_list args;
    bool with_game;
    std::string message;
  } rows[] = {
      {"sleep", {}, true, "vector::at out of range"},
      {"sleep", arguments({value(qstring("x"))}), true, "type error: not an integer"},
      {"set_music", arguments({value(3)}), true, "type error: not a qstring"},
      {"start_hex_reversi", arguments({value(5), value(3), value(qstring("yes"))}), true, "type error: not a boolean"},
      {"fade", arguments({value(1), value(true)}), true, "type error: not an integer"},
      {"start_combat", {}, false, "No game is running."},
      {"camera_zoom", arguments({value(1)}), false, "No game is running."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Nothing in the loop restores the game state once it is null, so the rows without a game must
    // stay last in the table.
    if (!r.with_game) game::current_game_state = nullptr;
    EXPECT_EQ(failure(r.name, r.args), r.message);
  }
  // With a game but no player set, camera_focus without arguments gets past the game check and
  // fails on its missing default target.
  game::current_game_state = make_game_state();
  EXPECT_EQ(failure("camera_focus"), "No player character.");
}

TEST_F(game_commands, a_second_fade_finishes_the_first) {
  const gc_ptr<counting_action> first = gc_new<counting_action>();
  const gc_ptr<counting_action> second = gc_new<counting_action>();
  // fade sends both levels to the same target, here 200, and keeps the continuation in the single
  // fade_action slot.
  EXPECT_FALSE(run("fade", arguments({value(200), value(0)}), first));
  EXPECT_EQ(game::target_brightness, 200);
  EXPECT_EQ(game::delta_brightness, 1);  // a step of 0 becomes 1
  EXPECT_EQ(game::target_loudness, 200);
  EXPECT_EQ(first->runs, 0);

  // The slot holds one continuation, so a new fade runs the waiting one before storing its own.
  // fade_brightness leaves the loudness target at the 200 set by the first fade.
  EXPECT_FALSE(run("fade_brightness", arguments({value(300), value(8)}), second));
  EXPECT_EQ(first->runs, 1);
  EXPECT_EQ(game::target_brightness, 300);  // not clamped
  EXPECT_EQ(game::delta_brightness, 8);
  EXPECT_EQ(game::target_loudness, 200);
  EXPECT_EQ(game::fade_action.get(), second.get());

  // A fade to where the levels stand resumes at once, after running the pending one.
  game::brightness = 10;
  game::loudness = 20;
  const gc_ptr<counting_action> third = gc_new<counting_action>();
  // Loudness already stands at 20, but brightness is 10 with a target of 300. A fade counts as
  // finished when both levels are at their targets, so this one waits.
  EXPECT_FALSE(run("fade_loudness", arguments({value(20)}), third));  // brightness still heads for 300
  EXPECT_EQ(second->runs, 1);
  const gc_ptr<counting_action> fourth = gc_new<counting_action>();
  // Brightness is 10 and now has target 10, loudness is 20 with target 20: nothing is left to
  // fade. The third continuation is run, the slot is emptied and the fourth goes back to the
  // caller.
  EXPECT_TRUE(run("fade_brightness", arguments({value(10)}), fourth));
  EXPECT_EQ(third->runs, 1);
  EXPECT_EQ(fourth->runs, 0);  // the caller goes on with it
  EXPECT_FALSE(game::fade_action);
}

TEST_F(game_commands, set_brightness_clamps_and_resumes_only_when_loudness_stood_at_its_target) {
  // The first two rows clamp to the range 0 to 255: 300 is stored as 255 and -4 as 0. The last
  // keeps loudness at 50 with a target of 90, so the waiting action must stay.
  const struct {
    std::int32_t value, stored;
    bool loudness_done;
  } rows[] = {{300, 255, true}, {-4, 0, true}, {100, 100, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.value);
    const gc_ptr<counting_action> waiting = gc_new<counting_action>();
    game::fade_action = waiting;
    game::loudness = 50;
    game::target_loudness = r.loudness_done ? 50 : 90;
    EXPECT_TRUE(run("set_brightness", arguments({value(r.value)})));
    EXPECT_EQ(game::brightness, r.stored);
    // The target moves along with the level, which leaves no remaining brightness fade to pull it
    // away again.
    EXPECT_EQ(game::target_brightness, r.stored);
    EXPECT_EQ(waiting->runs, r.loudness_done ? 1 : 0);
    // The slot is empty in exactly the rows where the action ran, so a resumed action can't be run
    // again from there.
    EXPECT_EQ(!game::fade_action, r.loudness_done);
  }
  // set_loudness looks at brightness as it stood before the call.
  const gc_ptr<counting_action> waiting = gc_new<counting_action>();
  // Replaces the action the last row left in the slot. Brightness at 0 with a target of 40 then
  // keeps the new one waiting, while the loudness of 9 is still stored.
  game::fade_action = waiting;
  game::brightness = 0;
  game::target_brightness = 40;
  EXPECT_TRUE(run("set_loudness", arguments({value(9)})));
  EXPECT_EQ(waiting->runs, 0);
  EXPECT_EQ(game::loudness, 9);
}

TEST_F(game_commands, sleep_of_zero_or_less_wakes_at_the_next_world_step) {
  for (const int frames : {0, -3, 2}) {
    SCOPED_TRACE(frames);
    const gc_ptr<counting_action> then = gc_new<counting_action>();
    EXPECT_FALSE(run("sleep", arguments({value(frames)}), then));
    int steps = 0;
    // The limit of 5 steps ends the loop if the sleeper is never woken, and the count below then
    // fails instead of the test hanging.
    while (then->runs == 0 && steps < 5) {
      update_world(level);
      ++steps;
    }
    // Sleeps of 0 and -3 both take one step, since waking happens inside update_world and not in
    // the command; a sleep of 2 takes two.
    EXPECT_EQ(steps, std::max(frames, 1));
  }
}

TEST_F(game_commands, the_second_enter_level_wins_and_both_continuations_wait) {
  const gc_ptr<counting_action> a = gc_new<counting_action>();
  const gc_ptr<counting_action> b = gc_new<counting_action>();
  EXPECT_FALSE(run("enter_level", arguments({value(qstring("one")), value(qstring("e0"))}), a));
  // The level and entry point are single values that the later call overwrites, whereas
  // continuations are appended in call order, so neither script is lost.
  EXPECT_FALSE(run("enter_level", arguments({value(qstring("two")), value(qstring("e5"))}), b));
  EXPECT_EQ(game::pending_level.text(), "two");
  EXPECT_EQ(game::pending_entry_point.text(), "e5");
  ASSERT_EQ(game::next_frame_actions.size(), 2u);
  EXPECT_EQ(game::next_frame_actions[0].get(), a.get());
  EXPECT_EQ(game::next_frame_actions[1].get(), b.get());
  game::reset();
  EXPECT_TRUE(game::next_frame_actions.empty());
}

TEST_F(game_commands, camera_scroll_to_resumes_the_pending_scroll_and_waits) {
  const gc_ptr<counting_action> a = gc_new<counting_action>();
  const gc_ptr<counting_action> b = gc_new<counting_action>();
  EXPECT_FALSE(run("camera_scroll_to", {}, a));
  // The scroll slot works like the fade slot: the waiting continuation runs first, then the new
  // one takes its place.
  EXPECT_FALSE(run("camera_scroll_to", arguments({value(gc_ptr<entity>(player)), value(0)}), b));
  EXPECT_EQ(a->runs, 1);
  EXPECT_EQ(b->runs, 0);
  EXPECT_EQ(game::camera_scroll_action.get(), b.get());
  // A tag no cell bears stands at cell (1, 0): the camera's newest focus is that cell in units.
  EXPECT_TRUE(run("camera_focus", arguments({value(qstring("nowhere")), value(0)})));
  // A cell is 256 units wide here, so cell (1, 0) gives the point (256, 0).
  EXPECT_EQ(game::current_game_state->camera.focus_points.back().focus_point, (vector<int, 2>{256, 0}));
  EXPECT_TRUE(run("camera_focus", arguments({value(gc_ptr<entity>(player))})));
  // Focusing on an entity stores the entity itself rather than a fixed point.
  EXPECT_EQ(game::current_game_state->camera.focus_points.back().focus_entity.get(), player.get());
}

TEST_F(game_commands, hex_reversi_board_sizes_and_strength) {
  // The board lays out its score texts and sprites when made.
  glasswing::bitmap canvas(640, 400);
  canvas.data()->allocate_pixels();
  glasswing::push_draw_context(glasswing::draw_context(canvas));
  resource_cache sprites(fs::project_path());
  // The cache is a local handed over by pointer, so it has to be withdrawn before this test
  // returns.
  set_sprite_cache(&sprites);
  const testing::ui_data ui;
  // Even sizes go up to the next odd one, 4 to 5 and 2 to 3, and 1 is raised to 3, while 7 is
  // kept. A strength of 0 becomes 3; 3, 5 and 64 pass unchanged.
  const struct {
    int size, strength;
    int board, ai;
  } rows[] = {{4, 0, 5, 3}, {1, 5, 3, 5}, {2, 3, 3, 3}, {7, 64, 7, 64}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.size);
    clear_overlays();
    const gc_ptr<counting_action> then = gc_new<counting_action>();
    // The integer 1 is accepted as the boolean for showing legal moves, although a qstring in that
    // place is a type error.
    EXPECT_FALSE(run("start_hex_reversi", arguments({value(r.size), value(r.strength), value(1)}), then));
    ASSERT_EQ(overlays().size(), 1u);
    const auto* game = dynamic_cast<hex_reversi_overlay*>(overlays()[0].get());
    ASSERT_TRUE(game);
    EXPECT_EQ(static_cast<int>(game->game_state.cells.bounds().width()), r.board);
    EXPECT_EQ(game->ai_strength, r.ai);
    EXPECT_TRUE(game->show_legal_moves);
  }
  // Overlays go first, while the sprite cache and draw context they were made with are still in
  // place.
  clear_overlays();
  set_sprite_cache(nullptr);
  glasswing::pop_draw_context();
}

TEST_F(game_commands, completed_file) {
  // Both are static because the lambda below captures nothing and returns a reference, which must
  // stay valid after the call.
  static fs::testing::temp_folder folder;
  static fs::path user_data;
  user_data = fs::native_path(folder.path());
  game::game_shell shell = game::get_game_shell();
  shell.user_data_path = [] () -> const fs::path& { return user_data; };
  game::set_game_shell(shell);
  folder.put("completed.txt", "an older one, longer than the new text");
  EXPECT_TRUE(run("create_completed_file", arguments({value(2), value(3)})));
  // Pending writes are flushed before the file is read back through a plain stream.
  fs::flush_all_archives();
  std::ifstream in(folder / "completed.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // The whole content is compared, so leftovers of the older file would show up. The first
  // argument is the ending, the second the difficulty.
  EXPECT_EQ(text.str(), "Congratulations on completing Velloran Demo.\n\nending: 2\ndifficulty: 3\n");
  // shell is a copy, so the change takes effect only when it is set again on the next line.
  shell.user_data_path = nullptr;
  game::set_game_shell(shell);
  EXPECT_EQ(failure("create_completed_file", arguments({value(2), value(3)})), "No user-data folder.");
}

TEST_F(game_commands, end_game_removes_the_current_slot_and_never_resumes) {
  static fs::testing::temp_folder folder;
  static fs::path shared;
  shared = fs::native_path(folder.path());
  game::set_game_shell({[]() -> const fs::path& { return shared; }, ""});
  folder.put("slot003.tallow_saved_game", "saved");
  folder.put("slot004.tallow_saved_game", "saved");
  // Makes slot 3 the current one; slot 4 is there to show that its neighbour survives.
  game::current_slot = saved_game::read_summary(3);
  game::save_slot_active = true;
  const gc_ptr<counting_action> then = gc_new<counting_action>();
  EXPECT_FALSE(run("end_game", {}, then));
  fs::flush_all_archives();
  EXPECT_FALSE(std::filesystem::exists(folder / "slot003.tallow_saved_game"));
  EXPECT_TRUE(std::filesystem::exists(folder / "slot004.tallow_saved_game"));
  // A continuation parked as a sleeper would get its chance to run in these steps.
  for (int i = 0; i < 3; ++i) update_world(level);
  EXPECT_EQ(then->runs, 0);
  // The slot and the shell are static state that later tests would otherwise inherit.
  game::current_slot = saved_game{};
  game::set_game_shell({});
}

TEST_F(game_commands, ringtone_names_stay_inside_their_folder) {
  // The last name goes down one folder and up two, ending one above its start, so a check of the
  // first component alone would miss it.
  for (const char* name : {"../x", "/etc/x", "ROOT/x", "a/../../x"}) {
    SCOPED_TRACE(name);
    game::get_game_var(qstring("ringtone")) = value(qstring(name));
    EXPECT_NE(failure("play_ringtone").find("File name leaves its folder"), std::string::npos);
  }
  game::get_game_var(qstring("ringtone")) = value(3);
  EXPECT_EQ(failure("play_ringtone"), "type error: not a qstring");
  game::get_game_var(qstring("ringtone")) = value(qstring("bell"));
  EXPECT_TRUE(run("play_ringtone"));  // without the phone linked in, nothing plays
}

// Records what it was asked to spawn.
class recording_spawn : public spawn_function {
public:
  // This name is what links the object to the script: the spawn command finds it through its
  // second argument, "pup".
  recording_spawn() : spawn_function(qstring("pup")) {}
  // Keeps a copy, so the checks can read the object after the command has returned.
  void spawn(const map_object& o) override { seen.push_back(o); }
  std::vector<map_object> seen;
};

TEST_F(game_commands, spawn_from_tagged_cells_obeys_the_phase_rule) {
  recording_spawn spawner;
  // The cell is fetched as a copy, changed and written back with set_cell. tags is parsed from
  // tag_string, so the two have to be set together.
  map_cell c = level->get_map_cell({3, 2}, 1);
  c.tag_string = qstring("door");
  c.tags = parse_cell_tags(c.tag_string);
  c.zone = qstring("yard");
  level->set_cell({3, 2}, 1, c);

  const struct {
    int phase;
    const char* modifier;
    bool spawns;
  } rows[] = {{0, "_p", false}, {256, "_p", true}, {256, "_a", false}, {0, "_a", true}, {0, "", true}, {256, "", true}};
  // With "_p" the spawn needs a zone phase other than 0, here 256; with "_a" it needs phase 0.
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.phase) + r.modifier);
    spawner.seen.clear();
    level->zone_phases[qstring("yard")] = r.phase;
    EXPECT_TRUE(run("spawn", arguments({value(qstring("door")), value(qstring("pup")), value(qstring("arg")),
                                        value(qstring(r.modifier))})));
    ASSERT_EQ(spawner.seen.size(), r.spawns ? 1u : 0u);
    if (!r.spawns) continue;
    const map_object& o = spawner.seen[0];
    // The object is placed at the centre of its cell, with 32 to a cell: cell (3, 2) gives (112,
    // 80).
    EXPECT_EQ(o.position, (vector<int, 2>{3 * 32 + 16, 2 * 32 + 16}));
    EXPECT_EQ(o.layer, 1);
    EXPECT_EQ(o.flag_id, -1);
    EXPECT_EQ(o.phase, r.phase);
    // A mode string such as "_p" is consumed as a mode and does not replace the parameter "arg".
    EXPECT_EQ(o.parameter.text(), "arg");
  }
  // A later string's mode wins.
  spawner.seen.clear();
  level->zone_phases[qstring("yard")] = 0;
  // At phase 0 "_a" alone would spawn, but the "_p" after it replaces that mode and blocks the
  // spawn.
  EXPECT_TRUE(run("spawn", arguments({value(qstring("door")), value(qstring("pup")), value(qstring("_a")),
                                      value(qstring("_p"))})));
  EXPECT_TRUE(spawner.seen.empty());
  // A tag no cell bears does nothing.
  EXPECT_TRUE(run("spawn", arguments({value(qstring("window")), value(qstring("pup"))})));
  EXPECT_TRUE(spawner.seen.empty());
}

}  // namespace
}  // namespace fenmoor::tallow::test
