#pragma once
// The game of the frame benchmarks: a new game in save slot 0 of a fresh user folder on the software
// display driver in a 1280 x 720 window (SDL's dummy video driver without DISPLAY), as the game starts one in an empty
// slot, after 60 updates (the fade-in done, the camera settled); the timers of its frames (wall and
// thread CPU clocks); and the peers measured in the same run: one full-screen opaque bitmap blit
// through the same driver and a memcpy of a buffer of the screen's size.

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "brindle/critters/horse.hpp"
#include "brindle/player_character.hpp"
#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "glasswing/bitmap.hpp"
#include "glasswing/display.hpp"
#include "glasswing/display_config.hpp"
#include "glasswing/display_impl.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/level/chunk_bitmap_cache.hpp"
#include "tallow1/game/driver/game_hosts.hpp"
#include "tallow1/game/driver/game_screen.hpp"
#include "tallow1/game/driver/game_shell.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/level_entry.hpp"
#include "tallow1/game/driver/saved_game.hpp"
#include "tallow1/game/driver/speech_bubble.hpp"
#include "tallow1/game/driver/status_bar.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/game/script/expression_builtins.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "tallow1/game/script/scripting_environment.hpp"
#include "tallow1/interaction/input_system.hpp"
#include "tallow1/interaction/script_loader.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "tallow1/interaction/world_sprite_source.hpp"
#include "text_layout/font_library.hpp"
#include "util/config.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util/process.hpp"
#include "util_managed/persistent_data.hpp"
#include "util_managed/resource_cache.hpp"

namespace fenmoor::bench_game {

using clock_type = std::chrono::steady_clock;

inline double milliseconds(clock_type::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The page faults the calling thread has taken (new memory touched the first time).
inline long thread_page_faults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt + u.ru_majflt;
}

// The calling thread's CPU time in milliseconds.
inline double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Wall and CPU milliseconds of each timed piece.
struct timings {
  std::vector<double> wall, cpu;
  template <class F> void time(F f) {
    const auto start = clock_type::now();
    const double cpu_start = thread_cpu_ms();
    f();
    cpu.push_back(thread_cpu_ms() - cpu_start);
    wall.push_back(milliseconds(clock_type::now() - start));
  }
  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
  static double worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
};

// The run's user folder, made fresh: its "shared" subfolder holds the save slots.
inline const std::filesystem::path& user_folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "velloran_game_bench_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary user folder");
    std::filesystem::create_directories(std::filesystem::path(pattern) / "shared");
    return std::filesystem::path(pattern);
  }();
  return folder;
}

inline const fs::path& shared_folder() {
  static const fs::path path = fs::native_path(user_folder() / "shared");
  return path;
}

struct game_scene {
  // The game started on the project folder `project_folder` (its data folder).
  explicit game_scene(const fs::path& project_folder) : project(project_folder), cache(project_folder) {
    // As the game's start sets it, before anything is allocated for the game.
    keep_freed_memory();
    if (!garbage_collector::get()) auto_init::initialize_all();
    const std::filesystem::path& user = user_folder();
    config::set_folder(fs::native_path(user));
    fs::set_project_path(project);
    auto& fonts = text_layout::font_library::instance();
    fonts.font_src = fs::project_path() / "font_src";
    fonts.font_maps = fs::project_path() / "font_maps";
    persistent_data::set_folder(fs::native_path(user));

    if (!std::getenv("DISPLAY")) SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) throw std::runtime_error(SDL_GetError());
    tallow::display_config c;
    c.full_screen = 0;
    c.window_res = {1280, 720};
    c.driver = "software";
    c.apply(false);
    // The window is made no larger than the desktop, and SDL's dummy video driver has a desktop of
    // 1024 x 768 whatever is asked of it. The benchmarks draw the screen of a 1280 x 720 window
    // everywhere: the window is made that size as a player resizes it (SDL keeps no window within
    // the desktop but for the maximum size the game gives it), and the game takes the size over.
    if (glasswing::display_impl* driver = glasswing::display_instance->driver()) {
      SDL_SetWindowMaximumSize(driver->window, 0, 0);
      SDL_SetWindowSize(driver->window, 1280, 720);
      SDL_SyncWindow(driver->window);
      c.apply(true);
    }

    // The game's own seams, as it installs them at start: the levels' people speak in bubbles and
    // ride horses.
    tallow::game::install_hosts();
    tallow::install_speech_bubbles();
    tallow::brindle::install_player_character();
    tallow::brindle::critters::install_horse();
    tallow::set_level_resource_cache(&cache);
    tallow::set_sprite_cache(&cache);
    tallow::install_world_sprite_source();
    tallow::install_expression_builtins();
    tallow::get_scripting_environment();
    tallow::load_all_scripts();
    tallow::game::set_game_shell({&shared_folder, "Velloran Demo\nBenchmark"});
    // The keyboard and its bindings, as the game starts them: the status bar's hints name keys.
    tallow::input_sys::start_input();
    tallow::game::start(tallow::saved_game::read_summary(0));
    if (!tallow::game::get_current_level()) throw std::runtime_error("the new game entered no level");
    for (int i = 0; i < 60; ++i) {
      tallow::game::update(true);
      glasswing::present_frame();
    }
    blit_ms = measure_blit();
    memcpy_ms = measure_memcpy();
  }

  double measure_memcpy() const {
    const box<int, 2> clip = glasswing::current_clip_box();
    const std::size_t n = static_cast<std::size_t>(clip.width()) * static_cast<std::size_t>(clip.height());
    std::vector<std::uint32_t> from(n, 0x00406080u), to(n);
    timings t;
    for (int i = 0; i < 300; ++i) {
      t.time([&] { std::memcpy(to.data(), from.data(), n * sizeof(std::uint32_t)); });
      benchmark::DoNotOptimize(to.data());
      benchmark::ClobberMemory();
    }
    return timings::median(t.cpu);
  }

  double measure_blit() {
    const box<int, 2> clip = glasswing::current_clip_box();
    glasswing::bitmap full(clip.width(), clip.height());
    full.data()->allocate_pixels();
    for (int y = 0; y < clip.height(); ++y)
      for (int x = 0; x < clip.width(); ++x)
        full.data()->pixels(x, y) = 0x00406080u + static_cast<std::uint32_t>(x ^ y);
    full.data()->pixels_changed();
    timings t;
    for (int i = 0; i < 300; ++i) {
      glasswing::draw_context context = glasswing::current_draw_context();
      context.translate(clip.min);
      t.time([&] { context.blit(full, glasswing::blend_over); });
      glasswing::present_frame();
    }
    return timings::median(t.cpu);
  }

  fs::path project;
  resource_cache cache;
  double blit_ms = 0;    // CPU milliseconds, median
  double memcpy_ms = 0;  // CPU milliseconds, median
};

// The main function of a game benchmark: runs the benchmarks, then removes the user folder.
inline int run_benchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The autosaves' writes are queued to the folder's writer thread: finish them before removing it.
  fs::flush_all_archives();
  std::error_code ec;
  std::filesystem::remove_all(user_folder(), ec);
  return 0;
}

}  // namespace fenmoor::bench_game
