#include <stdexcept>
#include <string>
#include <vector>

#include "tallow1/game/script/control_actions.hpp"
#include "tallow1/game/script/tests/script_test_support.hpp"

namespace fenmoor::tallow::test {
namespace {

using quillon::value;
using et = expression_type;

expression less_than(const char* name, int limit) {
  return expression(et::less, value(), {variable(name), constant(value(limit))});
}

gc_ptr<action> bumper(const char* name) { return make_expression_action(bump(name)); }


gc_ptr<action> wait_command() { return make_command_action(qstring("sys"), qstring("wait"), {}); }

using control_actions_test = script_test;

TEST_F(control_actions_test, jumps_return_and_undefined_labels) {
  const gc_ptr<jump_table> table = gc_new<jump_table>();
  // start: a++; jump end; skipped++;  label end: b++; return; never++
  gc_ptr<action> end_chain = chain_of({bumper("b"), make_jump_action(qstring(), table), bumper("never")});
  table->define_label(qstring("end"), end_chain);
  gc_ptr<action> chain = chain_of({bumper("a"), make_jump_action(qstring("end"), table), bumper("skipped")});
  log_capture log;
  run_actions(chain);
  EXPECT_EQ(var("a").to_int(), 1);
  EXPECT_EQ(var("b").to_int(), 1);
  EXPECT_EQ(var("skipped").to_int(), 0);
  EXPECT_EQ(var("never").to_int(), 0);
  EXPECT_TRUE(log.snapshot().empty());

  // A label with an empty chain (a label at the end of a block) and a missing label.
  table->define_label(qstring("last"), nullptr);
  for (const char* label : {"last", "nowhere"}) {
    gc_ptr<action> jump = chain_of({make_jump_action(qstring(label), table)});
    run_actions(jump);
    EXPECT_EQ(log.count(log_level::err, std::string("Jump label not defined: ") + label), 1);
  }

  // Redefinition logs and the later chain wins; labels of another table are invisible.
  table->define_label(qstring("end"), bumper("c"));
  EXPECT_EQ(log.count(log_level::err, "Duplicate label: end"), 1);
  gc_ptr<action> again = make_jump_action(qstring("end"), table);
  run_actions(again);
  EXPECT_EQ(var("c").to_int(), 1);
  gc_ptr<action> other = make_jump_action(qstring("end"), gc_new<jump_table>());
  run_actions(other);
  EXPECT_EQ(log.count(log_level::err, "Jump label not defined: end"), 1);
}

TEST_F(control_actions_test, backward_jumps_loop_and_a_branch_ending_in_a_jump_skips_the_rest) {
  const gc_ptr<jump_table> table = gc_new<jump_table>();
  // label top: n++; if (n < 5) { jump top }; after++
  gc_ptr<action> cond = make_conditional_action(less_than("n", 5), make_jump_action(qstring("top"), table), nullptr);
  gc_ptr<action> top = chain_of({bumper("n"), cond, bumper("after")});
  table->define_label(qstring("top"), top);
  run_actions(top);
  EXPECT_EQ(var("n").to_int(), 5);
  EXPECT_EQ(var("after").to_int(), 1);

  // Appending behind a jump does nothing.
  gc_ptr<action> jump = make_jump_action(qstring("x"), table);
  const gc_ptr<action> before = jump;
  append_action(jump, bumper("never"));
  EXPECT_EQ(jump, before);
}

TEST_F(control_actions_test, meanwhile_goes_on_after_the_side_chains_first_wait) {
  waiting_host host;
  gc_ptr<action> side = chain_of({bumper("side1"), wait_command(), bumper("side2")});
  gc_ptr<action> chain = chain_of({make_meanwhile_action(side), bumper("main")});
  run_actions(chain);
  EXPECT_EQ(var("side1").to_int(), 1);
  EXPECT_EQ(var("main").to_int(), 1);
  EXPECT_EQ(var("side2").to_int(), 0);
  ASSERT_EQ(host.kept.size(), 1u);
  resume_action(host.kept[0]);
  EXPECT_EQ(var("side2").to_int(), 1);
  EXPECT_EQ(var("main").to_int(), 1);

  // An empty side chain behaves as a null action; appending never reaches the side chain.
  gc_ptr<action> empty = make_meanwhile_action(nullptr);
  append_action(empty, bumper("after_empty"));
  run_actions(empty);
  EXPECT_EQ(var("after_empty").to_int(), 1);
}

TEST_F(control_actions_test, switch_selects_by_script_order) {
  // switch (v) { case 1: one++; case 2, 'b': two++; default: other++ }; after++
  const gc_ptr<action> two = bumper("two");
  gc_ptr<action> chain = make_switch_action(variable("v"), {{value(1), bumper("one")}, {value(2), two}, {name_value("b"), two}},
                                            bumper("other"));
  append_action(chain, bumper("after"));
  struct case_t {
    value v;
    const char* counter;
  };
  const std::vector<case_t> cases = {
      {value(1), "one"}, {value(2.0), "two"}, {name_value("b"), "two"}, {value(3), "other"}, {name_value("c"), "other"}};
  for (const case_t& c : cases) {
    default_script_host().vars.clear();
    var("v") = c.v;
    gc_ptr<action> run = chain;
    run_actions(run);
    EXPECT_EQ(var(c.counter).to_int(), 1) << c.v;
    EXPECT_EQ(var("one").to_int() + var("two").to_int() + var("other").to_int(), 1) << c.v;
    EXPECT_EQ(var("after").to_int(), 1) << c.v;
  }

  // Without a default, a value matching nothing continues after the switch through the join.
  gc_ptr<action> no_default = make_switch_action(variable("v"), {{value(1), bumper("one")}}, nullptr);
  append_action(no_default, bumper("after"));
  default_script_host().vars.clear();
  var("v") = value(9);
  run_actions(no_default);
  EXPECT_EQ(var("after").to_int(), 1);

  // A bare switch action with no default ends the chain on no match.
  const gc_ptr<switch_action> bare = gc_new<switch_action>(variable("v"));
  bare->next = bumper("after_bare");
  gc_ptr<action> run = bare;
  run_actions(run);
  EXPECT_EQ(var("after_bare").to_int(), 0);
}

TEST_F(control_actions_test, while_loops_and_empty_bodies) {
  // while (i < 3) { i++; body++ }; after++
  gc_ptr<action> loop = make_while_action(less_than("i", 3), chain_of({bumper("i"), bumper("body")}));
  append_action(loop, bumper("after"));
  gc_ptr<action> first = loop;
  run_actions(first);
  EXPECT_EQ(var("body").to_int(), 3);
  EXPECT_EQ(var("after").to_int(), 1);

  // False at once: the body never runs.
  default_script_host().vars.clear();
  var("i") = value(10);
  gc_ptr<action> again = loop;
  run_actions(again);
  EXPECT_EQ(var("body").to_int(), 0);
  EXPECT_EQ(var("after").to_int(), 1);

  // An empty body is the loop itself: the condition is evaluated again at once.
  const gc_ptr<while_action> spin = make_while_action(expression(et::less, value(), {bump("k"), constant(value(4))}), nullptr);
  EXPECT_EQ(spin->body, spin);
  gc_ptr<action> run = spin;
  run_actions(run);
  EXPECT_EQ(var("k").to_int(), 4);
}

TEST_F(control_actions_test, a_loop_waiting_inside_its_body_resumes) {
  waiting_host host;
  gc_ptr<action> loop = make_while_action(less_than("i", 2), chain_of({bumper("i"), wait_command()}));
  append_action(loop, bumper("after"));
  run_actions(loop);
  ASSERT_EQ(host.kept.size(), 1u);
  resume_action(host.kept[0]);
  ASSERT_EQ(host.kept.size(), 2u);
  EXPECT_EQ(var("after").to_int(), 0);
  resume_action(host.kept[1]);
  EXPECT_EQ(var("i").to_int(), 2);
  EXPECT_EQ(var("after").to_int(), 1);
}

TEST_F(control_actions_test, saved_blocks_keep_labels_cases_and_loops) {
  // label top: n++; switch (n) { case 1: jump top; case 2: while (w < 2) { w++ } }; end++
  const gc_ptr<jump_table> table = gc_new<jump_table>();
  gc_ptr<action> sw = make_switch_action(variable("n"),
                                         {{value(1), make_jump_action(qstring("top"), table)},
                                          {value(2), make_while_action(less_than("w", 2), bumper("w"))}},
                                         nullptr);
  gc_ptr<action> top = chain_of({bumper("n"), sw, bumper("end")});
  table->define_label(qstring("top"), top);
  const gc_ptr<action> start = chain_of({make_meanwhile_action(bumper("side")), make_jump_action(qstring("top"), table)});

  for (const int mode : {serializer::binary_mode, serializer::text_mode}) {
    default_script_host().vars.clear();
    const gc_ptr<serializable> read = read_stream(write_stream(start, mode));
    gc_ptr<action> copy(dynamic_cast<action*>(read.get()));
    ASSERT_TRUE(copy) << mode;
    run_actions(copy);
    EXPECT_EQ(var("side").to_int(), 1) << mode;
    EXPECT_EQ(var("n").to_int(), 2) << mode;
    EXPECT_EQ(var("w").to_int(), 2) << mode;
    EXPECT_EQ(var("end").to_int(), 1) << mode;
  }
}

TEST_F(control_actions_test, saved_duplicates_keep_the_first_entry) {
  const gc_ptr<switch_action> sw = gc_new<switch_action>(variable("v"));
  sw->cases = {{value(1), bumper("first")}, {value(1), bumper("second")}};  // as a hand-edited save might hold
  const gc_ptr<jump_table> table = gc_new<jump_table>();
  table->labels[qstring("a")] = bumper("x");
  for (const int mode : {serializer::binary_mode, serializer::text_mode}) {
    const gc_ptr<serializable> read = read_stream(write_stream(sw, mode));
    const auto* copy = dynamic_cast<switch_action*>(read.get());
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->cases.size(), 1u);
    default_script_host().vars.clear();
    var("v") = value(1);
    gc_ptr<action> run = copy->select(value(1));
    run_actions(run);
    EXPECT_EQ(var("first").to_int(), 1);
    EXPECT_EQ(var("second").to_int(), 0);

    const gc_ptr<serializable> t = read_stream(write_stream(table, mode));
    ASSERT_TRUE(dynamic_cast<jump_table*>(t.get()));
    EXPECT_EQ(dynamic_cast<jump_table*>(t.get())->labels.size(), 1u);
  }
}

TEST_F(control_actions_test, while_field_names_are_checked) {
  const gc_ptr<while_action> loop = make_while_action(constant(value(0)), nullptr);
  std::string stream = write_stream(loop, serializer::text_mode);
  loop->body = nullptr;
  const std::string field = "body";
  const auto at = stream.find(field);
  ASSERT_NE(at, std::string::npos);
  stream.replace(at, field.size(), "bodx");
  const std::string message = failure_of([&] { read_stream(stream); });
  EXPECT_NE(message.find("unexpected field name"), std::string::npos) << message;
}

}  // namespace
}  // namespace fenmoor::tallow::test

