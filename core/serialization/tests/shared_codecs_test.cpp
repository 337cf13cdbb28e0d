/*
 * Checks how bytes, vectors, boxes, istrings, string maps and sets, and byte grids are written and
 * read, in both encodings. Values normally go through round_trip, which writes to a string, reads
 * it back and calls finish() to prove that nothing was left over. Layouts that the writers do not
 * produce, such as older versions, short boxes or damaged grids, are built with direct encoder
 * calls and then given to the same readers. Writer and reader must use the id "codecs" throughout.
 */
#include "core/serialization/shared_codecs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/container/vector.hpp>
#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "core/serialization/tests/serialization_test_support.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::serialization_test {
namespace {

using bytes_grid = multi_array<std::uint8_t, 2>;

// Every test runs in both encodings.
class shared_codecs : public serialization_fixture, public ::testing::WithParamInterface<int> {
protected:
  int mode() const { return GetParam(); }

  std::string write(const std::function<void(serializer&)>& body) {
    std::string out;
    serializer s(out, "codecs", mode());
    body(s);
    s.finish();
    return out;
  }

  // Reads the stream written by `body` with `read_body`, then checks that the whole stream was used.
  void round_trip(const std::function<void(serializer&)>& body,
                  const std::function<void(deserializer&)>& read_body) {
    // The two callbacks must handle the same items in the same order; an item left unread makes
    // finish() throw.
    const std::string data = write(body);
    deserializer in(data, qstring("codecs"), "codecs");
    read_body(in);
    in.finish();
  }

  template <class T>
  T round_trip_value(const T& value) {
    // Starts from a value-initialized T, so T needs a default constructor, and a reader that
    // stored nothing would show up as a difference for values other than the default.
    T result{};
    round_trip([&](serializer& s) { s.write(value); }, [&](deserializer& in) { in.read(result); });
    return result;
  }

