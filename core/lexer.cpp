/*
 * Turns text into tokens with one loop that looks at the character under a cursor and hands it to
 * a reader for strings, words or symbols. Each reader moves the cursor past what it took, which is
 * what keeps the loop going, and appends to a list the caller owns. Spaces, comments and line
 * continuations are dropped before each token. A whole text is read by a lexer that lives for one
 * call; a stream keeps its lexer, so position and buffers carry over from one call to the next.
 */
#include "core/lexer.hpp"

#include <cstdio>
#include <iterator>
#include <optional>
#include <ostream>

#include <utf8.h>

#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor {

static_assert(sizeof(token) == 32, "tokens are kept compact: kind, two names, line, column");

namespace {

constexpr int level_warning = 3;
constexpr int level_error = 4;

// Character classes, one table lookup per byte.
enum : std::uint8_t { cls_word = 1, cls_digit = 2, cls_symbol = 4, cls_double = 8, cls_assign = 16 };

// Filled at compile time. A byte may have several classes: '+' is a symbol that doubles and takes
// "=", and a digit is also a word character. Bytes from 0x80 up have none, so outside strings and
// comments they end in unrecognized.
struct class_table {
  std::uint8_t c[256] = {};
  constexpr class_table() {
    for (int i = 'a'; i <= 'z'; ++i) c[i] |= cls_word;
    for (int i = 'A'; i <= 'Z'; ++i) c[i] |= cls_word;
    for (int i = '0'; i <= '9'; ++i) c[i] |= cls_word | cls_digit;
    c[static_cast<unsigned char>('_')] |= cls_word;
    // '#' and '/' are listed because they come here as symbols when they start no comment.
    for (const char* s = "@-+*/%|^&=<>!~,.;:?[{()}]#$"; *s; ++s) c[static_cast<unsigned char>(*s)] |= cls_symbol;
    // Symbols that pair with themselves: && ** ++ -- :: << >> ?? ||
    for (const char* s = "&*+-:<>?|"; *s; ++s) c[static_cast<unsigned char>(*s)] |= cls_double;
    // Symbols that take a following "=": != %= &= *= += -= /= := <= == >= ^= |=
    for (const char* s = "!%&*+-/:<=>^|"; *s; ++s) c[static_cast<unsigned char>(*s)] |= cls_assign;
  }
};
constexpr class_table classes;

inline bool has_class(char ch, std::uint8_t cls) noexcept {
  // Plain char may be signed; without the cast a byte from 0x80 up would give a negative index.
  return (classes.c[static_cast<unsigned char>(ch)] & cls) != 0;
}

// Returns -1 for anything but a hex digit, which is how read_hex_escape finds the end of an
// escape.
int hex_value(char ch) noexcept {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

std::string position_text(const char* lead, const std::string& file_name, std::int32_t line, std::int32_t column) {
  std::string s = lead;
  s += " in file \"";
  s += file_name;
  s += "\" at line ";
  s += std::to_string(line);
  s += ", column ";
  s += std::to_string(column);
  return s;
}

std::string warning_prefix(const std::string& file_name, std::int32_t line, std::int32_t column) {
  return position_text("Lexer warning", file_name, line, column);
}

}  // namespace

// Named rather than anonymous: token_stream's implementation, a type visible outside this file, holds
// a lexer.
namespace lexing {

// Remembers recently interned token texts, so that the many repeats of a long text (keywords,
// common names, operators) skip the pool's hashing and locking. Only used for long texts: for a short
// one, setting it up would cost more than it saves.
class intern_cache {
public:
  static constexpr std::size_t min_text_length = 4096;

  explicit intern_cache(std::size_t text_length) {
    // For a shorter text the table stays empty, and get takes that as the sign to go straight to
    // the pool.
    if (text_length >= min_text_length) slots_.resize(slot_count);
  }

