// Bitmaps as render targets: preparation, the straight and walked blit paths, orientation, quads,
// clears, and drawing through the draw-context stack.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "glasswing/bitmap.hpp"
#include "glasswing/draw_context.hpp"
#include "glasswing/pixel.hpp"
#include "glasswing/software/raster.hpp"

namespace fenmoor::glasswing {
namespace {

using words = std::vector<std::uint32_t>;
using fbox = box<float, 2>;

bitmap from_words(int w, int h, const words& px) {
  pixel_array a(box<int, 2>{{0, 0}, {w, h}});
  for (std::size_t i = 0; i < px.size(); ++i) a.data()[i] = px[i];
  return bitmap::from_pixels(a);
}

words pixels_of(const bitmap& b) {
  return words(b.data()->pixels.data(), b.data()->pixels.data() + b.data()->pixels.size());
}
words light_of(const bitmap& b) {
  return words(b.data()->light_pixels.data(), b.data()->light_pixels.data() + b.data()->light_pixels.size());
}

TEST(bitmap_target, first_draw_allocates_both_buffers) {
  bitmap target(3, 1);
  const bitmap src = from_words(1, 1, {0x00112233});
  target.draw_bitmap(src, box<int, 2>{{1, 0}, {2, 1}}, box<int, 2>{{0, 0}, {1, 1}}, draw_state());
  EXPECT_EQ(pixels_of(target), (words{0xFF000000, 0x00112233, 0xFF000000}));
  EXPECT_EQ(light_of(target), words(3, 0));
}

TEST(bitmap_target, boxes_truncate_toward_zero) {
  words src_px(10 * 5);
  for (std::size_t i = 0; i < src_px.size(); ++i) src_px[i] = static_cast<std::uint32_t>(i);
  const bitmap src = from_words(10, 5, src_px);
  bitmap a(24, 5), b(24, 5);
  a.draw_bitmap(src, fbox{{10.9f, 0}, {20.2f, 5}}, fbox{{0, 0}, {10, 5}}, draw_state());
  b.draw_bitmap(src, box<int, 2>{{10, 0}, {20, 5}}, box<int, 2>{{0, 0}, {10, 5}}, draw_state());
  EXPECT_EQ(pixels_of(a), pixels_of(b));
  EXPECT_EQ(a.data()->pixels(10, 0), 0u);
  EXPECT_EQ(a.data()->pixels(19, 4), 49u);
  EXPECT_EQ(a.data()->pixels(20, 0), transparent_pixel);
  // A source box that truncates to no width draws nothing.
  bitmap c(24, 5);
  c.draw_bitmap(src, fbox{{0, 0}, {10, 5}}, fbox{{3.2f, 0}, {3.9f, 5}}, draw_state());
  EXPECT_EQ(pixels_of(c), words(24 * 5, transparent_pixel));
}

TEST(bitmap_target, source_kinds) {
  namespace sw = software_driver;
  const bitmap opaque = from_words(2, 1, {0, 0x00FFFFFF});
  // Below full alpha the source is blended over without its flags being scanned.
  EXPECT_EQ(sw::classify_source(*opaque.data(), 0, 200), sw::source_kind::over);
  EXPECT_EQ(sw::classify_source(*opaque.data(), 1, 255), sw::source_kind::over);
  EXPECT_EQ(opaque.data()->transparency_scanned, 0);
  EXPECT_EQ(sw::classify_source(*opaque.data(), 0, 255), sw::source_kind::copy);
  EXPECT_EQ(sw::classify_source(*from_words(2, 1, {0, 0xFF000000}).data(), 6, 255), sw::source_kind::keyed);
  EXPECT_EQ(sw::classify_source(*from_words(2, 1, {0, 0x10000000}).data(), 0, 255), sw::source_kind::over);
  // Alpha 254 on an opaque source blends: the destination shows through a little.
  bitmap target = from_words(2, 1, {0x00FFFFFF, 0x00FFFFFF});
  draw_state st;
  st.alpha = 254;
  target.draw_bitmap(opaque, box<int, 2>{{0, 0}, {2, 1}}, box<int, 2>{{0, 0}, {2, 1}}, st);
  EXPECT_EQ(target.data()->pixels(0, 0), 0x00010101u);
}

TEST(bitmap_target, lighting_cases) {
  const bitmap src = from_words(2, 1, {0x00FF8040, 0x00FFFFFF});
  // Unlit matrix all zero, mode 0: shaded by a light map of 0, so opaque black.
  bitmap dark(2, 1);
  draw_state shaded;
  shaded.unlit = color_matrix::zero();
  dark.draw_bitmap(src, box<int, 2>{{0, 0}, {2, 1}}, box<int, 2>{{0, 0}, {2, 1}}, shaded);
  EXPECT_EQ(pixels_of(dark), (words{0, 0}));
  // With the light map raised to full by a light-add draw, the same draw shows the lit colours.
  bitmap lit(2, 1);
  lit.fill_rect(0x00FFFFFF, std::optional<box<int, 2>>(), [] {
    draw_state s;
    s.mode = blend_light_add;
    return s;
  }());
  EXPECT_EQ(pixels_of(lit), words(2, transparent_pixel));  // mode 3 leaves the colours
  EXPECT_EQ(light_of(lit), words(2, 0x00FFFFFF));
  lit.draw_bitmap(src, box<int, 2>{{0, 0}, {2, 1}}, box<int, 2>{{0, 0}, {2, 1}}, shaded);
  EXPECT_EQ(pixels_of(lit), (words{0x00FF8040, 0x00FFFFFF}));
  // Mixed: unlit halves red, lit keeps everything; half light mixes per channel.
  bitmap mixed(2, 1);
  draw_state light_half;
  light_half.mode = blend_light_add;
  mixed.fill_rect(0x00808080, std::optional<box<int, 2>>(), light_half);
  draw_state m;
  m.unlit = color_matrix::diagonal(128, 255, 255);
  mixed.draw_bitmap(src, box<int, 2>{{0, 0}, {2, 1}}, box<int, 2>{{0, 0}, {2, 1}}, m);
  // red: unlit 128, lit 255, light 128: (128 * 127 + 255 * 128) / 255 = 191
  EXPECT_EQ(mixed.data()->pixels(0, 0), 0x00BF8040u);
}

TEST(bitmap_target, light_mode_from_an_opaque_white_source) {
  const bitmap white = from_words(2, 2, words(4, 0x00FFFFFF));
  bitmap target(2, 2);
  draw_state st;
  st.mode = blend_light_add;
  target.draw_bitmap(white, box<int, 2>{{0, 0}, {2, 2}}, box<int, 2>{{0, 0}, {2, 2}}, st);
  EXPECT_EQ(light_of(target), words(4, 0x00FFFFFF));
  EXPECT_EQ(pixels_of(target), words(4, transparent_pixel));
}

// Each destination corner of a 2 x 2 draw shows the source corner that the orientation rule assigns.
TEST(bitmap_target, orientation_rule) {
  const bitmap src = from_words(2, 2, {1, 2, 3, 4});  // TL, TR, BL, BR
  struct row {
    int mx, my, tr;
    words want;  // destination TL, TR, BL, BR
  };
  const row table[] = {
      {0, 0, 0, {1, 2, 3, 4}}, {0, 0, 1, {2, 4, 1, 3}}, {0, 1, 0, {3, 4, 1, 2}}, {0, 1, 1, {4, 2, 3, 1}},
      {1, 0, 0, {2, 1, 4, 3}}, {1, 0, 1, {1, 3, 2, 4}}, {1, 1, 0, {4, 3, 2, 1}}, {1, 1, 1, {3, 1, 4, 2}},
  };
  for (const row& r : table) {
    for (int scale : {1, 3}) {
      bitmap target(2 * scale, 2 * scale);
      draw_state st;
      st.mirror_x = static_cast<std::uint8_t>(r.mx);
      st.mirror_y = static_cast<std::uint8_t>(r.my);
      st.transposed = static_cast<std::uint8_t>(r.tr);
      target.draw_bitmap(src, box<int, 2>{{0, 0}, {2 * scale, 2 * scale}}, box<int, 2>{{0, 0}, {2, 2}}, st);
      const pixel_array& p = target.data()->pixels;
      const int e = 2 * scale - 1;
      EXPECT_EQ((words{p(0, 0), p(e, 0), p(0, e), p(e, e)}), r.want)
          << "mirror_x " << r.mx << " mirror_y " << r.my << " transposed " << r.tr << " scale " << scale;
    }
  }
}

TEST(bitmap_target, clear_flags) {
  bitmap b = from_words(2, 1, {0x00FFFFFF, 0x00FFFFFF});
  draw_state light;
  light.mode = blend_light_add;
  b.fill_rect(0x00404040, std::optional<box<int, 2>>(), light);
  EXPECT_TRUE(b.data()->is_opaque());
  b.clear(clear_stencil);  // nothing on bitmaps
  EXPECT_EQ(light_of(b), words(2, 0x00404040));
  b.clear(clear_light_map);  // the light map goes; colours and flags stay
  EXPECT_TRUE(b.data()->light_pixels.empty());
  EXPECT_EQ(pixels_of(b), words(2, 0x00FFFFFF));
  EXPECT_EQ(b.data()->transparency_scanned, 1);
  b.fill_rect(0x00101010, std::optional<box<int, 2>>(), light);  // a new, all-zero light map
  EXPECT_EQ(light_of(b), words(2, 0x00101010));
  b.clear(clear_color | clear_light_map);
  EXPECT_EQ(pixels_of(b), words(2, transparent_pixel));
  EXPECT_FALSE(b.data()->is_opaque());
}

TEST(bitmap_target, quads_and_meshes) {
  bitmap b(8, 8);
  const quad square{quad_vertex{0, 0, 0, 0}, quad_vertex{4 << 16, 0, 0, 0}, quad_vertex{4 << 16, 4 << 16, 0, 0},
                    quad_vertex{0, 4 << 16, 0, 0}};
  b.render_quad(square, nullptr, draw_state());  // flat: the colour the matrices make of white
  const words drawn = pixels_of(b);
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 0x00FFFFFFu), 16);
  // A quad reaching past the bitmap is drawn clipped to it.
  const quad big{quad_vertex{-(4 << 16), -(4 << 16), 0, 0}, quad_vertex{20 << 16, -(4 << 16), 0, 0},
                 quad_vertex{20 << 16, 20 << 16, 0, 0}, quad_vertex{-(4 << 16), 20 << 16, 0, 0}};
  draw_state red;
  red.unlit = red.lit = color_matrix::diagonal(255, 0, 0);
  b.render_quad(big, nullptr, red);
  EXPECT_EQ(pixels_of(b), words(64, 0x00FF0000));
  b.render_quad_clipped(big, nullptr, draw_state(), box<int, 2>{{2, 2}, {3, 4}});
  EXPECT_EQ(b.data()->pixels(2, 3), 0x00FFFFFFu);
  EXPECT_EQ(b.data()->pixels(3, 3), 0x00FF0000u);

