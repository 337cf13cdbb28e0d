/*
 * Writes object graphs as indented text and reads such text back. When writing, every item passes
 * through indent(), which pads a fresh line or, just after a field name, stays on the current one.
 * When reading, the public operations look into a sliding window of tokens: they first secure
 * enough lookahead, then consume their tokens, and values also take an optional separator. The
 * token list, the stream that feeds it and the scanner's position belong together, so refill()
 * changes all three in one go.
 */
#include "core/serialization/text_encoding.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "util/error.hpp"
#include "util/strings.hpp"

namespace fenmoor::serialization_detail {

// ---------------------------------------------------------------------------------------------
// Encoder

text_encoder::text_encoder() = default;
text_encoder::~text_encoder() = default;

void text_encoder::indent() {
  // The first item after a field name uses up the flag. For an object that is its opening line, so
  // its closing line is indented normally.
  if (continue_line_) {
    continue_line_ = false;
    return;
  }
  if (depth_ > 0) out_.append(2 * static_cast<std::size_t>(depth_), ' ');
}

void text_encoder::write_field_name(const qstring& name) {
  indent();
  out_ += ':';
  // The name goes out without quotes or escapes, so it must lex as a single word: the decoder
  // takes it back with expect_word.
  out_ += name.text();
  out_ += ' ';
  continue_line_ = true;
}

void text_encoder::write_string(const qstring& value) {
  indent();
  append_quoted(out_, value.text(), '\'', true);
  out_ += ",\n";
}

void text_encoder::write_object_name(const qstring& name) {
  indent();
  // Only the quote character differs from write_string, and the decoder tells the two apart by the
  // token kind it produces.
  append_quoted(out_, name.text(), '"', true);
  out_ += ",\n";
}

void text_encoder::write_bool(bool value) {
  indent();
  out_ += value ? "true,\n" : "false,\n";
}

void text_encoder::write_null() {
  indent();
  out_ += "null,\n";
}

void text_encoder::write_double(double value) {
  indent();
  // NaN has no usable ordering, so its sign comes from signbit, not from a comparison as for
  // infinity.
  if (std::isnan(value)) {
    out_ += std::signbit(value) ? "-nan" : "nan";
  } else if (std::isinf(value)) {
    out_ += value > 0 ? "inf" : "-inf";
  } else {
    // The text of printf's "%.17g" (to_chars with a precision is defined as printf's form), without
    // printf's format parsing and locale.
    char text[64];
    // 17 significant digits are enough to get the same double back: 0.1 becomes
    // 0.10000000000000001. A whole value has no decimal point, so 5.0 is written as 5.
    auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17).ptr;
    out_.append(text, end);
  }
  out_ += ",\n";
}

void text_encoder::write_int(std::int64_t value) {
  indent();
  // The longest value, the minimum of int64, takes 20 characters. to_chars adds no terminating
  // zero, hence the append by range.
  char text[24];
  auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out_.append(text, end);
  out_ += ",\n";
}

void text_encoder::write_unsigned(std::uint64_t value) {
  indent();
  char text[24];
  auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out_.append(text, end);
  out_ += ",\n";
}

void text_encoder::append_number(int number) {
  char text[16];
  auto end = std::to_chars(text, text + sizeof text, number).ptr;
  out_.append(text, end);
}

void text_encoder::write_reference(int object_number) {
  indent();
  out_ += '*';
  append_number(object_number);
  out_ += ",\n";
}

void text_encoder::begin_object(int object_number, const qstring& class_id) {
  indent();
  out_ += '&';
  append_number(object_number);
  out_ += ' ';
  append_quoted(out_, class_id.text(), '"', true);
  out_ += "(\n";
  ++depth_;
}

void text_encoder::end_object() {
  // The depth drops before the indentation is written, so the bracket lines up with the opening
  // line: items at depth 2 have four spaces, their closing line two.
  --depth_;
  indent();
  out_ += "),\n";
}

void text_encoder::begin_array() {
  indent();
  out_ += "[\n";
  ++depth_;
}

void text_encoder::end_array() {
  --depth_;
  indent();
  out_ += "],\n";
}

// ---------------------------------------------------------------------------------------------
// Decoder

text_decoder::text_decoder(const std::string& input, const std::string& file_name)
    : file_name_(file_name),
      stream_(std::make_unique<token_stream>(
          tokens_, input.size(), input.data(), qstring(file_name),
          lexer_options{.hash_comments = true, .slash_comments = true, .brace_strings = false})),
      scanner_(tokens_) {
  // Loads the first window; without it the scanner would stand on an empty list.
  refill();
}

