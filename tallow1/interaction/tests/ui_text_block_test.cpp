/*
 * Checks text blocks from the building of their formats to the pixels they draw, then the key caps
 * and controller pictures made for the same interface. A block is laid out at twice its screen
 * size; size() halves that layout, and draw() keeps a rendered picture in the block's cache and
 * puts it into the given context. The drawing tests set the global draw_scale and the block's
 * visible_chars first, then look at the cache or at the canvas. The shared fixture supplies fonts
 * and settings and puts the global scale back after each test.
 */
#include "tallow1/interaction/text_block.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "glasswing/draw_context.hpp"
#include "tallow1/interaction/key_cap.hpp"
#include "tallow1/interaction/ui_sprites.hpp"
#include "tallow1/interaction/tests/ui_test_support.hpp"

namespace fenmoor::tallow {
namespace {

using testing::blank_canvas;
using testing::opaque_pixels;

class ui_text : public ::testing::Test {
protected:
  // gtest builds a new fixture object for each test, so a setting or draw_scale left changed by
  // one test does not reach the next.
  testing::ui_data data_;
};

TEST_F(ui_text, FormatBuildersFollowTheDyslexicSetting) {
  struct row {
    bool dyslexic;
    text_format f;
    int size, line_height;
  };
  // ASSERT_TRUE returns from the lambda alone, so a row without a font map is abandoned and the
  // rows after it still run.
  const auto expect = [](const row& r, const char* font) {
    SCOPED_TRACE(font);
    ASSERT_TRUE(r.f.font_map);
    EXPECT_EQ(r.f.size, r.size);
    EXPECT_EQ(r.f.alternate_size, 24);
    // The line advance is 0 while the setting is off and twice the size while it is on: 16 gives
    // 32, 12 gives 24, 20 gives 40.
    EXPECT_EQ(r.f.line_advance, r.line_height);
    EXPECT_EQ(r.f.color, 0x123456u);
    EXPECT_EQ(r.f.highlight_color, 0x00FFFFu);
    EXPECT_EQ(r.f.tag_color, 0xFFFFFFu);
    EXPECT_EQ(r.f.extra, 0u);
  };
  expect({false, normal_text_format(false, 0x123456), 16, 0}, "normal");
  expect({false, small_text_format(true, 0x123456), 12, 0}, "small");
  expect({false, sized_text_format(false, 20, 0x123456), 20, 0}, "sized");
  EXPECT_NE(normal_text_format(true, 0).font_map, normal_text_format(false, 0).font_map);

  // The setting has to be written before the formats below are built, because the builders look at
  // it when they are called.
  config::get("dyslexic-font") = "on";
  expect({true, normal_text_format(false, 0x123456), 16, 32}, "normal dyslexic");
  expect({true, small_text_format(true, 0x123456), 12, 24}, "small dyslexic");
  expect({true, sized_text_format(false, 20, 0x123456), 20, 40}, "sized dyslexic");
  // One map for both flags.
  EXPECT_EQ(normal_text_format(true, 0).font_map, normal_text_format(false, 0).font_map);
}

TEST_F(ui_text, SizeHalvesTheDoubledLayoutAndCountsTheShadow) {
  text_block plain(istring(qstring("Ab")), normal_text_format(false, 0xFFFFFF), false, {0, 0});
  text_block shadowed = plain;
  // The layout is not redone here: the shadow is added by size(), not by the layout.
  shadowed.shadow = true;
  // Sizes are doubled in the layout, the line height is not.
  EXPECT_EQ(plain.format.size, 32);
  EXPECT_EQ(plain.format.alternate_size, 48);
  EXPECT_EQ(plain.visible_chars, -1);
  EXPECT_EQ(plain.align, -1);
  for (text_block* b : {&plain, &shadowed}) {
    // Replaces the measured size with chosen numbers to pin the rounding. Halves round up, so 31 x
    // 20 gives 16 x 10. The shadow adds its pixel before the halving: 32 x 21 gives 16 x 11, where
    // adding it afterwards would give 17 x 11.
    b->laid_out->width = 31;
    b->laid_out->height = 20;
  }
  EXPECT_EQ(plain.size(), (vector<int, 2>{16, 10}));
  EXPECT_EQ(shadowed.size(), (vector<int, 2>{16, 11}));

  // With nothing laid out, the shadow's one pixel still counts and rounds up from a half to 1.
  const text_block empty(istring(qstring()), normal_text_format(false, 0xFFFFFF), false, {0, 0});
  const text_block empty_shadowed(istring(qstring()), normal_text_format(false, 0xFFFFFF), true, {0, 0});
  EXPECT_EQ(empty.size(), (vector<int, 2>{0, 0}));
  EXPECT_EQ(empty_shadowed.size(), (vector<int, 2>{1, 1}));
  // A default-built block has text but no format from one of the builders. layout() and draw()
  // must accept that and yield size 0 and no pixels.
  text_block placeholder;
  placeholder.text = istring(qstring("not shown"));
  placeholder.layout();
  EXPECT_EQ(placeholder.size(), (vector<int, 2>{0, 0}));
  glasswing::bitmap canvas = blank_canvas(20, 20);
  placeholder.draw(glasswing::draw_context(canvas));
  EXPECT_EQ(opaque_pixels(canvas), 0);
}

TEST_F(ui_text, MaximumSizeIsInScreenPixels) {
  const std::string long_text = "A rather long line of text that has to wrap somewhere before the edge";
  const text_block wide(istring(qstring(long_text)), normal_text_format(false, 0xFFFFFF), false, {0, 0});
  // The limit is in the units of size(), not of the doubled layout. A 0 sets no limit in that
  // direction, so this block may grow downwards as it wraps at 120.
  const text_block narrow(istring(qstring(long_text)), normal_text_format(false, 0xFFFFFF), false, {120, 0});
  EXPECT_GT(wide.size().x, 120);
  EXPECT_LE(narrow.size().x, 120);
  EXPECT_GT(narrow.size().y, wide.size().y);
}

TEST_F(ui_text, RenderScaleFollowsTheDisplayPixelScale) {
  struct row {
    boost::rational<int> p;
    int r;
  };
  // Text is rendered at single or double resolution: scales up to 1, even 0, give 1, and larger
  // ones give 2, so 3/2 is rounded up and 4 is held at 2.
  for (const row& r : {row{{0, 1}, 1}, row{{1, 2}, 1}, row{{1, 1}, 1}, row{{3, 2}, 2}, row{{2, 1}, 2}, row{{4, 1}, 2}})
    EXPECT_EQ(text_render_scale(r.p), r.r) << r.p;
}

TEST_F(ui_text, DrawRendersOncePerScaleAndCopiesShareTheCache) {
  text_block b(istring(qstring("Hello")), normal_text_format(false, 0xFFFFFF), true, {0, 0});
  glasswing::bitmap canvas = blank_canvas(200, 60);
  glasswing::draw_context context(canvas);
  context.translate(vector<int, 2>{10, 10});

  draw_scale = boost::rational<int>(1, 1);
  b.draw(context);
  EXPECT_EQ(b.cache_scale, boost::rational<int>(1, 1));
  // The address of the pixel data identifies a rendering: the same address after a later draw
  // means the picture was reused.
  const glasswing::bitmap_data* at_one = b.cache.data();
  // Rendered at double resolution and shrunk once: the cache has the block's screen size.
  EXPECT_EQ(b.cache.width(), b.size().x);
  EXPECT_EQ(b.cache.height(), b.size().y);
  EXPECT_GT(opaque_pixels(canvas), 0);

  b.draw(context);
  EXPECT_EQ(b.cache.data(), at_one) << "drawing again at the same scale renders again";

  text_block copy = b;
  copy.draw(context);
  EXPECT_EQ(copy.cache.data(), at_one) << "a copy renders again";

  draw_scale = boost::rational<int>(2, 1);
  b.draw(context);
  EXPECT_EQ(b.cache_scale, boost::rational<int>(2, 1));
  // The copy still holds the first picture, so the new one cannot happen to land at the same
  // address.
  EXPECT_NE(b.cache.data(), at_one);
  // size() rounds up, so the doubled picture can be one pixel short of twice that: a layout 31
  // wide has size 16, and 2 * 16 - 1 is 31.
  EXPECT_GE(b.cache.width(), 2 * b.size().x - 1);
  const glasswing::bitmap_data* at_two = b.cache.data();
  draw_scale = boost::rational<int>(3, 2);
  b.draw(context);
  EXPECT_EQ(b.cache.data(), at_two) << "3/2 and 2 both render at double resolution";
}

TEST_F(ui_text, VisibleCharactersLimitWhatIsDrawn) {
  text_block b(istring(qstring("Hello")), normal_text_format(false, 0xFFFFFF), false, {0, 0});
  const auto drawn = [&b](int visible) {
    b.visible_chars = visible;
    // Without this, a picture kept from the previous count could take part in the result.
    b.cache.reset();
    glasswing::bitmap canvas = blank_canvas(200, 60);
    b.draw(glasswing::draw_context(canvas));
    return opaque_pixels(canvas);
  };
  const int all = drawn(-1);
  const int two = drawn(2);
  EXPECT_EQ(drawn(0), 0);
  EXPECT_GT(two, 0);
  EXPECT_GT(all, two);
}

// Typing: each draw after a larger visible count draws only the characters it adds into the kept
// pictures. Every frame must show what a block drawing the whole text anew shows, including after
// the text, the scale or the count going back changes what is kept.
TEST_F(ui_text, TypingShowsWhatDrawingTheWholeTextShows) {
  struct case_t {
    const char* what;
    const char* text;
    bool shadow;
    int align;
    boost::rational<int> scale;
    vector<int, 2> max_size;
  };
  // The first text has letter pairs that fonts often join or kern (fi, ffl, AV, Wa), where a new
  // character may change or overlap the one before it. Centring and right-to-left text are there
  // because added characters need not land to the right of the earlier ones.
  const case_t cases[] = {
      {"shadowed, halved", "Typing a line, fi ffl AV Wa.", true, -1, {1, 1}, {0, 0}},
      {"plain, halved", "Typing a line, fi ffl AV Wa.", false, -1, {1, 1}, {0, 0}},
      {"shadowed, double", "Typing a line, fi ffl AV Wa.", true, -1, {2, 1}, {0, 0}},
      {"plain, double", "Ab", false, -1, {2, 1}, {0, 0}},
      {"centred lines", "A longer text that wraps onto three lines of the bubble, centred.", true, 0, {1, 1}, {120, 0}},
      {"right to left", "abc \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d def", true, -1, {1, 1}, {0, 0}},
  };
  const auto picture = [](text_block& b) {
    glasswing::bitmap canvas = blank_canvas(260, 120);
    glasswing::draw_context context(canvas);
    // The offset leaves room for glyph pixels left of and above the block's origin.
    context.translate(vector<int, 2>{6, 30});
    b.draw(context);
    return canvas.data()->pixels;
  };
  // What a block drawing the whole text anew shows.
  const auto same_as_fresh = [&](text_block& typed) {
    // The typed block is drawn first and keeps its cache, so its next step builds on this one.
    // Emptying the cache of the copy alone gives the reference; emptying the typed block's own
    // would make both sides draw anew and prove nothing.
    const glasswing::pixel_array got = picture(typed);
    text_block anew = typed;
    anew.cache.reset();
    return got == picture(anew);
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    draw_scale = c.scale;
    text_block typed(istring(qstring(c.text)), normal_text_format(false, 0xFFE0C0), c.shadow, c.max_size);
    typed.align = c.align;
    const int count = typed.laid_out->char_count;
    std::vector<int> steps;
    // Mostly one character at a time, with a jump of three after each count ending in 4 or 9: 0,
    // 1, 2, 3, 4, 7, 8, 9, 12. The final -1 stands for the whole text.
    for (int n = 0; n <= count; n += (n % 5 == 4 ? 3 : 1)) steps.push_back(n);
    steps.push_back(-1);
    for (int n : steps) {
      typed.visible_chars = n;
      ASSERT_TRUE(same_as_fresh(typed)) << "at " << n;
    }
    // Back to a shorter count, then a new text typed from its start.
    typed.visible_chars = 2;
    // The kept picture now holds too many characters, so adding to it cannot give the right
    // result.
    ASSERT_TRUE(same_as_fresh(typed)) << "back to 2";
    typed.text = istring(qstring("Other words"));
    typed.layout();
    for (int n : {1, 4, 9}) {
      typed.visible_chars = n;
      ASSERT_TRUE(same_as_fresh(typed)) << "new text at " << n;
    }
    // The other scale half way through.
    draw_scale = c.scale == 1 ? boost::rational<int>(2, 1) : boost::rational<int>(1, 1);
    // Follows on from 9, so it would add a single character had the scale stayed the same. The
    // text has 11 characters, so it is still incomplete.
    typed.visible_chars = 10;
    ASSERT_TRUE(same_as_fresh(typed)) << "other scale";
    draw_scale = c.scale;
  }
}

TEST_F(ui_text, ShadowIsABlackCopyOnePixelBelowRight) {
  text_block b(istring(qstring("I")), sized_text_format(true, 24, 0xFFFFFF), true, {0, 0});
  glasswing::bitmap canvas = blank_canvas(60, 60);
  // At this scale the cache is not shrunk, so the colours stay exact and can be compared by value.
  draw_scale = boost::rational<int>(2, 1);
  b.draw(glasswing::draw_context(canvas));
  // At double resolution the cache holds the text and, one pixel lower right, its black copy.
  const glasswing::bitmap& cache = b.cache;
  const box<int, 2> bounds = b.laid_out->bounds;
  ASSERT_EQ(cache.width(), bounds.width() + 1);
  ASSERT_EQ(cache.height(), bounds.height() + 1);
  // The bounds may start at negative coordinates; the hot spot negates their minimum so that the
  // text's origin falls on the drawing position.
  EXPECT_EQ(cache.hot_spot(), (vector<int, 2>{-bounds.min.x, -bounds.min.y}));
  const glasswing::pixel_array& p = cache.data()->pixels;
  int white = 0, black_below_white = 0;
  // Starts at 1 because each pixel is compared with its upper left neighbour.
  for (int y = 1; y < cache.height(); ++y)
    for (int x = 1; x < cache.width(); ++x) {
      const std::uint32_t w = p(x, y);
      if (w == 0xFFFFFFu) ++white;
      // 0 is opaque black; an empty pixel has its top byte set and so does not match.
      if (w == 0u && p(x - 1, y - 1) == 0xFFFFFFu) ++black_below_white;
    }
  EXPECT_GT(white, 0);
  EXPECT_GT(black_below_white, 0);
  EXPECT_GT(opaque_pixels(canvas), 0);
}

TEST_F(ui_text, KeyCapsFrameTheTextHalfwayToWhite) {
  EXPECT_EQ(key_cap_color(0), 0x808080u);
  EXPECT_EQ(key_cap_color(0xFFFFFF), 0xFFFFFFu);
  // A value beyond 24 bits gives white, although its colour bits are all 0 and would otherwise
  // give 0x808080.
  EXPECT_EQ(key_cap_color(0x1000000), 0xFFFFFFu);
  EXPECT_EQ(key_cap_color(0xFF0000), 0xFF8080u);

  const glasswing::bitmap cap = key_cap_bitmap("Esc", 0xFF0000);
  // Laid out separately to learn the expected size, which the cap exceeds by 8 pixels in each
  // direction.
  const text_layout::laid_out_text laid("Esc", sized_text_format(true, 24, 0xFF8080), {0, 0});
  ASSERT_EQ(cap.width(), laid.width + 8);
  ASSERT_EQ(cap.height(), laid.height + 8);
  const glasswing::pixel_array& p = cap.data()->pixels;
  EXPECT_EQ(p(0, 0), 0u) << "opaque black outside the ring";
  EXPECT_EQ(p(1, 1), 0xFF8080u) << "the ring";
  EXPECT_EQ(p(cap.width() - 2, cap.height() - 2), 0xFF8080u);
  EXPECT_EQ(p(cap.width() - 1, cap.height() - 1), 0u);
  EXPECT_EQ(p(2, 2), 0u) << "black inside the ring";
  int text_pixels = 0;
  // Keeps the outer edge and the ring out of the count, so what is found is text.
  for (int y = 2; y < cap.height() - 2; ++y)
    for (int x = 2; x < cap.width() - 2; ++x)
      if (p(x, y) != 0) ++text_pixels;
  EXPECT_GT(text_pixels, 0);
}

TEST_F(ui_text, ControllerLayersLightTheUsedControls) {
  EXPECT_EQ(controller_layer_mask({}, {}), 1u);
  // Bit 0 is set even with no controls, and button n lights bit n + 1.
  EXPECT_EQ(controller_layer_mask({0, 3}, {}), 1u | (1u << 1) | (1u << 4));
  // An axis takes two bits from 27 on, negative direction first: axis 1, direction 1 gives 27 + 2
  // + 1 = 30.
  struct row {
    int axis, direction, bit;
  };
  for (const row& r : {row{0, -1, 27}, row{0, 1, 28}, row{1, -1, 29}, row{1, 1, 30}, row{2, -1, 31}})
    EXPECT_EQ(controller_layer_mask({}, {{r.axis, r.direction}}), 1u | (std::uint64_t{1} << r.bit));
  // Controls beyond the 64 layers (or negative numbers) light nothing rather than shifting out of range.
  EXPECT_EQ(controller_layer_mask({63, -2}, {{40, 1}, {-20, -1}}), 1u);
}

// Kept outside the test because the plain function below has no other way to hand back what it
// saw.
std::uint64_t drawn_layers = 0;
vector<float, 2> drawn_translation{};
void record_layers(const qstring& sprite, const qstring& animation, int frame, vector<int, 2> p, std::uint64_t layers) {
  EXPECT_EQ(sprite.text(), "xbox_controller");
  EXPECT_EQ(animation.text(), "idle");
  EXPECT_EQ(frame, 0);
  EXPECT_EQ(p, (vector<int, 2>{0, 36}));
  drawn_layers = layers;
  // Read during the call, since the context is no longer the current one once the drawing function
  // has returned.
  drawn_translation = glasswing::current_draw_context().translation;
}

TEST_F(ui_text, ControllerPictureDrawsThroughTheGivenContext) {
  const ui_sprite_draw_function previous = ui_sprite_drawer;
  ui_sprite_drawer = &record_layers;
  glasswing::bitmap canvas = blank_canvas(10, 10);
  glasswing::draw_context context(canvas);
  context.translate(vector<int, 2>{5, 7});
  // The drawing function makes the given context current for its sprite call, and the count shows
  // that it takes it off again.
  const int depth = glasswing::draw_context_count();
  draw_controller_picture(context, {1}, {{1, 1}});
  ui_sprite_drawer = previous;
  EXPECT_EQ(drawn_layers, 1u | (1u << 2) | (1u << 30));
  EXPECT_EQ(drawn_translation.x, 5.0f);
  EXPECT_EQ(drawn_translation.y, 7.0f);
  EXPECT_EQ(glasswing::draw_context_count(), depth);
}

}  // namespace
}  // namespace fenmoor::tallow
