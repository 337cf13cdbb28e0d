/*
 * Converts between transparency pixels and libwebp's BGRA bytes, flipping the top byte on the way
 * in and out. Encoding flips a copy, so the caller's array stays unchanged; decoding reads the
 * header first, checks the declared size, and only then allocates and converts in place.
 */
#include "util/image/webp.hpp"

#include "util/error.hpp"

#include <webp/decode.h>
#include <webp/encode.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace fenmoor {

namespace {

static_assert(sizeof(unsigned int) == 4, "pixels are 32-bit words");

// Owns the buffer that libwebp's encoder returns.
struct webp_buffer {
  // Stays null until the encoder fills it; the destructor then frees the buffer even when building
  // the result string throws.
  std::uint8_t* data = nullptr;
  ~webp_buffer() { WebPFree(data); }
};

}  // namespace

std::string encode_webp(const multi_array<unsigned int, 2>& pixels) {
  const auto& box = pixels.bounds();
  // This comes before the origin check, so an empty box lying anywhere gives empty text and no
  // error.
  if (box.empty()) return {};
  if (box.min.x != 0 || box.min.y != 0)
    FENMOOR_THROW(data_error("webp encode error: incorrect image origin"));

  const int width = box.width();
  const int height = box.height();
  // Transparency to alpha: for an 8-bit value, 255 - T is T with every bit flipped.
  std::vector<unsigned int> bgra(pixels.data(), pixels.data() + pixels.size());
  for (unsigned int& p : bgra) p ^= 0xFF000000u;

  // The copy keeps the array's storage order, so the array's own index finds the pixel at (0, 0)
  // in it too.
  const unsigned int* origin = bgra.data() + pixels.index(0, 0);
  webp_buffer out;
  const std::size_t size = WebPEncodeLosslessBGRA(reinterpret_cast<const std::uint8_t*>(origin), width,
                                                  height, width * 4, &out.data);
  if (size == 0 || out.data == nullptr) FENMOOR_THROW(data_error("webp encode error"));
  return std::string(reinterpret_cast<const char*>(out.data), size);
}

multi_array<unsigned int, 2> decode_webp(const std::string& bytes) {
  return decode_webp(bytes, std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
}

multi_array<unsigned int, 2> decode_webp(const std::string& bytes, int max_width, int max_height) {
  if (bytes.empty()) return {};
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK)
    FENMOOR_THROW(data_error("webp decode error"));

  const int width = features.width;
  const int height = features.height;
  // The product is taken in 64 bits, because a header's width times height need not be trusted to
  // fit an int.
  if (std::int64_t{width} * height > max_webp_pixels || width > max_width || height > max_height)
    FENMOOR_THROW(data_error("webp decode error: image too large"));
  multi_array<unsigned int, 2> pixels(box<int, 2>{{0, 0}, {width, height}});
  const std::size_t byte_count = pixels.size() * 4;
  if (!WebPDecodeBGRAInto(data, bytes.size(), reinterpret_cast<std::uint8_t*>(pixels.data()), byte_count,
                          width * 4))
    FENMOOR_THROW(data_error("webp decode error"));

  // Alpha to transparency; a fully transparent pixel loses its colour.
  unsigned int* p = pixels.data();
  const std::size_t n = pixels.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned int q = p[i];
    // File pixel 0xFF112233 becomes 0x00112233, while 0x00445566 becomes 0xFF000000 and not
    // 0xFF445566.
    p[i] = (q >> 24) == 0 ? 0xFF000000u : q ^ 0xFF000000u;
  }
  return pixels;
}

}  // namespace fenmoor
