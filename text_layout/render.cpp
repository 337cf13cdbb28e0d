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
    if (!target.contains(x, y)) return;
    std::uint32_t& d = target(x, y);
    d = detail::blend_pixel(d, source);
}

void fill_box(pixel_image& target, const box<int, 2>& area, std::uint32_t color) {
    for (int y = area.min.y; y < area.max.y; ++y)
        for (int x = area.min.x; x < area.max.x; ++x) blend(target, x, y, color);
}

}  // namespace

std::uint32_t detail::blend_pixel(std::uint32_t d, std::uint32_t source) {
    const std::uint32_t s = source >> 24;
    if (s == 0) return source;
    if (s == 255) return d;
    const auto channel = [&](int shift) {
        // A colour that is not premultiplied could exceed 255 here; keep it in its byte.
        return std::min<std::uint32_t>(div255(((d >> shift) & 0xFF) * s) + ((source >> shift) & 0xFF), 255) << shift;
    };
    return (div255((d >> 24) * s) << 24) | channel(16) | channel(8) | channel(0);
}

std::uint32_t detail::coverage_color(std::uint32_t color, std::uint32_t coverage) {
    const std::uint32_t alpha = div255(coverage * (255 - (color >> 24)));
    const std::uint32_t r = div255(coverage * ((color >> 16) & 0xFF));
    const std::uint32_t g = div255(coverage * ((color >> 8) & 0xFF));
    const std::uint32_t b = div255(coverage * (color & 0xFF));
    return ((255 - alpha) << 24) | (r << 16) | (g << 8) | b;
}

void run::draw(pixel_image& target, const vector<int, 2>& pen, const qstring& highlight_tag, int visible_count) {
    if (width == 0) shape();
    const bool underlined = (!highlight_tag.empty() && tag == highlight_tag) || (decoration & style_bit::underline);
    const bool struck = (decoration & style_bit::strike_through) != 0;
    for (const glyph& g : glyphs) {
        if (visible_count >= 0 && g.char_index >= visible_count) continue;
        if (g.glyph_index == no_glyph) continue;
        const freetype_font_instance& instance = *g.font;
        const glyph_coverage coverage = instance.font->render_glyph(g.glyph_index, instance.size);
        const box<int, 2>& area = coverage.bounds();
        for (int cy = area.min.y; cy < area.max.y; ++cy) {
            for (int cx = area.min.x; cx < area.max.x; ++cx) {
                const std::uint32_t c = coverage(cx, cy);
                if (c == 0) continue;
                blend(target, pen.x + g.x + cx, pen.y + g.y + cy, detail::coverage_color(g.color, c));
            }
        }
        if (underlined)
            fill_box(target,
                     box<int, 2>{{pen.x + g.pen_start, pen.y + instance.underline_position},
                                 {pen.x + g.pen_end, pen.y + instance.underline_bottom}},
                     g.color);
        if (struck)
            fill_box(target,
                     box<int, 2>{{pen.x + g.pen_start, pen.y + instance.strike_position},
                                 {pen.x + g.pen_end, pen.y + instance.strike_bottom}},
                     g.color);
    }
}

glasswing::bitmap laid_out_text::render_revealed(const qstring& highlight_tag, int visible_count, bool left_aligned) {
    pixel_image target(bounds, glasswing::transparent_pixel);
    int y = baseline;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        line& l = lines[i];
        int x = 0;
        if (!left_aligned) {
            const box<int, 2> line_box = l.runs.empty() ? box<int, 2>{} : l.bounds();
            x = std::max(0, bounds.center().x - line_box.center().x - 1);
        }
        l.visual_order();
        for (const int index : l.order) {
            run& r = l.runs[static_cast<std::size_t>(index)];
            r.draw(target, {x, y}, highlight_tag, visible_count);
            x += r.shaped_width();
        }
        if (i + 1 < lines.size()) {
            int advance = 0;
            for (const run& r : l.runs) advance = std::max(advance, static_cast<int>(r.line_advance));
            for (const run& r : lines[i + 1].runs) advance = std::max(advance, static_cast<int>(r.line_advance));
            y += advance;
        }
    }
    return glasswing::bitmap::from_image(target);
}

glasswing::bitmap laid_out_text::render(const qstring& highlight_tag, bool left_aligned) {
    return render_revealed(highlight_tag, -1, left_aligned);
}

}  // namespace fenmoor::text_layout
