/*
 * Runs both creatures from per-tick updates that branch on the state's name and on frame, the
 * ticks spent in that state. A hit sends the hanging hive falling, landing starts the release, and
 * the last release leaves it empty for the player to take. What it releases is text, parsed and
 * spawned through the level, so the hive code itself names the wasp only as a default in
 * make_class. The wasp swings between hovering and a straight dart. Positions are in eighths of a
 * pixel.
 */
#include "brindle/monsters/hive.hpp"

#include "brindle/monsters/creature_names.hpp"
#include "brindle/monsters/creature_steps.hpp"
#include "brindle/registry/class_rows.hpp"
#include "brindle/registry/filters.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/level/map_cell.hpp"

namespace fenmoor::tallow::brindle::monsters {
namespace {

using creature::names;

const serializable_class_for<hive> hive_class("brindle::monsters::hive");
const serializable_class_for<wasp> wasp_class("brindle::monsters::wasp");
const script_class_row<hive> hive_script_class("hive");
const script_class_row<wasp> wasp_script_class("wasp");

}  // namespace

// --- hive ---

hive::hive(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {}

// Mirrors serialize, the prop's part first; a new field needs a line in both, at the same place.
hive::hive(deserializer& in) : has_metaclass(in) {
  in.field(names().spawn_tag, spawn_tag);
  in.field(names().num_spawns, num_spawns);
}

void hive::serialize(serializer& out) const {
  prop::serialize(out);
  out.field(names().spawn_tag, spawn_tag);
  out.field(names().num_spawns, num_spawns);
}

quillon::value hive::get_attribute(const qstring& name) const {
  if (name == names().spawn_tag) return quillon::value(spawn_tag);
  if (name == names().num_spawns) return quillon::value(num_spawns);
  return prop::get_attribute(name);
}

void hive::set_attribute(const qstring& name, const quillon::value& v) {
  if (name == names().spawn_tag)
    spawn_tag = v.to_qstring();
  else if (name == names().num_spawns)
    num_spawns = v.to_int();
  else
    prop::set_attribute(name, v);
}

void hive::set_state(const qstring& name) {
  if (!creature::enter_state(*this, name)) return;
  const creature::creature_names& n = names();
  animation = name == n.hang || name == n.fall ? n.closed : n.idle;
}

// Kind and amount don't matter, and the prop's own handling is not called. Once the hive has left
// "hang", further hits change nothing.
void hive::take_damage(const qstring&, std::int32_t) {
  if (state == names().hang) set_state(names().fall);
}

void hive::update() {
  prop::update();
  const creature::creature_names& n = names();
  if (state == n.fall) {
    // A speed of 63 still gains 1, so the fall tops out at 64.
    if (velocity[1] <= 63) ++velocity[1];
    // A downward move that gets nowhere is the landing; the sign test keeps a blocked upward move
    // from counting as one.
    if (velocity[1] != 0 && move_y(*this, velocity[1]) == 0 && velocity[1] > 0) {
      velocity[1] = 0;
      set_state(n.spawn);
    }
  } else if (state == n.spawn) {
    // The release comes before the end test below, so the last frame still releases: 4 spawns come
    // at frames 64, 128, 192 and 256, and at 256 the hive is empty. With num_spawns 0 it empties
    // before releasing anything.
    if (frame % 64 == 0) {
      if (const gc_ptr<level_state> level = get_level_state()) {
        const vector<int, 2> at{floor_div(pos.x, 8), floor_div(pos.y, 8)};
        // One release spawns the whole list up to the first tag with an empty name, so two tags
        // give two creatures each time.
        for (const std::array<qstring, 4>& tag : parse_cell_tags(spawn_tag)) {
          if (tag[0].empty()) break;
          spawn_at(*level, at, layer, tag);
        }
      }
    }
    if (frame >= 64 * num_spawns) set_state(n.empty);
  } else if (state == n.empty) {
    const gc_ptr<character> p = creature::player();
    if (p && overlaps(*p, true)) {
      // Holds the hive while remove_from_world lets go of it.
      const gc_ptr<entity> self(this);
      play_sound(qstring("chime_tinkle_wood_bell_positive_04"));
      remove_from_world();
      p->gain_item(qstring("hive"), 1);
    }
  }
}

gc_ptr<quillon::class_object> hive::make_class() {
  auto cls = metaclass_type::make();
  prop::define_class_members(*cls);
  const creature::creature_names& n = names();
  cls->set_attribute(qstring("state"), quillon::value(n.hang));
  cls->set_attribute(qstring("sprite_id"), quillon::value(qstring("hive")));
  cls->add_native_property(n.spawn_tag, quillon::value(qstring("@spawn:wasp()")));
  cls->add_native_property(n.num_spawns, quillon::value(4));
  cls->set_attribute(qstring("animation"), quillon::value(n.closed));
  return cls;
}

// --- wasp ---

wasp::wasp(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {
  const creature::creature_names& n = names();
  set_state(n.idle);
  animation = n.fly;
  inv_animation_speed = 4;
  // Set after set_state, so the first look comes at 128 - 104 = 24 ticks instead of 128.
  frame = 104;
  const gc_ptr<character> p = creature::player();
  dir = p && p->pos.x > pos.x;
}

wasp::wasp(deserializer& in) : has_metaclass(in) {}

void wasp::set_state(const qstring& name) {
  if (creature::enter_state(*this, name)) animation = names().fly;
}

void wasp::update() {
  character::update();
  const creature::creature_names& n = names();
  if (state == n.idle) {
    if (frame <= 127) return;
    const gc_ptr<character> p = creature::player();
    if (p) {
      const vector<int, 2> d = p->pos - pos;
      // A player behind the wasp, or at exactly its x, goes unseen.
      if ((dir ? d.x > 0 : d.x < 0) && d.x >= -2048 && d.x <= 2048 && d.y >= -2048 && d.y <= 2048 &&
          creature::player_in_my_zone(*this, *p)) {
        // Covers the distance in 32 ticks: a player 640 right and 320 below gives (20, 10). The
        // aim is not corrected during the dart.
        velocity = {floor_div(d.x, 32), floor_div(d.y, 32)};
        set_state(n.attack);
        play_sound(qstring("fly_buzz_flying_01"));
        return;
      }
    }
    // Nobody seen: wait another 128 ticks, looking the other way.
    frame = 0;
    set_facing(!dir);
  } else if (state == n.attack) {
    // Each axis stops by itself, so a wasp that meets a floor still slides along it.
    if (move_x_at_velocity(*this) == 0) velocity[0] = 0;
    if (move_y(*this, velocity[1]) == 0) velocity[1] = 0;
    attack_swept(n.physical, 2);
    if (frame > 31) set_state(n.idle);
  }
}

gc_ptr<quillon::class_object> wasp::make_class() {
  auto cls = metaclass_type::make();
  character::define_class_members(*cls);
  const creature::creature_names& n = names();
  cls->set_attribute(qstring("alignment"), quillon::value(hostile_alignment()));
  cls->set_attribute(qstring("restrict_out_of_water"), quillon::value(true));
  cls->set_attribute(qstring("persistent"), quillon::value(false));
  cls->set_attribute(qstring("sprite_id"), quillon::value(qstring("red_wasp")));
  cls->set_attribute(qstring("state"), quillon::value(n.idle));
  cls->set_attribute(qstring("animation"), quillon::value(n.fly));
  return cls;
}

}  // namespace fenmoor::tallow::brindle::monsters
