/*
 * Calls the script's built-in functions from C++ and pins their results, error messages and log
 * lines. The helper call_native packs values into an argument list and passes a null execution
 * context, so these functions have to work without one. Failures are read through capture, which
 * also gives the value attached to a type error. For the logging tests, text_object provides
 * values with a freely chosen text form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <boost/format.hpp>

#include "quillon/builtins.hpp"
#include "quillon/dict.hpp"
#include "quillon/list.hpp"
#include "quillon/string_object.hpp"
#include "quillon/tests/compiler_test_support.hpp"
#include "quillon/value_object.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {
namespace {

using vec2 = vector<int, 2>;
using vec3 = vector<int, 3>;

using test::capture;

argument_list args_of(std::initializer_list<value> values) {
  argument_list a;
  for (const value& v : values) a.push_back(v);
  return a;
}

value call_native(native_function_pointer f, std::initializer_list<value> values) {
  return f(gc_ptr<execution_context>(), args_of(values));
}

using test::str;

// A value whose text form is the given text: its description.
class text_object : public object {
public:
  explicit text_object(std::string text) : text_(std::move(text)) {}
  std::string describe() const override { return text_; }

private:
  std::string text_;
};
// A qstring's text form includes quotes, which would end up in the log line; an object's
// description comes without them and so can serve as a bare format.
value text(const char* t) { return value(gc_new<text_object>(t)); }

TEST(builtins, table_names_and_flags) {
  std::string names;
  // A star after a name stands for the constexpr flag, so a single string pins names, order and
  // flags. Adding a builtin or moving one means changing the expected text.
  for (const builtin_function& b : builtin_functions())
    names += std::string(b.name) + (b.constexpr_flag ? "* " : " ");
  EXPECT_EQ(names, "assert abs vec* box_from_min_max* list* dict* log_debug log_info log_warning log_error ");
}

TEST(builtins, native_function_object) {
  auto vec = native_function::make(&vec_fn, true);
  auto abs = native_function::make(&abs_fn, false);
  const qstring op_call = qstring::predefined(pn::op_call);
  // Being constant depends on two things: the flag given to make and the method name. Even a
  // flagged function is constant only when called, not for other methods.
  EXPECT_TRUE(vec->is_constexpr_method(op_call));
  EXPECT_FALSE(vec->is_constexpr_method(qstring("other")));
  EXPECT_FALSE(abs->is_constexpr_method(op_call));
  EXPECT_EQ(abs->call_method(gc_ptr<execution_context>(), op_call, args_of({value(-4)})), value(4));
  EXPECT_EQ(capture([&] { abs->call_method(gc_ptr<execution_context>(), qstring("other"), argument_list()); }).message,
            "method not implemented: other");
}

TEST(builtins, assert_fn) {
  EXPECT_TRUE(call_native(&assert_fn, {value(1)}).is_null_object());
  EXPECT_TRUE(call_native(&assert_fn, {value(true)}).is_null_object());
  EXPECT_EQ(capture([] { call_native(&assert_fn, {value(0)}); }).message, "Assertion failure in script.");
  EXPECT_EQ(capture([] { call_native(&assert_fn, {value(false)}); }).message, "Assertion failure in script.");
  // There is no general truth test: ints and booleans are accepted, while a string is a type error
  // even if it is not empty.
  EXPECT_EQ(capture([] { call_native(&assert_fn, {str("s")}); }).message, "type error: not a boolean");
  EXPECT_EQ(capture([] { call_native(&assert_fn, {}); }).message, "not enough arguments");
}

TEST(builtins, abs_fn) {
  const std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(call_native(&abs_fn, {value(-3)}), value(3));
  EXPECT_EQ(call_native(&abs_fn, {value(3)}), value(3));
  // The positive counterpart, 2147483648, does not fit into 32 bits, so the smallest int comes
  // back unchanged.
  EXPECT_EQ(call_native(&abs_fn, {value(int_min)}), value(int_min));
  EXPECT_EQ(call_native(&abs_fn, {value(-2.5)}), value(2.5));
  // -0.0 compares equal to 0.0, and NaN compares unequal even to itself, so ordinary comparison
  // proves nothing here and the sign bit is examined instead.
  EXPECT_FALSE(std::signbit(call_native(&abs_fn, {value(-0.0)}).to_double()));
  const double negative_nan = std::copysign(std::numeric_limits<double>::quiet_NaN(), -1.0);
  const double answered = call_native(&abs_fn, {value(negative_nan)}).to_double();
  EXPECT_TRUE(std::isnan(answered));
  EXPECT_FALSE(std::signbit(answered));
  // A value that is not a number passes through unchanged instead of raising a type error.
  EXPECT_EQ(call_native(&abs_fn, {str("s")}), str("s"));
}

TEST(builtins, vec_fn) {
  EXPECT_EQ(call_native(&vec_fn, {value(1), value(2)}).extract<vec2>(), (vec2{1, 2}));
  EXPECT_EQ(call_native(&vec_fn, {value(1), value(2), value(3)}).extract<vec3>(), (vec3{1, 2, 3}));
  // Missing components have defaults, 0 for the first and 1 for the second: a single 1 gives (1,
  // 1), and no arguments give (0, 1).
  EXPECT_EQ(call_native(&vec_fn, {value(1)}).extract<vec2>(), (vec2{1, 1}));
  EXPECT_EQ(call_native(&vec_fn, {}).extract<vec2>(), (vec2{0, 1}));
  // Three components are the limit; the fourth argument is dropped without an error.
  EXPECT_EQ(call_native(&vec_fn, {value(1), value(2), value(3), value(4)}).extract<vec3>(),
            (vec3{1, 2, 3}));
  test::caught c = capture([] { call_native(&vec_fn, {value(1.5), value(2)}); });
  EXPECT_EQ(c.message, "type error: not an integer");
  // Converted last first: of two bad components the error carries the later one.
  c = capture([] { call_native(&vec_fn, {value(1.5), value(2.5)}); });
  ASSERT_TRUE(c.attached.has_value());
  EXPECT_EQ(*c.attached, value(2.5));
  // The first and third components are both bad, and the error names the third, so the
  // last-to-first order holds for three components too.
  c = capture([] { call_native(&vec_fn, {value(1.5), value(2), str("z")}); });
  EXPECT_EQ(*c.attached, str("z"));
}

TEST(builtins, box_from_min_max_fn) {
  const value a = call_native(&vec_fn, {value(5), value(5)});
  const value b = call_native(&vec_fn, {value(1), value(1)});
  // The corners are given in the wrong order on purpose, minimum 5 and maximum 1, to show that
  // they are stored as passed.
  gc_ptr<box_object<int, 2>> flat = call_native(&box_from_min_max_fn, {a, b}).to_ptr<box_object<int, 2>>();
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->get().min, (vec2{5, 5}));  // not swapped
  EXPECT_EQ(flat->get().max, (vec2{1, 1}));

  const value c = call_native(&vec_fn, {value(1), value(2), value(3)});
  const value d = call_native(&vec_fn, {value(4), value(5), value(6)});
  gc_ptr<box_object<int, 3>> deep = call_native(&box_from_min_max_fn, {c, d}).to_ptr<box_object<int, 3>>();
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->get().max, (vec3{4, 5, 6}));

  EXPECT_EQ(capture([&] { call_native(&box_from_min_max_fn, {a}); }).message, "not enough arguments");
  EXPECT_EQ(capture([&] { call_native(&box_from_min_max_fn, {value(1), value(2)}); }).message, "type error: not an object");
  // Both corners need the same dimension. Either order of a mixed pair fails, so the shorter one
  // is not padded, nor the longer one cut.
  EXPECT_EQ(capture([&] { call_native(&box_from_min_max_fn, {a, c}); }).message, "Illegal conversion");
  EXPECT_EQ(capture([&] { call_native(&box_from_min_max_fn, {c, a}); }).message, "Illegal conversion");
}

TEST(builtins, list_fn) {
  gc_ptr<list_object> l = call_native(&list_fn, {value(1), str("a")}).to_ptr<list_object>();
  ASSERT_TRUE(l);
  ASSERT_EQ(l->size(), 2u);
  EXPECT_EQ(l->elements()[1], str("a"));
  EXPECT_EQ(call_native(&list_fn, {}).to_ptr<list_object>()->size(), 0u);
  // Each call makes a new list.
  EXPECT_NE(call_native(&list_fn, {}).to_ptr<list_object>(), call_native(&list_fn, {}).to_ptr<list_object>());
}

TEST(builtins, dict_fn) {
  gc_ptr<dict_object> d = call_native(&dict_fn, {value(1), str("s"), value(1), str("t")}).to_ptr<dict_object>();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->size(), 1u);
  // Pairs are stored from left to right, so for a repeated key the later value stays.
  EXPECT_EQ(d->lookup(value(1)), str("t"));

  // The third argument is a key without a value; it is dropped, leaving one entry.
  d = call_native(&dict_fn, {value(1), str("s"), value(2)}).to_ptr<dict_object>();
  EXPECT_EQ(d->size(), 1u);

  // Keyword arguments are keyed by the interned name and win over an equal positional key.
  argument_list a = args_of({str("k"), value(1), value(2), value(4)});
  a.named(qstring("k")) = value(3);
  d = dict_fn(gc_ptr<execution_context>(), a).to_ptr<dict_object>();
  // The positional pairs give k = 1 and 2 = 4. The keyword then replaces the 1 with 3 rather than
  // adding a third entry.
  EXPECT_EQ(d->size(), 2u);
  EXPECT_EQ(d->lookup(value(qstring("k"))), value(3));
  EXPECT_EQ(d->lookup(value(2)), value(4));
}

TEST(builtins, log_functions) {
  test::log_lines log;
  EXPECT_TRUE(call_native(&log_info_fn, {text("%1% and %2%"), value(1), value(2)}).is_null_object());
  EXPECT_EQ(log.count(log_level::nfo, "1 and 2"), 1);
  call_native(&log_debug_fn, {text("d %s"), value(true)});
  call_native(&log_warning_fn, {text("w")});
  call_native(&log_error_fn, {text("e %1%"), text("x")});
  EXPECT_EQ(log.count(log_level::dbg, "d true"), 1);
  EXPECT_EQ(log.count(log_level::wrn, "w"), 1);
  EXPECT_EQ(log.count(log_level::err, "e x"), 1);
  // A string object gives its key: the text as written, untranslated and without its arguments.
  istring translated("s %1%");
  translated.add_argument(istring(qstring("ignored")));
  // The placeholder is filled by the "t" passed to the log function. Had the string been rendered
  // with its own argument first, the line would have read "s ignored".
  call_native(&log_info_fn, {make_string_value(translated), make_string_value(istring("t"))});
  EXPECT_EQ(log.count(log_level::nfo, "s t"), 1);
  // Other values give their text form.
  call_native(&log_info_fn, {value(qstring("q %1%")), value(2.5)});
  // The quotes surround the whole line because they are part of the format: the qstring's text
  // form is 'q %1%', with 2.5 filled in afterwards.
  EXPECT_EQ(log.count(log_level::nfo, "'q 2.5'"), 1);

  const std::size_t before = log.messages().size();
  // A collection may run at any allocation; its report is the collector's, not the builtins'.
  garbage_collector::get()->collect(0);
  // A wrong number of arguments raises while the text is being formatted, before anything reaches
  // the log, so no partial line appears.
  EXPECT_THROW(call_native(&log_info_fn, {text("%1%")}), boost::io::too_few_args);
  EXPECT_THROW(call_native(&log_info_fn, {text("%1%"), value(1), value(2)}), boost::io::too_many_args);
  EXPECT_EQ(log.messages().size(), before);  // nothing logged
  EXPECT_EQ(capture([] { call_native(&log_info_fn, {}); }).message, "not enough arguments");
}

}  // namespace
}  // namespace fenmoor::quillon
