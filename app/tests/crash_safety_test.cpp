// The built game killed (SIGKILL) while it saves, many times at different moments: every slot file
// is whole afterwards, holding the game saved before the kill or one saved since, and the game
// starts into it.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <regex>
#include <string>
#include <thread>

#include "app/tests/game_copy.hpp"
#include "util/fs/tests/temp_folder.hpp"

namespace fenmoor::app_testing {
namespace {

using fs::testing::slurp;

TEST(crash_safety, a_game_killed_while_it_saves_leaves_every_slot_whole) {
  game_copy game;
  const std::string script = game.data_file("scripts/demo.script");
  const std::string saving = with_a_save_every_frame(script);
  ASSERT_NE(saving, script) << "the demo level has no zone to save from";
  game.replace_data_file("scripts/demo.script", saving);

  // The folder writer names the file as it starts each write.
  const std::string writing = "slot000.tallow_saved_game'";
  constexpr int rounds = 12;
  std::string other;  // slot 5: a saved game no run touches
  int inside = 0;     // kills that fell inside a write
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::unique_ptr<game_process> process = game.start({"--load-slot=0"});
    const std::size_t writes = 2 + static_cast<std::size_t>(round % 5);
    if (!process->wait_for_console(writing, writes, std::chrono::seconds(120))) {
      const run_result r = process->finish();
      FAIL() << "the game did not save " << writes << " times:\n" << r.err;
    }
    if (round % 3 == 2) {
      // A quit request: the game saves once more, with a thumbnail, and shuts down; killed during that.
      process->signal(SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(round * 9 % 60));
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(round * 700 % 3000));
    }
    process->signal(SIGKILL);
    const run_result r = process->finish();
    EXPECT_FALSE(console_shows_a_crash(r.err)) << r.err;
    // The game started into the slot it was given: a new game first, then the saved one.
    EXPECT_NE(r.err.find(round == 0 ? "Starting new game..." : "Loading game..."), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("could not be loaded"), std::string::npos) << r.err;

    ASSERT_EQ(slot_file_state(game.slot_file(0)), "valid");
    // The writer's temporary file is left only by a kill between its creation and the rename.
    std::filesystem::path temporary = game.slot_file(0);
    temporary += ".new";
    if (std::filesystem::exists(temporary)) ++inside;
    if (round == 0) {
      other = slurp(game.slot_file(0));
      std::filesystem::copy_file(game.slot_file(0), game.slot_file(5));
    }
    EXPECT_EQ(slurp(game.slot_file(5)), other);
  }

  // The slot the last kill left is played on with the demo's own data, and saved on quit.
  game.restore_data_file("scripts/demo.script");
  const run_result last = game.run({"--load-slot=0"}, "Music heard first");
  EXPECT_EQ(last.status, 0) << last.err;
  EXPECT_NE(last.err.find("Loading game..."), std::string::npos) << last.err;
  EXPECT_EQ(last.err.find("could not be loaded"), std::string::npos) << last.err;
  EXPECT_EQ(slot_file_state(game.slot_file(0)), "valid");
  EXPECT_EQ(slot_file_state(game.slot_file(5)), "valid");

  std::cout << "[ kills    ] " << rounds << " kills, " << inside << " of them inside a write of the slot\n";
}

}  // namespace
}  // namespace fenmoor::app_testing
