#pragma once
// The pixel word: 0xTTRRGGBB, TT = 255 - alpha, colours premultiplied by alpha. The only fully
// transparent pixel is 0xFF000000; 0 is opaque black. Light words share the layout, their top byte
// carries nothing.

#include <cstdint>

namespace fenmoor::glasswing {

inline constexpr std::uint32_t transparent_pixel = 0xFF000000u;
inline constexpr std::uint32_t opaque_white = 0x00FFFFFFu;
inline constexpr std::uint32_t channel_mask = 0x00FFFFFFu;

// Floor of x / 255 for every 32-bit x. The raster never rounds to nearest; every quotient by 255
// is taken this way so that all drawing paths give identical words.
constexpr std::uint32_t div255(std::uint32_t x) noexcept {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(x) * 0x80808081ull) >> 39);
}

constexpr std::uint32_t transparency_of(std::uint32_t w) noexcept { return w >> 24; }
constexpr std::uint32_t alpha_of(std::uint32_t w) noexcept { return 255u - (w >> 24); }
constexpr std::uint32_t red_of(std::uint32_t w) noexcept { return (w >> 16) & 0xFFu; }
constexpr std::uint32_t green_of(std::uint32_t w) noexcept { return (w >> 8) & 0xFFu; }
constexpr std::uint32_t blue_of(std::uint32_t w) noexcept { return w & 0xFFu; }

constexpr std::uint32_t make_pixel(std::uint32_t tt, std::uint32_t r, std::uint32_t g, std::uint32_t b) noexcept {
  return (tt << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace fenmoor::glasswing
