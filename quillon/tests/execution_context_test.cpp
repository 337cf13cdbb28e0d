#include "quillon/execution_context.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include <boost/exception/diagnostic_information.hpp>
#include <string>

#include "quillon/class.hpp"
#include "quillon/dict.hpp"
#include "quillon/list.hpp"
#include "quillon/tests/interpreter_test_support.hpp"

namespace fenmoor::quillon {
namespace {

using test::assembler;
using test::capture;
using test::capture_context;
using test::log_lines;
using test::make_function;
using test::make_keeper;
using test::obj;
using test::raw_code;

class execution_context_test : public ::testing::Test {
protected:
  void SetUp() override { test::start_services(); }
};

value run_code(const gc_ptr<code>& c, const gc_ptr<global_context>& g = nullptr) {
  return execution_context::run(make_execution_context(g, c));
}

// The what() of a standard exception the call throws.
std::string std_error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const boost::exception&) {
    return "<a fenmoor error>";
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<nothing thrown>";
}

bool has_line_starting(const log_lines& log, int level, const std::string& prefix) {
  for (const auto& [l, t] : log.messages())
    if (l == level && t.rfind(prefix, 0) == 0) return true;
  return false;
}

// f(n, self): a recursion n deep through script calls; at the bottom it answers 0, or with `fail`
// it calls an int, which raises "type error: not an object".
gc_ptr<function> recursive_function(bool fail) {
  assembler a;
  a.local(0).lit(0).op(op::eq).op16(op::jump_if_false, 0);
  const std::uint16_t to_recursion = a.last_operand;
  if (fail)
    a.lit(1).call("op_call", 0);
  else
    a.lit(0).ret();
  a.patch(to_recursion);
  a.local(1).local(1).local(0).lit(1).op(op::subtract).call("op_call", 2).lit(1).op(op::add).ret();
  return make_function({{"n", null_object()}, {"self", null_object()}}, a.finish());
}

// ---------------------------------------------------------------------------------------------
// Stack and description

TEST_F(execution_context_test, stack_operations_and_description) {
  auto ctx = make_execution_context(nullptr, nullptr);
  EXPECT_EQ(ctx->describe(), "execution_context(\n  ip = 0\n  stack =\n  code = nullptr\n)");
  for (auto f : {+[](execution_context& c) { c.top(); }, +[](execution_context& c) { c.get(); },
                 +[](execution_context& c) { c.pop(); }}) {
    EXPECT_EQ(capture([&] { f(*ctx); }).message, "execution_context stack underflow");
  }
  {
    log_lines log;
    EXPECT_EQ(capture([&] { ctx->set(value(1)); }).message, "execution_context stack underflow");
    const auto logged = log.messages();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.front().first, log_level::err);
    EXPECT_EQ(logged.front().second, "Error in execution context: " + ctx->describe());
  }

  ctx->push(null_object());
  EXPECT_EQ(capture([&] { ctx->push(value()); }).message, "invalid value error");
  ctx->push(value(qstring("x")));
  ctx->set(value(2));
  EXPECT_EQ(ctx->get(), value(2));
  EXPECT_EQ(ctx->describe(), "execution_context(\n  ip = 0\n  stack =\n    (0) null\n    (1) 2\n  code = nullptr\n)");

  assembler a;
  a.lit(1).op(op::pop);
  ctx->code_object = a.finish();
  ctx->instruction_pointer = 3;
  const std::string text = ctx->describe();
  EXPECT_NE(text.find("  code =\n     000: literal [1]\n    >003: pop\n"), std::string::npos) << text;
  EXPECT_EQ(text.back(), ')');
  // A context without code finishes at once with null.
  EXPECT_EQ(execution_context::run(make_execution_context(nullptr, nullptr)), null_object());
  gc_ptr<execution_context> none;
  EXPECT_TRUE(execution_context::run(none).is_invalid());
}

// ---------------------------------------------------------------------------------------------
// Instructions

TEST_F(execution_context_test, operators_on_the_stack) {
  const struct {
    op o;
    value a, b, expected;
  } binary[] = {
      {op::add, value(2), value(3), value(5)},          {op::subtract, value(2), value(3), value(-1)},
      {op::multiply, value(4), value(3), value(12)},    {op::divide, value(7), value(2), value(3)},
      {op::bit_or, value(5), value(2), value(7)},       {op::left_shift, value(1), value(4), value(16)},
      {op::eq, value(2), value(2), value(true)},        {op::ne, value(2), value(2), value(false)},
      {op::lt, value(2), value(3), value(true)},        {op::le, value(3), value(3), value(true)},
      {op::gt, value(2), value(3), value(false)},       {op::ge, value(3), value(3), value(true)},
      {op::add, value(qstring("a")), value(qstring("b")), value(qstring("ab"))},
  };
  for (const auto& c : binary) {
    assembler a;
    a.lit(c.a).lit(c.b).op(c.o).ret();
    const value r = run_code(a.finish());
    EXPECT_EQ(r, c.expected) << op_name(static_cast<std::uint8_t>(c.o));
    EXPECT_EQ(r.tag(), c.expected.tag());
  }
  const struct {
    op o;
    value a, expected;
  } unary[] = {{op::negate, value(5), value(-5)},   {op::invert, value(0), value(-1)},
               {op::bool_not, value(0), value(true)}, {op::incr, value(1), value(2)},
               {op::decr, value(1), value(0)}};
  for (const auto& c : unary) {
    assembler a;
    a.lit(c.a).op(c.o).ret();
    EXPECT_EQ(run_code(a.finish()), c.expected) << op_name(static_cast<std::uint8_t>(c.o));
  }
  // ! answers the bool of the negated truth for every kind: numbers and bools in place, strings and
  // objects released.
  const struct {
    value v;
    bool negated;
  } truths[] = {{value(true), false},       {value(false), true},
                {value(0), true},           {value(-3), false},
                {value(0.0), true},         {value(-0.0), true},
                {value(2.5), false},        {value(std::numeric_limits<double>::quiet_NaN()), false},
                {value(qstring("")), true}, {value(qstring("a")), false},
                {null_object(), true},      {value(list_object::make({})), false}};
  for (const auto& c : truths) {
    assembler a;
    a.lit(c.v).op(op::bool_not).ret();
    const value r = run_code(a.finish());
    EXPECT_TRUE(r.is_bool() && r.to_bool() == c.negated) << c.v.to_string();
  }
}

