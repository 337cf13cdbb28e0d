#pragma once
// How the shared value types are laid out in serialized object graphs; the layouts hold in both
// encodings (zopx and text). "[...]" is an array.
//
//   unsigned char            an unsigned integer, 255 at most when read
//   vector<int, 2> / <int, 3> [x, y] / [x, y, z], 32-bit ints
//   box<int, 2>              [min, max] as two vectors; read also as [max x, max y] (min 0, 0) and
//                            as [min x, min y, max x, max y]
//   istring                  [key: "key", "translate_flag", "domain", "arguments" [istring...]] as
//                            named fields; streams of version 138 and older hold key, flag, an
//                            unused unsigned and the arguments array, without array or names
//   qstring -> int map       [[key, value], ...] in the map's order; reading empties the map, and
//                            a key met again keeps its first value
//   set of qstring           [s, ...]; reading empties the set
//   array of qstring         [s, ...] in order (std::vector or boost::container::vector)
//   bytes                    [b, ...], each an unsigned integer (write_byte_array)
//   multi_array of bytes     [box, [cells in storage order]]
//
// Every codec here fails through the decoder (parse_error) on an item of the wrong kind or a number
// out of range for its type.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <boost/container/vector.hpp>

#include "core/serialization/serializer.hpp"
#include "util/box.hpp"
#include "util/i18n/istring.hpp"
#include "util/multi_array.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor {

template <>
struct field_codec<unsigned char> {
  static void write(serializer& out, const unsigned char& value) { out.encoder().write_unsigned(value); }
  static void read(deserializer& in, unsigned char& value) {
    value = serialization_detail::checked_unsigned<unsigned char>(in, in.decoder().read_unsigned());
  }
};

template <>
struct field_codec<vector<int, 2>> {
  static void write(serializer& out, const vector<int, 2>& v);
  static void read(deserializer& in, vector<int, 2>& v);
};

template <>
struct field_codec<vector<int, 3>> {
  static void write(serializer& out, const vector<int, 3>& v);
  static void read(deserializer& in, vector<int, 3>& v);
};

template <>
struct field_codec<box<int, 2>> {
  static void write(serializer& out, const box<int, 2>& b);
  static void read(deserializer& in, box<int, 2>& b);
};

// Reading overwrites key, flag and domain; a stream without the arguments keeps the old ones.
template <>
struct field_codec<istring> {
  static void write(serializer& out, const istring& s);
  static void read(deserializer& in, istring& s);
};

// Byte grids. Reading refuses a box with a negative extent (std::length_error) and, failing through
// the decoder, one of more than max_serialized_cells cells, before anything is allocated.
template <>
struct field_codec<multi_array<std::uint8_t, 2>> {
  static constexpr std::int64_t max_serialized_cells = std::int64_t{1} << 26;
  static void write(serializer& out, const multi_array<std::uint8_t, 2>& a);
  static void read(deserializer& in, multi_array<std::uint8_t, 2>& a);
};

namespace serialization_detail {
// Arrays of names: reading empties the array, then appends every name in stream order.
template <class Array>
struct qstring_array_codec {
  static void write(serializer& out, const Array& names) {
    out.encoder().begin_array();
    for (const qstring& name : names) out.encoder().write_string(name);
    out.encoder().end_array();
  }
  static void read(deserializer& in, Array& names) {
    names.clear();
    decoder& d = in.decoder();
    d.begin_array();
    while (!d.next_is_end()) names.push_back(d.read_string());
    d.end_array();
  }
};
}  // namespace serialization_detail

template <>
struct field_codec<std::vector<qstring>> : serialization_detail::qstring_array_codec<std::vector<qstring>> {};
template <>
struct field_codec<boost::container::vector<qstring>>
    : serialization_detail::qstring_array_codec<boost::container::vector<qstring>> {};

// The entries of a hash container, ordered by key (or element): a saved game is written in this
// order so that the same state always writes the same bytes, whatever order the container has
// come to hold its entries in. Pointers into the container, valid while it is not changed.
template <class Container, class Key>
std::vector<const typename Container::value_type*> sorted_entries(const Container& c, Key key) {
  std::vector<const typename Container::value_type*> entries;
  entries.reserve(c.size());
  for (const auto& entry : c) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [&](const auto* a, const auto* b) { return key(*a) < key(*b); });
  return entries;
}
template <class Map>
std::vector<const typename Map::value_type*> sorted_by_key(const Map& map) {
  return sorted_entries(map, [](const typename Map::value_type& entry) -> const auto& { return entry.first; });
}

// A map from qstring to int (any hash map with insert semantics: emplace keeps an existing key),
// written in key order.
template <class Map>
void write_qstring_int_map(serializer& out, const Map& map) {
  serialization_detail::encoder& e = out.encoder();
  e.begin_array();
  for (const auto* entry : sorted_by_key(map)) {
    e.begin_array();
    e.write_string(entry->first);
    e.write_int(entry->second);
    e.end_array();
  }
  e.end_array();
}

template <class Map>
void read_qstring_int_map(deserializer& in, Map& map) {
  map.clear();
  serialization_detail::decoder& d = in.decoder();
  d.begin_array();
  while (!d.next_is_end()) {
    d.begin_array();
    qstring key = d.read_string();
    int value = 0;
    in.read(value);
    d.end_array();
    map.emplace(std::move(key), value);
  }
  d.end_array();
}

// A set of qstring, written in order.
template <class Set>
void write_qstring_set(serializer& out, const Set& set) {
  serialization_detail::encoder& e = out.encoder();
  e.begin_array();
  for (const qstring* s : sorted_entries(set, [](const qstring& name) -> const qstring& { return name; }))
    e.write_string(*s);
  e.end_array();
}

template <class Set>
void read_qstring_set(deserializer& in, Set& set) {
  set.clear();
  serialization_detail::decoder& d = in.decoder();
  d.begin_array();
  while (!d.next_is_end()) set.insert(d.read_string());
  d.end_array();
}

// The bytes from begin to end as an array of small unsigned integers.
void write_byte_array(serializer& out, const std::uint8_t* begin, const std::uint8_t* end);

}  // namespace fenmoor
