// One frame of the game screen on the software display driver: a new game of the demo data in save
// slot 0 of a fresh user folder, as the game starts one in an empty slot (its "new_game" handler
// enters the demo level, where the real player stands with its pony tail; the autosaves go into
// that slot), after 60 updates (the fade-in done, the camera settled). The folder is removed at the
// end.
//   BM_game_draw   game::draw (the level view, the post-draw pass, the status bar, the overlays);
//   BM_game_frame  the same plus present_frame (the picture sent to the window, the buffer cleared):
//                  goal at most 2 ms;
//   BM_fade_frame  BM_game_frame during a screen fade: the brightness changes on every frame, so every
//                  picture of the world is drawn through a new colour matrix: goal no dearer than
//                  BM_game_frame;
//   BM_present     present_frame alone, of a full-screen picture that differs from the one shown:
//                  the picture sent to the window (about one memcpy) and the buffer cleared;
//   BM_status_bar  draw_status_bar alone, its caption unchanged: goal at most 0.05 ms;
//   BM_walk        the player carried across every level of the demo 4 pixels a tick, each level
//                  entered with a cold chunk cache, one update, draw and present per tick: goal no
//                  frame over 8 ms (counted by the wall clock and by the thread's CPU clock); also the
//                  most bytes the chunk bitmap cache held ("chunk_cache_peak_mib"), each level's
//                  frames over 8 ms, worst and median frame ("<level>_over_8ms", "<level>_worst_ms",
//                  "<level>_median_ms", each also "..._cpu"), the update alone per level
//                  ("<level>_update_worst_cpu_ms"), and the worst update of a
//                  tick, of the walk and of the station (the train's first spawn): the walk's worst
//                  by processor time ("worst_update_cpu_ms", its wall time "worst_update_ms", its
//                  level "worst_update_level"), and apart from it the worst by the wall clock
//                  ("worst_update_wall_ms", its processor time "worst_update_wall_cpu_ms", its level
//                  "worst_update_wall_level"), which on a busy machine is mostly time the thread
//                  waited for the processor; the page faults
//                  of each level's walk and of the whole walk ("<level>_page_faults",
//                  "walk_page_faults": new memory touched the first time in play), the main heap
//                  at the end ("heap_mib", of it free "heap_free_mib") and the process's peak
//                  resident memory ("max_rss_mib").
//                  VELLORAN_WALK_SLOW_UPDATE_MS=N prints each tick whose update took over N ms
//                  of CPU time, with its level and x; VELLORAN_WALK_SLOW_FRAME_MS=N prints each
//                  frame over N ms of CPU or wall time with its split into update, draw and present (CPU
//                  and wall), its page faults and context switches, and its start on the monotonic clock (to find its samples in a
//                  profile: `perf record -k CLOCK_MONOTONIC`); the log's lines (loads, collections) come before the frame that
//                  made them. Each level's walk starts with a "walk: <level>" line.
// Each reports milliseconds per frame, median and worst, by the wall clock and by the thread's CPU
// clock (the CPU figures hold on a busy machine), and the ratio of the median to two peers measured
// in the same run: one full-screen opaque bitmap blit through the same driver, and memcpy of a
// buffer of the screen's size.
//
// Run pinned to one core. Without DISPLAY the game runs on SDL's dummy video driver, whose desktop
// is 1024 wide ("clip_w" and "clip_h" show the screen drawn); under X the window is 1280 x 720 and
// the picture goes through SDL's software renderer into the window's framebuffer:
//   taskset -c 2 build/bench/bench/game_draw_bench
//   xvfb-run -s "-screen 0 1920x1080x24" taskset -c 2 build/bench/bench/game_draw_bench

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

namespace {

using namespace fenmoor;
using clock_type = std::chrono::steady_clock;

double milliseconds(clock_type::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The page faults the calling thread has taken (new memory touched the first time).
long thread_page_faults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt + u.ru_majflt;
}

// The calling thread's CPU time in milliseconds.
double thread_cpu_ms() {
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
const std::filesystem::path& user_folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "velloran_game_draw_bench_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary user folder");
    std::filesystem::create_directories(std::filesystem::path(pattern) / "shared");
    return std::filesystem::path(pattern);
  }();
  return folder;
}

const fs::path& shared_folder() {
  static const fs::path path = fs::native_path(user_folder() / "shared");
  return path;
}

