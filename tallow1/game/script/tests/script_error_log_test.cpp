// Errors of running scene scripts: told once with the script's file and line, then counted.

#include <string>
#include <vector>

#include "tallow1/game/script/action_block.hpp"
#include "tallow1/game/script/script_error_log.hpp"
#include "tallow1/game/script/tests/script_test_support.hpp"

namespace fenmoor::tallow::test {
namespace {

class script_error_log_test : public script_test {
protected:
  void TearDown() override {
    flush_script_error_repeats();
    script_test::TearDown();
  }
  gc_ptr<action> handler(const std::string& text) {
    const token_list tokens = tokenize(text, qstring("meadow.script"));
    token_scanner in(tokens);
    event_table table;
    parse_event_handler(in, {&table});
    return table.find(qstring("update"))->chain;
  }
  static std::vector<std::string> lines_at(const log_capture& log, int level) {
    std::vector<std::string> out;
    for (const auto& [l, text] : log.messages())
      if (l == level) out.push_back(text);
    return out;
  }
};

// A handler that fails at every frame, as one reading a character the world lacks: one line with
// the place, the native place only in the information log, the repeats counted; another place is
// another error, and a flushed count tells the rest and starts anew.
TEST_F(script_error_log_test, a_repeating_error_is_told_once_with_its_place_then_counted) {
  const gc_ptr<action> chain = handler("update {\n  a++;\n  b = nobody.left;\n  if c { d = nobody.right; }\n}");
  log_capture log;
  for (int frame = 0; frame < 25; ++frame) {
    gc_ptr<action> run = chain;
    run_actions(run);
  }
  EXPECT_EQ(var("a").to_int(), 25);  // the run goes on after the failed read
  const std::vector<std::string> told{
      "Script error in meadow.script line 3: type error: not an object",
      "... repeated 10 times: Script error in meadow.script line 3: type error: not an object"};
  EXPECT_EQ(lines_at(log, log_level::err), told);
  for (const std::string& line : lines_at(log, log_level::err))
    EXPECT_EQ(line.find("Throw in function"), std::string::npos);
  EXPECT_EQ(log.count(log_level::nfo, "Throw in function"), 1);

  log.clear();
  var("c") = quillon::value(1);
  gc_ptr<action> run = chain;
  run_actions(run);
  EXPECT_EQ(lines_at(log, log_level::err),
            std::vector<std::string>{"Script error in meadow.script line 4: type error: not an object"});

  log.clear();
  flush_script_error_repeats();
  EXPECT_EQ(lines_at(log, log_level::err),
            std::vector<std::string>{
                "... repeated 25 times: Script error in meadow.script line 3: type error: not an object"});
  run = chain;
  run_actions(run);
  EXPECT_EQ(log.count(log_level::err, "Script error in meadow.script line 3"), 2);
}

}  // namespace
}  // namespace fenmoor::tallow::test
