// Drawing laid-out text: blending, glyph ink, revealed characters, centring and decoration bars.
// One test writes "text_layout_paragraph.png" in the working directory (the test's build folder
// under ctest) for a person to look at.

#include <gtest/gtest.h>
#include <png.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "glasswing/pixel.hpp"
#include "text_layout/laid_out_text.hpp"
#include "text_layout/tests/test_support.hpp"

namespace fenmoor::text_layout {
namespace {

using glasswing::bitmap;
using glasswing::transparent_pixel;
using testing::sans_format;

// The pixel of a bitmap at a layout point (the hot spot is the layout origin).
std::uint32_t at(const bitmap& b, int x, int y) { return b.data()->pixels(x + b.hot_spot().x, y + b.hot_spot().y); }

// Returns layout points rather than bitmap indices, because the hot spot is subtracted; sets taken
// from bitmaps with different hot spots can therefore be compared directly. Any pixel other than
// transparent_pixel counts, whatever its colour.
std::set<std::pair<int, int>> inked(const bitmap& b) {
  std::set<std::pair<int, int>> points;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x)
      if (b.data()->pixels(x, y) != transparent_pixel) points.emplace(x - b.hot_spot().x, y - b.hot_spot().y);
  return points;
}

// The top byte of a pixel is its transparency, 0 being opaque, and the colour channels are already
// scaled by coverage. Blending scales the old pixel by the new one's transparency and adds the new
// channels.
TEST(render, blending_multiplies_transparencies) {
  using detail::blend_pixel;
  using detail::coverage_color;
  EXPECT_EQ(blend_pixel(transparent_pixel, coverage_color(0x00FFFFFF, 255)), 0x00FFFFFFu);
  // Coverage 128 leaves transparency 255 - 128 = 127 (0x7F) and scales each white channel to 255 *
  // 128 / 255 = 128 (0x80).
  EXPECT_EQ(blend_pixel(transparent_pixel, coverage_color(0x00FFFFFF, 128)), 0x7F808080u);
  const std::uint32_t once = blend_pixel(transparent_pixel, coverage_color(0x00000000, 128));
  EXPECT_EQ(once, 0x7F000000u);
  EXPECT_EQ(blend_pixel(once, coverage_color(0x00000000, 128)), 0x3F000000u);  // 127 * 127 / 255
  EXPECT_EQ(coverage_color(0x00FF8040, 0), transparent_pixel);
  EXPECT_EQ(blend_pixel(0x12345678, transparent_pixel), 0x12345678u);
  // Transparency 0 in the new pixel multiplies the old one by zero, so nothing of it remains.
  EXPECT_EQ(blend_pixel(0x12345678, 0x00ABCDEF), 0x00ABCDEFu);
  // Half-transparent red over opaque blue: the blue is halved, the red added.
  EXPECT_EQ(blend_pixel(0x000000FF, 0x80800000), 0x00800080u);
  // A colour that is not premultiplied stays within its channels.
  EXPECT_EQ(blend_pixel(0x00FFFFFF, 0x80FFFFFF), 0x00FFFFFFu);
}

TEST(render, the_empty_text_draws_an_empty_bitmap) {
  laid_out_text t("", sans_format(), {0, 0});
  const bitmap b = t.render(qstring(), true);
  EXPECT_EQ(b.width(), 0);
  EXPECT_EQ(b.height(), 0);
}

TEST(render, glyph_ink_is_the_colour_scaled_by_coverage) {
  laid_out_text t("H", sans_format(), {0, 0});
  const bitmap b = t.render(qstring(), true);
  EXPECT_EQ(b.width(), t.bounds.width());
  EXPECT_EQ(b.height(), t.bounds.height());
  // The hot spot is the negated minimum, so the layout point bounds.min lands on bitmap pixel (0,
  // 0).
  EXPECT_EQ(b.hot_spot(), (vector<int, 2>{-t.bounds.min.x, -t.bounds.min.y}));

  const glyph& g = t.lines[0].runs[0].glyphs.at(0);
  const glyph_coverage c = g.font->font->render_glyph(g.glyph_index, 16);
  int checked = 0;
  for (int y = t.bounds.min.y; y < t.bounds.max.y; ++y) {
    for (int x = t.bounds.min.x; x < t.bounds.max.x; ++x) {
      // Coverage is indexed relative to the glyph's own origin on the baseline, so both the
      // baseline and the glyph's offset are taken off the layout point. Points outside the
      // coverage box count as zero.
      const vector<int, 2> p{x - g.x, y - t.baseline - g.y};
      const std::uint32_t v = c.contains(p) ? c[p] : 0;
      // The format's text is white, so multiplying by 0x010101 copies the coverage into all three
      // channels: v = 128 gives 0x7F808080.
      const std::uint32_t expected = v == 0 ? transparent_pixel : ((255 - v) << 24) | (v * 0x010101u);
      ASSERT_EQ(at(b, x, y), expected) << x << "," << y;
      checked += v != 0;
    }
  }
  // Without this count the loop would also pass for a glyph that has no ink at all.
  EXPECT_GT(checked, 20);
}

TEST(render, only_characters_below_the_visible_count_are_drawn) {
  laid_out_text t("Hello", sans_format(), {0, 0});
  const bitmap all = t.render(qstring(), true);
  // A negative count means no limit: the whole text is drawn.
  EXPECT_EQ(inked(t.render_revealed(qstring(), -5, true)), inked(all));

  const bitmap none = t.render_revealed(qstring(), 0, true);
  // The bitmap keeps the full text's size even when nothing is revealed, so its dimensions do not
  // depend on the count.
  EXPECT_EQ(none.width(), all.width());
  EXPECT_EQ(none.height(), all.height());
  EXPECT_TRUE(inked(none).empty());

  // Three letters: exactly the ink of the first three glyphs, where the whole text has it too.
  std::set<std::pair<int, int>> expected;
  for (const glyph& g : t.lines[0].runs[0].glyphs) {
    // The limit applies to the character a glyph stands for, not to the glyph's place in the run.
    if (g.char_index >= 3) continue;
    const glyph_coverage c = g.font->font->render_glyph(g.glyph_index, 16);
    for (const auto& p : c.bounds())
      if (c[p] != 0) expected.emplace(p.x + g.x, p.y + g.y + t.baseline);
  }
  const bitmap three = t.render_revealed(qstring(), 3, true);
  EXPECT_EQ(inked(three), expected);
  const auto all_ink = inked(all);
  for (const auto& p : expected) EXPECT_TRUE(all_ink.count(p));
}

TEST(render, lines_are_centred_one_pixel_left_of_the_exact_centre) {
  laid_out_text t("WWWWWWWW\n\nii", sans_format(), {0, 0});
  const int advance = t.lines[0].runs[0].line_advance;
  const bitmap left = t.render(qstring(), true);
  const bitmap centred = t.render(qstring(), false);
  ASSERT_EQ(left.width(), centred.width());
  // Centres round down, and one more pixel is taken off. With text bounds 0:101 and line bounds
  // 0:9 the centres are 50 and 4, so the shift is 50 - 4 - 1 = 45.
  const int shift = t.bounds.center().x - t.lines[1].bounds().center().x - 1;
  // A shift near zero would let the comparison below pass even if the short line were never moved.
  EXPECT_GT(shift, 10);
  int compared = 0;
  for (const auto& [x, y] : inked(left)) {
    // The widest line stays where it is; the other moves right by the shift.
    const int dx = y < advance ? 0 : shift;
    EXPECT_EQ(at(centred, x + dx, y), at(left, x, y)) << x << "," << y;
    ++compared;
  }
  // Each inked point was found again at its shifted place, and points of one row move alike, so
  // equal counts rule out extra ink in the centred bitmap.
  EXPECT_EQ(inked(centred).size(), inked(left).size());
  EXPECT_GT(compared, 0);
}

TEST(render, underlines_strike_through_and_the_highlighted_tag) {
  laid_out_text t("[t|ab] --cd--", sans_format(), {0, 0});
  const auto& runs = t.lines[0].runs;
  // This must be an ASSERT, since it ends the test before runs[2] is indexed. The three runs are
  // the tagged "ab", the space and the struck "cd".
  ASSERT_EQ(runs.size(), 3u);
  const freetype_font_instance& i = *runs[0].font;
  // The font gives bar positions relative to the baseline; adding the baseline turns them into
  // layout rows of the first line.
  const int underline_y = t.baseline + i.underline_position;
  const int strike_y = t.baseline + i.strike_position;
  const int tag_x = runs[0].glyphs[0].pen_start + 1;
  const int strike_x = runs[0].width + runs[1].width + 1;

  const bitmap plain = t.render(qstring(), true);
  const bitmap other = t.render(qstring("other"), true);
  const bitmap highlighted = t.render(qstring("t"), true);
  // A name that matches no tag in the text gives the same ink as the empty name.
  EXPECT_EQ(inked(plain), inked(other));
  EXPECT_NE(at(plain, tag_x, underline_y), 0x00FF0000u);
  // The bar is the run's colour unscaled, drawn over the glyphs' ink.
  for (int x = runs[0].glyphs[0].pen_start; x < runs[0].glyphs[1].pen_end; ++x)
    EXPECT_EQ(at(highlighted, x, underline_y), 0x00FF0000u) << x;
  // The bar ends with the tagged run: the pixel just inside the following space is the same with
  // and without the highlight.
  EXPECT_EQ(at(highlighted, runs[0].width + 1, underline_y), at(plain, runs[0].width + 1, underline_y));
  // Starting one pixel in and stopping at width - 2 leaves out one pixel at each end of the struck
  // run.
  for (int x = strike_x; x < strike_x + runs[2].width - 2; ++x) EXPECT_EQ(at(plain, x, strike_y), 0x00FFFFFFu) << x;
  // The tagged run's bounds hold its underline whether or not it is drawn.
  EXPECT_LE(t.bounds.min.y, underline_y);
  // Strictly greater, because bounds are half-open: a maximum equal to underline_y would leave
  // that row outside.
  EXPECT_GT(t.bounds.max.y, underline_y);
}

// An opaque RGB picture of the bitmap over a dark backdrop.
bool write_png(const bitmap& b, const std::string& file) {
  const int border = 8;
  const int w = b.width() + 2 * border, h = b.height() + 2 * border;
  // Each factor is widened before multiplying, so the byte count is not computed in int.
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
  const std::uint32_t backdrop[3] = {0x20, 0x24, 0x38};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Pixels in the border are never looked up in the bitmap; they take transparent_pixel and so
      // show the plain backdrop.
      const bool inside = x >= border && y >= border && x < w - border && y < h - border;
      const std::uint32_t p = inside ? b.data()->pixels(x - border, y - border) : transparent_pixel;
      const std::uint32_t transparency = p >> 24;
      unsigned char* out =
          &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 3];
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t channel = (p >> (16 - 8 * k)) & 0xFF;
        // The channel is already scaled by coverage, so only the backdrop is multiplied. For pixel
        // 0x7F808080 red becomes 128 + 32 * 127 / 255 = 128 + 15 = 143. The cap keeps a colour
        // that was not premultiplied from wrapping in the byte.
        out[k] = static_cast<unsigned char>(std::min<std::uint32_t>(255, channel + backdrop[k] * transparency / 255));
      }
    }
  }
  // libpng's simplified interface expects the structure zeroed and its version set before any
  // call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGB;
  // The row stride of 0 tells libpng that rows are packed without padding, which is how rgb is
  // filled.
  const bool ok = png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

