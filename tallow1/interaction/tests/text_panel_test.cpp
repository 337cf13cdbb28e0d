#include "tallow1/interaction/text_panel.hpp"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include "glasswing/bitmap_data.hpp"
#include "glasswing/draw_context.hpp"
#include "glasswing/pixel.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "tallow1/interaction/tests/test_helpers.hpp"
#include "tallow1/interaction/tests/ui_test_support.hpp"

namespace fenmoor::tallow {
namespace {

using testing::pixel_at;

using testing::blank_canvas;

constexpr std::uint32_t red = 0x00FF0000u;

glasswing::bitmap solid(int w, int h, std::uint32_t color) {
  return glasswing::bitmap::from_image(glasswing::pixel_array(box<int, 2>{{0, 0}, {w, h}}, color));
}

// The first and last columns and rows holding opaque pixels of the box.
box<int, 2> opaque_extent(const glasswing::bitmap& b, const box<int, 2>& within) {
  b.data()->allocate_pixels();
  box<int, 2> found{{within.max.x, within.max.y}, {within.min.x, within.min.y}};
  for (int y = within.min.y; y < within.max.y; ++y)
    for (int x = within.min.x; x < within.max.x; ++x)
      if (glasswing::alpha_of(b.data()->pixels(x, y)) != 0) {
        found.min.x = std::min(found.min.x, x);
        found.min.y = std::min(found.min.y, y);
        found.max.x = std::max(found.max.x, x + 1);
        found.max.y = std::max(found.max.y, y + 1);
      }
  return found;
}

// SDL's dummy drivers, chosen before the shared set-up starts SDL.
struct dummy_drivers {
  dummy_drivers() {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
  }
};

class text_panel_test : public ::testing::Test {
protected:
  dummy_drivers drivers_;
  testing::ui_data data_;

  text_panel panel(int top, int width, int align, const glasswing::bitmap& image, const char* text) {
    text_panel p;
    p.top = top;
    p.width = width;
    p.align = align;
    p.image = image;
    p.text = text_block(istring(qstring(text)), normal_text_format(false, 0xFFFFFF), false, {width, 0});
    return p;
  }
};

TEST_F(text_panel_test, picture_centred_above_the_text) {
  glasswing::bitmap canvas = blank_canvas(220, 120);
  glasswing::draw_context context(canvas);
  context.translate(vector<int, 2>{20, 5});
  text_panel p = panel(10, 100, 0, solid(40, 20, red), "Centred");
  p.draw(context);
  EXPECT_TRUE(testing::write_png(canvas, "text_panel.png"));
  EXPECT_EQ(context.translation, (vector<float, 2>{20.0f, 5.0f}));  // the caller's context is unchanged

  // The picture: 30 right of the origin ((100 - 40) / 2), 10 down.
  EXPECT_EQ(opaque_extent(canvas, {{0, 0}, {220, 35}}), (box<int, 2>{{50, 15}, {90, 35}}));
  EXPECT_EQ(pixel_at(canvas, 50, 15), red);
  // The text below it, centred in the width.
  const int w = p.text.size().x;
  const box<int, 2> text = opaque_extent(canvas, {{0, 35}, {220, 120}});
  EXPECT_GE(text.min.y, 35);
  EXPECT_GE(text.min.x, 20 + (100 - w) / 2);
  EXPECT_LE(text.max.x, 20 + (100 - w) / 2 + w);
  EXPECT_LE(std::abs((text.min.x - 20) - (20 + 100 - text.max.x)), 3);
}

TEST_F(text_panel_test, wide_pictures_empty_pictures_and_left_alignment) {
  // A picture 3 wider than the panel starts one pixel left of the origin (-3 / 2 truncates).
  glasswing::bitmap canvas = blank_canvas(120, 80);
  glasswing::draw_context context(canvas);
  context.translate(vector<int, 2>{20, 0});
  panel(0, 37, -1, solid(40, 4, red), "").draw(context);
  EXPECT_EQ(opaque_extent(canvas, {{0, 0}, {120, 80}}), (box<int, 2>{{19, 0}, {59, 4}}));

  // No picture: the text starts `top` below the origin; aligned left it starts at the edge.
  glasswing::bitmap words = blank_canvas(300, 80);
  glasswing::draw_context at_origin(words);
  at_origin.translate(vector<int, 2>{10, 0});
  panel(30, 280, -1, glasswing::bitmap(), "Left").draw(at_origin);
  const box<int, 2> text = opaque_extent(words, {{0, 0}, {300, 80}});
  EXPECT_GE(text.min.y, 30);
  EXPECT_LT(text.min.y, 30 + 12);
  EXPECT_GE(text.min.x, 10);
  EXPECT_LT(text.min.x, 10 + 6);
}

}  // namespace
}  // namespace fenmoor::tallow
