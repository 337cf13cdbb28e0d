// Entity world membership: entering and leaving running levels, the grid link, activation, layer
// changes and the location queries (zone, wind, water, fire, overlap).

#include <algorithm>

#include "tallow1/game/entity/anti_water_zone.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/entity/entity_grid.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

namespace {

// Marks an entity for the duration of a walk over its family; `entered` is false when the walk was
// already under way (a cycle led back to the entity).
class family_walk {
public:
  explicit family_walk(bool& flag) : flag_(flag), entered(!flag) { flag_ = true; }
  ~family_walk() {
    if (entered) flag_ = false;
  }
  family_walk(const family_walk&) = delete;
  family_walk& operator=(const family_walk&) = delete;

private:
  bool& flag_;

public:
  const bool entered;
};

// Integer division rounding toward zero, as the water and fire probes divide rows.
constexpr int truncating_div(int a, int d) { return a / d; }

// The flag byte in effect at a cell of the entity's level.
std::uint8_t cell_flags_at(const level_state& level, const vector<int, 2>& cell, std::int32_t layer) {
  const map_cell& c = level.get_map_cell(cell, layer);
  return active_cell_flags(c, level.zone_phase(c.zone));
}

}  // namespace

gc_ptr<level_state> entity::get_level_state() const { return environment.lock(); }
bool entity::in_world() const noexcept { return !environment.expired(); }

void entity::set_world_link(const gc_ptr<level_state>& level) {
  environment = level ? weak_gc_ptr<level_state>(level) : weak_gc_ptr<level_state>();
}

box<int, 2> entity::world_bounds() const { return local_bounds(pos) * 8 + pos; }

void entity::enter_world(const gc_ptr<level_state>& level, const vector<int, 2>& position, std::int32_t new_layer) {
  const gc_ptr<entity> self(this);
  if (family_walk_) return;
  if (in_world()) remove_from_world();
  const family_walk walk(family_walk_);
  const vector<int, 2> old_pos = pos;
  prev_pos = pos = position;
  layer = new_layer;
  set_world_link(level);
  update_chunk_bounds();
  set_active(true);
  // Children keep their offset to the parent. The list is copied: a child still in another level
  // leaves it on entering, which detaches it from this entity.
  const std::vector<gc_ptr<entity>> kids = children;
  for (const gc_ptr<entity>& child : kids) child->enter_world(level, child->pos + (position - old_pos), new_layer);
  on_enter_world();
}

void entity::enter_current_level() { enter_level(current_running_level()); }

void entity::remove_from_world() {
  if (!in_world()) return;
  const gc_ptr<entity> self(this);  // the grid may hold the last other reference
  const family_walk walk(family_walk_);
  if (!walk.entered) return;
  if (parent) parent->remove_child(self);
  while (!children.empty()) {
    const gc_ptr<entity> child = children.back();
    if (child->in_world()) {
      child->remove_from_world();  // detaches it from this entity
      if (!children.empty() && children.back() == child) remove_child(child);
    } else {
      log(log_level::err, "Entity %s, child of %s, is not in the world.", child->describe(), describe());
      remove_child(child);
    }
  }
  const box<int, 2> old_chunks = chunk_bounds;
  chunk_bounds = box<int, 2>{};
  // The tile box goes too, so that entering a level again with the same tile box lists the entity
  // in the grid (update_chunk_bounds stops early when the tile box is unchanged).
  tile_box = box<int, 2>{};
  if (const gc_ptr<level_state> level = get_level_state()) {
    if (entity_grid* grid = level->grid(layer)) grid->move_entity(self, old_chunks, chunk_bounds);
  }
  set_world_link(nullptr);
  layer = -1;
}

void entity::set_active(bool on) {
  if (flag_id < 0) return;
  const gc_ptr<level_state> level = get_level_state();
  if (!level) return;
  if (on)
    level->spawn_flags.insert(flag_id);
  else
    level->spawn_flags.erase(flag_id);
}

