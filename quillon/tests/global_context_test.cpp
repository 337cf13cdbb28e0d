#include "quillon/global_context.hpp"

#include <gtest/gtest.h>

#include <string>

#include "quillon/class.hpp"
#include "quillon/tests/interpreter_test_support.hpp"

namespace fenmoor::quillon {
namespace {

using test::assembler;
using test::capture;
using test::log_lines;
using test::make_function;
using test::make_keeper;
using test::obj;

class global_context_test : public ::testing::Test {
protected:
  void SetUp() override { test::start_services(); }
};

// An initialiser: a function of no parameters returning what the code computes.
object_ptr initializer(assembler& a) { return make_function({}, a.finish()); }

TEST_F(global_context_test, initialisation_runs_in_index_order) {
  auto env = test::make_environment();
  auto k = make_keeper();
  auto cls = class_object::make();
  assembler reads_a, reads_d, waits;
  reads_a.op16(op::load_global, 0).lit(1).op(op::add).ret();  // sees a's initial value
  reads_d.op16(op::load_global, 3).ret();                     // sees d's initial value only
  waits.lit(obj(k)).call("wait", 0).ret();
  env->add_global(qstring("m.a"), value(1), nullptr);
  env->add_global(qstring("m.b"), null_object(), initializer(reads_a));
  env->add_global(qstring("m.c"), null_object(), initializer(reads_d));
  env->add_global(qstring("m.d"), value(7), initializer(assembler().lit(8).ret()));
  env->add_global(qstring("m.s"), null_object(), cls);  // a singleton: its class makes it
  env->add_global(qstring("m.w"), value(3), initializer(waits));

  log_lines log;
  auto g = global_context::make(env);
  ASSERT_EQ(g->values.size(), 6u);
  EXPECT_EQ(g->values[0], value(1));
  EXPECT_EQ(g->values[1], value(2));
  EXPECT_EQ(g->values[2], value(7));
  EXPECT_EQ(g->values[3], value(8));
  EXPECT_TRUE(g->values[4].to_ptr<class_instance>());
  // An initialiser that suspends keeps the initial value.
  EXPECT_EQ(g->values[5], value(3));
  EXPECT_EQ(log.count(log_level::err, "Variable initialization called coroutine."), 1);
  // The initialisers ran with this global context.
  ASSERT_TRUE(k->kept);
  EXPECT_EQ(k->kept->globals, g);

  // The array follows the table: surplus values are dropped.
  g->values.resize(9);
  g->init_variables();
  EXPECT_EQ(g->values.size(), 6u);

  // An environment without variables gives no values; errors of initialisers propagate.
  EXPECT_TRUE(global_context::make(test::make_environment())->values.empty());
  auto failing = test::make_environment();
  failing->add_global(qstring("m.f"), null_object(), initializer(assembler().lit(1).call("op_call", 0).ret()));
  EXPECT_EQ(capture([&] { global_context::make(failing); }).message, "type error: not an object");
}

TEST_F(global_context_test, saving_and_loading_by_name) {
  auto k = make_keeper();
  auto written_env = test::make_environment();
  written_env->add_global(qstring("m.a"), value(1), nullptr);
  written_env->add_global(qstring("m.b"), value(2), nullptr);
  auto g = global_context::make(written_env);
  g->values[0] = value(10);
  g->values[1] = value(qstring("twenty"));

  // Read against an environment that now declares b and c; c's initialiser has a side effect.
  auto read_env = test::make_environment();
  read_env->add_global(qstring("m.b"), value(0), nullptr);
  read_env->add_global(qstring("m.c"), null_object(),
                       initializer(assembler().lit(obj(k)).call("note", 0).op(op::pop).lit(5).ret()));
  auto names_out = [&](serializer& out) { written_env->export_named_objects(out); };
  auto names_in = [&](deserializer& in) { read_env->export_named_objects(in); };

  for (int mode : {serializer::binary_mode, serializer::text_mode}) {
    k->calls = 0;
    log_lines log;
    auto read = gc_ptr<global_context>(test::round_trip(g, mode, names_out, names_in));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->environment, read_env);
    ASSERT_EQ(read->values.size(), 2u);
    EXPECT_EQ(read->values[0], value(qstring("twenty")));
    EXPECT_EQ(read->values[1], value(5));
    EXPECT_EQ(k->calls, 1);  // initialisers run on every load
    EXPECT_EQ(log.count(log_level::wrn, "Discarding deserialized variable: m.a = 10"), 1);
  }

  // Two stored pairs of one name: the later wins.
  std::string text;
  test::round_trip(g, serializer::text_mode, names_out, names_in, &text);
  const auto at = text.find("'m.b'");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, 5, "'m.a'");
  {
    deserializer in(text, qstring("test"), "test");
    written_env->export_named_objects(in);
    auto read = gc_ptr<global_context>(in.read_object());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->values[0], value(qstring("twenty")));
    EXPECT_EQ(read->values[1], value(2));
  }
  // Without the environment (its name unknown to the reader) the stream does not read.
  const auto missing = capture([&] {
    deserializer in(text, qstring("test"), "test");
    in.read_object();
  });
  EXPECT_NE(missing.message.find("no quillon environment"), std::string::npos) << missing.message;

  // No variables: a count of 0 and nothing more.
  auto empty_env = test::make_environment();
  auto empty = global_context::make(empty_env);
  std::string empty_text;
  auto read = gc_ptr<global_context>(test::round_trip(
      empty, serializer::text_mode, [&](serializer& out) { empty_env->export_named_objects(out); },
      [&](deserializer& in) { empty_env->export_named_objects(in); }, &empty_text));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->values.empty());
  EXPECT_NE(empty_text.find("\"quillon:\",\n    0,\n  ),"), std::string::npos) << empty_text;
}

}  // namespace
}  // namespace fenmoor::quillon
