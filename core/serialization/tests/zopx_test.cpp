/*
 * Checks the binary zopx form byte by byte when writing and item by item when reading. An item
 * starts with a tag byte; for integers and strings its high half gives the kind and its low half a
 * length. Writer and reader each number strings in order of first appearance, and later mentions
 * are indices into that table, so strings have to be read in the order they were written.
 * Hand-built input is the signature plus bare items, with no id or version, so its table starts
 * empty and its first item stands at position 12.
 */
#include "core/serialization/zopx.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "core/serialization/tests/serialization_test_support.hpp"

namespace fenmoor::serialization_test {
namespace {

using serialization_detail::zopx_decoder;
using serialization_detail::zopx_encoder;

// Built from a byte list because a zero byte inside it would cut short a string made from a plain
// literal. Its twelve bytes set the positions that later tests expect.
const std::string signature = bytes({'z', 'o', 'p', 'x', 0x00, 0x0D, 0x0A, 0x1A, 0x0A, 0xFF, 0x71, 0x3D});

// The bytes one encoder operation appends (no stream header).
template <class F>
std::string encoded(F&& f) {
  // A fresh encoder for each call means an empty string table, so the indices in the expected
  // bytes count only the strings written by f.
  zopx_encoder e;
  f(e);
  return hex(e.result());
}

// The constructor checks and passes the signature, leaving the decoder at the first item.
// Returning the temporary directly creates the decoder in the caller's variable, with no copy or
// move.
zopx_decoder zopx_decoder_over(const std::string& items) { return zopx_decoder(signature + items, "test.zopx"); }

TEST(zopx_encoder, StreamHeaderAndTheOneFieldExample) {
  std::string only_header;
  {
    serializer s(only_header, "savegame", serializer::binary_mode);
    s.finish();
  }
  EXPECT_EQ(hex(only_header), hex(zopx_header("savegame") + bytes({0xFF})));
  // Spells the signature out once more as literal text, so this check does not lean on the helper
  // that builds the expected header.
  EXPECT_EQ(hex(only_header.substr(0, 12)), "7A 6F 70 78 00 0D 0A 1A 0A FF 71 3D");

  std::string with_field;
  serializer s(with_field, "savegame", serializer::binary_mode);
  s.field(qstring("x"), 5);
  s.finish();
  // B1 is a field name of length 1, followed by its letter, the value 5 as a single byte, and FF
  // for the end of the stream.
  EXPECT_EQ(hex(with_field), hex(zopx_header("savegame") + bytes({0xB1, 'x', 0x05, 0xFF})));
}

// Values up to 7F are their own byte. Above that the tag is 80 plus the number of payload bytes,
// most significant first: 142 is 8E, which has its high bit set and would read as a tag, so it
// becomes 81 8E.
TEST(zopx_encoder, IntegersTakeAsFewBytesAsTheirValueNeeds) {
  struct unsigned_case {
    std::uint64_t value;
    const char* bytes;
  };
  for (const auto& c : std::initializer_list<unsigned_case>{
           {0, "00"},
           {0x7F, "7F"},
           {128, "81 80"},
           {142, "81 8E"},
           {255, "81 FF"},
           {256, "82 01 00"},
           {65535, "82 FF FF"},
           {65536, "83 01 00 00"},
           {0x01000000, "84 01 00 00 00"},
           {0x0100000000ull, "85 01 00 00 00 00"},
           {0x010000000000ull, "86 01 00 00 00 00 00"},
           {0x01000000000000ull, "87 01 00 00 00 00 00 00"},
           {0x0100000000000000ull, "88 01 00 00 00 00 00 00 00"},
           {std::numeric_limits<std::uint64_t>::max(), "88 FF FF FF FF FF FF FF FF"},
       }) {
    EXPECT_EQ(encoded([&](zopx_encoder& e) { e.write_unsigned(c.value); }), c.bytes) << c.value;
  }

  // A negative v is stored as -1 - v under tag 90 plus the byte count. So -1 has payload 0 and
  // needs no bytes, -256 has 255 and fits in one, and -257 has 256 and needs two. The smallest
  // int64 has payload 2^63 - 1, so no value overflows.
  struct signed_case {
    std::int64_t value;
    const char* bytes;
  };
  for (const auto& c : std::initializer_list<signed_case>{
           {5, "05"},
           {127, "7F"},
           {128, "81 80"},
           {-1, "90"},
           {-2, "91 01"},
           {-256, "91 FF"},
           {-257, "92 01 00"},
           {-65537, "93 01 00 00"},
           {std::numeric_limits<std::int64_t>::max(), "88 7F FF FF FF FF FF FF FF"},
           {std::numeric_limits<std::int64_t>::min(), "98 7F FF FF FF FF FF FF FF"},
       }) {
    EXPECT_EQ(encoded([&](zopx_encoder& e) { e.write_int(c.value); }), c.bytes) << c.value;
  }
}

// The tag gives the sign, E4 for plus and E5 for minus; the exponent and the fraction follow as
// integers. The fraction's bytes are reversed, its leading byte lowest, so trailing zeros turn
// into leading ones and vanish. For 0.1, which is 1.6 times 2^-4, the exponent is 91 03 and the
// fraction 99 99 99 99 99 99 A0 is stored as A0 99 99 99 99 99 99. Zeros, infinities and NaN have
// tags of their own, and the sign of a NaN is lost.
TEST(zopx_encoder, DoublesAreExponentAndReversedFraction) {
  struct double_case {
    double value;
    const char* bytes;
  };
  for (const auto& c : std::initializer_list<double_case>{
           {1.0, "E4 00 00"},
           {1.5, "E4 00 81 80"},
           {1.25, "E4 00 40"},
           {0.5, "E4 90 00"},
           {3.0, "E4 01 81 80"},
           {-2.0, "E5 01 00"},
           {0.1, "E4 91 03 87 A0 99 99 99 99 99 99"},
           {0.0, "F9"},
           {-0.0, "FA"},
           {std::numeric_limits<double>::infinity(), "F7"},
           {-std::numeric_limits<double>::infinity(), "F8"},
           {std::numeric_limits<double>::quiet_NaN(), "FB"},
           {-std::numeric_limits<double>::quiet_NaN(), "FB"},
           // The smallest subnormal: 2^-1074, no fraction bits.
           {std::numeric_limits<double>::denorm_min(), "E4 92 04 31 00"},
       }) {
    EXPECT_EQ(encoded([&](zopx_encoder& e) { e.write_double(c.value); }), c.bytes) << c.value;
  }
}

// A new string carries its length in the low half of A0, B0 or C0, for a plain string, a field
// name or an object name. A repeat is E0, E1 or E2 plus its index, where the tag follows the
// present use and not the first one.
TEST(zopx_encoder, StringsShareOneTableAcrossTheirKinds) {
  // "x" first as a plain string, then as a field name and as an object name: back-references of
  // the kind wanted now to index 0.
  EXPECT_EQ(encoded([](zopx_encoder& e) {
              e.write_string(qstring("x"));
              e.write_field_name(qstring("x"));
              e.write_object_name(qstring("x"));
              e.write_string(qstring("x"));
            }),
            "A1 78 E1 00 E2 00 E0 00");
  EXPECT_EQ(encoded([](zopx_encoder& e) {
              e.write_field_name(qstring("ab"));
              e.write_object_name(qstring("cd"));
              e.write_string(qstring("cd"));
            }),
            "B2 61 62 C2 63 64 E0 01");
  EXPECT_EQ(encoded([](zopx_encoder& e) { e.write_string(qstring("")); }), "A0");
  // Lengths up to 14 fit in the tag. From 15 on the low half is F and the length follows as an
  // integer: 0F for 15, 82 01 2C for 300. In the hex text a byte takes two digits and a space, so
  // a prefix of 5 characters covers two bytes and one of 11 covers four.
  EXPECT_EQ(encoded([](zopx_encoder& e) { e.write_string(qstring("abcdefghijklmn")); }).substr(0, 2), "AE");
  EXPECT_EQ(encoded([](zopx_encoder& e) { e.write_string(qstring("abcdefghijklmno")); }).substr(0, 5), "AF 0F");
  EXPECT_EQ(encoded([](zopx_encoder& e) { e.write_field_name(qstring(std::string(300, 'f'))); }).substr(0, 11),
            "BF 82 01 2C");
  // In a stream the id holds index 0, so a later "x" field name refers back to index 1.
  std::string out;
  serializer s(out, "savegame", serializer::binary_mode);
  s.write(qstring("x"));
  s.write_field_name(qstring("x"));
  s.finish();
  EXPECT_EQ(hex(out), hex(zopx_header("savegame") + bytes({0xA1, 'x', 0xE1, 0x01, 0xFF})));
}

// Arrays, objects and the stream all close with the same FF. The object number passed to
// begin_object does not appear in the output, so a reader has to count objects itself; the class
// name follows F6 as a plain string.
TEST(zopx_encoder, TagsOfTheOtherItems) {
  EXPECT_EQ(encoded([](zopx_encoder& e) {
              e.write_null();
              e.write_bool(false);
              e.write_bool(true);
              e.begin_array();
              e.end_array();
              e.write_reference(5);
              e.begin_object(0, qstring("k"));
              e.end_object();
              e.end_stream();
            }),
            "F0 F1 F2 F3 FF E3 05 F6 A1 6B FF FF");
  // Each byte is written as an integer with no count in front, so values from 80 up take two
  // bytes, and an empty run leaves no trace for the reader.
  const std::uint8_t raw[] = {0x00, 0x7F, 0x80, 0xFF};
  EXPECT_EQ(encoded([&](zopx_encoder& e) { e.write_bytes(raw, 4); }), "00 7F 81 80 81 FF");
  EXPECT_EQ(encoded([&](zopx_encoder& e) { e.write_bytes(raw, 0); }), "");
}

TEST(zopx_decoder, IntegersRoundTripAndOddFormsAreRead) {
  // The fixed seed gives the same sequence on every run with this generator.
  std::mt19937_64 random(7);
  std::vector<std::int64_t> values = {0, 1, 127, 128, -1, -2, -128, -129, -256, -257,
                                      std::numeric_limits<std::int64_t>::min(),
                                      std::numeric_limits<std::int64_t>::max()};
  // The random shift spreads the values over short and long payloads; unshifted 64-bit numbers
  // would nearly all need eight bytes.
  for (int i = 0; i < 200; ++i) values.push_back(static_cast<std::int64_t>(random() >> (random() % 64)) * (i % 2 ? -1 : 1));
  zopx_encoder e;
  for (std::int64_t v : values) e.write_int(v);
  e.write_unsigned(std::numeric_limits<std::uint64_t>::max());
  zopx_decoder d = zopx_decoder_over(e.result());
  for (std::int64_t v : values) EXPECT_EQ(d.read_int(), v);
  // This value does not fit in int64, so only read_unsigned can return it.
  EXPECT_EQ(d.read_unsigned(), std::numeric_limits<std::uint64_t>::max());
  // The items end without an FF, and running out of input counts as an end too.
  EXPECT_TRUE(d.next_is_end());

  // Forms writers never produce but readers accept: a zero-byte 80, counted 8F and 9F forms, and
  // a count that is itself counted.
  zopx_decoder odd = zopx_decoder_over(bytes({0x80, 0x90, 0x8F, 0x02, 0x01, 0x00, 0x9F, 0x01, 0x05,
                                         0x8F, 0x8F, 0x01, 0x02, 0x01, 0x00, 0x82, 0x00, 0x07}));
  EXPECT_EQ(odd.read_int(), 0);
  EXPECT_EQ(odd.read_int(), -1);
  EXPECT_EQ(odd.read_int(), 256);
  EXPECT_EQ(odd.read_int(), -6);
  EXPECT_EQ(odd.read_unsigned(), 256u);
  EXPECT_EQ(odd.read_unsigned(), 7u);
}

TEST(zopx_decoder, IntegerFailures) {
  struct failure_case {
    std::string items;
    bool as_unsigned;
    const char* message;
  };
  // Both payloads are 2^63. As a negative that means -1 - 2^63, one below the smallest int64; as a
  // positive it is one above the largest, yet still valid for read_unsigned, as the last line of
  // the test shows.
  const std::string max_negative_payload = bytes({0x98, 0x80, 0, 0, 0, 0, 0, 0, 0});
  const std::string max_positive_payload = bytes({0x88, 0x80, 0, 0, 0, 0, 0, 0, 0});
  // A payload of more than eight bytes is refused even when its count comes through 8F. The count
  // must itself be a non-negative integer, so 9F 91 01 reports a negative integer in unsigned
  // context although read_int was called.
  for (const auto& c : std::initializer_list<failure_case>{
           {"", false, "Attempt to read past end of stream."},
           {bytes({0x89}), false, "Integer out of range."},
           {bytes({0x8E}), false, "Integer out of range."},
           {bytes({0x8F, 0x09}), false, "Integer out of range."},
           {bytes({0x8F, 0x8F, 0x01, 0x09}), false, "Integer out of range."},
           {bytes({0x82, 0x01}), false, "Attempt to read past end of stream."},
           {bytes({0xA0}), false, "Not an integer."},
           {bytes({0x8F, 0xF0}), false, "Not an integer."},
           {max_negative_payload, false, "Negative integer out of range."},
           {max_positive_payload, false, "Positive integer out of range."},
           {bytes({0x90}), true, "Negative integer in unsigned context."},
           {bytes({0x8F, 0x91, 0x01}), true, "Negative integer in unsigned context."},
           {bytes({0x9F, 0x91, 0x01}), false, "Negative integer in unsigned context."},
           // A long run of count tags ends at the end of the input, not in a stack overflow.
           {std::string(100000, static_cast<char>(0x8F)), false, "Attempt to read past end of stream."},
       }) {
    EXPECT_EQ(parse_failure([&] {
                zopx_decoder d = zopx_decoder_over(c.items);
                if (c.as_unsigned)
                  d.read_unsigned();
                else
                  d.read_int();
              }),
              c.message)
        << hex(c.items.substr(0, 12));
  }
  EXPECT_EQ(zopx_decoder_over(max_positive_payload).read_unsigned(), std::uint64_t{1} << 63);
}

TEST(zopx_decoder, DoublesRoundTripBitForBit) {
  std::vector<double> values = {1.0, 1.5, 0.1, -2.0, 1e300, -1e-300, 3.141592653589793,
                                std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                                std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                                -std::numeric_limits<double>::denorm_min() * 12345, 0.0, -0.0,
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  std::mt19937_64 random(11);
  while (values.size() < 300) {
    double v = std::bit_cast<double>(random());
    // NaNs are left out because they all share one tag, so their bits would not come back. One is
    // written at the end and checked only for being NaN.
    if (!std::isnan(v)) values.push_back(v);
  }
  zopx_encoder e;
  for (double v : values) e.write_double(v);
  e.write_double(std::numeric_limits<double>::quiet_NaN());
  zopx_decoder d = zopx_decoder_over(e.result());
  for (double v : values) {
    ASSERT_TRUE(d.next_is_double());
    // Comparing bits catches a lost sign on zero and an error in the last fraction bit.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(d.read_double()), std::bit_cast<std::uint64_t>(v)) << v;
  }
  EXPECT_TRUE(std::isnan(d.read_double()));
}

TEST(zopx_decoder, ReadsRawDoublesAndUnusualFractions) {
  // E8: IEEE binary64, most significant byte first.
  EXPECT_EQ(zopx_decoder_over(bytes({0xE8, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0})).read_double(), 1.5);
  // -0.0 equals 0.0, so only the sign bit can show that the raw form kept it.
  EXPECT_TRUE(std::signbit(zopx_decoder_over(bytes({0xE8, 0x80, 0, 0, 0, 0, 0, 0, 0})).read_double()));
  EXPECT_TRUE(std::isnan(zopx_decoder_over(bytes({0xE8, 0x7F, 0xF0, 0, 0, 0, 0, 0, 1})).read_double()));
  EXPECT_EQ(zopx_decoder_over(bytes({0xE8, 0xFF, 0xF0, 0, 0, 0, 0, 0, 0})).read_double(),
            -std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_failure([] { zopx_decoder_over(bytes({0xE8, 0x3F, 0xF8})).read_double(); }),
            "Attempt to read past end of stream.");
  // A fraction with bits below the 52 a double holds (never written): summed bit by bit, rounded.
  EXPECT_EQ(zopx_decoder_over(bytes({0xE4, 0x00, 0x88, 0x01, 0, 0, 0, 0, 0, 0, 0x80})).read_double(), 1.5);
  // Exponents far out of range saturate.
  EXPECT_EQ(zopx_decoder_over(bytes({0xE4, 0x84, 0x7F, 0xFF, 0xFF, 0xFF, 0x00})).read_double(),
            std::numeric_limits<double>::infinity());
  // The payload 7FFFFF stands for the exponent -8388608, far below the smallest subnormal, so the
  // magnitude becomes zero.
  EXPECT_EQ(zopx_decoder_over(bytes({0xE5, 0x93, 0x7F, 0xFF, 0xFF, 0x00})).read_double(), -0.0);
  EXPECT_EQ(parse_failure([] { zopx_decoder_over(bytes({0x05})).read_double(); }), "Not a floating point value.");
}

TEST(zopx_decoder, StringsAndTheSharedTable) {
  // The spelled-out strings take indices 0 for x, 1 for y and 2 for the name under C0;
  // back-references add no entries. Hence E1 00 is x as a field name, E2 01 is y as an object
  // name, and E0 02 is the name that C0 introduced.
  zopx_decoder d = zopx_decoder_over(bytes({0xA1, 'x', 0xB1, 'y', 0xE1, 0x00, 0xE2, 0x01, 0xC0, 0xE0, 0x02}) +
                                bytes({0xAF, 0x0F}) + "abcdefghijklmno");
  EXPECT_EQ(d.read_string(), qstring("x"));
  EXPECT_EQ(d.read_field_name(), qstring("y"));
  EXPECT_EQ(d.read_field_name(), qstring("x"));
  EXPECT_EQ(d.read_object_name(), qstring("y"));
  EXPECT_EQ(d.read_object_name(), qstring(""));
  EXPECT_EQ(d.read_string(), qstring(""));
  EXPECT_EQ(d.read_string(), qstring("abcdefghijklmno"));

  struct failure_case {
    std::string items;
    const char* message;
  };
  // E1 00 fails on its kind although the table is empty, so the tag is judged before the index. AF
  // 90 declares a length of -1, which the unsigned read of the length refuses.
  for (const auto& c : std::initializer_list<failure_case>{
           {bytes({0xE0, 0x00}), "Invalid string reference."},
           {bytes({0xB1, 'x'}), "Not a string."},  // a field name where a plain string belongs
           {bytes({0xE1, 0x00}), "Not a string."},
           {bytes({0xA5, 'a', 'b'}), "Attempt to read past end of stream."},
           // A huge declared length fails before anything is allocated for it.
           {bytes({0xAF, 0x88, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "Attempt to read past end of stream."},
           {bytes({0xAF, 0x90}), "Negative integer in unsigned context."},
       }) {
    EXPECT_EQ(parse_failure([&] { zopx_decoder_over(c.items).read_string(); }), c.message) << hex(c.items);
  }
}

TEST(zopx_decoder, PeekFieldNameRestoresPositionAndTable) {
  // Had the peek left "x" in the table, E0 01 would name "x" instead of "y".
  zopx_decoder d = zopx_decoder_over(bytes({0xB1, 'x', 0xA1, 'y', 0xE0, 0x01}));
  EXPECT_EQ(d.peek_field_name(), qstring("x"));
  // Back at the first item, just after the twelve signature bytes.
  EXPECT_EQ(d.position(), 12u);
  EXPECT_EQ(d.read_field_name(), qstring("x"));
  // Reads y where it is spelled out, which gives it index 1 after x; the next read gets the same
  // string through E0 01.
  EXPECT_EQ(d.read_string(), qstring("y"));
  EXPECT_EQ(d.read_string(), qstring("y"));

  zopx_decoder e = zopx_decoder_over(bytes({0xB1, 'y'}));
  // The message names the field that was wanted, x, and not the y that was found; the text decoder
  // reports both.
  EXPECT_EQ(parse_failure([&] { e.expect_field_name(qstring("x")); }), "unexpected field name:x");
}

// Gives each reader a single tag that belongs to another kind of item. No payload follows, so the
// refusal has to come from the tag alone and not from running out of input.
TEST(zopx_decoder, EachReaderNamesTheItemItMissed) {
  struct failure_case {
    void (*read)(zopx_decoder&);
    int tag;
    const char* message;
  };
  for (const auto& c : std::initializer_list<failure_case>{
           {[](zopx_decoder& d) { d.read_bool(); }, 0xF0, "Not a boolean."},
           {[](zopx_decoder& d) { d.read_null(); }, 0xF1, "Not null."},
           {[](zopx_decoder& d) { d.begin_array(); }, 0xF6, "Not an array."},
           {[](zopx_decoder& d) { d.end_array(); }, 0xF3, "Not an end marker."},
           {[](zopx_decoder& d) { d.end_object(); }, 0x00, "Not an end marker."},
           {[](zopx_decoder& d) { d.read_reference(); }, 0x05, "Not an object reference."},
           {[](zopx_decoder& d) { d.begin_object(0); }, 0xF3, "Not an inline object."},
           {[](zopx_decoder& d) { d.read_string(); }, 0xF0, "Not a string."},
           {[](zopx_decoder& d) { d.read_int(); }, 0xF0, "Not an integer."},
           {[](zopx_decoder& d) { d.read_double(); }, 0xE9, "Not a floating point value."},
       }) {
    EXPECT_EQ(parse_failure([&] {
                zopx_decoder d = zopx_decoder_over(bytes({c.tag}));
                c.read(d);
              }),
              c.message);
  }
}

// Once the only item is consumed, each test must answer without trying to read a tag. Only
// next_is_end says yes, which lets a reading loop stop on input that has no end marker.
TEST(zopx_decoder, TestsLookWithoutConsumingAndAnswerAtTheEnd) {
  zopx_decoder d = zopx_decoder_over(bytes({0xF0}));
  EXPECT_TRUE(d.next_is_null());
  EXPECT_FALSE(d.next_is_int());
  EXPECT_FALSE(d.next_is_end());
  d.read_null();
  EXPECT_FALSE(d.next_is_null());
  EXPECT_FALSE(d.next_is_object_name());
  EXPECT_FALSE(d.next_is_reference());
  EXPECT_FALSE(d.next_is_object());
  EXPECT_FALSE(d.next_is_array());
  EXPECT_FALSE(d.next_is_field_name());
  EXPECT_FALSE(d.next_is_string());
  EXPECT_FALSE(d.next_is_int());
  EXPECT_FALSE(d.next_is_bool());
  EXPECT_FALSE(d.next_is_double());
  EXPECT_TRUE(d.next_is_end());
}

TEST(zopx_decoder, FailuresCarryFileNameAndPosition) {
  try {
    zopx_decoder_over(bytes({0xF3, 0xF0})).read_bool();
    // Reached only when read_bool returned without throwing.
    FAIL();
  } catch (const parse_error& e) {
    EXPECT_EQ(description_of(e), "Not a boolean.");
    ASSERT_NE(boost::get_error_info<file_name_info>(e), nullptr);
    // The temporary decoder is already destroyed when the handler runs, so the exception has to
    // carry the name itself.
    EXPECT_EQ(*boost::get_error_info<file_name_info>(e), "test.zopx");
    ASSERT_NE(boost::get_error_info<stream_pos_info>(e), nullptr);
    EXPECT_EQ(*boost::get_error_info<stream_pos_info>(e), 13);  // just after the tag it refused
    // Binary input has no lines, so the position takes the place of the line number that the text
    // decoder reports.
    EXPECT_EQ(boost::get_error_info<line_info>(e), nullptr);
  }
}

TEST(zopx_decoder, SignatureIsChecked) {
  EXPECT_EQ(parse_failure([] { zopx_decoder("", "f"); }), "Attempt to read past end of stream.");
  // Four correct bytes are still too few: a short input is reported as ended, not as a wrong
  // signature.
  EXPECT_EQ(parse_failure([] { zopx_decoder("zopx", "f"); }), "Attempt to read past end of stream.");
  std::string wrong = signature;
  // Changes one byte and keeps the length, so the failure comes from comparing the signature and
  // not from running out of input.
  wrong[9] = 0x00;
  EXPECT_EQ(parse_failure([&] { zopx_decoder(wrong, "f"); }), "Failed to find zopx signature");
  // The constructor asks for nothing beyond the signature; the other tests rely on this to supply
  // items without an id or version.
  EXPECT_NO_THROW(zopx_decoder(signature, "f"));
}

TEST(zopx_decoder, NestingIsLimited) {
  // One tag more than the limit, so the call that must fail still has an array to open. With
  // exactly the limit it would report the end of the stream instead.
  std::string deep(serialization_detail::decoder::max_nesting_depth + 1, static_cast<char>(0xF3));
  zopx_decoder d = zopx_decoder_over(deep);
  for (int i = 0; i < serialization_detail::decoder::max_nesting_depth; ++i) d.begin_array();
  EXPECT_EQ(parse_failure([&] { d.begin_array(); }), "Nesting too deep.");
}

}  // namespace
}  // namespace fenmoor::serialization_test
