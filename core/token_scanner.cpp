/*
 * Walks a token array it does not own, from cur_ to end_, and turns the words it meets into text,
 * integers or doubles. The tests and the take operations consult visible(), which combines the end
 * of the array with the top column limit. Number reading is layered: read_number and read_integer
 * check the range, take_number handles plus signs and take_unsigned reads the digits. Overflow
 * travels up as a flag, so each caller words its own range error, while a throw from below makes
 * each layer step back over the signs it took.
 */
#include "core/token_scanner.hpp"

#include <limits>

#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>

#include "util/error.hpp"

namespace fenmoor {

// The last token's position is copied now because fail has no token to point at once cur_ reaches
// end_. An empty list leaves line and column at 0.
token_scanner::token_scanner(const token_list& tokens) : cur_(tokens.data()), end_(tokens.data() + tokens.size()) {
  if (!tokens.empty()) {
    const token& last = tokens.back();
    last_file_ = last.file;
    last_line_ = last.line;
    last_column_ = last.column;
  }
}

bool token_scanner::visible() const noexcept {
  // With a limit of 4, a token at column 5 is visible, while one at column 4 is visible only as
  // long as fresh_ is set.
  return cur_ != end_ && (limits_.empty() || fresh_ || cur_->column > limits_.back());
}

bool token_scanner::at_end() const noexcept { return !visible(); }

const token& token_scanner::peek() const {
  if (!visible()) fail("Access past end of line");
  return *cur_;
}

void token_scanner::skip() noexcept {
  // At the end there is nothing to step over; moving on would leave the cursor past the list,
  // where every later test would read a token that does not exist.
  if (cur_ != end_) ++cur_;
  // The exemption covers one token; if it stayed set, the next line starting at the limit column
  // would still count as part of the block.
  fresh_ = false;
}

void token_scanner::step_back() noexcept {
  // There is no bounds check: each call must undo a skip that really moved the cursor.
  --cur_;
  // A token exactly at the limit column can only have been taken while fresh_ was set, so the flag
  // is restored; otherwise the sign would be hidden after the rewind.
  if (!limits_.empty() && cur_->column == limits_.back()) fresh_ = true;
}

void token_scanner::push_limit() {
  // At the end of the list a limit is pushed all the same, so that the matching pop_limit does not
  // remove an outer one.
  limits_.push_back(cur_ != end_ ? cur_->column : last_column_);
  fresh_ = true;
}

void token_scanner::pop_limit() {
  if (!limits_.empty()) limits_.pop_back();
}

void token_scanner::fail(const std::string& message) const {
  // Tests the end of the list, not visible(), so a token hidden by a limit still supplies the
  // error position.
  if (cur_ != end_) FENMOOR_THROW(parse_error(cur_->file.text(), cur_->line, cur_->column, message));
  FENMOOR_THROW(parse_error(last_file_.text(), last_line_, last_column_, message));
}

void token_scanner::fail_formatted(std::string_view format, std::string_view argument) const {
  boost::format f{std::string(format)};
  f.exceptions(boost::io::no_error_bits);  // a malformed format still ends in a parse_error
  fail(boost::str(f % argument));
}

void token_scanner::fail_formatted(std::string_view format, const qstring& argument) const {
  fail_formatted(format, std::string_view(argument.text()));
}

namespace {
qstring expect_kind(token_scanner& s, token_kind kind, const char* message) {
  // at_end comes first because peek would otherwise fail with its own message instead of the
  // caller's.
  if (s.at_end() || s.peek().kind != kind) s.fail(message);
  qstring text = s.peek().text;
  s.skip();
  return text;
}
}  // namespace

qstring token_scanner::expect_word() { return expect_kind(*this, token_kind::word, "expected word"); }

qstring token_scanner::expect_string() { return expect_kind(*this, token_kind::string, "expected string"); }

qstring token_scanner::expect_single_quote_string() {
  return expect_kind(*this, token_kind::single_quote_string, "expected single quote string");
}

bool token_scanner::peek_word(const qstring& text) const noexcept {
  return visible() && cur_->kind == token_kind::word && cur_->text == text;
}

bool token_scanner::peek_is(const qstring& text) const noexcept {
  // Quoted strings are left out, so a string whose text is "+" is not taken for a sign.
  return visible() && (cur_->kind == token_kind::symbol || cur_->kind == token_kind::word) && cur_->text == text;
}

bool token_scanner::expect_keyword(const qstring& text) {
  if (!peek_word(text)) fail("expected keyword '" + text.text() + "'");
  skip();
  return true;
}

bool token_scanner::expect_symbol(const qstring& text) {
  if (!peek_is(text)) fail("expected symbol '" + text.text() + "'");
  skip();
  return true;
}

std::string_view token_scanner::strip_suffix(const token& t, std::string_view suffix) const {
  std::string_view text = t.text.text();
  // An empty suffix matches any text and removes nothing, which is how callers ask for none.
  if (!text.ends_with(suffix)) fail_formatted("expected suffix %s after number", suffix);
  text.remove_suffix(suffix.size());
  return text;
}

std::uint64_t token_scanner::take_number(std::string_view suffix, bool& overflow) {
  // Leading "+" tokens, each a sign of its own; the suffix does not apply after one. They are
  // counted rather than read recursively, so a long run of signs cannot exhaust the stack.
  static const qstring plus("+");
  std::size_t signs = 0;
  while (peek_is(plus)) {
    skip();
    ++signs;
  }
  if (signs) suffix = {};
  // take_unsigned moves the cursor only as its last step before returning, so after a throw one
  // step back per sign restores the starting position exactly.
  try {
    return take_unsigned(suffix, overflow);
  } catch (...) {
    while (signs--) step_back();
    throw;
  }
}

std::uint64_t token_scanner::take_unsigned(std::string_view suffix, bool& overflow) {
  if (!visible() || cur_->kind != token_kind::word) fail("expected number");
  const std::string_view t = strip_suffix(*cur_, suffix);
  if (t.empty() || t[0] < '0' || t[0] > '9') fail("expected number");

  unsigned base = 10;
  std::size_t i = 0;
  // A bare "0x" is too short for a prefix: it is read as decimal 0, stops at the x and fails as an
  // illegal literal.
  if (t.size() > 2 && t[0] == '0') {
    switch (t[1]) {
      case 'b':
        base = 2;
        i = 2;
        break;
      case 'o':
        base = 8;
        i = 2;
        break;
      case 'x':
        base = 16;
        i = 2;
        break;
      default:
        break;
    }
  }
  std::uint64_t value = 0;
  overflow = false;
  for (; i < t.size(); ++i) {
    const char ch = t[i];
    unsigned d;
    if (ch >= '0' && ch <= '9')
      d = static_cast<unsigned>(ch - '0');
    else if (ch >= 'a' && ch <= 'z')
      d = static_cast<unsigned>(ch - 'a' + 10);
    else if (ch >= 'A' && ch <= 'Z')
      d = static_cast<unsigned>(ch - 'A' + 10);
    else
      break;
    // Letters count from 10, so k is 20 and M is 22: too large for every base here, which keeps
    // the multipliers from being read as digits.
    if (d >= base) break;
    // A literal beyond 64 bits must not wrap into a small, valid-looking value.
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / base) overflow = true;
    // Reading goes on after an overflow, so a malformed word is still reported as illegal rather
    // than as out of range.
    value = value * base + d;
  }
  if (i < t.size() && (t[i] == 'k' || t[i] == 'M')) {
    const unsigned shift = t[i] == 'k' ? 10 : 20;
    // The bits tested are those the shift would push out: the top 10 for k, the top 20 for M.
    if (value >> (64 - shift)) overflow = true;
    value <<= shift;
    ++i;
  }
  if (i < t.size()) fail("Illegal numeric literal");
  skip();
  return value;
}

