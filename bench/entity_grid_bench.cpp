// The spatial grid's hot paths: the per-tick chunk-box update of moving entities (most moves stay
// inside their tiles or chunks and touch no cell), the cell walk of collision queries, and the draw
// list of a visible area.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_level_files.hpp"
#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/entity/entity_grid.hpp"
#include "tallow1/game/level/level_state.hpp"

namespace fenmoor::tallow {
namespace {

class dot : public entity {
public:
  explicit dot(const vector<int, 2>& pixels) : entity(pixels, 0, -1, entity_flags::collidable) {}
  void draw(const vector<int, 2>&) override {}
};

// A level "flat" over a blank map of 256 x 128 cells on one layer.
const qstring& flat_level_name() {
  static const qstring name = [] {
    level_test::map_spec m;
    m.width = 256;
    m.height = 128;
    m.grid.assign(256 * 128, 0);
    return bench::register_bench_level("flat", m);
  }();
  return name;
}

struct world {
  world(int count) {
    if (!garbage_collector::get()) auto_init::initialize_all();
    level = gc_new<level_state>(flat_level_name());
    level->set_layer_count(1);
    for (int i = 0; i < count; ++i) {
      auto e = gc_new<dot>(vector<int, 2>{(i * 97) % 8000, (i * 61) % 4000});
      e->enter_level(level);
      entities.push_back(e);
    }
  }
  gc_ptr<level_state> level;
  std::vector<gc_ptr<dot>> entities;
};

// Every entity moves one pixel per tick, as walking characters do.
void BM_update_chunk_bounds(benchmark::State& state) {
  world w(static_cast<int>(state.range(0)));
  int step = 8;
  for (auto _ : state) {
    for (auto& e : w.entities) {
      e->prev_pos = e->pos;
      e->pos.x += step;
      e->update_chunk_bounds();
    }
    step = -step;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_update_chunk_bounds)->Arg(1000)->Arg(10000);

// A collision query around every entity.
void BM_entities_in_box(benchmark::State& state) {
  world w(static_cast<int>(state.range(0)));
  const entity_grid& grid = w.level->layers[0];
  std::size_t found = 0;
  for (auto _ : state) {
    for (auto& e : w.entities) found += grid.entities_in_box(e->world_bounds()).size();
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_entities_in_box)->Arg(1000)->Arg(10000);

// The draw list of a screen-sized area (3 x 2 chunks).
void BM_draw_list(benchmark::State& state) {
  world w(static_cast<int>(state.range(0)));
  const entity_grid& grid = w.level->layers[0];
  std::vector<gc_ptr<entity>> list;
  for (auto _ : state) {
    list.clear();
    grid.for_each_in_box({{4, 4}, {7, 6}}, list);
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["drawn"] = static_cast<double>(list.size());
}
BENCHMARK(BM_draw_list)->Arg(1000)->Arg(10000);

}  // namespace
}  // namespace fenmoor::tallow

BENCHMARK_MAIN();
