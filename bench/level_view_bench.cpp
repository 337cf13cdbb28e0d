// One frame of the level view on the software display driver: the demo map (four layers, two
// zones, a repeating background, lamps and water) through a 1280 x 640 view. Warm: every chunk
// bitmap cached. Cold: the cache emptied before each frame (the emptying is not timed). Pan: the
// view moves 8 pixels a frame across the map and back, regions entering as they do in play. Each
// reports milliseconds per frame (median and worst) and the ratio of the median to one full-view
// opaque bitmap blit through the same driver, measured in the same run.
//
// Run pinned to one core, under X so that the window is 1280 x 640:
//   xvfb-run -s "-screen 0 1920x1080x24" taskset -c 2 build/release/bench/level_view_bench

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "glasswing/bitmap.hpp"
#include "glasswing/display.hpp"
#include "glasswing/display_config.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/level/chunk_bitmap_cache.hpp"
#include "tallow1/game/level/level_view.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/level/tests/demo_view_level.hpp"
#include "tallow1/game/level/tests/level_files_support.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "util/config.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"

namespace {

using namespace fenmoor;
using clock_type = std::chrono::steady_clock;

class bench_host : public tallow::world_host {
public:
  gc_ptr<tallow::level_state> current_level() const override { return level; }
  qstring active_zone() const override { return qstring("valley"); }
  bool is_playing() const override { return true; }
  box<int, 2> camera_view() const override { return {}; }
  std::vector<qstring> camera_focus_zones() const override { return {qstring("cave")}; }
  gc_ptr<tallow::level_state> level;
};

struct scene {
  scene() {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "velloran_level_view_bench";
    std::filesystem::create_directories(folder / "bitmaps");
    std::filesystem::create_directories(folder / "user");
    std::ofstream(folder / "bitmaps" / "window_icon.bitmap", std::ios::binary)
        << tallow::level_test::bitmap_file(16, 16, 0x00C08040u);
    fs::set_project_path(fs::native_path(folder));
    config::set_folder(fs::native_path(folder / "user"));
    // SDL's dummy desktop is 1024 wide; under X (xvfb-run) the window gets the full 1280 x 640.
    if (!std::getenv("DISPLAY")) SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) throw std::runtime_error(SDL_GetError());
    tallow::display_config c;
    c.full_screen = 0;
    c.window_res = {1280, 640};
    c.driver = "software";
    c.apply(false);

    level = tallow::demo_view::make_level(VELLORAN_SOURCE_DIR);
    host.level = level;
    tallow::set_world_host(&host);
    const auto set = [](const char* name, int v) { tallow::get_game_var(qstring::intern(name)) = quillon::value(v); };
    set("brightness", 255);
    set("base_ambient_light", 0);
    set("water_level", 700 * 8);
    blit_ms = measure_blit();
  }

  tallow::camera::view view_at(int x, int y) const {
    tallow::camera::view v;
    v.visible = {{x * 256, y * 256}, {(x + 1280) * 256, (y + 640) * 256}};
    v.view_min = v.visible.min;
    v.view_max = v.visible.max;
    return v;
  }

  double measure_blit() {
    glasswing::bitmap full(1280, 640);
    full.data()->allocate_pixels();
    for (int y = 0; y < 640; ++y)
      for (int x = 0; x < 1280; ++x) full.data()->pixels(x, y) = 0x00406080u + static_cast<std::uint32_t>(x ^ y);
    full.data()->pixels_changed();
    std::vector<double> t;
    for (int i = 0; i < 300; ++i) {
      const auto start = clock_type::now();
      glasswing::current_draw_context().blit(full, glasswing::blend_over);
      t.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
      glasswing::present_frame();
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
  }

  bench_host host;
  gc_ptr<tallow::level_state> level;
  double blit_ms = 0;
};

scene& the_scene() {
  static scene* s = new scene;
  return *s;
}

void report(benchmark::State& state, std::vector<double>& t) {
  std::sort(t.begin(), t.end());
  const double median = t[t.size() / 2];
  state.counters["median_ms"] = median;
  state.counters["worst_ms"] = t.back();
  state.counters["blit_ms"] = the_scene().blit_ms;
  state.counters["ratio_to_blit"] = median / the_scene().blit_ms;
  state.counters["clip_w"] = glasswing::current_clip_box().width();
  state.counters["clip_h"] = glasswing::current_clip_box().height();
}

template <class Before, class ViewOf>
void run_frames(benchmark::State& state, Before before, ViewOf view_of) {
  scene& s = the_scene();
  std::vector<double> t;
  int frame = 0;
  tallow::draw_level_view(*s.level, view_of(frame));  // the first frame sets up zone visibility
  glasswing::present_frame();
  for (auto _ : state) {
    state.PauseTiming();
    before();
    state.ResumeTiming();
    const tallow::camera::view v = view_of(++frame);
    const auto start = clock_type::now();
    tallow::draw_level_view(*s.level, v);
    t.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    state.PauseTiming();
    glasswing::present_frame();
    state.ResumeTiming();
  }
  report(state, t);
}

void BM_frame_warm(benchmark::State& state) {
  run_frames(state, [] {}, [](int frame) {
    tallow::camera::view v = the_scene().view_at(300, 200);
    v.frame = frame;
    return v;
  });
}

void BM_frame_cold(benchmark::State& state) {
  run_frames(state, [] { tallow::chunk_bitmap_cache::clear(); }, [](int frame) {
    tallow::camera::view v = the_scene().view_at(300, 200);
    v.frame = frame;
    return v;
  });
}

void BM_frame_pan(benchmark::State& state) {
  tallow::chunk_bitmap_cache::clear();
  run_frames(state, [] {}, [](int frame) {
    // 0 .. 768 pixels and back (the map is 2048 pixels wide), 8 pixels a frame.
    const int p = (frame * 8) % 1536;
    tallow::camera::view v = the_scene().view_at(p <= 768 ? p : 1536 - p, 200);
    v.frame = frame;
    return v;
  });
}

BENCHMARK(BM_frame_warm)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_frame_cold)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_frame_pan)->Iterations(400)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