  qstring get(std::string_view text) {
    if (slots_.empty() || text.size() > max_cached_length) return qstring::intern(text);
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (char ch : text) h = (h ^ static_cast<unsigned char>(ch)) * 16777619u;
    // The mask works only while slot_count is a power of two: 1024 - 1 keeps the low ten bits of
    // the hash.
    std::optional<qstring>& slot = slots_[h & (slot_count - 1)];
    // Each hash has one slot. Two texts that share it replace each other, which costs a pool
    // lookup but never gives a wrong name, since the full text is compared.
    if (!slot || slot->text() != text) slot = qstring::intern(text);
    return *slot;
  }

private:
  static constexpr std::size_t slot_count = 1024;
  static constexpr std::size_t max_cached_length = 32;
  std::vector<std::optional<qstring>> slots_;
};

// Holds what must survive between calls of run_until. It refers to the caller's list and reads the
// text in place, so both must outlive it.
class lexer {
public:
  // An empty text gets equal begin and end, so the cursor starts at its end and nothing is read.
  // The length also decides whether names_ caches.
  lexer(token_list& out, const char* text, std::size_t length, const qstring& file, const lexer_options& options)
      : out_(out),
        cur_(text, length ? text + length : text, file.text()),
        file_(file),
        options_(options),
        names_(length) {}

  void run() {
    out_.clear();
    // The largest size_t is a size the list cannot reach, so only the end of the text stops the
    // loop.
    run_until(static_cast<std::size_t>(-1));
  }

  // Reads tokens until the list holds `size` of them or the text ends; true while text remains.
  bool run_until(std::size_t size) {
    // Counts tokens in the list, not rounds: a line feed, an unrecognized character or an
    // unterminated string uses up text without adding one.
    while (out_.size() < size) {
      skip_blanks();
      if (cur_.at_end) return false;
      const char c = cur_.current();
      if (c == '\n')
        cur_.advance();
      else if (c == '"' || c == '\'')
        read_string(c);
      else if (has_class(c, cls_word))
        read_word(c);
      else if (has_class(c, cls_symbol))
        read_symbol(c);
      else
        unrecognized(c);
    }
    // Trailing spaces and comments do not count as remaining text, but a line feed does: for "a\n"
    // and size 1 the result is true, although the next call adds no token.
    skip_blanks();
    return !cur_.at_end;
  }

private:
  // Stops at the first character that starts no blank; a line feed is left to run_until.
  void skip_blanks() {
    while (!cur_.at_end) {
      const char c = cur_.current();
      if (c == ' ') {
        const char* p = cur_.pos + 1;
        while (p != cur_.end && *p == ' ') ++p;
        cur_.advance_plain(p);
      } else if (c == '#') {
        if (!options_.hash_comments) return;
        skip_to_line_end();
      } else if (c == '/') {
        // At the last character next() gives 0, so a final '/' is left to become a symbol.
        const char n = cur_.next();
        if (options_.slash_comments && n == '/') {
          skip_to_line_end();
        } else if (n == '*') {
          // Block comments do not nest; an unterminated one simply runs to the end.
          cur_.advance();
          cur_.advance();
          while (!cur_.at_end && !(cur_.current() == '*' && cur_.next() == '/')) cur_.advance();
          if (!cur_.at_end) {
            cur_.advance();
            cur_.advance();
          }
        } else {
          return;
        }
      } else if (c == '\\') {
        cur_.advance();
        if (!cur_.at_end && cur_.current() == '\n') {
          cur_.advance();  // line continuation
        } else {
          // Only the backslash is dropped; the character after it is read as usual.
          write_log(level_error, error_prefix(cur_.line, cur_.column) + ": '\\' at position other than end of line");
        }
      } else {
        return;
      }
    }
  }

  void skip_to_line_end() noexcept {
    while (!cur_.at_end && cur_.current() != '\n') {
      // Jumps over plain stretches in one step. Tabs and carriage returns go through advance,
      // because they change line and column in their own way. The line feed itself stays for the
      // caller.
      const char* p = cur_.pos;
      while (p != cur_.end && *p != '\n' && *p != '\r' && *p != '\t') ++p;
      cur_.advance_plain(p);
      if (!cur_.at_end && cur_.current() != '\n') cur_.advance();  // a carriage return or tab
    }
  }

  void unrecognized(char c) {
    char code[16];
    // The value is sign-extended, so a byte such as 0xE9 prints as "ffffffe9"; the buffer has room
    // for those eight digits.
    std::snprintf(code, sizeof code, "%02x", static_cast<unsigned>(static_cast<int>(static_cast<signed char>(c))));
    std::string message = error_prefix(cur_.line, cur_.column);
    message += ": Unrecognized character: ";
    message.push_back(c);
    message += " (0x";
    message += code;
    message += ")";
    write_log(level_error, message);
    // Without this step the loop would meet the same byte forever. A multi-byte character is
    // reported once for each byte.
    cur_.advance();
  }

