// Queries that start from an entity: the entities overlapping it and the swept attack.

#include <boost/ref.hpp>

#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/entity/entity_grid.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/entity/prop.hpp"
#include "tallow1/game/level/level_state.hpp"

namespace fenmoor::tallow {

std::vector<gc_ptr<entity>> entity::find_overlapping(std::int32_t layer_index) const {
  std::vector<gc_ptr<entity>> result;
  const gc_ptr<level_state> level = get_level_state();
  if (!level) return result;
  const entity_grid* g = level->grid(layer_index);
  if (!g) return result;
  const box<int, 2> w = world_bounds();
  for (gc_ptr<entity>& candidate : g->entities_in_box(w)) {
    if (candidate.get() != this && intersects(candidate->world_bounds(), w)) result.push_back(std::move(candidate));
  }
  return result;
}

int entity::attack_swept(const qstring& attack_name, std::int32_t attack_value) {
  if (pos == prev_pos) return attack_result::miss;
  const gc_ptr<level_state> level = get_level_state();
  if (!level) return attack_result::miss;
  // A 2 x 2 square around the position, corners in convex-hull order (lowest first, then by angle).
  static const polygon unit_square = {{-1.0, -1.0}, {1.0, -1.0}, {1.0, 1.0}, {-1.0, 1.0}};
  polygon square = unit_square;
  for (vector<double, 2>& v : square) v += vector<double, 2>{static_cast<double>(pos.x), static_cast<double>(pos.y)};
  const vector<int, 2> motion = pos - prev_pos;
  const gc_ptr<entity> self(this);
  return level->attack(self, layer, std::vector<polygon>{square}, attack_name, attack_value, motion.x, motion.y);
}

bool entity::send_event_with_argument(const qstring& type, const qstring& argument_name,
                                      const quillon::value& argument) {
  return handle_event(make_event(type, argument_name, argument));
}

gc_ptr<entity> prop::for_each_in_relative_box(const box<int, 2>& relative_box,
                                              const std::function<bool(const gc_ptr<entity>&)>& predicate) const {
  const gc_ptr<level_state> level = get_level_state();
  if (!level) return nullptr;
  box<int, 2> placed;
  placed.min.y = pos.y + relative_box.min.y;
  placed.max.y = pos.y + relative_box.max.y;
  if (dir) {
    placed.min.x = pos.x + relative_box.min.x;
    placed.max.x = pos.x + relative_box.max.x;
  } else {
    placed.min.x = pos.x - relative_box.max.x;
    placed.max.x = pos.x - relative_box.min.x;
  }
  // The level's filter type holds the caller's predicate by reference: wrapping (and the level's own
  // copy of the wrapper) then allocates nothing, whatever the predicate holds.
  return level->first_entity_in_box(layer, placed, boost::cref(predicate));
}

}  // namespace fenmoor::tallow
