#pragma once
// Lossless WebP encoding and WebP decoding of 32-bit pixel arrays.
//
// Pixels are 0xTTRRGGBB with T the transparency (255 - alpha): 0 is opaque, 255 fully transparent.
// In memory (little-endian) a pixel is the bytes B, G, R, T, so with T turned into alpha a row is
// libwebp's BGRA.

#include "util/multi_array.hpp"

#include <cstdint>
#include <string>

namespace fenmoor {

// The bytes of a lossless WebP file (libwebp's default lossless quality). An empty array gives the
// empty text; an array whose box does not start at (0, 0) throws data_error
// "webp encode error: incorrect image origin"; a failure of the encoder throws data_error
// "webp encode error".
std::string encode_webp(const multi_array<unsigned int, 2>& pixels);

// The most pixels decode_webp reads (a 7680 x 4320 screen fits); a few header bytes can declare far
// more, and the pixels are allocated before the data is decoded.
inline constexpr std::int64_t max_webp_pixels = std::int64_t{1} << 25;

// The image over the box (0, 0)-(width, height). Fully transparent pixels become exactly 0xFF000000.
// Empty input gives an empty array; anything libwebp cannot decode throws data_error "webp decode error";
// an image of more than max_webp_pixels throws data_error "webp decode error: image too large"
// before anything is allocated.
multi_array<unsigned int, 2> decode_webp(const std::string& bytes);
// The same, for a picture that cannot be larger than max_width x max_height: an image that declares
// more throws data_error "webp decode error: image too large" before anything is allocated.
multi_array<unsigned int, 2> decode_webp(const std::string& bytes, int max_width, int max_height);

}  // namespace fenmoor
