/*
 * Checks the cursor that parsers use to read a token list: lookahead, the expect calls, number
 * readers, column limits and the position carried by each failure. Tests lex a short text, run a
 * token_scanner over the resulting list and turn a thrown parse_error into a plain failure value
 * that can be compared. The number readers share one table format, run by check, which compares
 * the value or message and also the token where the cursor stops, since callers go on reading from
 * there. The last test runs the readers over random text.
 */
#include "core/token_scanner.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <variant>

#include <boost/exception/get_error_info.hpp>

#include "util/error.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor {
namespace {

// Line and column start at -1 so that an error without a position differs from the 0, 0 reported
// for an empty list.
struct failure {
  std::string message;
  std::string file;
  int line = -1;
  int column = -1;
};

// An empty result means f returned normally. Only parse_error is caught, so an exception of
// another type escapes and fails the test.
std::optional<failure> failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const parse_error& e) {
    failure out;
    // get_error_info gives null for an item the exception does not carry; the field then keeps its
    // default.
    if (auto* m = boost::get_error_info<error_description_info>(e)) out.message = *m;
    if (auto* file = boost::get_error_info<file_name_info>(e)) out.file = *file;
    if (auto* l = boost::get_error_info<line_info>(e)) out.line = *l;
    if (auto* c = boost::get_error_info<column_info>(e)) out.column = *c;
    return out;
  }
  return std::nullopt;
}

// The scanner points into the list, so callers keep the result in a variable that lives at least
// as long as the scanner.
token_list lex(const std::string& text) { return tokenize(text, qstring("s.txt")); }

// Index of the current token (the list size at the end).
std::size_t index_of(const token_scanner& s, const token_list& tokens) {
  // current() is null at the end, where there is no address to subtract from.
  return s.current() ? static_cast<std::size_t>(s.current() - tokens.data()) : tokens.size();
}

TEST(token_scanner, empty_list) {
  const token_list tokens;
  token_scanner s(tokens);
  EXPECT_TRUE(s.at_end());
  EXPECT_TRUE(s.eof());
  auto f = failure_of([&] { s.peek(); });
  ASSERT_TRUE(f);
  // With no token at all there is no position to borrow, hence the empty file name and the zeros
  // below.
  EXPECT_EQ(f->message, "Access past end of line");
  EXPECT_EQ(f->file, "");
  EXPECT_EQ(f->line, 0);
  EXPECT_EQ(f->column, 0);
}

TEST(token_scanner, failures_point_at_the_current_or_last_token) {
  const token_list tokens = lex("alpha\n  beta 'q'");
  token_scanner s(tokens);
  auto f = failure_of([&] { s.expect_string(); });
  ASSERT_TRUE(f);
  EXPECT_EQ(f->message, "expected string");
  EXPECT_EQ(f->file, "s.txt");
  EXPECT_EQ(f->line, 1);
  EXPECT_EQ(f->column, 1);
  // The failed expect_string consumed nothing, so the word is still there to be read.
  EXPECT_EQ(s.expect_word(), qstring("alpha"));
  f = failure_of([&] { s.expect_single_quote_string(); });
  ASSERT_TRUE(f);
  EXPECT_EQ(f->message, "expected single quote string");
  // The extra parentheses keep the preprocessor from splitting the braced pairs at their commas.
  EXPECT_EQ((std::pair{f->line, f->column}), (std::pair{2, 3}));
  EXPECT_EQ(s.expect_word(), qstring("beta"));
  EXPECT_EQ(s.expect_single_quote_string(), qstring("q"));
  EXPECT_TRUE(s.at_end());
  // At the end, failures carry the last token's position.
  f = failure_of([&] { s.expect_word(); });
  ASSERT_TRUE(f);
  EXPECT_EQ(f->message, "expected word");
  EXPECT_EQ((std::pair{f->line, f->column}), (std::pair{2, 8}));
  f = failure_of([&] { s.fail_formatted("Illegal keyword: %s", qstring("zap")); });
  ASSERT_TRUE(f);
  EXPECT_EQ(f->message, "Illegal keyword: zap");
  EXPECT_EQ(f->file, "s.txt");
}

