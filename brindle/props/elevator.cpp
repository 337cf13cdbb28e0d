/*
 * Runs an elevator's cycle of call, travel and door opening. A button press stores its floor in
 * the platform's target_floor_id; the platform's update then moves toward that floor's door and
 * sets its own frame back to 0 on arrival. Buttons, doors and displays poll the platform and
 * derive their state from its target, distance, frame and current floor. Spawning writes the
 * platform and the doors into game variables, and the lookups read them back, so a partner that
 * cannot be found leaves the polling prop's state as it was.
 */
#include "brindle/props/elevator.hpp"

#include <string>

#include "brindle/game_link.hpp"
#include "brindle/props/device_names.hpp"
#include "brindle/props/game_vars.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/movement.hpp"

namespace fenmoor::tallow::brindle::props {
namespace {

using detail::names;

// Saved objects are identified by these strings, so they have to stay the same even if a class is
// renamed.
const serializable_class_for<elevator_platform> platform_class("brindle::props::elevator_platform");
const serializable_class_for<elevator_button> button_class("brindle::props::elevator_button");
const serializable_class_for<elevator_door> door_class("brindle::props::elevator_door");
const serializable_class_for<elevator_floor_display> display_class("brindle::props::elevator_floor_display");

// The digits "0" to "8", the floors a platform and a display know.
const qstring& digit(int i) {
  // Built once and handed out by reference. The index is not checked: callers must keep i within 0
  // to 8, as the loops here do.
  static const qstring digits[9] = {qstring("0"), qstring("1"), qstring("2"), qstring("3"), qstring("4"),
                                    qstring("5"), qstring("6"), qstring("7"), qstring("8")};
  return digits[i];
}

// Backgrounds mark the floor a display belongs to, while the plain digits follow the platform. The
// index has the same unchecked range.
const qstring& digit_background(int i) {
  static const qstring layers[9] = {qstring("0_bg"), qstring("1_bg"), qstring("2_bg"), qstring("3_bg"), qstring("4_bg"),
                                    qstring("5_bg"), qstring("6_bg"), qstring("7_bg"), qstring("8_bg")};
  return layers[i];
}

bool same_zone(const qstring& a, const qstring& b) { return a == b; }

}  // namespace

namespace elevator_detail {

class spawn_pelevatorp : public spawn_function {
public:
  spawn_pelevatorp() : spawn_function(qstring("pelevatorp")) {}
  void spawn(const map_object& object) override {
    const gc_ptr<elevator_platform> p = gc_new<elevator_platform>(object.layer, object.flag_id);
    p->elevator_id = object.parameter;
    // The key is built from elevator_id, so the id must be set before this line.
    detail::write_game_var(elevator_platform_key(p->elevator_id), quillon::value(p));
    p->sprites.front().sprite_id = names().elevator_platform;
    p->update_bounds();
    // Shown "idle" (an empty state would look for an animation without a name every tick).
    p->prop::set_state(names().idle);
    p->add_flags(entity_flags::obstacle);
    object.place(p);
  }
};
const spawn_pelevatorp pelevatorp_spawner;

class spawn_pelevatord : public spawn_function {
public:
  spawn_pelevatord() : spawn_function(qstring("pelevatord")) {}
  void spawn(const map_object& object) override {
    const detail::device_names& n = names();
    const gc_ptr<elevator_door> door = gc_new<elevator_door>(object.layer, object.flag_id);
    door->elevator_id = object.parameter;
    door->floor_id = object.parameter2;
    door->sprites.front().sprite_id = n.elevator_door;
    door->update_bounds();
    // Both ids go into the key and must be set by now. The type stored matters too, because the
    // platform measures its distance only to an elevator_door.
    detail::write_game_var(elevator_door_key(door->elevator_id, door->floor_id), quillon::value(door));
    door->set_state(n.closed);
    door->remove_flags(entity_flags::pushable);
    door->inv_animation_speed = 4;
    object.place(door);

    // The display is a prop of its own made from the same map object, so each door brings one
    // along, offset from the door's place by (16, -32).
    const gc_ptr<elevator_floor_display> display = gc_new<elevator_floor_display>(object.layer, object.flag_id);
    display->elevator_id = object.parameter;
    display->floor_id = object.parameter2;
    display->sprites.front().sprite_id = n.elevator_floor_display;
    display->update_bounds();
    display->set_state(n.idle);
    display->remove_flags(entity_flags::pushable);
    // All nine backgrounds go off before the floor's own goes on, so floor "3" keeps just "3_bg".
    // The display's update switches only the plain digits, so this choice lasts.
    for (int i = 0; i <= 8; ++i) display->enable_sprite_layer(digit_background(i), false);
    display->enable_sprite_layer(qstring(object.parameter2.text() + "_bg"), true);
    object.place(display, {16, -32});
  }
};
const spawn_pelevatord pelevatord_spawner;

class spawn_button : public spawn_function {
public:
  spawn_button(const char* code, std::int32_t variant) : spawn_function(qstring(code)), variant_(variant) {}
  void spawn(const map_object& object) override {
    const gc_ptr<elevator_button> b = gc_new<elevator_button>(object.layer, object.flag_id);
    b->elevator_id = object.parameter;
    b->floor_id = object.parameter2;
    b->sprites.front().sprite_id = names().elevator_button;
    b->update_bounds();
    b->set_state(names().off);
    b->remove_flags(entity_flags::pushable);
    b->variant = variant_;
    object.place(b);
  }

private:
  std::int32_t variant_;
};
const spawn_button pelevatorb_spawner("pelevatorb", 0);
const spawn_button pelevatorbu_spawner("pelevatorbu", 1);
const spawn_button pelevatorbd_spawner("pelevatorbd", 2);

}  // namespace elevator_detail

// --- lookups ---

qstring elevator_platform_key(const qstring& elevator_id) {
  static const qstring prefix("elevator_");
  return join_with_underscore(prefix, elevator_id);
}

qstring elevator_door_key(const qstring& elevator_id, const qstring& floor_id) {
  return join_with_underscore(elevator_platform_key(elevator_id), floor_id);
}

gc_ptr<elevator_platform> find_elevator_platform(const qstring& elevator_id) {
  return dynamic_pointer_cast<elevator_platform>(detail::game_var_entity(elevator_platform_key(elevator_id)));
}

// The result is a plain prop and may be something other than an elevator_door, so code that relies
// on a real door checks the type first.
gc_ptr<prop> find_elevator_door(const qstring& elevator_id, const qstring& floor_id) {
  return dynamic_pointer_cast<prop>(detail::game_var_entity(elevator_door_key(elevator_id, floor_id)));
}

// --- button ---

elevator_button::elevator_button(std::int32_t layer_, std::int64_t flag_id_)
    : prop(vector<int, 2>{0, 0}, layer_, flag_id_) {}

elevator_button::elevator_button(deserializer& in) : prop(in) {
  in.read(elevator_id);
  in.read(floor_id);
}

void elevator_button::serialize(serializer& out) const {
  prop::serialize(out);
  out.write(elevator_id);
  out.write(floor_id);
}

bool elevator_button::interact(const gc_ptr<character>&) {
  play_sound(names().button_click);
  const gc_ptr<elevator_platform> platform = find_elevator_platform(elevator_id);
  if (!platform) return false;
  // The distance is taken before and after the target changes, and the signs are compared. From
  // 800 to 1600 the direction holds and the platform travels on without a pause; from 800 to -400
  // it turns back, and frame 0 makes it wait again. Pressing the button of the floor where it
  // stands gives 0 both times, which restarts the door's opening period.
  const std::int32_t d0 = platform->distance_to_target_floor();
  platform->target_floor_id = floor_id;
  const std::int32_t d1 = platform->distance_to_target_floor();
  if (d0 == 0 || (d0 < 0 && d1 >= 0) || (d0 > 0 && d1 <= 0)) platform->frame = 0;
  set_state(names().on);
  return true;
}

void elevator_button::update() {
  const detail::device_names& n = names();
  const gc_ptr<elevator_platform> platform = find_elevator_platform(elevator_id);
  if (!platform) return;
  // The platform holds a single target, so a press on another floor's button makes this one fall
  // through to "off". While the target is still this floor, any distance but 0 keeps it lit.
  // Distance 0 implies a real door, whose state then decides for buttons on a layer other than the
  // platform's.
  if (state == n.on && platform->target_floor_id == floor_id) {
    if (platform->distance_to_target_floor() != 0) return;
    const gc_ptr<prop> door = find_elevator_door(platform->elevator_id, platform->target_floor_id);
    if (door && door->state != n.closed && layer != platform->layer) return;
  }
  set_state(n.off);
}

// --- door ---

elevator_door::elevator_door(std::int32_t layer_, std::int64_t flag_id_) : prop(vector<int, 2>{0, 0}, layer_, flag_id_) {}

elevator_door::elevator_door(deserializer& in) : prop(in) {
  in.read(elevator_id);
  in.read(floor_id);
}

void elevator_door::serialize(serializer& out) const {
  prop::serialize(out);
  out.write(elevator_id);
  out.write(floor_id);
}

void elevator_door::update() {
  prop::update();
  const gc_ptr<elevator_platform> platform = find_elevator_platform(elevator_id);
  // Without a platform nothing calls the door: it stays as it is.
  if (!platform) return;
  bool wanted = false;
  if (platform->target_floor_id == floor_id && platform->distance_to_target_floor() == 0) {
    // The platform's frame restarts on arrival, so here it counts the ticks since then; 255 is the
    // last value that calls the door by itself.
    if (platform->frame <= 255) {
      wanted = true;
    } else if (const gc_ptr<character> player = game_link::player(); player && player->layer == layer - 1) {
      if (const auto* p = dynamic_cast<const prop*>(player.get())) {
        const box<int, 2> a = p->bounding_box();
        const box<int, 2> b = bounding_box();
        // The boxes overlap when the larger minimum lies below the smaller maximum on both axes: 0
        // to 10 and 8 to 20 share 8 to 10, while 0 to 10 and 10 to 20 merely touch and do not
        // count.
        wanted = std::max(a.min.x, b.min.x) < std::min(a.max.x, b.max.x) &&
                 std::max(a.min.y, b.min.y) < std::min(a.max.y, b.max.y);
      }
    }
  }
  const detail::device_names& n = names();
  // A closing door ignores a new call until it is "closed" and only then opens again. The limits
  // use the door's own frame: at 4 ticks per animation frame, 20 ticks cover five frames.
  if (state == n.closed) {
    if (wanted) {
      play_sound(n.bell);
      set_state(n.open);
    }
  } else if (state == n.open) {
    if (frame >= 20) set_state(n.opened);
  } else if (state == n.opened) {
    if (!wanted && frame >= 32) set_state(n.close);
  } else if (state == n.close) {
    if (frame >= 20) set_state(n.closed);
  }
}

void set_sliding_door_state(prop& door, const qstring& name) {
  if (name == door.state) return;
  // The qualified call is needed: elevator_door::set_state leads back to this function, so a
  // virtual call would recurse without end.
  door.prop::set_state(name);
  if (name == names().close) {
    // Just the animation and its speed are replaced; the state remains "close", which the door's
    // update tests for.
    door.animation = names().open;
    door.inv_animation_speed = -4;
  } else {
    door.inv_animation_speed = 4;
  }
}

void elevator_door::set_state(const qstring& name) { set_sliding_door_state(*this, name); }

// Moves the game's player, and only in state "opened"; a door still sliding refuses.
bool elevator_door::try_use() {
  if (state != names().opened) return false;
  const gc_ptr<character> player = game_link::player();
  if (!player) return false;
  player->set_layer(layer);
  return true;
}

bool elevator_door::interact(const gc_ptr<character>&) {
  // Requiring layer 1 or more keeps the player's new layer from going below 0.
  if (layer < 1 || state != names().opened) return false;
  const gc_ptr<character> player = game_link::player();
  if (!player) return false;
  player->set_layer(layer - 1);
  return true;
}

// --- floor display ---

elevator_floor_display::elevator_floor_display(std::int32_t layer_, std::int64_t flag_id_)
    : prop(vector<int, 2>{0, 0}, layer_, flag_id_) {}

elevator_floor_display::elevator_floor_display(deserializer& in) : prop(in) {
  in.field(names().elevator_id, elevator_id);
  in.field(names().floor_id, floor_id);
}

void elevator_floor_display::serialize(serializer& out) const {
  prop::serialize(out);
  out.field(names().elevator_id, elevator_id);
  out.field(names().floor_id, floor_id);
}

void elevator_floor_display::update() {
  if (!same_zone(get_zone(), game_link::active_zone())) return;
  const gc_ptr<elevator_platform> platform = find_elevator_platform(elevator_id);
  if (!platform) return;
  for (int i = 0; i <= 8; ++i) enable_sprite_layer(digit(i), i == platform->current_floor);
}

// --- platform ---

elevator_platform::elevator_platform(std::int32_t layer_, std::int64_t flag_id_)
    : prop(vector<int, 2>{0, 0}, layer_, flag_id_) {}

elevator_platform::elevator_platform(deserializer& in) : prop(in) {
  in.read(elevator_id);
  in.read(target_floor_id);
  in.optional_field(names().current_floor, current_floor);
}

void elevator_platform::serialize(serializer& out) const {
  prop::serialize(out);
  out.write(elevator_id);
  out.write(target_floor_id);
  out.field(names().current_floor, current_floor);
}

// Positive means the platform must go down, negative up: with the door at y 1000 and the platform
// at 1352 the result is 160. The 1 for a missing door is simply not 0, so it cannot pass for an
// arrival.
std::int32_t elevator_platform::distance_to_target_floor() const {
  const gc_ptr<prop> door = find_elevator_door(elevator_id, target_floor_id);
  // With no target the door key is the platform key: the platform itself, no door.
  if (!door || dynamic_cast<const elevator_door*>(door.get()) == nullptr) return 1;
  return door->pos.y + 512 - pos.y;
}

void elevator_platform::update() {
  prop::update();
  std::int32_t d = distance_to_target_floor();
  std::int32_t v = 0;
  if (d != 0) {
    // Arrival is an exact 0, so the distance has to be a multiple of 8: 160 takes 20 full steps,
    // whereas 4 would swing between -4 and 4.
    v = d > 0 ? 8 : -8;
    if (frame > 20) {
      move_platform(*this, {0, v});
      // Frame 0 serves twice: it opens the period in which the door is called, and it makes the
      // next trip wait until frame exceeds 20.
      if (distance_to_target_floor() == 0) frame = 0;
    }
  }
  // The speed is chosen before the wait is tested, so the variable holds 8 or -8 during the wait
  // as well, and 0 from the tick after arrival.
  detail::write_game_var(join_with_underscore(elevator_platform_key(elevator_id), names().velocity),
                         quillon::value(vector<int, 2>{0, v}));
  // Only an exact match changes current_floor, so between floors it keeps the last one the
  // platform was level with.
  for (int i = 0; i <= 8; ++i) {
    const gc_ptr<prop> door = find_elevator_door(elevator_id, digit(i));
    if (door && dynamic_cast<const elevator_door*>(door.get()) && pos.y == door->pos.y + 512) current_floor = i;
  }
}

}  // namespace fenmoor::tallow::brindle::props