TEST_F(execution_context_test, locals_jumps_and_loops) {
  // sum = 0; i = 1; while (i <= 10) { sum = sum + i; i = i + 1 }; return sum
  assembler a;
  a.lit(0).lit(1);
  const int loop = a.size();
  a.local(1).lit(10).op(op::le).op16(op::jump_if_false, 0);
  const std::uint16_t exit = a.last_operand;
  a.local(0).local(1).op(op::add).op16(op::store_local, 0).op(op::pop);
  a.local(1).op(op::incr).op16(op::store_local, 1).op(op::pop);
  a.op16(op::jump, loop);
  a.patch(exit);
  a.local(0).ret();
  EXPECT_EQ(run_code(a.finish()), value(55));

  // A store leaves the top in place.
  assembler s;
  s.lit(1).lit(2).op16(op::store_local, 0).ret();
  auto ctx = make_execution_context(nullptr, s.finish());
  EXPECT_EQ(ctx->execute(), value(2));
  ASSERT_EQ(ctx->stack.size(), 1u);
  EXPECT_EQ(ctx->stack[0], value(2));

  // Local indexes are checked against the stack: the array's range error, not a script error.
  for (op o : {op::store_local, op::load_local}) {
    assembler bad;
    bad.lit(1).op16(o, 1);
    EXPECT_EQ(std_error_of([&] { run_code(bad.finish()); }), "vector::at out of range");
  }
}

TEST_F(execution_context_test, swap_depths) {
  // Stack 1 2 3; swap n; ret answers the new top.
  const struct {
    int depth;
    int result;  // 0: "op::swap: out of range"
  } cases[] = {{1, 2}, {2, 1}, {0, 0}, {3, 0}, {0xFFFF, 0}};
  for (const auto& c : cases) {
    assembler a;
    a.lit(1).lit(2).lit(3).op16(op::swap, c.depth).ret();
    auto code = a.finish();
    if (c.result) {
      EXPECT_EQ(run_code(code), value(c.result)) << c.depth;
    } else {
      EXPECT_EQ(capture([&] { run_code(code); }).message, "op::swap: out of range") << c.depth;
    }
  }
}

TEST_F(execution_context_test, illegal_instructions_and_the_end_of_the_code) {
  for (int opcode : {35, 38, 40, 41, 48, 100, 255}) {
    auto ctx = make_execution_context(nullptr, raw_code({static_cast<std::uint8_t>(opcode)}));
    const auto e = capture_context([&] { ctx->execute(); });
    EXPECT_EQ(e.message, "illegal instruction") << opcode;
    EXPECT_EQ(e.context, ctx) << opcode;
    EXPECT_EQ(ctx->instruction_pointer, 1) << opcode;
  }

  // Empty code, a jump past the end and byte 42 finish with null; so does a u16 whose second byte
  // is missing (it reads as 42, making the target 5 + 42 * 256).
  for (const std::vector<std::uint8_t>& bytes : std::vector<std::vector<std::uint8_t>>{
           {}, {28, 0xFF, 0x00}, {42, 24}, {28, 5}}) {
    auto ctx = make_execution_context(nullptr, raw_code(bytes));
    EXPECT_EQ(ctx->execute(), null_object());
    EXPECT_EQ(ctx->instruction_pointer, static_cast<int>(bytes.size()));
    EXPECT_FALSE(ctx->running);
  }
  // A u16 that starts past the end is the code reader's error.
  EXPECT_EQ(capture([&] { run_code(raw_code({28})); }).message, "code::read_ushort out of bounds");

  // Count bytes past the end read as 42 too: 42 positional arguments are more than the stack holds.
  auto k = make_keeper();
  auto ctx = make_execution_context(nullptr, raw_code({23, 0, 0, 21, 0}, {obj(k)}, {"note"}));
  EXPECT_EQ(capture([&] { ctx->execute(); }).message, "stack underflow");
  EXPECT_EQ(ctx->instruction_pointer, 5);
  EXPECT_EQ(k->calls, 0);

  // At the end of its code a callee hands null to its caller, whose top it replaces.
  auto caller = make_execution_context(nullptr, raw_code({}));
  caller->push(value(7));
  auto callee = gc_new<execution_context>(nullptr, raw_code({}), caller);
  const value next = callee->execute();
  EXPECT_EQ(execution_context::context_of(next), caller.get());
  EXPECT_EQ(caller->get(), null_object());
}

