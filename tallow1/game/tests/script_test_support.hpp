#pragma once
// Shared pieces of the scene-script tests: a fixture with a clean variable table and no builtins,
// parsing from text, and writing expressions through a stream and back.

#include <gtest/gtest.h>

#include <string>

#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "quillon/value.hpp"
#include "tallow1/game/expression.hpp"
#include "tallow1/game/script_host.hpp"
#include "tallow1/game/tests/world_test_support.hpp"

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

}  // namespace fenmoor::tallow::test
