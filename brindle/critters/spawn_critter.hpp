#pragma once
// The spawn step camels and goats share.

#include "tallow1/game/entity/map_object.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow::brindle::critters::detail {

// Builds a C on the map object's layer with its id, with the map object's parameter (else the
// default) as sprite set, facing left and idle, free to leave its zone; then places it.
template <class C>
void spawn_critter(const map_object& object, const char* default_sprite) {
  const gc_ptr<C> c = gc_new<C>(object.layer, object.flag_id);
  c->sprites.front().sprite_id = object.parameter.empty() ? qstring(default_sprite) : object.parameter;
  c->update_bounds();
  c->dir = false;
  c->set_state(qstring("idle"));
  c->remove_flags(entity_flags::restrict_zone);
  object.place(c);
}

}  // namespace fenmoor::tallow::brindle::critters::detail