TEST_F(execution_context_test, attributes_iteration_and_the_global_context_object) {
  auto list = list_object::make({null_object(), value(false), value(1)});
  {
    assembler a;
    a.lit(obj(list)).op(quillon::op::get_attr);
    a.b.write_identifier(qstring("size"));
    a.ret();
    EXPECT_EQ(run_code(a.finish()), value(3));
  }
  {
    // Count the elements; the null object and false are elements like any other.
    assembler a;
    a.lit(0).lit(obj(list)).op(op::iter);
    const int loop = a.size();
    a.op16(op::next, 0);
    const std::uint16_t done = a.last_operand;
    a.op(op::pop).local(0).op(op::incr).op16(op::store_local, 0).op(op::pop).op16(op::jump, loop);
    a.patch(done);
    a.op(op::pop).local(0).ret();
    EXPECT_EQ(run_code(a.finish()), value(3));
  }
  {
    auto cls = class_object::make();
    cls->add_member(qstring("hp"), class_member_storage_class::instance_variable, value(1));
    auto instance = cls->instantiate();
    assembler a;
    a.lit(obj(instance)).lit(5).op(op::set_attr);
    a.b.write_identifier(qstring("hp"));
    a.ret();
    EXPECT_EQ(run_code(a.finish()), value(5));
    EXPECT_EQ(instance->get_attribute(qstring("hp")), value(5));
  }
  // The operand of get_attr, set_attr, iter and next must be an object.
  for (op o : {op::get_attr, op::iter, op::next}) {
    assembler a;
    a.lit(3).op(o).byte(0).byte(0);
    a.b.write_identifier(qstring("size"));
    EXPECT_EQ(capture([&] { run_code(a.finish()); }).message, "type error: not an object") << int(o);
  }

  auto env = test::make_environment();
  auto g = global_context::make(env);
  assembler a;
  a.op(op::push_context).ret();
  auto code = a.finish();
  EXPECT_EQ(run_code(code), null_object());
  EXPECT_EQ(run_code(code, g).object_pointer(), g.get());
}

TEST_F(execution_context_test, globals_need_a_global_context) {
  auto env = test::make_environment();
  env->add_global(qstring("m.a"), value(1), nullptr);
  env->add_global(qstring("m.b"), value(2), nullptr);
  auto g = global_context::make(env);

  assembler a;
  a.op16(op::load_global, 1).lit(10).op(op::add).op16(op::store_global, 0).ret();
  auto code = a.finish();
  EXPECT_EQ(run_code(code, g), value(12));
  EXPECT_EQ(g->values[0], value(12));

  // Without one (a context started by a value operator, say) the access is a script error.
  for (op o : {op::load_global, op::store_global}) {
    assembler b;
    b.lit(1).op16(o, 0).ret();
    auto ctx = make_execution_context(nullptr, b.finish());
    const auto e = capture_context([&] { execution_context::run(gc_ptr<execution_context>(ctx)); });
    EXPECT_EQ(e.message, "global variable access without a global context");
    EXPECT_EQ(e.context, ctx);
  }
  // An index outside the table is the array's range error.
  assembler c;
  c.op16(op::load_global, 2).ret();
  EXPECT_EQ(std_error_of([&] { run_code(c.finish(), g); }), "vector::at out of range");
  // A global that holds the invalid value cannot be pushed.
  g->values[1] = value();
  EXPECT_EQ(capture([&] { run_code(code, g); }).message, "invalid value error");
}

TEST_F(execution_context_test, storing_a_global_keeps_the_value_on_the_stack_and_releases_the_old_one) {
  auto env = test::make_environment();
  env->add_global(qstring("m.a"), value(1), nullptr);
  auto g = global_context::make(env);
  const gc_ptr<list_object> old_value = list_object::make({value(1)});
  const gc_ptr<list_object> new_value = list_object::make({value(2)});
  const std::uint64_t old_held = old_value->ref_count;
  struct store_case {
    value stored;
    int index;
    bool underflow;     // nothing above the frame's locals to store
    std::string error;  // empty: the store succeeds and answers the value
  };
  const store_case cases[] = {
      {value(5), 0, false, ""},
      {value(qstring("s")), 0, false, ""},
      {obj(new_value), 0, false, ""},
      {value(2.5), 0, false, ""},
      {value(5), 1, false, "vector::at out of range"},
      {value(5), 0, true, "execution_context stack underflow"},
  };
  const std::uint64_t new_held = new_value->ref_count;  // the table's copy included
  for (const store_case& c : cases) {
    g->values[0] = obj(old_value);
    assembler a;
    if (!c.underflow) a.lit(c.stored);
    a.op16(op::store_global, c.index).ret();
    const gc_ptr<code> code = a.finish();
    if (c.error.empty()) {
      EXPECT_EQ(run_code(code, g), c.stored);
      EXPECT_EQ(g->values[0], c.stored);
      EXPECT_EQ(old_value->ref_count, old_held) << c.stored.to_string();
    } else if (c.underflow) {
      EXPECT_EQ(capture([&] { run_code(code, g); }).message, c.error);
      EXPECT_EQ(g->values[0].object_pointer(), old_value.get());
    } else {
      EXPECT_EQ(std_error_of([&] { run_code(code, g); }), c.error);
      EXPECT_EQ(g->values[0].object_pointer(), old_value.get());
    }
  }
  g->values[0] = value(0);
  EXPECT_EQ(old_value->ref_count, old_held);
  EXPECT_EQ(new_value->ref_count, new_held);
}

