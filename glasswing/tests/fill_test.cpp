// Rectangle fills through the draw state's matrices, alpha and blend mode.

#include <gtest/gtest.h>

#include <vector>

#include "glasswing/color_matrix.hpp"
#include "glasswing/software/raster.hpp"

namespace fenmoor::glasswing::software_driver {
namespace {

using words = std::vector<std::uint32_t>;

// Each test paints one 4 x 4 colour buffer and its light buffer, then compares all 16 words, so a
// write outside the rectangle shows up as well as a wrong value inside it.
struct buffers {
  words color, light;
  buffers(std::uint32_t c, std::uint32_t l) : color(16, c), light(16, l) {}
  void fill(std::uint32_t colour, const draw_state& st, int x0 = 1, int y0 = 1, int x1 = 3, int y1 = 3) {
    fill_rect_pixels(color.data(), light.data(), 4, colour, x0, y0, x1, y1, st);
  }
  // The words inside (1, 1)-(3, 3) are `in`, all others `out`.
  static words pattern(std::uint32_t in, std::uint32_t out) {
    // A word's index is y * 4 + x, and the far edges are excluded: (1, 1) is word 5 and (2, 2) is
    // word 10.
    words w(16, out);
    for (int i : {5, 6, 9, 10}) w[static_cast<std::size_t>(i)] = in;
    return w;
  }
};

// The mode is stored unchecked, so tests can pass values such as 7 or -1; alpha must fit 0 to 255,
// or the cast wraps it.
draw_state with(int mode, int alpha = 255) {
  draw_state s;
  s.mode = mode;
  s.alpha = static_cast<std::uint8_t>(alpha);
  return s;
}

TEST(fill_rect_pixels, only_the_channels_of_the_colour_count) {
  buffers b(0xFF000000, 0);
  b.fill(0xFF102030, with(0));
  EXPECT_EQ(b.color, buffers::pattern(0x00102030, 0xFF000000));
  EXPECT_EQ(b.light, words(16, 0));
}

// The buffers start with a top byte of 0xFF, so a covered word that is rewritten with the same
// channels still differs from one left alone.
TEST(fill_rect_pixels, alpha_zero) {
  for (int mode : {0, 6}) {
    buffers b(0xFF000000, 0xFF123456);
    b.fill(0x00FFFFFF, with(mode, 0));
    EXPECT_EQ(b.color, words(16, 0xFF000000)) << mode;
    EXPECT_EQ(b.light, words(16, 0xFF123456)) << mode;
  }
  for (int mode : {1, 2}) {  // channels kept, covered words become opaque
    buffers b(0xFF000000, 0xFF123456);
    b.fill(0x00FFFFFF, with(mode, 0));
    EXPECT_EQ(b.color, buffers::pattern(0, 0xFF000000)) << mode;
    EXPECT_EQ(b.light, words(16, 0xFF123456)) << mode;
  }
  for (int mode : {3, 4, 5}) {
    buffers b(0xFF000000, 0xFF123456);
    b.fill(0x00FFFFFF, with(mode, 0));
    EXPECT_EQ(b.color, words(16, 0xFF000000)) << mode;
    EXPECT_EQ(b.light, buffers::pattern(0x00123456, 0xFF123456)) << mode;
  }
}

TEST(fill_rect_pixels, mixed_fill_gives_exact_unlit_and_lit_colours) {
  draw_state st = with(0);
  st.unlit = color_matrix::diagonal(100, 0, 0);  // white becomes 0x00640000
  st.lit = color_matrix::diagonal(0, 0, 200);    // white becomes 0x000000C8
  buffers b(0xFF000000, 0);
  // Words 5, 6 and 9 all lie in the default rectangle and get full, half and no light.
  b.light[5] = 0x00FFFFFF;
  b.light[6] = 0x00808080;
  b.fill(0x00FFFFFF, st);
  EXPECT_EQ(b.color[9], 0x00640000u);  // no light: exactly U
  EXPECT_EQ(b.color[5], 0x000000C8u);  // full light: exactly L
  // Each quotient is floored on its own: 12700 / 255 is 49.8 and gives 0x31, where rounding would
  // give 0x32.
  EXPECT_EQ(b.color[6], 0x00310064u);  // (100 * 127) / 255 = 49, (200 * 128) / 255 = 100
  EXPECT_EQ(b.color[0], 0xFF000000u);
  // The fill colour passes through the matrices first: red 0x80 through unlit's 100 gives 50.
  buffers c(0xFF000000, 0);
  c.fill(0x00800000, st);
  EXPECT_EQ(c.color[5], 0x00320000u);
}

// The fills share one buffer and each starts from the light left by the one before, so their order
// matters.
TEST(fill_rect_pixels, light_modes) {
  buffers b(0x11111111, 0xFF203010);
  b.fill(0x00102030, with(4));  // max
  EXPECT_EQ(b.light, buffers::pattern(0x00203030, 0xFF203010));
  EXPECT_EQ(b.color, words(16, 0x11111111));
  // Channels stop at 0 instead of wrapping, which leaves the add below an empty start.
  b.fill(0x00FFFFFF, with(5));  // subtract
  EXPECT_EQ(b.light, buffers::pattern(0, 0xFF203010));
  b.fill(0x00405060, with(3));  // add
  EXPECT_EQ(b.light, buffers::pattern(0x00405060, 0xFF203010));
  b.fill(0x00FFFFFF, with(6, 128));  // over: 128 + 0x40 * 127 / 255 = 159
  EXPECT_EQ(b.light[5], 0x009FA7AFu);
  EXPECT_EQ(b.color, words(16, 0x11111111));
}

TEST(fill_rect_pixels, empty_rectangles_and_bad_modes_fill_nothing) {
  buffers b(0x11111111, 0x22222222);
  // Equal x bounds give zero width; the next call has equal y bounds and so zero height.
  b.fill(0x00FFFFFF, with(0), 2, 1, 2, 3);
  b.fill(0x00FFFFFF, with(0), 1, 3, 3, 3);
  // The default rectangle is not empty, so here only the mode can stop the fill.
  b.fill(0x00FFFFFF, with(7));
  b.fill(0x00FFFFFF, with(-1));
  EXPECT_EQ(b.color, words(16, 0x11111111));
  EXPECT_EQ(b.light, words(16, 0x22222222));
}

}  // namespace
}  // namespace fenmoor::glasswing::software_driver
