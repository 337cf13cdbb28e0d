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

#include "bench/bench_level_files.hpp"
#include "brindle/humanoid.hpp"
#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "tallow1/game/entity/character_controller.hpp"
#include "tallow1/game/entity/prop.hpp"
#include "tallow1/game/entity/sprite_source.hpp"
#include "tallow1/game/level_state.hpp"
#include "tallow1/game/map_cell.hpp"
#include "tallow1/game/tile_map.hpp"
#include "util/managed/resource_cache.hpp"

namespace fenmoor::tallow {
namespace {

constexpr int map_width = 128;
constexpr int map_height = 16;
constexpr int ground_row = 12;
constexpr int count = 200;

class random_input : public character_controller {
public:
  explicit random_input(std::uint32_t seed) : rng(seed) {}
  void update(const gc_ptr<character>& c) override {
    if (ticks++ % 16 == 0) {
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

class plain_prop : public prop {
public:
  using prop::prop;
};

// One sprite, "bench_person", with one frame (a 16 x 32 figure standing on its position) shared by
// every animation the humanoid's states show, and a second name for the props.
class bench_sprites : public sprite_source {
public:
  bench_sprites() {
    sprite_frame_info f;
    f.bounds = {{-8, -31}, {8, 1}};
    f.breathe_point = {0, -28};
    f.carry_point = {10, -16};
    person.bounds = f.bounds;
    person.variant_count = 5;
    person.frames.push_back(f);
    for (const char* a : {"idle", "walk", "run", "retreat", "jump0", "jump1", "jump2", "drop", "hang", "climb",
                          "ascend", "attack", "jump_attack", "duck_attack", "duck", "duck_defend", "defend",
                          "defend_up", "look_up", "post_jump", "downcast", "prone", "hit", "swim", "float",
                          "draw0", "draw1", "pre_jump"})
      person.animations[qstring(a)] = {1, 0, 1, 0};
    set_sprite_source(this);
  }
  ~bench_sprites() override { set_sprite_source(nullptr); }
  const sprite_info& get_sprite(const qstring&) override { return person; }
  void draw_world_sprite_flipped(const world_sprite_draw&) override {}
  sprite_info person;
};

gc_ptr<level_state> make_level() {
  if (!garbage_collector::get()) auto_init::initialize_all();
  level_test::map_spec m;
  m.width = map_width;
  m.height = map_height;
  m.grid.assign(map_width * map_height, 0);
  static const qstring name = bench::register_bench_level("humanoid_bench", m);
  auto level = gc_new<level_state>(name);
  level->set_layer_count(1);
  // A floor along the ground row and walls at both ends, written into the loaded map.
  const resource_lock<tile_map_t> lock = level->tile_map.lock();
  tile_map_t& map = level->tile_map.entry()->get();
  map_cell floor;
  floor.edges[0][0] = 0x0080;  // (0, 0) to (8, 0)
  floor.edge_summary[0] |= edge_summary_bits(0x0080);
  map.cells.push_back(floor);
  const auto floor_index = static_cast<std::uint16_t>(map.cells.size() - 1);
  for (int x = 0; x < map_width; ++x) map.grid[static_cast<std::size_t>(x + map_width * ground_row)] = floor_index;
  return level;
}

using clock_type = std::chrono::steady_clock;

void BM_humanoid_update(benchmark::State& state) {
  const bench_sprites sprites;
  const gc_ptr<level_state> level = make_level();
  std::vector<gc_ptr<brindle::fighter>> people;
  std::vector<gc_ptr<plain_prop>> props;
  for (int i = 0; i < count; ++i) {
    const vector<int, 2> at{64 + (i * 4000 / count), ground_row * 32 - 1};
    auto f = gc_new<brindle::fighter>(nullptr, 0, at, -1, qstring("bench_person"),
                                      brindle::abilities::run | brindle::abilities::jump | brindle::abilities::ledge_grab);
    f->controller = gc_new<random_input>(static_cast<std::uint32_t>(i + 1));
    f->enter_level(level);
    people.push_back(f);
    auto p = gc_new<plain_prop>(at, 0, -1);
    p->sprites.front().sprite_id = qstring("bench_person");
    p->update_bounds();
    p->set_state(qstring("idle"));
    p->enter_level(level);
    props.push_back(p);
  }
  clock_type::duration humanoid_time{};
  clock_type::duration prop_time{};
  std::int64_t rounds = 0;
  for (auto _ : state) {
    const auto t0 = clock_type::now();
    for (const auto& f : people) {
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
  const double per_humanoid = std::chrono::duration<double, std::nano>(humanoid_time).count() / double(rounds * count);
  const double per_prop = std::chrono::duration<double, std::nano>(prop_time).count() / double(rounds * count);
  state.counters["ns_per_humanoid"] = per_humanoid;
  state.counters["ns_per_prop"] = per_prop;
  state.counters["ratio"] = per_prop > 0 ? per_humanoid / per_prop : 0;
  for (const auto& f : people) f->remove_from_world();
  for (const auto& p : props) p->remove_from_world();
}
BENCHMARK(BM_humanoid_update)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace fenmoor::tallow

BENCHMARK_MAIN();
