#include "tallow1/game/entity/anti_water_zone.hpp"

#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "tallow1/game/entity/entity_grid.hpp"
#include "tallow1/game/level/level_state.hpp"

namespace fenmoor::tallow {

namespace {
const serializable_class_for<anti_water_zone> anti_water_zone_class("::fenmoor::tallow::anti_water_zone");
const qstring& z_field() {
  static const qstring name("z");
  return name;
}
// The head of the list of live zones; a plain pointer, so that zones the collector destroys after
// static destruction still find it.
constinit anti_water_zone* first_live_zone = nullptr;
}  // namespace

anti_water_zone::anti_water_zone(deserializer& in) : entity(in) {
  in.optional_field(z_field(), z);
  next_zone_ = first_live_zone;
  if (next_zone_) next_zone_->previous_zone_ = this;
  first_live_zone = this;
}

anti_water_zone::~anti_water_zone() {
  if (previous_zone_) previous_zone_->next_zone_ = next_zone_;
  else first_live_zone = next_zone_;
  if (next_zone_) next_zone_->previous_zone_ = previous_zone_;
}

bool anti_water_zone::dries(const level_state& level, std::int32_t layer, const box<int, 2>& probe,
                            std::int32_t depth) {
  const entity_grid* grid = level.grid(layer);
  if (!grid) return false;
  box<int, 2> chunks = probe;
  chunks.outward_div2048();
  chunks = grid->clamp(chunks);
  if (chunks.empty()) return false;
  for (const anti_water_zone* zone = first_live_zone; zone; zone = zone->next_zone_) {
    // Listed in that grid: in this level, on this layer, in the cells of its chunk box.
    if (zone->environment.get() != &level || zone->layer != layer) continue;
    if (!intersects(zone->chunk_bounds, chunks)) continue;
    if (zone->z >= depth && intersects(zone->world_bounds(), probe)) return true;
  }
  return false;
}

void anti_water_zone::serialize(serializer& out) const {
  entity::serialize(out);
  out.field(z_field(), z);
}

void anti_water_zone::draw(const vector<int, 2>&) {}

box<int, 2> anti_water_zone::local_bounds(const vector<int, 2>&) const { return relative_outer_bounds; }

}  // namespace fenmoor::tallow
