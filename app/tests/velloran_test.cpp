// The built game, started as a user would start it, each run in fresh HOME, data-home and
// temporary folders.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app/game_main.hpp"
#include "app/tests/run_velloran.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::app_testing {
namespace {

namespace stdfs = std::filesystem;
using fs::testing::slurp;
using fenmoor::testing::mask_time;

const std::string title_sequence = "\x1b]0;Velloran Demo\x07";
const std::string version_output =
    "Velloran Demo 1.1.1\n"
    "Copyright (C) 2026 Fenmoor. All rights reserved.\n"
    "https://velloran.example/\n";

// How log.txt of a run that reached the title screen and was asked to quit begins and ends.
const std::string services_started =
    "[T nfo] Initializing garbage collector...\n"
    "[T nfo] Initializing serializer...\n"
    "[T nfo] All systems initialized.\n\n"
    "[T nfo] In main\n";
const std::string game_returned =
    "[T nfo] Returning from main...\n"
    "[T nfo] Shutting down...\n"
    "[T nfo] Uninitializing serializer...\n"
    "[T nfo] Uninitializing garbage collector...\n";
const std::string services_stopped = "[T nfo] All systems shut down.\n\n";

// The log without the lines of the folder writer's thread, which writes the files the game hands it
// whenever it gets to them: between any two lines of the game's own, up to the shutdown's flush.
std::string without_writer_lines(const std::string& log) {
  static const std::regex writer_line(R"(\[T nfo\] Writing file \(asynchronously\): '[^\n]*'\n)");
  return std::regex_replace(log, writer_line, "");
}

// A log.txt (times masked) of a normal run: `before` (lines from before the services start), the
// services and the game start, the game reaches its title screen and returns, the services stop.
void expect_normal_log(const std::string& full_log, const std::string& before = "") {
  const std::string log = without_writer_lines(full_log);
  EXPECT_EQ(log.rfind(before + services_started, 0), 0u) << full_log;
  EXPECT_NE(log.find("[T nfo] Entering level: 'title'\n"), std::string::npos) << full_log;
  EXPECT_NE(log.find(game_returned), std::string::npos) << full_log;
  EXPECT_TRUE(log.ends_with(services_stopped)) << full_log;
}

// The messages (without time and level) of the log lines that hold any of the texts, in order.
std::vector<std::string> matching_lines(const std::string& log, const std::vector<std::string>& texts) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    const std::size_t text = line.find("] ");
    if (text == std::string::npos) continue;
    for (const std::string& t : texts) {
      if (line.find(t) != std::string::npos) {
        found.push_back(line.substr(text + 2));
        break;
      }
    }
  }
  return found;
}

class velloran_test : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"home", "data", "tmp", "work"}) stdfs::create_directories(root.path() / name);
  }

  // Runs the game, asking it to quit once it has entered `stop_at` (the title screen by default).
  run_result run(const std::vector<std::string>& arguments, bool with_data_home = true,
                 const std::string& stop_at = "Entering level: 'title'",
                 const std::map<std::string, std::optional<std::string>>& more_env = {}) {
    std::map<std::string, std::optional<std::string>> env{
        {"HOME", home().string()}, {"TMPDIR", tmp().string()}, {"XDG_DATA_HOME", std::nullopt}};
    if (with_data_home) env["XDG_DATA_HOME"] = data().string();
    for (const auto& [name, value] : more_env) env[name] = value;
    return run_velloran(arguments, work(), env, stop_at);
  }

  stdfs::path home() const { return root / "home"; }
  stdfs::path data() const { return root / "data"; }
  stdfs::path tmp() const { return root / "tmp"; }
  stdfs::path work() const { return root / "work"; }
  // SDL's preference folder for the game under the data home.
  stdfs::path user_folder() const { return data() / "Fenmoor" / "Velloran"; }

  // Every file and folder below the test root except the four prepared folders.
  std::vector<std::string> created() const {
    std::vector<std::string> found;
    for (const auto& entry : stdfs::recursive_directory_iterator(root.path())) {
      const std::string relative = stdfs::relative(entry.path(), root.path()).string();
      if (relative != "home" && relative != "data" && relative != "tmp" && relative != "work")
        found.push_back(relative);
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::testing::temp_folder root;
};

// Index of `text` in `in` after position `from`; npos when missing.
std::size_t find_after(const std::string& in, const std::string& text, std::size_t from) {
  return from == std::string::npos ? std::string::npos : in.find(text, from);
}

TEST_F(velloran_test, version_query_prints_four_lines_and_creates_nothing) {
  const std::vector<std::vector<std::string>> cases{
      {"--version"}, {"-version"}, {"-v"}, {"--unit-tests", "--version"}, {"--level=3", "--date=2024-01-01", "-v"}};
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.back());
    const run_result r = run(arguments);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, version_output);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(created(), std::vector<std::string>{});
  }
}