  void read_word(char c) {
    const char* start = cur_.pos;
    const std::int32_t line = cur_.line, column = cur_.column;
    const char* p = start + 1;
    const char* const end = cur_.end;
    if (!has_class(c, cls_digit)) {
      while (p != end && has_class(*p, cls_word)) ++p;
    } else {
      // Numbers also take dots, and a sign right after a lower-case "e".
      bool exponent = false;
      // In "1e-5" the 'e' sets exponent, so '-' is taken and the token is whole; "1-5" stops at
      // '-'. Letters are taken too and the form is not checked: "0x1F" and "1.2.3" are one word
      // each.
      for (; p != end; ++p) {
        const char ch = *p;
        if (has_class(ch, cls_word))
          exponent = ch == 'e';
        else if (ch == '.' || ((ch == '+' || ch == '-') && exponent))
          exponent = false;
        else
          break;
      }
    }
    cur_.advance_plain(p);  // word characters are never line breaks or tabs
    emit(token_kind::word, start, p, line, column);
  }

  void read_symbol(char c) {
    const char* start = cur_.pos;
    const std::int32_t line = cur_.line, column = cur_.column;
    const char* p = start + 1;
    // Both tests look at the class of the first character, so "<<=" doubles and then takes "=".
    // '=' does not double, but it takes an "=": "===" becomes "==" and "=".
    if (p != cur_.end && has_class(c, cls_double) && *p == c) ++p;
    if (p != cur_.end && has_class(c, cls_assign) && *p == '=') ++p;
    cur_.advance_plain(p);
    emit(token_kind::symbol, start, p, line, column);
  }

  // Reads up to max_digits hex digits at the cursor; no digits give 0.
  std::uint32_t read_hex_escape(int max_digits) noexcept {
    std::uint32_t value = 0;
    // Stops early at a non-digit, which stays in the text: "\x4g" gives 4, then 'g'. Eight digits
    // just fill the 32 bits.
    for (int i = 0; i < max_digits && !cur_.at_end; ++i) {
      const int d = hex_value(cur_.current());
      if (d < 0) break;
      value = value * 16 + static_cast<std::uint32_t>(d);
      cur_.advance();
    }
    return value;
  }

  // A \u or \U escape naming a surrogate or a value above U+10FFFF has no UTF-8 form. It fails
  // here as bad input at the escape, so that no reader sees the UTF-8 library's own exception.
  void append_code_point(std::uint32_t cp, std::int32_t line, std::int32_t column) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
      FENMOOR_THROW(parse_error(cur_.file_name, line, column,
                                std::string("Invalid escape in string: ") + hex + " is not a character"));
    }
    // Appends one to four bytes; U+00E9 becomes C3 A9.
    utf8::append(cp, std::back_inserter(text_));
  }

  void read_string(char q) {
    // The opening quote's position, taken before the cursor moves, for the token and for the
    // messages about the whole string.
    const std::int32_t line = cur_.line, column = cur_.column;
    text_.clear();
    // Counted always but used only with brace_strings. A brace after a backslash is not counted,
    // and a surplus '}' makes the depth negative, which is unbalanced as well.
    int depth = 0;
    cur_.advance();
    while (!cur_.at_end) {
      const char ch = cur_.current();
      if (ch == q) {
        // With brace_strings, "a{"b"}c" is one string: the inner quotes come at depth 1 and are
        // kept as text.
        if (options_.brace_strings && depth != 0) {
          text_.push_back(q);
        } else {
          cur_.advance();
          out_.push_back(token{q == '"' ? token_kind::string : token_kind::single_quote_string, qstring::intern(text_),
                               file_, line, column});
          return;
        }
      } else if (ch == '\\') {
        const std::int32_t escape_line = cur_.line, escape_column = cur_.column;
        cur_.advance();
        // Leaves the while loop, not the switch, so a backslash at the very end is reported as an
        // unterminated string.
        if (cur_.at_end) break;
        const char e = cur_.current();
        switch (e) {
          case '\n':
            break;  // continuation: nothing appended
          case '/':
            text_.push_back('/');
            break;
          case '\\':
            text_.push_back('\\');
            break;
          case 'b':
            text_.push_back('\b');
            break;
          case 'f':
            text_.push_back('\f');
            break;
          case 'n':
            text_.push_back('\n');
            break;
          case 'r':
            text_.push_back('\r');
            break;
          case 't':
            text_.push_back('\t');
            break;
          case 'x':
          case 'u':
          case 'U':
          case 'X': {
            cur_.advance();
            const std::uint32_t v = read_hex_escape(e == 'u' ? 4 : e == 'U' ? 8 : 2);
            // \X appends the raw byte, while \x names a code point: \XE9 adds one byte, \xE9 two.
            if (e == 'X')
              text_.push_back(static_cast<char>(v));
            else
              append_code_point(v, escape_line, escape_column);
            continue;  // the cursor already stands after the digits
          }
          default:
            // An unknown escape keeps its backslash, so "\d" stays two characters; an escaped
            // delimiter loses it. The other kind of quote counts as unknown.
            if (e != q) text_.push_back('\\');
            text_.push_back(e);
            break;
        }
      } else if (ch == '{') {
        ++depth;
        text_.push_back(ch);
      } else if (ch == '}') {
        --depth;
        text_.push_back(ch);
      } else if (ch == '\n') {
        // Logged for each unescaped line feed, with the position of the opening quote; the line
        // feed stays in the text.
        write_log(level_warning, warning_prefix(cur_.file_name, line, column) + ": String with embedded line break");
        text_.push_back(ch);
      } else {
        text_.push_back(ch);
      }
      // Steps over the character just handled, which after a backslash is the one that followed
      // it.
      cur_.advance();
    }
    // Reached only at the end of the text. What was collected is dropped and no token is made.
    write_log(level_error, error_prefix(line, column) + ": Unterminated string");
  }

