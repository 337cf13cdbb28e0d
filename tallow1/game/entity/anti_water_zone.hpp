#pragma once
// An invisible entity whose box takes the water away for entities drawn at a depth of at most z:
// the under-water test finds it on the entity's layer and answers "dry" there, whatever the map
// cell says. Zones come only from saved level data ("::fenmoor::tallow::anti_water_zone": the
// entity fields, then "z", optional when reading).

#include <cstdint>

#include "tallow1/game/entity/entity.hpp"
#include "util/box.hpp"

namespace fenmoor::tallow {

class level_state;

class anti_water_zone : public entity {
public:
  explicit anti_water_zone(deserializer& in);
  ~anti_water_zone() override;

  void serialize(serializer& out) const override;
  // Draws nothing.
  void draw(const vector<int, 2>& position) override;
  // The relative outer bounds (pixels relative to pos).
  box<int, 2> local_bounds(const vector<int, 2>& position) const override;

  std::int32_t z = 0;  // the deepest draw depth that sees no water here

  // Whether a zone listed in the grid of the level's layer, in a chunk of the probe box's chunk
  // box, has world bounds overlapping the probe box and a z of at least the depth: what a grid
  // query over the probe box for such a zone finds. The under-water test runs for every falling
  // prop on every tick; the zones are few, so it looks at the live zones instead of at every
  // entity of the probe's chunk, and its cost does not grow with the crowd around the probe.
  static bool dries(const level_state& level, std::int32_t layer, const box<int, 2>& probe, std::int32_t depth);

private:
  // Every live zone, newest first: the under-water test's short list.
  anti_water_zone* previous_zone_ = nullptr;
  anti_water_zone* next_zone_ = nullptr;
};

}  // namespace fenmoor::tallow
