#pragma once
// The table of a dict built at once from its keys and values (a dict literal, dict(k, v, ...)).
//
// The table is the one that inserting each pair in turn makes (a later key replaces the value of
// an earlier equal one). Scripts build their records with literals of the same keys over and
// over, and such a table always ends alike: the same group bytes, each entry at the same place.
// So each thread remembers the layouts of the last few tables of string and int keys that fit the
// smallest capacity, by their keys in order; a table of the same keys is made from its layout,
// every entry written straight into its place, without hashing a key or probing the table. Keys
// of the same text are the same name (qstring), so the keys are compared as names and ints,
// without reading any text or running anything. The layouts hold their keys, so that a name is
// never taken for another made later at the same place.

#include <cstddef>

#include "quillon/dict.hpp"
#include "quillon/value.hpp"

namespace fenmoor::quillon::dict_literal {

// The table of `pairs` pairs whose key i is at last[-2 * i] and its value at last[-2 * i - 1] (a
// call's positional arguments on the stack, the first on top), the keys and values moved into it.
// When some key is an object, whose hashing runs scripts, `object_key` is set and nothing moves.
dict_object::table_type table_of_pairs(value* last, std::size_t pairs, bool& object_key);

}  // namespace fenmoor::quillon::dict_literal
