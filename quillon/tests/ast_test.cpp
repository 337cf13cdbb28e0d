/*
 * Tests syntax-tree nodes on their own: which children may be missing, which nodes can be assigned
 * to, which references they hand to the collector and how they evaluate directly. Direct
 * evaluation passes continuations: execute returns the next invocation rather than a value, and
 * evaluate keeps calling the target until a sink has received the result. The evaluation tests
 * share a fixture with one global table and two chained frames.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/garbage_collector.hpp"
#include "quillon/ast.hpp"
#include "quillon/fold.hpp"
#include "quillon/stack_frame.hpp"
#include "quillon/tests/compiler_test_support.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {
namespace {

using test::capture;
using test::global;
using test::lit;
using test::local;
using test::nothing;
using test::stmt;

// --- construction, sharing and assignment targets -----------------------------------------------

TEST(ast, literal_refuses_the_invalid_value) {
  test::caught c = capture([] { make_node<literal_node>(value()); });
  // The error carries the refused value along, so the test can tell an attached invalid value from
  // no attachment.
  EXPECT_EQ(c.message, "invalid value error");
  ASSERT_TRUE(c.attached.has_value());
  EXPECT_TRUE(c.attached->is_invalid());
}

TEST(ast, only_optional_children_may_be_null) {
  EXPECT_EQ(capture([] { make_node<return_node>(ast_ptr()); }).message, "missing syntax-tree node");
  EXPECT_EQ(capture([] { make_node<if_node>(lit(1), nothing(), ast_ptr()); }).message, "missing syntax-tree node");
  argument_spec holey;
  // Put into the vector directly instead of through add_positional, so the refusal has to come
  // from building the node.
  holey.positional.push_back(ast_ptr());
  EXPECT_TRUE(capture([&] { make_node<method_call_node>(holey, lit(1), qstring("m")); }).thrown);
  // Documented as optional: the object of an attribute, a receiver, the else part of a loop.
  EXPECT_FALSE(capture([] { make_node<attribute_node>(qstring("n"), ast_ptr()); }).thrown);
  EXPECT_FALSE(capture([] { make_node<method_call_node>(argument_spec(), ast_ptr(), qstring("m")); }).thrown);
  EXPECT_FALSE(capture([] { make_node<while_node>(lit(1), nothing(), ast_ptr()); }).thrown);
}

TEST(ast, shared_node_lives_until_every_user_is_gone) {
  // A weak pointer watches the node without keeping it alive; a counted one would hide the moment
  // it is freed.
  weak_gc_ptr<ast_node> watch;
  ast_ptr tree1, tree2;
  {
    ast_ptr shared = lit(5);
    watch = weak_gc_ptr<ast_node>(shared);
    tree1 = stmt(shared);
    // The local variable keeps this sum from being folded into a new literal, which would drop the
    // reference to the shared node.
    tree2 = make_binary_expression(local(0), op::add, shared);
  }
  EXPECT_FALSE(watch.expired());
  tree1.reset();
  EXPECT_FALSE(watch.expired());
  tree2.reset();
  // No collection runs between the last reset and this check, so the node must go as soon as its
  // reference count reaches zero.
  EXPECT_TRUE(watch.expired());
}

// The exception only says that the assignment is invalid; the reason is in the log, so it has to
// be searched for there.
bool logged_not_a_target(const test::log_lines& log) {
  for (const auto& [level, text] : log.messages())
    if (level == log_level::err && text.find(": not a legal assignment target.") != std::string::npos) return true;
  return false;
}

TEST(ast, only_variables_attributes_and_items_are_assignment_targets) {
  argument_spec no_args;
  const ast_ptr refused[] = {
      lit(5),
      make_node<unary_expression_node>(local(0), op::negate),
      make_node<binary_expression_node>(local(0), local(1), op::add),
      make_node<method_call_node>(no_args, local(0), qstring::predefined(pn::op_call)),
      nothing(),
  };
  for (const ast_ptr& target : refused) {
    // A new log for each target keeps a message about an earlier target from satisfying the check
    // for a later one.
    test::log_lines log;
    test::caught c = capture([&] { target->make_assignment(lit(1), std::nullopt); });
    EXPECT_EQ(c.message, "Invalid assignment.");
    EXPECT_FALSE(c.script_error);  // a parse_error
    EXPECT_TRUE(logged_not_a_target(log));
  }

  // A pointer dynamic_cast gives null for any other node type, so these checks pin the kind of
  // node that make_assignment builds.
  EXPECT_TRUE(dynamic_cast<global_variable_assignment_node*>(global(3)->make_assignment(lit(1), std::nullopt).get()));
  EXPECT_TRUE(dynamic_cast<local_variable_assignment_node*>(local(3)->make_assignment(lit(1), op::add).get()));
  ast_ptr attr = make_node<attribute_node>(qstring("n"), ast_ptr());
  EXPECT_TRUE(dynamic_cast<assignment_node*>(attr->make_assignment(lit(1), std::nullopt).get()));
  // A variable's augmented assignment becomes an ordinary assignment node, but an attribute's
  // keeps its operator in a node type of its own.
  auto augmented = attr->make_assignment(lit(1), op::subtract);
  ASSERT_TRUE(dynamic_cast<augmented_assignment_node*>(augmented.get()));
  EXPECT_EQ(dynamic_cast<augmented_assignment_node&>(*augmented).operation(), op::subtract);
}

TEST(ast, variable_augmented_assignment_with_literal_operands_stays_a_binary_expression) {
  // x op= v never folds: the variable is not a constant.
  ast_ptr node = global(1)->make_assignment(lit(2), op::multiply);
  auto& assign = dynamic_cast<global_variable_assignment_node&>(*node);
  EXPECT_TRUE(dynamic_cast<binary_expression_node*>(assign.assigned().get()));
}

// --- collector references -----------------------------------------------------------------------

std::vector<managed_object*> visited;
// A plain function can carry no state, so the visited pointers are gathered in a shared vector,
// which references_of clears before each walk.
void record_visit(base_ptr& p) { visited.push_back(p.get()); }

std::vector<managed_object*> references_of(ast_node& node) {
  visited.clear();
  node.visit_references(&record_visit);
  return visited;
}

TEST(ast, visit_references_order) {
  // Six separate nodes, because the check compares addresses: a node used twice could hide two
  // children visited in the wrong order.
  ast_ptr r = local(0), p1 = local(1), p2 = local(2), k = local(3), s = local(4), d = local(5);
  argument_spec args;
  args.add_positional(p1);
  args.add_positional(p2);
  args.set_keyword(qstring("k"), k);
  args.star = s;
  args.double_star = d;
  ast_ptr call = make_node<method_call_node>(args, r, qstring("m"));
  EXPECT_EQ(references_of(*call), (std::vector<managed_object*>{r.get(), p1.get(), p2.get(), k.get(), s.get(), d.get()}));

  // An async block hands on its body only; a while without else hands on no null.
  ast_ptr body = nothing();
  ast_ptr async = make_node<async_node>(body, std::vector<ast_ptr>{p1, p2});
  EXPECT_EQ(references_of(*async), std::vector<managed_object*>{body.get()});
  ast_ptr loop = make_node<while_node>(p1, body, ast_ptr());
  EXPECT_EQ(references_of(*loop), (std::vector<managed_object*>{p1.get(), body.get()}));

  // A literal hands on the object its value holds.
  auto obj = test::make_probe();
  ast_ptr literal = lit(value(obj));
  EXPECT_EQ(references_of(*literal), std::vector<managed_object*>{obj.get()});
  // An int literal holds no object, so there is nothing to hand on, not even a null pointer.
  EXPECT_TRUE(references_of(*lit(3)).empty());
}

// --- direct evaluation ----------------------------------------------------------------------------

// The end of an evaluation: records the value it is called with.
class sink : public object {
public:
  // The invocation returned here has no target to call. What stops the loop in evaluate is the
  // done flag, which must therefore be set in this call.
  invocation call(const argument_list& args) override {
    result = args.first();
    done = true;
    return invocation();
  }
  // The received value may be an object, so it has to be handed on for the collector to see it as
  // referenced from here.
  void visit_references(reference_visitor visitor) override { result.visit_references(visitor); }
  value result;
  bool done = false;
};

// A callable that answers the sum of its int arguments to the continuation it is given.
class adder : public object {
public:
  // The sum is not returned to the caller but sent on as the argument of a call to the
  // continuation, which arrives as a keyword argument. Without that keyword, get raises.
  invocation call(const argument_list& args) override {
    ++calls;
    std::int32_t sum = 0;
    for (const value& v : args.positional()) sum += v.to_int();
    return invocation(args.get(qstring::predefined(pn::continuation)), argument_list(value(sum)));
  }
  int calls = 0;
};

// Each step returns the next call instead of making it, so this loop drives the whole evaluation
// and the C++ stack does not deepen with the number of steps. Errors raised by a node or a target
// pass through to the caller.
value evaluate(const ast_ptr& node, const gc_ptr<stack_frame>& frame) {
  auto end = gc_new<sink>();
  invocation next = node->execute(frame, value(end));
  for (int steps = 0; !end->done; ++steps) {
    // ADD_FAILURE records the failure but does not leave the loop, so the break is needed to keep
    // an endless evaluation from hanging the test run.
    if (steps > 100) ADD_FAILURE() << "evaluation does not end";
    if (steps > 100) break;
    next = next.target.to_non_null_object_ptr()->call(next.arguments);
  }
  return end->result;
}

class direct_evaluation : public ::testing::Test {
protected:
  // Slot n holds 100 + n: outer covers slots 0 and 1, and inner starts at slot 2 with a single
  // value. A read from the wrong slot or frame therefore shows which one was used.
  void SetUp() override {
    globals = gc_new<global_table>();
    globals->variables = {value(10), value(11)};
    outer = gc_new<stack_frame>(globals, gc_ptr<stack_frame>(), 0);
    outer->values = {value(100), value(101)};
    inner = gc_new<stack_frame>(globals, outer, 2);
    inner->values = {value(102)};
  }
  gc_ptr<global_table> globals;
  gc_ptr<stack_frame> outer, inner;
};

TEST_F(direct_evaluation, reads) {
  EXPECT_EQ(evaluate(lit(7), inner), value(7));
  EXPECT_EQ(evaluate(global(1), inner), value(11));
  EXPECT_EQ(evaluate(local(2), inner), value(102));
  // Slot 1 lies below inner's first slot, 2, so the lookup has to move outwards, where it is index
  // 1 - 0 = 1.
  EXPECT_EQ(evaluate(local(1), inner), value(101));  // found in the enclosing frame
  EXPECT_EQ(evaluate(local(0), outer), value(100));
  EXPECT_THROW(evaluate(global(2), inner), std::exception);  // out of the table's range
  // Slot 5 would be index 5 - 2 = 3 of inner, which holds just one value.
  EXPECT_THROW(evaluate(local(5), inner), std::exception);
}

TEST_F(direct_evaluation, assignments) {
  EXPECT_EQ(evaluate(global(0)->make_assignment(lit(5), std::nullopt), inner), value(5));
  EXPECT_EQ(globals->variables[0], value(5));
  EXPECT_EQ(evaluate(local(1)->make_assignment(lit(6), std::nullopt), inner), value(6));
  // The write follows the frame chain as the read does: slot 1 belongs to outer, so the new value
  // has to land there although evaluation started in inner.
  EXPECT_EQ(outer->values[1], value(6));
  test::caught missing = capture([&] {
    gc_new<local_variable_assignment_helper>(inner, 2, value(gc_new<sink>()))->call(argument_list());
  });
  EXPECT_EQ(missing.message, "not enough arguments");
  // Operators are not evaluated directly.
  EXPECT_EQ(capture([&] { evaluate(local(2)->make_assignment(lit(2), op::add), inner); }).message,
            "ast_node::execute not implemented");
}

TEST_F(direct_evaluation, plain_call_collects_receiver_and_arguments) {
  auto f = gc_new<adder>();
  argument_spec args;
  args.add_positional(lit(1));
  args.add_positional(local(2));
  args.set_keyword(qstring("ignored"), lit(1000));  // keywords take no part in this path
  ast_ptr call = make_node<method_call_node>(args, lit(value(f)), qstring::predefined(pn::op_call));
  // The literal 1 plus 102 from slot 2. Had the keyword been counted, the sum would be 1103.
  EXPECT_EQ(evaluate(call, inner), value(103));
  EXPECT_EQ(f->calls, 1);
}

TEST_F(direct_evaluation, method_call_answers_a_bound_method) {
  argument_spec args;
  args.add_positional(lit(4));
  ast_ptr call = make_node<method_call_node>(args, global(0), qstring("m"));
  auto end = gc_new<sink>();
  // Stepped by hand rather than through evaluate, because the final target is a bound method that
  // cannot be called directly and would raise before its contents could be examined.
  invocation step = call->execute(inner, value(end));  // the receiver arrives
  step = step.target.to_non_null_object_ptr()->call(step.arguments);  // the argument arrives
  step = step.target.to_non_null_object_ptr()->call(step.arguments);  // the call itself
  gc_ptr<bound_method> bound = step.target.to_ptr<bound_method>();
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->receiver(), value(10));
  EXPECT_EQ(bound->method().text(), "m");
  EXPECT_EQ(step.arguments.get(0), value(4));
  // The original sink is handed on as the continuation, so whoever carries out the method knows
  // where to send the answer.
  EXPECT_EQ(step.arguments.get(qstring::predefined(pn::continuation)), value(end));
  EXPECT_EQ(capture([&] { bound->call(step.arguments); }).message, "not callable");
}

TEST_F(direct_evaluation, other_nodes_are_not_evaluated) {
  // The three children are literals that evaluate on their own, so the failure comes from the if
  // node itself.
  EXPECT_EQ(capture([&] { evaluate(make_node<if_node>(lit(1), lit(2), lit(3)), inner); }).message,
            "ast_node::execute not implemented");
}

}  // namespace
}  // namespace fenmoor::quillon
