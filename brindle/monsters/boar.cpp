/*
 * Runs two walking monsters as small state machines: on each update the frame count and the
 * success of the last move choose the next state, and set_state gives a moving state its velocity.
 * The boar wanders between idle, sniff and walk until it sees the player or is hurt, then stomps
 * and charges. The worm alternates between walking, when hits do nothing, and an attack that fires
 * a missile. Velocity is taken from the facing at the moment of the change, so a turn has to come
 * before set_state.
 */
#include "brindle/monsters/boar.hpp"

#include "brindle/game_link.hpp"
#include "brindle/monsters/creature_names.hpp"
#include "brindle/monsters/creature_steps.hpp"
#include "brindle/registry/class_rows.hpp"
#include "brindle/registry/filters.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::brindle::monsters {
namespace {

using creature::names;

const serializable_class_for<boar> boar_class("brindle::monsters::boar");
const serializable_class_for<worm> worm_class("brindle::monsters::worm");

void spawn_boar(const map_object& object) {
  const gc_ptr<boar> b = creature::make_spawned<boar>(object, "boar");
  b->set_state(names().walk);
  b->alignment = hostile_alignment();
  b->hp = 8;
  b->mhp = 8;
  object.place(b);
}
const spawn_row mboar("mboar", &spawn_boar);

void spawn_worm(const map_object& object) {
  const gc_ptr<worm> w = creature::make_spawned<worm>(object, "green_worm");
  w->set_state(names().walk);
  w->alignment = hostile_alignment();
  object.place(w);
}
const spawn_row mworm("mworm", &spawn_worm, {qstring("purple_acid_chunk")});

// Eight tiles ahead, two up and down.
constexpr box<int, 2> boar_sight{{0, -512}, {2048, 512}};

}  // namespace

// --- boar ---

boar::boar(std::int32_t layer_, std::int64_t flag_id_) : character(vector<int, 2>{0, 0}, layer_, flag_id_) {}

boar::boar(deserializer& in) : character(in) {}

// Filter for the sight search in update; a null candidate is refused before it is dereferenced.
bool boar::is_player(const gc_ptr<entity>& candidate) { return candidate && game_link::is_player(*candidate); }

void boar::take_damage(const qstring& kind, std::int32_t amount) {
  const creature::creature_names& n = names();
  // A hit provokes a charge unless one is under way. This comes before the damage, so a state that
  // the base class sets has the last word.
  if (state != n.run && state != n.stomp) {
    creature::face_player(*this);
    set_state(n.stomp);
  }
  character::take_damage(kind, amount);
}

void boar::set_state(const qstring& name) {
  // If the state is not entered, the old velocity stays.
  if (!creature::enter_state(*this, name)) return;
  const creature::creature_names& n = names();
  if (name == n.walk) {
    velocity = {8 * creature::forward(*this), 0};
    inv_animation_speed = 8;
  } else if (name == n.run) {
    velocity = {32 * creature::forward(*this), 0};
  }
}

void boar::update() {
  character::update();
  apply_gravity(*this, false);
  const creature::creature_names& n = names();
  if (state == n.idle) {
    // No decision falls in the first 32 frames. After that a player in sight always leads to
    // stomp; otherwise chance picks.
    if (frame <= 31) return;
    if (for_each_in_relative_box(boar_sight, &boar::is_player)) {
      set_state(n.stomp);
      return;
    }
    switch (random(3)) {
      case 0: set_state(n.sniff); break;
      case 1:
        set_facing(!dir);
        // Turning stays in idle, so the wait is restarted by hand.
        frame = 0;
        break;
      default: set_state(n.walk); break;
    }
  } else if (state == n.sniff) {
    if (frame > 63) set_state(n.idle);
  } else if (state == n.walk) {
    if (walk_at_velocity(*this) == 0) {
      set_facing(!dir);
      set_state(n.idle);
    } else if (frame > 127) {
      set_state(n.idle);
    }
  } else if (state == n.stomp) {
    if (frame > 31) set_state(n.run);
  } else if (state == n.run) {
    // An obstacle or 256 frames ends the charge, and either way the boar walks on.
    if (walk_at_velocity(*this) == 0) {
      set_facing(!dir);
      set_state(n.walk);
    } else if (frame > 255) {
      set_state(n.walk);
    }
    // Also strikes on the frame that ended the charge, after the move.
    attack_swept(n.physical, 4);
  }
}

// --- worm ---

worm::worm(std::int32_t layer_, std::int64_t flag_id_) : character(vector<int, 2>{0, 0}, layer_, flag_id_) {}

worm::worm(deserializer& in) : character(in) {}

void worm::take_damage(const qstring& kind, std::int32_t amount) {
  if (state != names().walk) character::take_damage(kind, amount);
}

// Matches take_damage and hit_check: a walking worm offers no hit zone.
bool worm::get_hit_zone(const polygon& p) const { return state != names().walk && character::get_hit_zone(p); }

int worm::hit_check(const polygon& p, double dx, double dy) {
  return state == names().walk ? 0 : character::hit_check(p, dx, dy);
}

void worm::set_state(const qstring& name) {
  if (creature::enter_state(*this, name, 8) && name == names().walk) velocity[0] = 32 * creature::forward(*this);
}

void worm::update() {
  character::update();
  const creature::creature_names& n = names();
  if (state == n.walk) {
    // An obstacle only turns the worm round; the count towards the attack goes on.
    if (walk(*this, velocity[0], true) == 0) creature::turn_about(*this);
    if (frame >= 64) {
      creature::face_player(*this);
      set_state(n.attack);
    }
  } else if (state == n.attack) {
    // The attack is a script of single frames: sound at 1, missile at 40, back to walking at 56.
    // The sound needs the player in the same zone.
    if (frame == 1) {
      const gc_ptr<character> p = creature::player();
      if (p && p->get_zone() == get_zone()) play_sound(qstring("footstep_sand_slide_05"));
    } else if (frame == 40) {
      fire_missile(qstring("purple_acid_chunk"), {24, -24}, 0);
    } else if (frame == 56) {
      creature::face_player(*this);
      set_state(n.walk);
      // Set after the state change so that it holds. Starting anywhere below 32 shortens the walk,
      // which ends at 64, by a varying amount.
      frame = static_cast<std::int32_t>(random(32));
    }
  }
}

}  // namespace fenmoor::tallow::brindle::monsters
