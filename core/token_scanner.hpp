#pragma once
// The cursor through which every parser reads a token list: tests that never move, expect
// operations that take a token of a required kind or text or throw a parse_error at the offending
// token's file, line and column, and number readers. Copy the scanner for lookahead; on failure
// assign the copy back.
//
// A stack of column limits can hide the tokens of a block once its layout ends: a token whose
// column is not greater than the top limit counts as absent, except the token that was current
// when the limit was pushed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/lexer.hpp"
#include "util/qstring.hpp"

namespace fenmoor {

class token_scanner {
public:
  // Starts at the first token. The list must outlive the scanner and its copies.
  explicit token_scanner(const token_list& tokens);

  // True when no visible token is left.
  bool at_end() const noexcept;
  bool eof() const noexcept { return at_end(); }

  // The current token; fails "Access past end of line" when none is visible.
  const token& peek() const;
  // Moves to the next token (callers skip only a token they have just looked at); at the end of
  // the list it stays there.
  void skip() noexcept;

  // Throws a parse_error with the message at the current token (at the last token of the list
  // when none is left).
  [[noreturn]] void fail(const std::string& message) const;
  // The same with the format's "%s" filled with the argument.
  [[noreturn]] void fail_formatted(std::string_view format, const qstring& argument) const;
  [[noreturn]] void fail_formatted(std::string_view format, std::string_view argument) const;
  [[noreturn]] void fail_formatted(std::string_view format, const char* argument) const {
    fail_formatted(format, std::string_view(argument ? argument : ""));
  }

  // Take a token of the kind and answer its text, or fail "expected word" / "expected string" /
  // "expected single quote string".
  qstring expect_word();
  qstring expect_string();
  qstring expect_single_quote_string();

  // A visible word with this text? Never moves.
  bool peek_word(const qstring& text) const noexcept;
  bool peek_word(const char* text) const { return peek_word(qstring(text)); }
  // A visible symbol or word with this text? Never moves.
  bool peek_is(const qstring& text) const noexcept;
  bool peek_is(const char* text) const { return peek_is(qstring(text)); }

  // Take the word, or fail "expected keyword '<text>'".
  bool expect_keyword(const qstring& text);
  bool expect_keyword(const char* text) { return expect_keyword(qstring(text)); }
  // Take the symbol (a word with the same text is accepted too), or fail "expected symbol '<text>'".
  bool expect_symbol(const qstring& text);
  bool expect_symbol(const char* text) { return expect_symbol(qstring(text)); }

  // An unsigned number: optional "+" tokens, then a word of digits in base 10, or with the
  // prefix 0b, 0o or 0x, optionally followed by k (x 1024) or M (x 1048576), then the suffix if
  // one is given (the suffix is not expected after a "+"). Values beyond 64 bits fail
  // "Positive integer out of range.".
  std::uint64_t read_number(std::string_view suffix = {});
  // A signed 64-bit number: an optional "-" token, then read_number.
  std::int64_t read_integer(std::string_view suffix = {});
  std::int64_t read_int() { return read_integer({}); }
  // A double: optional "-" tokens (each negates; the suffix is not expected after one), then a
  // word in decimal notation or inf, infinity or nan.
  // The word is taken before it is converted, so a refused word leaves the scanner after it.
  double read_double(std::string_view suffix = {});

  // Would read_integer / read_double succeed here? Never moves.
  bool at_integer() const;
  bool at_double() const;

  // Opens a layout block at the current token: later tokens at or left of its column are absent
  // until pop_limit.
  void push_limit();
  void pop_limit();

  // The current token, or nullptr at the end (visible or not); for saving and comparing positions.
  const token* current() const noexcept { return cur_ != end_ ? cur_ : nullptr; }

private:
  bool visible() const noexcept;
  // Back to the sign token after a failed number read.
  void step_back() noexcept;
  std::uint64_t take_number(std::string_view suffix, bool& overflow);
  std::uint64_t take_unsigned(std::string_view suffix, bool& overflow);
  double take_double(std::string_view suffix);
  // The word's text without the suffix; fails when it does not end with it.
  std::string_view strip_suffix(const token& t, std::string_view suffix) const;

  std::vector<std::int32_t> limits_;
  bool fresh_ = true;
  const token* cur_;
  const token* end_;
  qstring last_file_;
  std::int32_t last_line_ = 0;
  std::int32_t last_column_ = 0;
};

}  // namespace fenmoor
