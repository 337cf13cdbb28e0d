/*
 * Combines colour matrices and applies them to white or to an alpha factor, in integer arithmetic
 * where 255 stands for 1.0.
 */
#include "glasswing/color_matrix.hpp"

#include <algorithm>

#include "glasswing/pixel.hpp"

namespace fenmoor::glasswing {

color_matrix operator*(const color_matrix& p, const color_matrix& q) noexcept {
  color_matrix r = color_matrix::zero();
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Rows of q meet columns of p because p acts first. Both factors carry a scale of 255, so
      // one division restores it: 128 after 128 gives 16384 / 255 = 64.
      const std::int32_t sum = q.at(i, 0) * p.at(0, j) + q.at(i, 1) * p.at(1, j) + q.at(i, 2) * p.at(2, j);
      r.m[static_cast<std::size_t>(i * 4 + j)] = static_cast<std::int16_t>(sum / 255);
    }
    // The offset of p passes through the coefficients of q, while q's own offset is added
    // unscaled.
    const std::int32_t sum = q.at(i, 0) * p.at(0, 3) + q.at(i, 1) * p.at(1, 3) + q.at(i, 2) * p.at(2, 3);
    r.m[static_cast<std::size_t>(i * 4 + 3)] = static_cast<std::int16_t>(sum / 255 + q.at(i, 3));
  }
  return r;
}

std::uint32_t color_matrix::color_of_white() const noexcept {
  std::uint32_t result = 0;
  for (int row = 0; row < 3; ++row) {
    const std::int32_t s = at(row, 0) + at(row, 1) + at(row, 2);
    // The product is taken unsigned, so a negative coefficient sum gives a huge quotient and the
    // channel saturates at 255 rather than going dark.
    const std::uint32_t quotient = (static_cast<std::uint32_t>(s) * 255u) / 255u;
    const std::int64_t v = static_cast<std::int64_t>(quotient) + at(row, 3);
    const auto channel = static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 255));
    result |= channel << (16 - 8 * row);
  }
  return result;
}

std::uint32_t scale_color(std::uint32_t w, std::uint8_t a) noexcept {
  // The top byte holds transparency, so alpha is scaled and then inverted back: an opaque word
  // with a = 128 gets the top byte 127.
  const std::uint32_t alpha = div255(alpha_of(w) * a);
  return make_pixel(255u - alpha, div255(red_of(w) * a), div255(green_of(w) * a), div255(blue_of(w) * a));
}

}  // namespace fenmoor::glasswing
