#pragma once
// The one lexer of every text format: scripts, scene scripts, the text form of saved object graphs,
// configuration and persistent-store files. It turns text into a flat list of tokens that carry their
// position; line breaks make no tokens. Lexical problems are logged (with file, line and column) and
// skipped; the parsers report what then fails to fit. The one exception is an escape that names no
// character, which fails as a parse_error.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <algorithm>
#include <memory>
#include <vector>

#include "util/qstring.hpp"

namespace fenmoor {

enum class token_kind : std::uint32_t {
  symbol = 0,               // one symbol character, or a doubled / assignment pair such as "<<="
  word = 1,                 // identifiers and every number
  string = 2,               // double-quoted; text after escapes
  single_quote_string = 3,  // single-quoted; text after escapes
  resource = 4,             // reserved, never produced
  eof = 5,                  // reserved, never produced
};

struct token {
  token_kind kind = token_kind::symbol;
  qstring text;
  qstring file;
  std::int32_t line = 0;    // of the first character (of the opening quote for strings), from 1
  std::int32_t column = 0;  // from 1; a tab moves to the next column 1 + 4k
};

// "SYMBOL ('x') [File: 'f' Line: 1 Column: 2]"; single-quoted strings show no text.
std::ostream& operator<<(std::ostream& out, const token& t);
// The display name of a kind ("<unkown>" for single-quoted strings and unknown kinds).
const char* token_kind_name(token_kind kind) noexcept;

// The tokens of one text, in order.
class token_list {
public:
  using iterator = std::vector<token>::const_iterator;

  std::size_t size() const noexcept { return tokens_.size(); }
  bool empty() const noexcept { return tokens_.empty(); }
  const token& operator[](std::size_t i) const noexcept { return tokens_[i]; }
  const token* data() const noexcept { return tokens_.data(); }
  iterator begin() const noexcept { return tokens_.begin(); }
  iterator end() const noexcept { return tokens_.end(); }
  const token& back() const noexcept { return tokens_.back(); }

  void clear() noexcept { tokens_.clear(); }
  void reserve(std::size_t n) { tokens_.reserve(n); }
  void push_back(token t) { tokens_.push_back(std::move(t)); }
  // Drops the first n tokens (all of them when there are fewer).
  void erase_front(std::size_t n) {
    tokens_.erase(tokens_.begin(), tokens_.begin() + static_cast<std::ptrdiff_t>(std::min(n, tokens_.size())));
  }

private:
  std::vector<token> tokens_;
};

struct lexer_options {
  bool hash_comments = true;   // "#" starts a comment to the end of the line
  bool slash_comments = true;  // "//" starts a comment to the end of the line
  bool brace_strings = false;  // a closing quote inside unbalanced braces does not end a string
};

// The lexer's position in a text. Lines and columns count from 1.
struct text_cursor {
  text_cursor(const char* begin, const char* end, std::string file_name);

  // Steps over the current character, counting lines and columns.
  void advance() noexcept {
    switch (*pos) {
      case '\n':
        ++line;
        column = 1;
        break;
      case '\r':
        // In a CR LF pair the line feed counts the line.
        if (!(pos + 1 < end && pos[1] == '\n')) {
          ++line;
          column = 1;
        }
        break;
      case '\t': {
        const std::uint32_t c = static_cast<std::uint32_t>(column);
        column = static_cast<std::int32_t>(c + tab_width - (c - 1) % tab_width);
        break;
      }
      default:
        ++column;
        break;
    }
    ++pos;
    at_end = pos == end;
  }
  // Steps over characters up to `to`, none of which is a line feed, carriage return or tab.
  void advance_plain(const char* to) noexcept {
    column += static_cast<std::int32_t>(to - pos);
    pos = to;
    at_end = pos == end;
  }
  char current() const noexcept { return *pos; }
  // The character after the current one, or 0 past the end.
  char next() const noexcept { return pos + 1 < end ? pos[1] : '\0'; }

  bool operator==(const text_cursor& other) const noexcept {
    return (at_end && other.at_end) || (!at_end && !other.at_end && pos == other.pos);
  }

  const char* pos;
  std::uint32_t tab_width = 4;
  const char* end;
  std::string file_name;
  std::int32_t line = 1;
  std::int32_t column = 1;
  bool at_end;
};

// Tokenizes `length` bytes at `text` (no terminating zero needed) into `out`, which is cleared first.
// Throws only parse_error, at the escape, for a \u or \U escape naming a surrogate or a value above
// U+10FFFF ("Invalid escape in string: U+D800 is not a character"), and std::bad_alloc.
token_list& tokenize(token_list& out, std::size_t length, const char* text, const qstring& file_name,
                     const lexer_options& options);

inline token_list tokenize(std::string_view text, const qstring& file_name, const lexer_options& options = {}) {
  token_list out;
  tokenize(out, text.size(), text.data(), file_name, options);
  return out;
}

// Tokenizes a text a part at a time, for readers of long texts that look at a few tokens at once:
// each call appends the next tokens to the list, which the reader may empty in between. The
// tokens, their positions and the failures are those tokenize gives for the whole text. The text
// must outlive the stream.
class token_stream {
public:
  token_stream(token_list& out, std::size_t length, const char* text, const qstring& file_name,
               const lexer_options& options);
  ~token_stream();
  token_stream(const token_stream&) = delete;
  token_stream& operator=(const token_stream&) = delete;

  // Appends tokens until `count` more were appended or the text ends; fails as tokenize does.
  // True while text remains.
  bool append(std::size_t count);

private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

// "Lexer error in file \"<file>\" at line <l>, column <c>", the start of every lexer error message.
std::string lexer_message_prefix(const std::string& file_name, std::int32_t line, std::int32_t column);

}  // namespace fenmoor
