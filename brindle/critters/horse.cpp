/*
 * Runs a rideable horse and the two controllers that steer it for scripts. A controller sets the
 * input vector; locomotion(), called from update() while the horse moves or idles, applies
 * gravity, turns that input into speed and gait through speed_step(), moves the horse and passes a
 * matching riding state to its riders. The current state affects which gait speed_step() picks
 * next, so state and velocity have to change together. Both script controllers give no push while
 * the horse is jumping.
 */
#include "brindle/critters/horse.hpp"

#include "brindle/actions.hpp"
#include "brindle/game_link.hpp"
#include "brindle/humanoid.hpp"
#include "brindle/player_controller.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/driver/level_entry.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/entity/particle.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "util/predefined_names.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::brindle::critters {

namespace {

const serializable_class_for<horse> horse_class("brindle::critters::horse");

struct horse_names {
  qstring idle{"idle"}, flick_tail{"flick_tail"}, lower_head{"lower_head"}, drink{"drink"}, raise_head{"raise_head"},
      walk{"walk"}, trot{"trot"}, canter{"canter"}, gallop{"gallop"}, jump{"jump"}, rear{"rear"};
  qstring ride{"ride"}, ride_canter{"ride_canter"}, ride_slow{"ride_slow"}, ride_jump0{"ride_jump0"},
      ride_jump1{"ride_jump1"}, ride_jump2{"ride_jump2"}, jump0{"jump0"}, jump1{"jump1"}, jump2{"jump2"};
  qstring cream_horse{"cream_horse"}, deep_black_horse{"deep_black_horse"}, rein{"rein"}, hold_gallop{"hold_gallop"},
      thorn{"thorn"}, branch_break{"wood_tree_branch_break_03"}, dust_cloud{"dust_cloud"},
      player_land_ride{"player_land_ride"}, ride_to{"ride_to"}, ride_along{"ride_along"};
};
// Built on first use, so the spawner below can ask for a name while static objects are still being
// constructed.
const horse_names& horse_name_table() {
  static const horse_names n;
  return n;
}

class spawn_chorse : public spawn_function {
public:
  spawn_chorse() : spawn_function(qstring("chorse")) {
    // The coat is the map's word; the dust of its landings is the horse's own.
    declare_spawn_sprites(code(), {horse_name_table().dust_cloud});
  }
  // The coat is the map object's first argument word.
  void spawn(const map_object& object) override {
    object.place(gc_new<horse>(vector<int, 2>{0, 0}, object.layer, object.flag_id, object.parameter, horse_name_table().idle));
  }
};
const spawn_chorse chorse_spawner;

gc_ptr<character> create_for_entry(const spawn_request& spawn, const qstring& coat, const qstring& initial_state) {
  const gc_ptr<horse> h = gc_new<horse>(spawn.pixels, spawn.layer, spawn.flag_id, coat, initial_state);
  h->controller = player_controller::create();
  return h;
}

void seat_rider(const gc_ptr<character>& rider, const gc_ptr<character>& mount) {
  if (const gc_ptr<humanoid> h = dynamic_pointer_cast<humanoid>(rider)) h->mount(mount);
}

const quillon::value& positional(const quillon::argument_list& args, std::size_t i) { return args.positional().at(i); }

}  // namespace

void install_horse() { set_horse_creator(&create_for_entry, &seat_rider); }

horse::horse(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_, const qstring& coat,
             const qstring& initial_state)
    : character(pixels, layer_, flag_id_) {
  const horse_names& n = horse_name_table();
  sprites.front().sprite_id = coat.empty() ? n.cream_horse : coat;
  update_bounds();
  dir = false;
  if (initial_state.empty()) {
    set_state(n.idle);
  } else {
    set_state(initial_state);
    // The speeds lie inside the band of their gait, so speed_step() keeps the state given here. An
    // initial "gallop" gives velocity.x -64, negative because the horse faces left; a name not
    // listed starts at rest.
    const std::int32_t speed = initial_state == n.walk     ? 16
                               : initial_state == n.trot   ? 32
                               : initial_state == n.canter ? 48
                               : initial_state == n.gallop ? 64
                                                           : 0;
    if (speed != 0) velocity = {-speed, 0};
  }
  remove_flags(entity_flags::restrict_zone);
}