TEST(token_scanner, skipping_at_the_end_stays_at_the_end) {
  // Readers skip a ";" they never looked at; at the end that must not step past the list. The
  // list is the last thing on the heap here, so any read past it is reported.
  for (const char* text : {"", "a", "a 'b'"}) {
    const token_list tokens = lex(text);
    token_scanner s(tokens);
    while (!s.at_end()) s.skip();
    s.skip();
    s.skip();
    EXPECT_TRUE(s.at_end()) << text;
    EXPECT_EQ(s.current(), nullptr);
    // Lookahead answers false at the end, while the readers listed below have to throw.
    EXPECT_FALSE(s.peek_word("a"));
    EXPECT_FALSE(s.peek_is(";"));
    EXPECT_FALSE(s.at_integer());
    EXPECT_FALSE(s.at_double());
    const std::function<void()> reads[] = {
        [&] { s.peek(); },
        [&] { s.expect_word(); },
        [&] { s.expect_string(); },
        [&] { s.expect_keyword("a"); },
        [&] { s.expect_symbol(";"); },
        [&] { s.read_number(); },
        [&] { s.read_integer(); },
        [&] { s.read_double(); },
    };
    for (const auto& read : reads) EXPECT_TRUE(failure_of(read)) << text;
    // Block limits at the end too.
    s.push_limit();
    EXPECT_TRUE(s.at_end());
    s.pop_limit();
  }
}

TEST(token_scanner, keywords_and_symbols) {
  const token_list tokens = lex("if = \"if\" while");
  token_scanner s(tokens);
  EXPECT_TRUE(s.peek_word("if"));
  EXPECT_TRUE(s.peek_is("if"));
  EXPECT_FALSE(s.peek_word("while"));
  // expect_symbol accepts a word with the text.
  EXPECT_TRUE(s.expect_symbol("if"));
  // expect_keyword never accepts a symbol.
  EXPECT_FALSE(s.peek_word("="));
  // The refusal leaves "=" in place, and expect_symbol then reads it.
  auto f = failure_of([&] { s.expect_keyword("="); });
  ASSERT_TRUE(f);
  EXPECT_EQ(f->message, "expected keyword '='");
  EXPECT_TRUE(s.expect_symbol("="));
  // A string token is neither a word nor a symbol, whatever its text.
  EXPECT_FALSE(s.peek_is("if"));
  f = failure_of([&] { s.expect_symbol("if"); });
  ASSERT_TRUE(f);
  EXPECT_EQ(f->message, "expected symbol 'if'");
  EXPECT_EQ(s.expect_string(), qstring("if"));
  EXPECT_TRUE(s.expect_keyword("while"));
  EXPECT_TRUE(s.at_end());
  EXPECT_FALSE(s.peek_is("while"));
}

TEST(token_scanner, copies_are_independent_cursors) {
  const token_list tokens = lex("a b c");
  token_scanner s(tokens);
  s.skip();
  // Keeps its place at b while s moves on to c; assigning it back rewinds s. Parsers can try a
  // reading this way and return.
  token_scanner saved(s);
  s.skip();
  EXPECT_EQ(s.peek().text, qstring("c"));
  EXPECT_EQ(saved.peek().text, qstring("b"));
  s = saved;
  EXPECT_EQ(s.peek().text, qstring("b"));
}

// One reader run over a token text: the value, or the failure message, and where the cursor ends.
using outcome = std::variant<std::uint64_t, std::int64_t, double, std::string>;

struct read_case {
  const char* text;
  const char* suffix;
  outcome expected;
  std::size_t cursor_after;  // token index
};

// A thrown message takes the place of the value, so one field covers both results. The cursor is
// checked in either case, because where a failed reader stops is part of its behaviour.
template <typename Read>
void check(const read_case& c, Read read) {
  SCOPED_TRACE(std::string("text: ") + c.text + " suffix: " + c.suffix);
  const token_list tokens = lex(c.text);
  token_scanner s(tokens);
  outcome got;
  auto f = failure_of([&] { got = read(s, std::string_view(c.suffix)); });
  if (f) got = f->message;
  // Doubles need their own branch because NaN is not equal to itself, and comparing the variants
  // would fail for the "NaN" row.
  if (std::holds_alternative<double>(c.expected) && std::holds_alternative<double>(got)) {
    const double want = std::get<double>(c.expected), have = std::get<double>(got);
    if (std::isnan(want))
      EXPECT_TRUE(std::isnan(have));
    else
      EXPECT_EQ(want, have);
  } else {
    EXPECT_EQ(got, c.expected);
  }
  EXPECT_EQ(index_of(s, tokens), c.cursor_after);
}

