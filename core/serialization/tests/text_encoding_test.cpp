/*
 * Pins down the text form of the serialization format in both directions. The writer's tests
 * compare its output character for character; the reader's tests feed it either that output or
 * text written by hand. Hand-written items mostly go through text_decoder_over, which wraps them
 * in a stream and consumes the header, so a test starts at its own first item. Reads must follow
 * the order of the items, while peek_field_name and the next_is_ tests leave the position alone.
 * Failures are matched by their message, so rewording an error breaks tests here.
 */
#include "core/serialization/text_encoding.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/serialization/tests/serialization_test_support.hpp"

namespace fenmoor::serialization_test {
namespace {

using serialization_detail::text_decoder;
using serialization_detail::text_encoder;

// Only the object graph test runs on the fixture; the tests declared with TEST drive an encoder or
// a decoder directly.
class text_encoding : public serialization_fixture {};

// Writes one object under two fields, then reads the text back. The first mention spells the
// object out as &0 with its class name and fields; the second is only the reference *0.
TEST_F(text_encoding, ExampleGraphIsWrittenExactly) {
  gc_ptr<lever> l = gc_new<lever>();
  l->name = qstring("lever");
  std::string out;
  serializer s(out, "savegame", serializer::text_mode);
  s.field(n().x, 5);
  s.field(n().obj, l);
  s.field(n().again, l);
  // The closing bracket of the stream is expected in the output, so finish has to come before the
  // comparison.
  s.finish();
  EXPECT_EQ(out,
            "[\n"
            "  'savegame',\n"
            "  142,\n"
            "  :x 5,\n"
            "  :obj &0 \"brindle::props::lever\"(\n"
            "    :name 'lever',\n"
            "  ),\n"
            "  :again *0,\n"
            "],\n");

  deserializer in(out, qstring("savegame"), "example.txt");
  int x = 0;
  gc_ptr<lever> obj, again;
  in.field(n().x, x);
  in.field(n().obj, obj);
  in.field(n().again, again);
  in.finish();
  EXPECT_EQ(x, 5);
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->name, qstring("lever"));
  // Compares the pointers, not the names: *0 must lead back to the very object that &0 created,
  // not to an equal copy.
  EXPECT_EQ(obj, again);
}

TEST(text_encoder, ItemsNestingAndEscapes) {
  text_encoder e;
  // Opens the outer array by hand in place of a stream header; end_stream below writes its closing
  // bracket.
  e.begin_array();
  e.write_field_name(qstring("list"));
  e.begin_array();
  e.write_null();
  e.write_bool(true);
  e.write_bool(false);
  e.write_int(-42);
  e.write_unsigned(std::numeric_limits<std::uint64_t>::max());
  // Object names stand in double quotes and strings in single quotes, and each escapes its own
  // kind of quote. The quote characters are what lets the reader tell the two apart.
  e.write_object_name(qstring("global \"g\""));
  // The length of 9 counts the characters after C++ has resolved its escapes. A newline becomes
  // \n, while 01 and E9 come out as \X with two lowercase hex digits.
  e.write_string(qstring(std::string("a'b\\c\nd\x01\xe9", 9)));
  const std::uint8_t raw[] = {0, 200};
  // Bytes have no form of their own: each becomes a plain integer item, here 0 and 200.
  e.write_bytes(raw, 2);
  e.end_array();
  e.end_stream();
  EXPECT_EQ(e.result(),
            "[\n"
            "  :list [\n"
            "    null,\n"
            "    true,\n"
            "    false,\n"
            "    -42,\n"
            "    18446744073709551615,\n"
            "    \"global \\\"g\\\"\",\n"
            "    'a\\'b\\\\c\\nd\\X01\\Xe9',\n"
            "    0,\n"
            "    200,\n"
            "  ],\n"
            "],\n");
}

TEST(text_encoder, DoublesUseSeventeenDigitsAndNamedSpecials) {
  struct double_case {
    double value;
    const char* text;
  };
  for (const auto& c : std::initializer_list<double_case>{
           {0.1, "0.10000000000000001,\n"},
           {1.0, "1,\n"},
           {-2.5, "-2.5,\n"},
           {1e-5, "1.0000000000000001e-05,\n"},
           {std::numeric_limits<double>::quiet_NaN(), "nan,\n"},
           {-std::numeric_limits<double>::quiet_NaN(), "-nan,\n"},
           {std::numeric_limits<double>::infinity(), "inf,\n"},
           {-std::numeric_limits<double>::infinity(), "-inf,\n"},
       }) {
    text_encoder e;
    e.write_double(c.value);
    EXPECT_EQ(e.result(), c.text);
  }
}

// Saved games must not change: the writer's double text is printf's "%.17g", byte for byte, for
// values of every magnitude (subnormals, integers past 2^53, exponents of two and three digits)
// and for bit patterns spread over the whole range.
TEST(text_encoder, DoublesMatchPrintfsSeventeenDigitForm) {
  std::vector<double> values = {-0.0, 0.0, 5e-324, 2.2250738585072009e-308,
                                std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
                                -std::numeric_limits<double>::max(), 1e16, 9007199254740993.0,
                                123456789012345678.0, 1e100, 1e-100, 0.5, 100, 1e17, 1e-4, 1e-5, 3.0 / 7};
  // A fixed seed gives the same values on every run, so a failure can be repeated. The unsigned
  // arithmetic wraps modulo 2^64 by design of the language.
  std::uint64_t bits = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 4000; ++i) {
    bits = bits * 6364136223846793005ull + 1442695040888963407ull;
    const double v = std::bit_cast<double>(bits);
    // An exponent field of all ones means infinity or NaN; the test above covers those by name.
    if (std::isfinite(v)) values.push_back(v);
    // The shift leaves 44 bits, so the cast cannot turn negative and the conversion to double is
    // exact. Dividing by 1024 adds up to ten fraction bits, giving ordinary magnitudes below 2^34
    // that random bit patterns rarely hit.
    values.push_back(static_cast<double>(static_cast<std::int64_t>(bits >> 20)) / 1024.0);
  }
  for (double v : values) {
    text_encoder e;
    e.write_double(v);
    // The longest text, such as -1.7976931348623157e+308 with its comma and newline, takes 26
    // characters plus the terminator, well within 64.
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.17g,\n", v);
    // Prints the bit pattern on failure, because a double streamed with the default precision
    // would not identify the value.
    ASSERT_EQ(e.result(), expected) << std::bit_cast<std::uint64_t>(v);
  }
}