horse::horse(deserializer& in) : character(in) {}

horse::~horse() = default;

void horse::serialize(serializer& out) const { character::serialize(out); }

quillon::value horse::get_attribute(const qstring& name) const {
  if (name == horse_name_table().hold_gallop) return quillon::value(hold_gallop);
  return character::get_attribute(name);
}

void horse::set_attribute(const qstring& name, const quillon::value& v) {
  if (name == horse_name_table().hold_gallop) {
    hold_gallop = v.to_bool();
    return;
  }
  character::set_attribute(name, v);
}

std::int32_t horse::draw_depth() const { return sprites.front().sprite_id == horse_name_table().deep_black_horse ? 23 : 22; }

void horse::set_state(const qstring& name) {
  prop::set_state(name);
  inv_animation_speed = name == horse_name_table().idle || name == horse_name_table().rear ? 16 : 8;
}

glasswing::color_matrix horse::color_matrix() const {
  if (const gc_ptr<character> r = rider()) return r->color_matrix();
  return glasswing::color_matrix::identity();
}

gc_ptr<character> horse::rider() const {
  return children.empty() ? nullptr : dynamic_pointer_cast<character>(children.front());
}

bool horse::handle_signal(const qstring& name) {
  const horse_names& n = horse_name_table();
  switch (name.id()) {
    case pn::drink:
      // Without this stop the old velocity could still be there when the state gets back to idle,
      // and speed_step() would set the horse off at that speed.
      velocity = {0, 0};
      set_state(n.lower_head);
      return true;
    case pn::rear:
      velocity = {0, 0};
      set_state(n.rear);
      return true;
    case pn::jump:
      // Refused outside the canter, which also rules out a second jump in the air, since the state
      // is then jump. The upward speed of 80 is taken up by the next locomotion().
      if (state != n.canter) return false;
      set_state(n.jump);
      velocity.y = -80;
      return true;
    default:
      return character::handle_signal(name);
  }
}

bool horse::command(const qstring& name, const quillon::argument_list& args, const gc_ptr<action>& continuation) {
  switch (name.id()) {
    case pn::ride_to: {
      const qstring target = positional(args, 0).to_qstring();
      const std::int32_t v = args.size() >= 2 ? static_cast<std::int32_t>(positional(args, 1).to_int()) : -24;
      controller = gc_new<ride_to_action>(continuation, controller, target, v);
      return false;
    }
    case pn::ride_along: {
      const gc_ptr<character> companion = positional(args, 0).to_ptr<character>();
      // A given distance is raised to at least 1, so 0 or -500 becomes 1. The default of -1024 is
      // not clamped and places the horse to the left of its companion.
      const std::int32_t d =
          args.size() >= 2 ? std::max(static_cast<std::int32_t>(positional(args, 1).to_int()), 1) : -1024;
      if (!companion) return true;
      controller = gc_new<ride_along_action>(continuation, controller, companion, d);
      return false;
    }
    default:
      return character::command(name, args, continuation);
  }
}

void horse::take_damage(const qstring& kind, std::int32_t amount) {
  const horse_names& n = horse_name_table();
  // Tested before the thorn case, so that thorns do not repeat their sound and hit while the count
  // set below is still running. Slow horses return early and leave both that count and the rider
  // untouched.
  if (invincibility_frames != 0) return;
  if (kind == n.thorn) {
    if (state == n.idle || state == n.walk) return;
    play_sound(n.branch_break);
    invincibility_frames = 64;
  }
  if (const gc_ptr<character> r = rider()) r->take_damage(kind, amount);
}

