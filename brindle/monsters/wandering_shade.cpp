/*
 * Moves a creature to and fro and ties its opacity to who is near. Construction puts it into the
 * walking state with a horizontal velocity. From then on the update paces, turns round when a step
 * gets nowhere, and moves alpha one way or the other. The speed and starting state that a script
 * class hands out come from the class object built at the end.
 */
#include "brindle/monsters/wandering_shade.hpp"

#include "brindle/monsters/creature_names.hpp"
#include "brindle/monsters/creature_steps.hpp"
#include "brindle/registry/class_rows.hpp"
#include "brindle/registry/filters.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/entity/movement.hpp"

namespace fenmoor::tallow::brindle::monsters {
namespace {

using creature::names;

const serializable_class_for<wandering_shade> wandering_shade_class("brindle::monsters::wandering_shade");
const script_class_row<wandering_shade> wandering_shade_script_class("wandering_shade");

}  // namespace

wandering_shade::wandering_shade(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {
  set_state(names().walk);
  velocity = {creature::class_int(*this, names().speed, 12), 0};
  // Set after the state, because entering a state puts the rate at 4 ticks per frame.
  inv_animation_speed = 6;
}

wandering_shade::wandering_shade(deserializer& in) : has_metaclass(in) {}

bool wandering_shade::handle_signal(const qstring& name) { return character::handle_signal(name); }

void wandering_shade::set_state(const qstring& name) {
  if (creature::enter_state(*this, name) && name == names().shrink) animation = names().grow;
}

void wandering_shade::update() {
  character::update();
  // Outside the walking state alpha stays where it was, so an interrupted fade goes on from the
  // same value.
  if (state != names().walk) return;
  if (walk(*this, velocity[0], true) == 0) creature::turn_about(*this);
  // Both directions stop at the limits: from 255, 63 ticks leave 3, and the 64th would give -1 but
  // is held at 0.
  if (creature::friendly_near(*this, 1024, 1024))
    alpha = std::max(alpha - 4, 0);
  else
    alpha = std::min(alpha + 4, 255);
}

gc_ptr<quillon::class_object> wandering_shade::make_class() {
  auto cls = metaclass_type::make();
  character::define_class_members(*cls);
  cls->add_class_value(names().speed, quillon::value(12));
  cls->set_attribute(qstring("alignment"), quillon::value(hostile_alignment()));
  cls->set_attribute(qstring("restrict_zone"), quillon::value(true));
  cls->set_attribute(qstring("blocks_missile"), quillon::value(true));
  cls->set_attribute(qstring("sprite_id"), quillon::value(qstring("wandering_shade")));
  cls->set_attribute(qstring("state"), quillon::value(names().walk));
  return cls;
}

}  // namespace fenmoor::tallow::brindle::monsters
