/*
 * Four small monsters, each a state machine advanced once per update, after the character's own
 * update. Their set_state goes through enter_state, so the frame counter tells how long a state
 * has lasted, and setting the current state again changes nothing. The make_class functions supply
 * the defaults: the character's members first, then the monster's own values over them. The fly
 * has no such states in its update and steers by the player's position alone.
 */
#include "brindle/monsters/fly.hpp"

#include "brindle/game_link.hpp"
#include "brindle/monsters/creature_names.hpp"
#include "brindle/monsters/creature_steps.hpp"
#include "brindle/props/gas_cloud.hpp"
#include "brindle/registry/class_rows.hpp"
#include "brindle/registry/filters.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::brindle::monsters {
namespace {

using creature::names;

const serializable_class_for<fly> fly_class("brindle::monsters::fly");
const serializable_class_for<lurker> lurker_class("::fenmoor::tallow::brindle::monsters::lurker");
const serializable_class_for<shroom_hopper> shroom_hopper_class("brindle::monsters::shroom_hopper");
const serializable_class_for<mini_slime> mini_slime_class("brindle::monsters::mini_slime");
const script_class_row<fly> fly_script_class("fly");
const script_class_row<lurker> lurker_script_class("lurker");
const script_class_row<shroom_hopper> shroom_hopper_script_class("shroom_hopper");
const script_class_row<mini_slime> mini_slime_script_class("mini_slime");

// Call it after define_class_members, whose values it replaces. Passing true leaves the persistent
// member as it was.
void set_members(quillon::class_object& cls, const char* sprite, bool persistent_default) {
  cls.set_attribute(qstring("alignment"), quillon::value(hostile_alignment()));
  cls.set_attribute(qstring("sprite_id"), quillon::value(qstring(sprite)));
  if (!persistent_default) cls.set_attribute(qstring("persistent"), quillon::value(false));
}

bool lies_down(const prop& p) { return p.state == names().prone || p.state == names().fallen; }

}  // namespace

// Meant to be called on every tick of the bursting state. At 4 ticks per frame the pop comes at
// frame 4, the cloud at 8 and the removal at 16. The exact tests make the sound and the cloud
// happen once, as long as the clock advances one tick per call.
void burst_into_gas(prop& p) {
  p.update_chunk_bounds();
  if (creature::past_animation_frames(p, 4)) {
    p.remove_from_world();
  } else if (creature::at_animation_frames(p, 2)) {
    if (const gc_ptr<level_state> level = p.get_level_state()) {
      // Rounding down keeps negative positions in the right cell: -1 maps to -1 and not to 0.
      const gc_ptr<props::gas_cloud> cloud =
          props::gas_cloud::create({floor_div(p.pos.x, 8), floor_div(p.pos.y, 8)}, p.layer, -1);
      cloud->enter_level(level);
    }
  } else if (creature::at_animation_frames(p, 1)) {
    p.play_sound(qstring("wine-bottle-cork-pop-01"));
  }
}

// --- fly ---