void text_decoder::refill() {
  // The few tokens just behind the position stay: a failed number read steps back over its sign.
  constexpr std::size_t kept_behind = 8;
  // The position is kept as an index because changing the list can invalidate the scanner's
  // pointer. At index 4040 of 4096 only 56 tokens lie ahead: 4032 are dropped and the index
  // becomes 8.
  std::size_t at = static_cast<std::size_t>(position() - tokens_.data());
  const std::size_t dropped = at > kept_behind ? at - kept_behind : 0;
  tokens_.erase_front(dropped);
  at -= dropped;
  // A run of sign tokens belongs to the number after it, which a single read takes whole: the
  // window never ends inside one.
  const auto ends_in_sign = [this] {
    if (tokens_.empty()) return false;
    const token& last = tokens_.back();
    return last.kind == token_kind::symbol && !last.text.empty() &&
           (last.text.text()[0] == '-' || last.text.text()[0] == '+');
  };
  // A bad escape fails in the lexer itself as a parse error at its position.
  bool more = stream_->append(window_tokens);
  while (more && ends_in_sign()) more = stream_->append(1);
  // With the stream gone, ensure_lookahead() stops refilling, and the end of the list is the real
  // end of the input.
  if (!more) stream_.reset();
  // A new scanner starts at the first token, so the loop skips the few kept ones to return to the
  // old position.
  scanner_ = token_scanner(tokens_);
  for (std::size_t i = 0; i < at; ++i) scanner_.skip();
}

text_decoder::~text_decoder() = default;

bool text_decoder::next_is_symbol(const qstring& text) {
  ensure_lookahead();
  return scanner_.peek_is(text);
}

bool text_decoder::next_kind_is(token_kind kind) {
  ensure_lookahead();
  // The scanner's peek fails at the end of the input; a test must not, so look first.
  return !scanner_.at_end() && scanner_.peek().kind == kind;
}

bool text_decoder::next_is_end() {
  ensure_lookahead();
  // The end of input counts as an end too, so a loop over items also stops on truncated text.
  return scanner_.at_end() || scanner_.peek_is(symbol_close_paren_) ||
         scanner_.peek_is(symbol_close_bracket_);
}

void text_decoder::separator() {
  // Relies on the lookahead its caller has already secured. At most one token is taken, so a
  // second comma is left for the next read.
  if (scanner_.peek_is(symbol_comma_) || scanner_.peek_is(symbol_colon_)) scanner_.skip();
}

void text_decoder::expect_field_name(const qstring& name) {
  ensure_lookahead();
  scanner_.expect_symbol(symbol_colon_);
  qstring got = scanner_.expect_word();
  if (got != name) fail("unexpected field name: got " + got.text() + "; expected " + name.text());
}

qstring text_decoder::read_field_name() {
  ensure_lookahead();
  scanner_.expect_symbol(symbol_colon_);
  return scanner_.expect_word();
}

qstring text_decoder::peek_field_name() {
  ensure_lookahead();
  // The copy is advanced in place of scanner_, so nothing is consumed. It is made after the
  // lookahead check, as a refill would leave its pointers stale.
  token_scanner ahead = scanner_;
  try {
    ahead.expect_symbol(symbol_colon_);
    return ahead.expect_word();
  } catch (const parse_error&) {
    return {};
  }
}

qstring text_decoder::read_string() {
  ensure_lookahead();
  qstring s = scanner_.expect_single_quote_string();
  separator();
  return s;
}

qstring text_decoder::read_object_name() {
  ensure_lookahead();
  qstring s = scanner_.expect_string();
  separator();
  return s;
}

bool text_decoder::read_bool() {
  ensure_lookahead();
  bool value;
  if (scanner_.peek_word(word_true_)) {
    scanner_.skip();
    value = true;
  } else {
    scanner_.expect_keyword(word_false_);
    value = false;
  }
  separator();
  return value;
}

void text_decoder::read_null() {
  ensure_lookahead();
  scanner_.expect_keyword(word_null_);
  separator();
}

std::int64_t text_decoder::read_int() {
  ensure_lookahead();
  std::int64_t value = scanner_.read_int();
  separator();
  return value;
}

std::uint64_t text_decoder::read_unsigned() {
  ensure_lookahead();
  std::uint64_t value = scanner_.read_number();
  separator();
  return value;
}

double text_decoder::read_double() {
  ensure_lookahead();
  double value = scanner_.read_double();
  separator();
  return value;
}

int text_decoder::read_reference() {
  ensure_lookahead();
  scanner_.expect_symbol(symbol_star_);
  std::int64_t n = scanner_.read_int();
  separator();
  // A number outside int, such as 2147483648, is answered as -1 instead of being truncated. The
  // reference and its separator are consumed by then.
  if (n < 0 || n > std::numeric_limits<int>::max()) return -1;
  return static_cast<int>(n);
}

const qstring& text_decoder::begin_object(int expected_number) {
  ensure_lookahead();
  scanner_.expect_symbol(symbol_amp_);
  std::int64_t n = scanner_.read_int();
  if (n != expected_number) fail("Invalid object number");
  // Kept in a member because a reference to it is returned. The next begin_object overwrites it,
  // so a caller that needs the id across nested objects must copy it.
  class_id_ = scanner_.expect_string();
  scanner_.expect_symbol(symbol_open_paren_);
  enter_nesting();
  return class_id_;
}

void text_decoder::end_object() {
  ensure_lookahead();
  scanner_.expect_symbol(symbol_close_paren_);
  separator();
  leave_nesting();
}

void text_decoder::begin_array() {
  ensure_lookahead();
  scanner_.expect_symbol(symbol_open_bracket_);
  enter_nesting();
}

void text_decoder::end_array() {
  ensure_lookahead();
  scanner_.expect_symbol(symbol_close_bracket_);
  separator();
  leave_nesting();
}

}  // namespace fenmoor::serialization_detail