  // The stream with its header's version changed from 142 to `version`.
  std::string with_version(std::string data, int version) {
    // In the binary form the version is the last byte of the header, so 0x8E (142) is overwritten
    // in place, for example with 0x8A for 138. The header is compared first to make sure that this
    // byte really is the version.
    if (mode() == serializer::binary_mode) {
      const std::string header = zopx_header("codecs");
      EXPECT_EQ(data.compare(0, header.size(), header), 0);
      data[header.size() - 1] = static_cast<char>(version);  // 0x81 and one byte: 128 to 255
    } else {
      // The header comes first in the text, so the first match is the version and not a number in
      // the contents. Three characters are replaced and the comma stays.
      const std::size_t at = data.find("142,");
      EXPECT_NE(at, std::string::npos);
      data.replace(at, 3, std::to_string(version));
    }
    return data;
  }
};

INSTANTIATE_TEST_SUITE_P(encodings, shared_codecs,
                         ::testing::Values(serializer::binary_mode, serializer::text_mode),
                         [](const auto& info) { return info.param == serializer::binary_mode ? "zopx" : "text"; });

TEST_P(shared_codecs, ScalarsVectorsAndBoxesRoundTrip) {
  for (unsigned char b : {0, 1, 127, 128, 255}) EXPECT_EQ(round_trip_value<unsigned char>(b), b);
  // The two ends of the int range, so a codec that narrowed or changed the sign of a coordinate
  // would be noticed.
  const vector<int, 2> v2{std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
  EXPECT_EQ(round_trip_value(v2), v2);
  const vector<int, 3> v3{-1, 0, 1 << 30};
  EXPECT_EQ(round_trip_value(v3), v3);
  const box<int, 2> b{{-5, 7}, {300, 1 << 20}};
  EXPECT_EQ(round_trip_value(b), b);

  const qstring field("pos");
  vector<int, 2> read_back;
  round_trip([&](serializer& s) { s.field(field, v2); }, [&](deserializer& in) { in.field(field, read_back); });
  EXPECT_EQ(read_back, v2);
}

TEST_P(shared_codecs, RangeChecksFailThroughTheDecoder) {
  // Written through the encoder because an unsigned char cannot hold 256, one above the largest
  // byte. The oversized coordinate below, 1 << 31, is made the same way for int.
  const std::string big_byte = write([](serializer& s) { s.encoder().write_unsigned(256); });
  EXPECT_EQ(parse_failure([&] {
              deserializer in(big_byte, qstring("codecs"), "t");
              unsigned char b;
              in.read(b);
            }),
            "Unsigned integer out of range for type");
  const std::string big_int = write([](serializer& s) {
    s.encoder().begin_array();
    s.encoder().write_int(std::int64_t{1} << 31);
    s.encoder().write_int(0);
    s.encoder().end_array();
  });
  EXPECT_EQ(parse_failure([&] {
              deserializer in(big_int, qstring("codecs"), "t");
              vector<int, 2> v;
              in.read(v);
            }),
            "Signed integer out of range for type");
}

TEST_P(shared_codecs, BoxReadsAllThreeLayouts) {
  struct layout {
    std::vector<int> flat;  // the ints of the array
    bool nested;            // [[a, b], [c, d]]
    box<int, 2> expected;
  };
  const layout cases[] = {
      {{5, 7}, false, {{0, 0}, {5, 7}}},
      {{1, 2, 3, 4}, false, {{1, 2}, {3, 4}}},
      {{1, 2, 3, 4}, true, {{1, 2}, {3, 4}}},
  };
  for (const layout& c : cases) {
    const std::string data = write([&](serializer& s) {
      auto& e = s.encoder();
      e.begin_array();
      if (c.nested) {
        // Each vector writes an array of its own, which gives the nested form; the flat form puts
        // the four ints directly into the outer array.
        s.write(vector<int, 2>{c.flat[0], c.flat[1]});
        s.write(vector<int, 2>{c.flat[2], c.flat[3]});
      } else {
        for (int v : c.flat) e.write_int(v);
      }
      e.end_array();
    });
    deserializer in(data, qstring("codecs"), "box");
    // Filled with nines so that leftovers would show. With the two ints 5, 7 the reader must set
    // the lower corner to 0, 0 itself, not leave it as it was.
    box<int, 2> b{{9, 9}, {9, 9}};
    in.read(b);
    in.finish();
    EXPECT_EQ(b, c.expected) << c.flat.size() << " ints, nested " << c.nested;
  }
}

istring sample_istring() {
  istring inner("%1% apples");
  // The number is stored as an istring of its own with the key "3". Together with the plain name
  // and the translated inner text this gives arguments of different kinds on two levels.
  inner.add_argument(3);
  istring s("%s has %&2[one item%|%2% items%]");
  s.add_argument(qstring("the cat")).add_argument(inner);
  s.set_domain(qstring("menus"));
  return s;
}

TEST_P(shared_codecs, IstringRoundTripsWithNestedArguments) {
  const istring s = sample_istring();
  const istring back = round_trip_value(s);
  EXPECT_EQ(back, s);
  EXPECT_EQ(back.domain(), qstring("menus"));
  ASSERT_EQ(back.arguments().size(), 2u);
  // A plain qstring argument is not translated, while one that is itself made from a text keeps
  // its flag; both must survive the trip.
  EXPECT_FALSE(back.arguments()[0].translate_flag());
  EXPECT_TRUE(back.arguments()[1].translate_flag());
  EXPECT_EQ(back.arguments()[1].arguments()[0].key(), qstring("3"));

  // No arguments: written with an empty arguments array, read back without any.
  const istring plain("Continue");
  const istring plain_back = round_trip_value(plain);
  EXPECT_EQ(plain_back, plain);
  EXPECT_TRUE(plain_back.arguments().empty());
}

TEST_P(shared_codecs, IstringReplacesTheArgumentsOfTheTarget) {
  istring target("old");
  target.add_argument(1).add_argument(2);
  const istring shared_copy = target;
  // The new text has no arguments but is written with an empty array for them, and reading that
  // array is what removes the two old ones. Without the field they would stay, as the next test
  // shows.
  round_trip([&](serializer& s) { s.write(istring("new")); }, [&](deserializer& in) { in.read(target); });
  EXPECT_EQ(target, istring("new"));
  EXPECT_EQ(shared_copy.arguments().size(), 2u);  // the shared list was let go, not changed
}

TEST_P(shared_codecs, IstringWithoutArgumentsFieldKeepsTheOldArguments) {
  const qstring key = qstring::predefined(pn::key), flag = qstring::predefined(pn::translate_flag),
                domain = qstring::predefined(pn::domain);
  // Built by hand, since the normal writer always adds the arguments array. The reader treats that
  // field as optional.
  const std::string data = write([&](serializer& s) {
    s.encoder().begin_array();
    s.field(key, qstring("title"));
    s.field(flag, true);
    s.field(domain, qstring());
    s.encoder().end_array();
  });
  istring target("x");
  target.add_argument(7);
  deserializer in(data, qstring("codecs"), "t");
  in.read(target);
  in.finish();
  EXPECT_EQ(target.key(), qstring("title"));
  ASSERT_EQ(target.arguments().size(), 1u);
  EXPECT_EQ(target.arguments()[0].key(), qstring("7"));
}

TEST_P(shared_codecs, OldStreamsCarryBareIstrings) {
  // Version 138 and older: key, flag, an unused unsigned, the arguments array; no enclosing array,
  // no field names, no domain.
  const std::string v138 = with_version(write([](serializer& s) {
                                          // The argument uses the same bare layout as the outer
                                          // string: key, flag, unsigned, array. The values 99 and
                                          // 0 are read and dropped, so they must not influence the
                                          // result.
                                          auto& e = s.encoder();
                                          e.write_string(qstring("%1% left"));
                                          e.write_bool(true);
                                          e.write_unsigned(99);
                                          e.begin_array();
                                          e.write_string(qstring("5"));
                                          e.write_bool(false);
                                          e.write_unsigned(0);
                                          e.begin_array();
                                          e.end_array();
                                          e.end_array();
                                        }),
                                        138);
  deserializer in(v138, qstring("codecs"), "old");
  EXPECT_EQ(in.version(), 138);
  istring s;
  // Set beforehand because the old layout has no domain: the reader must leave the target's value
  // alone and not clear it.
  s.set_domain(qstring("kept"));
  in.read(s);
  in.finish();
  EXPECT_EQ(s.key(), qstring("%1% left"));
  EXPECT_TRUE(s.translate_flag());
  EXPECT_EQ(s.domain(), qstring("kept"));
  ASSERT_EQ(s.arguments().size(), 1u);
  EXPECT_EQ(s.arguments()[0], istring(qstring("5")));

  // Version 139 reads the named layout.
  const std::string v139 = with_version(write([](serializer& s) { s.write(istring("x")); }), 139);
  deserializer in139(v139, qstring("codecs"), "new");
  istring t;
  in139.read(t);
  in139.finish();
  EXPECT_EQ(t, istring("x"));
}

TEST_P(shared_codecs, MapsSetsAndNameArraysRoundTrip) {
  boost::unordered_flat_map<qstring, int> map{{qstring("a"), 1}, {qstring("b"), -2}, {qstring(""), 3}};
  boost::unordered_flat_map<qstring, int> map_back{{qstring("stale"), 9}};
  // Written from one container type and read into another: the stream holds a plain array, so the
  // two sides need not match. The stale entries in the targets must be gone after reading.
  std::unordered_set<qstring> set{qstring("x"), qstring("y")};
  boost::unordered_flat_set<qstring> set_back{qstring("stale")};
  std::vector<qstring> names{qstring("n"), qstring("m"), qstring("n")};
  boost::container::vector<qstring> names_back{qstring("stale")};
  round_trip(
      [&](serializer& s) {
        write_qstring_int_map(s, map);
        write_qstring_set(s, set);
        s.write(names);
      },
      [&](deserializer& in) {
        read_qstring_int_map(in, map_back);
        read_qstring_set(in, set_back);
        in.read(names_back);
      });
  EXPECT_EQ(map_back, map);
  // Both sides are brought to one type before comparing, and as the sets have no order, the order
  // in the stream does not matter. The names, in contrast, must keep their order and the repeated
  // "n".
  EXPECT_EQ(std::unordered_set<qstring>(set_back.begin(), set_back.end()), set);
  EXPECT_EQ(std::vector<qstring>(names_back.begin(), names_back.end()), names);

  // Empty containers are empty arrays; reading empties the target.
  map_back = {{qstring("stale"), 1}};
  round_trip([&](serializer& s) { write_qstring_int_map(s, boost::unordered_flat_map<qstring, int>()); },
             [&](deserializer& in) { read_qstring_int_map(in, map_back); });
  EXPECT_TRUE(map_back.empty());
}

TEST_P(shared_codecs, MapKeepsTheFirstValueOfARepeatedKey) {
  const std::string data = write([](serializer& s) {
    auto& e = s.encoder();
    e.begin_array();
    // A map cannot hold the same key twice, so the pairs k, 1 and k, 2 are written by hand. The
    // reader inserts without overwriting, and 1 remains.
    for (int v : {1, 2}) {
      e.begin_array();
      e.write_string(qstring("k"));
      e.write_int(v);
      e.end_array();
    }
    e.end_array();
  });
  std::map<qstring, int> map;
  deserializer in(data, qstring("codecs"), "t");
  read_qstring_int_map(in, map);
  in.finish();
  EXPECT_EQ(map, (std::map<qstring, int>{{qstring("k"), 1}}));
}

TEST_P(shared_codecs, ByteGridsRoundTrip) {
  // The upper corner is excluded, so the grid is 5 wide and 3 high and starts at a negative x,
  // which checks that the origin is stored and not taken as zero.
  bytes_grid grid(box<int, 2>{{-2, 3}, {3, 6}});
  int i = 0;
  // The cells run over the whole byte range and wrap: the eighth is 7 * 37 = 259, stored as 3.
  for (const auto& p : grid.bounds()) grid[p] = static_cast<std::uint8_t>(i++ * 37);
  const bytes_grid back = round_trip_value(grid);
  EXPECT_EQ(back, grid);
  EXPECT_EQ(back.stride_y(), 5);
  EXPECT_EQ(back.at(-2, 3), grid.at(-2, 3));

  EXPECT_EQ(round_trip_value(bytes_grid()), bytes_grid());

  // A bare byte array is the cell layout.
  const std::uint8_t raw[] = {0, 127, 128, 255};
  const std::string data = write([&](serializer& s) { write_byte_array(s, raw, raw + 4); });
  deserializer in(data, qstring("codecs"), "t");
  auto& d = in.decoder();
  d.begin_array();
  for (std::uint8_t b : raw) {
    unsigned char v;
    in.read(v);
    EXPECT_EQ(v, b);
  }
  d.end_array();
  in.finish();
}

// A grid whose box is given by `box_ints` and whose cells are `cells`.
std::string grid_stream(int mode, std::vector<int> box_ints, std::vector<std::uint64_t> cells) {
  std::string out;
  serializer s(out, "codecs", mode);
  auto& e = s.encoder();
  e.begin_array();
  e.begin_array();
  for (int v : box_ints) e.write_int(v);
  e.end_array();
  e.begin_array();
  for (std::uint64_t c : cells) e.write_unsigned(c);
  e.end_array();
  e.end_array();
  s.finish();
  return out;
}

TEST_P(shared_codecs, DamagedByteGridsFail) {
  // Leaves out finish(), so each failure has to come from reading the grid itself.
  auto read_grid = [](const std::string& data) {
    deserializer in(data, qstring("codecs"), "grid");
    bytes_grid g;
    in.read(g);
  };
  EXPECT_NO_THROW(read_grid(grid_stream(mode(), {2, 1}, {1, 2})));
  // The box 2, 1 needs exactly two cells, so one and three must both fail. parse_failure answers
  // with an empty string when nothing was thrown, so a non-empty answer proves the exception.
  EXPECT_FALSE(parse_failure([&] { read_grid(grid_stream(mode(), {2, 1}, {1})); }).empty());
  EXPECT_FALSE(parse_failure([&] { read_grid(grid_stream(mode(), {2, 1}, {1, 2, 3})); }).empty());
  EXPECT_EQ(parse_failure([&] { read_grid(grid_stream(mode(), {2, 1}, {1, 256})); }),
            "Unsigned integer out of range for type");
  EXPECT_EQ(parse_failure([&] { read_grid(grid_stream(mode(), {100000, 100000}, {})); }),
            "Byte array too large.");
  // A negative extent, and two negative extents that would multiply to a positive count.
  EXPECT_THROW(read_grid(grid_stream(mode(), {0, 0, -2, 3}, {})), std::length_error);
  // Both extents are 3 - 5 = -2 and their product is 4, which matches the four cells given. Only a
  // check of each extent by itself can refuse this box.
  EXPECT_THROW(read_grid(grid_stream(mode(), {5, 5, 3, 3}, {1, 2, 3, 4})), std::length_error);
}

TEST(istring_equality, ComparesKeyFlagDomainAndArguments) {
  istring a(qstring("k"));
  istring b(qstring("k"));
  b.add_argument(1);
  istring c = b;
  // Clearing the copy must leave b's own argument in place, and a cleared list must equal one that
  // was never filled; the next two checks depend on both.
  c.clear_arguments();
  EXPECT_EQ(a, c);
  EXPECT_NE(a, b);
  EXPECT_NE(istring("k"), istring(qstring("k")));  // the flag differs
  istring d(qstring("k"));
  d.set_domain(qstring("other"));
  EXPECT_NE(a, d);
  istring e(qstring("k"));
  // Has as many arguments as b but a different value, so comparing the counts alone would not be
  // enough.
  e.add_argument(2);
  EXPECT_NE(b, e);
}

}  // namespace
}  // namespace fenmoor::serialization_test
