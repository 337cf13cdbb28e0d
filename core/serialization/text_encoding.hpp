#pragma once
// The text encoding of object graphs: one item per line, two spaces of indentation per open object
// or array, every item ended by ",\n" (closing lines included). A field name ":name " is followed
// on its line by the value. Plain strings are single-quoted, object names and class ids
// double-quoted, both with the byte-mode escapes of quote_string. An inline object opens with
// "&<number> \"<class id>\"(" and closes with "),"; a reference is "*<number>,".
//
//   [
//     'savegame',
//     142,
//     :x 5,
//     :obj &0 "brindle::props::lever"(
//       :name 'lever',
//     ),
//     :again *0,
//   ],
//
// The decoder reads the text through the lexer and the token scanner, so hand-edited streams may
// carry comments ("#", "//", "/* */"); a missing comma after a value is accepted.

#include <cstdint>
#include <memory>
#include <string>

#include "core/lexer.hpp"
#include "core/serialization/encoder.hpp"
#include "core/token_scanner.hpp"

namespace fenmoor::serialization_detail {

class text_encoder final : public encoder {
public:
  text_encoder();
  ~text_encoder() override;

  void write_field_name(const qstring& name) override;
  void write_string(const qstring& value) override;
  void write_bool(bool value) override;
  void write_double(double value) override;
  void write_int(std::int64_t value) override;
  void write_unsigned(std::uint64_t value) override;
  void write_null() override;
  void write_object_name(const qstring& name) override;
  void write_reference(int object_number) override;
  void begin_object(int object_number, const qstring& class_id) override;
  void end_object() override;
  void begin_array() override;
  void end_array() override;
  void end_stream() override { end_array(); }
  std::string result() const override { return out_; }
  void write_byte(std::uint8_t value) override { write_int(value); }
  void begin_stream() override { begin_array(); }
  void append_result(std::string& out) override {
    if (out.empty())
      out.swap(out_);
    else
      out += out_;
    out_.clear();
  }

private:
  void indent();
  // Appends the number's decimal digits (to_string's text, without its allocation).
  void append_number(int number);

  std::string out_;
  int depth_ = 0;
  bool continue_line_ = false;  // set after a field name: its value goes on the same line
};

class text_decoder final : public decoder {
public:
  // Reads the input, labelling positions with the file name. The input must outlive the decoder.
  text_decoder(const std::string& input, const std::string& file_name);
  ~text_decoder() override;
  // The scanner points into the token list: a copy would point into the original's.
  text_decoder(const text_decoder&) = delete;
  text_decoder& operator=(const text_decoder&) = delete;

  void expect_field_name(const qstring& name) override;
  qstring read_field_name() override;
  // An empty name when no field name follows.
  qstring peek_field_name() override;
  qstring read_string() override;
  bool read_bool() override;
  std::int64_t read_int() override;
  std::uint64_t read_unsigned() override;
  double read_double() override;
  void end_stream() override { end_array(); }
  [[noreturn]] void fail(const std::string& message) override { scanner_.fail(message); }
  void read_null() override;
  qstring read_object_name() override;
  int read_reference() override;
  const qstring& begin_object(int expected_number) override;
  void end_object() override;
  void begin_array() override;
  void end_array() override;

  bool next_is_null() override {
    ensure_lookahead();
    return scanner_.peek_word(word_null_);
  }
  bool next_is_object_name() override { return next_kind_is(token_kind::string); }
  bool next_is_reference() override { return next_is_symbol(symbol_star_); }
  bool next_is_object() override { return next_is_symbol(symbol_amp_); }
  bool next_is_array() override { return next_is_symbol(symbol_open_bracket_); }
  bool next_is_field_name() override { return next_is_symbol(symbol_colon_); }
  bool next_is_string() override { return next_kind_is(token_kind::single_quote_string); }
  bool next_is_int() override {
    ensure_lookahead();
    return scanner_.at_integer();
  }
  bool next_is_bool() override {
    ensure_lookahead();
    return scanner_.peek_word(word_true_) || scanner_.peek_word(word_false_);
  }
  bool next_is_double() override {
    ensure_lookahead();
    return scanner_.at_double();
  }
  bool next_is_end() override;

private:
  bool next_is_symbol(const qstring& text);
  bool next_kind_is(token_kind kind);
  // After a value, ")" or "]": takes a "," or ":" when one comes next.
  void separator();

  // The input is tokenized a window at a time: a saved game of a long session has millions of
  // tokens, and a list of all of them (and a pool entry for every distinct number in it) would
  // cost far more than the reading. Every operation first makes sure that enough tokens lie
  // ahead for it (ensure_lookahead); the scanner never meets the window's end before the input's.
  static constexpr std::size_t window_tokens = 4096;
  static constexpr std::size_t min_lookahead = 64;
  void ensure_lookahead() {
    if (stream_ && static_cast<std::size_t>(tokens_.data() + tokens_.size() - position()) < min_lookahead) refill();
  }
  const token* position() const noexcept {
    const token* at = scanner_.current();
    return at ? at : tokens_.data() + tokens_.size();
  }
  void refill();

  std::string file_name_;
  token_list tokens_;
  std::unique_ptr<token_stream> stream_;  // null once the input is tokenized to its end
  token_scanner scanner_;
  // Interned once per decoder so that every test is a pointer comparison.
  qstring word_null_{"null"}, word_true_{"true"}, word_false_{"false"};
  qstring symbol_star_{"*"}, symbol_amp_{"&"}, symbol_open_bracket_{"["}, symbol_colon_{":"};
  qstring symbol_comma_{","}, symbol_close_paren_{")"}, symbol_close_bracket_{"]"};
  qstring symbol_open_paren_{"("};
  qstring class_id_;  // of the object begin_object opened last
};

}  // namespace fenmoor::serialization_detail
