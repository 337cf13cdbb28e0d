#include "tallow1/game/entity/anti_water_zone.hpp"

#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"

namespace fenmoor::tallow {

namespace {
const serializable_class_for<anti_water_zone> anti_water_zone_class("::fenmoor::tallow::anti_water_zone");
const qstring& z_field() {
  static const qstring name("z");
  return name;
}
}  // namespace

anti_water_zone::anti_water_zone(deserializer& in) : entity(in) { in.optional_field(z_field(), z); }

anti_water_zone::~anti_water_zone() = default;

void anti_water_zone::serialize(serializer& out) const {
  entity::serialize(out);
  out.field(z_field(), z);
}

void anti_water_zone::draw(const vector<int, 2>&) {}

box<int, 2> anti_water_zone::local_bounds(const vector<int, 2>&) const { return relative_outer_bounds; }

}  // namespace fenmoor::tallow
