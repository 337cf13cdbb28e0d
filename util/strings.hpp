#pragma once
// Small text routines shared by the script runtime, the serializers and the file system.

#include <cstdint>
#include <string>
#include <string_view>

#include "util/qstring.hpp"

namespace fenmoor {

class bin_istream;

// The text as a quoted literal: the quote character, the escaped text, the quote character again.
// The quote and the backslash are escaped with a backslash, a line feed becomes \n, bytes 32 to 126
// stay as they are. Everything else is written as a hex escape: in byte mode \Xhh per byte (any bytes
// are accepted); otherwise the text is decoded as UTF-8 and each other code point is written as \xhh,
// \uhhhh or \Uhhhhhhhh by size. Invalid UTF-8 throws the UTF-8 library's exception (not in byte mode).
qstring quote_string(const qstring& text, char quote, bool byte_mode);
// The same quoted literal appended to out, without making a name of it (for writers that only
// copy it into their output). Invalid UTF-8 throws with out partly extended.
void append_quoted(std::string& out, std::string_view text, char quote, bool byte_mode);

// The text with control bytes (below 32), "%", "&", "|", 127 and every byte from 128 up written as
// "%" and two lowercase hex digits; used for the node names of path texts.
std::string percent_escape(std::string_view text);

// A text from outside (a line of a damaged file) as a log line quotes it: texts up to
// log_excerpt_limit bytes whole, longer ones cut to their first log_excerpt_limit bytes and
// "... (<size> bytes)", so that one damaged file cannot flood the log.
inline constexpr std::size_t log_excerpt_limit = 256;
std::string log_excerpt(std::string_view text);

// True when the text begins with the bytes of the prefix (an empty prefix always matches).
bool starts_with(const std::string& text, const char* prefix);

// Reads a little-endian 32-bit word; with swap set, the bytes are reversed (for data written in the
// other byte order). Fails through the stream like every read past its end.
std::uint32_t read_u32(bin_istream& in, bool swap);

}  // namespace fenmoor
