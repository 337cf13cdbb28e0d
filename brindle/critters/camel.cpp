/*
 * Spawns a camel from the map and runs its habits: update() leaves idle at random for a short
 * gesture and returns by the state clock, while set_state() picks the animation speed for each.
 */
#include "brindle/critters/critter_names.hpp"
#include "brindle/critters/critters.hpp"
#include "brindle/critters/spawn_critter.hpp"
#include "core/serialization/serializable_class.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::brindle::critters {
namespace {

using detail::names;

const serializable_class_for<camel> camel_class("brindle::critters::camel");

class spawn_camel : public spawn_function {
public:
  spawn_camel() : spawn_function(qstring("ccamel")) {}
  void spawn(const map_object& object) override { detail::spawn_critter<camel>(object, "yellow_camel"); }
};
const spawn_camel ccamel_spawner;

}  // namespace

camel::camel(std::int32_t layer_, std::int64_t flag_id_) : character(vector<int, 2>{0, 0}, layer_, flag_id_) {}

camel::camel(deserializer& in) : character(in) {}

void camel::update() {
  character::update();
  const detail::critter_names& n = names();
  if (state == n.idle) {
    // At least 64 ticks of idling, then a chance of 1 in 256 per tick, so a gesture starts about
    // 320 ticks after idling began on average.
    if (frame > 63 && random(256) == 0) {
      const qstring* next[] = {&n.blink, &n.ear_flick, &n.stretch};
      set_state(*next[random(3)]);
    }
  } else if (state == n.blink || state == n.ear_flick) {
    // 12 ticks are three frames of a blink, at 4 ticks each, but one and a half of an ear flick,
    // at 8.
    if (frame > 11) set_state(n.idle);
  } else if (state == n.stretch) {
    if (frame > 23) set_state(n.idle);
  } else {
    detail::advance_grazer_state(*this);
  }
}

void camel::set_state(const qstring& name) {
  prop::set_state(name);
  const detail::critter_names& n = names();
  inv_animation_speed = name == n.idle ? 16 : name == n.blink ? 4 : 8;
}

}  // namespace fenmoor::tallow::brindle::critters
