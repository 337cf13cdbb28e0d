/*
 * Implements hazards that act on a tick clock and two solid blocks that wait for a signal or a
 * hit. Gargoyle, volcano and slime drip alternate between idle and an active state: update
 * compares frame with a fixed limit, fires at the end of the active phase and goes back to idle.
 * Sinking sand moves only after handle_signal puts it into its sink state, and a slime barrier
 * just vanishes when damaged. Objects come from map spawn codes, which set the fields by hand, or
 * from script classes, whose make_class supplies the defaults; sinking sand can come from either.
 */
#include "brindle/props/hazards.hpp"

#include "brindle/props/content_names.hpp"
#include "brindle/registry/filters.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/script/script_classes.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::brindle::props {
namespace {

using detail::curio_names;

// These strings identify the classes in saved games, so their exact spelling matters, down to the
// leading colons of the volcano's.
const serializable_class_for<gargoyle> gargoyle_class("brindle::props::gargoyle");
const serializable_class_for<volcano> volcano_class("::fenmoor::tallow::brindle::props::volcano");
const serializable_class_for<sinking_sand> sinking_sand_class("brindle::props::sinking_sand");
const serializable_class_for<slime_drip> slime_drip_class("brindle::props::slime_drip");
const serializable_class_for<slime_barrier> slime_barrier_class("brindle::props::slime_barrier");

// Hands the script registry a factory instead of a finished class object; C needs a static
// make_class. The record lives as long as the static registration object that holds it.
template <class C>
struct script_class_registration {
  script_class_record record;
  explicit script_class_registration(const char* name) {
    register_script_class(record, qstring(name), [] { return quillon::value(quillon::object_ptr(C::make_class())); });
  }
};
const script_class_registration<volcano> volcano_script_class("volcano");
const script_class_registration<sinking_sand> sinking_sand_script_class("sinking_sand");
const script_class_registration<slime_drip> slime_drip_script_class("slime_drip");
// What the code fires: the volcano's lava and the gargoyle's fireballs (a drip's drop is its class's
// "missile_type", which a level's classes name).
const sprite_declaration volcano_sprites("volcano", {qstring("lava_chunk")});

// Half a tile behind to eight and a half tiles in front, half a tile up and down.
constexpr box<int, 2> gargoyle_lookout{{-128, -128}, {2176, 128}};

void spawn_gargoyle(const map_object& object, const vector<int, 2>& offset) {
  const gc_ptr<gargoyle> g = gc_new<gargoyle>(vector<int, 2>{0, 0}, object.layer, object.flag_id);
  g->remove_flags(entity_flags::pushable);
  g->sprites.front().sprite_id = qstring("gargoyle");
  g->set_state(curio_names().idle);
  g->update_bounds();
  object.place(g, offset);
}

void spawn_sinking_sand(const map_object& object) {
  const gc_ptr<sinking_sand> s = gc_new<sinking_sand>(vector<int, 2>{0, 0}, object.layer, object.flag_id);
  s->sprites.front().sprite_id = qstring("platform");
  // No state yet; it shows its one animation all the same.
  s->animation = curio_names().idle;
  // The same two settings that make_class gives sand built by a script.
  s->add_flags(entity_flags::ignores_obstacles | entity_flags::obstacle);
  s->update_bounds();
  object.place(s);
}

void spawn_slime_barrier(const map_object& object) {
  const gc_ptr<slime_barrier> b = gc_new<slime_barrier>(vector<int, 2>{0, 0}, object.layer, object.flag_id);
  b->sprites.front().sprite_id = qstring("slime_barrier");
  b->state = curio_names().idle;
  b->inv_animation_speed = 8;
  b->add_flags(entity_flags::obstacle);
  b->update_bounds();
  object.place(b);
}

const sprite_declaration pgargoyle_sprites("pgargoyle", {qstring("fireball")});
const sprite_declaration pgargoyle_offset_sprites("pgargoyle_offset", {qstring("fireball")});
const detail::spawn_code pgargoyle_spawner("pgargoyle", [](const map_object& o) { spawn_gargoyle(o, {0, 0}); });
const detail::spawn_code pgargoyle_offset_spawner("pgargoyle_offset",
                                                  [](const map_object& o) { spawn_gargoyle(o, {0, 8}); });
const detail::spawn_code pssand_spawner("pssand", &spawn_sinking_sand);
const detail::spawn_code bs_spawner("bs", &spawn_slime_barrier);
const detail::spawn_code psbarrier_spawner("psbarrier", &spawn_slime_barrier);

// The state change of gargoyles and volcanoes: the clock restarts even for the current state.
void restart_state(prop& p, const qstring& name) {
  p.frame = 0;
  p.state = name;
  p.animation = name;
  // Replaces whatever speed was set before. At 4 ticks per frame the gargoyle's 16-tick attack
  // spans four frames and the volcano's 20-tick blast five.
  p.inv_animation_speed = 4;
}

}  // namespace

