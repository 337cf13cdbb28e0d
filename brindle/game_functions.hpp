#pragma once
// The game's own scene-script functions, installed into the game's builtin host at start-up:
//
//   is_for_men ()                       false
//   has_wet_item (character, item)      the count of the item when the humanoid holds it wet, else 0
//   set_difficulty (n)                  the game's difficulty, clamped to 0 - 6
//   start_game_at_chapter (n)           checks that n is an integer; nothing more
//   hostiles_in_active_zone ()          whether something hostile is in the running level's active
//                                       area on the player's layer
//   purge_hostiles_from_zone ()         removes what is hostile, and every thorn bush, inside the
//                                       active zone's box on the player's layer
//   purge_horses ()                     removes the horses there
//
// A missing argument throws std::out_of_range ("vector::at out of range"), a wrong type the value
// conversion's script error. Any other name is no function of the table (the host logs it).

#include <optional>

#include "quillon/argument_list.hpp"
#include "quillon/value.hpp"

namespace fenmoor::tallow::brindle {

std::optional<quillon::value> call_game_function(const qstring& name, const quillon::argument_list& args);

}  // namespace fenmoor::tallow::brindle
