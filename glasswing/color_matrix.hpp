#pragma once
// Colour matrices (three rows of three coefficients and an offset, 255 = 1.0) and the draw state
// that every drawing call carries.

#include <array>
#include <cstdint>

namespace fenmoor::glasswing {

struct color_matrix {
  // Row by row: red (c0, c1, c2, offset), green, blue.
  std::array<std::int16_t, 12> m{255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0};

  // The default matrix is the identity.
  constexpr color_matrix() = default;
  constexpr explicit color_matrix(const std::array<std::int16_t, 12>& values) : m(values) {}

  static constexpr color_matrix identity() { return color_matrix(); }
  static constexpr color_matrix zero() { return color_matrix(std::array<std::int16_t, 12>{}); }
  // Diagonal r, g, b (255 = 1.0), no offsets: the matrix that tints white into that colour.
  static constexpr color_matrix diagonal(int r, int g, int b) {
    return color_matrix(std::array<std::int16_t, 12>{static_cast<std::int16_t>(r), 0, 0, 0, 0,
                                                     static_cast<std::int16_t>(g), 0, 0, 0, 0,
                                                     static_cast<std::int16_t>(b), 0});
  }

  constexpr std::int16_t at(int row, int column) const { return m[static_cast<std::size_t>(row * 4 + column)]; }
  constexpr bool is_identity() const { return *this == color_matrix(); }
  constexpr bool is_zero() const {
    for (auto v : m)
      if (v != 0) return false;
    return true;
  }

  // The colour this matrix makes of opaque white, 0x00RRGGBB.
  std::uint32_t color_of_white() const noexcept;

  friend constexpr bool operator==(const color_matrix& a, const color_matrix& b) { return a.m == b.m; }
};

// The matrix that applies `first`, then `second`. Every value is truncated toward zero once.
color_matrix operator*(const color_matrix& first, const color_matrix& second) noexcept;

// Scales all four channels of a pixel word (alpha included) by alpha / 255, floored.
std::uint32_t scale_color(std::uint32_t color, std::uint8_t alpha) noexcept;

// Blend modes: 0-2 draw into the colour buffer, 3-6 into the light map. Anything else draws nothing
// on the software paths.
enum blend_mode : int {
  blend_over = 0,
  blend_add = 1,
  blend_subtract = 2,
  blend_light_add = 3,
  blend_light_max = 4,
  blend_light_subtract = 5,
  blend_light_over = 6,
};

struct draw_state {
  std::uint8_t alpha = 255;
  int mode = blend_over;
  color_matrix unlit;
  color_matrix lit;
  std::uint8_t mirror_x = 0;
  std::uint8_t mirror_y = 0;
  std::uint8_t transposed = 0;

  friend bool operator==(const draw_state&, const draw_state&) = default;
};

}  // namespace fenmoor::glasswing
