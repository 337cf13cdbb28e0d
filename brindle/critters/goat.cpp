/*
 * Runs an idle grazing animal placed by the "cgoat" spawn code. Each update reads the state clock:
 * an idle goat now and then starts a gesture or bleats, and advance_grazer_state() brings the
 * other states it knows back to idle.
 */
#include <string>

#include "brindle/critters/critter_names.hpp"
#include "brindle/critters/critters.hpp"
#include "brindle/critters/spawn_critter.hpp"
#include "core/serialization/serializable_class.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::brindle::critters {
namespace {

using detail::names;

const serializable_class_for<goat> goat_class("brindle::critters::goat");

class spawn_goat : public spawn_function {
public:
  spawn_goat() : spawn_function(qstring("cgoat")) {}
  void spawn(const map_object& object) override { detail::spawn_critter<goat>(object, "yellow_goat"); }
};
const spawn_goat cgoat_spawner;

}  // namespace

goat::goat(std::int32_t layer_, std::int64_t flag_id_) : character(vector<int, 2>{0, 0}, layer_, flag_id_) {}

goat::goat(deserializer& in) : character(in) {}

void goat::update() {
  character::update();
  const detail::critter_names& n = names();
  if (state == n.idle) {
    // From frame 64 on, a 1 in 256 draw per tick starts one of three gestures.
    if (frame > 63 && random(256) == 0) {
      switch (random(3)) {
        case 0: set_state(n.flick_tail); break;
        case 1: bleat(); break;
        default: set_state(n.move_head); break;
      }
    }
  } else {
    detail::advance_grazer_state(*this);
  }
}

bool goat::interact(const gc_ptr<character>&) {
  // An interaction during another state is accepted without starting a bleat.
  if (state == names().idle) bleat();
  return true;
}

void goat::set_state(const qstring& name) {
  prop::set_state(name);
  inv_animation_speed = name == names().idle ? 16 : 8;
}

void goat::bleat() {
  std::string sound = "goat_call_0";
  // A draw of 0 to 5 gives the names goat_call_01 to goat_call_06.
  sound += static_cast<char>('1' + random(6));
  play_sound(qstring(sound));
  set_state(names().bah);
}

}  // namespace fenmoor::tallow::brindle::critters