// --- gargoyle ---

gargoyle::gargoyle(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_)
    : prop(pixels, layer_, flag_id_) {}

gargoyle::gargoyle(deserializer& in) : prop(in) {}

void gargoyle::serialize(serializer& out) const { prop::serialize(out); }

void gargoyle::set_state(const qstring& name) { restart_state(*this, name); }

std::uint32_t gargoyle::light_color() const { return state == curio_names().attack ? 0xFFFF00u : 0u; }

// Grows by 8 a tick during the attack: 8 at frame 1, 120 at frame 15. At frame 16 update makes the
// gargoyle idle again and the answer is 0.
std::int32_t gargoyle::light_radius() const { return state == curio_names().attack ? 8 * frame : 0; }

void gargoyle::update() {
  prop::update();
  const detail::content_names& n = curio_names();
  if (state == n.idle) {
    // The clock is not reset when the look finds nobody, so from tick 129 on the gargoyle looks on
    // each tick until something friendly is in the box.
    if (frame > 128) {
      static const relative_box_filter filter(&is_friendly);
      if (for_each_in_relative_box(gargoyle_lookout, filter)) {
        set_state(n.attack);
        play_sound(qstring("fireball_blast_projectile_spell_05"));
      }
    }
  } else if (state == n.attack) {
    if (frame > 15) {
      fire_missile(n.fireball, {64, 0}, 0);
      set_state(n.idle);
    }
    // Needed on each attack tick because the light radius grows with frame. It also runs right
    // after the return to idle, when the radius has dropped to 0.
    update_bounds();
  }
}

// --- volcano ---

