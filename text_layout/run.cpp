// Glyph lookup, runs and shaping.

#include <hb.h>

#include <memory>

#include "text_layout/laid_out_text.hpp"
#include "util/log.hpp"

namespace fenmoor::text_layout {

namespace {

constexpr std::uint8_t font_style_bits = style_bit::italic | style_bit::bold | style_bit::monospace;
constexpr std::uint8_t decoration_bits = style_bit::underline | style_bit::strike_through;

struct buffer_deleter {
  void operator()(hb_buffer_t* b) const noexcept { hb_buffer_destroy(b); }
};

// The first font that has a glyph for the code point, trying the style values from the requested
// one down to 0 that ask for nothing beyond it (for 6: 6, 4, 2, 0). Its style value goes to found.
freetype_font* find_font(const font_map* map, char32_t code_point, std::uint8_t requested, std::uint8_t& found) {
  if (!map) return nullptr;
  for (int s = requested; s >= 0; --s) {
    if ((s & ~requested) != 0) continue;
    for (const gc_ptr<freetype_font>& font : map->fonts(static_cast<std::uint8_t>(s))) {
      if (font && font->glyph_index_of(code_point) != 0) {
        found = static_cast<std::uint8_t>(s);
        return font.get();
      }
    }
  }
  return nullptr;
}

}  // namespace

void line::add_character(char32_t code_point, const laid_out_text& owner, std::uint8_t style, int level,
                         const qstring& tag, int index) {
  if (!runs.empty() && runs.back().add_character(code_point, owner, style, level, tag, index)) return;
  runs.emplace_back();
  runs.back().add_character(code_point, owner, style, level, tag, index);
  // A character that no font can show leaves no trace, not even an empty run.
  if (runs.back().text.empty()) runs.pop_back();
}

bool run::add_character(char32_t code_point, const laid_out_text& owner, std::uint8_t style, int lvl,
                        const qstring& character_tag, int index) {
  const text_format& f = owner.format;
  const int pixel_size = (style & style_bit::alternate_size) ? f.alternate_size : f.size;
  const std::uint8_t requested = style & font_style_bits;

  std::uint8_t found_style = 0;
  freetype_font* chosen = find_font(f.font_map.get(), code_point, requested, found_style);
  if (!chosen) {
    log_error("No font found for character U%08x", static_cast<std::uint32_t>(code_point));
    return true;
  }
  gc_ptr<freetype_font_instance> instance =
      chosen->get_instance(pixel_size, static_cast<std::uint8_t>(requested & ~found_style));

  std::uint32_t c = (style & style_bit::highlight) ? f.highlight_color : f.color;
  if (!character_tag.empty()) c = f.tag_color;
  const int advance = f.line_advance != 0 ? f.line_advance : instance->line_height;
  const std::uint8_t deco = style & decoration_bits;

  if (!text.empty()) {
    if (font != instance || level != lvl || tag != character_tag || decoration != deco || line_advance != advance)
      return false;
  }
  text.push_back(static_cast<std::int32_t>(code_point));
  colors.push_back(c);
  indices.push_back(index);
  if (text.size() == 1) {
    tag = character_tag;
    decoration = deco;
    font = std::move(instance);
    level = lvl;
    line_advance = advance;
  }
  glyphs.clear();
  width = 0;
  return true;
}

void run::shape() {
  std::unique_ptr<hb_buffer_t, buffer_deleter> buffer(hb_buffer_create());
  hb_buffer_set_content_type(buffer.get(), HB_BUFFER_CONTENT_TYPE_UNICODE);
  for (std::size_t i = 0; i < text.size(); ++i)
    hb_buffer_add(buffer.get(), static_cast<hb_codepoint_t>(text[i]), static_cast<unsigned>(i));
  hb_buffer_guess_segment_properties(buffer.get());
  // The bidirectional level decides the direction, whatever the script suggests.
  hb_buffer_set_direction(buffer.get(), (level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);

  glyphs.clear();
  width = 0;
  if (!font) return;
  font->font->select(font->size);
  hb_shape(font->get_hb_font(), buffer.get(), nullptr, 0);

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), nullptr);
  glyphs.reserve(count);
  int pen = 0;
  for (unsigned k = 0; k < count; ++k) {
    const hb_glyph_info_t& info = infos[k];
    const hb_glyph_position_t& q = positions[k];
    // Clusters are the character positions given above; HarfBuzz never invents others.
    const std::size_t cluster = info.cluster < text.size() ? info.cluster : 0;
    glyph g;
    // 26.6 values, each division truncating toward zero; HarfBuzz's y axis points up.
    g.x = pen + q.x_offset / 64;
    g.y = -(q.y_offset / 64);
    g.glyph_index = info.codepoint;
    g.color = colors[cluster];
    g.char_index = indices[cluster];
    g.pen_start = pen;
    pen += q.x_advance / 64;
    g.pen_end = pen;
    g.font = font;
    glyphs.push_back(std::move(g));
  }
  width = pen;
}

int run::shaped_width() {
  if (width == 0) shape();
  return width;
}

}  // namespace fenmoor::text_layout