  const words before = pixels_of(b);
  b.render_mesh(4, square.data(), 6, nullptr, nullptr, draw_state(), box<int, 2>{{0, 0}, {8, 8}});
  EXPECT_EQ(pixels_of(b), before);
}

TEST(bitmap_target, drawing_through_the_stack) {
  clear_draw_context_stack();
  bitmap canvas(16, 16);
  const bitmap sprite = from_words(2, 2, {0x00FF0000, 0xFF000000, 0x0000FF00, 0x000000FF});
  push_draw_context(draw_context(canvas));
  fill_box(box<int, 2>{{0, 0}, {16, 16}}, 0x00202020);
  push_clip_box({0, 0}, {8 * 256, 8 * 256}, {0, 0}, {8 * 256, 8 * 256});
  fill_box(box<int, 2>{{4, 4}, {100, 100}}, 0x00FFFFFF);  // cut to the pushed clip
  pop_draw_context();
  draw_context c = current_draw_context();
  c.translate(vector<int, 2>{10, 10});
  c.scale2();
  c.draw(sprite);  // 2x: each texel covers 2 x 2 pixels
  pop_draw_context();

  const pixel_array& p = canvas.data()->pixels;
  EXPECT_EQ(p(0, 0), 0x00202020u);
  EXPECT_EQ(p(4, 4), 0x00FFFFFFu);
  EXPECT_EQ(p(7, 7), 0x00FFFFFFu);
  EXPECT_EQ(p(8, 8), 0x00202020u);
  EXPECT_EQ(p(10, 10), 0x00FF0000u);
  EXPECT_EQ(p(11, 11), 0x00FF0000u);
  EXPECT_EQ(p(12, 10), 0x00202020u);  // under the transparent texel
  EXPECT_EQ(p(10, 12), 0x0000FF00u);
  EXPECT_EQ(p(13, 13), 0x000000FFu);
  EXPECT_EQ(p(14, 14), 0x00202020u);
}

}  // namespace
}  // namespace fenmoor::glasswing
