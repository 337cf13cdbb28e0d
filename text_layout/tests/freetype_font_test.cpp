// FreeType fonts: the shared library handle, size selection, instances and their metrics, glyph
// coverage and its kept pictures, and how the collector detaches instances from their font.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <boost/exception/diagnostic_information.hpp>

#include "core/garbage_collector.hpp"
#include "text_layout/freetype_font.hpp"
#include "text_layout/tests/test_support.hpp"
#include "util/error.hpp"

namespace fenmoor::text_layout {
namespace {

using testing::dejavu;
using testing::read_file;

gc_ptr<freetype_font> open(const std::string& file) { return gc_new<freetype_font>(read_file(dejavu(file))); }

TEST(freetype_font, select_skips_freetype_when_the_size_is_already_current) {
  const gc_ptr<freetype_font> f = open("DejaVuSans.ttf");
  EXPECT_EQ(f->current_size, 0);
  f->select(16, 3);
  EXPECT_EQ(f->current_size, 16);
  EXPECT_EQ(f->face->size->metrics.x_ppem, 16);
  // Changed behind the font's back: a select of the current size must not reach FreeType again.
  ASSERT_EQ(FT_Set_Pixel_Sizes(f->face, 20, 20), 0);
  f->select(16);
  EXPECT_EQ(f->face->size->metrics.x_ppem, 20);
  f->select(12);
  EXPECT_EQ(f->face->size->metrics.x_ppem, 12);
}

TEST(freetype_font, bytes_that_are_no_font_are_refused) {
  try {
    gc_new<freetype_font>(std::string("this is not a font file"));
    FAIL() << "no error";
  } catch (const error& e) {
    EXPECT_NE(boost::diagnostic_information(e).find("Unable to load font"), std::string::npos);
  }
  EXPECT_THROW(gc_new<freetype_font>(std::string()), error);
}

TEST(freetype_font, instances_are_cached_per_size_and_style_with_the_style_left_out_of_the_metrics) {
  const gc_ptr<freetype_font> f = open("DejaVuSans.ttf");
  const auto regular = f->get_instance(16, 0);
  const auto synthesized_bold = f->get_instance(16, 2);
  EXPECT_NE(regular, synthesized_bold);
  EXPECT_EQ(f->get_instance(16, 0), regular);
  EXPECT_EQ(f->instances.size(), 2u);
  EXPECT_EQ(synthesized_bold->style, 2);
  EXPECT_EQ(synthesized_bold->font, f);
  for (const auto& i : {regular, synthesized_bold}) {
    // DejaVu Sans: 2048 units per em, ascender 1901, descender -483.
    EXPECT_EQ(i->ascent, 14);  // 1901 * 16 / 2048 = 14.85
    EXPECT_EQ(i->descent, 3);  // 483 * 16 / 2048 = 3.77
    EXPECT_EQ(i->strike_position, -6);
    EXPECT_EQ(i->line_height, 19);  // 2384 units = 18.6 pixels, rounded up
    EXPECT_GT(i->underline_position, 0);
    EXPECT_GE(i->underline_bottom - i->underline_position, 1);
  }
}

TEST(freetype_font, strike_through_sits_at_half_the_ink_height_and_thin_lines_are_one_pixel) {
  const gc_ptr<freetype_font> f = open("DejaVuSans.ttf");
  struct expected {
    int size, ascent, descent, strike;
  };
  for (const expected e : {expected{13, 12, 3, -5}, expected{15, 13, 3, -5}, expected{32, 29, 7, -11}}) {
    SCOPED_TRACE(e.size);
    const auto i = f->get_instance(e.size, 0);
    EXPECT_EQ(i->ascent, e.ascent);
    EXPECT_EQ(i->descent, e.descent);
    EXPECT_EQ(i->strike_position, e.strike);
  }
  // The underline of DejaVu Sans is 90 units thick: a third of a pixel at size 8.
  const auto small = f->get_instance(8, 0);
  EXPECT_EQ(small->underline_bottom - small->underline_position, 1);
  EXPECT_EQ(small->strike_bottom - small->strike_position, 1);
}

TEST(freetype_font, the_last_font_shuts_freetype_down_and_the_next_starts_it_again) {
  std::weak_ptr<FT_LibraryRec_*> library;
  {
    const gc_ptr<freetype_font> a = open("DejaVuSans.ttf");
    const gc_ptr<freetype_font> b = open("DejaVuSerif.ttf");
    EXPECT_EQ(a->library, b->library);
    EXPECT_EQ(get_library(), a->library);
    library = a->library;
  }
  // The test's own font library may hold fonts of other tests; only when it holds none is the
  // handle gone with these two.
  font_library::instance().clear();
  garbage_collector::get()->collect_full();
  EXPECT_TRUE(library.expired());
  const gc_ptr<freetype_font> again = open("DejaVuSans.ttf");
  EXPECT_FALSE(again->render_glyph(again->glyph_index_of(U'A'), 16).empty());
}

TEST(freetype_font, glyph_coverage_lies_on_the_baseline_at_the_rounded_up_bearings) {
  const gc_ptr<freetype_font> f = open("DejaVuSans.ttf");
  EXPECT_EQ(f->glyph_index_of(0xE000), 0u);
  const glyph_coverage blank = f->render_glyph(f->glyph_index_of(U' '), 16);
  EXPECT_TRUE(blank.empty());
  EXPECT_TRUE(blank.bounds().empty());

  const glyph_coverage h = f->render_glyph(f->glyph_index_of(U'H'), 16);
  const FT_Glyph_Metrics& m = f->face->glyph->metrics;
  ASSERT_FALSE(h.empty());
  EXPECT_EQ(h.bounds().min.y, -static_cast<int>((m.horiBearingY + 63) >> 6));
  EXPECT_EQ(h.bounds().min.x, static_cast<int>((m.horiBearingX + 63) >> 6));
  EXPECT_EQ(h.bounds().max.y, 0);  // a capital letter rests on the baseline
  EXPECT_EQ(h.width(), static_cast<int>(f->face->glyph->bitmap.width));
  // The coverage is a copy: it stays valid after FreeType renders something else.
  const glyph_coverage copy = h;
  f->render_glyph(f->glyph_index_of(U'W'), 40);
  EXPECT_EQ(h, copy);
  int full = 0;
  for (const auto& p : h.bounds()) full += h[p] == 255;
  EXPECT_GT(full, 10);  // the stems are solid ink

  EXPECT_TRUE(f->render_glyph(0xFFFFFFu, 16).empty());  // "Unable to load glyph"
}

// A kept picture is the one a fresh render gives, whatever was asked before it: the same glyph at
// another size, another glyph at the same size, and another face's glyph of the same index each
// have their own. Past the bound the pictures are dropped, and what is asked again is right.
TEST(freetype_font, kept_glyph_pictures_are_the_rendered_ones_per_glyph_and_size) {
  const gc_ptr<freetype_font> sans = open("DejaVuSans.ttf");
  const gc_ptr<freetype_font> serif = open("DejaVuSerif.ttf");
  const unsigned a = sans->glyph_index_of(U'a'), w = sans->glyph_index_of(U'W');
  const unsigned serif_a = serif->glyph_index_of(U'a');
  const std::vector<std::pair<unsigned, int>> asks = {{a, 16}, {a, 17}, {w, 16}, {a, 16}, {w, 40}, {a, 17}, {w, 16}};
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [index, size] : asks) {
      const glyph_coverage kept = sans->glyph(index, size);
      EXPECT_EQ(kept, sans->render_glyph(index, size)) << "glyph " << index << " at " << size;
      EXPECT_EQ(kept.bounds(), sans->render_glyph(index, size).bounds());
    }
    EXPECT_EQ(serif->glyph(serif_a, 16), serif->render_glyph(serif_a, 16));
    EXPECT_NE(serif->glyph(serif_a, 16), sans->glyph(a, 16));
  }
  EXPECT_NE(sans->glyph(a, 16), sans->glyph(a, 17));