// A decoder over "[ 'id', 142, <items> ]" whose header has been read.
boost::intrusive_ptr<text_decoder> text_decoder_over(const std::string& items) {
  boost::intrusive_ptr<text_decoder> d(new text_decoder("[\n'id',\n142,\n" + items + "\n],\n", "hand.txt"));
  d->read_header(qstring("id"));
  return d;
}

TEST(text_decoder, ValuesRoundTrip) {
  std::vector<double> doubles = {0.1, 1.0, -2.5, 1e-300, 1e300, 5e-324, -0.0,
                                 std::numeric_limits<double>::max(), 3.141592653589793,
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity()};
  // Holds both kinds of quote, a backslash, a newline, a control character and a byte above 7F, so
  // the same text tests the escaping of strings and of object names.
  const std::string awkward("a'b\\c\nd\x01\xe9\"", 10);
  text_encoder e;
  // Builds the header from single items: the opening of the stream, the id, then the version.
  // read_header below must find them in this order.
  e.begin_stream();
  e.write_string(qstring("id"));
  e.write_unsigned(142);
  for (double v : doubles) e.write_double(v);
  e.write_double(std::numeric_limits<double>::quiet_NaN());
  e.write_double(-std::numeric_limits<double>::quiet_NaN());
  e.write_int(std::numeric_limits<std::int64_t>::min());
  e.write_unsigned(std::numeric_limits<std::uint64_t>::max());
  e.write_string(qstring(awkward));
  e.write_object_name(qstring(awkward));
  e.end_stream();

  text_decoder d(e.result(), "values.txt");
  d.read_header(qstring("id"));
  EXPECT_EQ(d.version(), 142);
  for (double v : doubles) {
    ASSERT_TRUE(d.next_is_double());
    // Comparing bits tells -0.0 from 0.0, which == would treat as equal.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(d.read_double()), std::bit_cast<std::uint64_t>(v)) << v;
  }
  // A NaN never equals itself and its text carries no payload, so only its kind and sign are
  // checked.
  double nan = d.read_double();
  EXPECT_TRUE(std::isnan(nan) && !std::signbit(nan));
  double negative_nan = d.read_double();
  EXPECT_TRUE(std::isnan(negative_nan) && std::signbit(negative_nan));
  EXPECT_EQ(d.read_int(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(d.read_unsigned(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(d.read_string().text(), awkward);
  EXPECT_EQ(d.read_object_name().text(), awkward);
  d.end_stream();
}

TEST(text_decoder, HandEditedTextIsAccepted) {
  // Comments, missing commas, items spread over lines.
  auto owner = text_decoder_over(
      "# a comment\n"
      ":a 1, // a comment after the value\n"
      "/* block */ :b [ true false null ]\n"
      ",:c\n 'x'");
  text_decoder& d = *owner;
  EXPECT_EQ(d.peek_field_name(), qstring("a"));
  // The peek above consumed nothing, so the same name is still there to be read.
  d.expect_field_name(qstring("a"));
  EXPECT_EQ(d.read_int(), 1);
  EXPECT_EQ(d.read_field_name(), qstring("b"));
  d.begin_array();
  EXPECT_TRUE(d.read_bool());
  EXPECT_FALSE(d.read_bool());
  d.read_null();
  EXPECT_TRUE(d.next_is_end());
  d.end_array();
  d.expect_field_name(qstring("c"));
  EXPECT_EQ(d.read_string(), qstring("x"));
  // The next token is the closing bracket, and a peek at anything but a field name gives an empty
  // name instead of failing.
  EXPECT_EQ(d.peek_field_name(), qstring());
  d.end_stream();

  // ":" also counts as a separator, so a value directly followed by a field name needs its comma:
  // the ":" of the field name would be taken for one.
  auto owner2 = text_decoder_over(":a 1 :b 2,");
  owner2->expect_field_name(qstring("a"));
  EXPECT_EQ(owner2->read_int(), 1);
  // Reading 1 also took the colon after it, so the reader finds b where the colon of a field name
  // should be.
  EXPECT_EQ(parse_failure([&] { owner2->read_field_name(); }), "expected symbol ':'");
}

TEST(text_decoder, TestsLookWithoutConsumingAndNeverFailAtTheEnd) {
  auto owner = text_decoder_over(":f 'text', \"name\", *3, &0 \"c\"(), [ ], 7, 1.5, true, null");
  text_decoder& d = *owner;
  EXPECT_TRUE(d.next_is_field_name());
  d.read_field_name();
  EXPECT_TRUE(d.next_is_string());
  EXPECT_FALSE(d.next_is_object_name());
  d.read_string();
  EXPECT_TRUE(d.next_is_object_name());
  EXPECT_FALSE(d.next_is_string());
  d.read_object_name();
  EXPECT_TRUE(d.next_is_reference());
  // The decoder just returns the number. No object 3 exists in this input, so finding the object
  // is left to the caller.
  EXPECT_EQ(d.read_reference(), 3);
  EXPECT_TRUE(d.next_is_object());
  // The argument is the number the caller expects next. It matches &0 here; the &1 case in the
  // failure test shows the mismatch.
  EXPECT_EQ(d.begin_object(0), qstring("c"));
  EXPECT_TRUE(d.next_is_end());
  d.end_object();
  EXPECT_TRUE(d.next_is_array());
  d.begin_array();
  d.end_array();
  EXPECT_TRUE(d.next_is_int());
  EXPECT_TRUE(d.next_is_double());  // an integer also reads as a double
  EXPECT_EQ(d.read_int(), 7);
  EXPECT_FALSE(d.next_is_int());
  EXPECT_TRUE(d.next_is_double());
  EXPECT_EQ(d.read_double(), 1.5);
  EXPECT_TRUE(d.next_is_bool());
  d.read_bool();
  EXPECT_TRUE(d.next_is_null());
  d.read_null();
  d.end_stream();
  // Past the last token every test answers false and next_is_end true; none throws.
  EXPECT_FALSE(d.next_is_string());
  EXPECT_FALSE(d.next_is_object_name());
  EXPECT_FALSE(d.next_is_null());
  EXPECT_FALSE(d.next_is_field_name());
  EXPECT_FALSE(d.next_is_int());
  EXPECT_FALSE(d.next_is_double());
  EXPECT_FALSE(d.next_is_bool());
  EXPECT_TRUE(d.next_is_end());
}

TEST(text_decoder, FailuresCarryLineAndColumn) {
  struct failure_case {
    std::string items;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*read)(text_decoder&);
    const char* message;
  };
  for (const auto& c : std::initializer_list<failure_case>{
           {"&1 \"c\"(", [](text_decoder& d) { d.begin_object(0); }, "Invalid object number"},
           {"\"plain\",", [](text_decoder& d) { d.read_string(); }, "expected single quote string"},
           {"'name',", [](text_decoder& d) { d.read_object_name(); }, "expected string"},
           {"- 5,", [](text_decoder& d) { d.read_unsigned(); }, "expected number"},
           {"maybe,", [](text_decoder& d) { d.read_bool(); }, "expected keyword 'false'"},
           {"5,", [](text_decoder& d) { d.read_null(); }, "expected keyword 'null'"},
           {":y 1,", [](text_decoder& d) { d.expect_field_name(qstring("x")); },
            "unexpected field name: got y; expected x"},
           {"x,", [](text_decoder& d) { d.read_double(); }, "expected floating-point number"},
           {"5,", [](text_decoder& d) { d.begin_array(); }, "expected symbol '['"},
       }) {
    try {
      auto owner = text_decoder_over(c.items);
      text_decoder& d = *owner;
      c.read(d);
      // Reached only when the read did not throw.
      ADD_FAILURE() << c.items;
    } catch (const parse_error& e) {
      EXPECT_EQ(description_of(e), c.message) << c.items;
      // ASSERT leaves the test when the line is absent, so the dereference below never meets a
      // null pointer.
      ASSERT_NE(boost::get_error_info<line_info>(e), nullptr);
      EXPECT_EQ(*boost::get_error_info<line_info>(e), 4) << c.items;
      EXPECT_EQ(*boost::get_error_info<file_name_info>(e), "hand.txt");
    }
  }
}

TEST(text_decoder, InvalidEscapeIsAParseError) {
  // The constructor alone must throw: no read follows it. U+D800 is a surrogate, which stands for
  // no character by itself.
  EXPECT_EQ(parse_failure([] { text_decoder("[ '\\ud800', 142, ],", "bad.txt"); }),
            "Invalid escape in string: U+D800 is not a character");
}

TEST(text_decoder, NestingIsLimited) {
  std::string deep;
  // The few brackets beyond the limit make sure the depth check stops the endless loop below. If
  // the brackets ran out first, the message would be about a missing bracket.
  for (int i = 0; i < serialization_detail::decoder::max_nesting_depth + 5; ++i) deep += "[ ";
  auto owner = text_decoder_over(deep);
  text_decoder& d = *owner;
  EXPECT_EQ(parse_failure([&] {
              for (;;) d.begin_array();
            }),
            "Nesting too deep.");
}

}  // namespace
}  // namespace fenmoor::serialization_test
