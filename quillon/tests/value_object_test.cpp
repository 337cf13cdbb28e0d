/*
 * Checks how int vectors and boxes of two and three dimensions behave as script values: operators,
 * attributes, dict keys, error messages, in-place arithmetic and serialization. Operator checks
 * mostly go through call_on, which passes a method name and at most one argument, and compare the
 * result with a worked native vector or box. Calls expected to fail run inside capture, which
 * turns the exception into a message and a flag for script errors. The arithmetic tables reuse one
 * receiver across rows, so they depend on methods leaving it unchanged.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "quillon/argument_list.hpp"
#include "quillon/dict.hpp"
#include "quillon/tests/test_support.hpp"
#include "quillon/value_object.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {
namespace {

using test::capture;
using vec2 = vector<int, 2>;
using vec3 = vector<int, 3>;
using box2 = box<int, 2>;
using box3 = box<int, 3>;
using vec2_object = vector_object<int, 2>;
using vec3_object = vector_object<int, 3>;
using box2_object = box_object<int, 2>;
using box3_object = box_object<int, 3>;

using test::call_on;
using test::int_max;
using test::int_min;
// Goes to the object directly, so an unknown name raises the object's own error, which tests read
// through capture.
value attribute(const value& target, const char* name) {
  return target.to_non_null_object_ptr()->get_attribute(qstring(name));
}

TEST(vector_object, methods) {
  const value v(vec2{7, -7});
  // Division rounds toward negative infinity: -7 / 2 is -4, where C++ gives -3. The remainder
  // takes the divisor's sign, so 7 modulo -3 is 7 - (-3 * -3) = -2 and -7 modulo -3 is -7 - (2 *
  // -3) = -1.
  const struct {
    const char* method;
    value arg;
    vec2 expected;
  } cases[] = {
      {"op_divide", value(2), {3, -4}},
      {"op_modulus", value(3), {1, 2}},
      {"op_modulus", value(-3), {-2, -1}},
      {"op_multiply", value(-2), {-14, 14}},
      {"op_add", value(vec2{1, 2}), {8, -5}},
      {"op_subtract", value(vec2{1, 2}), {6, -9}},
      {"op_divide", value(-1), {-7, 7}},
  };
  for (const auto& c : cases) {
    const value r = call_on(v, c.method, c.arg);
    EXPECT_EQ(r.extract<vec2>(), c.expected) << c.method << " " << c.arg;
    EXPECT_NE(r.object_pointer(), v.object_pointer());  // always a new object
  }
  EXPECT_EQ(v.extract<vec2>(), (vec2{7, -7}));  // the receiver never changes

  EXPECT_EQ(call_on(value(vec2{3, 4}), "magnitute_squared").to_int(), 25);
  EXPECT_EQ(call_on(value(vec3{1, 2, 3}), "magnitute_squared").to_int(), 14);
  // 65536 squared is 2^32, whose low 32 bits are 0.
  EXPECT_EQ(call_on(value(vec2{65536, 0}), "magnitute_squared").to_int(), 0);  // wraps in 32 bits
  // The components wrap independently: int_max + 1 becomes int_min and int_min - 1 becomes
  // int_max.
  EXPECT_EQ(call_on(value(vec2{int_max, int_min}), "op_add", value(vec2{1, -1})).extract<vec2>(),
            (vec2{int_min, int_max}));
  EXPECT_EQ(call_on(value(vec3{5, -5, 9}), "op_divide", value(2)).extract<vec3>(), (vec3{2, -3, 4}));
  EXPECT_TRUE(call_on(v, "op_eq", value(vec2{7, -7})).to_bool());
  EXPECT_FALSE(call_on(v, "op_eq", value(vec2{7, 7})).to_bool());

  // The operators of values dispatch to these methods.
  EXPECT_EQ((v + value(vec2{1, 1})).extract<vec2>(), (vec2{8, -6}));
  EXPECT_TRUE(v == value(vec2{7, -7}));
  EXPECT_EQ(value(vec2{1, 2}).to_string(), "(1, 2)");
  EXPECT_EQ(value(vec3{1, -2, 3}).to_string(), "(1, -2, 3)");
}

TEST(vector_object, attributes) {
  const value v3(vec3{1, 2, 3});
  EXPECT_EQ(attribute(v3, "z").to_int(), 3);
  const value xy = attribute(v3, "xy");
  EXPECT_NE(xy.to_ptr<vec2_object>(), nullptr);
  EXPECT_EQ(xy.extract<vec2>(), (vec2{1, 2}));
  const value v2(vec2{4, 5});
  EXPECT_EQ(attribute(v2, "x").to_int(), 4);
  EXPECT_EQ(attribute(v2, "y").to_int(), 5);
  EXPECT_EQ(attribute(v2, "xy").extract<vec2>(), (vec2{4, 5}));
  EXPECT_EQ(capture([&] { attribute(v2, "z"); }).message, "attribute not found: z");
  // Immutable: setting a component fails and changes nothing.
  auto setting = capture([&] { v2.to_non_null_object_ptr()->set_attribute(qstring("x"), value(9)); });
  // The search ignores whatever precedes the colon; only the reason and the attribute name are
  // fixed here.
  EXPECT_NE(setting.message.find(": writable attribute not found: x"), std::string::npos);
  EXPECT_EQ(v2.extract<vec2>(), (vec2{4, 5}));
}

TEST(box_object, methods_and_attributes) {
  const value b(box2{{-3, 1}, {5, 7}});
  EXPECT_EQ(b.to_string(), "(-3:5, 1:7)");
  // Halving rounds outward, so the result still covers the exact half: the min corner rounds down
  // (-1.5 to -2, 0.5 to 0) and the max corner up (2.5 to 3, 3.5 to 4). Vector division, by
  // contrast, rounds every component down.
  const value halved = call_on(b, "op_divide", value(2));
  EXPECT_EQ(halved.to_non_null_ptr<box2_object>()->get(), (box2{{-2, 0}, {3, 4}}));
  EXPECT_EQ(call_on(b, "op_add", value(vec2{1, 1})).to_non_null_ptr<box2_object>()->get(),
            (box2{{-2, 2}, {6, 8}}));
  EXPECT_EQ(call_on(b, "op_subtract", value(vec2{1, 1})).to_non_null_ptr<box2_object>()->get(),
            (box2{{-4, 0}, {4, 6}}));
  EXPECT_EQ(call_on(b, "op_multiply", value(2)).to_non_null_ptr<box2_object>()->get(),
            (box2{{-6, 2}, {10, 14}}));
  EXPECT_TRUE(call_on(b, "op_eq", value(box2{{-3, 1}, {5, 7}})).to_bool());
  EXPECT_FALSE(call_on(b, "op_eq", value(box2{{-3, 1}, {5, 8}})).to_bool());
  EXPECT_EQ(attribute(b, "min").extract<vec2>(), (vec2{-3, 1}));
  EXPECT_EQ(attribute(b, "max").extract<vec2>(), (vec2{5, 7}));

  const value b3(box3{{0, 0, -1}, {2, 3, 1}});
  EXPECT_EQ(b3.to_string(), "(0:2, 0:3, -1:1)");
  EXPECT_EQ(attribute(b3, "max").extract<vec3>(), (vec3{2, 3, 1}));
  EXPECT_EQ(capture([&] { call_on(b, "op_modulus", value(2)); }).message, "method not implemented: op_modulus");
  EXPECT_EQ(capture([&] { attribute(b, "x"); }).message, "attribute not found: x");

  // Native code reads the box back with extract.
  box2 out;
  // The typeid tells the object what type the pointer leads to, so it must name the type of out
  // exactly.
  b.to_non_null_object_ptr()->extract(&out, typeid(box2));
  EXPECT_EQ(out, (box2{{-3, 1}, {5, 7}}));
}

// Equal vectors and boxes are one dict key, as grid cells and areas are used as keys: a key made
// again from the same components finds the entry. Vectors and boxes of other sizes in the same
// dict are other keys (comparing them would be an error).
TEST(value_objects, equal_values_are_one_dict_key) {
  const gc_ptr<dict_object> d = dict_object::make();
  d->set(value(vec2{3, -4}), value(1));
  d->set(value(vec3{3, -4, 0}), value(2));
  d->set(value(box2{{0, 0}, {2, 2}}), value(3));
  d->set(value(box3{{0, 0, 0}, {2, 2, 2}}), value(4));
  d->set(value(vec2{3, -4}), value(5));  // replaces the first
  EXPECT_EQ(d->size(), 4u);
  EXPECT_EQ(d->lookup(value(vec2{3, -4})), value(5));
  EXPECT_EQ(d->lookup(value(vec3{3, -4, 0})), value(2));
  EXPECT_EQ(d->lookup(value(box2{{0, 0}, {2, 2}})), value(3));
  EXPECT_EQ(d->lookup(value(box3{{0, 0, 0}, {2, 2, 2}})), value(4));
  EXPECT_TRUE(d->lookup(value(vec2{-4, 3})).is_invalid());
  EXPECT_TRUE(d->lookup(value(box2{{0, 0}, {2, 3}})).is_invalid());
  // A grid of cells, each key made anew when it is looked up.
  const gc_ptr<dict_object> grid = dict_object::make();
  // Keys cover -20 to 19 on both axes, 40 * 40 = 1600 cells. The stored x * 100 + y is distinct
  // for every cell, since y spans fewer than 100 values, so a lookup that hit the wrong cell would
  // show up.
  for (int y = -20; y < 20; ++y)
    for (int x = -20; x < 20; ++x) grid->set(value(vec2{x, y}), value(x * 100 + y));
  EXPECT_EQ(grid->size(), 1600u);
  for (int y = -20; y < 20; ++y)
    for (int x = -20; x < 20; ++x) ASSERT_EQ(grid->lookup(value(vec2{x, y})), value(x * 100 + y)) << x << " " << y;
  EXPECT_EQ(hash_value(value(vec2{int_min, int_max})), hash_value(value(vec2{int_min, int_max})));
}

TEST(value_objects, argument_errors) {
  const value v(vec2{1, 2});
  const value b(box2{{0, 0}, {4, 4}});
  // Dividing int_min by -1 gives 2^31, which an int can't hold. The table expects that case to
  // raise the same error as a zero divisor.
  const value big(vec2{int_min, 0});
  const struct {
    value target;
    const char* method;
    value arg;
    const char* message;
    // False for the "Illegal conversion" rows, which arrive as a general fenmoor::error and not as
    // a quillon::error; capture tells the two apart.
    bool script_error;
  } cases[] = {
      {v, "op_eq", value(5), "type error: not an object", true},
      {v, "op_eq", value(vec3{1, 2, 3}), "Illegal conversion", false},
      {v, "op_add", value(b), "Illegal conversion", false},
      {v, "op_add", value(test::make_probe()), "object::extract failed", true},
      {v, "op_multiply", value(1.5), "type error: not an integer", true},
      {v, "op_add", value(), "not enough arguments", true},
      {v, "op_divide", value(0), "division by zero", true},
      {v, "op_modulus", value(0), "division by zero", true},
      {big, "op_divide", value(-1), "division by zero", true},
      {b, "op_divide", value(0), "division by zero", true},
      {b, "op_add", value(vec3{1, 1, 1}), "Illegal conversion", false},
      {b, "op_eq", value(v), "Illegal conversion", false},
      {v, "op_lt", value(v), "method not implemented: op_lt", true},
  };
  for (const auto& c : cases) {
    // For the row with an invalid value, call_on passes no argument at all, which is how "not
    // enough arguments" comes about.
    const auto got = capture([&] { call_on(c.target, c.method, c.arg); });
    EXPECT_TRUE(got.thrown) << c.method << " " << c.arg;
    EXPECT_EQ(got.message, c.message) << c.method << " " << c.arg;
    EXPECT_EQ(got.script_error, c.script_error) << c.method << " " << c.arg;
  }
  // The remainder by -1 is 0 for any int, so this case gives a result although the matching
  // division fails.
  EXPECT_EQ(call_on(big, "op_modulus", value(-1)).extract<vec2>(), (vec2{0, 0}));
  EXPECT_EQ(capture([&] { value(3).extract<vec2>(); }).message, "type error: not an object");
  // The value-level comparison asks the vector's "op_eq", which refuses an int.
  EXPECT_EQ(capture([&] { (void)(v == value(1)); }).message, "type error: not an object");
}

// The interpreter's direct + - * of vectors and boxes answers what the operator method answers, a
// new object each time, and declines every operand the method would convert or refuse (the method
// then raises its error as before).
TEST(value_objects, arithmetic_in_place_answers_as_the_operator_methods) {
  // int_max makes results wrap, so both paths must agree on overflow: adding 1 gives int_min, and
  // multiplying by -2 gives 2.
  const value v(vec2{int_max, -7});
  const value v3(vec3{1, 2, 3});
  const value b(box2{{-3, 1}, {5, 7}});
  const value b3(box3{{0, 0, -1}, {2, 3, 1}});
  const value step(vec2{1, 2});
  const struct {
    value target;
    int method;
    value arg;
    // True where the direct path must handle the operands. Division is declined even with a valid
    // divisor, and so are a multiplier of true and a receiver that is an int.
    bool direct;
  } cases[] = {
      {v, pn::op_add, step, true},
      {v, pn::op_subtract, step, true},
      {v, pn::op_multiply, value(-2), true},
      {v3, pn::op_add, value(vec3{1, 1, int_max}), true},
      {v3, pn::op_multiply, value(3), true},
      {b, pn::op_add, step, true},
      {b, pn::op_subtract, step, true},
      {b, pn::op_multiply, value(int_max), true},
      {b3, pn::op_subtract, v3, true},
      {b3, pn::op_multiply, value(0), true},
      {v, pn::op_add, v3, false},
      {v, pn::op_add, b, false},
      {v, pn::op_multiply, value(1.5), false},
      {v, pn::op_multiply, step, false},
      {v, pn::op_add, value(3), false},
      {b, pn::op_add, b, false},
      {b, pn::op_multiply, value(true), false},
      {v, pn::op_divide, value(2), false},
      {b, pn::op_divide, value(2), false},
      {value(3), pn::op_add, value(4), false},
      {value(test::make_probe()), pn::op_add, step, false},
  };
  for (const auto& c : cases) {
    const qstring method = qstring::predefined(c.method);
    // The copy shares its object with c.target. Success makes a point to a new object and leaves
    // the shared one alone, so c.target can still serve for the method call below.
    value a = c.target;
    ASSERT_EQ(value_object_arith_in_place(a, c.arg, c.method), c.direct) << c.target << " " << method << " " << c.arg;
    if (!c.direct) {
      EXPECT_EQ(a.object_pointer(), c.target.object_pointer());  // untouched
      continue;
    }
    EXPECT_NE(a.object_pointer(), c.target.object_pointer());
    EXPECT_EQ(typeid(*a.object_pointer()), typeid(*c.target.object_pointer()));
    EXPECT_EQ(a.to_string(), call_on(c.target, method.text().c_str(), c.arg).to_string())
        << c.target << " " << method << " " << c.arg;
  }
}

// --- saving and loading ------------------------------------------------------------------------

template <class T>
std::string save(const value& v, int mode) {
  // Writes the object itself through write_object, not the value holding it, so the matching load
  // must use read_object. T has to fit the object's class.
  std::string out;
  serializer s(out, "quillon_test", mode);
  s.write_object(v.to_non_null_ptr<T>());
  s.finish();
  return out;
}

template <class T>
gc_ptr<T> load(const std::string& data) {
  // No mode is passed, since the reader handles both forms from the data alone.
  deserializer in(data, qstring("quillon_test"), "test");
  gc_ptr<serializable> read = in.read_object();
  in.finish();
  return gc_ptr<T>(read);
}

TEST(value_objects, save_and_load) {
  for (int mode : {serializer::text_mode, serializer::binary_mode}) {
    const std::string v2 = save<vec2_object>(value(vec2{3, -4}), mode);
    const std::string v3 = save<vec3_object>(value(vec3{int_min, 0, int_max}), mode);
    const std::string b2 = save<box2_object>(value(box2{{-1, 2}, {3, 4}}), mode);
    const std::string b3 = save<box3_object>(value(box3{{1, 2, 3}, {4, 5, 6}}), mode);
    // The saved name includes the BOOST_IDENTITY_TYPE wrapper, so a changed spelling would not
    // match data saved under the old one.
    if (mode == serializer::text_mode) {
      EXPECT_NE(v2.find("BOOST_IDENTITY_TYPE((quillon::vector_object<int, 2>))"), std::string::npos) << v2;
      EXPECT_NE(v3.find("BOOST_IDENTITY_TYPE((quillon::vector_object<int, 3>))"), std::string::npos) << v3;
    }
    auto r2 = load<vec2_object>(v2);
    ASSERT_NE(r2, nullptr);
    EXPECT_EQ(r2->get(), (vec2{3, -4}));
    EXPECT_FALSE(r2->is_untracked());  // registered with the collector
    auto r3 = load<vec3_object>(v3);
    ASSERT_NE(r3, nullptr);
    EXPECT_EQ(r3->get(), (vec3{int_min, 0, int_max}));
    auto rb2 = load<box2_object>(b2);
    ASSERT_NE(rb2, nullptr);
    EXPECT_EQ(rb2->get(), (box2{{-1, 2}, {3, 4}}));
    auto rb3 = load<box3_object>(b3);
    ASSERT_NE(rb3, nullptr);
    EXPECT_EQ(rb3->get(), (box3{{1, 2, 3}, {4, 5, 6}}));
  }
}

TEST(value_objects, loading_rejects_bad_vectors) {
  // A text stream whose 3-vector has a component outside the int range, or too few components.
  std::string good = save<vec3_object>(value(vec3{1, 2, 3}), serializer::text_mode);
  std::string too_big = good;
  // The search starts after the class name, which ends in "3>))" and so has a 3 of its own; the
  // next 3 is the last component. Its replacement, 4294967296, is 2^32, which would turn into 0 if
  // merely cut to 32 bits.
  too_big.replace(too_big.find('3', too_big.find("))")), 1, "4294967296");
  EXPECT_THROW(load<vec3_object>(too_big), parse_error) << too_big;
  std::string short_vector = good;
  const auto three = short_vector.find('3', short_vector.find("))"));
  const auto comma = short_vector.rfind(',', three);
  // Removes everything from the comma through the 3, both included, hence the + 1. Two components
  // remain for a class that needs three.
  short_vector.erase(comma, three - comma + 1);
  EXPECT_THROW(load<vec3_object>(short_vector), parse_error) << short_vector;
}

}  // namespace
}  // namespace fenmoor::quillon
