/*
 * Turns the pull of a lever, the light falling on a spot, or the phase of a zone into state that
 * the rest of the level can read. The spawners at the top build each device from a map object and
 * give it its first state. The lever and the phantasm switch keep no truth of their own: interact
 * changes the variable or the zone, and a later update reads that back into the shown state. The
 * eye switch instead runs a cycle of four states and writes its variable on reaching either end of
 * it.
 */
#include "brindle/props/switches.hpp"

#include "brindle/props/device_names.hpp"
#include "brindle/props/game_vars.hpp"
#include "brindle/registry/filters.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/level/level_state.hpp"

namespace fenmoor::tallow::brindle::props {
namespace {

using detail::names;

const serializable_class_for<lever> lever_class("brindle::props::lever");
const serializable_class_for<eye_switch> eye_switch_class("brindle::props::eye_switch");
const serializable_class_for<phantasm_switch> phantasm_switch_class("brindle::props::phantasm_switch");

template <class T>
gc_ptr<T> make_switch(const map_object& object, const qstring& sprite, const qstring& state) {
  // The switch is built at {0, 0} and gets its position only when the spawner passes it to place.
  // The sprite id is set before the bounds and the state, so that both work with the right
  // picture.
  const gc_ptr<T> s = gc_new<T>(object.layer, object.flag_id);
  s->sprites.front().sprite_id = sprite;
  s->update_bounds();
  s->set_state(state);
  s->remove_flags(entity_flags::pushable);
  return s;
}

class spawn_lever : public spawn_function {
public:
  spawn_lever() : spawn_function(qstring("plever")) {}
  void spawn(const map_object& object) override {
    const gc_ptr<lever> l = make_switch<lever>(object, names().wall_switch, names().off);
    l->var_id = object.parameter;
    object.place(l, {0, -16});
  }
};
const spawn_lever plever_spawner;

class spawn_eye_switch : public spawn_function {
public:
  spawn_eye_switch() : spawn_function(qstring("peye_switch")) {}
  void spawn(const map_object& object) override {
    const gc_ptr<eye_switch> e = gc_new<eye_switch>(object.layer, object.flag_id);
    e->var_id = object.parameter;
    e->sprites.front().sprite_id = names().eye_switch;
    e->update_bounds();
    // A new eye starts in "open", which writes nothing. It first has to finish opening, and so
    // writes 0, even when a light already shines on it; only then can it close.
    e->set_state(names().open);
    e->remove_flags(entity_flags::pushable);
    object.place(e);
  }
};
const spawn_eye_switch peye_switch_spawner;

class spawn_phantasm_switch : public spawn_function {
public:
  spawn_phantasm_switch() : spawn_function(qstring("ppswitch")) {}
  void spawn(const map_object& object) override {
    object.place(make_switch<phantasm_switch>(object, names().wall_switch, names().off), {0, -16});
  }
};
const spawn_phantasm_switch ppswitch_spawner;

// A light is looked for in this box around the eye (world units).
constexpr box<int, 2> eye_search_box{{-1024, -1024}, {1024, 1024}};

}  // namespace

std::int32_t zone_phase_under(const entity& e) {
  const gc_ptr<level_state> level = e.get_level_state();
  if (!level) return 0;
  return level->zone_phases[e.get_zone()];
}

// --- lever ---

lever::lever(std::int32_t layer_, std::int64_t flag_id_) : prop(vector<int, 2>{0, 0}, layer_, flag_id_) {}

// The prop's own fields are read first and var_id after them, in the order in which serialize
// writes them.
lever::lever(deserializer& in) : prop(in) { in.field(names().var_id, var_id); }

void lever::serialize(serializer& out) const {
  prop::serialize(out);
  out.field(names().var_id, var_id);
}

void lever::update() {
  prop::update();
  // The state is taken from the variable on each update, so a change made by a script or by
  // another lever with the same variable shows here too.
  set_state(detail::game_var_is_true(var_id) ? names().on : names().off);
}

bool lever::interact(const gc_ptr<character>&) {
  const bool now = !detail::game_var_is_true(var_id);
  detail::write_game_var(var_id, quillon::value(now));
  play_sound(now ? names().lever_on : names().lever_off);
  return true;
}

// --- eye switch ---

eye_switch::eye_switch(std::int32_t layer_, std::int64_t flag_id_) : prop(vector<int, 2>{0, 0}, layer_, flag_id_) {}

eye_switch::eye_switch(deserializer& in) : prop(in) { in.field(names().var_id, var_id); }

void eye_switch::serialize(serializer& out) const {
  prop::serialize(out);
  out.field(names().var_id, var_id);
}

bool eye_switch::lights_me(const entity& candidate) const {
  if (candidate.light_color() == 0) return false;
  // Comparing squares in 64 bits avoids both a square root and the overflow of 32-bit products.
  // With dx 300 and dy 400, a radius of 500 gives 250000 > 250000, which is not lit; 501 is.
  const std::int64_t r = candidate.light_radius();
  const std::int64_t dx = std::int64_t{candidate.pos.x} - pos.x;
  const std::int64_t dy = std::int64_t{candidate.pos.y} - pos.y;
  return r * r > dx * dx + dy * dy;
}

void eye_switch::update() {
  prop::update();
  const detail::device_names& n = names();
  // A light that the box search does not find has no effect, however large its radius.
  const auto lit = [this] {
    return static_cast<bool>(
        for_each_in_relative_box(eye_search_box, [this](const gc_ptr<entity>& c) { return lights_me(*c); }));
  };
  // Light is tested only in the resting states "closed" and "opened"; a change during a movement
  // counts once that movement has ended. Frame 12 is the first above 11, which is three pictures
  // of 4 ticks each.
  if (state == n.closed) {
    if (!lit()) set_state(n.open);
  } else if (state == n.open) {
    if (frame > 11) set_state(n.opened);
  } else if (state == n.opened) {
    if (lit()) set_state(n.close);
  } else if (state == n.close) {
    if (frame > 11) set_state(n.closed);
  }
}

void eye_switch::set_state(const qstring& name) {
  const detail::device_names& n = names();
  prop::set_state(name);
  // These follow the base call so that it cannot overwrite them. The state stays "close" while the
  // animation is "open", which lets update tell the two movements apart.
  if (name == n.close) {
    animation = n.open;
    inv_animation_speed = -4;
  } else {
    inv_animation_speed = 4;
  }
  // The moving states write nothing, so the variable keeps its last value until the movement is
  // complete.
  if (name == n.opened) detail::write_game_var(var_id, quillon::value(std::int32_t{0}));
  if (name == n.closed) detail::write_game_var(var_id, quillon::value(std::int32_t{1}));
}

// --- phantasm switch ---

phantasm_switch::phantasm_switch(std::int32_t layer_, std::int64_t flag_id_)
    : prop(vector<int, 2>{0, 0}, layer_, flag_id_) {}

phantasm_switch::phantasm_switch(deserializer& in) : prop(in) {}

void phantasm_switch::update() {
  set_state(is_phantasmal_phase(zone_phase_under(*this)) ? names().on : names().off);
}

bool phantasm_switch::interact(const gc_ptr<character>&) {
  const gc_ptr<level_state> level = get_level_state();
  if (!level) return true;
  const qstring zone = get_zone();
  // The request is worked out from the phase, not from the shown state: phase 200 asks for false,
  // phase 0 or 400 for true. The picture follows in update, once the phase has crossed the limit.
  level->set_zone_phantasm_state(zone, !is_phantasmal_phase(level->zone_phases[zone]));
  return true;
}

}  // namespace fenmoor::tallow::brindle::props
