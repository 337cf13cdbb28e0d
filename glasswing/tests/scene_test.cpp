// Draws a small scene through the draw-context stack into a bitmap and writes it to
// "glasswing_scene.png" in the working directory (the test's build folder under ctest), for a
// person to look at: a gradient sky, a light pool, lit and unlit sprites, scaled, mirrored and
// rotated bitmaps, translucent and additive quads, and outlines.

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <string>
#include <vector>

#include "glasswing/bitmap.hpp"
#include "glasswing/draw_context.hpp"
#include "glasswing/pixel.hpp"

namespace fenmoor::glasswing {
namespace {

// An opaque RGB file of the bitmap's colour pixels (premultiplied colours shown over black).
bool write_png(const bitmap& b, const std::string& file) {
  std::vector<unsigned char> rgb;
  rgb.reserve(static_cast<std::size_t>(b.width()) * static_cast<std::size_t>(b.height()) * 3);
  const pixel_array& p = b.data()->pixels;
  for (int y = 0; y < b.height(); ++y) {
    for (int x = 0; x < b.width(); ++x) {
      const std::uint32_t w = p(x, y);
      rgb.push_back(static_cast<unsigned char>(red_of(w)));
      rgb.push_back(static_cast<unsigned char>(green_of(w)));
      rgb.push_back(static_cast<unsigned char>(blue_of(w)));
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(b.width());
  image.height = static_cast<png_uint_32>(b.height());
  image.format = PNG_FORMAT_RGB;
  const bool ok = png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// A 16 x 16 sprite: a round, shaded ball with a transparent outside and a soft translucent rim.
bitmap ball() {
  pixel_array a(box<int, 2>{{0, 0}, {16, 16}}, transparent_pixel);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const double dx = x - 7.5, dy = y - 7.5, d = std::sqrt(dx * dx + dy * dy);
      if (d > 8) continue;
      const std::uint32_t alpha = d > 7 ? 128 : 255;
      const double shade = 1.0 - 0.6 * std::hypot(x - 5.0, y - 5.0) / 12.0;
      const auto ch = [&](double c) { return static_cast<std::uint32_t>(c * shade * alpha); };
      a(x, y) = ((255 - alpha) << 24) | (ch(0.95) << 16) | (ch(0.55) << 8) | ch(0.2);
    }
  }
  return bitmap::from_image(a);
}

// A 32 x 32 checkerboard with a red first column, to show orientation.
bitmap checker() {
  pixel_array a(box<int, 2>{{0, 0}, {32, 32}});
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) a(x, y) = x < 4 ? 0x00E02020 : (((x / 4) + (y / 4)) % 2 ? 0x00F0F0F0 : 0x00305090);
  return bitmap::from_image(a);
}

quad rotated_square(float cx, float cy, float half, float angle, int tex) {
  quad q;
  const float c = std::cos(angle), s = std::sin(angle);
  const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
  const int uv[4][2] = {{0, 0}, {tex, 0}, {tex, tex}, {0, tex}};
  for (int i = 0; i < 4; ++i) {
    const float x = cx + corners[i][0] * c - corners[i][1] * s, y = cy + corners[i][0] * s + corners[i][1] * c;
    q[static_cast<std::size_t>(i)] = {static_cast<std::int32_t>(x * 65536), static_cast<std::int32_t>(y * 65536),
                                      uv[i][0] << 16, uv[i][1] << 16};
  }
  return q;
}

TEST(scene, draws_a_scene_and_writes_a_png) {
  clear_draw_context_stack();
  bitmap canvas(320, 200);
  push_draw_context(draw_context(canvas));

  // Sky: one fill per band, darker toward the top.
  for (int y = 0; y < 200; y += 4) {
    const std::uint32_t v = static_cast<std::uint32_t>(40 + y / 2);
    fill_box(box<int, 2>{{0, y}, {320, y + 4}}, (v / 2 << 16) | (v << 8) | std::min(255u, v * 2));
  }
  // Ground.
  fill_box(box<int, 2>{{0, 160}, {320, 200}}, 0x00303828);

  // A pool of light in the light map (mode 3), then sprites drawn unlit dark blue / lit as they are:
  // only those inside the pool show their colours.
  {
    draw_context c = current_draw_context();
    c.clip(box<int, 2>{{180, 100}, {300, 200}});
    c.fill(0x00FFFFFF, blend_light_add);
  }
  const bitmap b = ball();
  const color_matrix night(std::array<std::int16_t, 12>{40, 0, 0, 0, 0, 50, 0, 0, 0, 0, 120, 0});
  for (int i = 0; i < 8; ++i) {
    draw_context c = current_draw_context();
    c.transform_colors(night, color_matrix::identity());
    c.translate(vector<int, 2>{60 + i * 30, 136});
    c.draw(b);
  }

  // A checkerboard straight, scaled 2x, mirrored, turned a quarter, and as rotated textured quads.
  const bitmap board = checker();
  {
    draw_context c = current_draw_context();
    c.translate(vector<int, 2>{8, 8});
    c.blit(board, blend_over);
    c.translate(vector<int, 2>{40, 0});
    c.scale2();
    c.blit(board, blend_over);
  }
  bitmap::draw_flipped(board, {120 * 256, 8 * 256}, {32 * 256, 32 * 256}, 1, color_matrix::identity());
  bitmap::draw_flipped(board, {160 * 256, 8 * 256}, {32 * 256, 32 * 256}, 4, color_matrix::identity());
  for (int i = 0; i < 4; ++i)
    canvas.render_quad(rotated_square(220.0f + 26.0f * i, 28.0f, 11.0f, 0.35f * (i + 1), 32), &board, draw_state());

  // A translucent flat quad and an additive glow.
  draw_state glass;
  glass.alpha = 110;
  glass.unlit = glass.lit = color_matrix::diagonal(90, 200, 255);
  canvas.render_quad(rotated_square(60, 100, 26, 0.5f, 0), nullptr, glass);
  draw_state glow;
  glow.mode = blend_add;
  glow.alpha = 90;
  glow.unlit = glow.lit = color_matrix::diagonal(255, 160, 60);
  canvas.render_quad(rotated_square(240, 100, 18, 0.785f, 0), nullptr, glow);

  // Outlines.
  draw_outline_rect(4, 4, 312, 192);
  outline_box_fine(box<int, 2>{{180 * 256, 100 * 256}, {300 * 256, 160 * 256}}, 0x00FFD040);
  pop_draw_context();

  const pixel_array& p = canvas.data()->pixels;
  EXPECT_EQ(p(4, 4), 0x00FFFFFFu);             // outline
  EXPECT_EQ(p(8 + 1, 8 + 1), 0x00E02020u);     // the board's red column, straight
  EXPECT_EQ(p(120 + 31, 8 + 1), 0x00E02020u);  // mirrored: red at the right
  // Flag 4 passes mirror_y and transposed to the target: the board's left column lands along the
  // bottom edge (the orientation rule's reflection across the anti-diagonal).
  EXPECT_EQ(p(160 + 1, 8 + 30), 0x00E02020u);
  EXPECT_EQ(p(160 + 30, 8 + 30), 0x00E02020u);
  // Sprites in the light pool keep their colours, the others are recoloured dark.
  EXPECT_EQ(p(210 + 7, 136 + 7), b.data()->pixels(7, 7));
  EXPECT_NE(p(60 + 7, 136 + 7), b.data()->pixels(7, 7));
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(p(x, y) >> 24, 0u) << x << "," << y;  // all covered

  EXPECT_TRUE(write_png(canvas, "glasswing_scene.png"));
}

}  // namespace
}  // namespace fenmoor::glasswing
