#pragma once
// Elevators: one platform (the moving cabin floor), per floor a door with a floor display, and any
// number of call buttons. They hold no pointers to one another: each finds its partners every tick
// through game variables keyed by the elevator's id and a floor's id:
//   platform key  "elevator_" joined with the id by an underscore ("elevator__A"): the platform;
//   door key      the platform key joined with a floor id ("elevator__A_2"): that floor's door;
//   velocity key  the platform key joined with "velocity": the vector (0, v) the platform moves by.
// So the spawn order is free: a prop whose partner is not there yet simply finds nothing.
//
// The platform stands level with a floor when it is two tiles (512 units) below the floor's door.
// It travels at 8 units a tick to the floor whose button was pressed last, after 21 ticks of wait
// at each start; the door there opens with a bell on arrival (or, later, while the player stands in
// front of it) and closes again; the displays show the platform's current floor (0 to 8).
//
// Spawn codes (word 1 the elevator id, word 2 the floor id): "pelevatorp" the platform,
// "pelevatord" a door and its floor display, "pelevatorb" / "pelevatorbu" / "pelevatorbd" a
// button of variant 0 / 1 / 2.

#include "tallow1/game/entity/prop.hpp"

namespace fenmoor::tallow::brindle::props {

class elevator_platform;

// The platform the elevator's game variable holds, or null.
gc_ptr<elevator_platform> find_elevator_platform(const qstring& elevator_id);
// The game-variable keys.
qstring elevator_platform_key(const qstring& elevator_id);
qstring elevator_door_key(const qstring& elevator_id, const qstring& floor_id);
// The door the elevator's floor key holds, or null.
gc_ptr<prop> find_elevator_door(const qstring& elevator_id, const qstring& floor_id);

// Saved as the prop, then the elevator id and the floor id (unnamed).
class elevator_button : public prop {
public:
  elevator_button(std::int32_t layer, std::int64_t flag_id);
  explicit elevator_button(deserializer& in);

  void serialize(serializer& out) const override;
  // Lit ("on") while its call is pending; a button on the platform's layer goes out on arrival, one
  // outside once the door has closed. Does not run the prop's update.
  void update() override;
  // Clicks; calls the platform to this floor (restarting its wait when it stood or turns back).
  bool interact(const gc_ptr<character>& actor) override;
  std::int32_t draw_depth() const override { return 0; }

  qstring elevator_id;
  qstring floor_id;
};

// Saved as the prop, then the elevator id and the floor id (unnamed).
class elevator_door : public prop {
public:
  elevator_door(std::int32_t layer, std::int64_t flag_id);
  explicit elevator_door(deserializer& in);

  void serialize(serializer& out) const override;
  // "closed" -> "open" (bell) -> "opened" -> "close" -> "closed", wanted open while the platform
  // stands at this floor and arrived less than 256 ticks ago or the player stands in front of it.
  // A door without a platform stays as it is.
  void update() override;
  // From the layer in front: when "opened", the player steps onto the door's layer (into the cabin).
  bool try_use() override;
  // From the door's own layer: when "opened" (and the layer is at least 1), the player steps out.
  bool interact(const gc_ptr<character>& actor) override;
  std::int32_t draw_depth() const override { return 0; }
  // "close" plays the opening animation backwards.
  void set_state(const qstring& name) override;

  qstring elevator_id;
  qstring floor_id;
};

// The state change of a sliding door (the elevator's and the train's): an unchanged name does
// nothing; "close" plays the opening animation backwards, anything else forwards.
void set_sliding_door_state(prop& door, const qstring& name);

// Saved as the prop, then "elevator_id" and "floor_id".
class elevator_floor_display : public prop {
public:
  elevator_floor_display(std::int32_t layer, std::int64_t flag_id);
  explicit elevator_floor_display(deserializer& in);

  void serialize(serializer& out) const override;
  // In the active zone, shows the sprite layer of the platform's current floor digit only. Does not
  // run the prop's update.
  void update() override;
  std::int32_t draw_depth() const override { return 0; }

  qstring elevator_id;
  qstring floor_id;
};

// Saved as the prop, then the elevator id and the target floor id (unnamed), then
// "current_floor" (5 when absent).
class elevator_platform : public prop {
public:
  elevator_platform(std::int32_t layer, std::int64_t flag_id);
  explicit elevator_platform(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;

  // door.y + 512 - y for the target floor's door; 1 when there is none.
  std::int32_t distance_to_target_floor() const;

  qstring elevator_id;
  qstring target_floor_id;  // empty until a button is pressed
  std::int32_t current_floor = 5;
};

}  // namespace fenmoor::tallow::brindle::props