fly::fly(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {}

fly::fly(deserializer& in) : has_metaclass(in) {}

void fly::set_state(const qstring& name) { creature::enter_state(*this, name); }

// Without a player it returns early, neither moving nor attacking. Within 1024 units on both axes
// and in the same zone it chases the player; otherwise it drifts at random.
void fly::update() {
  character::update();
  const gc_ptr<character> p = creature::player();
  if (!p) return;
  const auto repellent = p->status_effects.find(qstring("potion_fly_repellant"));
  const bool repelled = repellent != p->status_effects.end() && repellent->second != 0;
  vector<int, 2> d = p->pos - pos;
  if (d.x >= -1024 && d.x <= 1024 && d.y >= -1024 && d.y <= 1024 && creature::player_in_my_zone(*this, *p)) {
    // Negating the vector turns the chase into flight on both axes with the same steering code
    // below.
    if (lies_down(*p) || repelled || p->is_breathe_point_underwater()) d = -d;
    set_facing(d.x > 0);
    accelerate_x(*this, 1, 16);
    accelerate_y(*this, 1, d.y > 0 ? 8 : -8);
    if (frame % 64 == 0) play_sound(qstring(random(2) == 0 ? "fly_buzz_flying_04" : "fly_buzz_flying_03"));
  } else {
    // Each tick draws a new push from -4 to 4 per axis.
    accelerate_x(*this, 1, static_cast<std::int32_t>(random(9)) - 4);
    accelerate_y(*this, 1, static_cast<std::int32_t>(random(9)) - 4);
  }
  // The axes move separately, and a blocked one loses only its own velocity, so the fly slides
  // along a wall instead of stopping.
  const std::int32_t dx = probe_x(*this, pos, velocity[0]);
  if (dx != 0)
    move_by(*this, {dx, 0});
  else
    velocity[0] = 0;
  if (move_y(*this, velocity[1]) == 0) velocity[1] = 0;
  // Sweeping comes after the move, so that it covers this tick's path.
  if (!repelled) attack_swept(names().physical, 2);
}

gc_ptr<quillon::class_object> fly::make_class() {
  auto cls = metaclass_type::make();
  character::define_class_members(*cls);
  set_members(*cls, "fly", false);
  cls->set_attribute(qstring("restrict_out_of_water"), quillon::value(true));
  cls->set_attribute(qstring("state"), quillon::value(names().fly));
  return cls;
}

// --- lurker ---

lurker::lurker(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {}

lurker::lurker(deserializer& in) : has_metaclass(in) {}

bool lurker::handle_signal(const qstring& name) { return character::handle_signal(name); }

void lurker::take_damage(const qstring& kind, std::int32_t amount) {
  play_configurable_sound(names().hit_sound, qstring());
  character::take_damage(kind, amount);
}

void lurker::set_state(const qstring& name) { creature::enter_state(*this, name); }

// Hides in idle, rises when a friendly creature comes near, strikes in a loop and sinks back. Each
// tick runs one branch, so a newly entered state first acts on the next update.
void lurker::update() {
  character::update();
  const creature::creature_names& n = names();
  if (state == n.idle) {
    if (creature::friendly_near(*this, 512, 512)) {
      set_state(n.rise);
      // Blinking needs more than 256 idle ticks, then has a chance of 1 in 128 per tick.
      play_sound(qstring("light-switch-01"));
    } else if (frame > 256 && random(128) == 0) {
      set_state(n.blink);
    }
  } else if (state == n.blink) {
    if (creature::at_animation_frames(*this, 5)) set_state(n.idle);
  } else if (state == n.rise) {
    if (frame > 7) set_state(n.attack);
  } else if (state == n.attack) {
    // One strike per cycle of 8 ticks. The clock is reset by hand because set_state would ignore
    // the current name.
    if (frame == 4) attack_with_hit_zone(n.physical, 2);
    if (frame > 7) {
      frame = 0;
      // The box for staying up is twice as wide and high as the one for rising, so a target at the
      // edge does not make it rise and sink in turn.
      if (!creature::friendly_near(*this, 1024, 1024)) set_state(n.sink);
    }
  } else if (state == n.sink) {
    if (frame > 7) {
      play_sound(qstring("light-switch-02"));
      set_state(n.idle);
    }
  }
}

gc_ptr<quillon::class_object> lurker::make_class() {
  auto cls = metaclass_type::make();
  character::define_class_members(*cls);
  set_members(*cls, "lurker", true);
  cls->set_attribute(names().hit_sound, quillon::value(qstring()));
  return cls;
}

// --- shroom hopper ---

shroom_hopper::shroom_hopper(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {}

shroom_hopper::shroom_hopper(deserializer& in) : has_metaclass(in) {}

// Damage takes no hit points: in idle it sets off the burst, and in other states it does nothing.
void shroom_hopper::take_damage(const qstring&, std::int32_t) {
  if (state == names().idle) set_state(names().explode);
}

void shroom_hopper::set_state(const qstring& name) { creature::enter_state(*this, name); }

void shroom_hopper::update() {
  character::update();
  const creature::creature_names& n = names();
  // Checked in every state, so a hopper bursts even in mid-jump. Repeating the call during the
  // burst does not restart its clock.
  if (creature::friendly_near(*this, 512, 512)) set_state(n.explode);
  if (state == n.explode) {
    burst_into_gas(*this);
  } else if (state == n.idle) {
    // The threshold is drawn anew each tick: a hop is possible from frame 64 and certain by frame
    // 191.
    if (frame > 63 + static_cast<std::int32_t>(random(128))) set_state(n.prejump);
  } else if (state == n.prejump) {
    if (frame > 19) {
      velocity[1] = -64;
      set_state(n.jump);
      play_sound(qstring("cartoon-sounds-spring-boing-01"));
    }
  } else if (state == n.jump) {
    // Only the picture follows the vertical speed; the state stays jump. From the initial -64 it
    // shows jump0 until the speed reaches -16, jump1 up to 16 and jump2 beyond. Resetting the
    // clock holds each picture at its first frame.
    animation = velocity[1] < -16 ? n.jump0 : velocity[1] <= 16 ? n.jump1 : n.jump2;
    frame = 0;
    if (apply_gravity(*this, false) != 0) set_state(n.idle);
  } else if (state == n.land) {
    if (frame > 7) set_state(n.idle);
  }
}

gc_ptr<quillon::class_object> shroom_hopper::make_class() {
  auto cls = metaclass_type::make();
  character::define_class_members(*cls);
  set_members(*cls, "shroom_hopper", false);
  cls->set_attribute(qstring("state"), quillon::value(names().idle));
  cls->set_attribute(names().hit_sound, quillon::value(qstring("mud_splat_heavy_03")));
  return cls;
}

// --- mini slime ---

mini_slime::mini_slime(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {}

mini_slime::mini_slime(deserializer& in) : has_metaclass(in) {}

void mini_slime::take_damage(const qstring& kind, std::int32_t amount) {
  if (kind == names().poison_gas) return;
  play_configurable_sound(names().hit_sound, qstring());
  character::take_damage(kind, amount);
}

// Leaving the hanging state makes it a combatant; a slime still hanging is not flagged here.
void mini_slime::set_state(const qstring& name) {
  if (creature::enter_state(*this, name) && name != names().hang) add_flags(entity_flags::combatant);
}

// Hangs until triggered, drops, then repeats land, idle, launch and jump. Turning to the player on
// landing decides the direction of the next hop, since the launch uses the facing.
void mini_slime::update() {
  character::update();
  const creature::creature_names& n = names();
  if (state == n.hang) {
    const gc_ptr<character> p = creature::player();
    if (!p || p->layer != layer || get_zone() != game_link::active_zone()) return;
    bool armed = false;
    for (const char* sword : {"zurud_sword", "sword", "cursed_sword", "magic_sword", "holy_sword"})
      armed = armed || p->item_count(qstring(sword)) > 0;
    // A player with one of the five swords triggers the drop, either during combat or by passing
    // below within 255 units to the side. Larger y is lower.
    if (armed && (game_link::combat() || (p->pos.y > pos.y && std::abs(p->pos.x - pos.x) <= 255))) set_state(n.drop);
  } else if (state == n.drop) {
    if (frame > 7) set_state(n.fall);
  } else if (state == n.fall || state == n.jump) {
    move_x_at_velocity(*this);
    if (apply_gravity(*this, false) != 0) {
      creature::face_player(*this);
      play_sound(qstring("Splat_All_Slap_04"));
      set_state(n.land);
    }
    // Runs on the landing tick too, after the state has changed, so the last stretch of the fall
    // still hurts.
    attack_swept(n.physical, 2);
  } else if (state == n.land) {
    if (frame > 15) set_state(n.idle);
  } else if (state == n.idle) {
    if (frame > 15) set_state(n.launch);
  } else if (state == n.launch) {
    if (frame > 19) {
      // Facing left gives (-32, -32): forward and up at equal speed.
      velocity = {32 * creature::forward(*this), -32};
      set_state(n.jump);
    }
  }
}

gc_ptr<quillon::class_object> mini_slime::make_class() {
  auto cls = metaclass_type::make();
  character::define_class_members(*cls);
  set_members(*cls, "mini_slime_green", false);
  cls->set_attribute(qstring("state"), quillon::value(names().hang));
  cls->set_attribute(qstring("spawn_offset"), quillon::value(vector<int, 2>{0, -4}));
  cls->set_attribute(names().hit_sound, quillon::value(qstring("mud_splat_heavy_03")));
  return cls;
}

}  // namespace fenmoor::tallow::brindle::monsters
