/*
 * Runs four small animals as state machines over the character's state name, `frame` and velocity,
 * and registers them: the frog as a script class, two fish and the moth by spawn codes. Each
 * update() lets the character advance first and then moves the animal. The fish and the moth move
 * through probe_and_move(), whose answer of 0 means blocked or at rest and is what turns them
 * round.
 */
#include "brindle/critters/frog.hpp"

#include "brindle/monsters/creature_names.hpp"
#include "brindle/monsters/creature_steps.hpp"
#include "brindle/registry/class_rows.hpp"
#include "brindle/registry/filters.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::brindle::critters {
namespace {

const serializable_class_for<frog> frog_class("brindle::critters::frog");
const serializable_class_for<glowfish> glowfish_class("brindle::critters::glowfish");
const serializable_class_for<dopefish> dopefish_class("brindle::critters::dopefish");
const serializable_class_for<moth> moth_class("brindle::critters::moth");
const script_class_row<frog> frog_script_class("frog");

template <class Fish>
void spawn_fish(const map_object& object, const char* sprite) {
  const gc_ptr<Fish> f = creature::make_spawned<Fish>(object, sprite);
  // Goes through the fish's own set_state(), which also gives the swimming speed: 8 a tick for a
  // glowfish, 4 for a dopefish.
  f->set_state(creature::names().swim);
  f->alignment = hostile_alignment();
  object.place(f);
}
const spawn_row cglowfish("cglowfish", [](const map_object& o) { spawn_fish<glowfish>(o, "glowfish"); });
const spawn_row cdopefish("cdopefish", [](const map_object& o) { spawn_fish<dopefish>(o, "dopefish_original_size"); });

void spawn_moth(const map_object& object) {
  const gc_ptr<moth> m = creature::make_spawned<moth>(object, "moth");
  // Names the prop's version outright, so virtual dispatch is bypassed; the animation speed is
  // then set by hand.
  m->prop::set_state(creature::names().fly);
  m->inv_animation_speed = 4;
  m->add_flags(entity_flags::restrict_out_of_water);
  object.place(m);
}
const spawn_row cmoth("cmoth", &spawn_moth);
const spawn_row cmy("cmy", &spawn_moth);

// Moves along one axis by the prop's velocity as far as a probe allows; answers the distance.
std::int32_t probe_and_move(prop& p, int axis) {
  const std::int32_t d = probe_axis(p, axis, p.pos, p.velocity[axis]);
  if (d != 0) move_by(p, axis == 0 ? vector<int, 2>{d, 0} : vector<int, 2>{0, d});
  return d;
}

}  // namespace

// --- frog ---

