// The world step and the active area.
//
// BM_update_world: one world step over 2000 entities with a trivial update in the game's active
// area of 17 x 9 chunks. Besides the step's time it reports "plain_us", a plain loop making the same
// calls on the same entities (update, link_layer_frames, on_moved and the flag writes), "overhead_us"
// (the step's own bookkeeping: collecting, sorting, membership tests, phases, sleepers) and "ratio".
// The goal is bookkeeping under 1 ms per step.
//
// BM_crowded_movers/N: one world step over N entities that each move a pixel to and fro every tick
// (probing the map and the obstacles on their way, as particles and creatures do), all of them
// within 2 x 2 chunks, so that every mover has the others as neighbours; beside the same number of
// trivial entities at the same places. Reports "per_mover_us" and, for every count after the
// smallest, "per_mover_growth" (its per-mover cost over the smallest count's): flat when a move's
// cost does not grow with its neighbours.
//
// BM_update_active_area: the area steps one chunk right and back again, as the camera crossing a
// chunk boundary does. Over a blank map (argument 0) that is the walk alone; with tags (argument 1)
// the column coming in spawns its tagged cells (one in four, 144 objects), the column going out
// deactivates what they made (each spawn and deactivation writes a log line).

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <utility>
#include <vector>

#include "bench/bench_level_files.hpp"
#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/level/tests/level_files_support.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "tallow1/game/world/world_step.hpp"

