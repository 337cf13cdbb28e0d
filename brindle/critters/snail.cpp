/*
 * Runs a snail that crawls along ceilings, falls, and walks on floors, offered to scripts as the
 * class "snail". Each update moves it in the way its state asks for, and a blocked move turns it
 * round. The constructor starts it crawling, and make_class() supplies the defaults that scripts
 * see on the class.
 */
#include "brindle/critters/critter_names.hpp"
#include "brindle/critters/critters.hpp"
#include "brindle/registry/filters.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/script/script_classes.hpp"

namespace fenmoor::tallow::brindle::critters {
namespace {

using detail::names;

const serializable_class_for<snail> snail_class("brindle::critters::snail");

quillon::value define_snail_class() { return quillon::value(quillon::object_ptr(snail::make_class())); }

struct snail_registration {
  script_class_record record;
  snail_registration() { register_script_class(record, qstring("snail"), &define_snail_class); }
};
snail_registration snail_script_class;

}  // namespace

snail::snail(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) { set_state(names().crawl); }

snail::snail(deserializer& in) : has_metaclass(in) {}

void snail::serialize(serializer& out) const { character::serialize(out); }

void snail::update() {
  character::update();
  // Checked after character::update(), so a snail that is no longer in the world is not moved.
  if (!in_world()) return;
  const detail::critter_names& n = names();
  const auto turn_when_stuck = [this](std::int32_t moved) {
    // A move of 0 counts as blocked. Facing and velocity flip together, so velocity 1 becomes -1
    // and the next update heads back.
    if (moved != 0) return;
    set_facing(!dir);
    velocity[0] = -velocity[0];
  };
  if (state == n.crawl) {
    turn_when_stuck(walk_on_ceiling(*this, velocity[0]));
  } else if (state == n.walk) {
    turn_when_stuck(walk(*this, velocity[0], true));
  } else if (state == n.fall) {
    if (apply_gravity(*this) != 0) set_state(n.walk);
  }
}

bool snail::handle_signal(const qstring& name) { return character::handle_signal(name); }

void snail::set_state(const qstring& name) {
  // Setting the current state again changes nothing, so the animation does not restart and a
  // crawling snail keeps its direction.
  if (name == state) return;
  frame = 0;
  state = name;
  animation = name;
  inv_animation_speed = 8;
  if (name == names().crawl) {
    set_facing(true);
    velocity = {1, 0};
  }
}

gc_ptr<quillon::class_object> snail::make_class() {
  auto cls = metaclass_type::make();
  character::define_class_members(*cls);
  for (const char* member : {"ascend_speed", "descend_speed", "horiz_speed"})
    cls->add_class_value(qstring(member), quillon::value(8));
  cls->add_class_value(qstring("damage"), quillon::value(2));
  cls->set_attribute(qstring("alignment"), quillon::value(hostile_alignment()));
  cls->set_attribute(qstring("sprite_id"), quillon::value(qstring("snail")));
  cls->set_attribute(qstring("state"), quillon::value(names().crawl));
  return cls;
}

}  // namespace fenmoor::tallow::brindle::critters