TEST(render, draws_a_mixed_direction_paragraph_into_a_png) {
  text_format f = sans_format(20);
  f.alternate_size = 30;
  f.color = 0x00F0F0E0;
  f.highlight_color = 0x0040E0FF;
  f.tag_color = 0x00FFB040;
  const std::string text =
      "**Velloran** lays out //italic//, **bold**, ``monospace``, __underlined__ and --struck-through-- "
      "text, ^^highlighted^^ words, [quest|tagged names] and ==larger== letters. Hebrew runs right to "
      "left inside English: \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD (hello world), and Arabic "
      "joins its letters: \u0645\u0631\u062D\u0628\u0627.\n\n"
      "\u05D6\u05D4\u05D5 __\u05DE\u05E9\u05E4\u05D8__ \u05D1\u05E2\u05D1\u05E8\u05D9\u05EA with English "
      "words and --numbers 123-- inside.";
  laid_out_text t(text, f, {420, 0});
  EXPECT_EQ(t.format.size, 20);
  EXPECT_GT(t.lines.size(), 5u);
  // "quest" is the tag name used in the text, so this also draws the highlight; false asks for
  // centred lines.
  const bitmap b = t.render(qstring("quest"), false);
  EXPECT_EQ(b.width(), t.bounds.width());
  EXPECT_LE(t.width, 420);
  EXPECT_TRUE(write_png(b, "text_layout_paragraph.png"));
}

}  // namespace
}  // namespace fenmoor::text_layout
