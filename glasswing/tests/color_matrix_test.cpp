#include <gtest/gtest.h>

#include "glasswing/color_matrix.hpp"

namespace fenmoor::glasswing {
namespace {

color_matrix with_row(int row, int c0, int c1, int c2, int offset, color_matrix m = color_matrix::identity()) {
  m.m[static_cast<std::size_t>(row * 4)] = static_cast<std::int16_t>(c0);
  m.m[static_cast<std::size_t>(row * 4 + 1)] = static_cast<std::int16_t>(c1);
  m.m[static_cast<std::size_t>(row * 4 + 2)] = static_cast<std::int16_t>(c2);
  m.m[static_cast<std::size_t>(row * 4 + 3)] = static_cast<std::int16_t>(offset);
  return m;
}

TEST(color_matrix, composition_truncates_each_value_once) {
  const color_matrix a(std::array<std::int16_t, 12>{200, 30, -40, 17, 5, 180, 60, -9, 0, 77, 255, 300});
  EXPECT_EQ(a * color_matrix::identity(), a);
  EXPECT_EQ(color_matrix::identity() * a, a);

  const color_matrix half_red = with_row(0, 128, 0, 0, 0);
  EXPECT_EQ((half_red * half_red).at(0, 0), 64);  // 16384 / 255 = 64.25

  // A negative product sum truncates toward zero: -300 / 255 = -1.
  const color_matrix p = with_row(0, -300, 0, 0, 0);
  const color_matrix q = with_row(0, 1, 0, 0, 0);
  EXPECT_EQ((p * q).at(0, 0), -1);

  // The first matrix acts first: an offset of the first is scaled by the second, the second's
  // offset is added unscaled.
  const color_matrix first = with_row(0, 255, 0, 0, 100);
  const color_matrix second = with_row(0, 128, 0, 0, 10);
  EXPECT_EQ((first * second).at(0, 3), 100 * 128 / 255 + 10);
}

TEST(color_matrix, color_of_white) {
  EXPECT_EQ(color_matrix::identity().color_of_white(), 0x00FFFFFFu);
  EXPECT_EQ(color_matrix::zero().color_of_white(), 0u);
  EXPECT_EQ(with_row(0, 100, 100, 100, 0).color_of_white() >> 16, 255u);  // clamped
  EXPECT_EQ(with_row(0, 0, 0, 0, -5).color_of_white() >> 16, 0u);
  EXPECT_EQ(with_row(1, 10, 20, 30, 40).color_of_white() >> 8 & 0xFF, 100u);
  // A negative coefficient sum is taken unsigned and saturates, whatever the offset.
  EXPECT_EQ(with_row(2, -1, 0, 0, -32768).color_of_white() & 0xFF, 255u);
  EXPECT_EQ(with_row(2, -32768, -32768, -32768, 0).color_of_white() & 0xFF, 255u);
}

TEST(color_matrix, scale_color_floors_all_four_channels) {
  EXPECT_EQ(scale_color(0x12345678, 255), 0x12345678u);
  EXPECT_EQ(scale_color(0x12345678, 0), 0xFF000000u);
  EXPECT_EQ(scale_color(0x00FFFFFF, 128), 0x7F808080u);
  // alpha 0x80 scaled by 0x80: 16384 / 255 = 64.25, so TT = 255 - 64.
  EXPECT_EQ(scale_color(0x7F404040, 128) >> 24, 255u - 64u);
}

TEST(color_matrix, draw_state_defaults) {
  const draw_state s;
  EXPECT_EQ(s.alpha, 255);
  EXPECT_EQ(s.mode, 0);
  EXPECT_TRUE(s.unlit.is_identity());
  EXPECT_TRUE(s.lit.is_identity());
  EXPECT_EQ(s.mirror_x + s.mirror_y + s.transposed, 0);
}

}  // namespace
}  // namespace fenmoor::glasswing
