#pragma once
// The world of the content benchmarks: one sprite for every figure ("bench_person", a 16 x 32
// figure standing on its position, one frame shared by every animation the humanoid and the
// critters show), installed as the sprite source for its lifetime; plain props to compare against;
// and a flat level with a floor along one cell row.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "bench/bench_level_files.hpp"
#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "tallow1/game/entity/prop.hpp"
#include "tallow1/game/entity/sprite_source.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/level/map_cell.hpp"
#include "tallow1/game/level/tile_map.hpp"
#include "util_managed/resource_cache.hpp"

namespace fenmoor::tallow::bench {

// A prop with the default update: the yardstick of the content benchmarks.
class plain_prop : public prop {
public:
  using prop::prop;
};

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
  bench_sprites(const bench_sprites&) = delete;
  bench_sprites& operator=(const bench_sprites&) = delete;
  const sprite_info& get_sprite(const qstring&) override { return person; }
  void draw_world_sprite_flipped(const world_sprite_draw&) override {}
  sprite_info person;
};

// A running level of one layer over a blank map of width x height cells, registered as `name`
// (once per name), with a floor along the cell row `ground_row` (its top at pixel 32 x ground_row).
inline gc_ptr<level_state> make_flat_level(const std::string& name, int width, int height, int ground_row) {
  if (!garbage_collector::get()) auto_init::initialize_all();
  static std::set<std::string> registered;
  if (registered.insert(name).second) {
    level_test::map_spec m;
    m.width = width;
    m.height = height;
    m.grid.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    register_bench_level(name, m);
  }
  auto level = gc_new<level_state>(qstring(name.c_str()));
  level->set_layer_count(1);
  const resource_lock<tile_map_t> lock = level->tile_map.lock();
  tile_map_t& map = level->tile_map.entry()->get();
  map_cell floor;
  floor.edges[0][0] = 0x0080;  // (0, 0) to (8, 0)
  floor.edge_summary[0] |= edge_summary_bits(0x0080);
  map.cells.push_back(floor);
  const auto floor_index = static_cast<std::uint16_t>(map.cells.size() - 1);
  for (int x = 0; x < width; ++x) map.grid[static_cast<std::size_t>(x + width * ground_row)] = floor_index;
  return level;
}

// A plain prop of the bench sprite standing at the pixel position, in the level.
inline gc_ptr<plain_prop> add_plain_prop(const gc_ptr<level_state>& level, const vector<int, 2>& at) {
  auto p = gc_new<plain_prop>(at, 0, -1);
  p->sprites.front().sprite_id = qstring("bench_person");
  p->update_bounds();
  p->set_state(qstring("idle"));
  p->enter_level(level);
  return p;
}

}  // namespace fenmoor::tallow::bench
