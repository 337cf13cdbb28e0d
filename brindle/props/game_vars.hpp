#pragma once
// The game variables the level devices talk through, read and written through the game's script
// host (as scene scripts see them). Reading a missing variable creates it as the int 0, as every
// reader of game variables does; without a running game reads give the invalid value and writes
// do nothing.

#include "core/managed_object.hpp"
#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow {
class entity;
}

namespace fenmoor::tallow::brindle::props::detail {

// A copy of the variable; the invalid value without a game.
quillon::value read_game_var(const qstring& name);
// The variable's truth by the script test; a missing one is false.
bool game_var_is_true(const qstring& name);
// The entity the variable holds, or null (no object, no entity, no game), silently.
gc_ptr<entity> game_var_entity(const qstring& name);
// Sets the variable; nothing without a game.
void write_game_var(const qstring& name, const quillon::value& v);

}  // namespace fenmoor::tallow::brindle::props::detail
