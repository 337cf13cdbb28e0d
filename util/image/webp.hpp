#pragma once
// Lossless WebP encoding and WebP decoding of 32-bit pixel arrays.
//
// Pixels are 0xTTRRGGBB with T the transparency (255 - alpha): 0 is opaque, 255 fully transparent.
// In memory (little-endian) a pixel is the bytes B, G, R, T, so with T turned into alpha a row is
// libwebp's BGRA.

#include "util/multi_array.hpp"

#include <string>

namespace fenmoor {

// The bytes of a lossless WebP file (libwebp's default lossless quality). An empty array gives the
// empty text; an array whose box does not start at (0, 0) throws data_error
// "webp encode error: incorrect image origin"; a failure of the encoder throws data_error
// "webp encode error".
std::string encode_webp(const multi_array<unsigned int, 2>& pixels);

// The image over the box (0, 0)-(width, height). Fully transparent pixels become exactly 0xFF000000.
// Empty input gives an empty array; anything libwebp cannot decode throws data_error "webp decode error".
multi_array<unsigned int, 2> decode_webp(const std::string& bytes);

}  // namespace fenmoor
