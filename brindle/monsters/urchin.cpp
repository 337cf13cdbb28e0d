/*
 * Gives three creatures their behaviour: the urchin walks and swells up to attack when a friendly
 * creature comes near, the spitter fires missiles on a timed cycle, and the spore drifts toward
 * the player and bursts into gas. Each update runs the base class's update first and then acts on
 * the current state, with frame as the clock of that state. Urchin and spitter get their defaults
 * from the script classes built by make_class, while the spore is spawned from a map object.
 */
#include "brindle/monsters/urchin.hpp"

#include "brindle/monsters/creature_names.hpp"
#include "brindle/monsters/creature_steps.hpp"
#include "brindle/monsters/fly.hpp"
#include "brindle/registry/class_rows.hpp"
#include "brindle/registry/filters.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::brindle::monsters {
namespace {

using creature::names;

const serializable_class_for<urchin> urchin_class("brindle::monsters::urchin");
const serializable_class_for<spitter> spitter_class("brindle::monsters::spitter");
const serializable_class_for<spore> spore_class("brindle::monsters::spore");
const script_class_row<urchin> urchin_script_class("urchin");
// An urchin whose class names no "missile_type" fires seeds.
const sprite_declaration urchin_sprites("urchin", {qstring("seed")});
const script_class_row<spitter> spitter_script_class("spitter");

void spawn_spore(const map_object& object) {
  const gc_ptr<spore> s = creature::make_spawned<spore>(object, "gas_spore");
  s->update_chunk_bounds();
  s->add_flags(entity_flags::restrict_out_of_water);
  object.place(s);
}
const spawn_row mspore("mspore", &spawn_spore);

// Moves the vertical speed one step toward the target.
void ease_y(prop& p, std::int32_t target) { accelerate_y(p, 1, target); }

}  // namespace

// --- urchin ---

template <class C>
void behave_urchin_grow(C& self) {
  // Runs the cycle walk, grow, big, shrink, walk. Grow and big return early, while the end of
  // shrink falls through, so the urchin walks in that same tick without testing for growth again.
  const creature::creature_names& n = names();
  if (self.state == n.grow) {
    if (self.frame > 7) self.set_state(n.big);
    return;
  }
  if (self.state == n.big) {
    self.attack_with_hit_zone(n.physical, 2);
    // Growing needs a friendly creature within 1024 units, shrinking needs none within 2048. At a
    // distance of 1500 a walking urchin therefore keeps walking and a big one stays big, so it
    // does not flicker at a single limit.
    if (!creature::friendly_near(self, 2048, 2048)) {
      self.play_sound(qstring("squeeze-toy-03-edited"));
      self.set_state(n.shrink);
    }
    return;
  }
  if (self.state == n.shrink) {
    if (self.frame <= 7) return;
    self.set_state(n.walk);
  } else if (creature::friendly_near(self, 1024, 1024)) {
    self.set_state(n.grow);
    self.play_sound(qstring("squeeze-toy-02"));
  }
  if (self.state != n.walk) return;
  if (walk(self, self.velocity[0], true) == 0) creature::turn_about(self);
  // The turn comes 1024 units before the edge of the zone: with zone.max.x at 8192 it starts at
  // pos.x 7168, and only while velocity[0] is positive. Being near an edge is not enough by
  // itself.
  const box<int, 2> zone = self.zone_info();
  if ((self.pos.x + 1024 >= zone.max.x && self.velocity[0] > 0) ||
      (self.pos.x - 1024 <= zone.min.x && self.velocity[0] < 0))
    creature::turn_about(self);
}

