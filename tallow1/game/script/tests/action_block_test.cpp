#include <string>
#include <vector>

#include "quillon/function.hpp"
#include "quillon/project_environment.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/script/action_block.hpp"
#include "tallow1/game/script/tests/script_test_support.hpp"

namespace fenmoor::tallow::test {
namespace {

class action_block_test : public script_test {
protected:
  void TearDown() override {
    set_handler_environment(nullptr);
    script_test::TearDown();
  }

  // Reads one handler clause from the text into the tables; the scanner must reach the end.
  static void read_clause(const std::string& text, const std::vector<event_table*>& tables) {
    const token_list tokens = tokenize(text, qstring("test"));
    token_scanner in(tokens);
    parse_event_handler(in, tables);
    if (!in.at_end()) in.fail("unread text");
  }
};

TEST_F(action_block_test, names_share_one_chain_across_tables) {
  event_table first;
  event_table second;
  read_clause("enter, leave, enter { a++; }", {&first, &second});
  for (const event_table* table : {&first, &second}) {
    ASSERT_EQ(table->handlers.size(), 2u);
    EXPECT_TRUE(table->find(qstring("enter"))->chain);
    EXPECT_EQ(table->find(qstring("enter"))->chain, table->find(qstring("leave"))->chain);
    EXPECT_EQ(table->find(qstring("enter"))->chain, first.find(qstring("enter"))->chain);
  }
  gc_ptr<action> run = first.find(qstring("leave"))->chain;
  run_actions(run);
  EXPECT_EQ(var("a").to_int(), 1);

  // An empty block makes an entry that runs nothing; a later clause replaces the chain.
  read_clause("idle { }", {&first});
  ASSERT_NE(first.find(qstring("idle")), nullptr);
  EXPECT_FALSE(first.find(qstring("idle"))->chain);
  read_clause("idle { b = 1; }", {&first});
  EXPECT_TRUE(first.find(qstring("idle"))->chain);
}

TEST_F(action_block_test, labels_stay_in_their_block) {
  event_table table;
  read_clause("one { jump x; label x: a = 1; }", {&table});
  read_clause("two { jump x; }", {&table});
  log_capture log;
  gc_ptr<action> one = table.find(qstring("one"))->chain;
  run_actions(one);
  EXPECT_EQ(var("a").to_int(), 1);
  gc_ptr<action> two = table.find(qstring("two"))->chain;
  run_actions(two);
  EXPECT_EQ(log.count(log_level::err, "Jump label not defined: x"), 1);
}

TEST_F(action_block_test, function_clauses_keep_the_chain_beside_them) {
  event_table table;
  // Without the scripting environment a function clause is refused and nothing is stored.
  EXPECT_EQ(failure_of([&] { read_clause("touch (who) { return 1; }", {&table}); }),
            "No scripting environment for script handlers");
  EXPECT_TRUE(table.handlers.empty());

  const gc_ptr<quillon::project_environment> env = quillon::project_environment::make();
  set_handler_environment(env.get());
  read_clause("touch { a = 1; }", {&table});
  read_clause("touch (who) { return 1; }", {&table});
  const event_handler* handler = table.find(qstring("touch"));
  ASSERT_NE(handler, nullptr);
  EXPECT_TRUE(handler->chain);
  EXPECT_TRUE(handler->function);
}

TEST_F(action_block_test, failed_clauses_store_nothing) {
  event_table table;
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"enter, { a = 1; }", "expected word"},
      {"enter a = 1;", "expected symbol '{'"},
      {"enter { a = 1;", "expected symbol '}'"},
      {"enter, leave { jump a b; }", "expected symbol ';'"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(failure_of([&] { read_clause(text, {&table}); }), message) << text;
    EXPECT_TRUE(table.handlers.empty()) << text;
  }
}

// A game whose system command "raise" handles an event of the type its argument names in the
// table, as "handle_global_event" does with the global table.
class raising_host : public basic_script_host {
public:
  explicit raising_host(const event_table& table) : table_(table) { set_script_host(this); }
  ~raising_host() override { set_script_host(nullptr); }
  bool execute_system_command(const qstring& command, const quillon::argument_list& args,
                              const gc_ptr<action>& continuation) override {
    if (command == qstring("raise")) table_.handle(make_event(args.first().to_qstring()));
    if (command != qstring("wait")) return true;
    kept = continuation;
    return false;
  }
  gc_ptr<action> kept;

private:
  const event_table& table_;
};

// An event handled while a chain runs (raised by it, or by the rest of it that a wait resumed) has
// "event" while its own chain runs; the outer chain finds its own event again afterwards.
TEST_F(action_block_test, a_nested_handler_gives_the_event_back) {
  event_table table;
  raising_host host(table);
  read_clause("inner { inner_type = event.type; }", {&table});
  read_clause("later { c = event.entity; }", {&table});
  read_clause("outer { sys raise 'inner'; a = event.entity; sys wait; sys raise 'inner'; b = event.entity; }",
              {&table});
  log_capture log;
  EXPECT_TRUE(table.handle(make_event(qstring("outer"), qstring("entity"), quillon::value(7))));
  EXPECT_EQ(host.vars[qstring("inner_type")].to_qstring().text(), "inner");
  EXPECT_EQ(host.vars[qstring("a")].to_int(), 7);
  // Kept for the rest of the chain, which runs later from the top.
  ASSERT_TRUE(host.kept);
  host.vars.erase(qstring("inner_type"));
  gc_ptr<action> rest = host.kept;
  run_actions(rest);
  EXPECT_EQ(host.vars[qstring("inner_type")].to_qstring().text(), "inner");
  EXPECT_EQ(host.vars[qstring("b")].to_int(), 7);
  // A chain run at the top leaves "event" set: a continuation resumed later still reads it.
  gc_ptr<action> later = table.find(qstring("later"))->chain;
  run_actions(later);
  EXPECT_EQ(host.vars[qstring("c")].to_int(), 7);
  EXPECT_EQ(log.count(log_level::err, "Script error"), 0);
}

}  // namespace
}  // namespace fenmoor::tallow::test
