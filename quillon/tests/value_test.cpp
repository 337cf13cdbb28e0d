/*
 * Exercises the dynamically typed value class: text form, hashing, conversions, comparison,
 * arithmetic and the reference counts kept through copies, moves, swaps and relocation. Many of
 * the tests are tables of operands and expected outcomes run through one loop; thrown errors go
 * through capture, which hands back the message and the value attached to it. Results are checked
 * with same() rather than ==, because value's own == lets 1 equal 1.0 and lets an object on the
 * left decide. Probe objects play the script objects: their answers say what a method returns,
 * while calls and last_args record what was asked. The last test holds the inline number rules to
 * the value operators.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "quillon/argument_list.hpp"
#include "quillon/number_rules.hpp"
#include "quillon/tests/compiler_test_support.hpp"
#include "quillon/tests/test_support.hpp"
#include "quillon/value.hpp"
#include "quillon/value_object.hpp"
#include "util/log.hpp"

namespace fenmoor::quillon {
namespace {

using test::capture;
using test::make_probe;

using test::int_max;
using test::int_min;
using test::str;

// copysign sets the sign bit without any arithmetic on the NaN, which gives the text table a NaN
// that must print as "-nan".
double negative_nan() { return std::copysign(std::numeric_limits<double>::quiet_NaN(), -1.0); }

// Same kind and same payload; doubles bit for bit (so -0.0 differs from 0.0 and NaN matches NaN).
::testing::AssertionResult same(const value& actual, const value& expected) {
  // The kinds are compared first because == crosses them: value(1) == value(1.0) is true, and a
  // string against a double throws.
  bool equal = actual.tag() == expected.tag();
  if (equal && expected.is_double()) {
    const double a = actual.to_double(), e = expected.to_double();
    // 0.0 and -0.0 are equal under == but differ in the sign bit, so only the byte comparison
    // tells them apart. NaN needs its own test the other way round, since two NaNs may differ in
    // sign or payload bits.
    equal = (std::isnan(a) && std::isnan(e)) || std::memcmp(&a, &e, sizeof a) == 0;
  } else if (equal) {
    // For two objects this asks the left one's "op_eq", which is identity by default; a probe
    // given its own "op_eq" answer would decide the result here. Two invalid values are equal too,
    // so same(value(), value()) holds.
    equal = actual == expected;
  }
  if (equal) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << actual << " (kind " << actual.tag() << "), expected "
                                       << expected << " (kind " << expected.tag() << ")";
}

// --- text form ---------------------------------------------------------------------------------

TEST(value_text, table) {
  // Strings are printed in single quotes, so only the single quote is escaped and a double quote
  // stays as it is. Doubles show up to 17 significant digits with trailing zeros dropped: 0.1
  // becomes 0.10000000000000001, while 2.0 becomes "2", the same text as the int 2.
  const struct {
    value v;
    const char* text;
  } cases[] = {
      {value(), "<invalid>"},
      {value(true), "true"},
      {value(false), "false"},
      {value(0), "0"},
      {value(-42), "-42"},
      {value(int_min), "-2147483648"},
      {str("ab'c"), "'ab\\'c'"},
      {str("a\nb"), "'a\\nb'"},
      {str("back\\slash \"q\""), "'back\\\\slash \"q\"'"},
      {str("\xc3\xa9"), "'\\xe9'"},          // U+00E9
      {str("\xe2\x82\xac"), "'\\u20ac'"},    // U+20AC
      {str(""), "''"},
      {value(1e100), "1e+100"},
      {value(1.0 / 3.0), "0.33333333333333331"},
      {value(0.1), "0.10000000000000001"},
      {value(0.5), "0.5"},
      {value(2.0), "2"},
      {value(-0.0), "-0"},
      {value(std::numeric_limits<double>::quiet_NaN()), "nan"},
      {value(negative_nan()), "-nan"},
      {value(std::numeric_limits<double>::infinity()), "inf"},
      {value(-std::numeric_limits<double>::infinity()), "-inf"},
      {null_object(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.to_string(), c.text);
    // Streaming must give the same text as to_string(), because the failure messages in these
    // tests print values with <<.
    std::ostringstream out;
    out << c.v;
    EXPECT_EQ(out.str(), c.text);
  }
  // An object shows its own description.
  EXPECT_EQ(value(vector<int, 2>{3, -4}).to_string(), "(3, -4)");
  // Text that is not UTF-8 cannot be quoted in code-point mode.
  EXPECT_ANY_THROW(str("\xff").to_string());
}

// --- hash --------------------------------------------------------------------------------------

std::uint64_t mix(std::uint64_t x) {
  // A second copy of the hash mixing, so the expected hashes do not come from the code under test.
  // The shifts fold high bits into low ones, and the multiplications wrap modulo 2^64. The
  // multiplier is odd, so each step can be undone and two different inputs never give the same
  // result.
  x ^= x >> 32;
  x *= 0x0E9846AF9B1A615DULL;
  x ^= x >> 32;
  x *= 0x0E9846AF9B1A615DULL;
  x ^= x >> 28;
  return x;
}
// Payload and tag are added before mixing, so values of different kinds can share a hash: true
// gives 1 + 1 and the int 0 gives 0 + 2. Telling such values apart is left to equality.
std::uint64_t combined(std::uint64_t payload, std::uint64_t tag) { return mix(payload + 0x9E3779B9ULL + tag); }

TEST(value_hash, each_kind) {
  EXPECT_EQ(hash_value(value()), 0xA55DB391E20904C2ULL);
  EXPECT_EQ(hash_value(value(false)), combined(0, 1));
  EXPECT_EQ(hash_value(value(true)), combined(1, 1));
  EXPECT_EQ(hash_value(value(7)), combined(7, 2));
  EXPECT_EQ(hash_value(value(-1)), combined(0xFFFFFFFFFFFFFFFFULL, 2));  // sign-extended
  const qstring abc("abc");
  EXPECT_EQ(hash_value(value(abc)), combined(abc.hash(), 3));
  EXPECT_EQ(hash_value(null_object()), combined(0, 4));
  // A double is hashed by its bit pattern, not its numeric value: 1.5 has exponent bits 0x3FF and
  // the top fraction bit set, which gives 0x3FF8000000000000.
  EXPECT_EQ(hash_value(value(1.5)), combined(0x3FF8000000000000ULL, 5));
  // The two zeros compare equal, so they must hash alike although their sign bits differ. The next
  // check shows that the shared payload is the all-clear pattern of 0.0.
  EXPECT_EQ(hash_value(value(0.0)), hash_value(value(-0.0)));
  EXPECT_EQ(hash_value(value(0.0)), combined(0, 5));

  // An object answers through "op_hash"; the int it gives is sign-extended.
  auto p = make_probe({{"op_hash", value(-2)}});
  // The answer of "op_hash" is the hash itself; it does not go through the mixing that the other
  // kinds get.
  EXPECT_EQ(hash_value(value(p)), 0xFFFFFFFFFFFFFFFEULL);
  auto bad = make_probe({{"op_hash", str("x")}});
  EXPECT_EQ(capture([&] { hash_value(value(bad)); }).message, "type error: not an integer");
  // The default identity hash stays in the int range, so any object can be a dict key.
  auto plain = make_probe();
  const std::size_t h = hash_value(value(plain));
  EXPECT_EQ(h, hash_value(value(plain)));
  EXPECT_LE(h, static_cast<std::size_t>(int_max));
}

// --- conversions -------------------------------------------------------------------------------

TEST(value_conversion, results_and_errors) {
  EXPECT_EQ(value(7).to_double(), 7.0);
  EXPECT_TRUE(value(-3).to_bool());
  EXPECT_FALSE(value(0).to_bool());
  EXPECT_EQ(str("q").to_qstring(), qstring("q"));
  EXPECT_EQ(value(std::size_t{2147483647}).to_int(), int_max);
  EXPECT_EQ(value(-5L).to_int(), -5);
  EXPECT_EQ(value(std::uint16_t{65535}).to_int(), 65535);
  EXPECT_FALSE(value(3).is_null_object());
  EXPECT_FALSE(value().is_null_object());
  EXPECT_TRUE(null_object().is_null_object());
  // The lenient form gives nullptr for a value that is no object; to_non_null_object_ptr in the
  // table below throws instead.
  EXPECT_EQ(value(5).to_object_ptr(), nullptr);

  // A failed conversion throws an error that carries the value it was asked to convert. The two
  // range errors come from the constructor, before there is a value to carry: 2147483648 is one
  // above int_max, and int_min - 1 is computed in 64 bits so that it does not overflow before
  // value sees it.
  const struct {
    std::function<void()> f;
    const char* message;
    value attached;  // invalid: nothing attached
  } failures[] = {
      {[] { value(7.0).to_int(); }, "type error: not an integer", value(7.0)},
      {[] { value v(true); v.as_int(); }, "type error: not an integer", value(true)},
      {[] { str("s").to_double(); }, "type error: not a floating point number", str("s")},
      {[] { value v(1); v.as_double(); }, "type error: not a floating point number", value(1)},
      {[] { str("s").to_bool(); }, "type error: not a boolean", str("s")},
      {[] { value v(1); v.as_bool(); }, "type error: not a boolean", value(1)},
      {[] { value(1).to_qstring(); }, "type error: not a qstring", value(1)},
      {[] { null_object().to_non_null_object_ptr(); }, "type error: not an object", null_object()},
      {[] { value(2).to_non_null_object_ptr(); }, "type error: not an object", value(2)},
      {[] { value().validate(); }, "invalid value error", value()},
      {[] { value(std::size_t{2147483648u}); }, "integer out of bounds", value()},
      {[] { value(std::int64_t{int_min} - 1); }, "integer out of bounds", value()},
      {[] { value(3).call_method({}, qstring("f"), argument_list()); }, "type error: not an object",
       value(3)},
  };
  for (const auto& c : failures) {
    const auto got = capture(c.f);
    EXPECT_TRUE(got.script_error) << c.message;
    EXPECT_EQ(got.message, c.message);
    // An invalid attached entry normally means that nothing is attached. validate() is the
    // exception: there the offending value is itself the invalid one and must be carried, so the
    // message has to tell the two cases apart.
    if (c.attached.is_invalid() && std::string(c.message) != "invalid value error") {
      EXPECT_FALSE(got.attached.has_value()) << c.message;
    } else {
      // ASSERT rather than EXPECT, because the next line dereferences the optional.
      ASSERT_TRUE(got.attached.has_value()) << c.message;
      EXPECT_TRUE(same(*got.attached, c.attached)) << c.message;
    }
  }
  // A value is left as it was by a failed conversion.
  value d(2.5);
  EXPECT_ANY_THROW(d.as_int());
  EXPECT_TRUE(same(d, value(2.5)));
}

TEST(value_conversion, typed_pointers) {
  using vec2_object = vector_object<int, 2>;
  const value vec(vector<int, 2>{1, 2});
  const value box(box<int, 2>{{0, 0}, {1, 1}});
  EXPECT_EQ(value(1).to_ptr<vec2_object>(), nullptr);
  EXPECT_EQ(null_object().to_ptr<vec2_object>(), nullptr);
  EXPECT_EQ(box.to_ptr<vec2_object>(), nullptr);
  EXPECT_NE(vec.to_ptr<vec2_object>(), nullptr);
  // The text from typeid differs between compilers, so the expected message is built here instead
  // of being spelled out.
  const std::string expected = std::string("type error: not an object of type ") + typeid(vec2_object).name();
  // A non-object, the null object and an object of another class are all refused with the same
  // message, each carrying the value that was asked.
  for (const value& v : {value(1), null_object(), box}) {
    const auto got = capture([&] { v.to_non_null_ptr<vec2_object>(); });
    EXPECT_EQ(got.message, expected);
    ASSERT_TRUE(got.attached.has_value());
    EXPECT_TRUE(same(*got.attached, v));
  }
  // Values made from managed pointers of other classes: a script object or the null object.
  gc_ptr<managed_object> plain = gc_new<managed_object>();
  EXPECT_TRUE(value(plain).is_null_object());
  // The pointer's static type is the base class, so value has to find the script object behind it
  // at run time. The plain managed_object above has none, and becomes the null object although its
  // pointer is not null.
  gc_ptr<managed_object> script(static_cast<managed_object*>(make_probe().get()));
  EXPECT_EQ(value(script).object_pointer(), script.get());
}

// --- truth, equality and order -----------------------------------------------------------------

TEST(value_truth, table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // One falsy value for each kind, with both zeros for doubles. The invalid value also counts as
  // false here rather than throwing.
  for (const value& v : {value(), value(false), value(0), str(""), null_object(), value(0.0), value(-0.0)})
    EXPECT_TRUE(!v) << v;
  // NaN is true because it is not equal to zero, and an object is true just by not being null.
  for (const value& v : {value(true), value(-1), str("a"), value(nan), value(0.5), value(make_probe())})
    EXPECT_FALSE(!v) << v;
  EXPECT_TRUE(static_cast<bool>(value(1)));
}

// With no object on the left, a double on one side and a number on the other are compared as
// doubles, so 2 against 10.5 is 2.0 < 10.5. Otherwise the kind tags decide first and payloads
// matter only within one kind: true (tag 1) is below 0 (tag 2), and 1 is not equal to true.
TEST(value_compare, rules_in_order) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto object = make_probe();
  auto other = make_probe();
  const value o(object);
  const struct {
    value a, b;
    bool eq, lt;
  } cases[] = {
      {value(1), value(1.0), true, false},
      {value(2), value(10.5), false, true},
      {value(nan), value(nan), false, false},
      {value(nan), value(1), false, false},
      {null_object(), null_object(), true, false},
      {null_object(), o, false, true},   // null is below every object
      {value(0), value(false), false, false},
      {value(1), value(true), false, false},
      {value(true), value(0), false, true},  // bool sorts before int
      {value(), value(), true, false},
      {value(), value(false), false, true},
      {value(false), value(true), false, true},
      {value(true), value(true), true, false},
      {value(-3), value(2), false, true},
      {str("abc"), str("abd"), false, true},
      {str("ab"), str("abc"), false, true},
      {str("abc"), str("abc"), true, false},
      {str(""), str("a"), false, true},
      {str("a"), str(""), false, false},
      {str("Z"), str("a"), false, true},                        // bytes, not letters
      {str("z"), str("\xc3\xa9"), false, true},                 // UTF-8 lead bytes after ASCII
      {str("\xc3\xa9t\xc3\xa9"), str("\xc3\xa9"), false, false},
      {value(5), str("a"), false, true},                        // int sorts before string (tags)
      {str("a"), value(5), false, false},
      {str("a"), null_object(), false, true},
      {str("z"), value(object), false, true},  // string sorts before object (tags)
      {value(7), o, false, true},               // an object on the right is not asked
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.eq) << c.a << " == " << c.b;
    // != must be the exact opposite of ==, for NaN too: nan == nan is false, so nan != nan is
    // true.
    EXPECT_EQ(c.a != c.b, !c.eq) << c.a << " != " << c.b;
    EXPECT_EQ(c.a < c.b, c.lt) << c.a << " < " << c.b;
  }
  EXPECT_TRUE(object->calls.empty());

  // A number against a non-number.
  EXPECT_EQ(capture([] { (void)(str("s") == value(1.0)); }).message,
            "type error: not a floating point number");
  EXPECT_EQ(capture([] { (void)(value(1.0) < value(true)); }).message,
            "type error: not a floating point number");

  // An object on the left decides, whatever the right side is.
  EXPECT_TRUE(o == o);                         // the default "op_eq": identity
  EXPECT_FALSE(o == value(other));
  EXPECT_FALSE(o == value(1));
  // The answer is converted to bool, so the int 1 counts as true for "op_eq". A string answer, as
  // tried further down, is a type error.
  object->answers = {{"op_eq", value(1)}, {"op_lt", value(true)}};
  EXPECT_TRUE(o == str("anything"));
  EXPECT_TRUE(o < value());
  // Only the two scripted calls are listed; the three comparisons above, which fell back to the
  // default "op_eq", leave no entry.
  EXPECT_EQ(object->calls, (std::vector<std::string>{"op_eq", "op_lt"}));
  // The right operand is handed to the method as it is, even when it is the invalid value.
  EXPECT_TRUE(same(object->last_args.first(), value()));
  object->answers = {{"op_eq", str("yes")}};
  EXPECT_EQ(capture([&] { (void)(o == value(1)); }).message, "type error: not a boolean");

  // a > b asks b's "op_lt"; a plain object has none.
  const auto got = capture([&] { (void)(value(1) > value(other)); });
  EXPECT_EQ(got.message, "method not implemented: op_lt");
  other->answers = {{"op_lt", value(false)}, {"op_eq", value(true)}};
  EXPECT_FALSE(value(1) > value(other));
  // a >= b is b < a, or a == b; an int never equals an object, even one with an "op_eq".
  EXPECT_FALSE(value(1) >= value(other));
  EXPECT_TRUE(value(1) <= value(other));  // int sorts before object
}

// --- arithmetic --------------------------------------------------------------------------------

enum class compound_op { add, sub, mul, div, mod, bor, band, bxor, shl, shr };
const char* op_name(compound_op o) {
  // Indexed by the enumerator's number, so the order here must match compound_op exactly; an
  // operator added to one must be added at the same place in the other.
  static const char* names[] = {"+", "-", "*", "/", "%", "|", "&", "^", "<<", ">>"};
  return names[static_cast<int>(o)];
}
// Runs the compound form on a in place, so a holds the result afterwards, or whatever a throwing
// operator left in it. The table test relies on that to check the left operand after an error.
value& apply(value& a, compound_op o, const value& b) {
  switch (o) {
    case compound_op::add: return a += b;
    case compound_op::sub: return a -= b;
    case compound_op::mul: return a *= b;
    case compound_op::div: return a /= b;
    case compound_op::mod: return a %= b;
    case compound_op::bor: return a |= b;
    case compound_op::band: return a &= b;
    case compound_op::bxor: return a ^= b;
    case compound_op::shl: return a <<= b;
    case compound_op::shr: return a >>= b;
  }
  // Each enumerator returns inside the switch; this line only gives the function a result for a
  // number outside the enum.
  return a;
}

// Int results wrap to 32 bits: 65536 * 65536 is 2^32, which leaves 0. Division rounds toward
// negative infinity and the remainder takes the divisor's sign: -7 / 2 is -4 and -7 % 2 is 1,
// since -4 * 2 + 1 = -7; likewise 3 % -2 is -1, since -2 * -2 - 1 = 3.
TEST(value_arithmetic, table) {
  const double inf = std::numeric_limits<double>::infinity();
  // Between numbers, a double on either side makes +, -, * and / work in doubles, so 1.0 / 0 is
  // inf while 1 / 0 is an error. int_min / -1 has no int result and reports the same error, yet
  // int_min % -1 is 0. Otherwise the left kind picks the rule: a string appends an int's digits,
  // but an int refuses a string; a bool converts the right side to bool, but an int refuses a
  // bool.
  const struct {
    value a;
    // Shift counts use only their low five bits: 33 shifts by 1, 32 by 0, and -1 by 31. Right
    // shifts keep the sign, so -8 >> 1 is -4 and int_min >> 31 is -1.
    compound_op o;
    value b;
    value result;             // when no error is expected
    const char* error;        // the expected message, or null
    // This pins the order of the checks as well. In "a" * "b" both operands are wrong and the
    // error carries the right one, so the right operand is checked first.
    int attached;             // which operand the error carries: 1 = a, 2 = b
  } cases[] = {
      {value(int_max), compound_op::add, value(1), value(int_min), nullptr, 0},
      {value(int_min), compound_op::sub, value(1), value(int_max), nullptr, 0},
      {value(int_min), compound_op::mul, value(-1), value(int_min), nullptr, 0},
      {value(65536), compound_op::mul, value(65536), value(0), nullptr, 0},
      {value(1), compound_op::add, value(1.5), value(2.5), nullptr, 0},
      {value(1.5), compound_op::add, value(1), value(2.5), nullptr, 0},
      {value(3), compound_op::div, value(2.0), value(1.5), nullptr, 0},
      {value(1.0), compound_op::div, value(0), value(inf), nullptr, 0},
      {value(3), compound_op::div, value(2), value(1), nullptr, 0},
      {value(-3), compound_op::div, value(2), value(-2), nullptr, 0},
      {value(7), compound_op::div, value(-2), value(-4), nullptr, 0},
      {value(-7), compound_op::div, value(2), value(-4), nullptr, 0},
      {value(-3), compound_op::mod, value(2), value(1), nullptr, 0},
      {value(3), compound_op::mod, value(-2), value(-1), nullptr, 0},
      {value(7), compound_op::mod, value(-2), value(-1), nullptr, 0},
      {value(-7), compound_op::mod, value(2), value(1), nullptr, 0},
      {value(int_min), compound_op::mod, value(-1), value(0), nullptr, 0},
      {value(1), compound_op::div, value(0), value(), "division by zero", 2},
      {value(1), compound_op::mod, value(0), value(), "division by zero", 2},
      {value(int_min), compound_op::div, value(-1), value(), "division by zero", 2},
      {value(1.0), compound_op::mod, value(2), value(), "type error: not an integer", 1},
      {value(1), compound_op::mod, value(2.0), value(), "type error: not an integer", 2},
      {str("ab"), compound_op::add, value(1), str("ab1"), nullptr, 0},
      {str("ab"), compound_op::add, value(-12), str("ab-12"), nullptr, 0},
      {str("ab"), compound_op::add, value(int_min), str("ab-2147483648"), nullptr, 0},
      {str(""), compound_op::add, value(0), str("0"), nullptr, 0},
      {str("ab"), compound_op::add, str("cd"), str("abcd"), nullptr, 0},
      {str("ab"), compound_op::add, value(1.0), value(), "type error: not a qstring", 2},
      {str("ab"), compound_op::add, value(true), value(), "type error: not a qstring", 2},
      {value(1), compound_op::add, str("x"), value(), "type error: not an integer", 2},
      {str("a"), compound_op::sub, value(1), value(), "type error: not an integer", 1},
      {str("a"), compound_op::mul, str("b"), value(), "type error: not an integer", 2},  // b first
      {value(true), compound_op::add, value(1), value(), "type error: not an integer", 1},
      {value(true), compound_op::add, value(1.0), value(), "type error: not a floating point number", 1},
      {null_object(), compound_op::add, value(1), value(), "type error: not an integer", 1},
      {value(true), compound_op::bor, value(0), value(true), nullptr, 0},
      {value(true), compound_op::band, value(0), value(false), nullptr, 0},
      {value(true), compound_op::bxor, value(true), value(false), nullptr, 0},
      {value(false), compound_op::bxor, value(5), value(true), nullptr, 0},
      {value(true), compound_op::bor, str("x"), value(), "type error: not a boolean", 2},
      {value(1), compound_op::bor, value(true), value(), "type error: not an integer", 2},
      {value(12), compound_op::bor, value(3), value(15), nullptr, 0},
      {value(12), compound_op::band, value(6), value(4), nullptr, 0},
      {value(12), compound_op::bxor, value(6), value(10), nullptr, 0},
      {value(1.0), compound_op::bor, value(1), value(), "type error: not an integer", 1},
      {value(1), compound_op::shl, value(33), value(2), nullptr, 0},
      {value(1), compound_op::shl, value(31), value(int_min), nullptr, 0},
      {value(-1), compound_op::shl, value(-1), value(int_min), nullptr, 0},  // count 31
      {value(-8), compound_op::shr, value(1), value(-4), nullptr, 0},
      {value(-8), compound_op::shr, value(32), value(-8), nullptr, 0},
      {value(int_min), compound_op::shr, value(31), value(-1), nullptr, 0},
  };
  for (const auto& c : cases) {
    const std::string label = c.a.to_string() + " " + op_name(c.o) + " " + c.b.to_string();
    // The operator works on a copy, so that c.a remains as the reference for the attached value
    // and for the check that a failed operation changed nothing.
    value a = c.a;
    const auto got = capture([&] { apply(a, c.o, c.b); });
    if (c.error) {
      EXPECT_EQ(got.message, c.error) << label;
      ASSERT_TRUE(got.attached.has_value()) << label;
      EXPECT_TRUE(same(*got.attached, c.attached == 1 ? c.a : c.b)) << label;
      EXPECT_TRUE(same(a, c.a)) << label << ": the left operand must keep its value";
    } else {
      EXPECT_FALSE(got.thrown) << label << ": " << got.message;
      EXPECT_TRUE(same(a, c.result)) << label;
    }
  }
  // The two-operand forms leave both operands alone.
  const value x(6), y(4);
  EXPECT_TRUE(same(x + y, value(10)));
  EXPECT_TRUE(same(x - y, value(2)));
  EXPECT_TRUE(same(x * y, value(24)));
  EXPECT_TRUE(same(x / y, value(1)));
  EXPECT_TRUE(same(x % y, value(2)));
  // In bits 6 is 110 and 4 is 100, so | gives 110 (6), & gives 100 (4) and ^ gives 010 (2). The
  // shift multiplies by 2^4: 6 * 16 = 96.
  EXPECT_TRUE(same(x | y, value(6)));
  EXPECT_TRUE(same(x & y, value(4)));
  EXPECT_TRUE(same(x ^ y, value(2)));
  EXPECT_TRUE(same(x << y, value(96)));
  EXPECT_TRUE(same(x >> value(1), value(3)));
  EXPECT_TRUE(same(x, value(6)));
}

TEST(value_arithmetic, unary) {
  value i(int_max);
  // Stepping past either end wraps, as + and - do, so ++ and -- undo each other even at the limit.
  EXPECT_TRUE(same(++i, value(int_min)));
  EXPECT_TRUE(same(--i, value(int_max)));
  // int_min has no positive counterpart in 32 bits; its negation wraps back to itself.
  EXPECT_TRUE(same(-value(int_min), value(int_min)));
  EXPECT_TRUE(same(-value(-2.5), value(2.5)));
  // Negation has to flip the sign bit. Computing 0 - x would give 0.0 here, and same() tells that
  // from -0.0.
  EXPECT_TRUE(same(-value(0.0), value(-0.0)));
  // Flipping all bits of a two's complement int gives -x - 1, so 5 becomes -6.
  EXPECT_TRUE(same(~value(5), value(-6)));
  value d(1.5);
  // ++ and -- take ints only, although + accepts doubles; the double keeps its value after both
  // errors.
  EXPECT_EQ(capture([&] { ++d; }).message, "type error: not an integer");
  EXPECT_EQ(capture([&] { --d; }).message, "type error: not an integer");
  EXPECT_TRUE(same(d, value(1.5)));
  EXPECT_EQ(capture([] { (void)-value(true); }).message, "type error: not an integer");
  EXPECT_EQ(capture([] { (void)~value(1.0); }).message, "type error: not an integer");
  // The null object has no methods to ask, so it is refused like any other value that is not a
  // number.
  EXPECT_EQ(capture([] { (void)-null_object(); }).message, "type error: not an integer");
}

TEST(value_arithmetic, object_operands_use_their_methods) {
  // Each operator maps to one method name, and the compound and two-operand forms share it: +=
  // calls "op_add". The answers are all different, so a wrong mapping shows up as the wrong
  // result.
  auto p = make_probe({{"op_add", value(10)},
                       {"op_subtract", value(11)},
                       {"op_lshift", value(12)},
                       {"op_incr", value(13)},
                       {"op_neg", str("negated")},
                       {"op_inv", value(14)}});
  value a(p);
  a += str("any kind");
  EXPECT_TRUE(same(a, value(10)));  // the answer replaces the object value
  EXPECT_TRUE(same(p->last_args.first(), str("any kind")));
  // The object has to be put back before each operator, because the previous answer replaced it in
  // a.
  a = value(p);
  a -= value(1);
  EXPECT_TRUE(same(a, value(11)));
  a = value(p);
  a <<= value(1);
  EXPECT_TRUE(same(a, value(12)));
  a = value(p);
  ++a;
  EXPECT_TRUE(same(a, value(13)));
  // Unary operators pass an empty argument list. This must be read before the next call overwrites
  // last_args.
  EXPECT_EQ(p->last_args.size(), 0u);
  EXPECT_TRUE(same(-value(p), str("negated")));
  EXPECT_TRUE(same(~value(p), value(14)));

  // An invalid answer fails, and the left operand keeps the object.
  auto suspended = make_probe({{"op_add", value()}});
  value s(suspended);
  EXPECT_EQ(capture([&] { s += value(1); }).message, "invalid value error");
  EXPECT_EQ(s.object_pointer(), suspended.get());

  // A method the object lacks.
  value plain(make_probe());
  // A fresh probe has no answers, and unlike "op_eq" the arithmetic methods have no default, so
  // the missing name is reported and the value stays an object.
  EXPECT_EQ(capture([&] { plain *= value(2); }).message, "method not implemented: op_multiply");
  EXPECT_EQ(capture([&] { --plain; }).message, "method not implemented: op_decr");
  EXPECT_TRUE(plain.is_object());
}

TEST(value_arithmetic, installed_caller_is_used) {
  // Static, so that a lambda without captures can count in it. It outlives one run of the test,
  // which is why it is set to 0 explicitly.
  static int calls;
  calls = 0;
  const operator_method_caller previous =
      set_operator_method_caller([](const object_ptr&, const qstring& name, const argument_list&) {
        ++calls;
        // Answering with the method's name lets the last check see both that this caller ran and
        // which name it was given.
        return value(name);
      });
  value a(make_probe());
  a += value(1);
  // The earlier caller goes back before the checks, so that later tests do not run their object
  // operators through the counting one.
  set_operator_method_caller(previous);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(same(a, str("op_add")));
}

// --- copying and assignment --------------------------------------------------------------------

TEST(value_lifetime, references_and_assignment) {
  auto p = make_probe();
  // Counts are compared with this starting point, because p itself already holds the object.
  const auto base = p->ref_count;
  {
    // The holders are first a, then a and b. Moving a into c hands its reference over, which
    // leaves b and c at base + 2, and overwriting b with 3 leaves c alone at base + 1. The end of
    // the block releases that one too.
    value a(p);
    EXPECT_EQ(p->ref_count, base + 1);
    value b = a;
    EXPECT_EQ(p->ref_count, base + 2);
    a = a;  // self-assignment
    EXPECT_EQ(p->ref_count, base + 2);
    b = value(p);  // same object through another value
    EXPECT_EQ(p->ref_count, base + 2);
    value c(std::move(a));
    EXPECT_EQ(p->ref_count, base + 2);
    // A moved-from object value becomes the null object, not the invalid value.
    EXPECT_TRUE(a.is_null_object());
    b = value(3);
    EXPECT_EQ(p->ref_count, base + 1);
  }
  EXPECT_EQ(p->ref_count, base);

  // A moved-from string value can be destroyed and reassigned.
  value s = str("moved");
  value t(std::move(s));
  s = str("again");
  EXPECT_EQ(s.to_qstring().text(), "again");
  value u = std::move(t);
  // Here the target changes kind while in the moved-from state, so its emptied string has to be
  // given up correctly.
  t = value(1.5);
  EXPECT_TRUE(same(t, value(1.5)));
  EXPECT_TRUE(same(u, str("moved")));
}

TEST(value_lifetime, new_reference_taken_before_old_payload_is_released) {
  // The source string lives only inside the object that the target holds: assigning it across
  // kinds must take the string before the object (and with it the source) goes away.
  const std::string text = "only held by the probe 7f3a";
  {
    auto p = make_probe();
    p->held = value(qstring(text));
    value target(p);
    // This refers into the probe itself, so once the assignment has destroyed the probe it
    // dangles, and only target may be read.
    const value& source = p->held;
    // Dropping p leaves target as the only owner, so the assignment below releases the last
    // reference.
    p = nullptr;
    target = source;  // the probe dies during this assignment
    EXPECT_EQ(target.to_qstring().text(), text);
  }
  {
    auto p = make_probe();
    p->held = value(qstring(text));
    value target(p);
    // Not const, unlike in the first block: std::move of a const value would fall back to the copy
    // assignment and leave the move untested.
    value& source = p->held;
    p = nullptr;
    target = std::move(source);
    EXPECT_EQ(target.to_qstring().text(), text);
  }
  {
    // The same for a scalar source, and an object source over a string target.
    auto p = make_probe();
    p->held = value(2.5);
    value target(p);
    const value& source = p->held;
    p = nullptr;
    target = source;
    EXPECT_TRUE(same(target, value(2.5)));

    auto q = make_probe();
    value s = str("old");
    s = value(q);
    EXPECT_EQ(s.object_pointer(), q.get());
  }
}

TEST(value_lifetime, swap_exchanges_every_kind_and_keeps_the_counts) {
  auto p = make_probe();
  const auto base = p->ref_count;
  // An object the collector does not track yet knows the addresses of the pointers to it: a swap
  // must keep them right, or its last release reads a stale address.
  test::probe* const loose = new test::probe();
  {
    const value loose_value(object_ptr(static_cast<object*>(loose)));
    // From here on loose is a bare pointer that owns nothing. It is good only while loose_value
    // lives, so it is not read after the block.
    loose->release();  // the construction reference; the value holds it now
    const std::vector<value> kinds = {value(), value(true), value(7), value(2.5), str("swapped"),
                                      value(p), null_object(), loose_value};
    // All 64 ordered pairs of the eight values are swapped, including each with itself, so two
    // values sharing one object are covered as well.
    for (const value& x : kinds) {
      for (const value& y : kinds) {
        value a = x, b = y;
        a.swap(b);
        EXPECT_TRUE(same(a, y)) << x << " <-> " << y;
        EXPECT_TRUE(same(b, x)) << x << " <-> " << y;
        // Swapping with itself must change nothing; a already holds y from the first swap.
        a.swap(a);
        EXPECT_TRUE(same(a, y));
      }
    }
    EXPECT_EQ(p->ref_count, base + 1);  // the table's own copy only
    // One reference belongs to loose_value and one to the table's copy. There must be one recorded
    // address for each, with none left over from the swapped temporaries.
    EXPECT_EQ(loose->ref_count, 2u);
    EXPECT_EQ(loose->tracked_pointers.size(), 2u);
  }
  EXPECT_EQ(p->ref_count, base);
}

TEST(value_lifetime, assignment_over_every_kind_keeps_the_counts) {
  // Tracked objects and strings move as bytes, an object not tracked yet by counted moves that
  // keep its recorded pointer addresses right; a moved source is left moved-from, a copied one
  // unchanged.
  auto p = make_probe();
  const auto base = p->ref_count;
  test::probe* const loose = new test::probe();
  {
    const value loose_value(object_ptr(static_cast<object*>(loose)));
    loose->release();
    const std::vector<value> kinds = {value(), value(true), value(7), value(2.5), str("moved"),
                                      value(p), null_object(), loose_value};
    // What a moved-from source must look like depends on its kind: a string reads as empty, an
    // object becomes the null object, and the invalid value, bools, ints and doubles keep their
    // value because moving them is a plain copy.
    const auto moved_from = [](const value& x, const value& from) {
      if (from.is_qstring()) return x.is_qstring() && x.plain_qstring().text().empty();
      if (from.is_object()) return x.is_null_object();
      // same() returns an AssertionResult, whose conversion to bool is explicit; the cast gives
      // all returns of the lambda one type.
      return bool(same(x, from));
    };
    for (const value& x : kinds) {
      for (const value& y : kinds) {
        value a = x, b = y;
        a = std::move(b);
        EXPECT_TRUE(same(a, y)) << y << " over " << x;
        EXPECT_TRUE(moved_from(b, y)) << y << " over " << x;
        // A self-move must keep the value, so the source may not be set to its moved-from state
        // after the payload was taken.
        a = std::move(a);
        EXPECT_TRUE(same(a, y));
        b = std::move(a);  // and back over the moved-from value
        EXPECT_TRUE(same(b, y));
        // Starts as x again, so that the copy assignment also meets each kind of old payload, as
        // the move did above.
        value c = x;
        c = y;
        EXPECT_TRUE(same(c, y)) << y << " copied over " << x;
        EXPECT_TRUE(same(b, y));
        c = c;
        EXPECT_TRUE(same(c, y));
      }
    }
    EXPECT_EQ(p->ref_count, base + 1);
    EXPECT_EQ(loose->ref_count, 2u);
    EXPECT_EQ(loose->tracked_pointers.size(), 2u);
  }
  EXPECT_EQ(p->ref_count, base);
}

TEST(value_lifetime, relocation_moves_every_kind_and_leaves_the_sources_invalid) {
  // A buffer's growth: long enough for the headers fetched ahead to run past the end, with an
  // object not tracked yet among them, whose recorded pointer addresses must follow the move.
  auto p = make_probe();
  const auto base = p->ref_count;
  test::probe* const loose = new test::probe();
  {
    const value loose_value(object_ptr(static_cast<object*>(loose)));
    loose->release();
    const std::vector<value> kinds = {value(), value(true), value(7), value(2.5), str("relocated"),
                                      value(p), null_object(), loose_value};
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{100}}) {
      // A default value is the invalid one, so the target starts as n invalid slots, as the
      // function's name asks. With n = 0 both data() pointers may be null, and the call must then
      // do nothing.
      std::vector<value> from, to(n);
      // 5 and 8 share no factor, so eight values in a row take each kind once, in the order 0, 5,
      // 2, 7, 4, 1, 6, 3. Even n = 5 includes the tracked object, the untracked one and the
      // string.
      for (std::size_t i = 0; i < n; ++i) from.push_back(kinds[i * 5 % kinds.size()]);
      value::relocate_into_invalid(from.data(), to.data(), n);
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_TRUE(same(to[i], kinds[i * 5 % kinds.size()])) << n << " values, at " << i;
        EXPECT_TRUE(from[i].is_invalid()) << n << " values, at " << i;
      }
      from.clear();  // the sources hold nothing: the counts are the relocated values' alone
      // Counted rather than written out, since it depends on n: the untracked object sits at i =
      // 3, 11, 19 and so on, which is once for n = 5 and 13 times for n = 100, giving a count of
      // 15.
      std::size_t loose_copies = 0;
      for (const value& v : to) loose_copies += same(v, loose_value) ? 1 : 0;
      EXPECT_EQ(loose->ref_count, 2u + loose_copies);
      EXPECT_EQ(loose->tracked_pointers.size(), 2u + loose_copies);
    }
    // Each round's target vector is gone by now, so only the table's own references are left.
    EXPECT_EQ(p->ref_count, base + 1);
    EXPECT_EQ(loose->tracked_pointers.size(), 2u);
  }
  EXPECT_EQ(p->ref_count, base);
}

TEST(value_lifetime, string_assignment_and_copies_keep_the_name_counts) {
  // Pinned names are copied and assigned without counting; a name they replace is given back,
  // and a counted name copied or assigned is counted once per holder.
  const qstring counted("value_test counted name");
  const qstring other("value_test other counted name");
  const value pinned(qstring::predefined(1));
  // The counts below mean something only if one name really is pinned and the other really is
  // counted, so the test stops here otherwise.
  ASSERT_TRUE(pinned.plain_qstring().is_pinned());
  ASSERT_FALSE(counted.is_pinned());
  {
    value a(counted);
    value b(a);
    // The three holders are the local qstring, a and b.
    EXPECT_EQ(counted.use_count(), 3);
    a = pinned;  // a pinned name over a counted one
    EXPECT_EQ(counted.use_count(), 2);
    EXPECT_EQ(a.plain_qstring(), pinned.plain_qstring());
    const value& same_a = a;
    a = same_a;  // onto itself
    EXPECT_EQ(a.plain_qstring(), pinned.plain_qstring());
    b = value(other);  // a counted name over a counted one
    // a gave its hold back when the pinned name replaced it, and b just did the same, so only the
    // local qstring is left.
    EXPECT_EQ(counted.use_count(), 1);
    EXPECT_EQ(other.use_count(), 2);
    b = pinned;
    EXPECT_EQ(other.use_count(), 1);
    a = value(counted);  // and a counted one over a pinned one
    EXPECT_EQ(counted.use_count(), 2);
    const value& same_b = b;
    b = same_b;
    EXPECT_EQ(b.plain_qstring(), pinned.plain_qstring());
  }
  EXPECT_EQ(counted.use_count(), 1);
  // A pinned name reports this fixed number however many values hold it, so the copies made above
  // leave no trace.
  EXPECT_EQ(pinned.plain_qstring().use_count(), qstring::pinned_use_count);
}

TEST(value_lifetime, const_pointer_warning_is_logged_once) {
  test::log_lines log;
  const std::string warning = "Warning: Initializing 'value' from pointer to const.";
  auto p = make_probe();
  const object* c = p.get();
  value first(c), second(c);
  // Looks up an attribute through the const pointer, a second place where the warning could be
  // logged. The outcome is not examined; capture only keeps an error from ending the test.
  capture([&] { c->get_attribute(qstring("missing")); });
  capture([&] { c->get_attribute(qstring("missing")); });
  EXPECT_LE(log.count(log_level::wrn, warning), 1);  // once per run (an earlier test may already have used it up)
  EXPECT_EQ(first.object_pointer(), p.get());
  value again(c);
  EXPECT_LE(log.count(log_level::wrn, warning), 1);
}

TEST(value_constants, shared_values) {
  // The two shared values are easy to confuse: null_object() is a valid value that holds no
  // object, while null_value() is the invalid value.
  EXPECT_TRUE(null_object().is_null_object());
  // The addresses are compared to show that each call returns a reference to the same object
  // rather than to a new one.
  EXPECT_EQ(&null_object(), &null_object());
  EXPECT_TRUE(null_value().is_invalid());
  EXPECT_EQ(&null_value(), &null_value());
}

// --- the interpreter's number rules ------------------------------------------------------------

// The inline rules the fused instructions compute numbers by answer exactly as the value operators
// do, for pairs of ints, of doubles and of both, where they answer at all; an int division they
// leave to the operators is one that fails there. (The fused runs are traced against the plain
// instructions, which take these rules too: only this test holds the rules to the operators.)
template <op O>
void expect_arithmetic_as_operators(const value& x, const value& y, value (*apply)(value, const value&)) {
  // in_place starts as x because that form overwrites its left operand, while the other form hands
  // its result to a callback.
  value by_rule, in_place = x;
  // The parameter is auto because the result may be an int or a double; value(r) then takes on the
  // matching kind, which same() checks.
  const bool answered = number_arith<O>(x, y, [&](auto r) { by_rule = value(r); });
  // Both forms must also agree on whether they answer at all.
  EXPECT_EQ(number_arith_in_place<O>(in_place, y), answered) << x << " " << static_cast<int>(O) << " " << y;
  // Returns before the operator is applied, because for a pair such as 5 / 0 it would throw. With
  // a double in the pair the rules must answer, so only two ints are accepted here.
  if (!answered) {
    EXPECT_TRUE(x.is_plain_int() && y.is_plain_int()) << x << " " << static_cast<int>(O) << " " << y;
    return;
  }
  // The function pointer takes its left operand by value, so x is unchanged and can still be
  // printed below.
  const value expected = apply(x, y);
  EXPECT_TRUE(same(by_rule, expected)) << x << " " << static_cast<int>(O) << " " << y;
  EXPECT_TRUE(same(in_place, expected)) << x << " " << static_cast<int>(O) << " " << y;
}

TEST(value_number_rules, answer_as_the_value_operators) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // The pairs aim at the edges: int_max + 1 wraps, -8 / 3 must round down to -3 rather than to -2,
  // 5 / 0 is the unanswered case, and inf + -inf gives a NaN, which same() matches whatever its
  // sign.
  const std::vector<std::pair<value, value>> pairs = {
      {value(7), value(3)},     {value(-8), value(3)},     {value(int_max), value(1)}, {value(5), value(0)},
      {value(2.5), value(-0.5)}, {value(2.5), value(2.5)},  {value(-0.0), value(0.0)},  {value(1.5), value(0.0)},
      {value(nan), value(2.5)}, {value(2.5), value(nan)},  {value(inf), value(-inf)},  {value(2.5), value(7)},
      {value(7), value(7.0)},   {value(-3), value(0.5)},
  };
  for (const auto& [x, y] : pairs) {
    expect_arithmetic_as_operators<op::add>(x, y, [](value a, const value& b) { return a + b; });
    expect_arithmetic_as_operators<op::subtract>(x, y, [](value a, const value& b) { return a - b; });
    expect_arithmetic_as_operators<op::multiply>(x, y, [](value a, const value& b) { return a * b; });
    expect_arithmetic_as_operators<op::divide>(x, y, [](value a, const value& b) { return a / b; });
    const std::string pair = x.to_string() + ", " + y.to_string();
    // The comparison rules return their result directly, so unlike the arithmetic ones they have
    // no unanswered case to allow for.
    EXPECT_EQ(number_compare<op::eq>(x, y), x == y) << pair;
    EXPECT_EQ(number_compare<op::ne>(x, y), x != y) << pair;
    EXPECT_EQ(number_compare<op::lt>(x, y), x < y) << pair;
    // The NaN pairs matter most for <= and >=: these mean "less or equal" as two tests, both false
    // for NaN. A rule that computed <= as the opposite of > would give true for nan and 2.5 and
    // differ here.
    EXPECT_EQ(number_compare<op::le>(x, y), x <= y) << pair;
    EXPECT_EQ(number_compare<op::gt>(x, y), x > y) << pair;
    EXPECT_EQ(number_compare<op::ge>(x, y), x >= y) << pair;
  }
}

}  // namespace
}  // namespace fenmoor::quillon
