// The demo's own files damaged at random (a fixed seed, a few edits per file): the game reports a
// clear error and keeps running or stops cleanly; nothing crashes, and no saved game is lost.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/game_copy.hpp"
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/get_error_info.hpp>

#include "tallow1/game/level/tile_map.hpp"
#include "util/error.hpp"
#include "util/fs/path.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/tests/log_capture.hpp"
#include "util_managed/resource_cache.hpp"

namespace fenmoor::app_testing {
namespace {

using fs::testing::slurp;

// A damaged copy of the bytes: a few edits (a byte changed, a run deleted, a run repeated
// elsewhere) drawn from the random source; never empty.
std::string damaged_copy(std::string bytes, std::mt19937& random) {
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    const std::size_t at = random() % bytes.size();
    switch (random() % 3) {
      case 0: bytes[at] = static_cast<char>(random()); break;
      case 1: bytes.erase(at, 1 + random() % 16); break;
      default: bytes.insert(at, bytes.substr(random() % bytes.size(), 1 + random() % 16)); break;
    }
  }
  return bytes.empty() ? std::string("x") : bytes;
}

// Every demo map, damaged, read by the map loader (the tile sets are the demo's own): each one
// loads or fails with an error that names the map's file.
TEST(damaged_demo_data, maps_load_or_fail_with_an_error) {
  const std::filesystem::path maps = std::filesystem::path(VELLORAN_SOURCE_DIR) / "data" / "wendlark_demo" / "maps";
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::directory_iterator(maps))
    if (entry.path().extension() == ".map") files.emplace_back(entry.path().stem().string(), slurp(entry.path()));
  ASSERT_GE(files.size(), 2u);
  std::mt19937 random(4807);
  fenmoor::testing::cerr_capture quiet;  // the loader logs each failure
  int refused = 0;
  constexpr int rounds = 400;
  for (int round = 0; round < rounds; ++round) {
    const auto& [name, bytes] = files[static_cast<std::size_t>(round) % files.size()];
    resource_cache cache(fs::native_path(maps.parent_path()));
    try {
      // Reading the extent makes the map reach for its tile set.
      tallow::tile_map_t::load(cache, qstring(name), damaged_copy(bytes, random)).get_pixel_size();
    } catch (const parse_error& e) {
      ++refused;
      const std::string* file = boost::get_error_info<file_name_info>(e);
      EXPECT_TRUE(file && (*file == "maps/" + name + ".map" || file->find(".tileset") != std::string::npos))
          << boost::diagnostic_information(e);
    } catch (const error&) {
      ++refused;
    }
    cache.clear();
  }
  EXPECT_GT(refused, 0);
}

// The console markers by which a run shows where it got to.
const std::string playing = "Music heard first";
const std::string on_title = "Entering level: 'title'";