struct scene {
  scene() {
    // As the game's start sets it, before anything is allocated for the game.
    keep_freed_memory();
    if (!garbage_collector::get()) auto_init::initialize_all();
    const std::filesystem::path& user = user_folder();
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

  fs::path demo = fs::native_path(VELLORAN_SOURCE_DIR "/data/wendlark_demo");
  resource_cache cache{demo};
  double blit_ms = 0;    // CPU milliseconds, median
  double memcpy_ms = 0;  // CPU milliseconds, median
};

scene& the_scene() {
  static scene* s = new scene;  // kept: the game outlives the benchmarks
  return *s;
}

void report(benchmark::State& state, const timings& t) {
  const scene& s = the_scene();
  const double cpu = timings::median(t.cpu);
  state.counters["median_ms"] = timings::median(t.wall);
  state.counters["worst_ms"] = timings::worst(t.wall);
  state.counters["median_cpu_ms"] = cpu;
  state.counters["worst_cpu_ms"] = timings::worst(t.cpu);
  state.counters["blit_ms"] = s.blit_ms;
  state.counters["memcpy_ms"] = s.memcpy_ms;
  state.counters["ratio_to_blit"] = cpu / s.blit_ms;
  state.counters["ratio_to_memcpy"] = cpu / s.memcpy_ms;
  state.counters["clip_w"] = glasswing::current_clip_box().width();
  state.counters["clip_h"] = glasswing::current_clip_box().height();
}

// Times draw; the present after it is timed as well when with_present.
template <class Draw>
void run_frames(benchmark::State& state, Draw draw, bool with_present) {
  the_scene();
  timings t;
  for (auto _ : state) {
    if (with_present) {
      t.time([&] {
        draw();
        glasswing::present_frame();
      });
    } else {
      t.time(draw);
      state.PauseTiming();
      glasswing::present_frame();
      state.ResumeTiming();
    }
  }
  report(state, t);
}

void BM_game_draw(benchmark::State& state) {
  run_frames(state, [] { tallow::game::draw(0); }, false);
}

void BM_game_frame(benchmark::State& state) {
  run_frames(state, [] { tallow::game::draw(0); }, true);
}

void BM_fade_frame(benchmark::State& state) {
  int step = 0;
  run_frames(
      state,
      [&step] {
        tallow::game::get_game_var(qstring::intern("brightness")) = quillon::value(std::int32_t{255 - step++ % 192});
        tallow::game::draw(0);
      },
      true);
  tallow::game::get_game_var(qstring::intern("brightness")) = quillon::value(std::int32_t{255});
}

// Sending a finished frame alone: each frame is a full-screen opaque picture, two of them in turn
// (so that no frame repeats the one on the screen), drawn untimed; the present and the clear after
// it are timed.
void BM_present(benchmark::State& state) {
  the_scene();
  const box<int, 2> clip = glasswing::current_clip_box();
  std::vector<glasswing::bitmap> pictures;
  for (std::uint32_t tint : {0x00204060u, 0x00604020u}) {
    glasswing::bitmap& b = pictures.emplace_back(clip.width(), clip.height());
    b.data()->allocate_pixels();
    for (int y = 0; y < clip.height(); ++y)
      for (int x = 0; x < clip.width(); ++x) b.data()->pixels(x, y) = tint + static_cast<std::uint32_t>((x ^ y) & 0x1F);
    b.data()->pixels_changed();
  }
  timings t;
  std::size_t frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    glasswing::draw_context context = glasswing::current_draw_context();
    context.translate(clip.min);
    context.blit(pictures[frame++ % pictures.size()], glasswing::blend_over);
    state.ResumeTiming();
    t.time([] { glasswing::present_frame(); });
  }
  report(state, t);
}

void BM_status_bar(benchmark::State& state) {
  run_frames(state, [] { tallow::game::draw_status_bar(); }, false);
}