// A k multiplies by 1024 and an M by 1048576, so "10k" is 10240. The limit applies after scaling:
// 17592186044415 is 2^44 - 1 and still fits when shifted by 20 bits, while one more gives 2^64 and
// is refused. The cursor tells the two kinds of refusal apart: a malformed literal is left unread
// at 0, but a number that is out of range has already been consumed.
TEST(token_scanner, read_number) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const read_case cases[] = {
      {"0x1F", "", std::uint64_t{31}, 1},
      {"0b101", "", std::uint64_t{5}, 1},
      {"0o17", "", std::uint64_t{15}, 1},
      {"0xff", "", std::uint64_t{255}, 1},
      {"007", "", std::uint64_t{7}, 1},
      {"0", "", std::uint64_t{0}, 1},
      {"10k", "", std::uint64_t{10240}, 1},
      {"2M", "", std::uint64_t{2097152}, 1},
      {"0x1k", "", std::uint64_t{1024}, 1},
      {"+ 7", "", std::uint64_t{7}, 2},
      {"0x", "", std::string("Illegal numeric literal"), 0},
      {"0X1F", "", std::string("Illegal numeric literal"), 0},
      {"0b102", "", std::string("Illegal numeric literal"), 0},
      {"1.5", "", std::string("Illegal numeric literal"), 0},
      {"10kk", "", std::string("Illegal numeric literal"), 0},
      {"abc", "", std::string("expected number"), 0},
      {"'5'", "", std::string("expected number"), 0},
      {"", "", std::string("expected number"), 0},
      {"- 5", "", std::string("expected number"), 0},
      // Suffixes apply to the number word, not after a "+" token.
      {"5px", "px", std::uint64_t{5}, 1},
      {"0x10px", "px", std::uint64_t{16}, 1},
      {"5", "px", std::string("expected suffix px after number"), 0},
      {"px", "px", std::string("expected number"), 0},
      {"+ 5px", "px", std::string("Illegal numeric literal"), 0},
      {"+ abc", "", std::string("expected number"), 0},
      {"+ + 7", "", std::uint64_t{7}, 3},
      {"+ + x", "", std::string("expected number"), 0},
      // 64-bit limits: a literal that does not fit is refused instead of wrapping.
      {"18446744073709551615", "", max, 1},
      {"0xffffffffffffffff", "", max, 1},
      {"18446744073709551616", "", std::string("Positive integer out of range."), 1},
      {"0x10000000000000000", "", std::string("Positive integer out of range."), 1},
      {"17592186044415M", "", std::uint64_t{17592186044415} << 20, 1},
      {"17592186044416M", "", std::string("Positive integer out of range."), 1},
      {"18014398509481984k", "", std::string("Positive integer out of range."), 1},
  };
  for (const read_case& c : cases)
    check(c, [](token_scanner& s, std::string_view suffix) { return outcome(s.read_number(suffix)); });
}

// The sign is a token of its own, so "-0x10" moves the cursor by two. The smallest value has a
// magnitude one above the largest positive one, so 9223372036854775808 is accepted after "-" and
// refused without it. A malformed number puts the cursor back on the sign, whereas an out-of-range
// one leaves it after the word.
TEST(token_scanner, read_integer) {
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const read_case cases[] = {
      {"42", "", std::int64_t{42}, 1},
      {"- 42", "", std::int64_t{-42}, 2},
      {"-0x10", "", std::int64_t{-16}, 2},
      {"- 9223372036854775808", "", min, 2},
      {"9223372036854775807", "", max, 1},
      {"9223372036854775808", "", std::string("Positive integer out of range."), 1},
      {"- 9223372036854775809", "", std::string("Negative integer out of range."), 2},
      {"- 99999999999999999999", "", std::string("Negative integer out of range."), 2},
      {"99999999999999999999", "", std::string("Positive integer out of range."), 1},
      {"- abc", "", std::string("expected number"), 0},
      {"-", "", std::string("expected number"), 0},
      {"- 1.5", "", std::string("Illegal numeric literal"), 0},
      // After "-" the suffix still applies.
      {"- 3px", "px", std::int64_t{-3}, 2},
      {"- 3", "px", std::string("expected suffix px after number"), 0},
  };
  for (const read_case& c : cases)
    check(c, [](token_scanner& s, std::string_view suffix) { return outcome(s.read_integer(suffix)); });
  const token_list tokens = lex("- 12 7");
  token_scanner s(tokens);
  // Takes the sign and the number, two tokens, so the next call starts at 7.
  EXPECT_EQ(s.read_int(), -12);
  EXPECT_EQ(s.read_int(), 7);
}

