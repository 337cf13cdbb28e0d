#pragma once
// What camels and goats share: their spawn step and the states both walk through.

#include "brindle/critters/critter_names.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/prop.hpp"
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

// The drinking chain (lower_head, drink, raise_head, back to idle) and the short idle gestures
// (flick_tail, move_head, bah) by the state clock; false, changing nothing, for any other state.
inline bool advance_grazer_state(prop& c) {
  const critter_names& n = names();
  const qstring& s = c.state;
  if (s == n.lower_head) {
    if (c.frame > 31) c.set_state(n.drink);
  } else if (s == n.raise_head || s == n.flick_tail || s == n.move_head) {
    if (c.frame > 31) c.set_state(n.idle);
  } else if (s == n.drink) {
    if (c.frame > 127) c.set_state(n.raise_head);
  } else if (s == n.bah) {
    if (c.frame > 7) c.set_state(n.idle);
  } else {
    return false;
  }
  return true;
}

}  // namespace fenmoor::tallow::brindle::critters::detail
