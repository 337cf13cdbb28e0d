#include "text_layout/freetype_font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <cstdlib>
#include <new>

#include "core/garbage_collector.hpp"
#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::text_layout {

namespace {

std::weak_ptr<FT_LibraryRec_*>& current_library() {
  static std::weak_ptr<FT_LibraryRec_*> library;
  return library;
}

void shut_down_library(FT_LibraryRec_** cell) {
  if (FT_Done_FreeType(*cell) != 0) log_error("Unable to shut down freetype library");
  delete cell;
}

// 26.6 fixed point to whole pixels, rounded up.
int ceil_26_6(FT_Pos v) { return static_cast<int>((v + 63) >> 6); }

}  // namespace

freetype_library get_library() {
  if (freetype_library live = current_library().lock()) return live;
  auto* cell = new FT_LibraryRec_*(nullptr);
  if (FT_Init_FreeType(cell) != 0) {
    delete cell;
    FENMOOR_THROW(error("Unable to load freetype library"));
  }
  // Should the control block fail to allocate, shared_ptr runs the deleter on the cell itself.
  freetype_library handle(cell, shut_down_library);
  current_library() = handle;
  return handle;
}

// ---- freetype_font ----

freetype_font::freetype_font(const std::string& file_bytes) : library(get_library()), data(file_bytes) {
  FT_Face opened = nullptr;
  if (FT_New_Memory_Face(*library, reinterpret_cast<const FT_Byte*>(data.data()), static_cast<FT_Long>(data.size()), 0,
                         &opened) != 0)
    FENMOOR_THROW(error("Unable to load font"));
  face = opened;
}

freetype_font::~freetype_font() {
  // Instances still cached here no longer refer to this font (they would keep it alive); their
  // HarfBuzz fonts go before the face they were made on.
  instances.clear();
  if (face) FT_Done_Face(face);
  face = nullptr;
}

void freetype_font::select(int size, std::uint8_t) {
  if (size == current_size) return;
  current_size = size;
  if (FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(size), static_cast<FT_UInt>(size)) != 0) throw std::bad_alloc();
}

gc_ptr<freetype_font_instance> freetype_font::get_instance(int size, std::uint8_t style) {
  gc_ptr<freetype_font_instance>& entry = instances[instance_key{size, style}];
  if (entry) return entry;
  select(size, style);
  gc_ptr<freetype_font_instance> made = gc_new<freetype_font_instance>(gc_ptr<freetype_font>(this), size, style);
  // The reference may have moved if the collection that registering can start changed the map.
  gc_ptr<freetype_font_instance>& slot = instances[instance_key{size, style}];
  slot = made;
  return made;
}

unsigned freetype_font::glyph_index_of(char32_t code_point) const {
  return FT_Get_Char_Index(face, static_cast<FT_ULong>(code_point));
}

glyph_coverage freetype_font::render_glyph(unsigned glyph_index, int size) {
  select(size);
  if (FT_Load_Glyph(face, glyph_index, FT_LOAD_RENDER) != 0) {
    log_error("Unable to load glyph %s.", glyph_index);
    return {};
  }
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& b = slot->bitmap;
  const int w = static_cast<int>(b.width);
  const int h = static_cast<int>(b.rows);
  if (w == 0 || h == 0 || !b.buffer) return {};
  const bool gray = b.pixel_mode == FT_PIXEL_MODE_GRAY;
  const bool mono = b.pixel_mode == FT_PIXEL_MODE_MONO;
  // Outline fonts render 8-bit gray; a bitmap font may give one bit per pixel. Other layouts
  // (colour, sub-pixel) are never asked for and are not read.
  if (!gray && !mono) return {};

  glyph_coverage coverage(box<int, 2>{{0, 0}, {w, h}});
  const int stride = std::abs(b.pitch);
  for (int y = 0; y < h; ++y) {
    // Rows top to bottom; with a negative pitch the top row is the last one in memory.
    const unsigned char* row = b.buffer + static_cast<std::ptrdiff_t>(b.pitch >= 0 ? y : h - 1 - y) * stride;
    for (int x = 0; x < w; ++x) coverage(x, y) = gray ? row[x] : ((row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0);
  }
  const int bx = ceil_26_6(slot->metrics.horiBearingX);
  const int by = ceil_26_6(slot->metrics.horiBearingY);
  coverage.set_bounds(box<int, 2>{{bx, -by}, {bx + w, -by + h}});
  return coverage;
}

const glyph_coverage& freetype_font::glyph(unsigned glyph_index, int size) {
  // What a kept picture counts besides its coverage: its key, node and array header.
  constexpr std::size_t per_glyph = 96;
  const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(size)) << 32) | glyph_index;
  if (const auto found = glyphs.find(key); found != glyphs.end()) return found->second;
  glyph_coverage made = render_glyph(glyph_index, size);
  const std::size_t b = per_glyph + made.size();
  if (glyph_bytes + b > glyph_cache_byte_limit) {
    glyphs.clear();
    glyph_bytes = 0;
  }
  glyph_bytes += b;
  return glyphs.emplace(key, std::move(made)).first->second;
}

void freetype_font::visit_references(reference_visitor visitor) {
  for (auto it = instances.begin(); it != instances.end();) {
    gc_ptr<freetype_font_instance> temporary = it->second;
    visitor(temporary);
    if (!temporary && it->second)
      it = instances.erase(it);
    else
      ++it;
  }
}

// ---- freetype_font_instance ----

freetype_font_instance::freetype_font_instance(const gc_ptr<freetype_font>& f, int s, std::uint8_t st)
    : font(f), size(s), style(st) {
  font->select(size);
  const FT_Face face = font->face;
  const FT_Fixed y_scale = face->size ? face->size->metrics.y_scale : 0;
  const auto scaled = [&](FT_Short v) { return FT_MulFix(v, y_scale); };
  const int units = face->units_per_EM;
  if (units > 0) {
    ascent = static_cast<int>(static_cast<float>(static_cast<long>(face->ascender) * size) / static_cast<float>(units));
    descent =
        static_cast<int>(static_cast<float>(-(static_cast<long>(face->descender) * size)) / static_cast<float>(units));
  } else if (face->size) {
    // A font without outlines has no design units: take its size's own metrics.
    ascent = ceil_26_6(face->size->metrics.ascender);
    descent = -static_cast<int>(face->size->metrics.descender >> 6);
  }
  int thickness = static_cast<int>(scaled(face->underline_thickness) >> 6);
  if (thickness <= 0) thickness = 1;
  underline_position = -static_cast<int>(scaled(face->underline_position) >> 6);
  underline_bottom = underline_position + thickness;
  strike_position = -((ascent - descent + 1) / 2);
  strike_bottom = strike_position + thickness;
  if (units > 0)
    line_height = ceil_26_6(scaled(face->height));
  else if (face->size)
    line_height = ceil_26_6(face->size->metrics.height);
}

freetype_font_instance::~freetype_font_instance() = default;

hb_font_t* freetype_font_instance::get_hb_font() {
  if (!hb_font) {
    font->select(size);
    hb_font_t* made = hb_ft_font_create(font->face, nullptr);
    hb_font = std::shared_ptr<hb_font_t>(made, hb_font_destroy);
  }
  return hb_font.get();
}

void freetype_font_instance::visit_references(reference_visitor visitor) { visitor(font); }

void freetype_font_instance::finalize() {
  hb_font.reset();
  managed_object::finalize();
}

}  // namespace fenmoor::text_layout
