#pragma once
// Laid-out text: a UTF-8 string with inline formatting codes, turned once into lines of runs of
// shaped glyphs and measured, so that it can be drawn into a bitmap any number of times.
//
// Text syntax (read paragraph by paragraph):
//   - A run of LF, CR and SPACE becomes one space; two LF (or two CR) in it end the paragraph.
//   - A code character written twice toggles a style bit for the rest of the paragraph:
//       "//" italic (1), "**" bold (2), "``" monospace (4), "__" underline (8),
//       "--" strike-through (16), "^^" highlight colour (32), "==" alternate size (64).
//     A single code character is shown as it is.
//   - "[name]" shows name tagged with name; "[id|text]" shows text tagged with id; tags nest, a
//     "]" without an open tag is shown. Tagged characters take the tag colour.
//   - "\uXXXX", "\xXX", "\UXXXXXXXX" give a character by its hexadecimal code (fewer digits end the
//     escape early), "\N" gives nothing, a backslash before any other character gives that
//     character. Characters above U+FFFF are accepted only as escapes.
// Characters that no font of the map can show are logged and left out.
//
// Coordinates are pixels; the origin is the left end of the first line at the top of the text,
// x grows to the right and y downwards. Colours are 0xTTRRGGBB words (TT = 255 - alpha, colour
// channels premultiplied), the bitmap pixel format.
//
// Main thread only: measuring and drawing fill caches (run shaping, visual order).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/managed_object.hpp"
#include "glasswing/bitmap.hpp"
#include "text_layout/font_map.hpp"
#include "text_layout/freetype_font.hpp"
#include "util/box.hpp"
#include "util/multi_array.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor::text_layout {

// Style bits of a character, set by the formatting codes.
namespace style_bit {
inline constexpr std::uint8_t italic = 1;
inline constexpr std::uint8_t bold = 2;
inline constexpr std::uint8_t monospace = 4;
inline constexpr std::uint8_t underline = 8;
inline constexpr std::uint8_t strike_through = 16;
inline constexpr std::uint8_t highlight = 32;
inline constexpr std::uint8_t alternate_size = 64;
}  // namespace style_bit

// The text with a backslash before each character the syntax above reads as a code ("/*`_-^=",
// "[", "]" and the backslash itself), so that a text from outside (a file name, a system's
// message) is shown exactly as it is.
std::string literal_text(std::string_view text);

// A glyph with nothing to draw; measuring and drawing skip it.
inline constexpr std::uint32_t no_glyph = 0xFFFF;

// The settings a text is laid out with.
struct text_format {
  gc_ptr<text_layout::font_map> font_map;
  int size = 16;            // pixel size of characters without the alternate-size bit
  int alternate_size = 24;  // pixel size of characters with it
  int line_advance = 0;     // baseline to baseline; 0: the font instance's line height
  std::uint32_t color = 0x00FFFFFF;
  std::uint32_t highlight_color = 0x0000FFFF;
  std::uint32_t tag_color = 0x00FFFFFF;
  std::uint32_t extra = 0;  // copied with the rest, never read by the layout
};

class laid_out_text;
using pixel_image = multi_array<std::uint32_t, 2>;

// One shaped glyph.
struct glyph {
  std::int32_t x = 0;  // origin relative to the start of the run
  std::int32_t y = 0;  // origin relative to the baseline, downwards
  std::uint32_t glyph_index = 0;
  std::uint32_t color = 0;      // colour of the glyph's first character
  std::int32_t char_index = 0;  // text index of the glyph's first character
  std::int32_t pen_start = 0;   // pen position before the glyph's advance
  std::int32_t pen_end = 0;     // and after it
  gc_ptr<freetype_font_instance> font;
};

// Characters of one line drawn with one font instance, one bidirectional level, one tag, one
// decoration and one line advance.
class run {
public:
  // Takes the character, or drops it when no font of the map has a glyph for it ("No font found
  // for character U%08x" is logged); true in both cases. False when the character needs a run of
  // its own (another instance, level, tag, decoration or line advance).
  bool add_character(char32_t code_point, const laid_out_text& owner, std::uint8_t style, int level, const qstring& tag,
                     int index);
  // Shapes the characters with HarfBuzz into `glyphs` (visual order) and sets `width`.
  void shape();
  // The run's width, shaping it first when it has not been shaped since its last change.
  int shaped_width();
  // The run's box relative to its start on the baseline: its full line box and the ink and
  // decoration bars of its glyphs.
  box<int, 2> bounds();
  // Draws the run with its start at the pen position on the baseline: the glyphs whose character
  // index is below visible_count (all of them when it is negative) and not below from_count,
  // underlined when the run's tag is the highlight tag. With `changed`, widens it by the pixels
  // of the target drawn.
  void draw(pixel_image& target, const vector<int, 2>& pen, const qstring& highlight_tag, int visible_count,
            int from_count = 0, box<int, 2>* changed = nullptr);

