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
// Run pinned to one core. The screen drawn is 1280 x 720 ("clip_w" and "clip_h" show it) with or
// without DISPLAY: without it the game runs on SDL's dummy video driver, whose desktop is 1024 x 768,
// and the window is resized past it as a player resizes one (bench/game_scene.hpp); the present then
// copies the picture into a window surface in memory. Under X the picture goes through SDL's
// software renderer into the window's framebuffer, and the X server's own work shows in the wall
// times alone:
//   taskset -c 2 build/bench/bench/game_draw_bench
//   xvfb-run -s "-screen 0 1920x1080x24" taskset -c 2 build/bench/bench/game_draw_bench

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/game_scene.hpp"

namespace {

using namespace fenmoor;
using namespace fenmoor::bench_game;

struct scene : game_scene {
  scene() : game_scene(fs::native_path(VELLORAN_SOURCE_DIR "/data/wendlark_demo")) {}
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

int main(int argc, char** argv) { return fenmoor::bench_game::run_benchmarks(argc, argv); }