// ---------------------------------------------------------------------------------------------
// Calls

TEST_F(execution_context_test, call_counts_and_receivers) {
  auto k = make_keeper();
  // Receiver, then one argument: the counts must leave the receiver below the arguments.
  {
    assembler a;
    a.lit(obj(k)).lit(5).call("twice", 1).ret();
    EXPECT_EQ(run_code(a.finish()), value(10));
  }
  {
    assembler a;
    a.lit(5).call("twice", 1).ret();
    EXPECT_EQ(capture([&] { run_code(a.finish()); }).message, "stack underflow");
  }
  {
    // Spread flags count as one value each.
    assembler a;
    a.lit(obj(list_object::make())).lit(5).call("twice", 1, {}, true).ret();
    EXPECT_EQ(capture([&] { run_code(a.finish()); }).message, "stack underflow");
  }
  // A receiver that holds no object fails after the arguments were popped.
  for (const value& receiver : {value(3), null_object()}) {
    assembler a;
    a.lit(receiver).lit(5).call("op_call", 1).ret();
    auto ctx = make_execution_context(nullptr, a.finish());
    const auto e = capture_context([&] { ctx->execute(); });
    EXPECT_EQ(e.message, "type error: not an object");
    EXPECT_EQ(e.context, ctx);
    EXPECT_EQ(ctx->stack.size(), 1u);
  }
}

TEST_F(execution_context_test, keyword_and_spread_arguments) {
  auto k = make_keeper();
  {
    // The first keyword name pairs with the topmost value; a repeated name keeps its last value.
    assembler a;
    a.lit(obj(k)).lit(30).lit(20).lit(10).call("note", 0, {"b", "a", "b"}).ret();
    run_code(a.finish());
    EXPECT_EQ(k->last_args.size(), 0u);
    EXPECT_EQ(k->last_args.get(qstring("a")), value(20));
    EXPECT_EQ(k->last_args.get(qstring("b")), value(30));
  }
  auto spread_list = list_object::make({value(5), value(6)});
  auto spread_dict = dict_object::make();
  spread_dict->set(value(qstring("c")), value(3));
  {
    // receiver, **dict, b=2, *list, 1: positional 1 5 6; keywords b=2 c=3.
    assembler a;
    a.lit(obj(k)).lit(obj(spread_dict)).lit(2).lit(obj(spread_list)).lit(1);
    a.call("note", 1, {"b"}, true, true).ret();
    run_code(a.finish());
    ASSERT_EQ(k->last_args.size(), 3u);
    EXPECT_EQ(k->last_args.get(0), value(1));
    EXPECT_EQ(k->last_args.get(1), value(5));
    EXPECT_EQ(k->last_args.get(2), value(6));
    EXPECT_EQ(k->last_args.named_size(), 2u);
    EXPECT_EQ(k->last_args.get(qstring("b")), value(2));
    EXPECT_EQ(k->last_args.get(qstring("c")), value(3));
  }
  auto keyed_by_int = dict_object::make();
  keyed_by_int->set(value(1), value(1));
  auto repeating = dict_object::make();
  repeating->set(value(qstring("b")), value(9));
  const struct {
    value star, double_star;
    const char* message;
  } failures[] = {
      {value(4), obj(spread_dict), "type error: star argument is not a list"},
      {obj(spread_list), obj(spread_list), "type error: double-star argument is not a dict"},
      {obj(spread_list), obj(keyed_by_int), "type error: not a qstring"},
      {obj(spread_list), obj(repeating), "keyword argument given twice: b"},
  };
  for (const auto& f : failures) {
    assembler a;
    a.lit(obj(k)).lit(f.double_star).lit(2).lit(f.star).call("note", 0, {"b"}, true, true).ret();
    EXPECT_EQ(capture([&] { run_code(a.finish()); }).message, f.message);
  }
}

