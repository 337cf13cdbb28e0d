// Linked into every benchmark. The game's log colours its lines for a terminal; anywhere else (a
// file, a pipe) the escape sequences only garble the text, and the colour reset that follows each
// line's end would open the benchmark's next line of results. Off a terminal the log's text reaches
// standard error without them.

#include <unistd.h>

#include <iostream>
#include <streambuf>
#include <string>

namespace {

class plain_text_buffer : public std::streambuf {
public:
  explicit plain_text_buffer(std::streambuf* out) : out_(out) {}

protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    if (keeps(ch)) return out_->sputc(ch);
    return c;
  }
  // A whole piece at once: the log writes each line in one call, and standard error is unbuffered,
  // so passing it on a character at a time would cost a system call per character.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::string plain;
    plain.reserve(static_cast<std::size_t>(n));
    for (std::streamsize i = 0; i < n; ++i)
      if (keeps(s[i])) plain += s[i];
    if (!plain.empty() && out_->sputn(plain.data(), static_cast<std::streamsize>(plain.size())) !=
                              static_cast<std::streamsize>(plain.size()))
      return 0;
    return n;
  }
  int sync() override { return out_->pubsync(); }

private:
  // Whether the character is text to pass on; escape sequences are dropped.
  bool keeps(char ch) {
    switch (state_) {
      case text:
        if (ch != '\33') return true;
        state_ = escape;
        return false;
      case escape:  // ESC [ opens a control sequence; any other escape is two characters long
        state_ = ch == '[' ? control_sequence : text;
        return false;
      case control_sequence:  // parameters up to the final byte
        if (ch >= '@' && ch <= '~') state_ = text;
        return false;
    }
    return false;
  }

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