  std::vector<std::int32_t> text;
  std::vector<std::uint32_t> colors;
  std::vector<std::int32_t> indices;
  qstring tag;
  std::uint8_t decoration = 0;  // style bits 8 and 16
  std::int32_t level = 0;       // bidirectional embedding level: odd is right to left
  gc_ptr<freetype_font_instance> font;
  std::int32_t line_advance = 0;
  std::int32_t width = 0;  // 0: not shaped since the text last changed
  std::vector<glyph> glyphs;
};

class line {
public:
  // Offers the character to the last run, or starts a new run when it refuses.
  void add_character(char32_t code_point, const laid_out_text& owner, std::uint8_t style, int level, const qstring& tag,
                     int index);
  // Makes `order` valid: the runs' visual left-to-right order (rule L2 over whole runs).
  void visual_order();
  // The line's box relative to its start on the baseline; for lines that have runs.
  box<int, 2> bounds();
  // The sum of the runs' widths.
  int width();

  std::vector<run> runs;   // logical order
  std::vector<int> order;  // visual order; valid while it has one entry per run
};

class laid_out_text {
public:
  // Lays the text out and measures it; when it exceeds max_size (a coordinate of 0 means
  // unlimited) lays it out again one pixel size smaller, down to size 8. Invalid UTF-8, and a
  // text that ends inside an escape or a tag name, throw the UTF-8 decoder's exception; a size
  // FreeType refuses throws std::bad_alloc.
  laid_out_text(const std::string& text, const text_format& format, vector<int, 2> max_size);

  // A bitmap covering `bounds`, hot spot at the layout origin, with the glyphs whose character
  // index is below visible_count (all when negative) drawn; runs tagged highlight_tag are
  // underlined. Lines are centred unless left_aligned.
  glasswing::bitmap render_revealed(const qstring& highlight_tag, int visible_count, bool left_aligned);
  glasswing::bitmap render(const qstring& highlight_tag, bool left_aligned);
  // Takes a picture of render_revealed for drawn_count characters (its pixels over `bounds`) to
  // the one for visible_count with the same tag and alignment, drawing only the glyphs it adds;
  // `changed` is set to the pixels drawn (empty when none). False, with nothing drawn, when only
  // a new picture gives the same pixels: fewer characters, or a glyph now revealed that is drawn
  // before one already drawn (right-to-left text).
  bool reveal_more(pixel_image& target, const qstring& highlight_tag, int drawn_count, int visible_count,
                   bool left_aligned, box<int, 2>& changed);

  // Reads one paragraph from pos (which is left after the paragraph and the whitespace that
  // ended it) and lays it out when it holds any character.
  void add_paragraph(const char*& pos, const char* end);
  // Appends the lines of one paragraph and numbers its characters from char_count on.
  void layout_paragraph(const std::vector<std::uint32_t>& code_points, const std::vector<std::uint8_t>& styles,
                        const std::vector<qstring>& tags);

  text_format format;
  std::vector<line> lines;
  vector<int, 2> max_size{};
  box<int, 2> bounds{};
  int width = 0;
  int height = 0;
  int baseline = 0;
  int char_count = 0;

private:
  void lay_out(const std::string& text);
  void measure();
  void reset_layout();
  // Calls each(run, pen) for every run in drawing order: lines from the top, runs in visual
  // order, the pen at the run's start on the baseline.
  template <class F>
  void for_each_run(bool left_aligned, F each);
};

namespace detail {
// Premultiplied source-over written for transparencies: a source transparency s of 0 replaces the
// pixel, 255 leaves it, otherwise each channel becomes floor(d * s / 255) + source and the
// transparencies multiply.
std::uint32_t blend_pixel(std::uint32_t destination, std::uint32_t source);
// A colour scaled by an 8-bit coverage value: every channel and the alpha times coverage / 255.
std::uint32_t coverage_color(std::uint32_t color, std::uint32_t coverage);
}  // namespace detail

}  // namespace fenmoor::text_layout
