/*
 * Checks when make_binary_expression and make_method_call compute their result while the tree is
 * being built. The tests pass in literals, locals and builtins, then inspect the dynamic type of
 * the returned node: a literal_node means the operation has already run and its value can be
 * compared, while a binary_expression_node or method_call_node means it was left for run time.
 * Errors raised during folding surface from the make call itself and are picked up through
 * capture. One test also compiles a folded node to see which object reaches the literal table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "quillon/dict.hpp"
#include "quillon/fold.hpp"
#include "quillon/list.hpp"
#include "quillon/tests/compiler_test_support.hpp"
#include "quillon/value_object.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {
namespace {

using vec2 = vector<int, 2>;
using vec3 = vector<int, 3>;

using test::builtin;
using test::capture;
using test::lit;
using test::local;

// Returns null for any other node type, so it doubles as the test for "was folded". The pointer is
// borrowed: the ast_ptr must outlive it.
const literal_node* as_literal(const ast_ptr& node) { return dynamic_cast<const literal_node*>(node.get()); }

// Calling an object is a method call under this name, so vec(1, 2) is built from builtin("vec"),
// op_call() and two positional arguments.
qstring op_call() { return qstring::predefined(pn::op_call); }

TEST(fold, operator_table) {
  // Int division drops the fraction (7 / 2 is 3), while mixing 1.5 with an int gives 2.5. The rows
  // with equal operands separate le from lt and ge from gt.
  const struct {
    value a;
    op o;
    value b;
    value expected;
  } cases[] = {
      {value(7), op::add, value(5), value(12)},
      {value(7), op::subtract, value(5), value(2)},
      {value(7), op::multiply, value(5), value(35)},
      {value(7), op::divide, value(2), value(3)},
      {value(7), op::mod, value(5), value(2)},
      {value(6), op::bit_or, value(3), value(7)},
      {value(6), op::bit_and, value(3), value(2)},
      {value(6), op::bit_xor, value(3), value(5)},
      {value(1), op::left_shift, value(4), value(16)},
      {value(16), op::right_shift, value(2), value(4)},
      {value(1.5), op::add, value(1), value(2.5)},
      {value(3), op::eq, value(3), value(true)},
      {value(3), op::ne, value(3), value(false)},
      {value(1), op::lt, value(2), value(true)},
      {value(3), op::le, value(3), value(true)},
      {value(4), op::le, value(3), value(false)},
      {value(3), op::gt, value(2), value(true)},
      {value(3), op::ge, value(3), value(true)},
      {value(2), op::ge, value(3), value(false)},
  };
  for (const auto& c : cases) {
    ast_ptr folded = make_binary_expression(lit(c.a), c.o, lit(c.b));
    const literal_node* l = as_literal(folded);
    ASSERT_NE(l, nullptr) << c.a << " op " << static_cast<int>(c.o);
    // The tag is checked apart from the value, so a result of the wrong type fails however ==
    // treats mixed types.
    EXPECT_EQ(l->get().tag(), c.expected.tag()) << c.a << " op " << static_cast<int>(c.o);
    EXPECT_EQ(l->get(), c.expected) << c.a << " op " << static_cast<int>(c.o);
  }
}

TEST(fold, nested_constants_fold_variables_do_not) {
  // 1 + 2 * 3 is one literal 7.
  ast_ptr e = make_binary_expression(lit(1), op::add, make_binary_expression(lit(2), op::multiply, lit(3)));
  // The inner call has already become the literal 6 when the outer one is made, so the outer sums
  // two literals, 1 + 6.
  ASSERT_NE(as_literal(e), nullptr);
  EXPECT_EQ(as_literal(e)->get(), value(7));
  // x + 1 with a local x stays an expression.
  EXPECT_NE(dynamic_cast<binary_expression_node*>(make_binary_expression(local(0), op::add, lit(1)).get()), nullptr);
  // An operator outside 0 to 15 is never folded.
  EXPECT_NE(dynamic_cast<binary_expression_node*>(make_binary_expression(lit(1), op::negate, lit(1)).get()), nullptr);
}

TEST(fold, comparisons_use_only_eq_and_lt) {
  // ge on objects asks the right operand's op_lt, then the left's op_eq.
  auto a = test::make_probe({{"op_eq", value(true)}, {"op_lt", value(false)}});
  // The op_eq answers differ on purpose: a >= b is true only if a is the one asked, since b would
  // answer false.
  auto b = test::make_probe({{"op_eq", value(false)}, {"op_lt", value(false)}});
  ast_ptr folded = make_binary_expression(lit(value(a)), op::ge, lit(value(b)));
  ASSERT_NE(as_literal(folded), nullptr);
  EXPECT_EQ(as_literal(folded)->get(), value(true));
  // Comparing whole logs also proves that each probe was called exactly once.
  EXPECT_EQ(b->calls, std::vector<std::string>{"op_lt"});
  EXPECT_EQ(a->calls, std::vector<std::string>{"op_eq"});
}

TEST(fold, failures_propagate_and_invalid_results_are_refused) {
  EXPECT_TRUE(capture([] { make_binary_expression(lit(1), op::add, lit(value(qstring("s")))); }).thrown);
  // A constexpr callee answering the invalid value.
  class broken : public object {
  public:
    value call_method(const gc_ptr<execution_context>&, const qstring&, const argument_list&) override { return value(); }
    // Saying yes to every name lets the fold go ahead and reach the invalid result.
    bool is_constexpr_method(const qstring&) const override { return true; }
  };
  EXPECT_EQ(capture([] { make_method_call(lit(value(gc_new<broken>())), op_call(), argument_spec()); }).message,
            "invalid value error");
}

TEST(fold, evaluable_builtins_fold_others_stay_calls) {
  argument_spec two;
  two.add_positional(lit(1));
  two.add_positional(lit(2));
  ast_ptr v = make_method_call(builtin("vec"), op_call(), two);
  ASSERT_NE(as_literal(v), nullptr);
  // The parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(as_literal(v)->get().extract<vec2>(), (vec2{1, 2}));

  argument_spec minus3;
  minus3.add_positional(lit(-3));
  // A constant argument is not enough: abs(-3) stays a call, unlike vec(1, 2) above.
  EXPECT_NE(dynamic_cast<method_call_node*>(make_method_call(builtin("abs"), op_call(), minus3).get()), nullptr);

  // f(1, x) is not folded, nor is a call with a non-constant keyword value.
  argument_spec with_local;
  with_local.add_positional(lit(1));
  with_local.add_positional(local(0));
  EXPECT_NE(dynamic_cast<method_call_node*>(make_method_call(builtin("vec"), op_call(), with_local).get()), nullptr);
  argument_spec keyword;
  keyword.set_keyword(qstring("k"), local(0));
  EXPECT_NE(dynamic_cast<method_call_node*>(make_method_call(builtin("dict"), op_call(), keyword).get()), nullptr);
  // Nor is a method the object does not declare evaluable.
  EXPECT_NE(dynamic_cast<method_call_node*>(make_method_call(builtin("vec"), qstring("other"), two).get()), nullptr);
}

TEST(fold, calls_with_star_arguments_are_not_folded) {
  // Folding would drop the expanded arguments; the call must stay a call.
  for (bool double_star : {false, true}) {
    // Both operands are literals, so only the star or double_star slot can be what prevents
    // folding.
    argument_spec args;
    args.add_positional(lit(4));
    (double_star ? args.double_star : args.star) = lit(5);
    ast_ptr call = make_method_call(builtin("list"), op_call(), args);
    EXPECT_EQ(as_literal(call), nullptr);
  }
}

TEST(fold, constant_list_and_dict_literals_are_one_shared_object) {
  ast_ptr list_builtin = builtin("list");
  argument_spec empty;
  ast_ptr empty_list = make_method_call(list_builtin, op_call(), empty);
  ASSERT_NE(as_literal(empty_list), nullptr);
  gc_ptr<list_object> l = as_literal(empty_list)->get().to_ptr<list_object>();
  ASSERT_TRUE(l);
  EXPECT_EQ(l->size(), 0u);

  // Compiled, the object is the literal-table entry itself: every run pushes the same list.
  code_builder b;
  empty_list->compile(b);
  gc_ptr<code> c = b.finish();
  // This compares pointers, so an equal but separate empty list would fail.
  EXPECT_EQ(c->values()[0].to_ptr<list_object>(), l);

  argument_spec pairs;
  // Positional arguments pair up as key and value, giving 1 -> 2; the keyword adds "k" -> 3, hence
  // two entries from three arguments.
  pairs.add_positional(lit(1));
  pairs.add_positional(lit(2));
  pairs.set_keyword(qstring("k"), lit(3));
  ast_ptr d = make_method_call(builtin("dict"), op_call(), pairs);
  ASSERT_NE(as_literal(d), nullptr);
  gc_ptr<dict_object> dict = as_literal(d)->get().to_ptr<dict_object>();
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->size(), 2u);
  EXPECT_EQ(dict->lookup(value(1)), value(2));
  EXPECT_EQ(dict->lookup(value(qstring("k"))), value(3));
}

}  // namespace
}  // namespace fenmoor::quillon
