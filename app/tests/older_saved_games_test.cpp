// The built game given saved games of an older build: one it can continue goes on without a script
// error; one it cannot is refused where the player starts it from (a slot, an import), and the
// quit that follows saves nothing over it.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tests/game_copy.hpp"
#include "util/fs/tests/temp_folder.hpp"

namespace fenmoor::app_testing {
namespace {

using fs::testing::slurp;

const std::filesystem::path fixtures = VELLORAN_SOURCE_DIR "/brindle/tests/saved_games";
const std::string refused = "made by an older version of the game";

// Starts the game, waits until its console holds `marker` (or two minutes pass) and quits it as a
// player closing the window does.
run_result run_until(const game_copy& game, const std::vector<std::string>& arguments, const std::string& marker) {
  const std::unique_ptr<game_process> process = game.start(arguments);
  process->wait_for_console(marker, 1, std::chrono::minutes(2));
  process->signal(SIGTERM);
  return process->finish();
}

void put_in_slot(const game_copy& game, const std::string& fixture) {
  std::filesystem::create_directories(game.slot_file(0).parent_path());
  std::filesystem::copy_file(fixtures / fixture, game.slot_file(0));
}

TEST(older_saved_games, a_save_the_game_can_continue_plays_without_script_errors_and_saves_on_quit) {
  game_copy game;
  put_in_slot(game, "older_build_walked.tallow_saved_game");
  const run_result r = run_until(game, {"--load-slot=0"}, "Music heard first");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("Script error"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("not an object"), std::string::npos) << r.err;
  EXPECT_EQ(slot_file_state(game.slot_file(0)), "valid");
  EXPECT_NE(slurp(game.slot_file(0)), slurp(fixtures / "older_build_walked.tallow_saved_game"));
}

TEST(older_saved_games, a_save_the_game_cannot_continue_is_refused_and_left_as_it_is) {
  const std::string file = (fixtures / "older_build_plain_player.tallow_saved_game").string();
  {
    SCOPED_TRACE("from its slot");
    game_copy game;
    put_in_slot(game, "older_build_plain_player.tallow_saved_game");
    const run_result r = run_until(game, {"--load-slot=0"}, refused);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("The saved game in slot 0 was " + refused), std::string::npos) << r.err;
    EXPECT_EQ(slurp(game.slot_file(0)), slurp(file));
  }
  {
    SCOPED_TRACE("imported");
    game_copy game;
    const run_result r = run_until(game, {"--import=" + file}, "Invalid saved game");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(refused), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(game.slot_file(0)));
  }
}

}  // namespace
}  // namespace fenmoor::app_testing