  void emit(token_kind kind, const char* begin, const char* end, std::int32_t line, std::int32_t column) {
    out_.push_back(
        token{kind, names_.get(std::string_view(begin, static_cast<std::size_t>(end - begin))), file_, line, column});
  }

  std::string error_prefix(std::int32_t line, std::int32_t column) const {
    return lexer_message_prefix(cur_.file_name, line, column);
  }

  // The owner may empty the list between calls, since run_until asks for its size afresh.
  token_list& out_;
  text_cursor cur_;
  qstring file_;
  lexer_options options_;
  std::string text_;  // reused for every string token's text
  intern_cache names_;
};

}  // namespace lexing

text_cursor::text_cursor(const char* begin, const char* end_, std::string file_name_)
    : pos(begin), end(end_), file_name(std::move(file_name_)), at_end(begin == end_) {}

std::string lexer_message_prefix(const std::string& file_name, std::int32_t line, std::int32_t column) {
  return position_text("Lexer error", file_name, line, column);
}

struct token_stream::impl {
  // Reads into the same list that out refers to; append needs the list's size to work out its
  // target.
  lexing::lexer lex;
  token_list& out;
};

// Unlike tokenize, this does not clear the list: tokens already in it stay in front.
token_stream::token_stream(token_list& out, std::size_t length, const char* text, const qstring& file_name,
                           const lexer_options& options)
    : impl_(new impl{lexing::lexer(out, text, length, file_name, options), out}) {}

// Defined here because unique_ptr needs the complete impl to delete it.
token_stream::~token_stream() = default;

// The target is relative to the present size: with 3 tokens still in the list and a count of 5, it
// reads until there are 8.
bool token_stream::append(std::size_t count) { return impl_->lex.run_until(impl_->out.size() + count); }

token_list& tokenize(token_list& out, std::size_t length, const char* text, const qstring& file_name,
                     const lexer_options& options) {
  lexing::lexer(out, text, length, file_name, options).run();
  return out;
}

const char* token_kind_name(token_kind kind) noexcept {
  switch (kind) {
    case token_kind::symbol:
      return "SYMBOL";
    case token_kind::word:
      return "WORD";
    case token_kind::string:
      return "STRING";
    case token_kind::resource:
      return "RESOURCE";
    case token_kind::eof:
      return "EOF";
    default:
      return "<unkown>";  // the historical spelling, kept for message compatibility
  }
}

std::ostream& operator<<(std::ostream& out, const token& t) {
  out << token_kind_name(t.kind);
  // A kind not listed here prints its name and position but no text.
  switch (t.kind) {
    case token_kind::symbol:
    case token_kind::word:
    case token_kind::string:
    case token_kind::resource:
      out << " ('" << t.text.text() << "')";
      break;
    default:
      break;
  }
  return out << " [File: '" << t.file.text() << "' Line: " << t.line << " Column: " << t.column << "]";
}

}  // namespace fenmoor
