// Malformed and hostile source text: deep nesting, huge blocks, and a bounded mutation run over the
// test game's modules. Whatever the text, loading ends in a module or a clean error.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "quillon/eval.hpp"
#include "quillon/module.hpp"
#include "quillon/tests/parser_test_support.hpp"

namespace fenmoor::quillon {
namespace {

class parser_robustness_test : public ::testing::Test {
protected:
  void SetUp() override {
    env = test::make_environment();
    install_module_loader();
    define_language_builtins(*env);
  }

  test::failure load(const std::string& name, const std::string& text) {
    env->sources[name] = text;
    return test::fails([&] { env->import_module(qstring(name)); });
  }

  static std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  }

  gc_ptr<test::test_environment> env;
};

TEST_F(parser_robustness_test, deep_nesting_ends_in_a_parse_error) {
  const int n = 100000;
  const std::string cases[] = {
      "const c = " + repeat("(", n) + "1" + repeat(")", n) + ";",
      "const c = " + repeat("- ", n) + "1;",
      "const c = 1" + repeat(" or 1", n) + ";",
      "const c = " + repeat("[", n) + repeat("]", n) + ";",
      "function f() " + repeat("{ ", n) + repeat("} ", n),
      "function f() { " + repeat("if (1) ", n) + "return 1; }",
      "function f() { " + repeat("var v = 1; ", n) + "}",
      "const c = " + repeat("function () { return ", n) + "1" + repeat("; }", n) + ";",
  };
  int i = 0;
  for (const std::string& text : cases) {
    SCOPED_TRACE(i);
    const test::failure f = load("deep" + std::to_string(i++), text);
    EXPECT_TRUE(f.parse_error);
    EXPECT_EQ(f.message, "Expression or statement nested too deeply.");
  }
  // Nesting well within the limit is fine.
  EXPECT_FALSE(load("shallow", "const c = " + repeat("(", 200) + "1" + repeat(")", 200) + ";").thrown);
}

TEST_F(parser_robustness_test, long_blocks_compile_or_fail_cleanly) {
  // 15000 statements (4 bytes each) fit in the code size limit; 30000 do not.
  EXPECT_FALSE(load("long", "function f() { var a = 0; " + repeat("a; ", 15000) + "}").thrown);
  const test::failure f = load("longer", "function f() { var a = 0; " + repeat("a; ", 30000) + "}");
  EXPECT_TRUE(f.parse_error);
  EXPECT_EQ(f.message, "Too many instructions.");
  // Empty statements cost no code.
  EXPECT_FALSE(load("empty", "function f() { " + repeat("{} ", 100000) + "return 1; }").thrown);
}

TEST_F(parser_robustness_test, escape_naming_no_character_is_a_parse_error) {
  const test::failure f = load("surrogate", "const c = '\\uD800';");
  EXPECT_TRUE(f.parse_error);
  EXPECT_EQ(f.message, "Invalid escape in string: U+D800 is not a character");
  EXPECT_EQ(f.file, "surrogate");
  EXPECT_EQ(f.line, 1);
  EXPECT_EQ(f.column, 12);
}

// The lexer keeps a string's bytes as written; folding one that is not UTF-8 into a text form
// fails as any other folding does, not with the UTF-8 library's exception.
TEST_F(parser_robustness_test, folding_a_string_that_is_not_utf8_is_a_parse_error) {
  const test::failure f = load("bytes", "const c = \"%s\" % '\xA0';");
  EXPECT_TRUE(f.parse_error);
  EXPECT_EQ(f.message, "Illegal binary expression");
  EXPECT_EQ(f.line, 1);
}

// Deterministic mutants of the test game's modules (bytes flipped, deleted, duplicated, tokens
// inserted), each loaded as a module and evaluated as an expression.
TEST_F(parser_robustness_test, mutated_modules_load_or_fail_cleanly) {
  std::vector<std::string> seeds;
  const std::filesystem::path folder = std::filesystem::path(VELLORAN_SOURCE_DIR) / "quillon/tests/modules/game/quillon";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    seeds.push_back(text.str());
  }
  ASSERT_FALSE(seeds.empty());
  // Imports of the game's own modules find their unchanged texts.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    env->sources[entry.path().stem().string()] = text.str();
  }
  env->define_builtin(qstring("clock"), value(object_ptr(test::make_keeper())));
  const std::vector<std::string> fragments = {
      "(", ")", "{", "}", "[", "]", ",", ";", ":", "=", "?", "*", "**", "@", "$", "\"", "'", "var ",
      "function ", "class ", "import ", "singleton ", "async ", "for ", "else ", "return ", "1e",
      "0x", "inf", ".", "-", "not ", "\\", "#", "/*", "\xff", std::string(1, '\0'), "\r\n"};
  std::mt19937 random(20261213);
  int loaded = 0, failed = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string text = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 4) {
        case 0: text[at] = static_cast<char>(random() % 256); break;
        case 1: text.erase(at, 1 + random() % 8); break;
        case 2: text.insert(at, text.substr(random() % text.size(), random() % 40)); break;
        default: text.insert(at, fragments[random() % fragments.size()]); break;
      }
    }
    const std::string name = "mutant" + std::to_string(round);
    const test::failure f = load(name, text);
    (f.thrown ? failed : loaded)++;
    // A piece of the text as evaluated source: parsed and compiled, never run.
    const std::string expression = text.empty() ? text : text.substr(random() % text.size(), 60);
    test::fails([&] {
      test::source src(expression, "<string>");
      scope s(env->eval_module);
      ast_ptr e = parse_expression(*env, src.in, s);
      code_builder builder;
      make_node<return_node>(e)->compile(builder);
      builder.finish();
    });
  }
  // Most mutants break something; a few still load.
  EXPECT_GT(failed, 0);
  EXPECT_GT(loaded + failed, 0);
}

}  // namespace
}  // namespace fenmoor::quillon
