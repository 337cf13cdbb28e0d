// One frame of the game screen on the software display driver: a new game of the demo data (its
// "new_game" handler enters the demo level, where the real player stands with its pony tail), after
// 60 updates (the fade-in done, the camera settled). BM_game_draw times game::draw (the level view,
// the post-draw pass, the status bar, the overlays); BM_status_bar times draw_status_bar alone.
// Each reports milliseconds per frame (median and worst) and the ratio of the median to one
// full-screen opaque bitmap blit through the same driver, measured in the same run.
//
// Run pinned to one core, under X so that the window is 1280 x 720 (SDL's dummy desktop is 1024
// wide; "clip_w" and "clip_h" show the screen drawn):
//   xvfb-run -s "-screen 0 1920x1080x24" taskset -c 2 build/release/bench/game_draw_bench

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "brindle/player_character.hpp"
#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "glasswing/bitmap.hpp"
#include "glasswing/display.hpp"
#include "glasswing/display_config.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/driver/game_hosts.hpp"
#include "tallow1/game/driver/game_screen.hpp"
#include "tallow1/game/driver/game_shell.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/status_bar.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/game/expression_builtins.hpp"
#include "tallow1/game/level.hpp"
#include "tallow1/game/script_registries.hpp"
#include "tallow1/game/scripting_environment.hpp"
#include "tallow1/interaction/script_loader.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "tallow1/interaction/world_sprite_source.hpp"
#include "text_layout/font_library.hpp"
#include "util/config.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util/managed/persistent_data.hpp"
#include "util/managed/resource_cache.hpp"

namespace {

using namespace fenmoor;
using clock_type = std::chrono::steady_clock;

double milliseconds(clock_type::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct scene {
  scene() {
    if (!garbage_collector::get()) auto_init::initialize_all();
    const std::filesystem::path user = std::filesystem::temp_directory_path() / "velloran_game_draw_bench";
    std::filesystem::create_directories(user);
    config::set_folder(fs::native_path(user));
    fs::set_project_path(demo);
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

    tallow::game::install_hosts();
    tallow::brindle::install_player_character();
    tallow::set_level_resource_cache(&cache);
    tallow::set_sprite_cache(&cache);
    tallow::install_world_sprite_source();
    tallow::install_expression_builtins();
    tallow::get_scripting_environment();
    tallow::load_all_scripts();
    tallow::game::set_game_shell({nullptr, "Velloran Demo\nBenchmark"});
    tallow::game::run_title_screen(qstring());
    if (!tallow::game::get_current_level()) throw std::runtime_error("the new game entered no level");
    for (int i = 0; i < 60; ++i) {
      tallow::game::update(true);
      glasswing::present_frame();
    }
    blit_ms = measure_blit();
  }

  double measure_blit() {
    const box<int, 2> clip = glasswing::current_clip_box();
    glasswing::bitmap full(clip.width(), clip.height());
    full.data()->allocate_pixels();
    for (int y = 0; y < clip.height(); ++y)
      for (int x = 0; x < clip.width(); ++x)
        full.data()->pixels(x, y) = 0x00406080u + static_cast<std::uint32_t>(x ^ y);
    full.data()->pixels_changed();
    std::vector<double> t;
    for (int i = 0; i < 300; ++i) {
      glasswing::draw_context context = glasswing::current_draw_context();
      context.translate(clip.min);
      const auto start = clock_type::now();
      context.blit(full, glasswing::blend_over);
      t.push_back(milliseconds(clock_type::now() - start));
      glasswing::present_frame();
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
  }

  fs::path demo = fs::native_path(VELLORAN_SOURCE_DIR "/data/wendlark_demo");
  resource_cache cache{demo};
  double blit_ms = 0;
};

scene& the_scene() {
  static scene* s = new scene;  // kept: the game outlives the benchmarks
  return *s;
}

template <class Draw>
void run_frames(benchmark::State& state, Draw draw) {
  scene& s = the_scene();
  std::vector<double> t;
  for (auto _ : state) {
    const auto start = clock_type::now();
    draw();
    t.push_back(milliseconds(clock_type::now() - start));
    state.PauseTiming();
    glasswing::present_frame();
    state.ResumeTiming();
  }
  std::sort(t.begin(), t.end());
  const double median = t[t.size() / 2];
  state.counters["median_ms"] = median;
  state.counters["worst_ms"] = t.back();
  state.counters["blit_ms"] = s.blit_ms;
  state.counters["ratio_to_blit"] = median / s.blit_ms;
  state.counters["clip_w"] = glasswing::current_clip_box().width();
  state.counters["clip_h"] = glasswing::current_clip_box().height();
}

void BM_game_draw(benchmark::State& state) {
  run_frames(state, [] { tallow::game::draw(0); });
}

void BM_status_bar(benchmark::State& state) {
  run_frames(state, [] { tallow::game::draw_status_bar(); });
}

BENCHMARK(BM_game_draw)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_status_bar)->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
