// Laid-out text: measuring, shrink-to-fit and the boxes of lines and runs.

#include <gtest/gtest.h>

#include "text_layout/laid_out_text.hpp"
#include "text_layout/tests/test_support.hpp"

namespace fenmoor::text_layout {
namespace {

using testing::font;
using testing::sans_format;

gc_ptr<freetype_font_instance> sans(int size) { return font("Sans")->get_instance(size, 0); }

TEST(laid_out_text, texts_without_characters_have_no_lines) {
  for (const char* text : {"", "\n\n", " \r\n\r\n "}) {
    SCOPED_TRACE(text);
    const laid_out_text t(text, sans_format(), {0, 0});
    EXPECT_TRUE(t.lines.empty());
    EXPECT_TRUE(t.bounds.empty());
    EXPECT_EQ(t.width, 0);
    EXPECT_EQ(t.height, 0);
    EXPECT_EQ(t.baseline, 0);
    EXPECT_EQ(t.char_count, 0);
  }
  const laid_out_text spaces("   ", sans_format(), {0, 0});
  ASSERT_EQ(spaces.lines.size(), 1u);
  EXPECT_EQ(spaces.lines[0].runs.at(0).text, std::vector<std::int32_t>{' '});
}

TEST(laid_out_text, one_line_measures_ascent_descent_and_run_width) {
  laid_out_text t("Hello", sans_format(), {0, 0});
  const auto i = sans(16);
  ASSERT_EQ(t.lines.size(), 1u);
  EXPECT_EQ(t.baseline, i->ascent);
  EXPECT_EQ(t.height, i->ascent + i->descent);
  EXPECT_EQ(t.width, t.lines[0].runs[0].width);
  EXPECT_GT(t.width, 0);
  EXPECT_EQ(t.char_count, 5);
  // The bounds hold the full line box at the baseline and the ink.
  EXPECT_EQ(t.bounds.min.y, 0);
  EXPECT_EQ(t.bounds.max.y, i->ascent + i->descent);
  EXPECT_LE(t.bounds.min.x, 1);
  EXPECT_GE(t.bounds.max.x, t.width - 1);
  // Measuring shaped every run and ordered every line.
  EXPECT_EQ(t.lines[0].order.size(), t.lines[0].runs.size());
}

TEST(laid_out_text, lines_advance_by_the_largest_advance_of_both_lines) {
  const auto i16 = sans(16), i24 = sans(24);
  {
    const laid_out_text t("one\n\ntwo", sans_format(), {0, 0});
    EXPECT_EQ(t.height, i16->ascent + i16->line_height + i16->descent);
    EXPECT_EQ(t.char_count, 6);
    EXPECT_EQ(t.lines[1].runs[0].indices[0], 3);
  }
  {
    text_format f = sans_format();
    f.line_advance = 32;
    const laid_out_text t("one\n\ntwo", f, {0, 0});
    EXPECT_EQ(t.height, i16->ascent + 32 + i16->descent);
  }
  {
    // The first line has a run at size 24: its advance separates both pairs of lines it
    // belongs to, and its ascent sets the baseline.
    const laid_out_text t("a==b==\n\nc\n\nd", sans_format(), {0, 0});
    EXPECT_EQ(t.baseline, i24->ascent);
    EXPECT_EQ(t.height, i24->ascent + i24->line_height + i16->line_height + i16->descent);
  }
}

TEST(laid_out_text, too_large_texts_shrink_one_size_at_a_time_down_to_eight) {
  const std::string text = "A fairly long line of text.\n\nAnd a second one.";
  {
    // Too tall even at size 8: laid out at 12, 11, 10, 9 and 8, and kept at 8.
    const laid_out_text t(text, sans_format(12), {0, 5});
    EXPECT_EQ(t.format.size, 8);
    EXPECT_EQ(t.format.alternate_size, 20);
    EXPECT_EQ(t.lines.at(0).runs.at(0).font, sans(8));
    EXPECT_EQ(t.char_count, static_cast<int>(laid_out_text(text, sans_format(8), {0, 0}).char_count));
  }
  {
    const laid_out_text t(text, sans_format(8), {0, 5});
    EXPECT_EQ(t.format.size, 8);
    const laid_out_text small(text, sans_format(6), {0, 5});
    EXPECT_EQ(small.format.size, 6);
  }
  {
    // The largest size at which the text fits is kept.
    const laid_out_text at10("Fit me", sans_format(10), {0, 0});
    const laid_out_text t("Fit me", sans_format(20), {0, at10.height});
    EXPECT_LE(t.height, at10.height);
    EXPECT_GE(t.format.size, 10);
    EXPECT_LT(t.format.size, 20);
    const laid_out_text bigger("Fit me", sans_format(t.format.size + 1), {0, 0});
    EXPECT_GT(bigger.height, at10.height);
  }
  {
    // No limits: no wrapping and no shrinking.
    const laid_out_text t(text, sans_format(40), {0, 0});
    EXPECT_EQ(t.format.size, 40);
    EXPECT_EQ(t.lines.size(), 2u);
  }
}

TEST(laid_out_text, run_bounds_hold_ink_decorations_and_the_underline_of_tags) {
  const auto i = sans(16);
  laid_out_text plain("ab", sans_format(), {0, 0});
  laid_out_text tagged("[t|ab]", sans_format(), {0, 0});
  laid_out_text struck("--ab--", sans_format(), {0, 0});
  const box<int, 2> p = plain.lines[0].runs[0].bounds();
  const box<int, 2> t = tagged.lines[0].runs[0].bounds();
  const box<int, 2> s = struck.lines[0].runs[0].bounds();
  EXPECT_EQ(p.min.y, -i->ascent);
  EXPECT_EQ(p.max.y, i->descent);
  // DejaVu's underline at 16 pixels lies inside the descent; the line box already holds it.
  EXPECT_EQ(t.max.y, std::max(i->descent, i->underline_bottom));
  EXPECT_EQ(t.min.x, std::min(p.min.x, 0));
  EXPECT_EQ(s, p);

  // A glyph whose ink reaches beyond the line box widens the bounds: a large accent above a
  // capital at a tight line.
  laid_out_text accent("\u00C5\u0301", sans_format(), {0, 0});
  const box<int, 2> a = accent.lines[0].runs[0].bounds();
  EXPECT_LT(a.min.y, -i->ascent);
  EXPECT_EQ(accent.bounds.min.y, a.min.y + accent.baseline);
}

TEST(laid_out_text, line_bounds_place_runs_side_by_side_in_visual_order) {
  // A right-to-left paragraph with English inside: the runs' visual order is reversed.
  laid_out_text t("\u05D0\u05D1 ab \u05D2", sans_format(), {0, 0});
  line& l = t.lines.at(0);
  ASSERT_EQ(l.runs.size(), 3u);
  EXPECT_EQ(l.runs[1].level, 2);
  EXPECT_EQ(l.order, (std::vector<int>{2, 1, 0}));
  auto& r = l.runs;
  const box<int, 2> expected = r[2].bounds() | (r[1].bounds() + vector<int, 2>{r[2].width, 0}) |
                               (r[0].bounds() + vector<int, 2>{r[2].width + r[1].width, 0});
  EXPECT_EQ(l.bounds(), expected);

  // Copies are deep and take their own references.
  const laid_out_text copy = t;
  EXPECT_EQ(copy.lines[0].runs[1].font, t.lines[0].runs[1].font);
  EXPECT_EQ(copy.lines[0].runs[1].glyphs.size(), t.lines[0].runs[1].glyphs.size());
  EXPECT_NE(&copy.lines[0].runs[1].glyphs[0], &t.lines[0].runs[1].glyphs[0]);
}

}  // namespace
}  // namespace fenmoor::text_layout
