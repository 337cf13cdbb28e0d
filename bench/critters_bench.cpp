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

#include "bench/bench_level_files.hpp"
#include "brindle/critters/critters.hpp"
#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "tallow1/game/entity/prop.hpp"
#include "tallow1/game/entity/sprite_source.hpp"
#include "tallow1/game/level_state.hpp"
#include "tallow1/game/map_cell.hpp"
#include "tallow1/game/tile_map.hpp"
#include "util/managed/resource_cache.hpp"
#include "util/process.hpp"

namespace {
std::atomic<bool> counting{false};
std::atomic<std::int64_t> allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace fenmoor::tallow {
namespace {

constexpr int map_width = 512;
constexpr int map_height = 16;
constexpr int ground_row = 12;
constexpr int count = 500;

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
                          "draw0", "draw1", "pre_jump", "eat", "fly"})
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
  static const qstring name = bench::register_bench_level("critters_bench", m);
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

void BM_idle_bird_update(benchmark::State& state) {
  const bench_sprites sprites;
  const gc_ptr<level_state> level = make_level();
  seed_random(7);
  const gc_ptr<quillon::class_object> bird_class = brindle::critters::bird::make_class();
  std::vector<gc_ptr<brindle::critters::bird>> birds;
  std::vector<gc_ptr<plain_prop>> props;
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
    auto p = gc_new<plain_prop>(at, 0, -1);
    p->sprites.front().sprite_id = qstring("bench_person");
    p->update_bounds();
    p->set_state(qstring("idle"));
    p->enter_level(level);
    props.push_back(p);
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
