// The bone serpent and the skeletal centaur mage against plain props.
//
// BM_bone_serpent: 16 serpents (a head and 32 bones each, as "mbserpent" builds them) on the
// ground of a long flat level, 600 ticks (one round): each head's update moves and strikes with
// all 33 parts. Reports "ns_per_serpent_tick" (one head update), "ns_per_prop_tick" (plain props
// of the same sprite, 33 per serpent, updated in the same run), "ratio" (serpent tick over prop
// tick) and "ratio_per_part" (serpent tick over 33 prop ticks: the cost of a bone against a prop
// that only animates).
//
// BM_centaur_mage: 64 mages, each with four skulls circling it, 600 ticks. Reports
// "ns_per_mage_tick" (the mage's update, which moves its four skulls), "ns_per_skull_tick" (a
// skull's own update), "ns_per_prop_tick" and "ratio" (mage tick over prop tick).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "bench/bench_level_files.hpp"
#include "bench/bench_world.hpp"
#include "brindle/monsters/bone_serpent.hpp"
#include "brindle/monsters/skeletal_centaur_mage.hpp"
#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "tallow1/game/entity/prop.hpp"
#include "tallow1/game/entity/sprite_source.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/level/map_cell.hpp"
#include "tallow1/game/level/tile_map.hpp"
#include "util_managed/resource_cache.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow {
namespace {

constexpr int map_width = 2048;
constexpr int map_height = 16;
constexpr int ground_row = 12;
constexpr int ticks = 600;

class plain_prop : public prop {
public:
  using prop::prop;
};

// One sprite for everything: a 16 x 16 body centred on its position that strikes and is struck.
class boss_bench_sprites : public sprite_source {
public:
  boss_bench_sprites() {
    sprite_frame_info f;
    f.bounds = {{-8, -8}, {8, 8}};
    f.hit_polygons = {{{-7, -7}, {7, -7}, {7, 7}, {-7, 7}}};
    f.attack_polygons = f.hit_polygons;
    body.bounds = f.bounds;
    body.variant_count = 3;
    body.frames.push_back(f);
    for (const char* a : {"idle", "walk", "rotate", "attack", "hold"}) body.animations[qstring(a)] = {1, 0, 1, 0};
    set_sprite_source(this);
  }
  ~boss_bench_sprites() override { set_sprite_source(nullptr); }
  const sprite_info& get_sprite(const qstring&) override { return body; }
  void draw_world_sprite_flipped(const world_sprite_draw&) override {}
  sprite_info body;
};

gc_ptr<level_state> make_level() { return bench::make_flat_level("bosses_bench", map_width, map_height, ground_row); }

using clock_type = std::chrono::steady_clock;

template <class T>
void tick_all(const std::vector<gc_ptr<T>>& list) {
  for (const auto& e : list) {
    if (!e->in_world()) continue;
    e->prev_pos = e->pos;
    try {
      e->update();
    } catch (const terminate_update_exception&) {
    }
  }
}

std::vector<gc_ptr<prop>> plain_props(const gc_ptr<level_state>& level, int n, int y) {
  std::vector<gc_ptr<prop>> out;
  for (int i = 0; i < n; ++i) {
    auto p = gc_new<plain_prop>(vector<int, 2>{64 + i * 16, y}, 0, -1);
    p->update_bounds();
    p->set_state(qstring("idle"));
    p->enter_level(level);
    out.push_back(p);
  }
  return out;
}

double ns(clock_type::duration d, std::int64_t n) { return n ? std::chrono::duration<double, std::nano>(d).count() / double(n) : 0; }

void BM_bone_serpent(benchmark::State& state) {
  using namespace brindle::monsters;
  const boss_bench_sprites sprites;
  const gc_ptr<level_state> level = make_level();
  seed_random(7);
  constexpr int serpents = 16;
  std::vector<gc_ptr<bone_serpent_head>> heads;
  for (int i = 0; i < serpents; ++i) {
    auto h = gc_new<bone_serpent_head>(0, -1);
    h->arc_dir = {1, 1, 1};
    h->hp = h->mhp = 24;
    h->alignment = qstring("hostile");
    h->add_flags(entity_flags::ignores_obstacles | entity_flags::combatant);
    h->update_bounds();
    for (int k = 0; k < bone_serpent_head::segment_count; ++k) {
      auto s = gc_new<bone_serpent_segment>(0);
      s->update_bounds();
      s->add_flags(entity_flags::ignores_obstacles | entity_flags::detached_move);
      s->prop::set_state(qstring("idle"));
      h->add_child(s);
    }
    h->pos = h->prev_pos = vector<int, 2>{(64 + i * 1024) * 8, ground_row * 256};
    h->enter_level(level);
    heads.push_back(h);
  }
  const std::vector<gc_ptr<prop>> props = plain_props(level, serpents * 33, ground_row * 32 - 200);
  clock_type::duration serpent_time{}, prop_time{};
  std::int64_t serpent_ticks = 0, prop_ticks = 0;
  for (auto _ : state) {
    for (int t = 0; t < ticks; ++t) {
      const auto t0 = clock_type::now();
      tick_all(heads);
      const auto t1 = clock_type::now();
      tick_all(props);
      const auto t2 = clock_type::now();
      serpent_time += t1 - t0;
      prop_time += t2 - t1;
      serpent_ticks += serpents;
      prop_ticks += static_cast<std::int64_t>(props.size());
    }
  }
  const double per_serpent = ns(serpent_time, serpent_ticks), per_prop = ns(prop_time, prop_ticks);
  state.counters["ns_per_serpent_tick"] = per_serpent;
  state.counters["ns_per_prop_tick"] = per_prop;
  state.counters["ratio"] = per_prop > 0 ? per_serpent / per_prop : 0;
  state.counters["ratio_per_part"] = per_prop > 0 ? per_serpent / (33 * per_prop) : 0;
  for (const auto& h : heads) h->remove_from_world();
  for (const auto& p : props) p->remove_from_world();
}
BENCHMARK(BM_bone_serpent)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_centaur_mage(benchmark::State& state) {
  using namespace brindle::monsters;
  const boss_bench_sprites sprites;
  const gc_ptr<level_state> level = make_level();
  seed_random(7);
  constexpr int count = 64;
  std::vector<gc_ptr<skeletal_centaur_mage>> mages;
  std::vector<gc_ptr<skeletal_centaur_mage_skull_missile>> skulls;
  for (int i = 0; i < count; ++i) {
    auto m = gc_new<skeletal_centaur_mage>(0, -1);
    m->hp = m->mhp = 32;
    m->update_bounds();
    m->prop::set_state(qstring("hold"));  // circling only, as between its conjuring and launching
    m->pos = m->prev_pos = vector<int, 2>{(64 + i * 160) * 8, ground_row * 256 - 8 * 48};
    m->enter_level(level);
    for (int k = 0; k < 4; ++k) {
      const double a = 0.3 * k;  // bunched up: they spread out as they run
      auto s = gc_new<skeletal_centaur_mage_skull_missile>(vector<int, 2>{0, 0}, 0);
      s->update_bounds();
      s->prop::set_state(qstring("rotate"));
      s->remove_flags(entity_flags::restrict_zone);
      s->pos = s->prev_pos =
          m->pos + vector<int, 2>{static_cast<int>(512 * std::cos(a)), -256 + static_cast<int>(512 * std::sin(a))};
      s->enter_level(level);
      m->skulls.push_back(s);
      m->add_child(s);
      skulls.push_back(s);
    }
    mages.push_back(m);
  }
  const std::vector<gc_ptr<prop>> props = plain_props(level, count * 5, ground_row * 32 - 8);
  clock_type::duration mage_time{}, skull_time{}, prop_time{};
  std::int64_t mage_ticks = 0, skull_ticks = 0, prop_ticks = 0;
  for (auto _ : state) {
    for (int t = 0; t < ticks; ++t) {
      const auto t0 = clock_type::now();
      tick_all(mages);
      const auto t1 = clock_type::now();
      tick_all(skulls);
      const auto t2 = clock_type::now();
      tick_all(props);
      const auto t3 = clock_type::now();
      mage_time += t1 - t0;
      skull_time += t2 - t1;
      prop_time += t3 - t2;
      mage_ticks += count;
      skull_ticks += static_cast<std::int64_t>(skulls.size());
      prop_ticks += static_cast<std::int64_t>(props.size());
    }
  }
  const double per_mage = ns(mage_time, mage_ticks), per_prop = ns(prop_time, prop_ticks);
  state.counters["ns_per_mage_tick"] = per_mage;
  state.counters["ns_per_skull_tick"] = ns(skull_time, skull_ticks);
  state.counters["ns_per_prop_tick"] = per_prop;
  state.counters["ratio"] = per_prop > 0 ? per_mage / per_prop : 0;
  for (const auto& m : mages) m->remove_from_world();
  for (const auto& s : skulls) s->remove_from_world();
  for (const auto& p : props) p->remove_from_world();
}
BENCHMARK(BM_centaur_mage)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace fenmoor::tallow

BENCHMARK_MAIN();
