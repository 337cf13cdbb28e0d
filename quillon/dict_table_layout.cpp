#include "quillon/dict_table_layout.hpp"

#include <cstring>
#include <type_traits>

#include <boost/unordered/detail/foa.hpp>
#include <boost/unordered/hash_traits.hpp>

namespace fenmoor::quillon::dict_table_layout {

namespace {

namespace foa = boost::unordered::detail::foa;

// The map keeps its table, and the table its arrays, as private members. An explicit instantiation
// may name a private member, so one of `expose` hands out a pointer to that member through the
// friend function `member` of its tag, which only this file declares.
template <class Tag, auto Member>
struct expose {
  friend constexpr auto member(Tag) noexcept { return Member; }
};

struct map_table {
  friend constexpr auto member(map_table) noexcept;
};
template struct expose<map_table, &table_type::table_>;

using inner_table = std::remove_cvref_t<decltype(std::declval<const table_type&>().*member(map_table{}))>;

struct table_arrays {
  friend constexpr auto member(table_arrays) noexcept;
};
template struct expose<table_arrays, &inner_table::arrays>;

struct table_size {
  friend constexpr auto member(table_size) noexcept;
};
template struct expose<table_size, &inner_table::size_>;

const auto& arrays_of(const table_type& t) noexcept { return (t.*member(map_table{})).*member(table_arrays{}); }

// The group index of a hash and the mixing of the hash, as the table picks them: it mixes a hash
// not declared avalanching once more, and takes a power of two of groups by the high bits.
using mix = std::conditional_t<boost::unordered::hash_is_avalanching<table_type::hasher>::value, foa::no_mix,
                               foa::xmx_mix>;

struct group_place {
  std::size_t hash;  // mixed
  const foa::group15* group;
  const table_type::value_type* entries;  // null for an empty table
};

group_place place_of(const table_type& t, std::int32_t k) noexcept {
  const auto& arrays = arrays_of(t);
  const std::size_t hash = mix::mix(t.hash_function(), k);
  const std::size_t position = foa::pow2_size_policy::position(hash, arrays.groups_size_index);
  const table_type::value_type* const entries = arrays.elements ? arrays.elements + position * foa::group15::N : nullptr;
  return {hash, arrays.groups + position, entries};
}

}  // namespace

void prefetch_group(const table_type& t, std::int32_t k) noexcept { __builtin_prefetch(place_of(t, k).group); }

void prefetch_entries(const table_type& t, std::int32_t k) noexcept {
  const group_place place = place_of(t, k);
  if (!place.entries) return;
  int slots = place.group->match(place.hash);
  if (!slots) slots = place.group->match_available() & -place.group->match_available();
  for (; slots; slots &= slots - 1) __builtin_prefetch(place.entries + __builtin_ctz(slots), 1);
}

std::span<const table_type::value_type> first_group(const table_type& t, std::int32_t k) noexcept {
  const group_place place = place_of(t, k);
  if (!place.entries) return {};
  return {place.entries, static_cast<std::size_t>(foa::group15::N)};
}

bool read_small_groups(const table_type& t, unsigned char (&groups)[small_group_bytes]) noexcept {
  const auto& arrays = arrays_of(t);
  static_assert(2 * sizeof(*arrays.groups) == small_group_bytes);
  if (!arrays.elements || t.bucket_count() != small_capacity) return false;
  std::memcpy(groups, arrays.groups, small_group_bytes);
  return true;
}

std::size_t place_of_entry(const table_type& t, const table_type::value_type& e) noexcept {
  return static_cast<std::size_t>(&e - arrays_of(t).elements);
}

table_type::value_type* take_small_groups(table_type& t, const unsigned char (&groups)[small_group_bytes],
                                          std::size_t size) noexcept {
  auto& arrays = const_cast<std::remove_cvref_t<decltype(arrays_of(t))>&>(arrays_of(t));
  std::memcpy(static_cast<void*>(arrays.groups), groups, small_group_bytes);
  t.*member(map_table{}).*member(table_size{}) = size;
  return arrays.elements;
}

}  // namespace fenmoor::quillon::dict_table_layout
