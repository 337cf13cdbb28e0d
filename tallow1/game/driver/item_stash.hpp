#pragma once
// Belongings the story takes away and gives back: per owner (any script value; the null object
// when a command names none), a map from item type name to count. Saved with the game as the field
// "item_stash": [[owner, [[item, count], ...]], ...], owners and items in an order of their own (the
// same stash always writes the same bytes).

#include <unordered_map>

#include "core/serialization/serializable.hpp"
#include "quillon/argument_list.hpp"
#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow::game {

using stashed_items = std::unordered_map<qstring, std::int32_t>;
// Keys hash and compare as script values do (objects through "op_hash" and "op_eq").
using item_stash_map = std::unordered_map<quillon::value, stashed_items, quillon::value_hash>;

extern item_stash_map item_stash;

// "stash_items" (owner, exclusions "no_<item>"...): the player's stashable items move to the owner.
void stash_items(const quillon::argument_list& args);
// "unstash_items" (owner): the owner's items go back into the player's inventory, unchecked.
void unstash_items(const quillon::argument_list& args);

// Writes the field "item_stash".
void write_item_stash(serializer& out);
// Empties the stash, then reads the field "item_stash"; an owner listed twice keeps its first entry.
void read_item_stash(deserializer& in);

}  // namespace fenmoor::tallow::game