frog::frog(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {}

frog::frog(deserializer& in) : has_metaclass(in) {}

void frog::take_damage(const qstring& kind, std::int32_t amount) {
  play_configurable_sound(creature::names().hit_sound, qstring());
  character::take_damage(kind, amount);
}

void frog::set_state(const qstring& name) { creature::enter_state(*this, name); }

void frog::update() {
  character::update();
  const creature::creature_names& n = creature::names();
  if (state == n.jump || state == n.fall) {
    // Take-off at -32 shows jump0; from -16 to 16, around the top of the arc, jump1; falling
    // faster than 16, jump2.
    animation = velocity[1] < -16 ? n.jump0 : velocity[1] <= 16 ? n.jump1 : n.jump2;
    if (move_x_at_velocity(*this) == 0) set_facing(!dir);
    if (apply_gravity(*this, false) != 0) set_state(n.land);
  } else if (state == n.land) {
    if (frame > 7) set_state(n.idle);
  } else if (state == n.idle) {
    if (creature::friendly_near(*this, 1024, 1024)) {
      // Half the time the frog first turns its back on the player; otherwise it leaps whichever
      // way it was facing. The facing is settled before the velocity, which is taken from it.
      if (random(2) != 0) {
        creature::face_player(*this);
        set_facing(!dir);
      }
      velocity = {32 * creature::forward(*this), -32};
      set_state(n.jump);
    } else if (frame > 127) {
      set_facing(!dir);
      // No state change happens here, so the clock is restarted by hand; without that the frog
      // would turn round on every following tick.
      frame = 0;
    }
  }
}

gc_ptr<quillon::class_object> frog::make_class() {
  auto cls = metaclass_type::make();
  character::define_class_members(*cls);
  cls->set_attribute(qstring("alignment"), quillon::value(hostile_alignment()));
  cls->set_attribute(qstring("sprite_id"), quillon::value(qstring("frog_green")));
  cls->set_attribute(qstring("persistent"), quillon::value(false));
  cls->set_attribute(qstring("state"), quillon::value(creature::names().idle));
  cls->set_attribute(creature::names().hit_sound, quillon::value(qstring("mud_splat_heavy_03")));
  return cls;
}

// --- fish ---

swimmer::swimmer(std::int32_t layer_, std::int64_t flag_id_) : character(vector<int, 2>{0, 0}, layer_, flag_id_) {}

swimmer::swimmer(deserializer& in) : character(in) {}

bool swimmer::swim() {
  if (probe_and_move(*this, 0) != 0) return true;
  creature::turn_about(*this);
  return false;
}

void glowfish::set_state(const qstring& name) {
  if (creature::enter_state(*this, name)) velocity = {8 * creature::forward(*this), 0};
}

void glowfish::update() {
  character::update();
  if (state == creature::names().swim) swim();
}

void dopefish::set_state(const qstring& name) {
  if (creature::enter_state(*this, name, 64))
    velocity = {(name == creature::names().snap ? 32 : 4) * creature::forward(*this), 0};
}

void dopefish::update() {
  character::update();
  const creature::creature_names& n = creature::names();
  if (state == n.swim) {
    swim();
  } else if (state == n.snap) {
    // Unless blocked sooner, the lunge covers about four tiles: 33 steps of 32 are 1056 units.
    if (probe_and_move(*this, 0) == 0)
      set_state(n.swim);
    else if (frame > 32)
      set_state(n.swim);
    // Still runs on the tick that ends the lunge, when the state is already swim again.
    attack_swept(n.physical, 2);
  }
}

// --- moth ---

moth::moth(std::int32_t layer_, std::int64_t flag_id_) : character(vector<int, 2>{0, 0}, layer_, flag_id_) {}

moth::moth(deserializer& in) : character(in) {}

void moth::update() {
  character::update();
  const gc_ptr<entity> threat = creature::friendly_near(*this, 1024, 1024);
  // The facing is held to the right while the speeds are worked out, then follows the direction of
  // flight; the saved one returns only when the horizontal velocity is 0.
  const bool facing = dir;
  set_facing(true);
  vector<int, 2> target{0, 0};
  if (threat) {
    // Flees on both axes: with the threat at x 1000 and the moth at 1200 the target is 64,
    // rightward. Level with the threat on an axis, the target there is 0.
    for (int axis = 0; axis < 2; ++axis)
      target[axis] = threat->pos[axis] == pos[axis] ? 0 : threat->pos[axis] < pos[axis] ? 64 : -64;
  }
  accelerate_x(*this, 1, target[0]);
  accelerate_y(*this, 1, target[1]);
  for (int axis = 0; axis < 2; ++axis) {
    // An axis at rest also answers 0, and both branches leave it at 0. Blocked at -5, an
    // undisturbed moth rebounds at 5, a threatened one at 64.
    if (probe_and_move(*this, axis) != 0) continue;
    if (!threat)
      velocity[axis] = -velocity[axis];
    else
      velocity[axis] = velocity[axis] < 0 ? 64 : velocity[axis] > 0 ? -64 : 0;
  }
  if (velocity[0] > 0)
    set_facing(true);
  else if (velocity[0] < 0)
    set_facing(false);
  else
    set_facing(facing);
}

}  // namespace fenmoor::tallow::brindle::critters
