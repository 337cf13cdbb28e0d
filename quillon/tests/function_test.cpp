/*
 * Exercises script functions built by hand from a parameter list and assembled bytecode. Binding
 * writes one value per parameter onto an execution context's stack, and the body then reads these
 * slots by index. A call made with a calling context hands back a new context that has not run
 * yet, while a call without one runs the body and gives its result. The last test sends a function
 * through the serializer in both modes and calls the copy that comes back.
 */
#include "quillon/function.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillon/list.hpp"
#include "quillon/tests/interpreter_test_support.hpp"

namespace fenmoor::quillon {
namespace {

using test::assembler;
using test::capture;
using test::make_function;
using test::obj;

class function_test : public ::testing::Test {
protected:
  // GoogleTest runs this before each test body, so the services are up before a test makes its
  // first object.
  void SetUp() override { test::start_services(); }
};

TEST_F(function_test, binding_arguments_to_parameters) {
  // f(a, b = 2)
  auto f = make_function({{"a", null_object()}, {"b", value(2)}}, assembler().finish());
  const qstring a("a"), b("b"), other("c");
  struct binding {
    std::vector<value> positional;
    std::vector<std::pair<qstring, value>> keywords;
    value bound_a, bound_b;
  };
  // The third case shows that a positional value keeps its place even when a keyword claims the
  // same parameter: with 5 given first and a = 7, the 5 does not slide on to b, which keeps its
  // default 2.
  const binding cases[] = {
      {{value(1), value(2), value(3)}, {}, value(1), value(2)},  // surplus ignored
      {{value(1)}, {{b, value(5)}}, value(1), value(5)},
      {{value(5)}, {{a, value(7)}}, value(7), value(2)},  // the positional 5 is not used
      {{}, {{b, value(5)}}, null_object(), value(5)},     // no default: null
      {{}, {{other, value(9)}}, null_object(), value(2)}, // unknown keyword ignored
  };
  for (const auto& c : cases) {
    argument_list args;
    for (const value& v : c.positional) args.push_back(v);
    for (const auto& [name, v] : c.keywords) args.named(name) = v;
    auto ctx = make_execution_context(nullptr, nullptr);
    f->bind_arguments(*ctx, args);
    ASSERT_EQ(ctx->stack.size(), 2u);
    EXPECT_EQ(ctx->stack[0], c.bound_a);
    // The tags are compared too, so that a value of another kind which happened to compare equal
    // would not pass.
    EXPECT_EQ(ctx->stack[0].tag(), c.bound_a.tag());
    EXPECT_EQ(ctx->stack[1], c.bound_b);
  }
  // Only an invalid value cannot be bound.
  argument_list invalid;
  // A default-constructed value is the invalid one. It differs from null_object(), which the cases
  // above bind without an error.
  invalid.push_back(value());
  auto ctx = make_execution_context(nullptr, nullptr);
  EXPECT_EQ(capture([&] { f->bind_arguments(*ctx, invalid); }).message, "invalid value error");
}

TEST_F(function_test, binding_a_method_to_its_instance) {
  // m(this, a, b = 2), called as a method bound to an instance: bound exactly as the list of the
  // instance followed by the arguments would be (a keyword, even one naming this, comes first).
  auto body = assembler().local(1).local(2).op(op::add).ret().finish();
  // The body adds slots 1 and 2, that is a and b; slot 0 holds the instance and is not read.
  auto m = make_function({{"this", null_object()}, {"a", null_object()}, {"b", value(2)}}, body);
  auto self = make_function({}, assembler().finish());
  const qstring a("a"), b("b"), this_("this");
  struct binding {
    std::vector<value> positional;
    std::vector<std::pair<qstring, value>> keywords;
  };
  // For the keyword naming this, the list is the instance and 1, with this = 9: the slots become
  // 9, 1 and 2, so the keyword replaces the instance. The bodies are not run for these cases, so a
  // null a in the last one never reaches the addition.
  const binding cases[] = {
      {{value(1)}, {}},
      {{value(1), value(5), value(6)}, {}},  // surplus ignored
      {{value(1)}, {{b, value(5)}}},
      {{value(5)}, {{a, value(7)}}},
      {{value(1)}, {{this_, value(9)}}},
      {{}, {}},  // a without default: null
  };
  auto g = global_context::make(test::make_environment());
  auto caller = make_execution_context(g, nullptr);
  for (const auto& c : cases) {
    argument_list args;
    for (const value& v : c.positional) args.push_back(v);
    for (const auto& [name, v] : c.keywords) args.named(name) = v;
    // The expected slots come from bind_arguments itself, given the instance as first positional
    // value, so the two ways of binding are compared with each other and not with written-out
    // results.
    argument_list listed(obj(self));
    listed.append(args);
    auto expected = make_execution_context(nullptr, nullptr);
    m->bind_arguments(*expected, listed);
    gc_ptr<execution_context> callee = m->call_bound(caller, self.get(), args).to_ptr<execution_context>();
    ASSERT_TRUE(callee);
    EXPECT_EQ(callee->chained, caller);
    EXPECT_EQ(callee->globals, g);
    ASSERT_EQ(callee->stack.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(callee->stack[i], expected->stack[i]);
      EXPECT_EQ(callee->stack[i].tag(), expected->stack[i].tag());
    }
  }
  // Without a calling context the body runs at once.
  EXPECT_EQ(m->call_bound(nullptr, self.get(), argument_list(value(4))), value(6));
  EXPECT_EQ(call_bound_method(nullptr, m, self.get(), argument_list(value(4))), value(6));
  argument_list invalid(value(1));
  // The invalid value stands second, so after the instance takes slot 0 it falls to b, and the
  // error comes from the call itself although a caller is given.
  invalid.push_back(value());
  EXPECT_EQ(capture([&] { m->call_bound(caller, self.get(), invalid); }).message, "invalid value error");
}

TEST_F(function_test, calling) {
  auto body = assembler().local(0).local(1).op(op::add).ret().finish();
  auto f = make_function({{"a", null_object()}, {"b", value(10)}}, body);
  auto env = test::make_environment();
  auto g = global_context::make(env);
  auto caller = make_execution_context(g, nullptr);

  // "op_call" answers a new context chained to the caller, with the caller's globals.
  const value answer = f->call_method(caller, qstring("op_call"), argument_list(value(1)));
  gc_ptr<execution_context> callee = answer.to_ptr<execution_context>();
  ASSERT_TRUE(callee);
  EXPECT_EQ(callee->chained, caller);
  EXPECT_EQ(callee->globals, g);
  EXPECT_EQ(callee->code_object, body);
  // Position 0 and a clear running flag show that the call only prepared the context; it holds the
  // two bound parameters and nothing more.
  EXPECT_EQ(callee->instruction_pointer, 0);
  EXPECT_FALSE(callee->running);
  EXPECT_EQ(callee->stack.size(), 2u);

  // Without a calling context the body runs at once.
  EXPECT_EQ(f->call_method(nullptr, qstring("op_call"), argument_list(value(1))), value(11));
  // From native code through a top-level context.
  EXPECT_EQ(call_method(f, g, qstring("op_call"), argument_list(value(2))), value(12));

  EXPECT_EQ(capture([&] { f->call_method(caller, qstring("frob"), argument_list()); }).message,
            "method not implemented: frob");
  // The answer needs both the flag and a known method name: "op_call" changes with the flag,
  // "frob" stays false even when it is set.
  EXPECT_FALSE(f->is_constexpr_method(qstring("op_call")));
  f->is_constexpr = true;
  EXPECT_TRUE(f->is_constexpr_method(qstring("op_call")));
  EXPECT_FALSE(f->is_constexpr_method(qstring("frob")));
  EXPECT_EQ(f->describe(), body->listing(-1));
}

TEST_F(function_test, saving_and_loading) {
  auto body = assembler().local(0).ret().finish();
  function::parameter_list parameters{{qstring("x"), null_object()},
                                      {qstring("y"), value(qstring("why"))},
                                      {qstring("z"), value(2.5)}};
  // The two names after the parameters come back as further_name_1 and further_name_2; the second
  // is left empty to check that an empty name survives as well. The final true is the constexpr
  // flag.
  auto f = gc_new<function>(parameters, qstring("rest"), qstring(), body, true);
  for (int mode : {serializer::binary_mode, serializer::text_mode}) {
    std::string stream;
    // The body is saved beside the function in one list, so that the load can be checked for
    // sharing: the function must point at the very object in the second element, not at a copy of
    // its own.
    auto read = gc_ptr<list_object>(
        test::round_trip(list_object::make({obj(f), obj(body)}), mode, {}, {}, &stream));
    ASSERT_TRUE(read);
    auto loaded = read->elements()[0].to_ptr<function>();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->is_constexpr);
    ASSERT_EQ(loaded->parameters().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(loaded->parameters()[i].name, parameters[i].name);
      EXPECT_EQ(loaded->parameters()[i].default_value, parameters[i].default_value);
      EXPECT_EQ(loaded->parameters()[i].default_value.tag(), parameters[i].default_value.tag());
    }
    EXPECT_EQ(loaded->further_name_1(), qstring("rest"));
    EXPECT_TRUE(loaded->further_name_2().empty());
    EXPECT_EQ(loaded->body().get(), read->elements()[1].object_pointer());
    // Running the loaded copy shows that its code still works: x takes 3, y and z fall back to
    // their defaults, and the body returns slot 0.
    EXPECT_EQ(call_method(obj(loaded), nullptr, qstring("op_call"), argument_list(value(3))), value(3));

    if (mode == serializer::text_mode) {
      // The layout: "args" before the outer array and before each of its three parts.
      const auto first = stream.find(":args [\n");
      ASSERT_NE(first, std::string::npos) << stream;
      // Searching from first + 1 skips the match already found, so this needs a second array under
      // the same field name.
      EXPECT_NE(stream.find(":args [\n", first + 1), std::string::npos) << stream;
      EXPECT_NE(stream.find(":args 'rest'"), std::string::npos) << stream;
      EXPECT_NE(stream.find(":args ''"), std::string::npos) << stream;
      // A field name out of place is the reader's error.
      std::string edited = stream;
      // Replaces just the five characters of ":args" with a name of equal length, leaving the
      // value 'rest' and the rest of the stream as they were, so the field name is the sole
      // difference the reader meets.
      edited.replace(edited.find(":args 'rest'"), 5, ":code");
      EXPECT_TRUE(capture([&] {
                    deserializer in(edited, qstring("test"), "test");
                    in.read_object();
                  }).thrown);
    }
  }
}

}  // namespace
}  // namespace fenmoor::quillon