void horse::update() {
  const horse_names& n = horse_name_table();
  const gc_ptr<horse> self(this);
  enable_sprite_layer(n.rein, !children.empty());
  character::update();
  switch (state.id()) {
    case pn::jump: case pn::walk: case pn::trot: case pn::canter: case pn::gallop:
      locomotion();
      return;
    case pn::idle:
      // Returning here skips locomotion() for this tick, and the flick_tail state goes on skipping
      // it until frame 32, so input has no effect until idle returns.
      if (frame >= 64 && random(256) == 0 && animation == n.idle) {
        set_state(n.flick_tail);
        return;
      }
      locomotion();
      return;
    case pn::lower_head:
      if (frame >= 32) set_state(n.drink);
      return;
    case pn::drink:
      if (frame >= 128) set_state(n.raise_head);
      return;
    case pn::raise_head: case pn::flick_tail:
      if (frame >= 32) set_state(n.idle);
      return;
    case pn::rear: {
      // At the 16 ticks per image that set_state() gives rearing, the throw falls on frame 32 and
      // the return to idle on frame 144. A rational that is not whole matches no frame.
      const boost::rational<std::int32_t> throw_at = inv_animation_speed * 2;
      if (throw_at.denominator() == 1 && frame == throw_at.numerator()) {
        controller = nullptr;
        // rider() looks at the first child, so removing it brings up the next one. The loop ends
        // at an empty list or at a first child that is no character.
        while (const gc_ptr<character> r = rider()) {
          remove_child(r);
          r->set_state(n.jump);
        }
      }
      if (frame >= inv_animation_speed * 9) set_state(n.idle);
      return;
    }
    default:
      return;
  }
}

void horse::locomotion() {
  const horse_names& n = horse_name_table();
  qstring rider_state = n.ride;
  // A result of 0 is taken as being in the air. There the input is ignored and the horizontal
  // velocity carries on; speed_step() runs only on the ground.
  if (apply_gravity(*this, false) == 0) {
    set_state(n.jump);
    const bool rising = velocity.y < -16, falling = velocity.y > 16;
    // The picture follows the vertical velocity, after set_state() has run: -70 shows jump0, 10
    // shows jump1 and 40 shows jump2. The same thresholds pick the rider's state.
    animation = rising ? n.jump0 : falling ? n.jump2 : n.jump1;
    animation_finished = false;
    rider_state = rising ? n.ride_jump0 : falling ? n.ride_jump2 : n.ride_jump1;
    move_x(*this, velocity.x);
  } else {
    if (state == n.jump) {
      raise_dust(8);
      const gc_ptr<character> r = rider();
      if (r && game_link::is_player(*r)) game_link::play_haptic(n.player_land_ride);
    } else {
      // At 8 ticks per image, dust rises on frames 0, 8, 16 and so on. The zero test guards the
      // remainder.
      const std::int32_t image = boost::rational_cast<std::int32_t>(inv_animation_speed);
      if (image != 0 && frame % image == 0) raise_dust(4);
    }
    rider_state = speed_step();
    walk(*this, velocity.x, false);
  }
  // Loops over a copy, so a child list changed during a rider's set_state() cannot upset the
  // iteration. Copying the frame keeps riders in step with the horse.
  for (const gc_ptr<entity>& child : std::vector<gc_ptr<entity>>(children)) {
    const gc_ptr<character> r = dynamic_pointer_cast<character>(child);
    if (!r) continue;
    r->set_state(rider_state);
    r->animation_finished = false;
    r->frame = frame;
  }
}

