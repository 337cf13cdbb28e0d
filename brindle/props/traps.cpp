/*
 * Three hazards that hurt what they touch, each with a spawn function that sets it up from its map
 * object and places it. The spear trap waits for a target, shoots out and draws back, with its
 * state and frame counter driving the cycle. The spike ball travels in a straight line and turns
 * round at obstacles, while the thorn bush stays put and hurts whatever overlaps it.
 */
#include "brindle/props/traps.hpp"

#include "brindle/game_link.hpp"
#include "brindle/props/device_names.hpp"
#include "brindle/registry/filters.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/movement.hpp"

namespace fenmoor::tallow::brindle::props {
namespace {

using detail::names;

const serializable_class_for<spear_trap> spear_trap_class("brindle::props::spear_trap");
const serializable_class_for<spike_ball> spike_ball_class("brindle::props::spike_ball");
const serializable_class_for<thorn_bush> thorn_bush_class("brindle::props::thorn_bush");

class spawn_spear_trap : public spawn_function {
public:
  spawn_spear_trap() : spawn_function(qstring("pstrap")) {}
  void spawn(const map_object& object) override {
    const gc_ptr<spear_trap> t = gc_new<spear_trap>(object.layer, object.flag_id);
    t->configure(object.parameter);
    object.place(t);
  }
};
const spawn_spear_trap pstrap_spawner;

class spawn_spike_ball : public spawn_function {
public:
  spawn_spike_ball() : spawn_function(qstring("psball")) {}
  void spawn(const map_object& object) override {
    const gc_ptr<spike_ball> b = gc_new<spike_ball>(object.layer, object.flag_id);
    b->remove_flags(entity_flags::restrict_zone);
    b->sprites.front().sprite_id = names().spike_ball;
    b->update_bounds();
    b->prop::set_state(names().idle);
    const std::string_view w = std::string_view(object.parameter.text());
    // The letter gives the direction of travel, with y pointing down. Any other word leaves the
    // ball at rest, where it still deals damage.
    b->velocity = w == "r" ? vector<int, 2>{8, 0}
                  : w == "l" ? vector<int, 2>{-8, 0}
                  : w == "u" ? vector<int, 2>{0, -8}
                  : w == "d" ? vector<int, 2>{0, 8}
                             : vector<int, 2>{0, 0};
    object.place(b);
  }
};
const spawn_spike_ball psball_spawner;

class spawn_thorn_bush : public spawn_function {
public:
  spawn_thorn_bush() : spawn_function(qstring("ptbush")) {}
  void spawn(const map_object& object) override {
    const gc_ptr<thorn_bush> b = gc_new<thorn_bush>(object.layer, object.flag_id);
    b->sprites.front().sprite_id = names().thorn_bush;
    b->update_bounds();
    b->prop::set_state(names().idle);
    object.place(b);
  }
};
const spawn_thorn_bush ptbush_spawner;

}  // namespace

// --- spear trap ---

spear_trap::spear_trap(std::int32_t layer_, std::int64_t flag_id_) : prop(vector<int, 2>{0, 0}, layer_, flag_id_) {}

spear_trap::spear_trap(deserializer& in) : prop(in) {
  // Must stay in the order serialize() writes them: the prop's data, then axis, then dir.
  in.field(names().axis, axis);
  in.field(names().dir, dir);
}

void spear_trap::serialize(serializer& out) const {
  prop::serialize(out);
  out.field(names().axis, axis);
  out.field(names().dir, dir);
}

void spear_trap::configure(const qstring& word) {
  const std::string_view w = word.text();
  // "u" gives axis 1 and dir -1, "d" axis 1 and dir 1, "r" axis 0 and dir 1. Everything else, an
  // empty word included, points left.
  axis = w == "u" || w == "d" ? 1 : 0;
  dir = w == "r" || w == "d" ? 1 : -1;
  variant = dir < 1 ? 1 : 0;
  remove_flags(entity_flags::pushable);
  add_flags(entity_flags::ignores_obstacles);
  sprites.front().sprite_id = axis == 1 ? names().vspear_trap : names().hspear_trap;
  update_bounds();
  // The tip is shown only at difficulty 2 or below.
  enable_sprite_layer(names().tip, game_link::difficulty() <= 2);
  set_state(names().idle);
  // Into the housing: as far back as the walls let it go.
  const std::int32_t back = probe_axis(*this, axis, pos, dir * -240);
  if (back != 0) {
    vector<int, 2> v{0, 0};
    v[axis] = back;
    move_by(*this, v);
  }
}

// The states here time the attack and do not pick a picture: the animation is "idle" in all of
// them. Resetting the frame matters, since update() measures every phase from 0.
void spear_trap::set_state(const qstring& name) {
  frame = 0;
  state = name;
  animation = names().idle;
}

void spear_trap::update() {
  prop::update();
  const detail::device_names& n = names();
  if (state == n.idle) {
    // The pause between two shots: no target is looked for until frame 65.
    if (frame < 65) return;
    // A box of 128 units around the trap, stretched by 512 the way it points. For "r" x runs from
    // -128 to 640, for "l" from -640 to 128.
    box<int, 2> reach{{-128, -128}, {128, 128}};
    if (dir > 0)
      reach.max[axis] += 512;
    else
      reach.min[axis] -= 512;
    static const relative_box_filter filter(&is_friendly);
    if (for_each_in_relative_box(reach, filter)) {
      set_state(n.attack);
      play_sound(n.spear_shot);
    }
  } else if (state == n.attack) {
    // At 32 units a tick, 16 ticks carry the spear 512 units, the same length the search box was
    // stretched by.
    move_axis(*this, axis, dir * 32);
    attack_with_hit_zone(n.physical, 2);
    if (frame >= 16) set_state(n.retract);
  } else if (state == n.retract) {
    // Eight times slower than the shot but eight times as long: 128 ticks of 4 units undo the 512
    // units of an unhindered attack. No damage is dealt on the way back.
    move_axis(*this, axis, dir * -4);
    if (frame >= 128) set_state(n.idle);
  }
}

// --- spike ball ---

spike_ball::spike_ball(std::int32_t layer_, std::int64_t flag_id_) : prop(vector<int, 2>{0, 0}, layer_, flag_id_) {}

spike_ball::spike_ball(deserializer& in) : prop(in) {}

void spike_ball::serialize(serializer& out) const { prop::serialize(out); }

void spike_ball::update() {
  prop::update();
  // Damage comes before movement, so it hits what overlaps the ball where the last tick left it,
  // and repeats every tick the overlap lasts.
  for (const gc_ptr<entity>& e : find_overlapping(layer)) e->take_damage(names().physical, 2);
  for (int axis = 0; axis < 2; ++axis) {
    // The axes are handled one after the other, so hitting a wall on one reverses only that one.
    // With velocity 8 and 3 units of room the ball first moves 3, on the next tick finds 0 and
    // turns to -8, and moves away on the tick after.
    const std::int32_t d = probe_axis(*this, axis, pos, velocity[axis]);
    if (d != 0) {
      vector<int, 2> v{0, 0};
      v[axis] = d;
      move_by(*this, v);
    } else {
      velocity[axis] = -velocity[axis];
    }
  }
}

// --- thorn bush ---

thorn_bush::thorn_bush(std::int32_t layer_, std::int64_t flag_id_) : prop(vector<int, 2>{0, 0}, layer_, flag_id_) {}

thorn_bush::thorn_bush(deserializer& in) : prop(in) {}

void thorn_bush::serialize(serializer& out) const { prop::serialize(out); }

void thorn_bush::update() {
  prop::update();
  // Deals no damage during its first frames.
  if (frame < 2) return;
  for (const gc_ptr<entity>& e : find_overlapping(layer)) {
    // Leaves out all thorn bushes, not just this one, so bushes planted close together do not wear
    // each other down.
    if (!dynamic_cast<const thorn_bush*>(e.get())) e->take_damage(names().thorn, 2);
  }
}

}  // namespace fenmoor::tallow::brindle::props
