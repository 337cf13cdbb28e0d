/*
 * Checks how tokenize cuts script text into words, symbols and strings, where it places them and
 * what it logs on the way. Most cases are rows of one table: a parameterised test lexes the input,
 * turns the token list and the recorded log into plain text through render and logged, and
 * compares both with the row, so those helpers fix the notation of the whole table. Separate tests
 * cover escapes that throw, input without a terminator, interned texts, tab stops and stream
 * output. The last one lexes randomly damaged scripts and asks only for sane positions and no
 * unexpected exception.
 */
#include "core/lexer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <boost/exception/get_error_info.hpp>

#include "util/error.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor {
namespace {

// Non-printable bytes as \xHH, so expectations stay readable.
std::string show(const std::string& s) {
  std::string out;
  // The loop variable must be unsigned: where char is signed, a byte such as 0xc3 would reach the
  // format as a negative int and print as ffffffc3 instead of c3.
  for (unsigned char c : s) {
    if (c >= 32 && c < 127) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

// "S(<<=)@1:3": kind letter (S symbol, W word, D double-quoted, Q single-quoted), text, position.
std::string render(const token_list& tokens) {
  std::string out;
  for (const token& t : tokens) {
    if (!out.empty()) out += ' ';
    // Indexed by the numeric value of token_kind, so the letters have to follow the order of the
    // enum. A value of 6 or more prints '?' and never indexes the array.
    const char kinds[] = "SWDQRE";
    out += static_cast<std::uint32_t>(t.kind) < 6 ? kinds[static_cast<std::uint32_t>(t.kind)] : '?';
    out.append("(").append(show(t.text.text())).append(")@").append(std::to_string(t.line));
    out.append(":").append(std::to_string(t.column));
  }
  return out;
}

// The logged texts as "<level name>: <text>", without time stamps.
std::vector<std::string> logged(const testing::recording_logger& log) {
  std::vector<std::string> out;
  for (const auto& [level, line] : log.snapshot()) {
    // The prefix ends at the first "] ", so a recorded line has to contain that pair for its text
    // to be found.
    const std::size_t text_start = line.find("] ");
    std::string text = line.substr(text_start + 2);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    out.push_back(std::string(log_level_name(level)) + ": " + show(text));
  }
  return out;
}

// The log and options have defaults, so a row that gives just input and tokens also demands that
// nothing is logged.
struct lex_case {
  std::string input;
  std::string tokens;
  std::vector<std::string> log = {};
  lexer_options options = {};
};

// The flags are positional. Judged by the rows, the first turns on "#" comments, the second "//"
// comments, and the third lets braces inside a string shield a quote, so '{'}' is one string
// holding {'}. Block comments are still skipped under no_slash.
constexpr lexer_options no_slash{true, false, false};
constexpr lexer_options no_hash{false, true, false};
constexpr lexer_options braces{true, true, true};

const std::string at = "Lexer error in file \"t.scr\" at line ";

class lexer_table : public ::testing::TestWithParam<lex_case> {};

TEST_P(lexer_table, tokens_positions_and_messages) {
  const lex_case& c = GetParam();
  testing::cerr_capture quiet;
  testing::recording_logger log;
  token_list tokens;
  tokens.push_back(token{});  // the output is cleared first
  tokenize(tokens, c.input.size(), c.input.data(), qstring("t.scr"), c.options);
  EXPECT_EQ(render(tokens), c.tokens) << "input: " << show(c.input);
  // The whole log is compared, so an extra message fails a row just as a missing one does.
  EXPECT_EQ(logged(log), c.log) << "input: " << show(c.input);
  for (const token& t : tokens) EXPECT_EQ(t.file.text(), "t.scr");
}

INSTANTIATE_TEST_SUITE_P(
    lexer, lexer_table,
    ::testing::Values(
        // Empty text, blanks and line feeds make no tokens.
        lex_case{"", ""}, lex_case{" \n \n", ""}, lex_case{"\n\n  foo", "W(foo)@3:3"},
        // Comments.
        lex_case{"a // b", "W(a)@1:1"}, lex_case{"a // b", "W(a)@1:1 S(/)@1:3 S(/)@1:4 W(b)@1:6", {}, no_slash},
        lex_case{"a # b\nc", "W(a)@1:1 W(c)@2:1"}, lex_case{"a # b", "W(a)@1:1 S(#)@1:3 W(b)@1:5", {}, no_hash},
        lex_case{"/* a * b */ c", "W(c)@1:13"}, lex_case{"/* a\n*/ c", "W(c)@2:4"}, lex_case{"/* x", ""},
        lex_case{"/*/ x */y", "W(y)@1:9"}, lex_case{"a /* x */ /", "W(a)@1:1 S(/)@1:11", {}, no_slash},
        // Words and numbers.
        lex_case{"12 3.14 1.2.3 1e-5 0x1F 10k x2 abc_D",
                 "W(12)@1:1 W(3.14)@1:4 W(1.2.3)@1:9 W(1e-5)@1:15 W(0x1F)@1:20 W(10k)@1:25 W(x2)@1:29 "
                 "W(abc_D)@1:32"},
        lex_case{"1E+5", "W(1E)@1:1 S(+)@1:3 W(5)@1:4"}, lex_case{"e+5", "W(e)@1:1 S(+)@1:2 W(5)@1:3"},
        lex_case{"1e5-2", "W(1e5)@1:1 S(-)@1:4 W(2)@1:5"}, lex_case{"x.y 2.e", "W(x)@1:1 S(.)@1:2 W(y)@1:3 W(2.e)@1:5"},
        // Symbols: doubling, the assignment form, everything else alone.
        lex_case{"<<= => ?: === ->",
                 "S(<<=)@1:1 S(=)@1:5 S(>)@1:6 S(?)@1:8 S(:)@1:9 S(==)@1:11 S(=)@1:13 S(-)@1:15 S(>)@1:16"},
        lex_case{"&& ** ++ -- :: >> ?\? || ||= ::= != %= /= ^= ~= ?\?=",
                 "S(&&)@1:1 S(**)@1:4 S(++)@1:7 S(--)@1:10 S(::)@1:13 S(>>)@1:16 S(?\?)@1:19 "
                 "S(||)@1:22 S(||=)@1:25 S(::=)@1:29 S(!=)@1:33 S(%=)@1:36 S(/=)@1:39 S(^=)@1:42 "
                 "S(~)@1:45 S(=)@1:46 S(?\?)@1:48 S(=)@1:50"},
        lex_case{"@$,.;[{()}]",
                 "S(@)@1:1 S($)@1:2 S(,)@1:3 S(.)@1:4 S(;)@1:5 S([)@1:6 S({)@1:7 S(()@1:8 "
                 "S())@1:9 S(})@1:10 S(])@1:11"},
        // Strings and escapes.
        lex_case{"x = 'it''s'", "W(x)@1:1 S(=)@1:3 Q(it)@1:5 Q(s)@1:9"}, lex_case{"'a\\qb'", "Q(a\\qb)@1:1"},
        lex_case{"'\\''", "Q(')@1:1"}, lex_case{"\"\\'\" \"\\\"\"", "D(\\')@1:1 D(\")@1:6"},
        lex_case{"\"\\b\\f\\n\\r\\t\\/\\\\\"", "D(\\x08\\x0c\\x0a\\x0d\\x09/\\)@1:1"},
        lex_case{"'\\u00e9' '\\X41' '\\xe9' '\\Xe9'", "Q(\\xc3\\xa9)@1:1 Q(A)@1:10 Q(\\xc3\\xa9)@1:17 Q(\\xe9)@1:24"},
        lex_case{"'\\U0001F600' '\\x41B' '\\x4g' '\\u' '\\u20ACx'",
                 "Q(\\xf0\\x9f\\x98\\x80)@1:1 Q(AB)@1:14 Q(\\x04g)@1:22 Q(\\x00)@1:29 Q(\\xe2\\x82\\xacx)@1:34"},
        lex_case{"'a\\\nb' c", "Q(ab)@1:1 W(c)@2:4"},
        lex_case{"'a\nb' c",
                 "Q(a\\x0ab)@1:1 W(c)@2:4",
                 {"wrn: Lexer warning in file \"t.scr\" at line 1, column 1: String with embedded line break"}},
        lex_case{"x \"abc", "W(x)@1:1", {"err: " + at + "1, column 3: Unterminated string"}},
        lex_case{"'abc\\", "", {"err: " + at + "1, column 1: Unterminated string"}},
        lex_case{"'{'}' x", "Q({'})@1:1 W(x)@1:7", {}, braces},
        lex_case{"'a{b}c' x", "Q(a{b}c)@1:1 W(x)@1:9", {}, braces},
        // Unrecognised characters are reported and skipped; a tab still moves to the next stop.
        lex_case{"a\tb abcd\te",
                 "W(a)@1:1 W(b)@1:5 W(abcd)@1:7 W(e)@1:13",
                 {"err: " + at + "1, column 2: Unrecognized character: \\x09 (0x09)",
                  "err: " + at + "1, column 11: Unrecognized character: \\x09 (0x09)"}},
        lex_case{"a\r\nb\rc",
                 "W(a)@1:1 W(b)@2:1 W(c)@3:1",
                 {"err: " + at + "1, column 2: Unrecognized character: \\x0d (0x0d)",
                  "err: " + at + "2, column 2: Unrecognized character: \\x0d (0x0d)"}},
        lex_case{"`\xc3\xa9x",
                 "W(x)@1:4",
                 {"err: " + at + "1, column 1: Unrecognized character: ` (0x60)",
                  "err: " + at + "1, column 2: Unrecognized character: \\xc3 (0xffffffc3)",
                  "err: " + at + "1, column 3: Unrecognized character: \\xa9 (0xffffffa9)"}},
        // Backslashes outside strings: line continuation, or a reported stray.
        lex_case{"a \\\nb", "W(a)@1:1 W(b)@2:1"},
        lex_case{
            "a \\ b", "W(a)@1:1 W(b)@1:5", {"err: " + at + "1, column 4: '\\' at position other than end of line"}},
        lex_case{"a\\", "W(a)@1:1", {"err: " + at + "1, column 3: '\\' at position other than end of line"}}));

TEST(lexer, escapes_naming_no_character_fail_at_the_escape) {
  struct bad_escape {
    const char* text;
    int line, column;
    const char* message;
  };
  for (const bad_escape& c : {
           bad_escape{"'\\ud800'", 1, 2, "Invalid escape in string: U+D800 is not a character"},
           bad_escape{"x\n  'a\\udfff'", 2, 5, "Invalid escape in string: U+DFFF is not a character"},
           bad_escape{"\"\\U00110000\"", 1, 2, "Invalid escape in string: U+110000 is not a character"},
           bad_escape{"'\\UFFFFFFFF'", 1, 2, "Invalid escape in string: U+FFFFFFFF is not a character"},
       }) {
    token_list tokens;
    try {
      tokenize(tokens, std::strlen(c.text), c.text, qstring("t.scr"), {});
      // Reached only if tokenize returned; without it a case that stopped throwing would pass
      // unnoticed.
      ADD_FAILURE() << c.text;
    } catch (const parse_error& e) {
      EXPECT_EQ(*boost::get_error_info<file_name_info>(e), "t.scr");
      EXPECT_EQ(*boost::get_error_info<line_info>(e), c.line) << c.text;
      EXPECT_EQ(*boost::get_error_info<column_info>(e), c.column) << c.text;
      EXPECT_EQ(*boost::get_error_info<error_description_info>(e), c.message);
    }
  }
  // The largest code point and the ones around the surrogates still encode.
  EXPECT_EQ(tokenize("'\\U0010ffff\\ud7ff\\ue000'", qstring("t.scr"))[0].text.text(),
            "\xF4\x8F\xBF\xBF\xED\x9F\xBF\xEE\x80\x80");
}

TEST(lexer, text_needs_no_terminating_zero) {
  // Five bytes end inside "def", and the next byte is 'e' rather than zero, so a lexer that looked
  // beyond its length would give a longer second word.
  const std::string text = "abc def";
  token_list tokens;
  tokenize(tokens, 5, text.data(), qstring("t.scr"), {});  // "abc d"
  EXPECT_EQ(render(tokens), "W(abc)@1:1 W(d)@1:5");
}

TEST(lexer, tokens_share_interned_texts) {
  const token_list tokens = tokenize("foo bar foo", qstring("t.scr"));
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0].text, tokens[2].text);
  EXPECT_EQ(tokens[0].text, qstring("foo"));
}

TEST(lexer, long_texts_intern_every_token) {
  // Long enough for the lexer's memo of recent names, with far more names than it has slots.
  std::string text;
  std::vector<std::string> expected;
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 3000; ++i) {
      // 7919 and 3001 share no factor, so the 3000 values of i give 3000 different names in
      // scattered order: 0, 1917, 833 and so on. Each later round repeats the same sequence, which
      // brings back names seen long before.
      const std::string w = "name_" + std::to_string(i * 7919 % 3001);
      text += w + (i % 10 == 9 ? "\n" : " ");
      expected.push_back(w);
    }
  const token_list tokens = tokenize(text, qstring("long.scr"));
  ASSERT_EQ(tokens.size(), expected.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    ASSERT_EQ(tokens[i].text, qstring(expected[i])) << i;
    ASSERT_EQ(tokens[i].line, static_cast<std::int32_t>(i / 10 + 1)) << i;
  }
}

