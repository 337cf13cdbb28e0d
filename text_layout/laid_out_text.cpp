// Construction, measuring and shrink-to-fit of laid-out text; line and run geometry.

#include "text_layout/laid_out_text.hpp"

#include <algorithm>

namespace fenmoor::text_layout {

namespace {

// The smallest size shrink-to-fit goes down to.
constexpr int smallest_size = 8;

// The largest line advance among the runs of both lines (0 when neither has runs).
int advance_between(const line& a, const line& b) {
  int advance = 0;
  for (const run& r : a.runs) advance = std::max(advance, static_cast<int>(r.line_advance));
  for (const run& r : b.runs) advance = std::max(advance, static_cast<int>(r.line_advance));
  return advance;
}

}  // namespace

// Lays the text out, measures it and, while it overflows, starts over one size smaller. A limit of
// 0 leaves that direction unbounded. From size 10, text that never fits is tried at 10, 9 and 8
// and stays at 8, overflowing.
laid_out_text::laid_out_text(const std::string& text, const text_format& f, vector<int, 2> max)
    : format(f), max_size(max) {
  if (text.empty()) return;
  for (;;) {
    lay_out(text);
    // measure() reads the first and the last line, so it must not run without lines.
    if (lines.empty()) return;
    measure();
    const bool fits = (max_size.x == 0 || width <= max_size.x) && (max_size.y == 0 || height <= max_size.y);
    if (fits || format.size <= smallest_size) return;
    --format.size;
    --format.alternate_size;
    reset_layout();
  }
}

void laid_out_text::lay_out(const std::string& text) {
  const char* pos = text.data();
  const char* const end = text.data() + text.size();
  while (pos != end) add_paragraph(pos, end);
}

void laid_out_text::reset_layout() {
  lines.clear();
  bounds = {};
  width = 0;
  height = 0;
  baseline = 0;
  char_count = 0;
}

// Stacks the lines by baseline: the height is the first line's largest ascent, the advances
// between neighbours and the last line's largest descent. With ascent 12, one advance of 18 and
// descent 4, the baselines lie at 12 and 30 and the height is 34.
void laid_out_text::measure() {
  baseline = 0;
  for (const run& r : lines.front().runs) baseline = std::max(baseline, r.font->ascent);
  width = 0;
  height = baseline;
  int b = baseline;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    line& l = lines[i];
    int w = 0;
    if (!l.runs.empty()) {
      bounds |= l.bounds() + vector<int, 2>{0, b};
      w = l.width();
    }
    width = std::max(width, w);
    if (i + 1 < lines.size()) {
      const int a = advance_between(l, lines[i + 1]);
      height += a;
      b += a;
    }
  }
  int descent = 0;
  for (const run& r : lines.back().runs) descent = std::max(descent, r.font->descent);
  height += descent;
}

// ---- line ----

void line::visual_order() {
  // Equal counts are taken to mean that the order is already worked out, so run levels must be
  // final before the first call.
  if (order.size() == runs.size()) return;
  order.resize(runs.size());
  int highest = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    order[i] = static_cast<int>(i);
    highest = std::max(highest, static_cast<int>(runs[i].level));
  }
  // From the highest level down to 1, reverse every maximal stretch of runs at that level or
  // above.
  for (int k = highest; k >= 1; --k) {
    // Levels 0 1 2 2 1 give the order 0 1 3 2 4 after the pass for 2 and 0 4 2 3 1 after the pass
    // for 1.
    std::size_t i = 0;
    while (i < order.size()) {
      if (runs[static_cast<std::size_t>(order[i])].level < k) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < order.size() && runs[static_cast<std::size_t>(order[j])].level >= k) ++j;
      std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
}

box<int, 2> line::bounds() {
  // A run's x is the sum of the widths to its left, so the visual order must be known first.
  visual_order();
  box<int, 2> result{};
  int x = 0;
  bool first = true;
  for (const int index : order) {
    run& r = runs[static_cast<std::size_t>(index)];
    const box<int, 2> b = r.bounds();
    result = first ? b : result | (b + vector<int, 2>{x, 0});
    first = false;
    x += r.shaped_width();
  }
  return result;
}

int line::width() {
  int w = 0;
  for (run& r : runs) w += r.shaped_width();
  return w;
}

// ---- run ----

box<int, 2> run::bounds() {
  // Width 0 stands for not yet shaped, so a run that really measures 0 is shaped again on each
  // call.
  if (width == 0) shape();
  if (!font) return {};
  // Ascent and descent count even where no glyph has ink; ink that reaches outside them enlarges
  // the box.
  box<int, 2> result{{0, -font->ascent}, {width, font->descent}};
  const bool underlined = !tag.empty() || (decoration & style_bit::underline);
  const bool struck = (decoration & style_bit::strike_through) != 0;
  for (const glyph& g : glyphs) {
    if (g.glyph_index == no_glyph) continue;
    // Ink and decoration positions come from the glyph's own font instance, which need not be the
    // run's.
    const freetype_font_instance& instance = *g.font;
    const glyph_coverage& coverage = instance.font->glyph(g.glyph_index, instance.size);
    result |= coverage.bounds() + vector<int, 2>{g.x, g.y};
    if (underlined)
      result |= box<int, 2>{{g.pen_start, instance.underline_position}, {g.pen_end, instance.underline_bottom}};
    if (struck) result |= box<int, 2>{{g.pen_start, instance.strike_position}, {g.pen_end, instance.strike_bottom}};
  }
  return result;
}

// Puts a backslash before each code character: a/b becomes a\/b, and a backslash is itself
// doubled.
std::string literal_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Every code character is ASCII, so a byte test cannot split a multi-byte character.
    if (std::string_view("/*`_-^=[]\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace fenmoor::text_layout