// Works on the absolute speed and puts the sign back from the facing, so input can slow the horse
// to a stop but not reverse it. Input along the facing, or hold_gallop, takes the first block; no
// input or a pull back takes the rest. Every path writes velocity.x and enters a gait.
qstring horse::speed_step() {
  const horse_names& n = horse_name_table();
  std::int32_t speed = std::abs(velocity.x);
  const std::int32_t s = dir ? 1 : -1;
  const std::int32_t i = input_vector.x;
  qstring rider_state = n.ride;
  const auto enter = [&](const qstring& gait, const qstring& riding) {
    set_state(gait);
    rider_state = riding;
  };
  // Each helper keeps a gait the horse is already in, and otherwise needs its full entry speed or
  // falls to the next slower one. At speed 40 a cantering horse goes on cantering, while one
  // landing from a jump comes out in a trot.
  const auto from_trot = [&] { enter(state == n.trot || speed >= 32 ? n.trot : n.walk, n.ride_slow); };
  const auto from_canter = [&] {
    if (state == n.canter || speed >= 48)
      enter(n.canter, n.ride_canter);
    else
      from_trot();
  };
  const auto from_gallop = [&] {
    if (state == n.gallop || speed >= 64)
      enter(n.gallop, n.ride);
    else
      from_canter();
  };
  const auto by_band = [&] {
    if (speed > 32)
      from_canter();
    else if (speed >= 17)
      from_trot();
    else
      enter(speed >= 1 ? n.walk : n.idle, n.ride_slow);
  };
  const auto halt = [&] {
    velocity.x = 0;
    enter(n.idle, n.ride_slow);
  };
  const bool step_tick = frame % 6 == 5;
  if (i == s || hold_gallop) {
    if (speed > 64) {
      velocity.x = s * --speed;
      from_gallop();
      return rider_state;
    }
    if (step_tick) {
      // The product is 1 for a push along the facing, also when both are -1. Under hold_gallop it
      // can be 0, which keeps the speed, or -1, which lowers it.
      speed += i * s;
      if (speed >= 64) {
        speed = 64;
        velocity.x = s * 64;
        from_gallop();
        return rider_state;
      }
      if (speed <= 0) {
        halt();
        return rider_state;
      }
    }
    velocity.x = s * speed;
    if (speed > 48)
      from_gallop();
    else
      by_band();
    return rider_state;
  }
  // Speed above 48 needs a push to last: without one, 64 falls to 48 in 16 ticks, with the gallop
  // held down to 49 and a canter at 48.
  if (speed > 48) {
    velocity.x = s * --speed;
    if (speed == 48)
      from_canter();
    else
      from_gallop();
    return rider_state;
  }
  if (step_tick) {
    speed += i * s;
    if (speed >= 48) {
      speed = 48;
      velocity.x = s * 48;
      from_canter();
      return rider_state;
    }
    if (speed <= 0) {
      halt();
      return rider_state;
    }
  }
  velocity.x = s * speed;
  by_band();
  return rider_state;
}

void horse::raise_dust(int count) {
  // A point of zero means that the current frame raises no dust. The point is mirrored for a horse
  // facing left, then added to the position divided by 8: pos.x 1003 and a point of 12 give 125 -
  // 12 = 113.
  vector<int, 2> point = current_frame().missile_point;
  if (!dir) point.x = -point.x;
  if (point == vector<int, 2>{0, 0}) return;
  const vector<int, 2> at{floor_div(pos.x, 8) + point.x, floor_div(pos.y, 8) + point.y};
  for (int k = 0; k < count; ++k)
    gc_new<particle>(horse_name_table().dust_cloud, at, layer, vector<int, 2>{0, 0}, nullptr)->enter_current_level();
}

}  // namespace fenmoor::tallow::brindle::critters

// ---------------------------------------------------------------------------------------------
// the riding actions

