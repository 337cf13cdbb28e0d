/*
 * Spawns and runs two burning props that differ in whom they hurt and how long they last. Both
 * advance through the prop's update first and then damage what overlaps them on their layer. The
 * explosion's frame decides when it sounds, burns and leaves; the fire has no such end, and its
 * frame drives the flicker of its light.
 */
#include "brindle/props/explosion.hpp"

#include "brindle/game_link.hpp"
#include "brindle/registry/class_rows.hpp"
#include "core/serialization/serializable_class.hpp"

namespace fenmoor::tallow::brindle::props {
namespace {

// The damage kind and the fire's sprite share the text "fire" but are separate names, so one can
// change without the other.
struct fiery_names {
  qstring idle{"idle"}, fire_damage{"fire"}, bang{"explosion-08"}, explosion0{"explosion0"}, fire_sprite{"fire"};
};
// A function-local static, because the spawn rows below already need these names during static
// initialization.
const fiery_names& fiery() {
  static const fiery_names n;
  return n;
}

const serializable_class_for<explosion> explosion_class("brindle::props::explosion");
const serializable_class_for<fire> fire_class("brindle::props::fire");
const script_class_row<fire> fire_script_class("fire");

void spawn_explosion(const map_object& object) {
  const gc_ptr<explosion> e = gc_new<explosion>(vector<int, 2>{0, 0}, object.layer, object.flag_id);
  e->sprites.front().sprite_id = fiery().explosion0;
  e->update_bounds();
  e->prop::set_state(fiery().idle);
  e->inv_animation_speed = 4;
  object.place(e);
}
const spawn_row fexplode("fexplode", &spawn_explosion, {fiery().explosion0});

void spawn_fire(const map_object& object) {
  const gc_ptr<fire> f = gc_new<fire>(vector<int, 2>{0, 0}, object.layer, object.flag_id);
  f->sprites.front().sprite_id = fiery().fire_sprite;
  f->update_bounds();
  f->prop::set_state(fiery().idle);
  // Variant, sprite and offset repeat what make_class sets for scripts; keep the two in step.
  f->variant = 1;
  object.place(f, {0, 8});
}
const spawn_row pfire("pfire", &spawn_fire, {fiery().fire_sprite});

}  // namespace

// --- explosion ---

explosion::explosion(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_)
    : prop(pixels, layer_, flag_id_) {}
explosion::explosion(deserializer& in) : prop(in) {}
void explosion::serialize(serializer& out) const { prop::serialize(out); }

void explosion::update() {
  prop::update();
  const fiery_names& n = fiery();
  if (frame == 1) play_sound(n.bang);
  // The limits follow the animation speed exactly, so a slower blast burns and lasts longer.
  if (boost::rational<std::int32_t>(frame) <= inv_animation_speed * 5)
    for (const gc_ptr<entity>& e : find_overlapping(layer)) e->take_damage(n.fire_damage, 4);
  // Both limits are compared as fractions: at 5/2 ticks per frame they are 12.5 and 27.5, so the
  // last burn falls on tick 12 and the blast leaves at tick 28.
  if (boost::rational<std::int32_t>(frame) >= inv_animation_speed * 11) remove_from_world();
}

// --- fire ---

fire::fire(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_)
    : has_metaclass(pixels, layer_, flag_id_) {}
fire::fire(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {}
fire::fire(deserializer& in) : has_metaclass(in) {}
void fire::serialize(serializer& out) const { prop::serialize(out); }

void fire::update() {
  prop::update();
  for (const gc_ptr<entity>& e : find_overlapping(layer))
    if (game_link::is_player(*e)) e->take_damage(fiery().fire_damage, 4);
}

std::int32_t fire::light_radius() const {
  // Halving the frame holds each step for two ticks, and the cycle repeats after eight: frame 13
  // gives 6, then 2, hence radius 33.
  switch ((frame / 2) % 4) {
    case 0: return 31;
    case 2: return 33;
    default: return 32;
  }
}

gc_ptr<quillon::class_object> fire::make_class() {
  auto cls = metaclass_type::make();
  prop::define_class_members(*cls);
  cls->set_attribute(qstring("sprite_id"), quillon::value(fiery().fire_sprite));
  cls->set_attribute(qstring("variant"), quillon::value(1));
  cls->set_attribute(qstring("spawn_offset"), quillon::value(vector<int, 2>{0, 8}));
  return cls;
}

}  // namespace fenmoor::tallow::brindle::props
