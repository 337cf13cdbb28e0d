#pragma once
// An invisible entity whose box takes the water away for entities drawn at a depth of at most z:
// the under-water test finds it on the entity's layer and answers "dry" there, whatever the map
// cell says. Zones come only from saved level data ("::fenmoor::tallow::anti_water_zone": the
// entity fields, then "z", optional when reading).

#include <cstdint>

#include "tallow1/game/entity/entity.hpp"

namespace fenmoor::tallow {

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
};

}  // namespace fenmoor::tallow
