/*
 * Holds the parts of a running level that need no map data, and fixed empty answers for those that
 * do. Box and zone queries share one path: turn the bounds into chunks, fetch the layer's grid,
 * which may be null, and walk it with a callback that returns false to stop. Grid dimensions come
 * from the virtual map_size, so set_layer_count needs a map that can already answer.
 */
#include "tallow1/game/level_state.hpp"

#include <algorithm>

#include "tallow1/game/entity/entity_grid_walk.hpp"
#include "tallow1/game/entity/event.hpp"

namespace fenmoor::tallow {

level_state::level_state() = default;
level_state::level_state(const qstring& level_id) : id(level_id) {}
level_state::level_state(deserializer& in) : serializable(in) {}
level_state::~level_state() = default;

void level_state::visit_references(reference_visitor visitor) {
  for (entity_grid& g : layers) {
    for (auto& [chunk, c] : g.cells) {
      for (auto& list : c.lists) {
        for (gc_ptr<entity>& e : list) visitor(e);
      }
    }
  }
}

vector<int, 2> level_state::map_size() const { return {0, 0}; }

const map_cell& level_state::get_map_cell(const vector<int, 2>&, std::int32_t) const {
  // Static, because the caller gets a reference that must outlive the call.
  static const map_cell empty;
  return empty;
}

zone_record level_state::get_zone_info(const qstring&) const { return zone_record{}; }
std::int32_t level_state::get_zone_wind_vector(const qstring&) { return 0; }
std::vector<speech_bubble_ref> level_state::speech_bubbles() const { return {}; }
void level_state::close_speech_bubbles_of(const entity&) {}

bool level_state::attack(const gc_ptr<entity>&, std::int32_t, const std::vector<polygon>&, const qstring&,
                         std::int32_t, double, double) {
  return false;
}

// The pointer goes into the layers vector, so it must not be kept across set_layer_count.
entity_grid* level_state::grid(std::int32_t layer) noexcept {
  return layer >= 0 && layer < layer_count() ? &layers[static_cast<std::size_t>(layer)] : nullptr;
}

const entity_grid* level_state::grid(std::int32_t layer) const noexcept {
  return layer >= 0 && layer < layer_count() ? &layers[static_cast<std::size_t>(layer)] : nullptr;
}

void level_state::set_layer_count(std::int32_t count) {
  const auto wanted = static_cast<std::size_t>(std::max(count, 0));
  while (layers.size() > wanted) {
    layers.back().clear();
    layers.pop_back();
  }
  layers.resize(wanted);
  const vector<int, 2> size = map_size();
  const vector<int, 2> dim{ceil_div(size.x, 8), ceil_div(size.y, 8)};
  // Kept grids get the size as well: a map of 100 by 65 tiles makes each 13 by 9 chunks.
  for (entity_grid& g : layers) g.dim = dim;
}

int level_state::zone_phase(const qstring& zone) const {
  const auto it = zone_phases.find(zone);
  return it == zone_phases.end() ? 0 : it->second;
}

gc_ptr<entity> level_state::first_entity_in_box(std::int32_t on_layer, const box<int, 2>& world_box,
                                                const std::function<bool(const entity&)>& filter) const {
  const entity_grid* g = grid(on_layer);
  if (!g) return nullptr;
  // Whole chunks are searched, so an entity outside world_box can reach the filter; a caller
  // needing the exact box must test it there.
  box<int, 2> chunks = world_box;
  chunks.outward_div2048();
  gc_ptr<entity> found;
  walk_grid(*g, chunks, all_lists, [&](const gc_ptr<entity>& e) {
    if (!filter(*e)) return true;
    found = e;
    return false;
  });
  return found;
}

void level_state::send_zone_event(const qstring& zone, const entity* except, const gc_ptr<event>& e) {
  const zone_record record = get_zone_info(zone);
  // Tiles 5 to 20 become chunks 0 up to 3, so the walk can meet entities outside the zone; the
  // get_zone test below sorts them out.
  box<int, 2> chunks{{record.bounds.min.x, record.bounds.min.y}, {record.bounds.max.x, record.bounds.max.y}};
  chunks.outward_div8();
  chunks.min = component_max(component_max(chunks.min, vector<int, 2>{0, 0}), active_zone.min);
  chunks.max = component_min(chunks.max, active_zone.max);
  // Held for the walk: a handler may drop the level's last other reference.
  const gc_ptr<level_state> self(this);
  for (std::int32_t l = record.bounds.min.z; l < record.bounds.max.z; ++l) {
    const entity_grid* g = grid(l);
    if (!g) continue;  // a zone reaching beyond the level's layers addresses nobody there
    walk_grid(*g, chunks, all_lists, [&](const gc_ptr<entity>& target) {
      // Tested at each visit, so an entity that an earlier handler made inactive gets no event.
      if (target->active && target.get() != except && target->get_zone() == zone) target->handle_event(e);
      return true;
    });
  }
}

}  // namespace fenmoor::tallow
