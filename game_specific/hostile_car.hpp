#pragma once
// The hostile car: spawn code "xhcar". Parked ("idle") until the player comes within 1279 units
// horizontally (at any height); then it roars off in the direction it faces ("go"), speeding up
// by 4 units per tick to 64 (plus the zone's wind), and runs over whatever lies in the area it
// sweeps ("physical", 2). It never stops; a wall only holds it where it is.
//
// Saved as "wendlark::hostile_car": the prop's fields.

#include "tallow1/game/entity/prop.hpp"

namespace fenmoor::tallow::wendlark {

class hostile_car : public prop {
public:
  hostile_car(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit hostile_car(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;
};

}  // namespace fenmoor::tallow::wendlark
