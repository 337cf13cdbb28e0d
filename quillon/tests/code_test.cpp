/*
 * Checks code objects by building them from raw byte streams with literal and identifier tables,
 * then comparing the results with exact text or values. The tests cover the listing (describe and
 * listing), the operand readers that take a position and move it, collection of a cycle through a
 * literal, and the saved form. Opcodes are written as plain numbers, so renumbering one breaks the
 * expected listings here. The fixture starts the services before each test body builds its strings
 * and collected objects.
 */
#include "quillon/code.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>

#include "core/serialization/serializer.hpp"
#include "quillon/list.hpp"
#include "quillon/saved_value.hpp"
#include "quillon/tests/test_support.hpp"

namespace fenmoor::quillon {
namespace {

using test::capture;

// Takes ints so that tests can write plain numbers; the cast keeps the low eight bits, so 256
// would become 0.
code::byte_array bytes(std::initializer_list<int> list) {
  code::byte_array out;
  for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

gc_ptr<code> make_code(std::initializer_list<int> b, code::value_array values = {},
                       std::initializer_list<const char*> names = {}) {
  code::identifier_array ids;
  for (const char* n : names) ids.push_back(qstring(n));
  return code::make(bytes(b), values, ids);
}

class code_test : public ::testing::Test {
protected:
  void SetUp() override { test::start_services(); }
};

TEST_F(code_test, ListingOfLiteralSwapReturn) {
  // Literal and swap take a two-byte operand, low byte first: 27, 1, 0 is swap 1. The lines
  // therefore start at 0, 3 and 6.
  auto c = make_code({23, 0, 0, 27, 1, 0, 31}, {value(5)});
  EXPECT_EQ(c->describe(),
            " 000: literal [5]\n"
            " 003: swap 1\n"
            " 006: ret\n"
            "\n");
  // The marked line is the first whose position + 1 reaches the current position.
  EXPECT_EQ(c->listing(0), ">000: literal [5]\n 003: swap 1\n 006: ret\n\n");
  // 0 + 1 is below 4, while 3 + 1 reaches it, so the second line gets the mark.
  EXPECT_EQ(c->listing(4), " 000: literal [5]\n>003: swap 1\n 006: ret\n\n");
  EXPECT_EQ(c->listing(7), " 000: literal [5]\n 003: swap 1\n>006: ret\n\n");
  // The last line reaches just 6 + 1 = 7, so position 100 marks nothing.
  EXPECT_EQ(c->listing(100), " 000: literal [5]\n 003: swap 1\n 006: ret\n\n");
}

TEST_F(code_test, ListingOfAsyncConsumesItsCount) {
  // The count after 47 is one byte. If the listing left it unread, the 2 would show up as a
  // multiply at 004.
  auto c = make_code({23, 0, 0, 47, 2, 31}, {value(qstring("it's"))});
  EXPECT_EQ(c->describe(), " 000: literal ['it\\'s']\n 003: async 2\n 005: ret\n\n");
}

TEST_F(code_test, ListingStopsAtEndOfStreamByte) {
  // 42 ends the listing, so the two ret bytes after it do not appear. It is also the value
  // read_byte gives outside the stream.
  auto c = make_code({24, 42, 31, 31});
  EXPECT_EQ(c->describe(), " 000: pop\n\n");
  EXPECT_EQ(make_code({})->describe(), "\n");
}

TEST_F(code_test, ListingOfCallsAttributesAndJumps) {
  // A call holds a name index and two count bytes, then as many name indexes as the second count
  // says. The high bit of a count prints as a star and the low bits are the number: 0x82 gives 2*
  // and two names, so that call takes six bytes, from 004 to 010.
  auto c = make_code({21, 0, 2, 0,              // call f 2 0
                      21, 0, 0x81, 0x82, 1, 2,  // call f 1* 2* (a b)
                      21, 2, 0, 1, 1,           // call b 0 1 (a)
                      22, 1, 32, 2,             // get_attr a, set_attr b
                      28, 0x34, 0x12, 29, 1, 0, 30, 2, 0, 34, 3, 0,
                      43, 4, 0, 44, 5, 0, 45, 6, 0, 46, 7, 0},
                     {}, {"f", "a", "b"});
  // Jump targets and variable slots print as the bare u16, unchecked against the stream's length:
  // 0x34, 0x12 is 0x1234, or 4660.
  EXPECT_EQ(c->describe(),
            " 000: call f 2 0\n"
            " 004: call f 1* 2* (a b)\n"
            " 010: call b 0 1 (a)\n"
            " 015: get_attr a\n"
            " 017: set_attr b\n"
            " 019: jump 4660\n"
            " 022: jump_if_true 1\n"
            " 025: jump_if_false 2\n"
            " 028: next 3\n"
            " 031: load_global 4\n"
            " 034: store_global 5\n"
            " 037: load_local 6\n"
            " 040: store_local 7\n"
            "\n");
}

TEST_F(code_test, ListingNamesEveryPlainOpcodeAndMarksUnknownBytes) {
  // These bytes take no operands, so an entry's index is also its position in the listing. 42 is
  // left out because it would end the listing early.
  code::byte_array all;
  for (int b : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 24, 25, 26, 31,
                33, 41, 35, 40, 48, 255})
    all.push_back(static_cast<std::uint8_t>(b));
  auto c = code::make(all, {}, {});
  const char* expected[] = {"add",      "subtract", "multiply",     "divide",     "mod",
                            "bit_or",   "bit_and",  "bit_xor",      "left_shift", "right_shift",
                            "eq",       "ne",       "lt",           "le",         "gt",
                            "ge",       "negate",   "invert",       "bool_not",   "incr",
                            "decr",     "pop",      "push",         "push_context", "ret",
                            "iter",     "bind_function", "<instruction 35>", "<instruction 40>",
                            "<instruction 48>", "<instruction 255>"};
  std::string want;
  // 31 is the length of both lists above; a new opcode must be added to both at the same place and
  // counted here.
  for (int i = 0; i < 31; ++i) {
    char head[16];
    std::snprintf(head, sizeof head, " %03d: ", i);
    want += head;
    want += expected[i];
    want += '\n';
  }
  want += '\n';
  EXPECT_EQ(c->describe(), want);
  // async has an operand and would upset the one-byte positions above, so its name is checked
  // directly.
  EXPECT_STREQ(op_name(static_cast<std::uint8_t>(op::async)), "async");
  // A null name is what the listing shows as <instruction 35>.
  EXPECT_EQ(op_name(35), nullptr);
  EXPECT_EQ(op_name(48), nullptr);
}

TEST_F(code_test, OperandReaders) {
  auto c = make_code({0x34, 0x12, 1, 7}, {value(1), value(2)}, {"a", "b"});

  int pos = 0;
  EXPECT_EQ(c->read_ushort(pos), 0x1234);
  EXPECT_EQ(pos, 2);

  // The high byte of a u16 past the end reads as 42; the position stops at the end.
  pos = 3;
  // The low byte is the 7 at position 3 and the high byte is the filler: 7 + 42 * 256 = 10759.
  EXPECT_EQ(c->read_ushort(pos), 7 | (42 << 8));
  EXPECT_EQ(pos, 4);

  // A byte read outside the stream does not fail, and it puts the position at the end (4) from
  // either side, rather than one step on from where it was.
  pos = -5;
  EXPECT_EQ(c->read_byte(pos), 42);
  EXPECT_EQ(pos, 4);
  pos = 9;
  EXPECT_EQ(c->read_byte(pos), 42);
  EXPECT_EQ(pos, 4);

  pos = 2;
  EXPECT_EQ(c->read_identifier(pos), qstring("b"));
  EXPECT_EQ(pos, 3);

  // The first u16 picks literal 1, the second of the two; the next u16 is 2, the first index out
  // of range, which a failure case below uses.
  auto c2 = make_code({1, 0, 2, 0}, {value(1), value(2)});
  pos = 0;
  EXPECT_EQ(c2->read_value(pos), value(2));
  EXPECT_EQ(pos, 2);

  struct failure_case {
    const char* what;
    std::function<void()> f;
    const char* message;
  };
  // A u16 must start inside the stream or the read throws, unlike a single byte. An identifier
  // index past the end therefore reads as 42 first and fails on the table's size instead.
  const failure_case cases[] = {
      {"u16 at the end", [&] { int p = 4; c->read_ushort(p); }, "code::read_ushort out of bounds"},
      {"u16 before the start", [&] { int p = -1; c->read_ushort(p); }, "code::read_ushort out of bounds"},
      {"literal index", [&] { int p = 2; c2->read_value(p); }, "code::read_object out of bounds"},
      {"literal u16 outside", [&] { int p = 4; c2->read_value(p); }, "code::read_ushort out of bounds"},
      {"identifier index", [&] { int p = 3; c->read_identifier(p); }, "code::read_identifier out of bounds"},
      {"identifier past the end reads 42", [&] { int p = 4; c->read_identifier(p); },
       "code::read_identifier out of bounds"},
  };
  for (const auto& fc : cases) {
    auto caught = capture(fc.f);
    EXPECT_TRUE(caught.thrown) << fc.what;
    EXPECT_FALSE(caught.script_error) << fc.what << ": a data_error, not a script error";
    EXPECT_EQ(caught.message, fc.message) << fc.what;
  }
}

TEST_F(code_test, ListingOfTruncatedOperandsUsesTheReaders) {
  // A jump cut off after its opcode: the u16 reader refuses.
  auto caught = capture([] { make_code({28})->describe(); });
  EXPECT_EQ(caught.message, "code::read_ushort out of bounds");
  // A call whose counts are cut off reads them as 42: 42 keyword names, none of which exist.
  caught = capture([] { make_code({21, 0}, {}, {"f"})->describe(); });
  // The missing name index reads as 42 too, and the table holds one name, so the first keyword
  // name already throws.
  EXPECT_EQ(caught.message, "code::read_identifier out of bounds");
}

TEST_F(code_test, LiteralsAreCopiedAndReported) {
  auto list = list_object::make();
  code::value_array literals{value(object_ptr(list)), value(1.5)};
  auto c = code::make(bytes({23, 0, 0}), literals, {});
  // Besides proving the copy, this drops the array's own reference to the list, which would
  // otherwise keep the cycle below alive from outside.
  literals.clear();
  EXPECT_EQ(c->values().size(), 2u);
  // The copy is shallow: the code shares the same list object, which is what lets the test close a
  // cycle through it.
  EXPECT_EQ(c->values()[0].object_pointer(), list.get());

  // A cycle through a literal: the code holds the list, the list holds the code.
  list->elements().push_back(value(object_ptr(c)));
  EXPECT_EQ(c->describe(), " 000: literal [[<code ...>, ]]\n\n");
  // The weak pointer watches without owning. Once both names are null, the code and list hold just
  // each other, which reference counts alone cannot free, so the collector has to.
  weak_gc_ptr<code> weak(c);
  list = nullptr;
  c = nullptr;
  garbage_collector::get()->collect_full();
  EXPECT_TRUE(weak.expired());
}

// Saves a code object in the given mode, loads it and compares the two. A failed ASSERT leaves
// this helper but not its caller, so the other mode still runs.
void write_and_read(int mode) {
  auto inner = list_object::make();
  // Includes awkward content on purpose: an unnamed byte (200), an invalid value and the same
  // identifier twice, none of which may be dropped or merged, since operands refer to table
  // entries by index.
  auto c = code::make(bytes({23, 0, 0, 23, 1, 0, 21, 0, 0, 0, 31, 200}),
                      {value(object_ptr(inner)), value(-2.5), value(qstring("s")), value()},
                      {qstring("f"), qstring("f")});
  inner->elements().push_back(value(object_ptr(c)));  // a reference back to the code

  std::string out;
  {
    serializer s(out, "test", mode);
    s.write(value(object_ptr(c)));
    s.finish();
  }
  deserializer in(out, qstring("test"), "code");
  value v;
  in.read(v);
  in.finish();
  gc_ptr<code> back = v.to_ptr<code>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->instructions(), c->instructions());
  ASSERT_EQ(back->values().size(), 4u);
  EXPECT_EQ(back->values()[1], value(-2.5));
  EXPECT_EQ(back->values()[2], value(qstring("s")));
  EXPECT_TRUE(back->values()[3].is_invalid());
  ASSERT_EQ(back->identifiers().size(), 2u);
  EXPECT_EQ(back->identifiers()[1], qstring("f"));
  gc_ptr<list_object> l = back->values()[0].to_ptr<list_object>();
  ASSERT_TRUE(l);
  ASSERT_EQ(l->size(), 1u);
  // Compares pointers: the loaded list must refer to the loaded code itself, not to a second copy.
  EXPECT_EQ(l->elements()[0].object_pointer(), back.get());
  EXPECT_EQ(back->describe(), c->describe());
  // Emptying both lists breaks the two cycles, so the objects can go without a collection.
  inner->elements().clear();
  l->elements().clear();
}

TEST_F(code_test, SavedFormRoundTripsInBothEncodings) {
  write_and_read(serializer::binary_mode);
  write_and_read(serializer::text_mode);
}

TEST_F(code_test, SavedFieldsAreNamedAndOrdered) {
  auto c = make_code({31, 255}, {value(true)}, {"x"});
  std::string out;
  serializer s(out, "test", serializer::text_mode);
  s.write(value(object_ptr(c)));
  s.finish();
  // Each literal is saved as a kind number followed by its content, here 1 and true, while
  // instructions and identifiers are plain items.
  EXPECT_EQ(out,
            "[\n"
            "  'test',\n"
            "  142,\n"
            "  4,\n"
            "  &0 \"code\"(\n"
            "    :instructions [\n"
            "      31,\n"
            "      255,\n"
            "    ],\n"
            "    :values [\n"
            "      1,\n"
            "      true,\n"
            "    ],\n"
            "    :identifiers [\n"
            "      'x',\n"
            "    ],\n"
            "  ),\n"
            "],\n");

  // Fields out of order, and a byte that does not fit, are refused.
  std::string swapped = out;
  // Changes the field's name at the place where the loader expects :values; the replacement has
  // the same seven characters.
  swapped.replace(swapped.find(":values"), 7, ":valuez");
  auto caught = capture([&] {
    deserializer in(swapped, qstring("test"), "code");
    value v;
    in.read(v);
  });
  EXPECT_TRUE(caught.thrown);
  std::string wide = out;
  // The first 255 in the text is the second instruction. 256 is one more than a byte holds and
  // must be refused, not wrapped to 0.
  wide.replace(wide.find("255"), 3, "256");
  caught = capture([&] {
    deserializer in(wide, qstring("test"), "code");
    value v;
    in.read(v);
  });
  EXPECT_EQ(caught.message, "Unsigned integer out of range for type");
}

}  // namespace
}  // namespace fenmoor::quillon