TEST_F(execution_context_test, script_calls_hand_over_instead_of_nesting) {
  // 100,000 nested script calls run in one native frame.
  auto f = recursive_function(false);
  argument_list args;
  args.push_back(value(100000));
  args.push_back(obj(f));
  EXPECT_EQ(call_method(obj(f), nullptr, qstring("op_call"), args), value(100000));

  // A failure at the bottom carries the innermost context, and dropping the error releases the
  // whole chain of callers without recursing through it.
  auto failing = recursive_function(true);
  args = argument_list();
  args.push_back(value(100000));
  args.push_back(obj(failing));
  auto e = capture_context([&] { call_method(obj(failing), nullptr, qstring("op_call"), args); });
  EXPECT_EQ(e.message, "type error: not an object");
  ASSERT_TRUE(e.context);
  EXPECT_EQ(e.context->code_object, failing->body());
  EXPECT_EQ(e.context->stack[0], value(0));
  int depth = 0;
  for (execution_context* c = e.context.get(); c; c = c->chained.get()) ++depth;
  EXPECT_EQ(depth, 100002);  // the calls, the first call's context and the top-level context
  e = {};

  // The receiver stays on the caller's stack during the call; the result replaces it.
  auto g = make_function({{"x", null_object()}}, assembler().local(0).lit(1).op(op::add).ret().finish());
  assembler a;
  a.lit(obj(g)).lit(4).call("op_call", 1);
  auto caller = make_execution_context(nullptr, a.ret().finish());
  const value handed = caller->execute();
  execution_context* callee = execution_context::context_of(handed);
  ASSERT_NE(callee, nullptr);
  EXPECT_EQ(callee->chained, caller);
  EXPECT_FALSE(caller->running);
  ASSERT_EQ(caller->stack.size(), 1u);
  EXPECT_EQ(caller->stack[0].object_pointer(), g.get());
  EXPECT_EQ(callee->execute().object_pointer(), caller.get());
  EXPECT_EQ(caller->get(), value(5));
  EXPECT_EQ(caller->execute(), value(5));

  // A value holding a context, answered by a context without a caller, is a handover too.
  auto second = make_execution_context(nullptr, assembler().lit(9).ret().finish());
  EXPECT_EQ(run_code(assembler().lit(obj(second)).ret().finish()), value(9));
}

TEST_F(execution_context_test, errors_carry_the_callee_context) {
  auto inner = make_function({}, assembler().lit(1).call("op_call", 0).ret().finish());
  auto outer = make_function({}, assembler().lit(obj(inner)).call("op_call", 0).ret().finish());
  const auto e = capture_context([&] { call_method(obj(outer), nullptr, qstring("op_call"), argument_list()); });
  EXPECT_EQ(e.message, "type error: not an object");
  ASSERT_TRUE(e.context);
  EXPECT_EQ(e.context->code_object, inner->body());
  EXPECT_EQ(e.context->chained->code_object, outer->body());

  // Errors of native methods pass through with the calling context attached, and the report
  // shows it.
  auto k = make_keeper();
  auto ctx = make_execution_context(nullptr, assembler().lit(obj(k)).call("fail", 0).ret().finish());
  try {
    ctx->execute();
    ADD_FAILURE() << "no error";
  } catch (const error& err) {
    const std::string report = boost::diagnostic_information(err);
    EXPECT_NE(report.find("execution_context_info_tag"), std::string::npos) << report;
    EXPECT_NE(report.find("] = [execution_context(\n  ip = 7\n"), std::string::npos) << report;
  }
}

TEST_F(execution_context_test, suspension_and_resumption) {
  auto k = make_keeper();
  // A native method that keeps the context and answers the invalid value suspends the script.
  auto ctx = make_execution_context(nullptr, assembler().lit(obj(k)).call("wait", 0).op(op::pop).lit(7).ret().finish());
  EXPECT_TRUE(ctx->execute().is_invalid());
  EXPECT_EQ(k->kept, ctx);
  EXPECT_FALSE(ctx->running);
  EXPECT_EQ(ctx->instruction_pointer, 7);
  EXPECT_EQ(ctx->get().object_pointer(), k.get());  // the receiver, not a result
  EXPECT_EQ(execution_context::run(k->kept), value(7));
  EXPECT_FALSE(k->kept);

  // Through a chain of script functions called from native code: call_method answers the invalid
  // value at once; resuming runs the rest of the innermost function and of every caller.
  auto waits = make_function({{"k", null_object()}},
                             assembler().local(0).call("wait", 0).op(op::pop).lit(5).ret().finish());
  auto calls = make_function({{"k", null_object()}},
                             assembler().lit(obj(waits)).local(0).call("op_call", 1).lit(1).op(op::add).ret().finish());
  EXPECT_TRUE(call_method(obj(calls), nullptr, qstring("op_call"), argument_list(obj(k))).is_invalid());
  ASSERT_TRUE(k->kept);
  EXPECT_EQ(k->kept->code_object, waits->body());
  EXPECT_EQ(execution_context::run(k->kept), value(6));
}

TEST_F(execution_context_test, async_starts_a_context) {
  auto k = make_keeper();
  auto body = assembler().lit(obj(k)).call("wait", 0).op(op::pop).lit(0).ret().finish();
  // Captures: the value on top becomes local 0 of the new context.
  for (int count : {2, 0}) {
    k->kept = nullptr;
    assembler a;
    a.lit(99).lit(11).lit(12).lit(obj(body)).op(op::async).byte(count).ret();
    EXPECT_EQ(run_code(a.finish()), value(count ? 99 : 12));
    ASSERT_TRUE(k->kept);
    EXPECT_EQ(k->kept->code_object, body);
    EXPECT_FALSE(k->kept->chained);
    ASSERT_EQ(k->kept->stack.size(), static_cast<std::size_t>(count) + 1);
    if (count) {
      EXPECT_EQ(k->kept->stack[0], value(12));
      EXPECT_EQ(k->kept->stack[1], value(11));
    }
    EXPECT_EQ(execution_context::run(k->kept), value(0));
  }
  // A code value that is no code starts a context that finishes at once.
  k->calls = 0;
  EXPECT_EQ(run_code(assembler().lit(3).op(op::async).byte(0).lit(1).ret().finish()), value(1));
  EXPECT_EQ(k->calls, 0);
  // The new context runs one step: a script function it calls is not followed (and says so).
  auto f = make_function({}, assembler().lit(obj(k)).call("note", 0).ret().finish());
  log_lines log;
  run_code(assembler().lit(obj(assembler().lit(obj(f)).call("op_call", 0).ret().finish())).op(op::async).byte(0).lit(1).ret().finish());
  EXPECT_EQ(k->calls, 0);
  EXPECT_TRUE(has_line_starting(log, log_level::wrn, "async block stopped at a call of a script function"));
}

