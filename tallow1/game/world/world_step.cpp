#include "tallow1/game/world/world_step.hpp"

#include <algorithm>
#include <array>
#include <ostream>
#include <vector>

#include "quillon/argument_list.hpp"
#include "quillon/value.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/world/camera.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/entity/entity_grid_walk.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/particle.hpp"
#include "tallow1/game/script/expression.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

namespace {

// The chunk box clipped to [0, dim) of a grid.
box<int, 2> clip_to_grid(const box<int, 2>& chunks, const entity_grid& grid) {
  return {component_max(chunks.min, vector<int, 2>{0, 0}), component_min(chunks.max, grid.dim)};
}

bool in_level(const entity& e, const level_state& level) noexcept { return e.environment.get() == &level; }

// After an entity's update: when it crossed the water surface while moving down, or up by more
// than 16 units, it plays its splash sound and leaves a splash on the tile row of its lowest bottom
// edge of the step. Its wet flag follows the test in any case.
void check_splash(entity& e) {
  const box<int, 2> bounds = e.local_bounds(e.pos);
  const bool under = e.is_underwater(bounds.max.y - 1);
  const std::int32_t dy = e.pos.y - e.prev_pos.y;
  if (under != e.wet_flag && (dy > 0 || dy < -16)) {
    static const qstring sound_attribute("splash_sound");
    static const qstring default_sound(default_splash_sound);
    e.play_configurable_sound(sound_attribute, default_sound);
    const std::int32_t row = (std::max(floor_div(e.pos.y, 8), e.prev_pos.y / 8) + bounds.max.y) & ~31;
    // An entity that left its level during its update has no level to splash in.
    if (const gc_ptr<level_state> level = e.get_level_state()) {
      make_splash({floor_div(e.pos.x, 8), row}, e.layer)->enter_level(level);
    }
  }
  e.wet_flag = under;
}

// Counts the sleepers down; each that is due leaves the list and its chain runs. Chains put to
// sleep meanwhile join the list behind the current place and count down in this same pass.
void run_sleepers(level_state& level) {
  std::size_t i = 0;
  while (i < level.sleepers.size()) {
    if (--level.sleepers[i].ticks > 0) {
      ++i;
      continue;
    }
    gc_ptr<action> chain = std::move(level.sleepers[i].continuation);
    level.sleepers.erase(level.sleepers.begin() + static_cast<std::ptrdiff_t>(i));
    run_actions(chain);
  }
}

}  // namespace

std::int64_t map_object_key(const vector<int, 2>& cell, std::int32_t layer) noexcept {
  const std::uint32_t key = ((static_cast<std::uint32_t>(cell.y) * 4096u + static_cast<std::uint32_t>(cell.x)) * 8u +
                             static_cast<std::uint32_t>(layer)) *
                            4u;
  return static_cast<std::int64_t>(static_cast<std::int32_t>(key));
}

void update_world(const gc_ptr<level_state>& level_ptr) {
  // Held for the whole step: updates and chains may drop the caller's reference.
  const gc_ptr<level_state> hold = level_ptr;
  level_state& level = *hold;
  level.zone_winds.clear();

  std::vector<gc_ptr<entity>> list;
  for (const entity_grid& grid : level.layers) {
    walk_grid(grid, level.active_zone, all_lists, [&](const gc_ptr<entity>& e) {
      list.push_back(e);
      return true;
    });
  }
  // Parents before their children; mostly the list is in that order already.
  const auto shallower = [](const gc_ptr<entity>& a, const gc_ptr<entity>& b) { return a->child_depth < b->child_depth; };
  if (!std::is_sorted(list.begin(), list.end(), shallower)) std::stable_sort(list.begin(), list.end(), shallower);

  if (camera_host* host = get_camera_host()) {
    if (gc_ptr<entity> player = host->player_character()) {
      if (in_level(*player, level) && !intersects(player->chunk_bounds, level.active_zone)) {
        list.push_back(std::move(player));
      }
    }
  }

  for (const gc_ptr<entity>& e : list) {
    e->active = true;
    if (e->pos != e->prev_pos) {
      e->prev_pos = e->pos;
      e->update_chunk_bounds();
    }
    e->lit = false;
    e->hidden = false;
  }
  for (const gc_ptr<entity>& e : list) {
    if (in_level(*e, level)) e->lit = true;
  }
  for (const gc_ptr<entity>& e : list) {
    if (!in_level(*e, level)) continue;
    try {
      e->update();
    } catch (const terminate_update_exception&) {
    }
    e->link_layer_frames();
    if (e->flags & entity_flags::splash) check_splash(*e);
  }
  for (const gc_ptr<entity>& e : list) {
    if (in_level(*e, level)) e->on_moved();
  }

  for (auto& [zone, phase] : level.zone_phases) {
    if (phase & ~256) phase = (phase + 4) & 511;
  }
  run_sleepers(level);
}