std::uint64_t token_scanner::read_number(std::string_view suffix) {
  bool overflow = false;
  const std::uint64_t v = take_number(suffix, overflow);
  if (overflow) fail("Positive integer out of range.");
  return v;
}

std::int64_t token_scanner::read_integer(std::string_view suffix) {
  static const qstring minus("-");
  // The negative range reaches one further than the positive: 9223372036854775808 is accepted
  // after a minus and refused without one.
  constexpr std::uint64_t most_negative_magnitude = std::uint64_t{1} << 63;
  bool overflow = false;
  if (peek_is(minus)) {
    skip();
    std::uint64_t v;
    try {
      v = take_number(suffix, overflow);
    } catch (...) {
      // take_number has already stepped back over its plus signs, so one more step returns to the
      // minus.
      step_back();
      throw;
    }
    if (overflow || v > most_negative_magnitude) fail("Negative integer out of range.");
    // The magnitude 2^63 does not fit in a signed 64-bit value, so it cannot be cast and then
    // negated; the minimum is returned directly.
    return v == most_negative_magnitude ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(v);
  }
  const std::uint64_t v = take_number(suffix, overflow);
  if (overflow || v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    fail("Positive integer out of range.");
  return static_cast<std::int64_t>(v);
}

double token_scanner::read_double(std::string_view suffix) {
  // Each leading "-" token negates; the suffix does not apply after one.
  static const qstring minus("-");
  std::size_t signs = 0;
  while (peek_is(minus)) {
    skip();
    ++signs;
  }
  if (signs) suffix = {};
  try {
    const double value = take_double(suffix);
    // An even number of signs cancels out: two minus tokens before 2.5 give 2.5, three give -2.5.
    return signs % 2 ? -value : value;
  } catch (...) {
    while (signs--) step_back();
    throw;
  }
}

double token_scanner::take_double(std::string_view suffix) {
  if (!visible() || cur_->kind != token_kind::word) fail("expected floating-point number");
  const std::string_view t = strip_suffix(*cur_, suffix);
  skip();  // taken before the conversion: a refused word leaves the scanner after it
  double value;
  if (!boost::conversion::try_lexical_convert(t.data(), t.size(), value)) fail("expected floating-point number");
  return value;
}

bool token_scanner::at_integer() const {
  // Reading on a copy leaves this cursor, its limits and fresh_ untouched. A number outside the
  // signed 64-bit range answers false; exceptions other than parse_error pass through.
  token_scanner probe(*this);
  try {
    probe.read_integer({});
    return true;
  } catch (const parse_error&) {
    return false;
  }
}

bool token_scanner::at_double() const {
  token_scanner probe(*this);
  try {
    probe.read_double({});
    return true;
  } catch (const parse_error&) {
    return false;
  }
}

}  // namespace fenmoor