TEST_F(velloran_test, normal_run_starts_and_stops_in_order) {
  // "-vx" only begins like the version switch: the game runs.
  const run_result r = run({"-vx"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, title_sequence);

  ASSERT_TRUE(stdfs::is_directory(user_folder())) << r.err;
  expect_normal_log(mask_time(slurp(user_folder() / "log.txt")));

  // Before the log files open, the console alone shows the project path and the folder.
  std::size_t at = r.err.find("Initializing project path: wendlark_demo");
  at = find_after(r.err, "User data stored at \"" + user_folder().string() + "/\"", at);
  at = find_after(r.err, "Initializing garbage collector...", at);
  at = find_after(r.err, "All systems shut down.", at);
  EXPECT_NE(at, std::string::npos) << r.err;
}

TEST_F(velloran_test, without_a_data_home_the_folder_is_below_home) {
  const run_result r = run({}, false);
  EXPECT_EQ(r.status, 0) << r.err;
  const stdfs::path folder = home() / ".local" / "share" / "Fenmoor" / "Velloran";
  expect_normal_log(mask_time(slurp(folder / "log.txt")));
  EXPECT_FALSE(stdfs::exists(data() / "Fenmoor"));
}

TEST_F(velloran_test, unit_test_switch_runs_the_stub_inside_the_full_frame) {
  const run_result r = run({"--unit-tests"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Not compiled with unit tests.\n"), std::string::npos) << r.err;
  const std::string log = mask_time(slurp(user_folder() / "log.txt"));
  EXPECT_EQ(log,
            "[T nfo] Initializing garbage collector...\n"
            "[T nfo] Initializing serializer...\n"
            "[T nfo] All systems initialized.\n\n"
            "[T nfo] Shutting down...\n"
            "[T nfo] Uninitializing serializer...\n"
            "[T nfo] Uninitializing garbage collector...\n"
            "[T nfo] Collecting garbage, generation 3, 0 objects.\n"
            "[T nfo] All systems shut down.\n\n");
}

TEST_F(velloran_test, accepted_dates_log_nothing) {
  const run_result r = run({"--date=2024-12-25", "--date=2024/dec/25", "--date=2024.12.25",
                            "--date=2024,DECEMBER,25", "--date=2024 12 25", "--date=2024-02-29"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(user_folder() / "error_log.txt").find("Invalid date"), std::string::npos);
  expect_normal_log(mask_time(slurp(user_folder() / "log.txt")));
}

TEST_F(velloran_test, invalid_dates_are_reported_in_the_error_log) {
  const run_result r = run({"--date=2023-02-29", "--date=2024-13-01", "--date=2024-smarch-01",
                            "--date=1399-01-01", "--date=", "--date=2024-12-32", "--date=2024-12-xx",
                            "--date=2024-12-25"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string expected =
      "[T err] Invalid date: 'Day of month is not valid for year'\n"
      "[T err] Invalid date: 'Month number is out of range 1..12'\n"
      "[T err] Invalid date: 'Month number is out of range 1..12'\n"
      "[T err] Invalid date: 'Year is out of valid range: 1400..9999'\n"
      "[T err] Invalid date: 'Day of month value is out of range 1..31'\n"
      "[T err] Invalid date: 'Day of month value is out of range 1..31'\n"
      "[T err] Invalid date: 'bad lexical cast: source type value could not be interpreted as target'\n";
  EXPECT_EQ(mask_time(slurp(user_folder() / "error_log.txt")).rfind(expected, 0), 0u);
  // log.txt takes them too, before the services start.
  expect_normal_log(mask_time(slurp(user_folder() / "log.txt")), expected);
}

TEST_F(velloran_test, config_dir_places_the_user_data) {
  struct case_t {
    std::vector<std::string> arguments;
    stdfs::path folder;  // where log.txt must be
    std::string console; // how the console names it
  };
  const std::string abs = (root / "a" / "b").string();
  const std::vector<case_t> cases{
      // An absolute folder, created with its missing parents.
      {{"--config-dir=" + abs}, root / "a" / "b" / "Velloran", "\"" + abs + "/Velloran\""},
      // The first occurrence with a value wins.
      {{"--config-dir=" + (root / "first").string(), "--config-dir=" + (root / "second").string()},
       root / "first" / "Velloran", "\"" + (root / "first").string() + "/Velloran\""},
      // Without a value the option is skipped: SDL's folder.
      {{"--config-dir"}, user_folder(), "\"" + user_folder().string() + "/\""},
      // A bare name is a folder in the current one.
      {{"--config-dir=bare"}, work() / "bare" / "Velloran", "\"./bare/Velloran\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const run_result r = run(c.arguments);
    EXPECT_EQ(r.status, 0) << r.err;
    expect_normal_log(mask_time(slurp(c.folder / "log.txt")));
    EXPECT_NE(r.err.find("User data stored at " + c.console), std::string::npos) << r.err;
    stdfs::remove_all(c.folder);
  }
  EXPECT_FALSE(stdfs::exists(root / "second"));
}

TEST_F(velloran_test, an_empty_config_dir_ends_the_run_with_a_failure) {
  const run_result r = run({"--config-dir="});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, title_sequence);
  EXPECT_NE(r.err.find("The option --config-dir needs a folder: its value is empty."), std::string::npos) << r.err;
  EXPECT_EQ(created(), std::vector<std::string>{});
}

// A file stands where a folder is needed: at the option's folder, or at a folder above it.
TEST_F(velloran_test, uncreatable_user_folder_falls_back_to_a_private_temporary_folder) {
  { std::ofstream(root / "plain") << "not a folder"; }
  for (const stdfs::path& option : {root / "plain", root / "plain" / "sub"}) {
    SCOPED_TRACE(option);
    const run_result r = run({"--config-dir=" + option.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Unable to create directory for user data \"" + (option / "Velloran").string() + "\"."),
              std::string::npos)
        << r.err;

    std::vector<stdfs::path> fallbacks(stdfs::directory_iterator(tmp()), stdfs::directory_iterator{});
    ASSERT_EQ(fallbacks.size(), 1u);
    const stdfs::path folder = fallbacks.front();
    EXPECT_EQ(folder, tmp() / ("velloran-" + std::to_string(::geteuid())));
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_NE(r.err.find("Falling back to \"" + folder.string() + "\""), std::string::npos) << r.err;
    // Those two lines came before the log files opened; the game then runs from the fallback, and
    // its title tells the player.
    expect_normal_log(mask_time(slurp(folder / "log.txt")));
    EXPECT_EQ(matching_lines(slurp(folder / "log.txt"), {"Title notice"}),
              std::vector<std::string>{
                  "Title notice: Saved games go to a temporary folder this time, which the system may empty."});
    // The next start finds the same folder again, with what the first one left there.
    stdfs::create_directories(folder / "shared");
    { std::ofstream(folder / "shared" / "kept") << "kept"; }
    EXPECT_EQ(run({"--config-dir=" + option.string()}).status, 0);
    EXPECT_EQ(std::vector<stdfs::path>(stdfs::directory_iterator(tmp()), stdfs::directory_iterator{}), fallbacks);
    EXPECT_EQ(slurp(folder / "shared" / "kept"), "kept");
    stdfs::remove_all(folder);
  }
}

// SDL cannot make its preference folder (the data home is a file) and names none, or names one that
// a file stands in: the log names the folder that was tried, and the game falls back.
TEST_F(velloran_test, an_unusable_data_home_is_named_in_the_log) {
  { std::ofstream(root / "plain") << "not a folder"; }
  stdfs::create_directories(root / "home_with_a_file" / "Fenmoor");
  { std::ofstream(root / "home_with_a_file" / "Fenmoor" / "Velloran") << "not a folder"; }
  for (const char* data_home : {"plain", "home_with_a_file"}) {
    SCOPED_TRACE(data_home);
    const run_result r =
        run({}, true, "Entering level: 'title'", {{"XDG_DATA_HOME", (root / data_home).string()}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Unable to create directory for user data \"" +
                         (root / data_home / "Fenmoor" / "Velloran").string() + "\"."),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Falling back to"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("user data \"\""), std::string::npos) << r.err;
  }
  EXPECT_EQ(slurp(root / "home_with_a_file" / "Fenmoor" / "Velloran"), "not a folder");
}

TEST_F(velloran_test, the_title_screen_runs_until_a_quit_request_unwinds_the_start_up) {
  const run_result r = run({});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string log = slurp(user_folder() / "log.txt");
  EXPECT_EQ(matching_lines(log, {"In main", "SDL initialized.", "display settings loaded.", "Opened display",
                                 "Display initialized.", "ound system", "Scripts loaded.", "title screen",
                                 "resetting game", "Entering level", "Closed sdl audio device.", "nput",
                                 "Returning from main"}),
            (std::vector<std::string>{"In main", "(SDL) SDL initialized.", "display settings loaded.",
                                      "Opened display with driver 'software'.", "Display initialized.",
                                      "Sound system initialized.", "Scripts loaded.", "Running title screen...",
                                      "<<<< resetting game >>>>>", "Entering level: 'title'",
                                      "Shutting down sound system...", "Closed sdl audio device.",
                                      "Sound system successfully shut down.", "Shutting down input...",
                                      "Input successfully shut down.", "<<<< resetting game >>>>>",
                                      "Returning from main..."}));
  // The unconfigured driver "opengl3" is tried first: the window is made twice.
  EXPECT_EQ(matching_lines(log, {"Creating window"}),
            std::vector<std::string>(2, "Creating window \"Velloran Demo v1.1.1\"..."));
}

TEST_F(velloran_test, on_an_x_display_the_title_screen_opens_with_opengl3) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display (DISPLAY is not set)";
  const run_result r = run({}, true, "Entering level: 'title'", {{"SDL_VIDEO_DRIVER", "x11"}});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string log = slurp(user_folder() / "log.txt");
  if (log.find("Opened display with driver 'software'.") != std::string::npos)
    GTEST_SKIP() << "this X server offers no OpenGL 3";
  EXPECT_EQ(matching_lines(log, {"Creating window", "Opened display", "Entering level"}),
            (std::vector<std::string>{"Creating window \"Velloran Demo v1.1.1\"...",
                                      "Opened display with driver 'opengl3'.", "Entering level: 'title'"}));
}

TEST_F(velloran_test, an_empty_save_slot_on_the_command_line_starts_a_new_game) {
  const run_result r = run({"--load-slot=0"}, true, "Entering level: 'demo'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(matching_lines(slurp(user_folder() / "log.txt"),
                           {"Auto-loading", "new game", "Entering level", "title screen"}),
            (std::vector<std::string>{"Auto-loading slot 0", "Starting new game...", "Entering level: 'demo'"}));
}

TEST_F(velloran_test, a_new_game_runs_its_frames_with_the_meadows_music_and_saves_on_quit) {
  const run_result r = run({"--load-slot=0"}, true, "Music heard first: 'main'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(matching_lines(slurp(user_folder() / "log.txt"), {"Entering level", "Music heard", "Autosave"}),
            (std::vector<std::string>{"Entering level: 'demo'", "Music heard first: 'main'", "Autosave into slot 0",
                                      "Autosave into slot 0 with a thumbnail"}));
  // The slot file is there, and the same option now loads it.
  ASSERT_TRUE(stdfs::exists(user_folder() / "shared" / "slot000.tallow_saved_game"));
  const run_result again = run({"--load-slot=0"}, true, "Music heard first: 'main'");
  EXPECT_EQ(again.status, 0) << again.err;
  const std::string log = slurp(user_folder() / "log.txt");
  EXPECT_EQ(matching_lines(log, {"Auto-loading", "Loading game", "new game", "could not be loaded", "Autosave"}),
            (std::vector<std::string>{"Auto-loading slot 0", "Loading game...", "Autosave into slot 0 with a thumbnail"}));
}

// A closed terminal or its quit key: the same quit save as SIGTERM, and a normal end.
TEST_F(velloran_test, hangup_and_quit_signals_save_the_game_like_a_quit_request) {
  for (const int number : {SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(number);
    stdfs::remove_all(user_folder());
    game_process game({"--load-slot=0"}, work(),
                      {{"HOME", home().string()}, {"TMPDIR", tmp().string()}, {"XDG_DATA_HOME", data().string()}});
    ASSERT_TRUE(game.wait_for_console("Music heard first: 'main'", 1, std::chrono::seconds(120)));
    game.signal(number);
    const run_result r = game.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(matching_lines(slurp(user_folder() / "log.txt"), {"Autosave"}),
              (std::vector<std::string>{"Autosave into slot 0", "Autosave into slot 0 with a thumbnail"}));
    EXPECT_TRUE(stdfs::exists(user_folder() / "shared" / "slot000.tallow_saved_game"));
  }
}

TEST_F(velloran_test, an_imported_saved_game_goes_to_the_first_free_slot_and_is_played) {
  // A saved game of this build, made by a first run and taken elsewhere; slots 0 to 4 are taken.
  const run_result first = run({"--load-slot=0"}, true, "Music heard first: 'main'");
  ASSERT_EQ(first.status, 0) << first.err;
  const stdfs::path shared = user_folder() / "shared";
  const stdfs::path elsewhere = tmp() / "from_a_friend.tallow_saved_game";
  stdfs::copy_file(shared / "slot000.tallow_saved_game", elsewhere);
  for (const char* name : {"slot001", "slot002", "slot003", "slot004"})
    stdfs::copy_file(elsewhere, shared / (std::string(name) + ".tallow_saved_game"));

  const run_result r = run({"--import", elsewhere.string()}, true, "Autoload finished.");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string log = slurp(user_folder() / "log.txt");
  EXPECT_EQ(matching_lines(log, {"mport", "...into", "Autosaving", "Autoload", "Loading game", "Autosave into slot 5"}),
            (std::vector<std::string>{"Importing saved game...", "...into slot 5",
                                      "Autosaving before loading imported saved game...",
                                      "Autoloading imported saved game...", "Loading game...", "Autoload finished.",
                                      "Autosave into slot 5 with a thumbnail"}));
  EXPECT_EQ(slurp(shared / "slot005.tallow_saved_game").substr(0, 17), slurp(elsewhere).substr(0, 17));
  EXPECT_FALSE(stdfs::exists(shared / "slot006.tallow_saved_game"));
}

// The lines of a log file without their time and level.
std::vector<std::string> log_messages(const std::string& log) { return matching_lines(log, {""}); }

// What a first start may say in the error log: the new user folder's own notices, and the window
// that the unavailable "opengl3" could not open before "software" took over.
bool first_run_message(const std::string& line) {
  return line == "Config file not found.  Attempting to create..." || line == "Persistent data store not found." ||
         line == "Failed to open window.";
}

TEST_F(velloran_test, a_first_start_logs_no_error_but_its_first_run_messages) {
  const run_result r = run({});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> errors = log_messages(slurp(user_folder() / "error_log.txt"));
  EXPECT_FALSE(errors.empty());
  for (const std::string& line : errors) EXPECT_TRUE(first_run_message(line)) << line;
  // Paths are logged as they are, from the root.
  const std::vector<std::string> writes = matching_lines(slurp(user_folder() / "log.txt"), {"Writing file"});
  ASSERT_FALSE(writes.empty());
  for (const std::string& line : writes)
    EXPECT_TRUE(line.starts_with("Writing file (asynchronously): '" + user_folder().string() + "/")) << line;
}

// The frame counter's text is kept from frame to frame; at the end it must let go of its fonts with
// everything else, or their release is reported as objects left uncollected.
TEST_F(velloran_test, the_frame_counter_shown_leaves_no_error_at_the_end) {
  stdfs::create_directories(user_folder());
  std::ofstream(user_folder() / "config") << "display.driver=software\ndisplay.full_screen=false\ndisplay.show_fps=true\n";
  const run_result r = run({}, true, "Music heard first");
  EXPECT_EQ(r.status, 0) << r.err;
  for (const std::string& line : log_messages(slurp(user_folder() / "error_log.txt")))
    EXPECT_TRUE(first_run_message(line)) << line;
}

TEST_F(velloran_test, save_slots_outside_0_to_63_are_logged_and_the_title_screen_shows) {
  const run_result r = run({"--load-slot=99", "--load-slot=-1", "--slot=abc"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string errors = slurp(user_folder() / "error_log.txt");
  EXPECT_EQ(matching_lines(errors, {"Ignoring"}),
            (std::vector<std::string>{"Ignoring --load-slot=99: a save slot is a whole number from 0 to 63.",
                                      "Ignoring --load-slot=-1: a save slot is a whole number from 0 to 63.",
                                      "Ignoring --slot=abc: a save slot is a whole number from 0 to 63."}));
  EXPECT_EQ(matching_lines(slurp(user_folder() / "log.txt"), {"Auto-loading", "title screen", "Entering level"}),
            (std::vector<std::string>{"Running title screen...", "Entering level: 'title'"}));
}

TEST_F(velloran_test, without_a_sound_device_one_line_says_that_sound_is_off) {
  // SDL's "disk" sound driver, told to write into a folder that does not exist: no device opens.
  const run_result r = run({}, true, "Entering level: 'title'",
                           {{"SDL_AUDIO_DRIVER", "disk"},
                            {"SDL_AUDIO_DISK_OUTPUT_FILE", (root / "missing" / "sound.raw").string()}});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> sound;
  for (const std::string& line : log_messages(slurp(user_folder() / "error_log.txt")))
    if (!first_run_message(line)) sound.push_back(line);
  ASSERT_EQ(sound.size(), 1u) << ::testing::PrintToString(sound);
  EXPECT_TRUE(sound[0].starts_with("Sound is off: Failed to open SDL audio device: ")) << sound[0];
  EXPECT_EQ(matching_lines(slurp(user_folder() / "log.txt"), {"Sound system initialized.", "Entering level"}),
            (std::vector<std::string>{"Sound system initialized.", "Entering level: 'title'"}));
}

TEST_F(velloran_test, without_a_display_one_line_says_that_the_game_needs_one) {
  // No X or Wayland display and no video driver named: SDL finds no video device.
  const run_result r = run({}, true, "Entering level: 'title'",
                           {{"SDL_VIDEO_DRIVER", std::nullopt}, {"DISPLAY", std::nullopt},
                            {"WAYLAND_DISPLAY", std::nullopt}});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err.find("Throw in function"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("exception"), std::string::npos) << r.err;
  const std::vector<std::string> errors = log_messages(slurp(user_folder() / "error_log.txt"));
  ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
  EXPECT_EQ(errors[0],
            "The game needs a display to show its window, and the video driver could not start: "
            "No available video device");
  EXPECT_EQ(matching_lines(r.err, {"needs a display"}), errors);
}

TEST_F(velloran_test, importing_a_missing_file_says_that_it_cannot_be_read) {
  const std::string missing = (root / "missing" / "file").string();
  const run_result r = run({"--import=" + missing}, true, "Cannot read the saved game");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(matching_lines(slurp(user_folder() / "error_log.txt"), {"saved game"}),
            std::vector<std::string>{"Cannot read the saved game " + missing + ": No such file or directory"});
}

TEST_F(velloran_test, a_missing_gamepad_database_ends_the_start_up_with_a_failure) {
  // Only the resource archive, which does not exist: "gamecontrollerdb.txt" is not there.
  const run_result r = run({"--res-only"});
  EXPECT_EQ(r.status, 1);
  const std::string log = slurp(user_folder() / "log.txt");
  EXPECT_NE(log.find("res/wendlark_demo.kelomira/gamecontrollerdb.txt"), std::string::npos) << log;
  // The player reads what happened in words and where the detail is; the place in the source where
  // it was thrown is in the error log only.
  const std::vector<std::string> said = matching_lines(r.err, {"had to stop"});
  ASSERT_EQ(said.size(), 1u) << r.err;
  EXPECT_EQ(said[0].rfind("The game had to stop: The file '", 0), 0u) << said[0];
  EXPECT_NE(said[0].find("gamecontrollerdb.txt' could not be found."), std::string::npos) << said[0];
  EXPECT_NE(r.err.find("The details are in " + (user_folder() / "error_log.txt").string() + "."), std::string::npos);
  EXPECT_EQ(r.err.find("Throw in function"), std::string::npos) << r.err;
  EXPECT_NE(slurp(user_folder() / "error_log.txt").find("Throw in function"), std::string::npos);
  EXPECT_EQ(matching_lines(log, {"In main", "SDL initialized.", "display", "input", "Returning from main"}),
            (std::vector<std::string>{"In main", "(SDL) SDL initialized.", "Returning from main..."}));
}

TEST(game_arguments, slots_imports_and_switches) {
  struct row {
    std::vector<std::string> arguments;
    bool auto_load;
    int slot;
    std::string import_path;
  };
  const row rows[] = {
      {{"--load-slot=5"}, true, 5, ""},
      {{"--slot=5"}, true, 5, ""},
      {{"--slot=+7"}, true, 7, ""},
      {{"--slot=063"}, true, 63, ""},
      {{"--load-slot=64"}, false, -1, ""},
      {{"--load-slot=-1"}, false, -1, ""},
      {{"--load-slot=x"}, false, -1, ""},
      {{"--load-slot=5a"}, false, -1, ""},
      {{"--load-slot="}, false, -1, ""},
      {{"--slot=99999999999"}, false, -1, ""},
      {{"--slot=5", "--slot=99"}, true, 5, ""},  // a value out of range changes nothing
      {{"--slot=5", "--slot=x", "--slot=9"}, true, 9, ""},
      {{"--import", "/saves/a"}, false, -1, "/saves/a"},
      {{"--import", "--slot=3"}, false, -1, "--slot=3"},  // the path is not read as an option
      {{"--import"}, false, -1, ""},
      {{"--import=/a", "--import=/b"}, false, -1, "/b"},
      {{"--config", "--slot=2"}, true, 2, ""},  // "--config" takes no value
      {{"--demo", "--driver=x", "slot=4"}, false, -1, ""},
  };
  for (const row& r : rows) {
    std::vector<std::string> arguments{"velloran"};
    arguments.insert(arguments.end(), r.arguments.begin(), r.arguments.end());
    const tallow::game_options o = tallow::parse_game_arguments(arguments);
    SCOPED_TRACE(r.arguments.back());
    EXPECT_EQ(o.auto_load, r.auto_load);
    EXPECT_EQ(o.slot, r.slot);
    EXPECT_EQ(o.import_path, r.import_path);
  }
  const tallow::game_options o = tallow::parse_game_arguments({"velloran", "--res-only", "--stress-test"});
  EXPECT_TRUE(o.res_only && o.stress_test);
}

TEST(velloran_binary, carries_the_serializable_classes_of_every_library) {
  // Nothing refers to the script language's class records by name; the executable must still hold
  // them, or saved games naming those classes could not be read.
  std::ifstream in(VELLORAN_EXECUTABLE, std::ios::binary);
  std::string binary(stdfs::file_size(VELLORAN_EXECUTABLE), '\0');
  ASSERT_TRUE(in.read(binary.data(), static_cast<std::streamsize>(binary.size())));
  for (const char* class_id : {"fenmoor::quillon::dict_object", "fenmoor::quillon::list_iterator",
                               "BOOST_IDENTITY_TYPE((quillon::vector_object<int, 2>))"}) {
    const std::string needle = std::string(class_id) + '\0';
    const auto found = std::search(binary.begin(), binary.end(),
                                   std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
    EXPECT_NE(found, binary.end()) << class_id;
  }
}

}  // namespace
}  // namespace fenmoor::app_testing