void entity::update_chunk_bounds() {
  const gc_ptr<level_state> level = get_level_state();
  box<int, 2> tiles;
  box<int, 2> chunks;
  if (level) {
    const box<int, 2> outer = relative_outer_bounds * 8 + pos;
    tiles = world_bounds() | outer;
    tiles.outward_div256();
    const vector<int, 2> size = level->map_size();
    tiles.min = component_max(tiles.min, vector<int, 2>{0, 0});
    tiles.max = component_min(tiles.max, size);
    chunks = tiles;
    chunks.outward_div8();
  }
  if (tiles == tile_box) return;
  const box<int, 2> old_chunks = chunk_bounds;
  if (level && pos != prev_pos) {
    // Moved since the previous tick: stay listed along the swept path until the next tick.
    tile_box = tile_box | tiles;
    chunk_bounds = old_chunks | chunks;
  } else {
    tile_box = tiles;
    chunk_bounds = chunks;
  }
  if (level) {
    if (entity_grid* grid = level->grid(layer)) grid->move_entity(gc_ptr<entity>(this), old_chunks, chunk_bounds);
  }
}

void set_entity_layer(entity& e, std::int32_t new_layer) {
  if (new_layer == e.layer) return;
  // The entity's own level: the game's current one whenever the entity is in a level the game
  // plays, and the right one for any other running level.
  const gc_ptr<level_state> level = e.get_level_state();
  if (!level) {
    e.layer = new_layer;
    return;
  }
  if (world_host* host = get_world_host()) host->before_layer_change(e);
  const gc_ptr<entity> self(&e);
  if (entity_grid* old_grid = level->grid(e.layer)) old_grid->move_entity(self, e.chunk_bounds, box<int, 2>{});
  e.set_world_link(level);
  e.layer = new_layer;
  if (entity_grid* new_grid = level->grid(new_layer)) new_grid->move_entity(self, box<int, 2>{}, e.chunk_bounds);
}

void entity::set_layer(std::int32_t new_layer) {
  if (const gc_ptr<level_state> level = get_level_state(); level && !level->grid(new_layer)) {
    log(log_level::wrn, "Entity %s refused layer %d: its level has %d layers.", describe(), new_layer,
        level->layer_count());
    return;
  }
  const gc_ptr<entity> self(this);
  const family_walk walk(family_walk_);
  if (!walk.entered) return;
  set_entity_layer(*this, new_layer);
  const std::vector<gc_ptr<entity>> kids = children;
  for (const gc_ptr<entity>& child : kids) child->set_layer(new_layer);
  on_layer_changed();
}

qstring entity::get_zone() const {
  const gc_ptr<level_state> level = get_level_state();
  if (!level) return qstring();
  return level->get_map_cell(pos.floor_div256(), layer).zone;
}

box<int, 2> entity::zone_info() const {
  const gc_ptr<level_state> level = get_level_state();
  if (!level) return box<int, 2>{};
  const box<int, 3> bounds = level->get_zone_info(get_zone()).bounds;
  return box<int, 2>{{bounds.min.x, bounds.min.y}, {bounds.max.x, bounds.max.y}} * 256;
}

vector<int, 2> entity::zone_wind_vector() const {
  const gc_ptr<level_state> level = get_level_state();
  if (!level) return {0, 0};
  return level->get_zone_wind_vector(get_zone());
}

bool entity::is_underwater(std::int32_t dy) const {
  const gc_ptr<level_state> level = get_level_state();
  if (!level) return false;
  const vector<int, 2> probe{pos.x, pos.y + 8 * dy};
  const box<int, 2> probe_box{probe - vector<int, 2>{1, 1}, probe + vector<int, 2>{1, 1}};
  if (anti_water_zone::dries(*level, layer, probe_box, draw_depth())) return false;
  const vector<int, 2> cell{floor_div(pos.x, 256), truncating_div(floor_div(pos.y, 8) + dy, 32)};
  return (cell_flags_at(*level, cell, layer) & map_cell_flags::water) != 0;
}

bool entity::touches_fire_cell() const {
  const gc_ptr<level_state> level = get_level_state();
  if (!level) return false;
  const int bottom = local_bounds(pos).max.y;
  const vector<int, 2> cell{floor_div(pos.x, 256), truncating_div(floor_div(pos.y, 8) + bottom - 1, 32)};
  return (cell_flags_at(*level, cell, layer) & map_cell_flags::fire) != 0;
}

bool entity::overlaps(const entity& other, bool same_layer_only) const {
  if (same_layer_only && layer != other.layer) return false;
  return intersects(world_bounds(), other.world_bounds());
}

}  // namespace fenmoor::tallow
