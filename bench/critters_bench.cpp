// Idle birds against plain props.
//
// BM_idle_bird_update: 500 birds of the script class on the ground of a flat level, far enough
// apart that none sees another, each looking out for threats every tick (the area query with the
// bird's filter) and now and then eating or turning; updated once per iteration. It reports
// "ns_per_bird", "ns_per_prop" (500 plain props of the same sprite, updated in the same run),
// "ratio" (bird over prop) and "allocations_per_bird_update" (global operator new calls counted
// during the birds' updates).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

#include "bench/bench_world.hpp"
#include "brindle/critters/critters.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "util/process.hpp"

#include "bench/allocation_count.hpp"

namespace fenmoor::tallow {
namespace {

constexpr int map_width = 512;
constexpr int map_height = 16;
constexpr int ground_row = 12;
constexpr int count = 500;

using clock_type = std::chrono::steady_clock;

void BM_idle_bird_update(benchmark::State& state) {
  const bench::bench_sprites sprites;
  const gc_ptr<level_state> level = bench::make_flat_level("critters_bench", map_width, map_height, ground_row);
  seed_random(7);
  const gc_ptr<quillon::class_object> bird_class = brindle::critters::bird::make_class();
  std::vector<gc_ptr<brindle::critters::bird>> birds;
  std::vector<gc_ptr<bench::plain_prop>> props;
  for (int i = 0; i < count; ++i) {
    // 32 pixels apart: each lookout box (64 pixels across) holds the neighbours, idle, no threat.
    const vector<int, 2> at{64 + i * 32, ground_row * 32 - 1};
    auto b = gc_new<brindle::critters::bird>(bird_class);
    b->alignment = qstring("friendly");
    b->layer = 0;
    b->pos = at * 8;
    b->prev_pos = b->pos;
    b->sprites.front().sprite_id = qstring("bench_person");
    b->update_bounds();
    b->enter_level(level);
    birds.push_back(b);
    props.push_back(bench::add_plain_prop(level, at));
  }
  clock_type::duration bird_time{};
  clock_type::duration prop_time{};
  std::int64_t rounds = 0;
  std::int64_t bird_allocations = 0;
  for (auto _ : state) {
    allocations = 0;
    counting = true;
    const auto t0 = clock_type::now();
    for (const auto& b : birds) {
      b->prev_pos = b->pos;
      b->update();
    }
    const auto t1 = clock_type::now();
    counting = false;
    bird_allocations += allocations.load();
    for (const auto& p : props) p->update();
    const auto t2 = clock_type::now();
    bird_time += t1 - t0;
    prop_time += t2 - t1;
    ++rounds;
  }
  int flying = 0;
  for (const auto& b : birds) flying += b->state == qstring("fly");
  const double per_bird = std::chrono::duration<double, std::nano>(bird_time).count() / double(rounds * count);
  const double per_prop = std::chrono::duration<double, std::nano>(prop_time).count() / double(rounds * count);
  state.counters["ns_per_bird"] = per_bird;
  state.counters["ns_per_prop"] = per_prop;
  state.counters["ratio"] = per_prop > 0 ? per_bird / per_prop : 0;
  state.counters["allocations_per_bird_update"] = double(bird_allocations) / double(rounds * count);
  state.counters["flying"] = flying;
  for (const auto& b : birds) b->remove_from_world();
  for (const auto& p : props) p->remove_from_world();
}
BENCHMARK(BM_idle_bird_update)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace fenmoor::tallow

BENCHMARK_MAIN();
