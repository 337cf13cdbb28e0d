// Entity lights: the light bitmaps and their cache, drawing a tinted light into the light map, and
// the debug outlines. Also saves a picture of a few lights for a person to look at.

#include "tallow1/game/entity/entity_light.hpp"

#include "glasswing/draw_context.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"

namespace fenmoor::tallow {
namespace {

using entity_light_test = test::world_test;

// An entity with a settable light.
class lamp : public test::test_entity {
public:
  lamp(const vector<int, 2>& pixels, std::int32_t radius, std::uint32_t color)
      : test_entity(pixels), radius(radius), color(color) {}
  std::uint32_t light_color() const override { return color; }
  std::int32_t light_radius() const override { return radius; }
  std::int32_t radius;
  std::uint32_t color;
};

std::uint32_t pixel(const glasswing::bitmap& b, int x, int y) { return b.data()->pixels(x, y); }

// A target bitmap with a context on the draw-context stack for the test's lifetime.
struct canvas {
  explicit canvas(int w, int h, const vector<int, 2>& origin = {0, 0}) : target(w, h) {
    glasswing::draw_context c(target);
    c.translate(origin);
    glasswing::push_draw_context(c);
  }
  ~canvas() { glasswing::pop_draw_context(); }
  // The light map (0x00RRGGBB words), 0 where nothing was drawn.
  std::uint32_t light(int x, int y) {
    target.data()->allocate_light_pixels();
    return target.data()->light_pixels(x, y);
  }
  std::uint32_t color(int x, int y) {
    target.data()->allocate_pixels();
    return target.data()->pixels(x, y);
  }
  glasswing::bitmap target;
};

TEST_F(entity_light_test, LightBitmapsFollowTheGradient) {
  EXPECT_TRUE(make_light_bitmap(0).empty());
  EXPECT_TRUE(make_light_bitmap(1).empty());
  EXPECT_TRUE(make_light_bitmap(-5).empty());
  EXPECT_TRUE(make_light_bitmap(max_light_radius + 1).empty());

  // Radius 2: divisor 1, so everything nearer than the radius is white.
  const glasswing::bitmap small = make_light_bitmap(2);
  ASSERT_EQ(small.width(), 4);
  ASSERT_EQ(small.height(), 4);
  EXPECT_EQ(pixel(small, 2, 2), 0x00FFFFFFu);
  EXPECT_EQ(pixel(small, 1, 1), 0x00FFFFFFu);  // distance sqrt(2) -> 1
  EXPECT_EQ(pixel(small, 0, 2), 0xFF000000u);  // distance 2
  EXPECT_EQ(pixel(small, 0, 0), 0xFF000000u);  // distance sqrt(8) -> 2

  const glasswing::bitmap b = make_light_bitmap(10);
  ASSERT_EQ(b.width(), 20);
  ASSERT_EQ(b.height(), 20);
  EXPECT_EQ(pixel(b, 10, 10), 0x00FFFFFFu);
  EXPECT_EQ(pixel(b, 15, 10), 0x00FFFFFFu);  // distance 5
  EXPECT_EQ(pixel(b, 13, 14), 0x00FFFFFFu);  // distance 5
  // distance 6: v = 4 * 255 / 5 = 204; distance 7: 153; distance 9: 51
  EXPECT_EQ(pixel(b, 16, 10), (std::uint32_t{255 - 204} << 24) | 0x00CCCCCCu);
  EXPECT_EQ(pixel(b, 3, 10), (std::uint32_t{255 - 153} << 24) | 0x00999999u);
  EXPECT_EQ(pixel(b, 10, 19), (std::uint32_t{255 - 51} << 24) | 0x00333333u);
  EXPECT_EQ(pixel(b, 10, 0), 0xFF000000u);  // distance 10
  EXPECT_EQ(pixel(b, 0, 0), 0xFF000000u);
  EXPECT_EQ(pixel(b, 19, 19), 0xFF000000u);

  // The largest radius still makes its bitmap.
  EXPECT_EQ(make_light_bitmap(max_light_radius).width(), 2 * max_light_radius);
}

TEST_F(entity_light_test, OneCachedBitmapPerRadius) {
  release_light_bitmaps();
  EXPECT_EQ(light_bitmap_cache_size(), 0u);
  const glasswing::bitmap& a = light_bitmap(12);
  const glasswing::bitmap& b = light_bitmap(12);
  EXPECT_EQ(a.data(), b.data());
  EXPECT_EQ(light_bitmap_cache_size(), 1u);
  EXPECT_TRUE(light_bitmap(1).empty());
  EXPECT_EQ(light_bitmap_cache_size(), 1u);
  light_bitmap(13);
  EXPECT_EQ(light_bitmap_cache_size(), 2u);

  {
    test::log_capture log;
    EXPECT_TRUE(light_bitmap(max_light_radius + 7).empty());
    EXPECT_TRUE(light_bitmap(max_light_radius + 7).empty());
    EXPECT_EQ(log.count(log_level::err, "too large"), 1);  // once per radius, not per frame
  }

  // Two lamps of one radius draw from the same cached bitmap.
  release_light_bitmaps();
  canvas c(64, 32);
  lamp red({0, 0}, 6, 0xFF0000), blue({0, 0}, 6, 0x0000FF);
  red.draw_light({16 * 256, 16 * 256});
  blue.draw_light({48 * 256, 16 * 256});
  EXPECT_EQ(light_bitmap_cache_size(), 1u);
}

TEST_F(entity_light_test, DrawLightTintsAndCentresTheBitmap) {
  canvas c(40, 40);
  lamp red({0, 0}, 4, 0xFF0000);
  // Position (10.5, 20) pixels: floor gives (10, 20), so the bitmap covers [6, 14) x [16, 24).
  red.draw_light({10 * 256 + 128, 20 * 256});
  EXPECT_EQ(c.light(10, 20), 0x00FF0000u);  // white centre tinted red: no green, no blue
  EXPECT_EQ(c.light(8, 20), 0x00FF0000u);   // distance 2 = half the radius: still full
  EXPECT_EQ(c.light(7, 20) & 0x0000FFFFu, 0u);
  EXPECT_GT(c.light(7, 20) >> 16, 0u);
  EXPECT_LT(c.light(7, 20) >> 16, 0xFFu);  // the fall-off
  EXPECT_EQ(c.light(6, 20), 0u);           // at the radius: nothing
  EXPECT_EQ(c.light(14, 20), 0u);          // outside the bitmap
  EXPECT_EQ(c.light(10, 24), 0u);
  EXPECT_EQ(c.color(10, 20), 0xFF000000u);  // the colour buffer is untouched

  // Lights add up.
  lamp green({0, 0}, 4, 0x00FF00);
  green.draw_light({10 * 256, 20 * 256});
  EXPECT_EQ(c.light(10, 20), 0x00FFFF00u);

  // The context's own tint applies after the light's.
  {
    glasswing::draw_context dim = glasswing::current_draw_context();
    const auto half = glasswing::color_matrix::diagonal(128, 128, 128);
    dim.transform_colors(half, half);
    glasswing::push_draw_context(dim);
    lamp white({0, 0}, 4, 0xFFFFFF);
    white.draw_light({30 * 256, 30 * 256});
    glasswing::pop_draw_context();
    const std::uint32_t v = c.light(30, 30);
    EXPECT_NEAR(static_cast<int>(v & 0xFF), 128, 1);
    EXPECT_EQ((v >> 16) & 0xFF, v & 0xFF);
  }
}

TEST_F(entity_light_test, TinyRadiusDrawsNothing) {
  for (const int radius : {-3, 0, 1}) {
    canvas c(8, 8);
    lamp l({0, 0}, radius, 0xFFFFFF);
    l.draw_light({4 * 256, 4 * 256});
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(c.light(x, y), 0u) << radius;
  }
}

TEST_F(entity_light_test, DebugBoundsOutlineBothBoxes) {
  // The origin at pixel (10, 20) so that negative positions are visible.
  canvas c(60, 60, {10, 20});
  auto e = test::make_entity({0, 0});
  e->relative_outer_bounds = box<int, 2>{{-2, -2}, {2, 2}};
  e->draw_debug_bounds({2560, 0});
  // Local bounds [-16, 16) at x + 10 pixels: (-6, -16) to (26, 16), shifted by the origin.
  const auto at = [&](int x, int y) { return c.color(x + 10, y + 20); };
  EXPECT_EQ(at(-6, -16), 0x00FF0000u);
  EXPECT_EQ(at(25, 15), 0x00FF0000u);
  EXPECT_EQ(at(10, -16), 0x00FF0000u);
  EXPECT_EQ(at(-6, 0), 0x00FF0000u);
  EXPECT_EQ(at(26, 0), 0xFF000000u);  // the outline lies inside the box
  EXPECT_EQ(at(-7, 0), 0xFF000000u);
  EXPECT_EQ(at(0, 0), 0xFF000000u);   // hollow
  // Outer bounds [-2, 2) at x + 10 pixels: (8, -2) to (12, 2), in green.
  EXPECT_EQ(at(8, -2), 0x0000FF00u);
  EXPECT_EQ(at(11, 1), 0x0000FF00u);
  EXPECT_EQ(at(12, 0), 0xFF000000u);
}

// Lights of a few radii and colours drawn into a light map, saved as a PNG for a person to look
// at (the light map itself, on black), with the debug outline of one lamp over it.
TEST_F(entity_light_test, SavesAPictureOfLights) {
  canvas c(256, 160);
  lamp a({0, 0}, 48, 0xFFB040), b({0, 0}, 32, 0x40A0FF), d({0, 0}, 24, 0xFF3030), e({0, 0}, 24, 0x30FF30),
      f({0, 0}, 70, 0x606060), g({0, 0}, 2, 0xFFFFFF);
  a.draw_light({64 * 256, 64 * 256});
  b.draw_light({100 * 256, 90 * 256});
  d.draw_light({180 * 256, 50 * 256});
  e.draw_light({200 * 256, 64 * 256});
  f.draw_light({190 * 256, 120 * 256});
  g.draw_light({20 * 256, 140 * 256});

  glasswing::bitmap picture(256, 160);
  picture.data()->allocate_pixels();
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 256; ++x) picture.data()->pixel_row(y)[x] = c.light(x, y) & 0x00FFFFFFu;
  picture.data()->pixels_changed();
  {
    glasswing::push_draw_context(glasswing::draw_context(picture));
    auto box_entity = test::make_entity({0, 0});
    box_entity->relative_outer_bounds = box<int, 2>{{-20, -24}, {20, 24}};
    box_entity->draw_debug_bounds({64 * 256, 64 * 256});
    glasswing::pop_draw_context();
  }
  EXPECT_EQ(picture.data()->pixels(180, 50), 0x00FF3030u);  // a lone red lamp's centre
  EXPECT_EQ(picture.data()->pixels(0, 0), 0u);
  EXPECT_EQ(picture.data()->pixels(20, 140), 0x00FFFFFFu);  // the smallest light: one white spot
  EXPECT_TRUE(tallow::testing::write_png(picture, "entity_lights.png"));
}

}  // namespace
}  // namespace fenmoor::tallow
