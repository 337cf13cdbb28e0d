// The built game started on damaged copies of the demo data and of the user folder, one fault per
// run: a missing map, a missing or broken sound, a damaged persistent store, a language without
// files (or no language at all), a folder where a slot file belongs, a slot that cannot be written.
// Each run goes on or ends as a player can follow, with a message that names the fault; nothing
// crashes and no saved game is lost.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/game_copy.hpp"
#include "util/fs/tests/temp_folder.hpp"

namespace fenmoor::app_testing {
namespace {

using fs::testing::slurp;

const std::string game_playing = "Music heard first";
const std::string title_entered = "Entering level: 'title'";

// Starts the game and waits until its console holds `marker` (or it ends, or two minutes pass),
// then asks it to quit; the result of the whole run.
run_result run_until_console_shows(const game_copy& game, const std::vector<std::string>& arguments,
                                   const std::string& marker, std::size_t times = 1) {
  const std::unique_ptr<game_process> process = game.start(arguments);
  process->wait_for_console(marker, times, std::chrono::seconds(120));
  process->signal(SIGTERM);
  return process->finish();
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A level whose map cannot be read is named, and the game goes back to the title screen; without a
// title map there is nothing to go back to, and the game stops with the message.
TEST(game_faults, a_missing_map_is_reported_and_the_game_returns_to_the_title) {
  game_copy game;
  std::filesystem::remove(game.data_folder() / "maps" / "demo.map");
  const run_result new_game = run_until_console_shows(game, {"--load-slot=2"}, "back to the title screen");
  EXPECT_EQ(new_game.status, 0) << new_game.err;
  EXPECT_FALSE(console_shows_a_crash(new_game.err)) << new_game.err;
  EXPECT_NE(new_game.err.find("The level 'demo' could not be read; back to the title screen."), std::string::npos)
      << new_game.err;
  EXPECT_NE(new_game.err.find("maps/demo.map"), std::string::npos) << new_game.err;
  EXPECT_NE(new_game.err.find(title_entered, new_game.err.find("could not be read")), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(game.slot_file(2)));

  std::filesystem::remove(game.data_folder() / "maps" / "title.map");
  const run_result title = game.run({}, std::nullopt);
  EXPECT_EQ(title.status, 1) << title.err;
  EXPECT_FALSE(console_shows_a_crash(title.err)) << title.err;
  EXPECT_NE(title.err.find("The level 'title' could not be read."), std::string::npos) << title.err;
  EXPECT_NE(slurp(game.user_folder() / "error_log.txt").find("The level 'title' could not be read."),
            std::string::npos);
}

// The first splash of a new game plays a sound whose file is missing, or holds no Opus: logged once
// by its name, and the game plays on.
TEST(game_faults, a_missing_or_broken_sound_is_logged_once_and_the_game_goes_on) {
  game_copy game;
  const std::string splash = "sounds/water_splash_small_item_01.opus";
  for (const bool missing : {true, false}) {
    SCOPED_TRACE(missing ? "missing" : "broken");
    std::filesystem::remove(game.slot_file(1));
    if (missing) std::filesystem::remove(game.data_folder() / splash);
    else game.replace_data_file(splash, "these bytes are not Opus");
    const std::string reported = "Unable to load the sound 'water_splash_small_item_01'";
    const std::unique_ptr<game_process> process = game.start({"--load-slot=1"});
    ASSERT_TRUE(process->wait_for_console(reported, 1, std::chrono::seconds(120)));
    // The game goes on: it is still running a few seconds later, and then quits normally.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_FALSE(process->ended());
    process->signal(SIGTERM);
    const run_result r = process->finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(console_shows_a_crash(r.err)) << r.err;
    EXPECT_EQ(r.err.find("Exception in game::update"), std::string::npos) << r.err;
    EXPECT_EQ(occurrences(r.err, reported), 1u) << r.err;
    // Each complaint of the decoder names the file it read.
    EXPECT_EQ(occurrences(r.err, "OP_ENOTFORMAT"), occurrences(r.err, "Sound file '" + splash + "': OP_ENOTFORMAT"));
    EXPECT_EQ(occurrences(r.err, "OP_ENOTFORMAT") > 0, !missing) << r.err;
    EXPECT_EQ(slot_file_state(game.slot_file(1)), "valid");
  }
}

// A damaged persistent store is kept beside it under another name, and the game starts with an
// empty one; a key setting that is not a key leaves the store unused (and the file as it is).
TEST(game_faults, a_damaged_persistent_store_is_kept_aside_and_the_game_starts) {
  game_copy game;
  const run_result first = game.run({"--load-slot=1"}, game_playing);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::filesystem::path store = game.user_folder() / "shared" / "persist.dat";
  const std::filesystem::path kept = game.user_folder() / "shared" / "persist.dat.damaged";
  const std::string good = slurp(store);
  ASSERT_EQ(good.at(0), '\0');
  std::string flipped = good;
  flipped[0] = '\x01';
  for (const std::string& damaged : {flipped, std::string("b=\n"), std::string("x=@@@\n")}) {
    SCOPED_TRACE(damaged.substr(0, 8));
    std::filesystem::remove(kept);
    { std::ofstream(store, std::ios::binary) << damaged; }
    const run_result r = game.run({"--load-slot=1"}, game_playing);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 4000);
    EXPECT_FALSE(console_shows_a_crash(r.err)) << r.err.substr(0, 4000);
    EXPECT_NE(r.err.find(game_playing), std::string::npos);
    EXPECT_EQ(occurrences(r.err, "kept as 'persist.dat.damaged'"), 1u) << r.err.substr(0, 4000);
    EXPECT_EQ(slurp(kept), damaged);
    // The store works again, and no damaged line was copied whole into the logs.
    EXPECT_EQ(slurp(store).at(0), '\0');
    EXPECT_LT(std::filesystem::file_size(game.user_folder() / "log.txt"), 1'000'000u);
    EXPECT_LT(std::filesystem::file_size(game.user_folder() / "error_log.txt"), 1'000'000u);
  }

  // A line without "=", a long one too (a megabyte, within what a store may hold), is skipped and the
  // other lines load: nothing is kept aside, the store is written back without it, and the line
  // reaches the logs cut short.
  std::filesystem::remove(kept);
  { std::ofstream(store, std::ios::binary) << std::string(1'000'000, 'z') + "\nkept_value=1\n"; }
  const run_result skipped = game.run({"--load-slot=1"}, game_playing);
  EXPECT_EQ(skipped.status, 0) << skipped.err.substr(0, 4000);
  EXPECT_NE(skipped.err.find("Invalid line in persistent data store: 'zzz"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(kept));
  EXPECT_EQ(slurp(store).at(0), '\0');
  EXPECT_LT(std::filesystem::file_size(game.user_folder() / "log.txt"), 1'000'000u);
  EXPECT_LT(std::filesystem::file_size(game.user_folder() / "error_log.txt"), 1'000'000u);

  { std::ofstream(store, std::ios::binary) << good; }
  { std::ofstream(game.user_folder() / "config", std::ios::app) << "persistent_data.key=not a key\n"; }
  const run_result r = game.run({"--load-slot=1"}, game_playing);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("The setting 'persistent_data.key' is not 64 hexadecimal digits"), std::string::npos);
  EXPECT_EQ(r.err.find("Persistent data store corrupted!"), std::string::npos) << "the store is fine";
  EXPECT_EQ(slurp(store), good);
}

// A language without files shows the English ones; a setting that is no language name (a megabyte
// long too, within what a config file may hold) is read as English and never becomes part of a file
// name.
TEST(game_faults, a_language_without_files_or_no_language_name_falls_back_to_english) {
  game_copy game;
  const std::filesystem::path config = game.user_folder() / "config";
  const std::vector<std::pair<std::string, std::string>> cases{
      {"de", "No start-up hints for the language 'de'; using English."},
      {"../../etc", "The setting 'language' is not a language name"},
      {"\xff\xfe\x01x", "The setting 'language' is not a language name"},
      {std::string(1'000'000, 'k'), "The setting 'language' is not a language name"},
  };
  for (const auto& [language, message] : cases) {
    SCOPED_TRACE(language.substr(0, 12));
    std::filesystem::create_directories(game.user_folder());
    { std::ofstream(config, std::ios::binary) << "language=" << language << "\n"; }
    const run_result r = game.run({}, title_entered);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 4000);
    EXPECT_FALSE(console_shows_a_crash(r.err)) << r.err.substr(0, 4000);
    EXPECT_NE(r.err.find(title_entered), std::string::npos);
    EXPECT_EQ(occurrences(r.err, message), 1u) << r.err.substr(0, 4000);
    EXPECT_EQ(r.err.find("etc.txt"), std::string::npos);
    EXPECT_LT(std::filesystem::file_size(game.user_folder() / "log.txt"), 1'000'000u);
  }
}

// A folder where a slot file belongs is a damaged slot: never taken for an empty one, never written
// over by a new game, and no stray file is left beside it.
TEST(game_faults, a_folder_in_a_slots_place_is_a_damaged_slot) {
  game_copy game;
  const std::filesystem::path slot = game.slot_file(1);
  std::filesystem::create_directories(slot / "inside");
  const run_result r = run_until_console_shows(game, {"--load-slot=1"}, title_entered);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("The saved game in slot 1 cannot be read; it is left as it is."), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Starting new game..."), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_directory(slot / "inside"));
  EXPECT_FALSE(std::filesystem::exists(slot.string() + ".new"));
}

// Saves that cannot reach the slot file (the writer cannot make its new file: a folder stands in
// its place; running as root, a read-only folder would not stop it) are shown to the player once
// per cause, and the slot keeps the game saved before.
TEST(game_faults, a_save_that_fails_is_shown_once_and_the_slot_kept) {
  game_copy game;
  const run_result first = game.run({"--load-slot=1"}, game_playing);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string saved = slurp(game.slot_file(1));
  ASSERT_EQ(slot_file_state(game.slot_file(1)), "valid");

  game.replace_data_file("scripts/demo.script", with_a_save_every_frame(game.data_file("scripts/demo.script")));
  std::filesystem::create_directories(game.slot_file(1).string() + ".new/blocked");
  const std::string failed = "The game could not be saved (slot001.tallow_saved_game): Is a directory";
  const std::unique_ptr<game_process> process = game.start({"--load-slot=1"});
  ASSERT_TRUE(process->wait_for_console(failed, 1, std::chrono::seconds(120)));
  // Many more saves fail while the game runs on.
  process->wait_for_console("Failed to open file", 10, std::chrono::seconds(60));
  process->signal(SIGTERM);
  const run_result r = process->finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GE(occurrences(r.err, "Failed to open file"), 10u);
  EXPECT_EQ(occurrences(r.err, "The game could not be saved"), 1u) << r.err;
  EXPECT_EQ(slurp(game.slot_file(1)), saved);
}

// A file size limit (ulimit -f) below the size of a saved game: each save fails as on a full disk,
// is reported, and leaves neither a damaged slot nor a partial new file; the game plays on and quits
// normally. (The console goes to a file under the same limit, so the test reads the error log.)
TEST(game_faults, a_file_size_limit_fails_the_save_not_the_game) {
  game_copy game;
  const run_result first = game.run({"--load-slot=1"}, game_playing);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string saved = slurp(game.slot_file(1));
  ASSERT_EQ(slot_file_state(game.slot_file(1)), "valid");
  ASSERT_GT(saved.size(), 24u * 1024u);

  game.replace_data_file("scripts/demo.script", with_a_save_every_frame(game.data_file("scripts/demo.script")));
  const std::filesystem::path limited = game.program().parent_path() / "limited";
  std::ofstream(limited) << "#!/bin/bash\nulimit -f 24\nexec '" << game.program().string() << "' \"$@\"\n";
  std::filesystem::permissions(limited, std::filesystem::perms::owner_all);
  const std::filesystem::path error_log = game.user_folder() / "error_log.txt";
  const std::string failed = "The game could not be saved (slot001.tallow_saved_game): File too large";
  game_process process({"--load-slot=1"}, game.program().parent_path().parent_path() / "work", game.env(), limited);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!process.ended() && std::chrono::steady_clock::now() < until &&
         slurp(error_log).find(failed) == std::string::npos)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_FALSE(process.ended()) << "the game ended under the limit:\n" << slurp(error_log);
  std::this_thread::sleep_for(std::chrono::seconds(1));  // more saves fail meanwhile
  process.signal(SIGTERM);
  const run_result r = process.finish();
  EXPECT_EQ(r.status, 0) << slurp(error_log);
  EXPECT_NE(slurp(error_log).find(failed), std::string::npos);
  EXPECT_EQ(slurp(game.slot_file(1)), saved);
  EXPECT_FALSE(std::filesystem::exists(game.slot_file(1).string() + ".new"));
}

}  // namespace
}  // namespace fenmoor::app_testing