namespace fenmoor::tallow::test {
namespace {

// Saved games are outside input too: reading mutated saved chains must end in a tree or a read
// error, never in a crash. The chains are only read, not run (a mutated jump may loop).
TEST_F(control_actions_test, bounded_mutation_of_saved_chains) {
  const gc_ptr<jump_table> table = gc_new<jump_table>();
  gc_ptr<action> sw = make_switch_action(
      expression(expression_type::add, quillon::value(), {variable("n"), constant(quillon::value(1))}),
      {{quillon::value(1), make_jump_action(qstring("top"), table)},
       {name_value("s"), make_while_action(less_than("w", 2), bumper("w"))}},
      make_command_action(qstring("sys"), qstring("wait"), {constant(quillon::value(2.5)), variable("q")}));
  gc_ptr<action> top = chain_of({bumper("n"), make_conditional_action(variable("c"), bumper("t"), nullptr), sw,
                                 make_meanwhile_action(bumper("side"))});
  table->define_label(qstring("top"), top);
  const std::string seeds[] = {write_stream(top, serializer::text_mode), write_stream(top, serializer::binary_mode)};

  const mutated_reads r = read_mutated_streams({std::begin(seeds), std::end(seeds)}, 1213, 3000);
  EXPECT_GT(r.refused, 100);
  EXPECT_EQ(r.read + r.refused, 3000);
}

}  // namespace
}  // namespace fenmoor::tallow::test

namespace fenmoor::tallow::test {
namespace {

// Counts its destructions.
class counted_action : public null_action {
public:
  explicit counted_action(int& destroyed) : destroyed_(destroyed) {}
  ~counted_action() override { ++destroyed_; }

private:
  int& destroyed_;
};

TEST_F(control_actions_test, label_and_loop_cycles_are_collected) {
  int destroyed = 0;
  {
    // table -> label chain -> jump back to the table; a loop whose body leads back to itself.
    const gc_ptr<jump_table> table = gc_new<jump_table>();
    gc_ptr<action> chain = gc_new<counted_action>(destroyed);
    append_action(chain, make_jump_action(qstring("top"), table));
    table->define_label(qstring("top"), chain);
    make_while_action(variable("x"), gc_new<counted_action>(destroyed));
  }
  EXPECT_EQ(destroyed, 0);
  garbage_collector::get()->collect_full();
  EXPECT_EQ(destroyed, 2);
}

}  // namespace
}  // namespace fenmoor::tallow::test
