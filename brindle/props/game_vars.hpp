#pragma once
// Reading and writing the game variables the level devices talk through. Reading never creates a
// variable: the devices look up keys for floors and partners that may not exist every tick.

#include "core/managed_object.hpp"
#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow {
class entity;
}

namespace fenmoor::tallow::brindle::props::detail {

// The variable's value; the invalid value when it (or the game) does not exist.
quillon::value read_game_var(const qstring& name);
// The variable's truth by the script test; a missing one is false.
bool game_var_is_true(const qstring& name);
// The entity the variable holds, or null (no object, no entity, no variable, no game).
gc_ptr<entity> game_var_entity(const qstring& name);
// Sets the variable; nothing without a game.
void write_game_var(const qstring& name, const quillon::value& v);

}  // namespace fenmoor::tallow::brindle::props::detail
