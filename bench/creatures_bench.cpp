// Mixed creatures and monsters against plain props.
//
// BM_mixed_creatures: 500 creatures of eleven kinds (frog, moth, glowfish, urchin, wandering shade,
// lurker, shroom hopper, wasp, boar, worm, spider) on the ground of a flat level, 48 pixels apart,
// each updated 1000 times (one round of the benchmark) as the world step does: previous position,
// update. Most of them look about them every tick with their filters (friendly creatures, the
// player). It reports "ns_per_creature_tick", "ns_per_prop_tick" (500 plain props of the same
// sprite, updated in the same run), "ratio" (creature over prop) and
// "allocations_per_creature_tick" (global operator new calls counted during the creatures'
// updates).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

#include "bench/bench_level_files.hpp"
#include "bench/bench_world.hpp"
#include "brindle/critters/frog.hpp"
#include "brindle/monsters/boar.hpp"
#include "brindle/monsters/fly.hpp"
#include "brindle/monsters/hive.hpp"
#include "brindle/monsters/spider.hpp"
#include "brindle/monsters/urchin.hpp"
#include "brindle/monsters/wandering_shade.hpp"
#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "tallow1/game/entity/prop.hpp"
#include "tallow1/game/entity/sprite_source.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/level/map_cell.hpp"
#include "tallow1/game/level/tile_map.hpp"
#include "util_managed/resource_cache.hpp"
#include "util/process.hpp"

#include "bench/allocation_count.hpp"

namespace fenmoor::tallow {
namespace {

constexpr int map_width = 1024;
constexpr int map_height = 16;
constexpr int ground_row = 12;
constexpr int count = 500;
constexpr int ticks = 1000;

class plain_prop : public prop {
public:
  using prop::prop;
};

// One sprite for everything: an 8 x 8 figure standing on its position, every animation the
// creatures show.
class bench_sprites : public sprite_source {
public:
  bench_sprites() {
    sprite_frame_info f;
    f.bounds = {{-4, -7}, {4, 1}};
    f.hit_polygons = {{{-4, -8}, {4, -8}, {4, 0}, {-4, 0}}};
    f.attack_polygons = {{{0, -6}, {12, -6}, {12, 0}, {0, 0}}};
    creature.bounds = f.bounds;
    creature.variant_count = 1;
    creature.frames.push_back(f);
    for (const char* a : {"idle", "walk", "run", "fall", "jump", "land", "swim", "fly", "crawl", "hang", "attack",
                          "jump0", "jump1", "jump2", "rise", "sink", "blink", "explode", "prejump", "grow", "big",
                          "shrink", "sniff", "stomp"})
      creature.animations[qstring(a)] = {1, 0, 1, 0};
    set_sprite_source(this);
  }
  ~bench_sprites() override { set_sprite_source(nullptr); }
  const sprite_info& get_sprite(const qstring&) override { return creature; }
  void draw_world_sprite_flipped(const world_sprite_draw&) override {}
  sprite_info creature;
};

gc_ptr<level_state> make_level() { return bench::make_flat_level("creatures_bench", map_width, map_height, ground_row); }

// An instance of a script class in its class's first state, as a script call of the class leaves
// it.
template <class C>
gc_ptr<prop> instance() {
  const gc_ptr<quillon::class_object> cls = C::make_class();
  const gc_ptr<prop> p = dynamic_pointer_cast<prop>(cls->instantiate());
  if (p->state.empty()) p->set_state(cls->get_attribute(qstring("state")).to_qstring());
  return p;
}

// The creature of kind k (0..10), built as its script class or spawn code builds it.
gc_ptr<prop> make_creature(int k) {
  using namespace brindle;
  switch (k) {
    case 0: return instance<critters::frog>();
    case 1: {
      auto m = gc_new<critters::moth>(0, -1);
      m->prop::set_state(qstring("fly"));
      return m;
    }
    case 2: {
      auto g = gc_new<critters::glowfish>(0, -1);
      g->set_state(qstring("swim"));
      return g;
    }
    case 3: return instance<monsters::urchin>();
    case 4: return instance<monsters::wandering_shade>();
    case 5: return instance<monsters::lurker>();
    case 6: return instance<monsters::shroom_hopper>();
    case 7: return instance<monsters::wasp>();
    case 8: {
      auto b = gc_new<monsters::boar>(0, -1);
      b->set_state(qstring("walk"));
      return b;
    }
    case 9: {
      auto w = gc_new<monsters::worm>(0, -1);
      w->set_state(qstring("walk"));
      return w;
    }
    default: return instance<monsters::spider>();
  }
}

using clock_type = std::chrono::steady_clock;

void tick_all(const std::vector<gc_ptr<prop>>& list) {
  for (const auto& e : list) {
    if (!e->in_world()) continue;
    e->prev_pos = e->pos;
    try {
      e->update();
    } catch (const terminate_update_exception&) {
    }
  }
}

void BM_mixed_creatures(benchmark::State& state) {
  const bench_sprites sprites;
  const gc_ptr<level_state> level = make_level();
  seed_random(7);
  std::vector<gc_ptr<prop>> creatures;
  std::vector<gc_ptr<prop>> props;
  for (int i = 0; i < count; ++i) {
    const vector<int, 2> at{64 + i * 48, ground_row * 32 - 1};
    const gc_ptr<prop> c = make_creature(i % 11);
    c->layer = 0;
    c->pos = at * 8;
    c->prev_pos = c->pos;
    c->sprites.front().sprite_id = qstring("bench");
    c->update_bounds();
    c->enter_level(level);
    creatures.push_back(c);
    auto p = gc_new<plain_prop>(at, 0, -1);
    p->sprites.front().sprite_id = qstring("bench");
    p->update_bounds();
    p->set_state(qstring("idle"));
    p->enter_level(level);
    props.push_back(p);
  }
  clock_type::duration creature_time{};
  clock_type::duration prop_time{};
  std::int64_t creature_ticks = 0;
  std::int64_t prop_ticks = 0;
  std::int64_t creature_allocations = 0;
  for (auto _ : state) {
    for (int t = 0; t < ticks; ++t) {
      allocations = 0;
      counting = true;
      const auto t0 = clock_type::now();
      tick_all(creatures);
      const auto t1 = clock_type::now();
      counting = false;
      creature_allocations += allocations.load();
      tick_all(props);
      const auto t2 = clock_type::now();
      creature_time += t1 - t0;
      prop_time += t2 - t1;
      creature_ticks += count;
      prop_ticks += count;
    }
  }
  const double per_creature = std::chrono::duration<double, std::nano>(creature_time).count() / double(creature_ticks);
  const double per_prop = std::chrono::duration<double, std::nano>(prop_time).count() / double(prop_ticks);
  int alive = 0;
  for (const auto& c : creatures) alive += c->in_world();
  state.counters["ns_per_creature_tick"] = per_creature;
  state.counters["ns_per_prop_tick"] = per_prop;
  state.counters["ratio"] = per_prop > 0 ? per_creature / per_prop : 0;
  state.counters["allocations_per_creature_tick"] = double(creature_allocations) / double(creature_ticks);
  state.counters["in_world"] = alive;
  for (const auto& c : creatures)
    if (c->in_world()) c->remove_from_world();
  for (const auto& p : props) p->remove_from_world();
}
BENCHMARK(BM_mixed_creatures)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace fenmoor::tallow

BENCHMARK_MAIN();