// After a refused conversion the cursor steps back once per sign: "- - 1e" has read three tokens
// and returns to 1, "- 1e" has read two and also ends at 1. A token that is no word is not taken,
// so "- ;" ends at 0. Unlike in read_integer, the suffix is not removed after a sign: "1.5s" reads
// as 1.5, but "- 1.5s" is refused. The lexer joins only a lower-case exponent to its sign, so
// "1E+5" arrives as the word "1E" and fails.
TEST(token_scanner, read_double) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const read_case cases[] = {
      {"3.14", "", 3.14, 1},
      {"1e-5", "", 1e-5, 1},
      {"2.5e3", "", 2500.0, 1},
      {"7", "", 7.0, 1},
      {"inf", "", inf, 1},
      {"Infinity", "", inf, 1},
      {"NaN", "", nan, 1},
      {"- 0.5", "", -0.5, 2},
      {"- inf", "", -inf, 2},
      {"- - 2.5", "", 2.5, 3},
      {"- - 1e", "", std::string("expected floating-point number"), 1},
      {"1.5s", "s", 1.5, 1},
      {"- 1.5s", "s", std::string("expected floating-point number"), 1},
      // The word is taken before conversion: a refusal leaves the cursor after it, and after a
      // "-" the step back returns to the word, not to the sign.
      {"1e", "", std::string("expected floating-point number"), 1},
      {"- 1e", "", std::string("expected floating-point number"), 1},
      {"1.2.3", "", std::string("expected floating-point number"), 1},
      {"abc", "", std::string("expected floating-point number"), 1},
      {"1E+5", "", std::string("expected floating-point number"), 1},
      {"\"1\"", "", std::string("expected floating-point number"), 0},
      {"- ;", "", std::string("expected floating-point number"), 0},
      {"1.5", "s", std::string("expected suffix s after number"), 0},
  };
  for (const read_case& c : cases)
    check(c, [](token_scanner& s, std::string_view suffix) { return outcome(s.read_double(suffix)); });
}

TEST(token_scanner, long_runs_of_signs) {
  std::string text;
  // The blank keeps the signs apart, as "--" would lex as a single symbol. A reader that called
  // itself once per sign would be 200000 calls deep here.
  for (int i = 0; i < 200000; ++i) text += "- ";
  const token_list minus_tokens = lex(text + ";");
  token_scanner s(minus_tokens);
  auto f = failure_of([&] { s.read_double(); });
  ASSERT_TRUE(f);
  EXPECT_EQ(f->message, "expected floating-point number");
  // The ";" was never taken, so one step back for each sign ends on the first of them.
  EXPECT_EQ(index_of(s, minus_tokens), 0u);
  const token_list negated = lex(text + "4");
  token_scanner n(negated);
  EXPECT_EQ(n.read_double(), 4.0);  // an even number of signs
  std::string plus;
  for (int i = 0; i < 200000; ++i) plus += "+ ";
  const token_list plus_tokens = lex(plus + "9");
  token_scanner p(plus_tokens);
  EXPECT_EQ(p.read_number(), 9u);
}

TEST(token_scanner, formatted_failures) {
  const token_list tokens = lex("x");
  // Declared const, so raising an error must be possible without moving the cursor.
  const token_scanner s(tokens);
  auto f = failure_of([&] { s.fail_formatted("Unable to resolve name: '%s'", "x"); });
  ASSERT_TRUE(f);
  EXPECT_EQ(f->message, "Unable to resolve name: 'x'");
  // A format without its placeholder still fails with a parse_error.
  f = failure_of([&] { s.fail_formatted("Illegal field", qstring("y")); });
  ASSERT_TRUE(f);
  EXPECT_EQ(f->message, "Illegal field");
}

TEST(token_scanner, conversion_failure_is_reported_at_the_next_token) {
  const token_list tokens = lex("1e\nx");
  token_scanner s(tokens);
  auto f = failure_of([&] { s.read_double(); });
  ASSERT_TRUE(f);
  // The word "1e" was consumed before its conversion failed, so the current token, and with it the
  // reported position, is x on the next line.
  EXPECT_EQ((std::pair{f->line, f->column}), (std::pair{2, 1}));
}

