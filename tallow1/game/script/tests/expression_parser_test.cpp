/*
 * Feeds script text to the expression parser and compares the resulting trees, folded constants,
 * leftover tokens and error messages with fixed expectations. A small printer turns a tree into
 * one line, so a table row can hold a whole expected tree. Further tests evaluate parsed trees
 * against the script variables, push nesting past the depth limit, read pairs of fractions from a
 * token scanner and run randomly edited texts through parser and evaluator. Refused text shows up
 * as a thrown parse_error, while data errors are expected to stay inside the evaluation.
 */
#include <random>
#include <string>
#include <vector>

#include <boost/rational.hpp>

#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "quillon/string_object.hpp"
#include "tallow1/game/script/expression_parser.hpp"
#include "tallow1/game/script/tests/script_test_support.hpp"

namespace fenmoor::tallow::test {
namespace {

using quillon::value;

using expression_parser_test = script_test;

// The tree in a compact prefix form: constants by their text form, variables by name, other nodes
// as (type value operands...).
std::string shape(const expression& e) {
  if (e.type == 0) return e.v.to_string();
  if (e.type == 1) return e.v.to_qstring().text();
  std::string out = "(" + std::to_string(e.type);
  // Assignments and calls carry a name besides their operands, plain operators carry the invalid
  // value. So x += 2 prints as (10 x (12 x 2)): the 10 has the name x, the 12 has operands only.
  if (!e.v.is_invalid()) out += " " + e.v.to_qstring().text();
  for (const expression& s : e.subexpressions) out += " " + shape(s);
  return out + ")";
}

TEST_F(expression_parser_test, trees_and_folding) {
  struct case_t {
    const char* text;
    const char* tree;
    // Text of the one token the parser stopped at, empty at the end of input: a < b < c leaves
    // "<", not "< c".
    const char* rest;
  };
  // Constant parts fold while parsing: 2 ? 3 : 4 becomes 3, so the outer conditional keeps 3 as
  // its last operand. 4294967297 is 2^32 + 1 and reads as 1. In a + x = 3 the assignment binds to
  // x inside the right operand of the sum.
  const std::vector<case_t> cases = {
      {"1 + 2 * 3", "7", ""},
      {"(1 + 2) * 3", "9", ""},
      {"a || b && c", "(24 a (23 b c))", ""},
      {"a == b || c", "(24 (17 a b) c)", ""},
      {"a - b + c", "(12 (13 a b) c)", ""},
      {"a < b < c", "(19 a b)", "<"},
      {"-5", "-5", ""},
      {"x - -5", "(13 x -5)", ""},
      {"x += 2", "(10 x (12 x 2))", ""},
      {"x %= y", "(10 x (16 x y))", ""},
      {"x++", "(8 x)", ""},
      {"x--", "(9 x)", ""},
      {"++x", "(5 x)", ""},
      {"--x", "(6 x)", ""},
      {"!a", "(4 a)", ""},
      {"!0", "true", ""},
      {"once done_intro", "(7 done_intro)", ""},
      {"f(1, 'a', x)", "(26 f 1 'a' x)", ""},
      {"f()", "(26 f)", ""},
      {"a.b.c = 3", "(3 c (2 b a) 3)", ""},
      {"list[1][2]", "(25 (25 list 1) 2)", ""},
      {"c ? 1 : 2 ? 3 : 4", "(11 c 1 3)", ""},
      {"x = y = 0", "(10 x (10 y 0))", ""},
      {"a + x = 3", "(12 a (10 x 3))", ""},
      {"4294967297", "1", ""},
      {"true", "true", ""},  // an ordinary variable name
      {"99999999999999999999999", "99999999999999999999999", ""},  // no integer: a name
      {"a b", "a", "b"},
      {"x == 1 ) y", "(17 x 1)", ")"},
  };
  for (const case_t& c : cases) {
    std::string rest;
    const expression e = parse_text(c.text, &rest);
    EXPECT_EQ(shape(e), c.tree) << c.text;
    EXPECT_EQ(rest, c.rest) << c.text;
  }
}

// Double quotes give a string object, single quotes a plain qstring; the call at the end holds
// both kinds side by side.
TEST_F(expression_parser_test, double_quoted_strings_join_into_one_translatable_text) {
  const expression e = parse_text("\"Hello, \" \"world\"");
  ASSERT_TRUE(e.is_constant());
  ASSERT_TRUE(e.v.is_object());
  const istring text = quillon::to_istring(e.v);
  EXPECT_EQ(text, istring("Hello, world"));

  const expression call = parse_text("say(1, 'a', \"x\")");
  ASSERT_EQ(call.subexpressions.size(), 3u);
  EXPECT_TRUE(call.subexpressions[1].v.is_qstring());
  EXPECT_TRUE(call.subexpressions[2].v.is_object());
}

TEST_F(expression_parser_test, parsed_expressions_evaluate) {
  // The steps build on each other: x goes from 5 to 7 here, and the comparison x <= 7 and the text
  // "n7" below rely on that.
  var("x") = value(5);
  EXPECT_EQ(parse_text("x += 2").evaluate().to_int(), 7);
  EXPECT_EQ(var("x").to_int(), 7);
  EXPECT_EQ(parse_text("fresh += 1").evaluate().to_int(), 1);  // created as 0 first
  EXPECT_TRUE(parse_text("x > 3 && x <= 7").evaluate().to_bool());
  EXPECT_EQ(parse_text("'n' + x").evaluate().to_qstring(), qstring("n7"));
}

TEST_F(expression_parser_test, syntax_errors) {
  struct case_t {
    const char* text;
    const char* message;
  };
  const std::vector<case_t> cases = {
      {"- x", "expected word"},
      {"++ 'a'", "expected word"},
      {"once 'a'", "expected word"},
      {"once", "expected word"},
      {"a.", "expected word"},
      {"a.(b)", "expected word"},
      {"(1 + 2", "expected symbol ')'"},
      {"f(1, 2", "expected symbol ')'"},
      {"l[1", "expected symbol ']'"},
      {"c ? 1", "expected symbol ':'"},
      {"", "Access past end of line"},
      {"1 +", "Access past end of line"},
      {")", "expected word"},
  };
  for (const case_t& c : cases) {
    std::string message;
    try {
      parse_text(c.text);
    } catch (const parse_error&) {
      // Rethrows the exception being handled so that failure_of can take its text, which works
      // only inside this handler. If nothing was thrown, the message stays empty and the search
      // below fails the row.
      message = failure_of([] { throw; });
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << c.text << " gave '" << message << "'";
  }
}

TEST_F(expression_parser_test, deep_nesting_is_refused) {
  const std::string parens = std::string(5000, '(') + "1" + std::string(5000, ')');
  // This text has no brackets, yet sums group to the left, so 5000 additions make a tree 5000
  // levels deep. The limit therefore has to cover tree depth as well as bracket depth.
  std::string chain = "x";
  for (int i = 0; i < 5000; ++i) chain += " + x";
  std::string nots(5000, '!');
  nots += "x";
  std::string conditionals;
  // Each conditional sits in the last branch of the one before it, so this nests to the right.
  for (int i = 0; i < 5000; ++i) conditionals += "c ? 1 : ";
  conditionals += "2";
  for (const std::string& text : {parens, chain, nots, conditionals}) {
    std::string message;
    try {
      parse_text(text);
    } catch (const parse_error&) {
      message = failure_of([] { throw; });
    }
    EXPECT_EQ(message, "Expression nested too deeply") << text.substr(0, 20);
  }
  // Moderate nesting is fine.
  EXPECT_EQ(parse_text(std::string(50, '(') + "x" + std::string(50, ')')).type, 1);
}

TEST_F(expression_parser_test, rational_pairs) {
  using r = boost::rational<int>;
  const auto read = [](const char* text) {
    const token_list tokens = tokenize(text, qstring("test"));
    token_scanner in(tokens);
    return read_rational_pair(in);
  };
  // A single fraction fills both halves of the pair. The rows below show reduction, 2/4 to 1/2,
  // and a sign moved to the numerator, 1/-4 to -1/4.
  EXPECT_EQ(read("1/2"), std::make_pair(r(1, 2), r(1, 2)));
  EXPECT_EQ(read("2/4, 3"), std::make_pair(r(1, 2), r(3)));
  EXPECT_EQ(read("-3, 1/-4"), std::make_pair(r(-3), r(-1, 4)));
  EXPECT_THROW(read("1/0"), boost::bad_rational);
  // 2^32 does not fit the int of the fraction and is refused here, whereas an expression constant
  // beyond 32 bits wraps.
  EXPECT_THROW(read("4294967296"), boost::bad_rational);
  EXPECT_EQ(failure_of([&] { read("1/0"); }), "bad rational: zero denominator");
}

// Parses mutated expression texts: every outcome must be a tree or a parse error; evaluating the
// tree must not crash either. Runs under the sanitizers in the test build.
TEST_F(expression_parser_test, bounded_mutation) {
  const std::vector<std::string> seeds = {
      "a + b * (c - 2) / d % 3",
      "x += f(1, 'q', \"text\" \"more\") ? l[2][k] : !once flag",
      "p.q.r = s.t[0] || u && v <= -7",
      "++i >= --j != k++ == m-- < 5 > 4",
      "c ? 1 : 2 ? 3 : 4",
  };
  const std::string alphabet = "()[]{},.;:?!=<>+-*/%&|'\"#abcxyz0123456789 once_\t\n";
  // The fixed seed makes each run produce the same texts, so a failing text can be reproduced.
  std::mt19937 rng(20261213);
  int parsed = 0;
  int refused = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the length, which lets an insertion append; the edits that touch an
      // existing character check for that case first.
      const std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
      switch (rng() % 4) {
        case 0: if (at < text.size()) text.erase(at, 1); break;
        case 1: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        case 2: if (at < text.size()) text[at] = alphabet[rng() % alphabet.size()]; break;
        default: {  // duplicate a slice
          // Zero to eleven characters; substr stops at the end of the text and returns a copy, so
          // inserting it into the same string is sound.
          const std::size_t len = rng() % 12;
          if (at < text.size()) text.insert(at, text.substr(at, len));
          break;
        }
      }
    }
    log_capture quiet;  // the lexer reports what it skips; evaluation reports type errors
    try {
      const expression e = parse_text(text);
      ++parsed;
      try {
        e.evaluate();
      } catch (const data_error&) {
        // cannot happen: evaluation contains data errors; counted as refused to stay visible
        ADD_FAILURE() << "data error escaped evaluation of " << text;
      }
    } catch (const parse_error&) {
      ++refused;
    }
  }
  // Both outcomes must be common among the 4000 rounds, otherwise the test would exercise just one
  // of the two paths.
  EXPECT_GT(parsed, 100);
  EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace fenmoor::tallow::test
