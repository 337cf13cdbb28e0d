/*
 * Builds chains of script actions by hand, runs them and checks which steps ran through counters
 * kept in script variables. run_actions takes the chain by reference and advances that pointer: it
 * is empty after a normal end or a suspension, and stays on the failing action after an error. A
 * command suspends the chain when its receiver returns false and keeps the continuation, which a
 * test later hands to resume_action or run_actions. The later tests write chains to a stream and
 * check that the copies read back behave, and share their tails, like the originals.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include "tallow1/game/script/action.hpp"
#include "tallow1/game/script/speak_option.hpp"
#include "tallow1/game/script/tests/script_test_support.hpp"

namespace fenmoor::tallow::test {
namespace {

using quillon::value;
using et = expression_type;


// A game that records system commands and keeps the continuation of "wait".
class recording_host : public basic_script_host {
public:
  // Installs itself for its lifetime, so declaring a local is enough. The destructor clears the
  // host whatever was installed before, so two of these must not overlap.
  recording_host() { set_script_host(this); }
  ~recording_host() override { set_script_host(nullptr); }

  // The return value steers the chain: true lets the next action run at once, false stops the run
  // and leaves the rest to whoever holds the continuation.
  bool execute_system_command(const qstring& command, const quillon::argument_list& args,
                              const gc_ptr<action>& continuation) override {
    commands.push_back(command.text());
    // Overwritten by each command, so a test must look at the arguments before the next command
    // runs.
    last_args = args;
    if (command == qstring("wait")) {
      kept = continuation;
      return false;
    }
    return true;
  }

  std::vector<std::string> commands;
  quillon::argument_list last_args;
  gc_ptr<action> kept;
};

// An entity that keeps the continuation of "walk" and finishes everything else at once.
class walker : public test_entity {
public:
  walker() : test_entity({0, 0}) {}
  // Follows the same contract as the host's system commands: false means the walk is still going
  // on and the chain must wait.
  bool command(const qstring& name, const quillon::argument_list& args, const gc_ptr<action>& continuation) override {
    received.push_back(name.text());
    if (name == qstring("walk")) {
      kept = continuation;
      return false;
    }
    return true;
  }
  std::vector<std::string> received;
  gc_ptr<action> kept;
};

// Fails when run.
class failing_action : public chained_action {
public:
  // The flag picks the exception type, so that the runner's handling of both data errors and
  // ordinary standard exceptions is covered.
  explicit failing_action(bool data) : data_(data) {}
  gc_ptr<action> execute() override {
    if (data_) FENMOOR_THROW(data_error("broken step"));
    throw std::runtime_error("plain failure");
  }

private:
  bool data_;
};

using action_test = script_test;

TEST_F(action_test, empty_runs_do_nothing) {
  gc_ptr<action> none;
  run_actions(none);
  resume_action(none);
  EXPECT_FALSE(none);
}

TEST_F(action_test, chains_run_in_order_and_leave_the_pointer_empty) {
  gc_ptr<action> chain = chain_of({make_expression_action(expression(et::assign, name_value("a"), {variable("b")})),
                                   make_expression_action(bump("b")), make_null_action(),
                                   make_expression_action(expression(et::assign, name_value("c"), {variable("b")}))});
  // Set after the chain is built, which shows that expressions read variables when they run. With
  // b = 5, a becomes 5, the bump makes b 6, the null action passes control on, and c becomes 6.
  var("b") = value(5);
  // run_actions empties the pointer it is given, so it gets a second one and chain still holds the
  // head.
  gc_ptr<action> run = chain;
  run_actions(run);
  EXPECT_FALSE(run);
  EXPECT_EQ(var("a").to_int(), 5);
  EXPECT_EQ(var("c").to_int(), 6);
}

TEST_F(action_test, conditionals_join_their_branches) {
  // if (flag) { then++ } else { else++ }; after++
  for (const int flag : {0, 1}) {
    // Counters would otherwise carry over from the first pass, and "after" would reach 2 in the
    // second.
    default_script_host().vars.clear();
    var("flag") = value(flag);
    gc_ptr<action> chain = make_conditional_action(variable("flag"), make_expression_action(bump("then")),
                                                   make_expression_action(bump("else")));
    // Appending to the conditional has to reach the ends of both branches; "after" counts 1 for
    // either flag only if it does.
    append_action(chain, make_expression_action(bump("after")));
    run_actions(chain);
    EXPECT_EQ(var("then").to_int(), flag);
    EXPECT_EQ(var("else").to_int(), 1 - flag);
    EXPECT_EQ(var("after").to_int(), 1);
  }

  // An if without else whose condition is false continues after it.
  gc_ptr<action> no_else = make_conditional_action(variable("zero"), make_expression_action(bump("then2")), nullptr);
  // "zero" is never set and counts as false. The appended action must also serve as the path for
  // the missing else.
  append_action(no_else, make_expression_action(bump("after2")));
  run_actions(no_else);
  EXPECT_EQ(var("then2").to_int(), 0);
  EXPECT_EQ(var("after2").to_int(), 1);
}

TEST_F(action_test, a_branch_ending_in_a_continuation_does_not_fall_through) {
  var("flag") = value(1);
  // The flag is true, so this branch is taken. Its last action ends the run itself, so the tail
  // appended to the conditional must not be reached from here.
  gc_ptr<action> branch = chain_of({make_expression_action(bump("then")), quillon_action::create(nullptr)});
  gc_ptr<action> chain = make_conditional_action(variable("flag"), branch, nullptr);
  append_action(chain, make_expression_action(bump("after")));
  run_actions(chain);
  EXPECT_EQ(var("then").to_int(), 1);
  EXPECT_EQ(var("after").to_int(), 0);

  // Appending behind a quillon_action leaves the chain unchanged.
  const gc_ptr<action> script = quillon_action::create(nullptr);
  // A second pointer to the same object, so that the comparison below can tell whether
  // append_action changed the head.
  gc_ptr<action> head = script;
  append_action(head, make_expression_action(bump("never")));
  EXPECT_EQ(head, script);
  run_actions(head);
  EXPECT_EQ(var("never").to_int(), 0);
}

TEST_F(action_test, system_commands_finish_or_keep_the_continuation) {
  recording_host host;
  // "flash" returns true and the chain goes straight on; "wait" returns false, so "after_wait"
  // must stay 0 until the test resumes the chain.
  gc_ptr<action> chain = chain_of({make_command_action(qstring("sys"), qstring("flash"), {variable("x")}),
                                   make_expression_action(bump("after_flash")),
                                   make_command_action(qstring("sys"), qstring("wait"), {}),
                                   make_expression_action(bump("after_wait"))});
  var("x") = value(3);
  gc_ptr<action> run = chain;
  run_actions(run);
  EXPECT_EQ(host.commands, (std::vector<std::string>{"flash", "wait"}));
  EXPECT_EQ(var("after_flash").to_int(), 1);
  EXPECT_EQ(var("after_wait").to_int(), 0);
  ASSERT_TRUE(host.kept);
  // A suspended run leaves the caller's pointer empty, just as a finished one does; from here on
  // the host's pointer is the one to resume from.
  EXPECT_FALSE(run);

  // Resuming also empties the host's pointer, so the same continuation cannot be started twice
  // through it.
  resume_action(host.kept);
  EXPECT_FALSE(host.kept);
  EXPECT_EQ(var("after_wait").to_int(), 1);
}

TEST_F(action_test, commands_to_entities) {
  const gc_ptr<walker> w = gc_new<walker>();
  var("hero") = value(gc_ptr<entity>(w));
  // The argument has a side effect: "args" counts how often an argument list was evaluated, once
  // for each of the two commands, hence 2.
  gc_ptr<action> chain = chain_of({make_command_action(qstring("hero"), qstring("wave"), {bump("args")}),
                                   make_command_action(qstring("hero"), qstring("walk"), {bump("args")}),
                                   make_expression_action(bump("after"))});
  run_actions(chain);
  EXPECT_EQ(w->received, (std::vector<std::string>{"wave", "walk"}));
  EXPECT_EQ(var("args").to_int(), 2);
  EXPECT_EQ(var("after").to_int(), 0);
  // Moved out first, so the walker no longer holds the continuation while it runs.
  gc_ptr<action> kept = std::move(w->kept);
  run_actions(kept);
  EXPECT_EQ(var("after").to_int(), 1);
}

TEST_F(action_test, commands_to_variables_without_an_entity_are_skipped) {
  var("number") = value(7);
  // A null target is skipped silently, while a number is skipped with an error that quotes the
  // variable and its value. In both cases the chain goes on.
  var("nothing") = quillon::null_object();
  log_capture log;
  gc_ptr<action> chain = chain_of({make_command_action(qstring("number"), qstring("walk"), {bump("args")}),
                                   make_command_action(qstring("nothing"), qstring("walk"), {bump("args")}),
                                   make_expression_action(bump("after"))});
  run_actions(chain);
  EXPECT_EQ(var("args").to_int(), 0);  // arguments are not evaluated
  EXPECT_EQ(var("after").to_int(), 1);
  EXPECT_EQ(log.count(log_level::err, "'number = 7' is not an entity"), 1);
  EXPECT_EQ(log.count(log_level::err, "nothing"), 0);
}

TEST_F(action_test, failures_stop_the_run_and_keep_the_failing_action) {
  for (const bool data : {true, false}) {
    default_script_host().vars.clear();
    const gc_ptr<action> failing = gc_new<failing_action>(data);
    gc_ptr<action> chain = chain_of({make_expression_action(bump("before")), failing, make_expression_action(bump("after"))});
    log_capture log;
    run_actions(chain);
    // Unlike a normal end, a failure leaves the pointer on the action that threw, so a caller can
    // tell the two apart and see where the run stopped.
    EXPECT_EQ(chain, failing);
    EXPECT_EQ(var("before").to_int(), 1);
    EXPECT_EQ(var("after").to_int(), 0);
    if (data) {
      EXPECT_EQ(log.count(log_level::err, "Script error in <unknown place>: broken step"), 1);
    } else {
      EXPECT_EQ(log.count(log_level::err, "Script error in <unknown place>: plain failure"), 1);
    }
  }
  // A quit request passes through.
  class quitting : public chained_action {
  public:
    gc_ptr<action> execute() override { FENMOOR_THROW(quit_exception()); }
  };
  gc_ptr<action> quit = gc_new<quitting>();
  // run_actions logs the two failures above and returns, but this exception must reach the caller.
  EXPECT_THROW(run_actions(quit), quit_exception);
}

TEST_F(action_test, saved_chains_run_like_the_originals) {
  recording_host host;
  // if (flag) { then++; sys wait } ; after += 10; sys done(after)
  gc_ptr<action> then_chain = chain_of({make_expression_action(bump("then")),
                                        make_command_action(qstring("sys"), qstring("wait"), {variable("then")})});
  // The branch ends in a command that suspends, so the tail appended below has to hang behind
  // "wait" as well as on the path for a false flag.
  gc_ptr<action> chain = make_conditional_action(variable("flag"), then_chain, nullptr);
  append_action(chain, make_expression_action(expression(et::assign, name_value("after"),
                                                         {expression(et::add, value(), {variable("after"), expression::make_constant(value(10))})})));
  append_action(chain, make_command_action(qstring("sys"), qstring("done"), {variable("after")}));

  for (const int mode : {serializer::binary_mode, serializer::text_mode}) {
    const gc_ptr<serializable> read = read_stream(write_stream(chain, mode));
    const gc_ptr<conditional_action> copy(dynamic_cast<conditional_action*>(read.get()));
    ASSERT_TRUE(copy) << mode;
    // The join action is one object, shared by both branches.
    ASSERT_TRUE(copy->next);
    // Compares identity, not content. If the tail were written once per reference, the copies
    // would still run correctly but these pointers would differ.
    EXPECT_EQ(copy->else_branch, copy->next);
    const auto* wait = dynamic_cast<command_action*>(dynamic_cast<chained_action*>(copy->then_branch.get())->next.get());
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->next, copy->next);
    EXPECT_EQ(wait->command, qstring("wait"));
    ASSERT_EQ(wait->arguments.size(), 1u);

    for (const int flag : {1, 0}) {
      host.vars.clear();
      host.commands.clear();
      var("flag") = value(flag);
      // The same copy runs for both flags, so the run gets its own pointer to use up.
      gc_ptr<action> run = copy;
      run_actions(run);
      if (flag) {
        EXPECT_EQ(host.commands, std::vector<std::string>{"wait"});
        // Checked before resuming, because "done" replaces the recorded arguments.
        EXPECT_EQ(host.last_args.get(0).to_int(), 1);
        // With flag 1 the chain is suspended here with "after" still unset; resuming adds 10 to 0
        // and passes 10 to "done". With flag 0 it never meets "wait" and gets to "done" in the
        // first run.
        resume_action(host.kept);
      }
      EXPECT_EQ(host.commands.back(), "done");
      EXPECT_EQ(host.last_args.get(0).to_int(), 10);
      EXPECT_EQ(var("then").to_int(), flag);
    }
  }
}

TEST_F(action_test, a_speech_waiting_without_speech_bubbles_is_saved_with_its_chain) {
  recording_host host;
  const speak_action_factory installed = get_speak_action_factory();
  // The factory is global and is consulted while the action is made, so it is removed just for
  // that call. It is put back before the assertions, since a failed ASSERT would leave the test
  // early.
  set_speak_action_factory(nullptr);
  gc_ptr<action> chain = make_speak_action(qstring("knight"), expression::make_constant(value(1)), {}, nullptr);
  set_speak_action_factory(installed);
  append_action(chain, make_command_action(qstring("sys"), qstring("done"), {}));
  for (const int mode : {serializer::binary_mode, serializer::text_mode}) {
    gc_ptr<action> copy = gc_ptr<action>(dynamic_cast<action*>(read_stream(write_stream(chain, mode)).get()));
    ASSERT_TRUE(copy) << mode;
    // Both copies report to the same host, so the list is emptied before each run.
    host.commands.clear();
    run_actions(copy);
    EXPECT_EQ(host.commands, std::vector<std::string>{"done"}) << mode;
  }
}

TEST_F(action_test, quillon_action_field_name_is_checked) {
  const std::string stream = write_stream(make_null_action(), serializer::text_mode);
  // Replace the class id by the quillon action's: its one item must be the field "ctx".
  std::string edited = stream;
  const std::string from = "fenmoor::tallow::null_action";
  // Works because the text format spells out the class name. Were it absent, find would return
  // npos and replace would throw.
  edited.replace(edited.find(from), from.size(), "fenmoor::tallow::quillon_action");
  const std::string message = failure_of([&] { read_stream(edited); });
  EXPECT_FALSE(message.empty());

  // The counterpart: a genuine action with a null context survives being written and read.
  const gc_ptr<serializable> back = read_stream(write_stream(quillon_action::create(nullptr), serializer::binary_mode));
  ASSERT_TRUE(dynamic_cast<quillon_action*>(back.get()));
}

}  // namespace
}  // namespace fenmoor::tallow::test
