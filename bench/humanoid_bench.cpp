// The humanoid's update against a plain prop's.
//
// BM_humanoid_update: 200 fighters on the ground of a flat level, each steered by random input
// (direction, the defend and jump flags, redrawn every 16 ticks), updated once per iteration. It
// reports "ns_per_humanoid", "ns_per_prop" (200 plain props of the same sprite, updated in the same
// run) and "ratio" (humanoid over prop).

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "bench/bench_world.hpp"
#include "brindle/humanoid.hpp"
#include "tallow1/game/entity/character_controller.hpp"
#include "tallow1/game/level/level_state.hpp"

namespace fenmoor::tallow {
namespace {

// The floor's top edge is at y = 12 * 32 = 384 in cells of 32 pixels, and the level is 128 * 32 =
// 4096 pixels wide; the starting places below depend on both.
constexpr int map_width = 128;
constexpr int map_height = 16;
constexpr int ground_row = 12;
constexpr int count = 200;

class random_input : public character_controller {
public:
  explicit random_input(std::uint32_t seed) : rng(seed) {}
  void update(const gc_ptr<character>& c) override {
    // True on the first call too (ticks is 0), so input is drawn before it is first copied to the
    // character; the draw then holds for 16 updates.
    if (ticks++ % 16 == 0) {
      // The cast comes before the subtraction because rng() is unsigned: 0, 1, 2 become -1, 0, 1
      // instead of wrapping.
      input = {static_cast<int>(rng() % 3) - 1, static_cast<int>(rng() % 3) - 1};
      flags = static_cast<std::uint8_t>(rng() % 8);
    }
    c->input_vector = input;
    c->input_flags = flags;
  }
  std::mt19937 rng;
  std::uint32_t ticks = 0;
  vector<int, 2> input;
  std::uint8_t flags = 0;
};

using clock_type = std::chrono::steady_clock;

void BM_humanoid_update(benchmark::State& state) {
  const bench::bench_sprites sprites;
  const gc_ptr<level_state> level = bench::make_flat_level("humanoid_bench", map_width, map_height, ground_row);
  std::vector<gc_ptr<brindle::fighter>> people;
  std::vector<gc_ptr<bench::plain_prop>> props;
  for (int i = 0; i < count; ++i) {
    // Steps of 20 pixels from x = 64 to 64 + 199 * 20 = 4044, inside the level's 4096; y = 383 is
    // the last pixel row above the floor.
    const vector<int, 2> at{64 + (i * 4000 / count), ground_row * 32 - 1};
    auto f = gc_new<brindle::fighter>(nullptr, 0, at, -1, qstring("bench_person"),
                                      brindle::abilities::run | brindle::abilities::jump | brindle::abilities::ledge_grab);
    // A fixed seed per fighter gives each its own input sequence, the same in every run.
    f->controller = gc_new<random_input>(static_cast<std::uint32_t>(i + 1));
    f->enter_level(level);
    people.push_back(f);
    props.push_back(bench::add_plain_prop(level, at));
  }
  clock_type::duration humanoid_time{};
  clock_type::duration prop_time{};
  std::int64_t rounds = 0;
  for (auto _ : state) {
    const auto t0 = clock_type::now();
    for (const auto& f : people) {
      // The loop calls update directly instead of stepping the world, so it records the previous
      // position itself.
      f->prev_pos = f->pos;
      try {
        f->update();
      } catch (const terminate_update_exception&) {
      }
    }
    const auto t1 = clock_type::now();
    for (const auto& p : props) p->update();
    const auto t2 = clock_type::now();
    humanoid_time += t1 - t0;
    prop_time += t2 - t1;
    ++rounds;
  }
  // Each round updates 200 of each kind, so 50 rounds divide the total by 10,000.
  const double per_humanoid = std::chrono::duration<double, std::nano>(humanoid_time).count() / double(rounds * count);
  const double per_prop = std::chrono::duration<double, std::nano>(prop_time).count() / double(rounds * count);
  state.counters["ns_per_humanoid"] = per_humanoid;
  state.counters["ns_per_prop"] = per_prop;
  state.counters["ratio"] = per_prop > 0 ? per_humanoid / per_prop : 0;
  for (const auto& f : people) f->remove_from_world();
  for (const auto& p : props) p->remove_from_world();
}
// The library's own time per iteration covers both loops, fighters and props; only the counters
// separate them.
BENCHMARK(BM_humanoid_update)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace fenmoor::tallow

BENCHMARK_MAIN();