// ---------------------------------------------------------------------------------------------
// Calls from native code

TEST_F(execution_context_test, native_calls) {
  auto k = make_keeper();
  // A native method answers at once; the top-level context is never run.
  EXPECT_EQ(call_method(obj(k), nullptr, qstring("twice"), argument_list(value(4))), value(8));
  ASSERT_TRUE(k->last_context);
  EXPECT_EQ(k->last_context->instruction_pointer, 0);
  EXPECT_EQ(k->last_context->stack.size(), 1u);
  EXPECT_EQ(capture([&] { call_method(null_object(), nullptr, qstring("x"), argument_list()); }).message,
            "type error: not an object");
  EXPECT_EQ(capture([&] { call_method(value(1), nullptr, qstring("x"), argument_list()); }).message,
            "type error: not an object");

  // A script function: its result, or null when the body ends without return.
  auto f = make_function({{"x", null_object()}}, assembler().local(0).lit(1).op(op::add).ret().finish());
  EXPECT_EQ(call_method(obj(f), nullptr, qstring("op_call"), argument_list(value(1))), value(2));
  auto empty = make_function({}, assembler().finish());
  EXPECT_EQ(call_method(obj(f), nullptr, qstring("op_call"), argument_list(value(1))), value(2));
  EXPECT_EQ(call_method(obj(empty), nullptr, qstring("op_call"), argument_list()), null_object());

  // Nested native calls (a script method reached through a value operator inside a script).
  auto cls = class_object::make();
  auto add = make_function({{"this", null_object()}, {"other", null_object()}},
                           assembler().local(1).lit(100).op(op::add).ret().finish());
  cls->add_member(qstring("op_add"), class_member_storage_class::method, obj(add));
  auto instance = cls->instantiate();
  EXPECT_EQ(obj(instance) + value(5), value(105));
  auto uses_operator = make_function({}, assembler().lit(obj(instance)).lit(1).op(op::add).ret().finish());
  EXPECT_EQ(call_method(obj(uses_operator), nullptr, qstring("op_call"), argument_list()), value(101));

  // Instantiation runs "op_init" under the caller's global context.
  auto env = test::make_environment();
  env->add_global(qstring("m.x"), value(0), nullptr);
  auto g = global_context::make(env);
  auto init = make_function({{"this", null_object()}}, assembler().lit(42).op16(op::store_global, 0).ret().finish());
  cls->add_member(qstring("op_init"), class_member_storage_class::method, obj(init));
  const value made = call_method(obj(cls), g, qstring("op_call"), argument_list());
  EXPECT_TRUE(made.to_ptr<class_instance>());
  EXPECT_EQ(g->values[0], value(42));
}

TEST_F(execution_context_test, tracing) {
  auto list = list_object::make({value(1)});
  auto f = make_function({{"x", null_object()}}, assembler().local(0).ret().finish());
  assembler a;
  a.lit(obj(list)).op(quillon::op::get_attr);
  a.b.write_identifier(qstring("size"));
  a.op(op::pop).lit(obj(f)).lit(3).call("op_call", 1).ret();
  auto ctx = make_execution_context(nullptr, a.finish());
  ctx->debug_flag = true;

  log_lines log;
  EXPECT_EQ(execution_context::run(ctx), value(3));
  EXPECT_TRUE(has_line_starting(log, log_level::trc, "Starting executing; code = \n[ 000: literal"));
  EXPECT_TRUE(has_line_starting(log, log_level::trc, "execution_context(\n  ip = 0\n  stack =\n)"));
  EXPECT_EQ(log.count(log_level::trc, "Getting attr 'size' of '[1, ]'"), 1);
  EXPECT_TRUE(has_line_starting(log, log_level::trc, "Function returned execution_context(\n  ip = 0\n"));
  EXPECT_EQ(log.count(log_level::trc, "Returning (chained=[null gc_ptr])"), 1);
  // The callee is not traced (its own flag is clear), but writing its result into the caller is.
  EXPECT_EQ(log.count(log_level::trc, "Setting top of stack (0) to 3"), 1);
  EXPECT_EQ(log.count(log_level::trc, "Loaded local variable: 3"), 0);
  for (const auto& [level, text] : log.messages()) EXPECT_NE(level, log_level::err) << text;
}

// ---------------------------------------------------------------------------------------------
// Saving and loading

