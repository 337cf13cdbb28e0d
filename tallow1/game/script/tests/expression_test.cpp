/*
 * Builds expression nodes by hand, without the parser, and checks both the tree itself and its
 * evaluation. The first half covers the constructor, which replaces a malformed node by the
 * constant 0 and folds operators over constants, then copying, saving and reading back. The second
 * half evaluates nodes against the variables of the shared script host, which tests set and
 * inspect through var(). Data errors during evaluation are logged and give the null object, so
 * many tests place a log_capture before the step that fails and then count its messages.
 */
#include <cmath>
#include <stdexcept>
#include <vector>

#include "quillon/list.hpp"
#include "quillon/string_object.hpp"
#include "tallow1/game/script/tests/script_test_support.hpp"

namespace fenmoor::tallow::test {
namespace {

using quillon::value;
using et = expression_type;

expression int_constant(int i) { return constant(value(i)); }
// Passes the invalid value because these operators must not carry one. With two constant operands
// the result is usually already a folded constant, so tests that need a live operator pass
// variables.
expression binary(et type, expression a, expression b) { return expression(type, value(), {a, b}); }

using expression_tree_test = script_test;

TEST_F(expression_tree_test, wrong_shapes_are_logged_and_become_constant_zero) {
  struct shape_case {
    // A plain integer rather than the enumeration, so that rows can hold numbers such as -1 and 27
    // that name no type.
    std::int32_t type;
    value v;
    int operands;
    // Text of the condition that fails, as it appears in the log; it tells which check refused the
    // node.
    const char* failed_test;
  };
  const std::vector<shape_case> cases = {
      {4, value(5), 1, "!this->v.is_valid()"},  // the value test comes before the count test
      {12, value(), 1, "this->subexpressions.size() == 2"},
      {27, value(), 0, "!\"Illegal expression type\""},
      {-1, value(), 0, "!\"Illegal expression type\""},
      {1, value(3), 0, "this->v.get_type() == value_type::qstring"},
      {0, value(1), 1, "this->subexpressions.empty()"},
      {2, name_value("a"), 2, "this->subexpressions.size() == 1"},
      {11, value(), 2, "this->subexpressions.size() == 3"},
      {26, value(), 1, "this->v.get_type() == value_type::qstring"},
  };
  for (const shape_case& c : cases) {
    log_capture log;
    // The operands are equal copies of one valid variable node, so just their number, the type or
    // the value can be wrong.
    const expression e(c.type, c.v, std::vector<expression>(c.operands, variable("x")));
    EXPECT_EQ(log.count(log_level::err, std::string("Expression test '") + c.failed_test + "' failed."), 1) << c.type;
    // The node is replaced as a whole: type, value and operands are all reset, leaving nothing of
    // the bad input behind.
    EXPECT_EQ(e.type, 0);
    EXPECT_TRUE(e.v.is_int() && e.v.to_int() == 0);
    EXPECT_TRUE(e.subexpressions.empty());
  }
}

TEST_F(expression_tree_test, valid_shapes_are_accepted_without_a_message) {
  log_capture log;
  const expression call(et::call, name_value("f"), {variable("a"), variable("b"), variable("c")});
  // A constant may hold the invalid value, whereas variables and calls need a qstring as their
  // name.
  const expression invalid_constant = constant(value());
  const expression named(et::variable, name_value("x"));
  EXPECT_EQ(call.type, 26);
  EXPECT_EQ(call.subexpressions.size(), 3u);
  EXPECT_TRUE(invalid_constant.v.is_invalid());
  EXPECT_EQ(named.type, 1);
  EXPECT_TRUE(log.snapshot().empty());
}

TEST_F(expression_tree_test, foldable_nodes_over_constants_fold) {
  const expression sum = binary(et::add, int_constant(2), int_constant(3));
  ASSERT_TRUE(sum.is_constant());
  EXPECT_EQ(sum.v.to_int(), 5);

  const expression open = binary(et::add, int_constant(2), variable("x"));
  EXPECT_EQ(open.type, 12);
  // Reading a variable creates it, so an empty table proves that x was not read while the node was
  // built.
  EXPECT_TRUE(default_script_host().vars.empty());  // nothing was evaluated

  // Bottom-up: 2 * 3 + x keeps the constant 6 as its left operand.
  const expression tree = binary(et::add, binary(et::multiply, int_constant(2), int_constant(3)), variable("x"));
  ASSERT_EQ(tree.type, 12);
  EXPECT_TRUE(tree.subexpressions[0].is_constant());
  EXPECT_EQ(tree.subexpressions[0].v.to_int(), 6);

  // A failing fold is logged and folds to the null object.
  log_capture log;
  // The fold runs inside the constructor, so the capture has to exist before this line to see the
  // type error.
  const expression bad = binary(et::subtract, constant(name_value("a")), int_constant(1));
  ASSERT_TRUE(bad.is_constant());
  EXPECT_TRUE(bad.v.is_null_object());
  EXPECT_GE(log.count(log_level::err, "type error"), 1);
}

TEST_F(expression_tree_test, calls_are_never_folded) {
  int calls = 0;
  // The handler captures nothing and reaches the local count through this static pointer.
  static int* counter = nullptr;
  counter = &calls;
  set_builtin_handler([](const qstring&, const quillon::argument_list& args) -> value {
    ++*counter;
    return value(std::abs(args.get(0).to_int()));
  });
  const expression call(et::call, name_value("abs"), {int_constant(-3)});
  EXPECT_EQ(call.type, 26);
  // Building the node did not call the handler even though its operand is constant. The two
  // evaluations below call it once each, so no result is remembered either.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(call.evaluate().to_int(), 3);
  EXPECT_EQ(call.evaluate().to_int(), 3);
  EXPECT_EQ(calls, 2);
}

TEST_F(expression_tree_test, copies_are_deep) {
  const expression original = binary(et::add, variable("a"), variable("b"));
  expression copy = original;
  // Replacing and removing operands in the copy must leave the original at two operands with a
  // variable first.
  copy.subexpressions[0] = int_constant(9);
  copy.subexpressions.pop_back();
  EXPECT_EQ(original.subexpressions.size(), 2u);
  EXPECT_EQ(original.subexpressions[0].type, 1);

  // Assigning a node's own operand to it keeps the operand's contents.
  expression outer = binary(et::add, binary(et::multiply, variable("p"), variable("q")), variable("r"));
  // The source lives inside the target, so an assignment that cleared the old operands before
  // copying would lose p * q.
  outer = outer.subexpressions[0];
  EXPECT_EQ(outer.type, 14);
  EXPECT_EQ(outer.subexpressions[1].v.to_qstring(), qstring("q"));
  outer = outer;
  EXPECT_EQ(outer.type, 14);
}

TEST_F(expression_tree_test, saved_form_round_trips_in_both_encodings) {
  // The variables c and x keep the conditional and the sum from folding, so the saved tree has
  // nested nodes as well as double, string and boolean constants.
  const expression tree(et::conditional, value(),
                        {variable("c"), binary(et::add, variable("x"), constant(value(2.5))),
                         expression(et::call, name_value("f"), {constant(name_value("s")), constant(value(true))})});
  for (const int mode : {serializer::binary_mode, serializer::text_mode}) {
    const expression back = round_trip(tree, mode);
    ASSERT_EQ(back.type, 11) << mode;
    ASSERT_EQ(back.subexpressions.size(), 3u);
    EXPECT_EQ(back.subexpressions[0].v.to_qstring(), qstring("c"));
    const expression& sum = back.subexpressions[1];
    ASSERT_EQ(sum.type, 12);
    EXPECT_DOUBLE_EQ(sum.subexpressions[1].v.to_double(), 2.5);
    const expression& call = back.subexpressions[2];
    ASSERT_EQ(call.type, 26);
    EXPECT_EQ(call.v.to_qstring(), qstring("f"));
    ASSERT_EQ(call.subexpressions.size(), 2u);
    EXPECT_EQ(call.subexpressions[0].v.to_qstring(), qstring("s"));
    EXPECT_TRUE(call.subexpressions[1].v.to_bool());
  }
}

TEST_F(expression_tree_test, saved_node_of_bad_shape_reads_back_as_constant_zero) {
  // A hand-made node: type 4 (logical not) with no operand and a value.
  expression bad;
  // Fields are set directly because the checking constructor would already have replaced this
  // node. The message counted below therefore comes from reading it back, and it is a single one
  // although the operand count is wrong too.
  bad.type = 4;
  bad.v = value(7);
  log_capture log;
  const expression back = round_trip(bad, serializer::text_mode);
  EXPECT_EQ(log.count(log_level::err, "Expression test '!this->v.is_valid()' failed."), 1);
  EXPECT_TRUE(back.is_constant());
  EXPECT_EQ(back.v.to_int(), 0);

  // A saved type beyond 32 bits fails the read.
  std::string stream;
  {
    serializer out(stream, "test", serializer::text_mode);
    // 2^40 cannot fit a 32-bit type. The value and an empty operand array follow it, so the number
    // is the one thing wrong with the record.
    out.write(std::int64_t{1} << 40);
    out.write(value());
    out.encoder().begin_array();
    out.encoder().end_array();
    out.finish();
  }
  deserializer in(stream, qstring("test"), "test stream");
  expression target;
  EXPECT_EQ(failure_of([&] { read_expression(in, target); }), "Signed integer out of range for type");
}

TEST_F(expression_tree_test, eval_property_evaluates_or_answers_the_default) {
  property_table table;
  table.emplace(qstring("speed"), binary(et::add, variable("base"), int_constant(1)));
  var("base") = value(4);
  EXPECT_EQ(eval_property(table, qstring("speed"), value(0)).to_int(), 5);
  EXPECT_EQ(eval_property(table, qstring("missing"), value(42)).to_int(), 42);
  // Asking for the missing name must not add an entry to the table.
  EXPECT_EQ(table.size(), 1u);
}

// --- evaluation ---------------------------------------------------------------------------

using expression_evaluation_test = script_test;

TEST_F(expression_evaluation_test, variables_are_created_as_zero_when_read) {
  EXPECT_EQ(variable("fresh").evaluate().to_int(), 0);
  // This count has to come before the lookup with [] below, which would itself create a missing
  // entry.
  ASSERT_EQ(default_script_host().vars.count(qstring("fresh")), 1u);
  EXPECT_EQ(default_script_host().vars[qstring("fresh")].to_int(), 0);
}

TEST_F(expression_evaluation_test, once_fires_once_until_rearmed) {
  // The memory is the variable intro, not the node: the first evaluation answers 1, later ones are
  // falsy, and setting the variable back to 0 arms it again.
  const expression once(et::once, name_value("intro"));
  EXPECT_EQ(once.evaluate().to_int(), 1);
  EXPECT_FALSE(once.evaluate());
  EXPECT_FALSE(once.evaluate());
  var("intro") = value(0);
  EXPECT_TRUE(once.evaluate());
}

TEST_F(expression_evaluation_test, increments_and_operand_order) {
  var("x") = value(1);
  // x++ + x: operand 1 first (1), then x++ (1, x becomes 2).
  const expression sum = binary(et::add, expression(et::post_increment, name_value("x")), variable("x"));
  EXPECT_EQ(sum.evaluate().to_int(), 2);
  EXPECT_EQ(var("x").to_int(), 2);
  EXPECT_EQ(expression(et::pre_increment, name_value("x")).evaluate().to_int(), 3);
  EXPECT_EQ(expression(et::post_decrement, name_value("x")).evaluate().to_int(), 3);
  EXPECT_EQ(expression(et::pre_decrement, name_value("x")).evaluate().to_int(), 1);

  // Incrementing a string is a type error: logged, null, variable unchanged.
  var("s") = name_value("abc");
  log_capture log;
  EXPECT_TRUE(expression(et::pre_increment, name_value("s")).evaluate().is_null_object());
  EXPECT_EQ(var("s").to_qstring(), qstring("abc"));
  EXPECT_EQ(log.count(log_level::err, "type error: not an integer"), 1);
}

TEST_F(expression_evaluation_test, assignment_of_a_failing_operand_stores_null) {
  var("y") = name_value("text");
  log_capture log;
  const expression assign(et::assign, name_value("x"), {binary(et::subtract, variable("y"), int_constant(1))});
  // The failed subtraction gives null, and the assignment stores and returns that null without a
  // second message.
  EXPECT_TRUE(assign.evaluate().is_null_object());
  EXPECT_TRUE(var("x").is_null_object());
  EXPECT_EQ(log.count(log_level::err, "type error"), 1);
}

TEST_F(expression_evaluation_test, arithmetic_and_comparison_table) {
  var("L") = value();
  struct case_t {
    et type;
    value left;
    value right;
    value expected;  // the invalid value here: the null object is expected (a logged failure)
  };
  const value a = name_value("a");
  // Integer division rounds down and the remainder takes the sign of the divisor: -7 / 2 is -4
  // with remainder 1, since 2 * -4 + 1 = -7, and 7 % -2 is -1, since -2 * -4 - 1 = 7. The wrapping
  // product is 2^30 * 4 = 2^32, whose low 32 bits are 0. Adding a number to a string appends its
  // text, but a string added to a number fails.
  const std::vector<case_t> cases = {
      {et::add, a, value(5), name_value("a5")},
      {et::add, a, name_value("bc"), name_value("abc")},
      {et::add, value(5), a, value()},
      {et::divide, value(7), value(2), value(3)},
      {et::divide, value(-7), value(2), value(-4)},
      {et::divide, value(7.0), value(2), value(3.5)},
      {et::divide, value(7), value(2.0), value(3.5)},
      {et::modulus, value(-7), value(2), value(1)},
      {et::modulus, value(7), value(-2), value(-1)},
      {et::modulus, value(7.0), value(2), value()},
      {et::multiply, value(0x40000000), value(4), value(0)},  // wraps
      {et::equal, name_value("abc"), value(2.0), value()},     // a double forces numbers
      {et::equal, name_value("abc"), value(1), value(false)},
      {et::equal, value(true), value(1), value(false)},
      {et::equal, value(2), value(2.0), value(true)},
      {et::less, value(1), a, value(true)},  // by type number
      {et::less, a, value(1), value(false)},
      {et::less, name_value("ab"), name_value("abc"), value(true)},
      {et::less_equal, value(2), value(2), value(true)},
      {et::greater, value(3), value(2), value(true)},
      {et::greater_equal, value(2), value(3), value(false)},
      {et::not_equal, value(2), value(3), value(true)},
  };
  for (const case_t& c : cases) {
    log_capture log;
    // Through variables, so nothing folds and evaluation order applies.
    var("L") = c.left;
    var("R") = c.right;
    const value result = binary(c.type, variable("L"), variable("R")).evaluate();
    const auto label = ::testing::Message() << static_cast<int>(c.type) << " " << c.left << " " << c.right;
    if (c.expected.is_invalid()) {
      EXPECT_TRUE(result.is_null_object()) << label << " gave " << result;
      // Exactly one message for a failure, and none at all for a success in the branch below.
      EXPECT_EQ(log.count(log_level::err, "error"), 1) << label;
    } else {
      // The kind is compared separately so that an integer 3 and a double 3.0 count as different
      // results, whatever == makes of them.
      EXPECT_EQ(result.kind(), c.expected.kind()) << label << " gave " << result;
      EXPECT_TRUE(result == c.expected) << label << " gave " << result;
      EXPECT_TRUE(log.snapshot().empty()) << label;
    }
  }
}

TEST_F(expression_evaluation_test, logical_operators_short_circuit) {
  var("n") = value(0);
  // Serves as a probe: n rises if this operand is evaluated, so n staying 0 proves that it was
  // skipped.
  const expression bump(et::pre_increment, name_value("n"));
  EXPECT_FALSE(binary(et::logical_and, int_constant(0), bump).evaluate().to_bool());
  EXPECT_TRUE(binary(et::logical_or, int_constant(1), bump).evaluate().to_bool());
  EXPECT_EQ(var("n").to_int(), 0);
  // The left operand is the integer 0, yet the answer is a boolean and not that operand.
  EXPECT_TRUE(binary(et::logical_and, variable("n"), bump).evaluate().is_bool());

  // A failing operand is null, which is falsy.
  var("s") = name_value("s");
  log_capture log;
  // The subtraction fails and gives null, but the operator turns it into a plain false, so the
  // error does not spread further.
  const value r = binary(et::logical_and, binary(et::subtract, variable("s"), int_constant(1)), int_constant(1)).evaluate();
  EXPECT_EQ(r.kind(), quillon::value_kind::boolean);
  EXPECT_FALSE(r.to_bool());
  EXPECT_EQ(log.count(log_level::err, "type error"), 1);

  // Conditional evaluates only the chosen branch; NaN is truthy.
  var("n") = value(0);
  var("c") = value(std::nan(""));
  // The probe stands in the branch not chosen, so n must still be 0 afterwards.
  const expression pick(et::conditional, value(), {variable("c"), int_constant(1), bump});
  EXPECT_EQ(pick.evaluate().to_int(), 1);
  EXPECT_EQ(var("n").to_int(), 0);
  EXPECT_TRUE(expression(et::logical_not, value(), {variable("n")}).evaluate().to_bool());
}

TEST_F(expression_evaluation_test, index_checks_type_and_range) {
  var("list") = value(quillon::list_object::make({value(10), value(20)}));
  EXPECT_EQ(binary(et::index, variable("list"), int_constant(1)).evaluate().to_int(), 20);
  // One step outside each end of the two-element list: -1 does not count from the back, and 2 is
  // the size itself.
  for (const int i : {-1, 2}) {
    log_capture log;
    EXPECT_TRUE(binary(et::index, variable("list"), int_constant(i)).evaluate().is_null_object());
    EXPECT_EQ(log.count(log_level::err, "list access out of range"), 1) << i;
  }
  // Both operands below are constants, so the capture must be in place before the node is built;
  // the single error is caught whether it arises while folding or while evaluating.
  log_capture log;
  EXPECT_TRUE(binary(et::index, int_constant(3), int_constant(0)).evaluate().is_null_object());
  EXPECT_EQ(log.count(log_level::err, "type error: not an object"), 1);
}

TEST_F(expression_evaluation_test, attributes_of_objects) {
  var("s") = quillon::make_string_value(istring("hello"));
  log_capture log;
  // Objects without the attribute fail as the object protocol does.
  EXPECT_TRUE(expression(et::get_attribute, name_value("nothing"), {variable("s")}).evaluate().is_null_object());
  EXPECT_EQ(log.count(log_level::err, "attribute not found: nothing"), 1);
  EXPECT_TRUE(expression(et::get_attribute, name_value("x"), {int_constant(1)}).evaluate().is_null_object());
  EXPECT_EQ(log.count(log_level::err, "type error: not an object"), 1);

  var("list") = value(quillon::list_object::make({value(1), value(2), value(3)}));
  EXPECT_EQ(expression(et::get_attribute, name_value("size"), {variable("list")}).evaluate().to_int(), 3);
}

TEST_F(expression_evaluation_test, calls_reach_the_builtin_handler) {
  log_capture log;
  // The same node is evaluated again after a handler is set, which shows that the handler is
  // looked up at each evaluation and not when the node is built.
  const expression call(et::call, name_value("missing"), {int_constant(1)});
  EXPECT_TRUE(call.evaluate().is_null_object());
  EXPECT_EQ(log.count(log_level::err, "Unknown function: missing"), 1);

  // An error that is no data error leaves the evaluation.
  set_builtin_handler([](const qstring&, const quillon::argument_list&) -> value { throw std::out_of_range("argument"); });
  // Only data errors are turned into a logged null; this exception passes through to the caller.
  EXPECT_THROW(call.evaluate(), std::out_of_range);

  // Answers the name followed by the argument count, so f with two arguments gives "f2" and shows
  // that both reach the handler.
  set_builtin_handler([](const qstring& name, const quillon::argument_list& args) -> value {
    return value(qstring(name.text() + std::to_string(args.size())));
  });
  EXPECT_EQ(expression(et::call, name_value("f"), {int_constant(1), variable("z")}).evaluate().to_qstring(), qstring("f2"));
}

}  // namespace
}  // namespace fenmoor::tallow::test
