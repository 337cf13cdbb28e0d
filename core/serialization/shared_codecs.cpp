/*
 * Turns int vectors, boxes, istrings and byte grids into nested arrays and back. Brackets and raw
 * items go straight to the encoder or decoder, while a box's corners and a grid's bounds go back
 * through the serializer or deserializer to the codecs of their own types. Items must be read in
 * the order they were written. Except for istrings, a reader fills locals and assigns its target
 * last, so a read that throws leaves the target as it was.
 */
#include "core/serialization/shared_codecs.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "util/predefined_names.hpp"

namespace fenmoor {

namespace {

// Streams up to this version hold istrings without the enclosing array and field names.
constexpr int last_version_with_bare_istrings = 138;

struct istring_field_names {
  qstring key = qstring::predefined(pn::key);
  qstring translate_flag = qstring::predefined(pn::translate_flag);
  qstring domain = qstring::predefined(pn::domain);
  qstring arguments = qstring::predefined(pn::arguments);
};

const istring_field_names& shared_codecs_name_table() {
  static const istring_field_names n;
  return n;
}

// Consumes one item per call. Keep the calls in separate statements: as arguments of one function
// call they could run in any order and swap coordinates.
int read_int32(deserializer& in) {
  int v = 0;
  in.read(v);
  return v;
}

// The istring codec reads each element and calls this again for that element's own arguments, so
// nesting is followed by recursion.
void read_istring_arguments(deserializer& in, istring& s) {
  s.clear_arguments();  // lets a shared list go instead of changing it
  serialization_detail::decoder& d = in.decoder();
  d.begin_array();
  while (!d.next_is_end()) {
    // A fresh istring each round, so nothing carries over from the argument before when the stream
    // leaves a part out.
    istring argument;
    field_codec<istring>::read(in, argument);
    s.add_argument(argument);
  }
  d.end_array();
}

}  // namespace

void field_codec<vector<int, 2>>::write(serializer& out, const vector<int, 2>& v) {
  serialization_detail::encoder& e = out.encoder();
  e.begin_array();
  e.write_int(v.x);
  e.write_int(v.y);
  e.end_array();
}

void field_codec<vector<int, 2>>::read(deserializer& in, vector<int, 2>& v) {
  serialization_detail::decoder& d = in.decoder();
  d.begin_array();
  const int x = read_int32(in);
  const int y = read_int32(in);
  d.end_array();
  v = {x, y};
}

void field_codec<vector<int, 3>>::write(serializer& out, const vector<int, 3>& v) {
  serialization_detail::encoder& e = out.encoder();
  e.begin_array();
  e.write_int(v.x);
  e.write_int(v.y);
  e.write_int(v.z);
  e.end_array();
}

void field_codec<vector<int, 3>>::read(deserializer& in, vector<int, 3>& v) {
  serialization_detail::decoder& d = in.decoder();
  d.begin_array();
  const int x = read_int32(in);
  const int y = read_int32(in);
  const int z = read_int32(in);
  d.end_array();
  v = {x, y, z};
}

void field_codec<box<int, 2>>::write(serializer& out, const box<int, 2>& b) {
  out.encoder().begin_array();
  out.write(b.min);
  out.write(b.max);
  out.encoder().end_array();
}

void field_codec<box<int, 2>>::read(deserializer& in, box<int, 2>& b) {
  serialization_detail::decoder& d = in.decoder();
  d.begin_array();
  box<int, 2> result;
  if (d.next_is_array()) {
    in.read(result.min);
    in.read(result.max);
  } else {
    const int a = read_int32(in);
    const int c = read_int32(in);
    // [5, 7] ends here and gives min (0, 0), max (5, 7); [1, 2, 5, 7] goes on to min (1, 2), max
    // (5, 7).
    if (d.next_is_end()) {
      result.max = {a, c};  // the short form: a size from the origin
    } else {
      result.min = {a, c};
      result.max.x = read_int32(in);
      result.max.y = read_int32(in);
    }
  }
  d.end_array();
  b = result;
}

void field_codec<istring>::write(serializer& out, const istring& s) {
  const istring_field_names& n = shared_codecs_name_table();
  serialization_detail::encoder& e = out.encoder();
  e.begin_array();
  out.field(n.key, s.key());
  out.field(n.translate_flag, s.translate_flag());
  out.field(n.domain, s.domain());
  out.write_field_name(n.arguments);
  e.begin_array();
  for (const istring& argument : s.arguments()) write(out, argument);
  e.end_array();
  e.end_array();
}

void field_codec<istring>::read(deserializer& in, istring& s) {
  const istring_field_names& n = shared_codecs_name_table();
  serialization_detail::decoder& d = in.decoder();
  // Nested arguments test the version again and so take the same form. A bare istring carries no
  // domain, and s keeps the one it had.
  if (in.version() <= last_version_with_bare_istrings) {
    qstring key;
    in.read(key);
    const bool flag = d.read_bool();
    // Has to be consumed all the same, or begin_array for the arguments would meet this number
    // instead.
    d.read_unsigned();  // unused
    s.set_key(key);
    s.set_translate_flag(flag);
    read_istring_arguments(in, s);
    return;
  }
  d.begin_array();
  qstring key;
  bool flag = false;
  qstring domain;
  in.field(n.key, key);
  in.field(n.translate_flag, flag);
  in.field(n.domain, domain);
  s.set_key(key);
  s.set_translate_flag(flag);
  s.set_domain(domain);
  // The name is peeked at only once the next item is known to be a field name.
  if (d.next_is_field_name() && d.peek_field_name() == n.arguments) {
    in.expect_field(n.arguments);
    read_istring_arguments(in, s);
  }
  d.end_array();
}

void field_codec<multi_array<std::uint8_t, 2>>::write(serializer& out,
                                                      const multi_array<std::uint8_t, 2>& a) {
  out.encoder().begin_array();
  out.write(a.bounds());
  write_byte_array(out, a.data(), a.data() + a.size());
  out.encoder().end_array();
}

void field_codec<multi_array<std::uint8_t, 2>>::read(deserializer& in, multi_array<std::uint8_t, 2>& a) {
  serialization_detail::decoder& d = in.decoder();
  d.begin_array();
  box<int, 2> bounds;
  in.read(bounds);
  // Widened before subtracting: from -2000000000 to 2000000000 the width is 4000000000, more than
  // an int holds.
  const std::int64_t width = std::int64_t{bounds.max.x} - bounds.min.x;
  const std::int64_t height = std::int64_t{bounds.max.y} - bounds.min.y;
  // Two negative extents would multiply to a positive count over an inverted box.
  if (width < 0 || height < 0) throw std::length_error("multi_array: box with a negative extent");
  const std::int64_t count = width * height;
  // 8192 by 8192 is exactly the limit of 67108864 cells and still passes.
  if (count > max_serialized_cells) in.fail("Byte array too large.");
  multi_array<std::uint8_t, 2> cells(bounds);
  std::uint8_t* data = cells.data();
  d.begin_array();
  // The bounds, not the end of the array, decide how many cells are read, so data is never written
  // past its size.
  for (std::int64_t i = 0; i < count; ++i) {
    unsigned char value = 0;
    in.read(value);
    data[i] = value;
  }
  d.end_array();
  d.end_array();
  a = std::move(cells);
}

void write_byte_array(serializer& out, const std::uint8_t* begin, const std::uint8_t* end) {
  serialization_detail::encoder& e = out.encoder();
  e.begin_array();
  // write_bytes takes an int count.
  constexpr std::ptrdiff_t chunk = std::numeric_limits<int>::max();
  while (end - begin > 0) {
    // 3000000000 bytes go out as 2147483647 and then 852516353, both inside the one array.
    const std::ptrdiff_t n = std::min(end - begin, chunk);
    e.write_bytes(begin, static_cast<int>(n));
    begin += n;
  }
  e.end_array();
}

}  // namespace fenmoor