TEST_F(execution_context_test, a_saved_running_context_continues_where_it_stopped) {
  auto env = test::make_environment();
  env->add_global(qstring("m.x"), value(0), nullptr);
  for (int mode : {serializer::binary_mode, serializer::text_mode}) {
    auto k = make_keeper();
    auto g = global_context::make(env);
    // f(k, x): k.wait(); return x * 10 + m.x
    auto f = make_function({{"k", null_object()}, {"x", null_object()}},
                           assembler()
                               .local(0).call("wait", 0).op(op::pop)
                               .local(1).lit(10).op(op::multiply).op16(op::load_global, 0).op(op::add).ret()
                               .finish());
    argument_list args(obj(k));
    args.push_back(value(4));
    ASSERT_TRUE(call_method(obj(f), g, qstring("op_call"), args).is_invalid());
    g->values[0] = value(50);
    gc_ptr<execution_context> kept = k->kept;
    kept->debug_flag = true;

    // The stopped context and its caller in one graph; the keeper travels by name.
    auto graph = list_object::make({obj(kept), obj(kept->chained)});
    auto other_keeper = make_keeper();
    auto read = test::round_trip(
        graph, mode,
        [&](serializer& out) {
          env->export_named_objects(out);
          out.names_by_object[k] = "keeper";
        },
        [&](deserializer& in) {
          env->export_named_objects(in);
          in.named_objects_by_name["keeper"] = other_keeper;
        });
    auto read_list = gc_ptr<list_object>(read);
    ASSERT_TRUE(read_list);
    gc_ptr<execution_context> loaded = read_list->elements()[0].to_ptr<execution_context>();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->chained.get(), read_list->elements()[1].object_pointer());
    EXPECT_EQ(loaded->instruction_pointer, kept->instruction_pointer);
    EXPECT_FALSE(loaded->running);
    EXPECT_TRUE(loaded->debug_flag);
    ASSERT_EQ(loaded->stack.size(), 3u);
    EXPECT_EQ(loaded->stack[0].object_pointer(), other_keeper.get());
    EXPECT_EQ(loaded->stack[1], value(4));
    EXPECT_EQ(loaded->stack[2].object_pointer(), other_keeper.get());
    EXPECT_EQ(loaded->code_object->listing(-1), f->body()->listing(-1));
    ASSERT_TRUE(loaded->globals);
    EXPECT_NE(loaded->globals, g);
    EXPECT_EQ(loaded->globals->environment, env);
    EXPECT_EQ(loaded->globals->values[0], value(50));
    EXPECT_EQ(loaded->chained->globals, loaded->globals);
    EXPECT_EQ(loaded->chained->stack.size(), 1u);

    log_lines log;
    EXPECT_EQ(execution_context::run(loaded), value(90));
    EXPECT_TRUE(has_line_starting(log, log_level::trc, "Starting executing; code = "));
    // The original goes on as well.
    EXPECT_EQ(execution_context::run(kept), value(90));
  }
}

// A native object whose "read" notes how many hold a list.
class holder_count : public object {
public:
  value call_method(const gc_ptr<execution_context>&, const qstring&, const argument_list&) override {
    seen = watched->ref_count;
    return null_object();
  }
  void visit_references(reference_visitor visitor) override { visitor(watched); }

  gc_ptr<list_object> watched;
  std::uint64_t seen = 0;
};

// A for loop left by break lets go of its list at once, and the next loop of the run, which walks
// with the iterator the first one dropped, stops inside its body with an iterator like any other:
// saved with its list and position, it goes on from there in the loaded context.
TEST_F(execution_context_test, a_loop_after_a_loop_left_by_break_walks_and_saves_as_its_own) {
  for (int mode : {serializer::binary_mode, serializer::text_mode}) {
    auto k = make_keeper();
    auto xs = list_object::make({value(1), value(2), value(3)});
    auto ys = list_object::make({value(1), value(20), value(300)});
    auto counter = gc_new<holder_count>();
    counter->watched = xs;
    // sum = 0; for (x : xs) if (x == 2) break; counter.read(); for (y : ys) { k.wait(); sum += y; }
    // return sum
    assembler a;
    a.lit(0).lit(obj(xs)).op(op::iter);
    const int first = a.size();
    a.op16(op::next, 0);
    const std::uint16_t first_done = a.last_operand;
    a.local(2).lit(2).op(op::eq).op16(op::jump_if_false, 0);
    const std::uint16_t go_on = a.last_operand;
    a.op(op::pop).op16(op::jump, 0);
    const std::uint16_t broke = a.last_operand;
    a.patch(go_on).op(op::pop).op16(op::jump, first);
    a.patch(first_done).patch(broke).op(op::pop);
    a.lit(obj(counter)).call("read", 0).op(op::pop);
    a.lit(obj(ys)).op(op::iter);
    const int second = a.size();
    a.op16(op::next, 0);
    const std::uint16_t second_done = a.last_operand;
    a.lit(obj(k)).call("wait", 0).op(op::pop);
    a.local(0).local(2).op(op::add).op16(op::store_local, 0).op(op::pop).op(op::pop).op16(op::jump, second);
    a.patch(second_done).op(op::pop).local(0).ret();
    auto ctx = make_execution_context(nullptr, a.finish());
    const std::uint64_t held = xs->ref_count;  // the test's, the literal table's and the counter's
    ASSERT_TRUE(ctx->execute().is_invalid());
    ASSERT_EQ(k->kept, ctx);
    EXPECT_EQ(counter->seen, held) << mode;
    ASSERT_EQ(ctx->stack.size(), 4u);  // sum, the iterator, the item, the receiver
    EXPECT_EQ(ctx->stack[2], value(1));

    auto other_keeper = make_keeper();
    auto read = test::round_trip(
        ctx, mode,
        [&](serializer& out) {
          out.names_by_object[k] = "keeper";
          out.names_by_object[counter] = "counter";
        },
        [&](deserializer& in) {
          in.named_objects_by_name["keeper"] = other_keeper;
          in.named_objects_by_name["counter"] = counter;
        });
    auto loaded = gc_ptr<execution_context>(read);
    ASSERT_TRUE(loaded);
    auto iterator = loaded->stack[1].to_ptr<list_iterator>();
    ASSERT_TRUE(iterator && iterator->list());
    EXPECT_EQ(iterator->position(), 1) << mode;
    iterator->list()->append(value(4000));
    value result = execution_context::run(loaded);
    while (result.is_invalid() && other_keeper->kept) {
      gc_ptr<execution_context> waiting = std::exchange(other_keeper->kept, nullptr);
      result = execution_context::run(waiting);
    }
    EXPECT_EQ(result, value(4321)) << mode;
    EXPECT_EQ(other_keeper->calls, 3) << mode;
  }
}

