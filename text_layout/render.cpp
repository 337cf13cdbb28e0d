// Drawing laid-out text into bitmaps.

#include <algorithm>

#include "glasswing/pixel.hpp"
#include "text_layout/laid_out_text.hpp"

namespace fenmoor::text_layout {

namespace {

using glasswing::div255;

// Points outside the target are left alone: measuring makes the target cover everything that
// drawing touches, so this never drops ink of a consistent layout.
void blend(pixel_image& target, int x, int y, std::uint32_t source) {
  // Coordinates here are layout pixels, which may be negative; the image is indexed by its own
  // bounds, so no offset is applied.
  if (!target.contains(x, y)) return;
  std::uint32_t& d = target(x, y);
  d = detail::blend_pixel(d, source);
}

void fill_box(pixel_image& target, const box<int, 2>& area, std::uint32_t color) {
  for (int y = area.min.y; y < area.max.y; ++y)
    for (int x = area.min.x; x < area.max.x; ++x) blend(target, x, y, color);
}

}  // namespace

// Half-transparent white 0x807F7F7F over opaque white 0x00FFFFFF gives 255 * 128 / 255 + 127 = 255
// in each colour channel and 0 * 128 / 255 = 0 on top, so the pixel stays opaque white.
std::uint32_t detail::blend_pixel(std::uint32_t d, std::uint32_t source) {
  const std::uint32_t s = source >> 24;
  if (s == 0) return source;
  if (s == 255) return d;
  const auto channel = [&](int shift) {
    // A colour that is not premultiplied could exceed 255 here; keep it in its byte.
    return std::min<std::uint32_t>(div255(((d >> shift) & 0xFF) * s) + ((source >> shift) & 0xFF), 255) << shift;
  };
  // The top byte needs no clamp: two values up to 255 multiplied and divided by 255 stay within
  // 255.
  return (div255((d >> 24) * s) << 24) | channel(16) | channel(8) | channel(0);
}

// The top byte of a colour is a transparency, so it is turned into an alpha, scaled and turned
// back. White 0x00FFFFFF at coverage 128 becomes 0x7F808080, still premultiplied as blend_pixel
// expects.
std::uint32_t detail::coverage_color(std::uint32_t color, std::uint32_t coverage) {
  const std::uint32_t alpha = div255(coverage * (255 - (color >> 24)));
  const std::uint32_t r = div255(coverage * ((color >> 16) & 0xFF));
  const std::uint32_t g = div255(coverage * ((color >> 8) & 0xFF));
  const std::uint32_t b = div255(coverage * (color & 0xFF));
  return ((255 - alpha) << 24) | (r << 16) | (g << 8) | b;
}

void run::draw(pixel_image& target, const vector<int, 2>& pen, const qstring& highlight_tag, int visible_count,
               int from_count, box<int, 2>* changed) {
  // A width of 0 marks glyphs that are missing or out of date. A run whose advances add up to 0 is
  // therefore shaped again on each call, with the same result.
  if (width == 0) shape();
  const bool underlined = (!highlight_tag.empty() && tag == highlight_tag) || (decoration & style_bit::underline);
  const bool struck = (decoration & style_bit::strike_through) != 0;
  // Clips to the target before merging. An empty box means nothing drawn yet and is replaced,
  // because merging with it would pull its corner into the result.
  const auto touched = [&](const box<int, 2>& b) {
    if (!changed) return;
    const box<int, 2> in = intersection(b, target.bounds());
    if (in.empty()) return;
    *changed = changed->empty() ? in
                                : box<int, 2>{{std::min(changed->min.x, in.min.x), std::min(changed->min.y, in.min.y)},
                                              {std::max(changed->max.x, in.max.x), std::max(changed->max.y, in.max.y)}};
  };
  for (const glyph& g : glyphs) {
    // A ligature carries the index of its first character: one made of characters 4 and 5 appears
    // whole once visible_count is 5.
    if (visible_count >= 0 && g.char_index >= visible_count) continue;
    if (g.char_index < from_count) continue;
    if (g.glyph_index == no_glyph) continue;
    const freetype_font_instance& instance = *g.font;
    const glyph_coverage& coverage = instance.font->glyph(g.glyph_index, instance.size);
    const box<int, 2>& area = coverage.bounds();
    for (int cy = area.min.y; cy < area.max.y; ++cy) {
      for (int cx = area.min.x; cx < area.max.x; ++cx) {
        const std::uint32_t c = coverage(cx, cy);
        if (c == 0) continue;
        blend(target, pen.x + g.x + cx, pen.y + g.y + cy, detail::coverage_color(g.color, c));
      }
    }
    touched(
        {{pen.x + g.x + area.min.x, pen.y + g.y + area.min.y}, {pen.x + g.x + area.max.x, pen.y + g.y + area.max.y}});
    if (underlined) {
      // Each glyph draws its own piece of the bar, so the bar is revealed along with the text. A
      // piece starts where the previous one ended, which avoids gaps and blending a translucent
      // colour twice.
      const box<int, 2> bar{{pen.x + g.pen_start, pen.y + instance.underline_position},
                            {pen.x + g.pen_end, pen.y + instance.underline_bottom}};
      fill_box(target, bar, g.color);
      touched(bar);
    }
    if (struck) {
      const box<int, 2> bar{{pen.x + g.pen_start, pen.y + instance.strike_position},
                            {pen.x + g.pen_end, pen.y + instance.strike_bottom}};
      fill_box(target, bar, g.color);
      touched(bar);
    }
  }
}

template <class F>
void laid_out_text::for_each_run(bool left_aligned, F each) {
  int y = baseline;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    line& l = lines[i];
    int x = 0;
    if (!left_aligned) {
      const box<int, 2> line_box = l.runs.empty() ? box<int, 2>{} : l.bounds();
      // With a text centre of 100 and a line centre of 40 the line starts at 59; the lower limit
      // of 0 keeps a wide line from starting left of the origin.
      x = std::max(0, bounds.center().x - line_box.center().x - 1);
    }
    // Must run before the loop, which trusts the cached order to have one entry per run.
    l.visual_order();
    for (const int index : l.order) {
      run& r = l.runs[static_cast<std::size_t>(index)];
      each(r, vector<int, 2>{x, y});
      x += r.shaped_width();
    }
    if (i + 1 < lines.size()) {
      // The step down is the largest advance found in this line or the next: 20 followed by 28
      // moves the baseline by 28.
      int advance = 0;
      for (const run& r : l.runs) advance = std::max(advance, static_cast<int>(r.line_advance));
      for (const run& r : lines[i + 1].runs) advance = std::max(advance, static_cast<int>(r.line_advance));
      y += advance;
    }
  }
}

