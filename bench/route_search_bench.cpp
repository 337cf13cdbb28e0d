// The follow task's route search.
//
// BM_route_plan: plans on a 128 x 64-cell map of two layers with floors every four rows, walls,
// gaps, jump cells ("hj") and layer passages ("hd", "hD"), between fixed pairs of standable cells
// 10 to 60 cells apart. It reports "us_per_plan" and "binary_heap_us", the same search over the same
// cells and moves with std::priority_queue in place of the Fibonacci heap (same cost limit, goal
// recognised when relaxed), and "ratio" of the two. The goal is at most 200 us per plan.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <queue>
#include <random>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "bench/bench_level_files.hpp"
#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "tallow1/game/entity/follow_controller.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/map_cell.hpp"
#include "tallow1/game/level/tests/level_files_support.hpp"
#include "tallow1/game/level/tile_map.hpp"

namespace fenmoor::tallow {
namespace {

constexpr int map_width = 128;
constexpr int map_height = 64;

// Cell kinds of the generated map (indices of its cell table).
enum kind : unsigned { empty, floor_cell, wall, pass_down, pass_up, jump_up, jump_right };

const qstring& route_level() {
  static const qstring name = [] {
    level_test::map_spec m;
    m.tags = {"", "hd", "hD", "hj:2:-4", "hj:3:0"};
    m.cells = {level_test::cell_spec{}, level_test::cell_spec{}, level_test::cell_spec{},
               level_test::cell_spec{{}, {}, 1, 0}, level_test::cell_spec{{}, {}, 2, 0},
               level_test::cell_spec{{}, {}, 3, 0}, level_test::cell_spec{{}, {}, 4, 0}};
    m.width = map_width;
    m.height = map_height;
    m.layers = 2;
    m.grid.assign(static_cast<std::size_t>(map_width * map_height * 2), empty);
    std::mt19937 rng(1118);
    for (unsigned layer = 0; layer < 2; ++layer) {
      for (int y = 4; y < map_height; y += 4) {
        for (int x = 0; x < map_width; ++x) {
          const std::size_t at = static_cast<std::size_t>(x + map_width * (y + map_height * static_cast<int>(layer)));
          const unsigned r = rng() % 64;
          unsigned& cell = m.grid[at];
          cell = r < 2 ? empty : floor_cell;  // gaps to drop through
          unsigned& above = m.grid[at - map_width];
          if (r == 2) above = wall;
          else if (r == 3) above = layer == 0 ? pass_up : pass_down;
          else if (r < 7) above = jump_up;
          else if (r == 7) above = jump_right;
        }
      }
    }
    return bench::register_bench_level("route_search_bench", m);
  }();
  return name;
}

// The map, with the floor and wall cells given their navigation bytes.
const tile_map_t& route_map() {
  static const gc_ptr<level> definition = get_level(route_level());
  static tile_map_t* map = [] {
    tile_map_t& m = definition->tile_map.entry()->get();
    m.cells[floor_cell].edge_summary[0] = 0x01;
    m.cells[wall].edge_summary[0] = 0x10;
    return &m;
  }();
  return *map;
}

struct plan_case {
  nav_cell from;
  nav_cell to;
};

// Pairs of standable cells 10 to 60 columns apart that have a route.
const std::vector<plan_case>& plan_cases() {
  static const std::vector<plan_case> cases = [] {
    const nav_map map(route_map());
    std::vector<plan_case> out;
    std::mt19937 rng(2025);
    while (out.size() < 64) {
      const int layer = static_cast<int>(rng() % 2);
      const nav_cell a{static_cast<int>(rng() % map_width), 3 + 4 * static_cast<int>(rng() % 15), layer};
      const int dx = 10 + static_cast<int>(rng() % 51);
      const nav_cell b{a.x + ((rng() & 1) ? dx : -dx), 3 + 4 * static_cast<int>(rng() % 15), static_cast<int>(rng() % 2)};
      if (b.x < 0 || b.x >= map_width || !map.standable(a) || !map.standable(b)) continue;
      if (find_route(map, a, b).empty()) continue;
      out.push_back({a, b});
    }
    return out;
  }();
  return cases;
}

struct cell_hash {
  std::size_t operator()(const nav_cell& c) const noexcept {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.x)) * 0x9E3779B97F4A7C15ull) ^
                                    (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.y)) << 20) ^
                                    static_cast<std::uint32_t>(c.z));
  }
};

// The plain search: the same moves, limit and goal rule over a binary heap with lazy deletion.
std::size_t binary_heap_route(const nav_map& map, const nav_cell& start, const nav_cell& goal) {
  struct record {
    nav_cell parent;
    std::int32_t g;
    bool closed;
  };
  boost::unordered_flat_map<nav_cell, record, cell_hash> seen;
  using entry = std::pair<std::int32_t, nav_cell>;
  const auto later = [](const entry& a, const entry& b) { return a.first > b.first; };
  std::priority_queue<entry, std::vector<entry>, decltype(later)> open(later);
  seen[start] = {start, 0, false};
  open.push({0, start});
  std::vector<nav_move> moves;
  while (!open.empty()) {
    const auto [f, c] = open.top();
    open.pop();
    record& rc = seen[c];
    if (rc.closed || f != rc.g) continue;
    if (f > nav_cost_limit) break;
    rc.closed = true;
    moves.clear();
    map.moves(c, moves);
    for (const nav_move& m : moves) {
      const std::int32_t g = f + m.cost;
      const auto found = seen.find(m.to);
      if (found != seen.end() && g >= found->second.g) continue;
      seen[m.to] = {c, g, false};
      if (m.to == goal) {
        std::size_t length = 0;
        for (nav_cell at = goal; at != start; at = seen[at].parent) ++length;
        return length;
      }
      open.push({g, m.to});
    }
  }
  return 0;
}

void BM_route_plan(benchmark::State& state) {
  if (!garbage_collector::get()) auto_init::initialize_all();
  const nav_map map(route_map());
  const std::vector<plan_case>& cases = plan_cases();
  std::size_t i = 0;
  std::size_t plans = 0;
  std::size_t total_length = 0;
  for (auto _ : state) {
    const plan_case& c = cases[i++ % cases.size()];
    const std::vector<nav_cell> r = find_route(map, c.from, c.to);
    total_length += r.size();
    ++plans;
    benchmark::DoNotOptimize(r.data());
  }
  // The same plans through the plain search, timed here for the ratio.
  using clock = std::chrono::steady_clock;
  const auto t0 = clock::now();
  std::size_t plain_length = 0;
  for (std::size_t k = 0; k < plans; ++k) {
    const plan_case& c = cases[k % cases.size()];
    plain_length += binary_heap_route(map, c.from, c.to);
  }
  const double plain_us = std::chrono::duration<double, std::micro>(clock::now() - t0).count() / static_cast<double>(plans);
  const auto t1 = clock::now();
  for (std::size_t k = 0; k < plans; ++k) {
    const plan_case& c = cases[k % cases.size()];
    benchmark::DoNotOptimize(find_route(map, c.from, c.to).size());
  }
  const double fib_us = std::chrono::duration<double, std::micro>(clock::now() - t1).count() / static_cast<double>(plans);
  state.counters["us_per_plan"] = fib_us;
  state.counters["binary_heap_us"] = plain_us;
  state.counters["ratio"] = fib_us / plain_us;
  state.counters["route_cells"] = static_cast<double>(total_length) / static_cast<double>(plans);
  state.counters["plain_route_cells"] = static_cast<double>(plain_length) / static_cast<double>(plans);
}
BENCHMARK(BM_route_plan)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace fenmoor::tallow

BENCHMARK_MAIN();
