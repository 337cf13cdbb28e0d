/*
 * Builds the whole PNG in memory and writes it in one go: pixel rows, then a zlib stream around
 * them, then the chunks with their checksums.
 */
#pragma once
// Writes a bitmap's colour pixels as an opaque RGB PNG for a person to look at. The image data is
// stored uncompressed (deflate "stored" blocks), which every PNG reader accepts.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "glasswing/bitmap.hpp"
#include "glasswing/pixel.hpp"

namespace fenmoor::tallow::testing {

inline std::uint32_t png_crc(const std::string& bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    // The subtraction yields all ones when the low bit is set and 0 otherwise, so the constant is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

// Most significant byte first, as PNG requires: 600 becomes 00 00 02 58.
inline void put_be32(std::string& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline bool write_png(const glasswing::bitmap& b, const std::string& file) {
  b.data()->allocate_pixels();
  const auto& p = b.data()->pixels;
  std::string raw;
  for (int y = 0; y < b.height(); ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < b.width(); ++x) {
      const std::uint32_t w = p(x, y);
      raw += static_cast<char>(glasswing::red_of(w));
      raw += static_cast<char>(glasswing::green_of(w));
      raw += static_cast<char>(glasswing::blue_of(w));
    }
  }
  std::string z = "\x78\x01";
  // Adler-32 of the uncompressed rows. The modulus keeps both sums below 65536, so they fit side
  // by side in 32 bits.
  std::uint32_t a = 1, s = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    s = (s + a) % 65521;
  }
  // A stored block holds at most 65535 bytes because its length has 16 bits. 70000 bytes give a
  // block of 65535 with flag 0 and a last one of 4465 with flag 1; each length is followed by its
  // complement.
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    z += static_cast<char>(at + n >= raw.size() ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z.append(raw, at, n);
    if (raw.empty()) break;
  }
  put_be32(z, (s << 16) | a);
  std::string out = "\x89PNG\r\n\x1a\n";
  const auto chunk = [&](const std::string& type, const std::string& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    out += type + data;
    // The checksum covers type and data but not the length.
    put_be32(out, png_crc(type + data));
  };
  std::string header;
  put_be32(header, static_cast<std::uint32_t>(b.width()));
  put_be32(header, static_cast<std::uint32_t>(b.height()));
  // The explicit length keeps the zero bytes, at which the string would otherwise end.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  chunk("IHDR", header);
  chunk("IDAT", z);
  chunk("IEND", "");
  // Binary mode stops newline translation, which would corrupt the signature and the data.
  std::ofstream f(file, std::ios::binary);
  f << out;
  return static_cast<bool>(f);
}

}  // namespace fenmoor::tallow::testing
