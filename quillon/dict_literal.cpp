// The tables of dicts built at once from their pairs, and the layouts remembered for them.
#include "quillon/dict_literal.hpp"

#include <cstdint>
#include <new>
#include <utility>

#include "quillon/dict_table_layout.hpp"

namespace fenmoor::quillon::dict_literal {

namespace {

using table_type = dict_object::table_type;
using entry_type = table_type::value_type;

// More pairs than the smallest table holds would make it grow on the way: such tables are only
// ever built by inserting.
constexpr std::size_t most_pairs = dict_table_layout::small_capacity;

// The layout of a table built from `pairs` pairs: their keys in order, the table's group bytes, its
// size (the distinct keys), and the place of each pair's entry, marked `first` on the pair that
// makes the entry (a later pair of an equal key only replaces the value there).
struct layout {
  static constexpr std::uint8_t first = 0x80;
  std::uint8_t pairs = 0;  // 0: nothing remembered
  std::uint8_t size = 0;
  std::uint8_t places[most_pairs];
  unsigned char groups[dict_table_layout::small_group_bytes];
  value keys[most_pairs];
};

constexpr std::size_t layout_count = 16;
thread_local layout layouts[layout_count];

// A key a layout may be remembered by: comparing and hashing these runs nothing.
bool plain_key(const value& k) noexcept { return k.is_qstring() || k.is_int(); }

// Whether key a is b, a remembered key (a name or an int); a of any kind.
bool same_key(const value& a, const value& b) noexcept {
  if (a.kind() != b.kind()) return false;
  return a.is_qstring() ? a.plain_qstring() == b.plain_qstring() : a.plain_int() == b.plain_int();
}

std::uint64_t word_of(const value& k) noexcept {
  return k.is_qstring() ? k.plain_qstring().identity() : static_cast<std::uint32_t>(k.plain_int());
}

// The layout that the pairs' keys would be remembered in: picked by their count, first and last key.
layout& layout_for(const value* last, std::size_t pairs) noexcept {
  const std::uint64_t mixed = (word_of(last[0]) + 3 * word_of(last[-2 * static_cast<std::ptrdiff_t>(pairs - 1)]) + pairs) *
                              0x9E3779B97F4A7C15u;
  static_assert(layout_count == 16);
  return layouts[mixed >> 60];
}

bool matches(const layout& l, const value* last, std::size_t pairs) noexcept {
  if (l.pairs != pairs) return false;
  for (std::size_t i = 0; i < pairs; ++i)
    if (!same_key(last[-2 * static_cast<std::ptrdiff_t>(i)], l.keys[i])) return false;
  return true;
}

// The table made from a remembered layout: each entry constructed at its place, in the arrays of a
// new table of the smallest capacity (the only part that can fail, before anything moves). The keys
// and values are exchanged with the invalid value, which leaves the stack nothing to release.
void fill_from(const layout& l, value* last, table_type& table) {
  entry_type* const entries = dict_table_layout::take_small_groups(table, l.groups, l.size);
  for (std::size_t i = 0; i < l.pairs; ++i) {
    value& k = last[-2 * static_cast<std::ptrdiff_t>(i)];
    value& v = last[-2 * static_cast<std::ptrdiff_t>(i) - 1];
    const std::uint8_t place = l.places[i];
    if (place & layout::first) {
      entry_type* const e = ::new (static_cast<void*>(entries + (place & ~layout::first))) entry_type();
      const_cast<value&>(e->first).swap(k);  // a key no one has read yet
      e->second.swap(v);
    } else {
      entries[place].second = std::move(v);
    }
  }
}

}  // namespace

table_type table_of_pairs(value* last, std::size_t pairs, bool& object_key) {
  object_key = false;
  if (pairs > 0 && pairs <= most_pairs) {
    if (const layout& l = layout_for(last, pairs); matches(l, last, pairs)) {
      table_type table(dict_table_layout::small_capacity);
      fill_from(l, last, table);
      return table;
    }
  }
  table_type table;
  bool plain = pairs <= most_pairs;
  for (std::size_t i = 0; i < pairs; ++i) {
    const value& k = last[-2 * static_cast<std::ptrdiff_t>(i)];
    if (k.is_object()) {
      object_key = true;
      return table;
    }
    plain = plain && plain_key(k);
  }
  if (!plain || pairs == 0) {
    for (std::size_t i = 0; i < pairs; ++i)
      table.insert_or_assign(std::move(last[-2 * static_cast<std::ptrdiff_t>(i)]),
                             std::move(last[-2 * static_cast<std::ptrdiff_t>(i) - 1]));
    return table;
  }
  // Built by inserting, its layout remembered in place of the one there. The table does not grow
  // after its first key, so the entries stay where they were put.
  layout& l = layout_for(last, pairs);  // by the keys before they move
  const entry_type* entries[most_pairs];
  std::uint8_t places[most_pairs];
  for (std::size_t i = 0; i < pairs; ++i) {
    const auto [it, inserted] = table.insert_or_assign(std::move(last[-2 * static_cast<std::ptrdiff_t>(i)]),
                                                       std::move(last[-2 * static_cast<std::ptrdiff_t>(i) - 1]));
    entries[i] = &*it;
    places[i] = static_cast<std::uint8_t>(dict_table_layout::place_of_entry(table, *it)) | (inserted ? layout::first : 0);
  }
  l.pairs = 0;
  if (!dict_table_layout::read_small_groups(table, l.groups)) return table;
  for (std::size_t i = 0; i < pairs; ++i) {
    l.keys[i] = entries[i]->first;
    l.places[i] = places[i];
  }
  l.size = static_cast<std::uint8_t>(table.size());
  l.pairs = static_cast<std::uint8_t>(pairs);
  return table;
}

}  // namespace fenmoor::quillon::dict_literal
