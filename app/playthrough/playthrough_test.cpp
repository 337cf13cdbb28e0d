// The demo played as a player plays it, from "New game" on the title screen through the meadow and
// the depths to the ending and back to the title, with a save halfway and a second start of the
// program that loads it ("--load-slot=0"). Each run is a child process running the whole program;
// only the clock and the input source are replaced (playthrough.hpp).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/playthrough/playthrough.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/tests/test_output.hpp"

namespace fenmoor::app_testing {
namespace {

namespace stdfs = std::filesystem;
using fs::testing::slurp;

// The first run: a new game, across the meadow, down into the depths and along them to the gallery,
// where the pause menu saves the game into its slot and "Quit" ends the program.
const std::string first_half = std::string(route_to_the_lever) + route_to_the_gallery + R"(
# The pause menu saves into the slot; "Quit", its last entry, is one step up from the first.
tap Escape 40
tap Up 20
tap Z 60
)";

// The second run, from the loaded game: on to the arena, where the champion and the rival speak,
// the player fights the last duel against the rival, stepping up to it and striking again and
// again, getting up when knocked down, the
// champion's words and the credits play (the presses go on the speech), the ending, and back on
// the title screen.
const std::string second_half = R"(
wait 20
hold Right 215
wait 60
tap Z 60
tap Z 60
)" + [] {
  std::string strikes;
  for (int i = 0; i < 40; ++i) strikes += "hold Right 4\ntap C 20\ntap Up 10\n";
  return strikes;
}() + R"(
tap Z 60
tap Z 60
tap Z 60
tap Z 60
wait 800
quit
)";

// Where the state snapshot bytes are compared: in the meadow, in the depths before and after the
// lever, and just before the menu saves.
const std::vector<int> first_half_snapshots{300, 680, 860, 1160};
// In the second run: the loaded game, the words before the duel, the duel.
const std::vector<int> second_half_snapshots{2, 260, 500};
// Pictures: the meadow with its people, and the depths below the gallery (first run); the arena
// during the duel (second run).
const std::vector<int> first_half_pictures{420, 1240};
const std::vector<int> second_half_pictures{600};

// The trace line of a tick, without the tick number.
std::string trace_line(const std::string& trace, int tick) {
  std::istringstream lines(trace);
  std::string line;
  const std::string prefix = std::to_string(tick) + " ";
  while (std::getline(lines, line))
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  return "";
}

// The last tick line of a trace (without the tick number), and its tick.
std::pair<int, std::string> last_trace_line(const std::string& trace) {
  std::istringstream lines(trace);
  std::string line;
  std::pair<int, std::string> last{0, ""};
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == ' ') continue;
    const std::size_t space = line.find(' ');
    last = {std::stoi(line.substr(0, space)), line.substr(space + 1)};
  }
  return last;
}

// Where two byte strings first differ, for a failure message.
std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at byte " +
         std::to_string(i);
}

// The last lines of a console log, for a failure message.
std::string tail(const std::string& text, std::size_t lines = 40) {
  std::size_t at = text.size();
  for (std::size_t n = 0; n <= lines && at != std::string::npos && at > 0; ++n) at = text.rfind('\n', at - 1);
  return at == std::string::npos ? text : text.substr(at);
}

// The level name of a trace line.
std::string level_of(const std::string& line) { return line.substr(0, line.find(' ')); }

// The last tick line of a trace (without the tick number) in the level of that name.
std::string last_line_in(const std::string& trace, const std::string& level) {
  std::istringstream lines(trace);
  std::string line, last;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == ' ') continue;
    const std::string rest = line.substr(line.find(' ') + 1);
    if (level_of(rest) == level) last = rest;
  }
  return last;
}

// The player's part of a trace line (position, state and hit points), without the game frame.
std::string player_of(const std::string& line) {
  const std::size_t at = line.find(" pos=");
  return at == std::string::npos ? "" : line.substr(at);
}

// Copies each picture of a run beside the test binary under the given names.
void keep_pictures(const playthrough_result& r, const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < r.screenshots.size() && i < names.size(); ++i)
    stdfs::copy_file(r.screenshots[i], names[i], stdfs::copy_options::overwrite_existing);
}

