/*
 * Runs a poison cloud as a three-step state machine on the frame clock. A spawn code or another
 * caller gets a cloud from create, which does not place it; update then takes it from growing to
 * poisoning to shrinking and removes it. The glow is computed from state and frame, and
 * follow_glow copies it into the light fields and the bounds while it changes.
 */
#include "brindle/props/gas_cloud.hpp"

#include "brindle/registry/class_rows.hpp"
#include "core/serialization/serializable_class.hpp"

namespace fenmoor::tallow::brindle::props {
namespace {

struct cloud_names {
  qstring appear{"appear"}, idle{"idle"}, disappear{"disappear"}, poison_gas{"poison_gas"};
};
const cloud_names& gas_cloud_name_table() {
  static const cloud_names n;
  return n;
}

const serializable_class_for<gas_cloud> gas_cloud_class("brindle::props::gas_cloud");

void spawn_gas_cloud(const map_object& object) {
  object.place(gas_cloud::create({0, 0}, object.layer, object.flag_id));
}
const spawn_row fgascloud("fgascloud", &spawn_gas_cloud, {qstring("yellow_cloud")});

}  // namespace

gas_cloud::gas_cloud(const vector<int, 2>& position, std::int32_t layer_, std::int64_t flag_id_)
    : prop(position, layer_, flag_id_) {}

gas_cloud::gas_cloud(deserializer& in) : prop(in) {}

gc_ptr<gas_cloud> gas_cloud::create(const vector<int, 2>& position, std::int32_t layer_, std::int64_t flag_id_) {
  const gc_ptr<gas_cloud> c = gc_new<gas_cloud>(position, layer_, flag_id_);
  c->sprites.front().sprite_id = qstring("yellow_cloud");
  c->update_bounds();
  c->set_state(gas_cloud_name_table().appear);
  c->inv_animation_speed = 8;
  c->follow_glow();
  return c;
}

void gas_cloud::serialize(serializer& out) const { prop::serialize(out); }

// The 32 is the fade length at 8 ticks per frame (8 * 4), so the radius meets 16 on both sides of
// idle: frame 20 gives 10 while growing and 6 while shrinking.
std::int32_t gas_cloud::light_radius() const {
  const cloud_names& n = gas_cloud_name_table();
  if (state == n.appear) return frame / 2;
  if (state == n.disappear) return (32 - frame) / 2;
  return 16;
}

// The chunk bounds are touched only in the world, since create calls this on a cloud that is not
// placed yet.
void gas_cloud::follow_glow() {
  light_radius_ = light_radius();
  light_color_ = light_color();
  update_bounds();
  if (in_world()) update_chunk_bounds();
}

void gas_cloud::update() {
  prop::update();
  const cloud_names& n = gas_cloud_name_table();
  const boost::rational<std::int32_t> length = inv_animation_speed * 4;
  if (state == n.appear) {
    follow_glow();
    if (frame >= length) {
      set_state(n.idle);
      follow_glow();
    }
  } else if (state == n.idle) {
    // An entity that stays inside for the 128 idle ticks is dealt 4 * 128 = 512.
    for (const gc_ptr<entity>& e : find_overlapping(layer)) e->take_damage(n.poison_gas, 4);
    if (frame > 127) set_state(n.disappear);
  } else if (state == n.disappear) {
    follow_glow();
    if (frame >= length) remove_from_world();
  }
}

}  // namespace fenmoor::tallow::brindle::props