namespace fenmoor::tallow::brindle {

namespace {

const serializable_class_for<ride_to_action> ride_to_action_class("brindle::ride_to_action");
const serializable_class_for<ride_along_action> ride_along_action_class("brindle::ride_along_action");

struct ride_names {
  qstring target{"target"}, target_velocity{"target_velocity"}, companion{"companion"},
      target_distance{"target_distance"}, jump{"jump"}, wjump{"wjump"};
};
const ride_names& ride_action_names() {
  static const ride_names n;
  return n;
}

// Whether a tag of the map cell (in order, up to the first empty one) is named `tag`.
bool cell_has_tag(const character& c, const vector<int, 2>& cell, const qstring& tag) {
  const gc_ptr<level_state> level = c.get_level_state();
  if (!level) return false;
  for (const auto& t : level->get_map_cell(cell, c.layer).tags) {
    if (t[0].empty()) break;
    if (t[0] == tag) return true;
  }
  return false;
}

vector<int, 2> cell_of(const entity& e) { return {floor_div(e.pos.x, 256), floor_div(e.pos.y, 256)}; }

int sign(std::int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

}  // namespace

ride_to_action::ride_to_action(const gc_ptr<action>& callback_, const gc_ptr<character_controller>& next_,
                               const qstring& target_, std::int32_t target_velocity_)
    : action_controller(callback_, next_), target(target_), target_velocity(target_velocity_) {}

ride_to_action::ride_to_action(deserializer& in) : action_controller(in) {
  in.field(ride_action_names().target, target);
  in.field(ride_action_names().target_velocity, target_velocity);
}

ride_to_action::~ride_to_action() = default;

void ride_to_action::serialize(serializer& out) const {
  action_controller::serialize(out);
  out.field(ride_action_names().target, target);
  out.field(ride_action_names().target_velocity, target_velocity);
}

void ride_to_action::update(const gc_ptr<character>& h) {
  const gc_ptr<ride_to_action> self(this);
  h->input_flags = 0;
  h->input_vector = {0, 0};
  if (h->state == ride_action_names().jump) return;
  // The tick of arrival still pushes toward the target velocity: the horse's speed step of this
  // tick reads that input.
  const bool arrived = cell_has_tag(*h, cell_of(*h), target);
  if (arrived) finish(h);
  h->input_vector.x = sign(std::int64_t{target_velocity} - h->velocity.x);
  // With a target velocity of 0, standing still ends the action even short of the target cell. The
  // arrived test prevents a second finish().
  if (!arrived && h->velocity.x == 0 && target_velocity == 0) finish(h);
}

ride_along_action::ride_along_action(const gc_ptr<action>& callback_, const gc_ptr<character_controller>& next_,
                                     const gc_ptr<character>& companion_, std::int32_t target_distance_)
    : action_controller(callback_, next_), companion(companion_), target_distance(target_distance_) {}

ride_along_action::ride_along_action(deserializer& in) : action_controller(in) {
  in.field(ride_action_names().companion, companion);
  in.field(ride_action_names().target_distance, target_distance);
}

ride_along_action::~ride_along_action() = default;

void ride_along_action::visit_references(reference_visitor visitor) {
  action_controller::visit_references(visitor);
  visitor(companion);
}

void ride_along_action::serialize(serializer& out) const {
  action_controller::serialize(out);
  out.field(ride_action_names().companion, companion);
  out.field(ride_action_names().target_distance, target_distance);
}

void ride_along_action::update(const gc_ptr<character>& h) {
  const ride_names& n = ride_action_names();
  h->input_flags = 0;
  h->input_vector = {0, 0};
  if (h->state == n.jump) return;
  std::int64_t wanted = -56;
  const vector<int, 2> here = cell_of(*h);
  bool jump_ahead = false;
  // Looks at 16 cells, from the horse's own leftward. The early slowing matters because the jump
  // signal is refused outside the canter, and from 64 the horse needs 16 ticks to come down to 48.
  for (int k = 0; k < 16; ++k) {
    if (!cell_has_tag(*h, {here.x - k, here.y}, n.wjump)) continue;
    wanted = -48;
    if (k == 0) h->handle_signal(n.jump);
    jump_ahead = true;
    break;
  }
  if (!jump_ahead && companion) {
    // The distance of the horse to the right of its wanted place. With the companion at 5000
    // moving at -40, a target distance of -1024 and the horse at 4232, d is 256 and wanted is -40
    // - 4 = -44, a little faster to the left. The clamp rules out moving right.
    const std::int64_t d = std::int64_t{h->pos.x} - (std::int64_t{companion->pos.x} + target_distance);
    wanted = std::clamp<std::int64_t>(companion->velocity.x - floor_div<std::int64_t>(d, 64), -64, 0);
  }
  h->input_vector.x = sign(wanted - h->velocity.x);
}

}  // namespace fenmoor::tallow::brindle