// Writes the run's trace (a line per tick) beside the test program and says where.
void keep_trace(const playthrough_result& r, const std::string& name) {
  const stdfs::path file = fenmoor::testing::beside_test_program(name);
  std::ofstream(file) << r.trace;
  fenmoor::testing::say_where("The ticks' trace", file);
}

class playthrough_test : public ::testing::Test {
public:
  // A fresh user folder with the settings of the runs (the display driver, a window of 1024 x 720:
  // the dummy driver's desktop is 1024 x 768 and has no full-screen mode), then a first start to
  // the title screen and out again: a first start reports the persistent store and its hint
  // counter missing, which later starts do not.
  static stdfs::path prepare_user_folder(const stdfs::path& base, const std::string& name, bool opengl = false) {
    const stdfs::path config = base / name;
    stdfs::create_directories(config / "Velloran");
    std::ofstream(config / "Velloran" / "config") << "display.driver=" << (opengl ? "opengl3" : "software")
                                                  << "\ndisplay.full_screen=false\ndisplay.window_res=1024x720\n";
    playthrough_plan first_start;
    first_start.opengl = opengl;
    first_start.input.wait(30).quit();
    const playthrough_result r = play(first_start, config, base / (name + "_first_start"));
    EXPECT_EQ(r.status, 0) << r.error_log;
    return config;
  }

  // The tick whose input opens the pause menu: the game saved there stands as it was before it.
  static int menu_tick(const input_script& input) {
    for (const input_event& e : input.events())
      if (e.key == SDL_SCANCODE_ESCAPE) return e.tick;
    return 0;
  }

  static playthrough_plan first_half_plan(bool opengl) {
    playthrough_plan plan;
    plan.input = input_script::parse(first_half);
    plan.snapshot_ticks = first_half_snapshots;
    plan.snapshot_ticks.push_back(menu_tick(plan.input));
    plan.screenshot_ticks = first_half_pictures;
    plan.opengl = opengl;
    plan.tick_limit = plan.input.end_tick() + 200;
    return plan;
  }

  static playthrough_plan second_half_plan(bool opengl) {
    playthrough_plan plan;
    plan.arguments = {"--load-slot=0"};
    plan.snapshot_ticks = second_half_snapshots;
    plan.input = input_script::parse(second_half);
    plan.screenshot_ticks = second_half_pictures;
    plan.opengl = opengl;
    return plan;
  }

  // Plays both halves in one user folder and checks what any driver must show.
  struct both_halves {
    playthrough_result first, second;
    stdfs::path user_folder;
  };
  // The runs' folders go below `base`.
  static both_halves play_both(const stdfs::path& base, const std::string& name, bool opengl) {
    both_halves runs;
    const stdfs::path config = prepare_user_folder(base, name, opengl);
    runs.user_folder = config / "Velloran";
    const playthrough_plan first = first_half_plan(opengl);
    runs.first = play(first, config, base / (name + "_first"));
    keep_trace(runs.first, "playthrough_" + name + "_first_trace.txt");
    const auto [quit_tick, saved_line] = last_trace_line(runs.first.trace);
    EXPECT_EQ(runs.first.status, 0) << runs.first.error_log;
    // "Quit" in the pause menu ended the program, not the tick limit.
    EXPECT_LT(quit_tick, first.input.end_tick() + 10) << saved_line;
    EXPECT_EQ(level_of(saved_line), "depths") << tail(runs.first.console);
    EXPECT_TRUE(stdfs::exists(runs.user_folder / "shared" / "slot000.tallow_saved_game"));
    EXPECT_FALSE(stdfs::exists(runs.user_folder / "completed.txt"));

    runs.second = play(second_half_plan(opengl), config, base / (name + "_second"));
    keep_trace(runs.second, "playthrough_" + name + "_second_trace.txt");
    EXPECT_EQ(runs.second.status, 0) << runs.second.error_log;
    // The loaded game goes on where the first run saved it.
    const std::string loaded = trace_line(runs.second.trace, 1);
    EXPECT_EQ(level_of(loaded), "depths") << loaded;
    // The game was saved as the update of the tick that opened the pause menu left it (nothing
    // moves under the menu): the loaded game's first tick shows that same state, frame included.
    EXPECT_EQ(player_of(loaded), player_of(saved_line));
    EXPECT_EQ(loaded, trace_line(runs.first.trace, menu_tick(first.input) + 1));
    // The ending: the credits, the completion file, the achievement, and the title screen again.
    EXPECT_EQ(level_of(last_trace_line(runs.second.trace).second), "title");
    // The duel is over before the credits: under them the status bar names no fight.
    const std::string credits = last_line_in(runs.second.trace, "depths");
    EXPECT_FALSE(credits.ends_with(" combat")) << credits;
    EXPECT_NE(runs.second.log.find("Entering level: 'title'"), std::string::npos);
    EXPECT_EQ(slurp(runs.user_folder / "completed.txt"),
              "Congratulations on completing Velloran Demo.\n\nending: 1\ndifficulty: 3\n");
    // A finished game's slot goes with it.
    EXPECT_FALSE(stdfs::exists(runs.user_folder / "shared" / "slot000.tallow_saved_game"));
    // Nothing went wrong on the way.
    EXPECT_EQ(runs.first.error_log, "");
    EXPECT_EQ(runs.second.error_log, "");
    return runs;
  }

