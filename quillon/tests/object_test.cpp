/*
 * Pins down what an object answers when it overrides nothing, and how a call made through a value
 * reaches the object behind it. Probe objects are the subjects; capture runs a failing call and
 * hands back its message and the object attached to the error. The first test calls the object
 * directly, the second goes through a value that holds it.
 */
#include <gtest/gtest.h>

#include <string>

#include "quillon/argument_list.hpp"
#include "quillon/object.hpp"
#include "quillon/tests/test_support.hpp"

namespace fenmoor::quillon {
namespace {

using test::capture;
using test::make_probe;

TEST(object_defaults, protocol) {
  auto p = make_probe();
  auto other = make_probe();
  object& o = *p;
  const value self(p);

  EXPECT_EQ(capture([&] { o.call(argument_list()); }).message, "not callable");

  // "op_eq" is identity; "op_hash" an identity hash within the int range.
  const qstring op_eq("op_eq"), op_hash("op_hash");
  EXPECT_TRUE(o.call_method({}, op_eq, argument_list(self)).to_bool());
  EXPECT_FALSE(o.call_method({}, op_eq, argument_list(value(other))).to_bool());
  EXPECT_FALSE(o.call_method({}, op_eq, argument_list(value(1))).to_bool());
  EXPECT_EQ(capture([&] { o.call_method({}, op_eq, argument_list()); }).message, "not enough arguments");
  const value h = o.call_method({}, op_hash, argument_list());
  EXPECT_GE(h.to_int(), 0);
  // The hash must repeat for one object and differ between two that are alive at the same time.
  EXPECT_EQ(h.to_int(), o.call_method({}, op_hash, argument_list()).to_int());
  EXPECT_NE(h.to_int(), other->call_method({}, op_hash, argument_list()).to_int());

  // Failures name what was missing and carry the object.
  const struct {
    std::function<void()> f;
    std::string message;
  } failures[] = {
      {[&] { o.call_method({}, qstring("frobnicate"), argument_list()); }, "method not implemented: frobnicate"},
      {[&] { static_cast<const object&>(o).get_attribute(qstring("colour")); }, "attribute not found: colour"},
      {[&] { o.set_attribute(qstring("colour"), value(1)); },
       o.describe() + ": writable attribute not found: colour"},
      {[&] {
         int out = 0;
         o.extract(&out, typeid(int));
       },
       "object::extract failed"},
  };
  for (const auto& c : failures) {
    const auto got = capture(c.f);
    EXPECT_TRUE(got.script_error) << c.message;
    EXPECT_EQ(got.message, c.message);
    // An assertion rather than an expectation, since the next line dereferences the attached
    // value.
    ASSERT_TRUE(got.attached.has_value()) << c.message;
    EXPECT_EQ(got.attached->object_pointer(), p.get()) << c.message;
  }

  EXPECT_FALSE(o.is_constexpr_method(qstring("op_call")));
  // Iterating an object that overrides neither iter nor next yields nothing.
  value iterator = o.iter();
  EXPECT_EQ(iterator.object_pointer(), p.get());
  int elements = 0;
  // The first step goes through the returned iterator and later ones through o, which is the same
  // object as just checked. An invalid value marks the end.
  for (value e = iterator.to_non_null_object_ptr()->next(); !e.is_invalid(); e = o.next()) ++elements;
  EXPECT_EQ(elements, 0);
}

TEST(object_defaults, value_call_method_passes_through) {
  auto p = make_probe({{"greet", value(qstring("hello"))}});
  const value v(p);
  argument_list args(value(1));
  args.named(qstring("loud")) = value(true);
  EXPECT_EQ(v.call_method({}, qstring("greet"), args).to_qstring().text(), "hello");
  // The probe keeps the arguments of its last call, which shows that named arguments survive the
  // way through the value.
  EXPECT_EQ(p->last_args.get(qstring("loud")).to_bool(), true);
  EXPECT_EQ(capture([&] { v.call_method({}, qstring("absent"), args); }).message,
            "method not implemented: absent");
}

}  // namespace
}  // namespace fenmoor::quillon