// ---------------------------------------------------------------------------------------------
// The active area

void level_state::update_active_area(const box<int, 2>& area) {
  if (area.min == active_zone.min && area.max == active_zone.max) return;
  if (!tile_map) FENMOOR_THROW(error("The running level '" + id.text() + "' has no map to take an active area in."));
  // Held for the call: spawn code and deactivation run arbitrary code.
  const gc_ptr<level_state> self(this);

  std::int32_t map_layers = 0;
  {
    const resource_lock<tile_map_t> map = tile_map.lock();
    map_layers = map->layer_count();
  }

  // Cells that come in spawn their map objects.
  box<int, 2> new_cells = area;
  new_cells *= 8;
  box<int, 2> old_cells = active_zone;
  old_cells *= 8;
  const bool had_cells = !old_cells.empty();
  for (std::int32_t l = 0; l < map_layers; ++l) {
    for (int y = new_cells.min.y; y < new_cells.max.y; ++y) {
      for (int x = new_cells.min.x; x < new_cells.max.x; ++x) {
        const vector<int, 2> cell{x, y};
        if (had_cells && old_cells.contains(cell)) continue;
        if (!get_map_cell(cell, l).tag_string.empty()) spawn_cell_objects(cell, l, false);
      }
    }
  }

  // Entities that leave are deactivated: each once, from the first cell of its chunk box inside
  // the old area, unless some of it stays inside the new one or it is persistent.
  for (std::size_t l = 0; l < layers.size(); ++l) {
    const box<int, 2> old_chunks = clip_to_grid(active_zone, layers[l]);
    if (old_chunks.empty()) continue;
    const box<int, 2> new_chunks = clip_to_grid(area, layers[l]);
    for (int y = old_chunks.min.y; y < old_chunks.max.y; ++y) {
      for (int x = old_chunks.min.x; x < old_chunks.max.x; ++x) {
        const vector<int, 2> chunk{x, y};
        if (new_chunks.contains(chunk)) continue;
        for (int k = 0; k < entity_grid::category_count; ++k) {
          // Looked up again for each list: deactivation changes the grid.
          const entity_grid::cell* c = layers[l].find_cell(chunk);
          if (!c) break;
          const std::vector<gc_ptr<entity>> listed = c->lists[k];
          for (const gc_ptr<entity>& e : listed) {
            if (!e->in_world()) continue;
            if (intersects(e->chunk_bounds, new_chunks)) continue;
            if (x != e->chunk_bounds.min.x && x != old_chunks.min.x) continue;
            if (y != e->chunk_bounds.min.y && y != old_chunks.min.y) continue;
            if (e->flags & entity_flags::persistent) continue;
            log(log_level::nfo, "Deactivating entity %s", e->describe());
            e->deactivate();
          }
        }
      }
    }
  }
  active_zone = area;
}

void level_state::spawn_unspawned_map_objects() {
  if (!tile_map || active_zone.empty()) return;
  const gc_ptr<level_state> self(this);  // spawn code runs arbitrary code
  std::int32_t map_layers = 0;
  {
    const resource_lock<tile_map_t> map = tile_map.lock();
    map_layers = map->layer_count();
  }
  box<int, 2> cells = active_zone;
  cells *= 8;
  for (std::int32_t l = 0; l < map_layers; ++l)
    for (int y = cells.min.y; y < cells.max.y; ++y)
      for (int x = cells.min.x; x < cells.max.x; ++x)
        if (!get_map_cell({x, y}, l).tag_string.empty()) spawn_cell_objects({x, y}, l, false);
}

