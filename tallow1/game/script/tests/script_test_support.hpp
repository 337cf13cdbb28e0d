#pragma once
// Shared pieces of the scene-script tests: a fixture with a clean variable table and no builtins,
// parsing from text, and writing expressions through a stream and back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "quillon/value.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/script/expression.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow::test {

class script_test : public ::testing::Test {
protected:
  void SetUp() override {
    start_services();
    default_script_host().vars.clear();
    set_script_host(nullptr);
    set_builtin_handler(nullptr);
  }
  void TearDown() override {
    set_script_host(nullptr);
    set_builtin_handler(nullptr);
    default_script_host().vars.clear();
  }

  static quillon::value& var(const char* name) { return get_game_var(qstring(name)); }
};

// Parses one expression from the text; `rest` receives the text of the token after it ("" at the
// end).
expression parse_text(const std::string& text, std::string* rest = nullptr);

// Writes the node through a stream (binary or text mode) and reads it back.
expression round_trip(const expression& e, int mode);

inline quillon::value name_value(const char* name) { return quillon::value(qstring(name)); }

// Expression nodes: "++name", "name" and a constant.
inline expression bump(const char* name) { return expression(expression_type::pre_increment, name_value(name)); }
inline expression variable(const char* name) { return expression(expression_type::variable, name_value(name)); }
inline expression constant(const quillon::value& v) { return expression::make_constant(v); }

// A chain of the actions, first to last.
inline gc_ptr<action> chain_of(const std::vector<gc_ptr<action>>& actions) {
  gc_ptr<action> head;
  for (const gc_ptr<action>& a : actions) append_action(head, a);
  return head;
}

// A game that keeps the continuation of "wait" and remembers each command's argument count.
class waiting_host : public basic_script_host {
public:
  waiting_host() { set_script_host(this); }
  ~waiting_host() override { set_script_host(nullptr); }
  bool execute_system_command(const qstring& command, const quillon::argument_list& args,
                              const gc_ptr<action>& continuation) override {
    argument_counts.push_back(static_cast<int>(args.size()));
    if (command != qstring("wait")) return true;
    kept.push_back(continuation);
    return false;
  }
  std::vector<int> argument_counts;
  std::vector<gc_ptr<action>> kept;
};

}  // namespace fenmoor::tallow::test