TEST(lexer, tab_stops) {
  text_cursor c(nullptr, nullptr, "f");
  const char tab = '\t';
  // Stops are at columns 1, 5, 9 and 13, and a tab always moves by at least one column: from 4 it
  // goes to 5, but from 5, already a stop, it goes on to 9.
  for (auto [from, to] : {std::pair{1, 5}, {2, 5}, {4, 5}, {5, 9}, {8, 9}, {9, 13}}) {
    c.pos = &tab;
    c.end = &tab + 1;
    c.column = from;
    c.advance();
    EXPECT_EQ(c.column, to) << "from column " << from;
    EXPECT_TRUE(c.at_end);
  }
}

// The strings are matched exactly, spelling included. A single-quoted string prints the same label
// as a value outside the enum, without its text, and eof leaves its text out as well.
TEST(lexer, token_display) {
  auto display = [](token_kind kind, const char* text) {
    std::ostringstream out;
    out << token{kind, qstring(text), qstring("a.txt"), 3, 7};
    return out.str();
  };
  EXPECT_EQ(display(token_kind::symbol, "="), "SYMBOL ('=') [File: 'a.txt' Line: 3 Column: 7]");
  EXPECT_EQ(display(token_kind::word, "x"), "WORD ('x') [File: 'a.txt' Line: 3 Column: 7]");
  EXPECT_EQ(display(token_kind::string, "s"), "STRING ('s') [File: 'a.txt' Line: 3 Column: 7]");
  EXPECT_EQ(display(token_kind::single_quote_string, "s"), "<unkown> [File: 'a.txt' Line: 3 Column: 7]");
  EXPECT_EQ(display(token_kind::resource, "r"), "RESOURCE ('r') [File: 'a.txt' Line: 3 Column: 7]");
  EXPECT_EQ(display(token_kind::eof, ""), "EOF [File: 'a.txt' Line: 3 Column: 7]");
  EXPECT_EQ(display(static_cast<token_kind>(9), "z"), "<unkown> [File: 'a.txt' Line: 3 Column: 7]");
}

