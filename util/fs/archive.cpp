#include "util/fs/archive.hpp"

#include "util/error.hpp"
#include "util/log.hpp"
#include "util/strings.hpp"

#include <boost/exception/info.hpp>
#include <boost/system/errc.hpp>
#include <utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace fenmoor::fs {

boost::system::result<std::string> archive::try_read(const std::string& name) {
  std::string out;
  try {
    read(name, out);
  } catch (const file_not_found&) {
    return boost::system::errc::make_error_code(boost::system::errc::no_such_file_or_directory);
  }
  return out;
}

}  // namespace fenmoor::fs

namespace fenmoor {

namespace {

std::string utf16_to_utf8(const std::string& bytes, bool little_endian) {
  std::u16string units;
  units.reserve((bytes.size() - 2) / 2);
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(little_endian ? (b0 | b1 << 8) : (b0 << 8 | b1)));
  }
  // An unpaired surrogate is bad input like any other: it fails as a data error at its byte offset
  // rather than as the UTF-8 library's own exception.
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    const bool high = u >= 0xD800 && u <= 0xDBFF;
    const bool low = u >= 0xDC00 && u <= 0xDFFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      ++i;
    } else if (high || low) {
      char unit[8];
      std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(u));
      FENMOOR_THROW(data_error(std::string("Invalid UTF-16 text: unpaired surrogate ") + unit)
                    << stream_pos_info(static_cast<int>(std::min<std::size_t>(2 + 2 * i, INT_MAX))));
    }
  }
  std::string out;
  out.reserve(units.size());
  utf8::utf16to8(units.begin(), units.end(), std::back_inserter(out));
  return out;
}

// Whether every byte is below 0x80, eight bytes at a time: ASCII text, the usual case, is valid
// UTF-8 without a pass of the decoder's own, several times slower (a large settings file is read
// at every start).
bool is_ascii(const std::string& text) {
  constexpr std::uint64_t high_bits = 0x8080808080808080u;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & high_bits) return false;
  }
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

}  // namespace

std::string decode_text(std::string bytes) {
  std::string text;
  const auto starts_with = [&](std::initializer_list<unsigned char> prefix) {
    if (bytes.size() < prefix.size()) return false;
    std::size_t i = 0;
    for (unsigned char c : prefix)
      if (static_cast<unsigned char>(bytes[i++]) != c) return false;
    return true;
  };
  if (starts_with({0xEF, 0xBB, 0xBF})) {
    bytes.erase(0, 3);
    text = std::move(bytes);
  } else if (starts_with({0xFF, 0xFE})) {
    text = utf16_to_utf8(bytes, true);
  } else if (starts_with({0xFE, 0xFF})) {
    text = utf16_to_utf8(bytes, false);
  } else {
    text = std::move(bytes);
  }

  if (!is_ascii(text) && !utf8::is_valid(text.begin(), text.end())) log_error("Invalid utf8: %s", log_excerpt(text));

  // CR LF and lone CR become LF, in place, from the first CR on.
  std::size_t out = std::min(text.find('\r'), text.size());
  for (std::size_t i = out; i < text.size(); ++i) {
    if (text[i] == '\r') {
      text[out++] = '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      text[out++] = text[i];
    }
  }
  text.resize(out);
  return text;
}

}  // namespace fenmoor