// The player carried across each level of the demo at the height of its entry, 4 pixels a tick,
// from the west edge to the east edge: every region is met for the first time on the way (entering
// a level empties the chunk cache; the first level's is emptied here). One update, draw and present
// per tick. Entering and the 30 ticks after it (the fade-in, the camera settling at the west edge)
// are not timed: they are a level entry, not a walk.
void BM_walk(benchmark::State& state) {
  the_scene();
  timings t;
  int over_8ms = 0, over_8ms_cpu = 0;
  std::size_t cache_peak = 0;
  long walk_faults = 0;
  const char* slow_env = std::getenv("VELLORAN_WALK_SLOW_UPDATE_MS");
  const double slow_update_ms = slow_env ? std::atof(slow_env) : -1.0;
  const char* slow_frame_env = std::getenv("VELLORAN_WALK_SLOW_FRAME_MS");
  const double slow_frame_ms = slow_frame_env ? std::atof(slow_frame_env) : -1.0;
  double draw_cpu_ms = 0, present_cpu_ms = 0, draw_ms = 0, present_ms = 0;
  clock_type::time_point frame_start;
  // With slow frames printed: the frame's page faults and context switches (waiting, as for the
  // window system, or preempted by another thread), which tell a slow frame's own work from the
  // machine's.
  rusage frame_usage_start{}, frame_usage_end{};
  // The update alone, timed inside each frame: a first spawn or a load in play shows here. The
  // worst of the whole walk and of the station (where the train comes in) are reported.
  double update_ms = 0, update_cpu_ms = 0;
  double worst_update_ms = 0, worst_update_cpu_ms = 0, station_update_ms = 0, station_update_cpu_ms = 0;
  double worst_wall_update_ms = 0, worst_wall_update_cpu_ms = 0;
  int worst_update_level = -1, worst_wall_update_level = -1;
  const auto frame = [&] {
    if (slow_frame_ms >= 0) getrusage(RUSAGE_THREAD, &frame_usage_start);
    const auto start = frame_start = clock_type::now();
    const double cpu_start = thread_cpu_ms();
    tallow::game::update(true);
    update_cpu_ms = thread_cpu_ms() - cpu_start;
    update_ms = milliseconds(clock_type::now() - start);
    const auto draw_start = clock_type::now();
    const double draw_cpu_start = thread_cpu_ms();
    tallow::game::draw(0);
    draw_cpu_ms = thread_cpu_ms() - draw_cpu_start;
    draw_ms = milliseconds(clock_type::now() - draw_start);
    const auto present_start = clock_type::now();
    const double present_cpu_start = thread_cpu_ms();
    glasswing::present_frame();
    present_cpu_ms = thread_cpu_ms() - present_cpu_start;
    present_ms = milliseconds(clock_type::now() - present_start);
    if (slow_frame_ms >= 0) getrusage(RUSAGE_THREAD, &frame_usage_end);
  };
  const char* const levels[] = {"demo", "depths", "curios", "station", "crypt", "arena", "vault0", "vault1", "vault2"};
  for (auto _ : state) {
    bool first = true;
    for (int level_index = 0; level_index < static_cast<int>(std::size(levels)); ++level_index) {
      const char* const name = levels[level_index];
      if (first)
        tallow::chunk_bitmap_cache::clear();
      else
        tallow::game::enter_level(qstring(name), qstring("e0"));
      first = false;
      const gc_ptr<tallow::level_state> level = tallow::current_running_level();
      const gc_ptr<tallow::character> p = tallow::game::player.get();
      if (!level || !level->tile_map || !p) {
        state.SkipWithError("no running level or no player");
        return;
      }
      const int width = level->tile_map.lock()->get_pixel_size().x;
      const int y = p->pos.y;
      for (int i = 0; i < 30; ++i) {
        tallow::teleport(*p, {16 * 8, y}, true);
        frame();
      }
      double update_worst = 0;
      const std::size_t level_first_frame = t.wall.size();
      const long faults_before = thread_page_faults();
      if (slow_frame_ms >= 0 || slow_update_ms >= 0) std::fprintf(stderr, "walk: %s\n", name);
      for (int x = 16; x < width - 16; x += 4) {
        tallow::teleport(*p, {x * 8, y}, true);
        t.time(frame);
        if (slow_frame_ms >= 0 && (t.cpu.back() > slow_frame_ms || t.wall.back() > slow_frame_ms))
          std::fprintf(stderr,
                       "slow frame: %s x=%d cpu %.2f ms (update %.2f, draw %.2f, present %.2f), wall %.2f ms "
                       "(update %.2f, draw %.2f, present %.2f), page faults %ld, switches %ld waiting + %ld preempted, "
                       "started at %.6f s\n",
                       name, x, t.cpu.back(), update_cpu_ms, draw_cpu_ms, present_cpu_ms, t.wall.back(), update_ms,
                       draw_ms, present_ms,
                       (frame_usage_end.ru_minflt + frame_usage_end.ru_majflt) -
                           (frame_usage_start.ru_minflt + frame_usage_start.ru_majflt),
                       frame_usage_end.ru_nvcsw - frame_usage_start.ru_nvcsw,
                       frame_usage_end.ru_nivcsw - frame_usage_start.ru_nivcsw,
                       std::chrono::duration<double>(frame_start.time_since_epoch()).count());
        update_worst = std::max(update_worst, update_cpu_ms);
        if (slow_update_ms >= 0 && update_cpu_ms > slow_update_ms)
          std::fprintf(stderr, "slow update: %s x=%d %.2f ms\n", name, x, update_cpu_ms);
        if (update_cpu_ms > worst_update_cpu_ms) {
          worst_update_ms = update_ms;
          worst_update_cpu_ms = update_cpu_ms;
          worst_update_level = level_index;
        }
        if (update_ms > worst_wall_update_ms) {
          worst_wall_update_ms = update_ms;
          worst_wall_update_cpu_ms = update_cpu_ms;
          worst_wall_update_level = level_index;
        }
        if (std::strcmp(name, "station") == 0) {
          station_update_ms = std::max(station_update_ms, update_ms);
          station_update_cpu_ms = std::max(station_update_cpu_ms, update_cpu_ms);
        }
        if (t.wall.back() > 8.0) ++over_8ms;
        if (t.cpu.back() > 8.0) ++over_8ms_cpu;
        cache_peak = std::max(cache_peak, tallow::chunk_bitmap_cache::bytes());
      }
      state.counters[std::string(name) + "_update_worst_cpu_ms"] = update_worst;
      state.counters[std::string(name) + "_page_faults"] = static_cast<double>(thread_page_faults() - faults_before);
      walk_faults += thread_page_faults() - faults_before;
      // The level's frames alone: how many over 8 ms, the worst and the median.
      const std::vector<double> level_wall(t.wall.begin() + static_cast<std::ptrdiff_t>(level_first_frame), t.wall.end());
      const std::vector<double> level_cpu(t.cpu.begin() + static_cast<std::ptrdiff_t>(level_first_frame), t.cpu.end());
      const auto over_8 = [](const std::vector<double>& v) {
        return static_cast<double>(std::count_if(v.begin(), v.end(), [](double ms) { return ms > 8.0; }));
      };
      state.counters[std::string(name) + "_over_8ms"] = over_8(level_wall);
      state.counters[std::string(name) + "_over_8ms_cpu"] = over_8(level_cpu);
      state.counters[std::string(name) + "_worst_ms"] = timings::worst(level_wall);
      state.counters[std::string(name) + "_worst_cpu_ms"] = timings::worst(level_cpu);
      state.counters[std::string(name) + "_median_ms"] = timings::median(level_wall);
      state.counters[std::string(name) + "_median_cpu_ms"] = timings::median(level_cpu);
    }
  }
  report(state, t);
  state.counters["frames"] = static_cast<double>(t.wall.size());
  state.counters["frames_over_8ms"] = over_8ms;
  state.counters["frames_over_8ms_cpu"] = over_8ms_cpu;
  state.counters["worst_update_ms"] = worst_update_ms;
  state.counters["worst_update_cpu_ms"] = worst_update_cpu_ms;
  state.counters["worst_update_level"] = worst_update_level;  // index into the walk's level list
  state.counters["worst_update_wall_ms"] = worst_wall_update_ms;
  state.counters["worst_update_wall_cpu_ms"] = worst_wall_update_cpu_ms;
  state.counters["worst_update_wall_level"] = worst_wall_update_level;
  state.counters["station_worst_update_ms"] = station_update_ms;
  state.counters["station_worst_update_cpu_ms"] = station_update_cpu_ms;
  state.counters["chunk_cache_peak_mib"] = static_cast<double>(cache_peak) / (1 << 20);
  // The main heap at the end of the walk: what the process holds (in use and kept free) and the
  // free part of it.
  const struct mallinfo2 heap = mallinfo2();
  state.counters["heap_mib"] = static_cast<double>(heap.arena + heap.hblkhd) / (1 << 20);
  state.counters["heap_free_mib"] = static_cast<double>(heap.fordblks) / (1 << 20);
  state.counters["walk_page_faults"] = static_cast<double>(walk_faults);
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  state.counters["max_rss_mib"] = static_cast<double>(self.ru_maxrss) / 1024;  // reported in KiB
}

BENCHMARK(BM_game_draw)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_game_frame)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fade_frame)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_present)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_status_bar)->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_walk)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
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
