#pragma once
// Shared set-up of the Pexil tests: the collector and serializer running, a fixed random seed, the
// demo data as the project path, the high-score folder in a temporary folder, and the sounds and
// achievements the game reports recorded instead of played.

#include <gtest/gtest.h>

#include <SDL3/SDL_hints.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/serialization/tests/object_streams.hpp"
#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "core/serialization/serializer.hpp"
#include "game_specific/pexil/game.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::pexil::testing {

inline std::vector<std::string> played_sounds;
inline std::vector<std::pair<std::string, std::int32_t>> achievements;
inline std::filesystem::path score_folder;

inline void record_sound(const qstring& name) { played_sounds.push_back(name.text()); }
inline void record_achievement(const qstring& name, std::int32_t v) { achievements.emplace_back(name.text(), v); }
inline std::filesystem::path test_config_dir(const std::string& application) {
  return score_folder.empty() ? std::filesystem::path() : score_folder / application;
}

constexpr std::uint32_t bit(int action) { return 1u << action; }
inline constexpr std::uint32_t yes_bit = 1u << action::yes;
inline constexpr std::uint32_t no_bit = 1u << action::no;

using demo_records = std::vector<std::vector<std::uint8_t>>;

class pexil_test : public ::testing::Test {
protected:
  pexil_test() {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
    if (!garbage_collector::get()) auto_init::initialize_all();
    fenmoor::seed_random(12345);
    played_sounds.clear();
    achievements.clear();
    score_folder = folder_.path();
    std::filesystem::create_directories(score_folder / "Pexil");
    set_config_dir_function(&test_config_dir);
    set_services({&record_sound, &record_achievement});
    fs::set_project_path(fs::native_path(std::filesystem::path(VELLORAN_SOURCE_DIR) / "data/wendlark_demo"));
  }
  ~pexil_test() override {
    set_services(default_services());
    set_config_dir_function(nullptr);
    score_folder.clear();
    fs::set_project_path(fs::path());
  }

  // A game in attract mode over the given demo records (six empty ones by default: the level-1
  // map is built, paused, with live random values).
  static gc_ptr<pexil_app> make_game(demo_records records = demo_records(demo_count)) {
    return gc_new<pexil_app>(std::move(records));
  }

  // From attract mode through the title and section menus into a new game from the section.
  static void start_game(pexil_app& g, int section = 0) {
    g.window = screen_attract;
    g.update(0, yes_bit);
    EXPECT_EQ(g.window, screen_title_menu);
    g.update(0, yes_bit);
    EXPECT_EQ(g.window, screen_section_menu);
    for (int k = 0; k < section; ++k) g.update(0, bit(action::down));
    g.update(0, yes_bit);
    EXPECT_EQ(g.window, screen_playing);
  }

  // Replaces the map with rows of "#" walls and "." dots (anything else empty), keeping the
  // player alone in slot 0 at cell (c, r).
  static void use_map(pexil_app& g, std::initializer_list<const char*> rows, int c = 0, int r = 0) {
    const int h = static_cast<int>(rows.size());
    const int w = static_cast<int>(std::string(*rows.begin()).size());
    g.map = multi_array<std::uint8_t, 2>(box<int, 2>{{0, 0}, {w, h}});
    int y = 0;
    for (const char* row : rows) {
      for (int x = 0; x < w; ++x) g.map(x, y) = row[x] == '#' ? map_wall : row[x] == '.' ? map_dot : map_empty;
      ++y;
    }
    g.objects.clear();
    g.objects.push_back(gc_new<Player>(&g, c, r));
    g.power_frames = 0;
    g.game_paused = false;
    g.demo_running = g.demo_recording = false;
  }

  fs::testing::temp_folder folder_;
};

// Writes an object as a stream in the given mode, and reads one back.
using ::fenmoor::stream_testing::read_stream;
using ::fenmoor::stream_testing::write_stream;

}  // namespace fenmoor::tallow::pexil::testing
