// Linked into every benchmark. The game's log colours its lines for a terminal; anywhere else (a
// file, a pipe) the escape sequences only garble the text, and the colour reset that follows each
// line's end would open the benchmark's next line of results. Off a terminal the log's text reaches
// standard error without them.

#include <unistd.h>

#include <iostream>
#include <streambuf>

namespace {

class plain_text_buffer : public std::streambuf {
public:
  explicit plain_text_buffer(std::streambuf* out) : out_(out) {}

protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    switch (state_) {
      case text:
        if (ch != '\33') return out_->sputc(ch);
        state_ = escape;
        return c;
      case escape:  // ESC [ opens a control sequence; any other escape is two characters long
        state_ = ch == '[' ? control_sequence : text;
        return c;
      case control_sequence:  // parameters up to the final byte
        if (ch >= '@' && ch <= '~') state_ = text;
        return c;
    }
    return c;
  }
  int sync() override { return out_->pubsync(); }

private:
  enum { text, escape, control_sequence } state_ = text;
  std::streambuf* out_;
};

const bool plain_log = [] {
  if (::isatty(STDERR_FILENO)) return false;
  // Never destroyed: whatever logs while the program ends still writes through it.
  std::cerr.rdbuf(new plain_text_buffer(std::cerr.rdbuf()));
  return true;
}();

}  // namespace