namespace fenmoor::tallow {
namespace {

constexpr int map_width = 160;  // cells: 20 x 12 chunks
constexpr int map_height = 96;
const box<int, 2> game_area{{1, 1}, {18, 10}};  // 17 x 9 chunks, as the game's 128 x 64-cell window

class ticker : public entity {
public:
  ticker(const vector<int, 2>& pixels, std::int64_t flag_id = -1) : entity(pixels, 0, flag_id, entity_flags::collidable) {}
  void draw(const vector<int, 2>&) override {}
  void update() override { ++ticks; }
  std::int64_t ticks = 0;
};

class ticker_spawner : public spawn_function {
public:
  ticker_spawner() : spawn_function(qstring("bench_ticker")) {}
  void spawn(const map_object& object) override { object.place(gc_new<ticker>(vector<int, 2>{0, 0}, object.flag_id)); }
};

// A level over a blank map; with tags, every fourth cell (by x) carries the tag "bench_ticker".
const qstring& bench_level_name(bool tagged) {
  const auto make = [](bool with_tags) {
    level_test::map_spec m;
    m.tags = {"", "bench_ticker"};
    m.cells = {level_test::cell_spec{}, level_test::cell_spec{{}, {}, 1, 0}};
    m.width = map_width;
    m.height = map_height;
    m.grid.clear();
    for (int y = 0; y < map_height; ++y) {
      for (int x = 0; x < map_width; ++x) m.grid.push_back(with_tags && x % 4 == 1 ? 1u : 0u);
    }
    return bench::register_bench_level(with_tags ? "world_step_tagged" : "world_step_blank", m);
  };
  static const qstring tagged_name = make(true);
  static const qstring blank_name = make(false);
  return tagged ? tagged_name : blank_name;
}

gc_ptr<level_state> make_bench_level(bool tagged) {
  if (!garbage_collector::get()) auto_init::initialize_all();
  auto level = gc_new<level_state>(bench_level_name(tagged));
  level->set_layer_count(1);
  return level;
}

using clock_type = std::chrono::steady_clock;

double microseconds(clock_type::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void BM_update_world(benchmark::State& state) {
  const gc_ptr<level_state> level = make_bench_level(false);
  level->active_zone = game_area;  // set directly: no spawning here
  std::vector<gc_ptr<ticker>> entities;
  const int count = static_cast<int>(state.range(0));
  // Spread over the area in pixels: chunks 1..17 by 1..9 are pixels 256..4608 by 256..2560.
  for (int i = 0; i < count; ++i) {
    auto e = gc_new<ticker>(vector<int, 2>{256 + (i * 97) % 4352, 256 + (i * 61) % 2304});
    e->enter_level(level);
    entities.push_back(e);
  }
  double step_total = 0;
  double plain_total = 0;
  for (auto _ : state) {
    const auto t0 = clock_type::now();
    update_world(level);
    const auto t1 = clock_type::now();
    state.PauseTiming();
    const auto p0 = clock_type::now();
    for (const gc_ptr<ticker>& e : entities) {
      e->active = true;
      e->lit = true;
      e->hidden = false;
      e->update();
      e->link_layer_frames();
      e->on_moved();
    }
    const auto p1 = clock_type::now();
    state.ResumeTiming();
    step_total += microseconds(t1 - t0);
    plain_total += microseconds(p1 - p0);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["step_us"] = step_total / n;
  state.counters["plain_us"] = plain_total / n;
  state.counters["overhead_us"] = (step_total - plain_total) / n;
  state.counters["ratio"] = plain_total > 0 ? step_total / plain_total : 0;
  if (entities.front()->ticks == 0) state.SkipWithError("the entities were not updated");
  for (const gc_ptr<ticker>& e : entities) e->remove_from_world();
}
BENCHMARK(BM_update_world)->Arg(2000);

// A collidable entity that steps a pixel right and back on alternate ticks.
class mover : public entity {
public:
  explicit mover(const vector<int, 2>& pixels) : entity(pixels, 0, -1, entity_flags::collidable) {}
  void draw(const vector<int, 2>&) override {}
  void update() override { move_x(*this, (ticks++ % 2 == 0) ? 8 : -8); }
  std::int64_t ticks = 0;
};

std::map<int, double> per_mover_by_count;

void BM_crowded_movers(benchmark::State& state) {
  const gc_ptr<level_state> level = make_bench_level(false);
  level->active_zone = game_area;
  const int count = static_cast<int>(state.range(0));
  std::vector<gc_ptr<mover>> movers;
  // Within chunks (2, 2) to (4, 4): pixels 512 to 1024 each way, 16 apart at most.
  for (int i = 0; i < count; ++i) {
    auto e = gc_new<mover>(vector<int, 2>{520 + (i * 37) % 496, 520 + (i * 53) % 496});
    e->enter_level(level);
    movers.push_back(e);
  }
  double step_total = 0;
  for (auto _ : state) {
    const auto t0 = clock_type::now();
    update_world(level);
    step_total += microseconds(clock_type::now() - t0);
  }
  const double per_mover = step_total / static_cast<double>(state.iterations()) / count;
  state.counters["per_mover_us"] = per_mover;
  per_mover_by_count[count] = per_mover;
  if (per_mover_by_count.begin()->first < count)
    state.counters["per_mover_growth"] = per_mover / per_mover_by_count.begin()->second;
  if (movers.front()->ticks == 0) state.SkipWithError("the movers were not updated");
  for (const gc_ptr<mover>& e : movers) e->remove_from_world();
}
BENCHMARK(BM_crowded_movers)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

// The game as far as spawning needs it: the current running level, where map objects are placed.
class bench_host : public world_host {
public:
  explicit bench_host(gc_ptr<level_state> l) : level(std::move(l)) { set_world_host(this); }
  ~bench_host() override { set_world_host(nullptr); }
  gc_ptr<level_state> current_level() const override { return level; }
  qstring active_zone() const override { return qstring(); }
  bool is_playing() const override { return false; }
  box<int, 2> camera_view() const override { return {}; }
  gc_ptr<level_state> level;
};

void BM_update_active_area(benchmark::State& state) {
  static const ticker_spawner spawner;
  const gc_ptr<level_state> level = make_bench_level(state.range(0) != 0);
  const bench_host host(level);
  level->update_active_area(game_area);
  const box<int, 2> right{{game_area.min.x + 1, game_area.min.y}, {game_area.max.x + 1, game_area.max.y}};
  bool at_right = false;
  for (auto _ : state) {
    level->update_active_area(at_right ? game_area : right);
    at_right = !at_right;
  }
  state.counters["spawn_flags"] = static_cast<double>(level->spawn_flags.size());
  level->update_active_area({});
}
BENCHMARK(BM_update_active_area)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace fenmoor::tallow

BENCHMARK_MAIN();