void level_state::spawn_cell_objects(const vector<int, 2>& cell, std::int32_t layer, bool phase_only) {
  const map_cell& c = get_map_cell(cell, layer);
  if (c.tags[0][0].empty()) return;
  // Copied: spawn code may run anything, the cell stays only as long as the map.
  const cell_tag_table tags = c.tags;
  const qstring zone = c.zone;

  vector<int, 2> tile{0, 0};
  {
    const resource_lock<tile_map_t> map = tile_map.lock();
    const resource_lock<tile_set_t> set = map->tile_set.lock();
    tile = set->tile_size;
  }
  const std::int32_t phase = zone_phases[zone];
  const std::int64_t key = map_object_key(cell, layer);
  const vector<int, 2> centre{cell.x * tile.x + tile.x / 2, cell.y * tile.y + tile.y / 2};
  for (std::size_t t = 0; t < tags.size() && !tags[t][0].empty(); ++t) {
    const std::int64_t tag_key = key + static_cast<std::int64_t>(t);
    if (spawn_flags.contains(tag_key)) continue;
    const map_object request(tags[t], centre, layer, static_cast<std::int32_t>(tag_key), phase, phase_only);
    if (!request.present_at_phase(phase)) continue;
    request.run_spawn_code();
  }
}

// ---------------------------------------------------------------------------------------------
// Zone phases and wind

void level_state::set_zone_phantasm_state(const qstring& zone, bool phantasmal) {
  quillon::value& state = get_game_var(qstring(zone.text() + "_phantasm_state"));
  if (!!state == phantasmal) return;
  state = quillon::value(phantasmal);

  int& phase = zone_phases[zone];
  if (phantasmal) {
    if (phase == 0) {
      phase = 4;
    } else if (phase > 256 && phase < 512) {
      phase = 512 - phase;
    }
  } else {
    if (phase == 256) {
      phase = 260;
    } else if (phase > 0 && phase < 256) {
      phase = 512 - phase;
    }
  }
  // Held for the call: the entities' commands and the spawn code run arbitrary code.
  const gc_ptr<level_state> self(this);

  // The zone's box from the map (the whole map for a zone it does not know).
  box<int, 3> zone_cells;
  std::int32_t map_layers = 0;
  {
    const resource_lock<tile_map_t> map = tile_map.lock();
    zone_cells = map->get_zone(zone);
    map_layers = map->layer_count();
  }
  const box<int, 2> cells{{zone_cells.min.x, zone_cells.min.y}, {zone_cells.max.x, zone_cells.max.y}};
  box<int, 2> world = cells;
  world *= 256;

  // Tell the entities standing in the zone.
  static const qstring command_name("set_phantasmal_state");
  for (const entity_grid& grid : layers) {
    box<int, 2> chunks = world;
    chunks.outward_div2048();
    chunks = clip_to_grid(chunks, grid);
    if (chunks.empty()) {
      log(log_level::wrn, "Checking for entities outside layer, at %s (layer bounds %s)", cells,
          box<int, 2>{{0, 0}, grid.dim * 8});
      continue;
    }
    std::vector<gc_ptr<entity>> found;
    walk_grid(grid, chunks, all_lists, [&](const gc_ptr<entity>& e) {
      if (intersects(e->world_bounds(), world)) found.push_back(e);
      return true;
    });
    for (const gc_ptr<entity>& e : found) {
      if (get_map_cell(e->pos.floor_div256(), e->layer).zone != zone) continue;
      e->command(command_name, quillon::argument_list(quillon::value(phantasmal)), nullptr);
    }
  }

  // The phase-dependent objects of the zone's active cells spawn as the new phase allows.
  box<int, 2> active_cells = active_zone;
  active_cells *= 8;
  active_cells &= cells;
  for (std::int32_t l = 0; l < map_layers; ++l) {
    for (int y = active_cells.min.y; y < active_cells.max.y; ++y) {
      for (int x = active_cells.min.x; x < active_cells.max.x; ++x) {
        const map_cell& c = get_map_cell({x, y}, l);
        if (c.zone == zone && !c.tag_string.empty()) spawn_cell_objects({x, y}, l, true);
      }
    }
  }
}

vector<int, 2> level_state::get_zone_wind_vector(const qstring& zone) {
  const auto [entry, inserted] = zone_winds.try_emplace(zone, vector<int, 2>{0, 0});
  if (!inserted) return entry->second;
  static const qstring wind_name("wind_vector");
  const vector<int, 2> wind =
      eval_property(get_zone_info(zone).properties, wind_name, quillon::value(vector<int, 2>{0, 0}))
          .extract<vector<int, 2>>();
  // Found again: evaluating the property may have changed the cache.
  zone_winds[zone] = wind;
  return wind;
}

}  // namespace fenmoor::tallow