// Random mutations of a script that exercises every branch: the lexer must neither crash nor trip
// the sanitizers, and may only throw for invalid code points.
TEST(lexer, survives_mutated_input) {
  const std::string seed =
      "var x = 'it''s' + \"a\\u00e9\\n{b}\" // note\n# hash\n/* block */ y <<= 0x1F; z = 1e-5;\n"
      "f(a, b) -> c \\\n d \t 'un\\X41\\U0001F600' `\\ \r\n \"open";
  const char alphabet[] = "'\"\\/*#\n\r\t {}ux0123456789e+-=<>&|?:abcXU\x80\xff";
  // A fixed seed makes the run repeatable, so a failing round fails again at the same place.
  std::mt19937 rng(12345);
  testing::cerr_capture quiet;
  for (int round = 0; round < 3000; ++round) {
    std::string text = seed;
    const int edits = 1 + static_cast<int>(rng() % 8);
    // Erasing can empty the text, and the next edit would then compute a remainder by zero; hence
    // the second condition.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t pos = rng() % text.size();
      // The subtraction leaves out the array's terminating zero.
      const char ch = alphabet[rng() % (sizeof alphabet - 1)];
      switch (rng() % 3) {
        case 0:
          text[pos] = ch;
          break;
        case 1:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(pos), ch);
          break;
        default:
          text.erase(pos, 1 + rng() % 4);
          break;
      }
    }
    // Lex a prefix through an exactly sized heap copy, so reads past the end are caught.
    const std::size_t length = rng() % (text.size() + 1);
    std::vector<char> exact(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
    token_list tokens;
    try {
      // The elements of a braced list are evaluated left to right, so the two random draws keep a
      // fixed order. Only parse_error is caught below; another exception type ends the test as a
      // failure.
      tokenize(tokens, exact.size(), exact.data(), qstring("m.scr"), {true, rng() % 2 == 0, rng() % 2 == 0});
    } catch (const parse_error&) {
    }
    for (const token& t : tokens) {
      ASSERT_GE(t.line, 1);
      ASSERT_GE(t.column, 1);
    }
  }
}

}  // namespace
}  // namespace fenmoor