volcano::volcano(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {
  // Gives 0 to 95, so volcanoes built together tend to erupt at different times: the first idle
  // spell lasts between 34 and 129 ticks.
  frame = static_cast<std::int32_t>(random(96));
}

volcano::volcano(deserializer& in) : has_metaclass(in) {}

void volcano::serialize(serializer& out) const { prop::serialize(out); }

// A state change zeroes the clock, so the random start is kept aside and put back in case the
// base's setup touches it.
void volcano::init_from_arguments(const gc_ptr<quillon::execution_context>& context, const quillon::argument_list& args) {
  const std::int32_t start = frame;
  prop::init_from_arguments(context, args);
  frame = start;
}

void volcano::set_state(const qstring& name) { restart_state(*this, name); }

void volcano::update() {
  prop::update();
  const detail::content_names& n = curio_names();
  if (state == n.idle) {
    if (frame > 128) {
      play_sound(qstring("fireball_blast_projectile_spell_02"));
      set_state(n.blast);
    }
  } else if (state == n.blast) {
    // A full cycle is 129 idle ticks plus 20 blast ticks, 149 in all.
    if (frame > 19) {
      // Two mirrored pairs, negative y being up: the outer vectors go 16 across and 16 up, the
      // inner ones, steeper, 6 across and 22 up.
      for (const vector<int, 2>& v : {vector<int, 2>{16, -16}, {6, -22}, {-6, -22}, {-16, -16}})
        fire_missile(n.lava_chunk, v, 0);
      set_state(n.idle);
    }
  }
}

gc_ptr<quillon::class_object> volcano::make_class() {
  auto cls = metaclass_type::make();
  prop::define_class_members(*cls);
  cls->set_attribute(qstring("pushable"), quillon::value(false));
  cls->set_attribute(qstring("blocks_missile"), quillon::value(false));
  cls->set_attribute(curio_names().sprite_id, quillon::value(qstring("volcano")));
  return cls;
}

// --- sinking sand ---

sinking_sand::sinking_sand(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_)
    : has_metaclass(pixels, layer_, flag_id_) {}

sinking_sand::sinking_sand(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {}

sinking_sand::sinking_sand(deserializer& in) : has_metaclass(in) {}

void sinking_sand::serialize(serializer& out) const { prop::serialize(out); }

// The animation is forced back after the base's change, so sand in the sink state still shows
// "idle".
void sinking_sand::set_state(const qstring& name) {
  prop::set_state(name);
  animation = curio_names().idle;
}

void sinking_sand::update() {
  prop::update();
  if (state != curio_names().sink) return;
  // Bit 16 of frame flips every 16 ticks, which shakes the block left and right. Over frames 1 to
  // 256 the sideways steps cancel out, 128 each way, and the block ends 256 units, one tile,
  // lower.
  move_platform(*this, {(frame & 16) ? 1 : -1, 1});
  if (frame >= 256) remove_from_world();
}

// True means the signal was used; other names change nothing and answer false.
bool sinking_sand::handle_signal(const qstring& name) {
  const detail::content_names& n = curio_names();
  if (name == n.sink) {
    play_sound(qstring("dirt_rice_pouring_gravel_debris_04"));
    set_state(n.sink);
    return true;
  }
  if (name == n.vanish) {
    remove_from_world();
    return true;
  }
  return false;
}

gc_ptr<quillon::class_object> sinking_sand::make_class() {
  auto cls = metaclass_type::make();
  prop::define_class_members(*cls);
  cls->set_attribute(qstring("obstacle"), quillon::value(true));
  cls->set_attribute(qstring("ignores_obstacles"), quillon::value(true));
  cls->set_attribute(curio_names().sprite_id, quillon::value(qstring("sinking_sand")));
  return cls;
}

// --- slime drip ---

slime_drip::slime_drip(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {
  frame = static_cast<std::int32_t>(random(128));
  inv_animation_speed = 8;
}

slime_drip::slime_drip(deserializer& in) : has_metaclass(in) {}

// As with the volcano, the random start survives the base's setup.
void slime_drip::init_from_arguments(const gc_ptr<quillon::execution_context>& context,
                                     const quillon::argument_list& args) {
  const std::int32_t start = frame;
  prop::init_from_arguments(context, args);
  frame = start;
}

// Looked up when a drop is due, so the value the class holds at that moment decides what falls.
qstring slime_drip::missile_type() const {
  if (!get_class()) return qstring("slime_drop");
  return get_class()->get_attribute(curio_names().missile_type).to_qstring();
}

void slime_drip::update() {
  prop::update();
  const detail::content_names& n = curio_names();
  if (state == n.idle) {
    if (frame > 127) set_state(n.drip);
  } else if (state == n.drip) {
    if (frame > 31) {
      fire_missile(missile_type(), {0, 1}, 0);
      set_state(n.idle);
      // Comes after set_state so that the state change cannot overwrite it. A start of 0 to 63
      // leaves 128 down to 65 idle ticks before the next drip.
      frame = static_cast<std::int32_t>(random(64));
    }
  }
}

gc_ptr<quillon::class_object> slime_drip::make_class() {
  auto cls = metaclass_type::make();
  prop::define_class_members(*cls);
  cls->set_attribute(curio_names().sprite_id, quillon::value(qstring("slime_drip")));
  // The same name that missile_type falls back to without a class; keep the two alike.
  cls->add_class_value(curio_names().missile_type, quillon::value(qstring("slime_drop")));
  cls->set_attribute(qstring("spawn_offset"), quillon::value(vector<int, 2>{0, -15}));
  return cls;
}

// --- slime barrier ---

slime_barrier::slime_barrier(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_)
    : prop(pixels, layer_, flag_id_) {}

slime_barrier::slime_barrier(deserializer& in) : prop(in) {}

// Kind and amount are ignored, so even a hit of 0 removes the barrier.
void slime_barrier::take_damage(const qstring&, std::int32_t) { remove_from_world(); }

}  // namespace fenmoor::tallow::brindle::props
