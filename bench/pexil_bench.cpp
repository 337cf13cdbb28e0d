// Cost of the Pexil arcade game's path search and of drawing one frame, each as a ratio:
//
// - "passes_per_search": the pass-by-pass search (up to 252 sweeps over the map, the way the
//   monsters' answer is defined) divided by the game's breadth-first search, on the 24 x 24 maps of
//   levels 29 and 45, from every open cell to the player's start.
// - "frame_per_blit": one whole frame of the game (play field, objects, status box) divided by one
//   blit of a 640 x 480 bitmap onto the same 640 x 480 canvas.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "game_specific/pexil/game.hpp"
#include "game_specific/pexil/tests/path_by_passes.hpp"
#include "glasswing/bitmap_data.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"

namespace {

using namespace fenmoor;
using namespace fenmoor::tallow::pexil;
using clock_type = std::chrono::steady_clock;

std::filesystem::path no_folder(const std::string&) { return {}; }

gc_ptr<pexil_app> game_at(int level) {
  static const bool started = [] {
    if (!garbage_collector::get()) auto_init::initialize_all();
    set_config_dir_function(&no_folder);
    set_services({[](const qstring&) {}, [](const qstring&, std::int32_t) {}});
    fs::set_project_path(fs::native_path(std::filesystem::path(VELLORAN_SOURCE_DIR) / "data/wendlark_demo"));
    return true;
  }();
  (void)started;
  const gc_ptr<pexil_app> g = gc_new<pexil_app>(std::vector<std::vector<std::uint8_t>>(demo_count));
  g->level = level;
  g->load_map();
  g->build_level();
  return g;
}

template <class Search>
double seconds_for_all_cells(const pexil_app& g, Search search) {
  const vector<int, 2> target = g.player_cell();
  const auto start = clock_type::now();
  for (int r = 0; r < g.map.height(); ++r)
    for (int c = 0; c < g.map.width(); ++c)
      if (!g.wall_at(c, r)) benchmark::DoNotOptimize(search(c, r, target.x, target.y));
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

void BM_path_search(benchmark::State& state) {
  const gc_ptr<pexil_app> g = game_at(static_cast<int>(state.range(0)));
  double fast = 0, passes = 0;
  for (auto _ : state) {
    fast += seconds_for_all_cells(*g, [&](int a, int b, int c, int d) { return g->path_direction(a, b, c, d); });
    passes += seconds_for_all_cells(
        *g, [&](int a, int b, int c, int d) { return testing::path_by_passes(g->map, a, b, c, d); });
  }
  state.counters["passes_per_search"] = passes / fast;
  state.counters["us_per_search"] =
      1e6 * fast / (static_cast<double>(state.iterations()) * g->map.width() * g->map.height());
}
BENCHMARK(BM_path_search)->Arg(28)->Arg(44)->Unit(benchmark::kMillisecond);

void BM_frame(benchmark::State& state) {
  const gc_ptr<pexil_app> g = game_at(static_cast<int>(state.range(0)));
  g->game_paused = false;
  glasswing::bitmap canvas(640, 480);
  canvas.data()->allocate_pixels();
  glasswing::bitmap full(640, 480);
  full.data()->allocate_pixels();
  const glasswing::draw_context context(canvas);
  double frame = 0, blit = 0;
  for (auto _ : state) {
    auto start = clock_type::now();
    g->draw(context);
    frame += std::chrono::duration<double>(clock_type::now() - start).count();
    start = clock_type::now();
    context.draw(full);
    blit += std::chrono::duration<double>(clock_type::now() - start).count();
  }
  state.counters["frame_per_blit"] = frame / blit;
}
BENCHMARK(BM_frame)->Arg(0)->Arg(44)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
