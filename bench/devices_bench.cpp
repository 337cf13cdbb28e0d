// Level devices against plain props, each measured in the same run.
//
// BM_train_tick: a train of the default pattern (76 parts) cruising along a flat level: each tick
// moves the train (carrying riders), moves every part, reads the cell tags under it and writes
// "train_velocity". Reports "ns_per_train_tick", "ns_per_prop" (a plain prop's update) and "ratio"
// (one train tick over one prop update).
//
// BM_moving_platform_tick: 500 moving platforms riding east along an untagged row (the zone check,
// the move with move_platform and the tile-centre test every tick, the track read at each tile
// centre), and BM_falling_platform_tick: 500 falling platforms without riders (the rider query
// every tick). Both report "ns_per_platform", "ns_per_prop" and "ratio".

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/bench_level_files.hpp"
#include "brindle/props/platforms.hpp"
#include "brindle/props/train.hpp"
#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "tallow1/game/entity/prop.hpp"
#include "tallow1/game/entity/sprite_source.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow {
namespace {

constexpr int map_width = 512;
constexpr int map_height = 16;
constexpr int count = 500;

class plain_prop : public prop {
public:
  using prop::prop;
};

// Every sprite name answers one still frame, 64 x 8 pixels.
class bench_sprites : public sprite_source {
public:
  bench_sprites() {
    sprite_frame_info f;
    f.bounds = {{-32, -4}, {32, 4}};
    still.bounds = f.bounds;
    still.variant_count = 5;
    still.frames.push_back(f);
    for (const char* a : {"idle", "bg", "closed", "open", "opened", "close", "move"}) still.animations[qstring(a)] = {1, 0, 1, 0};
    set_sprite_source(this);
  }
  ~bench_sprites() override { set_sprite_source(nullptr); }
  const sprite_info& get_sprite(const qstring&) override { return still; }
  void draw_world_sprite_flipped(const world_sprite_draw&) override {}
  sprite_info still;
};

gc_ptr<level_state> make_level() {
  if (!garbage_collector::get()) auto_init::initialize_all();
  level_test::map_spec m;
  m.width = map_width;
  m.height = map_height;
  m.grid.assign(map_width * map_height, 0);
  static const qstring name = bench::register_bench_level("devices_bench", m);
  auto level = gc_new<level_state>(name);
  level->set_layer_count(3);
  return level;
}

gc_ptr<plain_prop> make_prop(const gc_ptr<level_state>& level, const vector<int, 2>& at) {
  auto p = gc_new<plain_prop>(at, 0, -1);
  p->sprites.front().sprite_id = qstring("still");
  p->update_bounds();
  p->set_state(qstring("idle"));
  p->enter_level(level);
  return p;
}

using clock_type = std::chrono::steady_clock;

double nanos(clock_type::duration d) { return std::chrono::duration<double, std::nano>(d).count(); }

// The props' share of a round, timed.
clock_type::duration time_props(const std::vector<gc_ptr<plain_prop>>& props) {
  const auto t0 = clock_type::now();
  for (const auto& p : props) p->update();
  return clock_type::now() - t0;
}

void BM_train_tick(benchmark::State& state) {
  const bench_sprites sprites;
  const gc_ptr<level_state> level = make_level();
  seed_random(7);
  const gc_ptr<quillon::class_object> cls = brindle::props::train::make_class();
  const auto t = dynamic_pointer_cast<brindle::props::train>(cls->instantiate());
  t->init_from_arguments(nullptr, quillon::argument_list());
  const vector<int, 2> home{(map_width - 40) * 256, 8 * 256};
  t->enter_world(level, home, 1);
  std::vector<gc_ptr<plain_prop>> props;
  for (int i = 0; i < count; ++i) props.push_back(make_prop(level, {64 + i * 32, 100}));
  clock_type::duration train_time{}, prop_time{};
  std::int64_t rounds = 0;
  for (auto _ : state) {
    // Back to the start before it runs off the map (not timed).
    if (t->pos.x < 64 * 256) {
      const vector<int, 2> back{home.x - t->pos.x, 0};
      t->shift_position(back);
      for (const auto& p : t->parts) p->shift_position(back);
    }
    const auto t0 = clock_type::now();
    t->prev_pos = t->pos;
    t->update();
    train_time += clock_type::now() - t0;
    prop_time += time_props(props);
    ++rounds;
  }
  const double per_train = nanos(train_time) / double(rounds);
  const double per_prop = nanos(prop_time) / double(rounds * count);
  state.counters["ns_per_train_tick"] = per_train;
  state.counters["ns_per_prop"] = per_prop;
  state.counters["ratio"] = per_prop > 0 ? per_train / per_prop : 0;
  state.counters["parts"] = double(t->parts.size());
  for (const auto& p : t->parts) p->remove_from_world();
  t->remove_from_world();
  for (const auto& p : props) p->remove_from_world();
}
BENCHMARK(BM_train_tick)->Unit(benchmark::kMicrosecond);

template <class Platform>
void platform_tick(benchmark::State& state) {
  const bench_sprites sprites;
  const gc_ptr<level_state> level = make_level();
  seed_random(7);
  std::vector<gc_ptr<Platform>> platforms;
  std::vector<gc_ptr<plain_prop>> props;
  for (int i = 0; i < count; ++i) {
    const vector<int, 2> at{16 + (i % 100) * 80, 64 + (i / 100) * 48};
    auto p = gc_new<Platform>(0, -1);
    p->sprites.front().sprite_id = qstring("still");
    p->update_bounds();
    p->prop::set_state(qstring("idle"));
    p->add_flags(entity_flags::obstacle);
    p->enter_world(level, at * 8, 0);
    if constexpr (std::is_same_v<Platform, brindle::props::moving_platform>) {
      p->wait_ticks = 0;
      p->dir = 4;  // east, along an untagged row
    }
    platforms.push_back(p);
    props.push_back(make_prop(level, {at.x, at.y + 16}));
  }
  std::vector<vector<int, 2>> homes;
  for (const auto& p : platforms) homes.push_back(p->pos);
  clock_type::duration platform_time{}, prop_time{};
  std::int64_t rounds = 0;
  for (auto _ : state) {
    // Back home every 256 ticks (one tile at 8 units a tick), not timed.
    if ((rounds & 255) == 255) {
      for (std::size_t i = 0; i < platforms.size(); ++i) platforms[i]->shift_position(homes[i] - platforms[i]->pos);
    }
    const auto t0 = clock_type::now();
    for (const auto& p : platforms) {
      p->prev_pos = p->pos;
      p->update();
    }
    platform_time += clock_type::now() - t0;
    prop_time += time_props(props);
    ++rounds;
  }
  const double per_platform = nanos(platform_time) / double(rounds * count);
  const double per_prop = nanos(prop_time) / double(rounds * count);
  state.counters["ns_per_platform"] = per_platform;
  state.counters["ns_per_prop"] = per_prop;
  state.counters["ratio"] = per_prop > 0 ? per_platform / per_prop : 0;
  for (const auto& p : platforms) p->remove_from_world();
  for (const auto& p : props) p->remove_from_world();
}

void BM_moving_platform_tick(benchmark::State& state) { platform_tick<brindle::props::moving_platform>(state); }
void BM_falling_platform_tick(benchmark::State& state) { platform_tick<brindle::props::falling_platform>(state); }
BENCHMARK(BM_moving_platform_tick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_falling_platform_tick)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace fenmoor::tallow

BENCHMARK_MAIN();