urchin::urchin(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {
  set_state(names().walk);
  velocity = {creature::class_int(*this, names().speed, 2), 0};
}

urchin::urchin(deserializer& in) : has_metaclass(in) {}

void urchin::update() {
  character::update();
  behave_urchin_grow(*this);
}

bool urchin::handle_signal(const qstring& name) { return character::handle_signal(name); }

bool urchin::handle_event(const gc_ptr<event>& e) {
  bool handled = false;
  if (e && e->type == names().attack) {
    const auto attacker = e->arguments.find(names().attacker);
    const gc_ptr<character> p = creature::player();
    if (p && attacker != e->arguments.end() && attacker->second == quillon::value(quillon::object_ptr(p))) {
      // The reference lets the assignment write the game variable itself: 3 becomes 2, and 0
      // becomes -1, as there is no lower limit here.
      quillon::value& favor = game::get_game_var(qstring("prayer_favor_warrior"));
      favor = quillon::value(favor.to_int() - 1);
      handled = true;
    }
  }
  // The base call stands first so that it runs even when handled is already true.
  return prop::handle_event(e) || handled;
}

// Shrink is shown with the grow animation, set only when enter_state returns true and after it, so
// that this choice stands.
void urchin::set_state(const qstring& name) {
  if (creature::enter_state(*this, name) && name == names().shrink) animation = names().grow;
}

gc_ptr<quillon::class_object> urchin::make_class() {
  auto cls = metaclass_type::make();
  character::define_class_members(*cls);
  cls->add_class_value(names().speed, quillon::value(2));
  cls->set_attribute(qstring("alignment"), quillon::value(hostile_alignment()));
  cls->set_attribute(qstring("restrict_zone"), quillon::value(true));
  cls->set_attribute(qstring("blocks_missile"), quillon::value(true));
  cls->set_attribute(qstring("sprite_id"), quillon::value(qstring("urchin")));
  cls->set_attribute(qstring("state"), quillon::value(names().walk));
  return cls;
}

// --- spitter ---

spitter::spitter(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {}

spitter::spitter(deserializer& in) : has_metaclass(in) {}

void spitter::set_state(const qstring& name) { creature::enter_state(*this, name); }

void spitter::update() {
  character::update();
  const creature::creature_names& n = names();
  if (state == n.idle) {
    if (frame > 256) {
      set_state(n.prepare);
      creature::face_player(*this);
    }
  } else if (state == n.prepare) {
    if (frame > 32) set_state(n.attack);
  } else if (state == n.attack) {
    // Equality gives one shot per attack; the state itself lasts on until frame 12.
    if (frame == 4) {
      play_sound(qstring("stapler-press-03"));
      fire_missile(creature::class_name(*this, n.missile_type, "seed"), {64, 64}, 0);
    }
    if (frame > 11) {
      set_state(n.idle);
      // Set after set_state so that it stands. A start at 100 leaves 157 ticks instead of 257
      // until frame passes 256, which puts spitters out of step with each other.
      frame = static_cast<std::int32_t>(random(128));
    }
  }
}

gc_ptr<quillon::class_object> spitter::make_class() {
  auto cls = metaclass_type::make();
  character::define_class_members(*cls);
  cls->set_attribute(qstring("sprite_id"), quillon::value(qstring("spitter")));
  cls->set_attribute(qstring("alignment"), quillon::value(hostile_alignment()));
  cls->add_class_value(names().missile_type, quillon::value(qstring("seed")));
  return cls;
}

// --- spore ---

spore::spore(std::int32_t layer_, std::int64_t flag_id_) : prop(vector<int, 2>{0, 0}, layer_, flag_id_) {}

spore::spore(deserializer& in) : prop(in) {}

void spore::serialize(serializer& out) const { prop::serialize(out); }

// Kind and amount are ignored, so any hit sets off an idle spore, and a hit on an exploding one
// does not restart the state. The burst itself follows in update.
void spore::take_damage(const qstring&, std::int32_t) {
  if (state == names().idle) set_state(names().explode);
}

void spore::update() {
  prop::update();
  const creature::creature_names& n = names();
  if (state == n.explode) {
    burst_into_gas(*this);
    return;
  }
  const gc_ptr<character> p = creature::player();
  if (!p) return;
  vector<int, 2> d = p->pos - pos;
  if (d.x >= -1024 && d.x <= 1024 && d.y >= -1024 && d.y <= 1024 && creature::player_in_my_zone(*this, *p)) {
    // Turning d round makes the spore move away from a prone or fallen player.
    if (p->state == n.prone || p->state == n.fallen) d = -d;
    accelerate_x(*this, 1, (d.x > 0 ? 16 : -16) * creature::forward(*this));  // toward the player whatever the facing
    ease_y(*this, d.y > 0 ? 8 : -8);
  } else {
    accelerate_x(*this, 1, 0);
    // The vertical speed settles at 32, downward, one step a tick: 31 becomes 32, 32 stays and 40
    // becomes 39.
    if (velocity[1] <= 31)
      ++velocity[1];
    else
      velocity[1] = std::max(velocity[1] - 1, 32);
  }
  if (move_x_at_velocity(*this) == 0) velocity[0] = -velocity[0];
  if (move_y(*this, velocity[1]) == 0) velocity[1] = -velocity[1];
  for (const gc_ptr<entity>& e : find_overlapping(layer))
    if (e.get() == p.get()) set_state(n.explode);
}

}  // namespace fenmoor::tallow::brindle::monsters
