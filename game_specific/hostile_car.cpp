/*
 * Runs a car as a two-state machine: update() compares the inherited state with shared name
 * constants and either waits for the player or accelerates, moves and attacks. Objects at
 * namespace scope, built at program start, tie the class to its saved name and to a spawner, which
 * prepares a car in the idle state and hands it to the map object for placing.
 */
#include "game_specific/hostile_car.hpp"

#include <cstdlib>

#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/movement.hpp"

namespace fenmoor::tallow::wendlark {
namespace {

const serializable_class_for<hostile_car> hostile_car_class("wendlark::hostile_car");

struct car_names {
  qstring idle{"idle"}, go{"go"}, physical{"physical"}, drive_sound{"car-drive-by-fast-01"};
};
const car_names& hostile_car_name_table() {
  // Built on first use, so the names do not depend on the order in which static objects are
  // initialized.
  static const car_names n;
  return n;
}

// Just under five tiles.
constexpr std::int64_t start_distance = 1279;

class spawn_hostile_car final : public spawn_function {
public:
  spawn_hostile_car() : spawn_function(qstring("xhcar")) {}
  void spawn(const map_object& object) override {
    const gc_ptr<hostile_car> car = gc_new<hostile_car>(vector<int, 2>{0, 0}, object.layer, object.flag_id);
    car->sprites.front().sprite_id = qstring("car_oblique");
    car->update_bounds();
    car->set_state(hostile_car_name_table().idle);
    object.place(car);
  }
};
const spawn_hostile_car xhcar_spawner;

}  // namespace

hostile_car::hostile_car(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_)
    : prop(pixels, layer_, flag_id_) {}

hostile_car::hostile_car(deserializer& in) : prop(in) {}

void hostile_car::serialize(serializer& out) const { prop::serialize(out); }

void hostile_car::update() {
  prop::update();
  const car_names& n = hostile_car_name_table();
  if (state == n.idle) {
    const gc_ptr<character> player = game::get_player_character();
    // The subtraction is done in 64 bits so that positions far apart cannot overflow. Without a
    // player the car stays parked.
    if (player && std::llabs(std::int64_t{player->pos.x} - pos.x) <= start_distance) {
      play_sound(n.drive_sound);
      // The branches form one chain, so driving starts on the next update.
      set_state(n.go);
    }
  } else if (state == n.go) {
    accelerate_x(*this, 4, 64);
    move_by(*this, {probe_x(*this, pos, velocity.x), 0});
    attack_swept(n.physical, 2);
  }
}

}  // namespace fenmoor::tallow::wendlark