TEST(token_scanner, lookahead_does_not_move) {
  // The indices are abc 0, "-" 1, 5 2, 1.5 3, "-" 4 and x 5. A sign counts as the start of a
  // number only if one follows it: true at index 1, false at 4.
  const token_list tokens = lex("abc - 5 1.5 - x");
  token_scanner s(tokens);
  EXPECT_FALSE(s.at_integer());
  // The attempt consumes the word and fails inside, yet the cursor has to be back at 0 afterwards.
  EXPECT_FALSE(s.at_double());  // converting "abc" fails
  EXPECT_EQ(index_of(s, tokens), 0u);
  s.skip();
  EXPECT_TRUE(s.at_integer());
  EXPECT_TRUE(s.at_double());
  EXPECT_EQ(index_of(s, tokens), 1u);
  s.skip();
  s.skip();
  EXPECT_FALSE(s.at_integer());
  EXPECT_TRUE(s.at_double());
  s.skip();
  EXPECT_FALSE(s.at_integer());
  EXPECT_FALSE(s.at_double());
  EXPECT_EQ(index_of(s, tokens), 4u);
}

TEST(token_scanner, column_limits_hide_the_end_of_a_block) {
  // The block opened at y has limit 3: w at column 4 of the next line still belongs to it, but v
  // at column 1 does not.
  const token_list tokens = lex("if x\n  y z\n   w\nv");
  token_scanner s(tokens);
  s.skip();
  s.skip();
  s.push_limit();  // the block starts at y, column 3
  EXPECT_FALSE(s.at_end());
  EXPECT_EQ(s.expect_word(), qstring("y"));
  EXPECT_EQ(s.expect_word(), qstring("z"));
  EXPECT_EQ(s.expect_word(), qstring("w"));
  EXPECT_TRUE(s.at_end());  // v at column 1 ends the block
  // v is the next token in the list, but while the limit holds it is hidden, and peek fails just
  // as it does at the real end.
  EXPECT_FALSE(s.peek_word("v"));
  auto f = failure_of([&] { s.peek(); });
  ASSERT_TRUE(f);
  EXPECT_EQ(f->message, "Access past end of line");
  // Dropping the limit brings v back; the cursor had not moved past it.
  s.pop_limit();
  EXPECT_EQ(s.expect_word(), qstring("v"));

  // A failed number after a sign steps back onto the sign and makes it visible again.
  const token_list signed_tokens = lex("a\n- b");
  token_scanner t(signed_tokens);
  t.skip();
  t.push_limit();  // at "-", column 1
  EXPECT_TRUE(failure_of([&] { t.read_integer(); }));
  EXPECT_FALSE(t.at_end());
  EXPECT_TRUE(t.peek_is("-"));
}

// Every reader over mutated token lists: failures are parse_errors, never crashes.
TEST(token_scanner, readers_survive_mutated_input) {
  // Pieces are joined without separators, so they merge into words such as "0x1k". A lone quote
  // gives an unterminated string, which the lexer logs instead of throwing. With no backslash
  // among them no invalid escape can arise, so the call to lex can stay outside the try block.
  const char* pieces[] = {"-", "+", "0x", "1", "9", "k", "M", "e", ".", "px", "ff", "0b", "inf", "nan", " ", "'", "\""};
  std::mt19937 rng(777);
  testing::cerr_capture quiet;
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
    const token_list tokens = lex(text);
    token_scanner s(tokens);
    for (int step = 0; step < 8 && !s.at_end(); ++step) {
      // Readers stop in different places when they fail, so the position before the attempt is
      // kept.
      const token_scanner before(s);
      try {
        switch (rng() % 4) {
          case 0:
            s.read_number(rng() % 2 ? "px" : "");
            break;
          case 1:
            // Here k is asked for as a suffix although it is also a multiplier, which makes the
            // two meanings meet.
            s.read_integer(rng() % 2 ? "k" : "");
            break;
          case 2:
            s.read_double();
            break;
          default:
            (void)s.at_integer();
            (void)s.at_double();
            s.skip();
            break;
        }
      } catch (const parse_error&) {
        // Going back and skipping one token guarantees progress after a failure, wherever the
        // reader had stopped.
        s = before;
        s.skip();
      }
    }
  }
}

}  // namespace
}  // namespace fenmoor
