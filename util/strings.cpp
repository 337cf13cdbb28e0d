/*
 * Turns text into printable forms (quoted literals, percent escapes, shortened log excerpts), next
 * to small helpers for prefixes and 32-bit words. Quoting uses one routine per unit in both modes:
 * it settles the short forms itself and hands the other units to a callback, which picks the
 * letter and width of the hex escape.
 */
#include "util/strings.hpp"

#include <cstring>

#include <utf8.h>

#include "util/bin_istream.hpp"

namespace fenmoor {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// Appends a backslash, the escape letter and the value as `digits` lowercase hex digits.
void append_hex_escape(std::string& out, char letter, std::uint32_t value, int digits) {
    out.push_back('\\');
    out.push_back(letter);
    // Highest digit first: with 4 digits the shift runs 12, 8, 4, 0, so 0x20AC gives 20ac. Bits
    // above the given digits would be lost, so the caller picks a width that fits.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.push_back(hex_digits[(value >> shift) & 0xF]);
}

// Writes one unit (a byte or a code point); `other` handles units that have no short form.
template <typename Other>
void quote_unit(std::string& out, std::uint32_t u, char quote, Other&& other) {
    // Tested before the printable range, which would let the quote through bare. Only the quote in
    // use is escaped: between double quotes an apostrophe stays plain.
    if (u == static_cast<unsigned char>(quote)) {
        out.push_back('\\');
        out.push_back(quote);
    } else if (u == '\\') {
        out += "\\\\";
    } else if (u >= 32 && u <= 126) {
        out.push_back(static_cast<char>(u));
    } else if (u == '\n') {
        out += "\\n";
    } else {
        other(u);
    }
}

}  // namespace

qstring quote_string(const qstring& text, char quote, bool byte_mode) {
    std::string out;
    out.reserve(text.text().size() + 2);
    append_quoted(out, text.text(), quote, byte_mode);
    return qstring(out);
}

void append_quoted(std::string& out, std::string_view s, char quote, bool byte_mode) {
    out.push_back(quote);
    if (byte_mode) {
        // Taken as unsigned: where char is signed, byte 0xE9 would widen to 0xFFFFFFE9.
        for (unsigned char b : s)
            quote_unit(out, b, quote, [&](std::uint32_t u) { append_hex_escape(out, 'X', u, 2); });
    } else {
        auto it = s.begin();
        while (it != s.end()) {
            // Moves the iterator past the whole sequence, so a character of several bytes gives
            // one escape.
            std::uint32_t cp = utf8::next(it, s.end());
            quote_unit(out, cp, quote, [&](std::uint32_t u) {
                if (u <= 0xFF)
                    append_hex_escape(out, 'x', u, 2);
                else if (u <= 0xFFFF)
                    append_hex_escape(out, 'u', u, 4);
                else
                    append_hex_escape(out, 'U', u, 8);
            });
        }
    }
    out.push_back(quote);
}

std::string log_excerpt(std::string_view text) {
  if (text.size() <= log_excerpt_limit) return std::string(text);
  // Cut at a character's start, so that the excerpt stays valid UTF-8 where the text was.
  std::size_t cut = log_excerpt_limit;
  // A UTF-8 character has at most three continuation bytes (10xxxxxx), so three steps back are
  // enough. With a three-byte character at 254 to 256, the cut goes from 256 to 254 and drops it
  // whole. In other data the cut still moves by three bytes at most.
  for (int back = 0; back < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
  return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string percent_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Unsigned, so that b >> 4 stays within 0 to 15 as an index into the digits.
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b < 32 || b == '%' || b == '&' || b == '|' || b >= 127) {
            out.push_back('%');
            out.push_back(hex_digits[b >> 4]);
            out.push_back(hex_digits[b & 0xF]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

bool starts_with(const std::string& text, const char* prefix) {
    // A null prefix counts as an empty one.
    if (!prefix)
        return true;
    const std::size_t n = std::strlen(prefix);
    return n <= text.size() && std::memcmp(text.data(), prefix, n) == 0;
}

std::uint32_t read_u32(bin_istream& in, bool swap) {
    std::uint32_t v = in.read_u32();
    // Reverses the four bytes: 0x11223344 becomes 0x44332211.
    if (swap)
        v = ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
    return v;
}

}  // namespace fenmoor