// A line grown in a local (line = line + piece, statement by statement) is kept aside from the
// name pool between the statements; a context stopped with such a line is saved with its text and
// loaded as the name of it, and both go on to the same line.
TEST_F(execution_context_test, a_line_grown_in_a_local_is_saved_as_its_text) {
  const auto grow = [](assembler& a) -> assembler& {
    return a.local(2).local(1).op(op::add).op16(op::store_local, 2).op(op::pop);
  };
  for (int mode : {serializer::binary_mode, serializer::text_mode}) {
    auto k = make_keeper();
    // f(k, piece): var line = '<'; line += piece twice; k.wait(); line += piece; return line + '>'
    assembler a;
    a.lit(value(qstring("<")));
    grow(grow(a)).local(0).call("wait", 0).op(op::pop);
    grow(a).local(2).lit(value(qstring(">"))).op(op::add).ret();
    auto f = make_function({{"k", null_object()}, {"piece", null_object()}}, a.finish());
    argument_list args(obj(k));
    const std::string piece = " and a piece more";  // long enough to be kept aside (16 or more)
    args.push_back(value(qstring(piece)));
    ASSERT_TRUE(call_method(obj(f), nullptr, qstring("op_call"), args).is_invalid());
    gc_ptr<execution_context> kept = k->kept;
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->stack.size(), 4u);  // k, piece, line, and the receiver of wait
    ASSERT_TRUE(kept->stack[2].is_qstring());
    ASSERT_TRUE(kept->stack[2].plain_qstring().is_partial());  // the case this test is about

    auto other_keeper = make_keeper();
    auto read = test::round_trip(
        list_object::make({obj(kept)}), mode, [&](serializer& out) { out.names_by_object[k] = "keeper"; },
        [&](deserializer& in) { in.named_objects_by_name["keeper"] = other_keeper; });
    auto read_list = gc_ptr<list_object>(read);
    ASSERT_TRUE(read_list);
    gc_ptr<execution_context> loaded = read_list->elements()[0].to_ptr<execution_context>();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->stack.size(), 4u);
    EXPECT_EQ(loaded->stack[2], value(qstring("<" + piece + piece)));
    EXPECT_FALSE(loaded->stack[2].plain_qstring().is_partial());

    EXPECT_EQ(execution_context::run(loaded), value(qstring("<" + piece + piece + piece + ">")));
    EXPECT_EQ(execution_context::run(kept), value(qstring("<" + piece + piece + piece + ">")));
  }
}

TEST_F(execution_context_test, loaded_references_are_type_checked) {
  // A code object and a context running it, written in the text form; edited so that each
  // reference of the context names an object of the wrong class, the stream no longer reads.
  auto body = assembler().lit(1).ret().finish();
  auto graph = list_object::make({obj(body), obj(make_execution_context(nullptr, body))});
  std::string text;
  ASSERT_TRUE(test::round_trip(graph, serializer::text_mode, {}, {}, &text));
  const struct {
    const char* from;
    const char* to;
  } edits[] = {
      {":globals null", ":globals *1"},          // a code object for the global context
      {":code_object *1", ":code_object *0"},    // the list for the code
      {":chained null", ":chained *1"},          // a code object for the caller
  };
  for (const auto& e : edits) {
    std::string edited = text;
    const auto at = edited.find(e.from);
    ASSERT_NE(at, std::string::npos) << text;
    edited.replace(at, std::string(e.from).size(), e.to);
    const auto got = capture([&] {
      deserializer in(edited, qstring("test"), "test");
      in.read_object();
    });
    EXPECT_TRUE(got.thrown) << e.to;
    EXPECT_EQ(got.message.rfind("Object of class '", 0), 0u) << got.message;
  }
}

}  // namespace
}  // namespace fenmoor::quillon