  // Two runs of one input: the same trace, and the same state snapshot bytes at every tick taken.
  static void expect_same_states(const playthrough_result& expected, const playthrough_result& run) {
    if (run.trace != expected.trace) {
      // Both traces beside the test binary, for a diff.
      std::ofstream("playthrough_trace_expected.txt") << expected.trace;
      std::ofstream("playthrough_trace_run.txt") << run.trace;
      ADD_FAILURE() << "the same input gave another trace: see playthrough_trace_expected.txt and "
                       "playthrough_trace_run.txt";
    }
    EXPECT_EQ(run.snapshots.size(), expected.snapshots.size());
    for (const auto& [tick, bytes] : expected.snapshots) {
      SCOPED_TRACE(tick);
      ASSERT_EQ(run.snapshots.count(tick), 1u);
      EXPECT_FALSE(bytes.empty());
      EXPECT_TRUE(run.snapshots.at(tick) == bytes) << first_difference(bytes, run.snapshots.at(tick));
    }
  }

public:
  fs::testing::temp_folder root;
};

// Both halves on SDL's dummy drivers, played once per test binary (both tests compare with them),
// in a folder of their own that lasts as long as the binary.
const playthrough_test::both_halves& software_runs() {
  static const fs::testing::temp_folder folder;
  static const playthrough_test::both_halves runs = playthrough_test::play_both(folder.path(), "software", false);
  return runs;
}

TEST_F(playthrough_test, the_demo_plays_from_a_new_game_through_a_save_and_a_load_to_its_ending) {
  const both_halves& runs = software_runs();
  keep_pictures(runs.first, {"playthrough_meadow.png", "playthrough_depths.png"});
  keep_pictures(runs.second, {"playthrough_arena.png"});
  EXPECT_EQ(runs.first.screenshots.size(), 2u);
  EXPECT_EQ(runs.second.screenshots.size(), 1u);

  // The same input again, in a user folder of its own: the same states at the same ticks.
  const stdfs::path again_config = prepare_user_folder(root.path(), "again");
  const playthrough_result again = play(first_half_plan(false), again_config, root.path() / "again_first");
  expect_same_states(runs.first, again);
}

// The "opengl3" driver draws other pictures of the same game: every tick's state is the software
// run's, and each level's picture is kept.
TEST_F(playthrough_test, the_opengl3_driver_reaches_the_same_states) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display for the opengl3 driver";
  const both_halves& software = software_runs();
  const both_halves opengl = play_both(root.path(), "opengl3", true);
  keep_pictures(opengl.first, {"playthrough_meadow_opengl3.png", "playthrough_depths_opengl3.png"});
  keep_pictures(opengl.second, {"playthrough_arena_opengl3.png"});
  EXPECT_EQ(opengl.first.screenshots.size(), 2u);
  EXPECT_EQ(opengl.second.screenshots.size(), 1u);
  EXPECT_NE(opengl.first.log.find("Opened display with driver 'opengl3'."), std::string::npos);
  expect_same_states(software.first, opengl.first);
  expect_same_states(software.second, opengl.second);
}

}  // namespace
}  // namespace fenmoor::app_testing