// Runs the game until it plays or shows the title screen (where a failed load ends too), or ends
// by itself; then asks it to quit.
run_result run_to_play_or_title(const game_copy& game, const std::vector<std::string>& arguments) {
  const std::unique_ptr<game_process> process = game.start(arguments);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!process->ended() && std::chrono::steady_clock::now() < until) {
    if (process->console_count(playing) > 0 || process->console_count(on_title) > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  process->signal(SIGTERM);
  return process->finish();
}

// Runs of the real game, each with one file damaged in a copy of the data or the user folder. Slot 1
// holds a saved game: a run that is not asked to load it leaves it as it is, one that loads it
// (and may save it again on quit) leaves a whole one; at the end it loads with the demo's data.
TEST(damaged_demo_data, the_game_reports_damage_and_ends_cleanly_and_keeps_the_saved_games) {
  game_copy game;
  const run_result first = game.run({"--load-slot=1"}, playing);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string saved = slurp(game.slot_file(1));
  // Slot 1 as the last run left it: a run that loads and plays it may save it again on quitting.
  std::string slot1 = saved;
  const std::filesystem::path error_log = game.user_folder() / "error_log.txt";
  const std::filesystem::path config = game.user_folder() / "config";
  const std::filesystem::path store = game.user_folder() / "shared" / "persist.dat";

  // Settings as a player's configuration holds them after a visit to the options.
  const std::string settings =
      "achievements.show=true\naudio.effects=on\naudio.music=on\naudio.music_volume=80\n"
      "audio.sound_effect_volume=70\ndisplay.brightness=256\ndisplay.colorblind=false\ndisplay.driver=software\n"
      "display.full_screen=false\ndisplay.maximized=false\ndisplay.screen_res=default\n"
      "display.window_res=800x600\ndyslexic-font=false\nhaptic=true\ninput.cancel=defend\n"
      "input.keyboard.jump=raw_key.SPACE\ninput.tap_walk=false\nlanguage=en\n";

  struct damage {
    std::string what;  // a data file, or in the user folder "config", "store", "slot" or "slot header" (slot 0)
    std::vector<std::string> arguments;  // the run
  };
  const std::vector<damage> cases{
      {"slot", {"--load-slot=0"}},
      {"slot", {"--load-slot=0"}},
      {"slot header", {"--load-slot=0"}},
      {"slot header", {"--load-slot=0"}},
      {"maps/demo.map", {"--load-slot=2"}},
      {"maps/demo.map", {"--load-slot=1"}},
      {"maps/title.map", {}},
      {"scripts/demo.script", {"--load-slot=2"}},
      {"scripts/demo.script", {"--load-slot=1"}},
      {"scripts/00_title.script", {}},
      {"quillon/main.quillon", {}},
      {"config", {"--load-slot=2"}},
      {"config", {}},
      {"store", {"--load-slot=1"}},
  };
  std::mt19937 random(4811);
  for (const damage& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(game.slot_file(0));
    std::filesystem::remove(game.slot_file(2));
    std::filesystem::remove(error_log);
    std::string damaged_slot;
    if (c.what == "slot") {
      damaged_slot = damaged_copy(saved, random);
    } else if (c.what == "slot header") {
      // The project name, the summary flag and the thumbnail's length and first bytes.
      damaged_slot = damaged_copy(saved.substr(0, 48), random) + saved.substr(48);
    }
    if (!damaged_slot.empty()) {
      std::ofstream(game.slot_file(0), std::ios::binary) << damaged_slot;
    } else if (c.what == "config") {
      std::ofstream(config, std::ios::binary) << damaged_copy(settings, random);
    } else if (c.what == "store") {
      std::ofstream(store, std::ios::binary) << damaged_copy(slurp(store), random);
    } else {
      game.replace_data_file(c.what, damaged_copy(game.data_file(c.what), random));
    }

    const run_result r = run_to_play_or_title(game, c.arguments);
    // Ended by itself or by the quit request: no signal, no time-out, no sanitizer report.
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.err;
    EXPECT_FALSE(console_shows_a_crash(r.err)) << r.err;
    // A run that failed says why.
    if (r.status == 1) {
      EXPECT_FALSE(slurp(error_log).empty());
    }
    // Whether the run loaded the saved game it was given. Its music is no sign of that: the title
    // screen, where a failed load ends, plays music too, and may start it before the quit request
    // is taken.
    const bool loaded = r.err.find("Loading game...") != std::string::npos &&
                        r.err.find("could not be loaded") == std::string::npos;
    if (!damaged_slot.empty()) {
      // A damaged saved game is loaded, or left as it is for the player: never replaced by a new game.
      EXPECT_EQ(r.err.find("Starting new game..."), std::string::npos) << r.err;
      if (!loaded) EXPECT_EQ(slurp(game.slot_file(0)), damaged_slot);
      else EXPECT_EQ(slot_file_state(game.slot_file(0)), "valid") << r.err;
    }
    if (c.arguments == std::vector<std::string>{"--load-slot=1"}) {
      EXPECT_EQ(slot_file_state(game.slot_file(1)), "valid");
      slot1 = slurp(game.slot_file(1));
    } else {
      EXPECT_EQ(slurp(game.slot_file(1)), slot1);
    }
    // How the run ended, for the record.
    std::cout << "[ damaged  ] " << c.what << (c.arguments.empty() ? "" : " " + c.arguments.front()) << ": "
              << (r.err.find(playing) != std::string::npos ? "played"
                  : r.err.find(on_title) != std::string::npos ? "title screen"
                                                              : "stopped")
              << ", exit status " << r.status << "\n";

    if (c.what.find('/') != std::string::npos) game.restore_data_file(c.what);
    std::filesystem::remove(config);
  }

  // With the demo's data whole again, the saved game in slot 1 loads and plays.
  const run_result last = game.run({"--load-slot=1"}, playing);
  EXPECT_EQ(last.status, 0) << last.err;
  EXPECT_NE(last.err.find("Loading game..."), std::string::npos) << last.err;
  EXPECT_EQ(last.err.find("could not be loaded"), std::string::npos) << last.err;
}

}  // namespace
}  // namespace fenmoor::app_testing