glasswing::bitmap laid_out_text::render_revealed(const qstring& highlight_tag, int visible_count, bool left_aligned) {
  pixel_image target(bounds, glasswing::transparent_pixel);
  for_each_run(left_aligned,
               [&](run& r, const vector<int, 2>& pen) { r.draw(target, pen, highlight_tag, visible_count); });
  return glasswing::bitmap::from_image(std::move(target));
}

// Works in two passes over the same run order, first checking and then drawing, so a false result
// leaves the target untouched.
bool laid_out_text::reveal_more(pixel_image& target, const qstring& highlight_tag, int drawn_count, int visible_count,
                                bool left_aligned, box<int, 2>& changed) {
  changed = box<int, 2>{};
  // A negative drawn_count means everything is already drawn, so only a request for everything
  // matches.
  if (drawn_count < 0) return visible_count < 0;
  if (visible_count >= 0 && visible_count < drawn_count) return false;
  // Blending over is not commutative: the picture is the same only when every glyph now revealed
  // is drawn after every glyph already drawn (not so in a right-to-left run, for one).
  bool revealed_seen = false, in_order = true;
  for_each_run(left_aligned, [&](run& r, const vector<int, 2>&) {
    // The callback runs before for_each_run asks for the width, so the glyphs may not exist until
    // this call shapes them.
    r.shaped_width();
    for (const glyph& g : r.glyphs) {
      if (g.glyph_index == no_glyph || (visible_count >= 0 && g.char_index >= visible_count)) continue;
      // A right-to-left run of characters 0 to 2 is drawn as 2, 1, 0. Going from 1 character to 2
      // meets the new glyph 1 before the drawn glyph 0, so the order check fails.
      if (g.char_index >= drawn_count)
        revealed_seen = true;
      else if (revealed_seen)
        in_order = false;
    }
  });
  if (!in_order) return false;
  if (!revealed_seen) return true;
  for_each_run(left_aligned, [&](run& r, const vector<int, 2>& pen) {
    r.draw(target, pen, highlight_tag, visible_count, drawn_count, &changed);
  });
  return true;
}

glasswing::bitmap laid_out_text::render(const qstring& highlight_tag, bool left_aligned) {
  return render_revealed(highlight_tag, -1, left_aligned);
}

}  // namespace fenmoor::text_layout
