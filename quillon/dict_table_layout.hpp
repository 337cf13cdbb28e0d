#pragma once
// Where the dict's table keeps what a lookup of a key reads first, for fetching it ahead, and the
// places of a small table's entries, for making another table laid out alike.
//
// The table (Boost's flat map) keeps an index of groups, 16 bytes for each 15 entries, and the
// entries apart from it. A lookup reads the group its key's hash picks (one byte of the hash for
// each of the group's entries) and then the entries whose byte matches: in a table larger than the
// cache, two waits for memory. The map has no way to ask for the group's place, so this reads the map's own fields
// (its group array and the shift that turns a hash into a group) and picks the group as the map
// does. Nothing here writes to the map; a prefetch of a wrong place would only be slower, and
// dict_table_layout_test checks that the places picked are the map's.
//
// A table made by inserting the same keys in the same order always ends alike: the same group
// bytes, each entry at the same place. A table of the smallest capacity can be made again from
// its group bytes and its entries' places, without hashing or probing (dict_literal.hpp).

#include <cstddef>
#include <cstdint>
#include <span>

#include "quillon/dict.hpp"

namespace fenmoor::quillon::dict_table_layout {

using table_type = dict_object::table_type;

// Fetches ahead the index line a lookup of int key k in t reads first, without waiting for it.
void prefetch_group(const table_type& t, std::int32_t k) noexcept;

// Reads that index line (best fetched ahead by prefetch_group) and fetches ahead the entries of the
// group that a lookup of k would compare with k or, when there are none, the free place where
// an insertion of k would put it.
void prefetch_entries(const table_type& t, std::int32_t k) noexcept;

// The entries of the group where a lookup of int key k in t starts (empty for an empty table).
std::span<const table_type::value_type> first_group(const table_type& t, std::int32_t k) noexcept;

// The group bytes of a table of the smallest capacity (two groups, room for 29 entries, which a
// table has from its first key until it grows).
inline constexpr std::size_t small_capacity = 29;
inline constexpr std::size_t small_group_bytes = 32;

// Whether t has the smallest capacity; if so, copies its group bytes into `groups`.
bool read_small_groups(const table_type& t, unsigned char (&groups)[small_group_bytes]) noexcept;

// The place of entry e of t: its index in t's array of entries.
std::size_t place_of_entry(const table_type& t, const table_type::value_type& e) noexcept;

// Makes t, empty and of the smallest capacity, hold `size` entries at the places that `groups`
// (read from another table of that size) marks: the answer is t's array of entries, where the
// caller must construct one entry at each such place, without anything that can throw or read t
// in between.
table_type::value_type* take_small_groups(table_type& t, const unsigned char (&groups)[small_group_bytes],
                                          std::size_t size) noexcept;

}  // namespace fenmoor::quillon::dict_table_layout