  // Large glyphs until the bound is passed more than once.
  for (int size = 60; size < 200; ++size) {
    const glyph_coverage& big = sans->glyph(w, size);
    EXPECT_EQ(big.width(), sans->render_glyph(w, size).width());
    EXPECT_LE(sans->glyph_cache_bytes(), freetype_font::glyph_cache_byte_limit);
  }
  EXPECT_EQ(sans->glyph(a, 16), sans->render_glyph(a, 16));
}

TEST(freetype_font, unreachable_fonts_and_their_cached_instances_are_collected_together) {
  weak_gc_ptr<freetype_font> font_ref;
  weak_gc_ptr<freetype_font_instance> instance_ref;
  {
    const gc_ptr<freetype_font> f = open("DejaVuSans.ttf");
    const auto i = f->get_instance(16, 0);
    i->get_hb_font();
    font_ref = f;
    instance_ref = i;
  }
  // Font and instance keep each other alive until the collector looks.
  EXPECT_FALSE(font_ref.expired());
  EXPECT_FALSE(instance_ref.expired());
  garbage_collector::get()->collect_full();
  EXPECT_TRUE(font_ref.expired());
  EXPECT_TRUE(instance_ref.expired());

  // A reachable font keeps its instances through a collection.
  const gc_ptr<freetype_font> kept = open("DejaVuSans.ttf");
  kept->get_instance(12, 0);
  garbage_collector::get()->collect_full();
  EXPECT_EQ(kept->instances.size(), 1u);
  EXPECT_TRUE(kept->instances.begin()->second);
}

}  // namespace
}  // namespace fenmoor::text_layout
