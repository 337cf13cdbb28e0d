#pragma once
// Fonts opened with FreeType, and their sized instances.
//
// A freetype_font is one font file: its bytes, one FreeType face read from them, a cache of
// instances and a cache of glyph pictures. A freetype_font_instance is that font at one pixel size under one key of
// synthesized style bits; it carries the vertical metrics of line layout and decoration drawing and, once shaping needs
// it, a HarfBuzz font.
//
// All instances of a font share the one face, whose current pixel size is therefore shared state:
// every use of the face that depends on the size calls select() with the instance's size first.
// Looking up a character's glyph index needs no size.
//
// Every font holds a counted reference to the one FreeType library handle; the library is shut
// down with the last font and started again by the next one.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/managed_object.hpp"
#include "util/multi_array.hpp"

struct FT_LibraryRec_;
struct FT_FaceRec_;
struct hb_font_t;

namespace fenmoor::text_layout {

class freetype_font_instance;

// The shared FreeType library handle: a counted reference to a heap cell holding the FT_Library.
using freetype_library = std::shared_ptr<FT_LibraryRec_*>;

// The live library handle, or a new one when no font holds one. Throws error "Unable to load
// freetype library" when FreeType cannot start.
freetype_library get_library();

// The ink of one glyph: 8-bit coverage (0 none, 255 full) over a pixel box relative to the glyph
// origin on the baseline, x to the right, y downwards. Empty for a glyph without ink.
using glyph_coverage = multi_array<std::uint8_t, 2>;

class freetype_font : public managed_object {
public:
  // Copies the font file's bytes and opens its first face. Throws error "Unable to load font"
  // when FreeType cannot read the bytes as a font.
  explicit freetype_font(const std::string& file_bytes);
  ~freetype_font() override;

  freetype_font(const freetype_font&) = delete;
  freetype_font& operator=(const freetype_font&) = delete;

  // Makes size the face's current pixel size; nothing when it already is. The style has no
  // effect. A size FreeType refuses throws std::bad_alloc (and is not retried by the next select
  // of the same size).
  void select(int size, std::uint8_t style = 0);

  // The instance for {size, style}, created and cached on first request.
  gc_ptr<freetype_font_instance> get_instance(int size, std::uint8_t style);

  // The face's glyph index for a code point; 0 when the font has no glyph for it.
  unsigned glyph_index_of(char32_t code_point) const;

  // The coverage of a glyph at a pixel size, rendered anew on every call. A glyph that FreeType
  // cannot load logs "Unable to load glyph %s." and gives an empty coverage.
  glyph_coverage render_glyph(unsigned glyph_index, int size);

  // render_glyph's coverage of the glyph at the size, rendered on the first request and kept: the
  // picture depends on the face, the glyph and the pixel size alone (the load flags are fixed and
  // the style bits draw nothing). Valid until the next call. The kept pictures are bounded by
  // glyph_cache_byte_limit: past it, they are all dropped and rendered again as asked for (a
  // glyph FreeType cannot load is logged again then).
  const glyph_coverage& glyph(unsigned glyph_index, int size);
  // About four thousand glyphs at 16 pixels, more than a language's text uses at a few sizes.
  static constexpr std::size_t glyph_cache_byte_limit = std::size_t{1} << 20;
  // The bytes the kept pictures count: their coverage and a fixed amount each.
  std::size_t glyph_cache_bytes() const noexcept { return glyph_bytes; }

  // Hands every cached instance to the visitor; an entry whose reference the visitor cleared
  // leaves the cache.
  void visit_references(reference_visitor visitor) override;

  struct instance_key {
    int size;
    std::uint8_t style;
    friend bool operator==(const instance_key&, const instance_key&) = default;
  };
  struct instance_key_hash {
    std::size_t operator()(const instance_key& k) const noexcept {
      return std::hash<long long>{}((static_cast<long long>(k.size) << 8) | k.style);
    }
  };

  freetype_library library;
  std::string data;  // the face reads from these bytes
  FT_FaceRec_* face = nullptr;
  int current_size = 0;  // 0: none set yet
  std::unordered_map<instance_key, gc_ptr<freetype_font_instance>, instance_key_hash> instances;

private:
  // Kept pictures by (size << 32) | glyph index.
  std::unordered_map<std::uint64_t, glyph_coverage> glyphs;
  std::size_t glyph_bytes = 0;
};

class freetype_font_instance : public managed_object {
public:
  // Computes the metrics from the font's face at the given size.
  freetype_font_instance(const gc_ptr<freetype_font>& font, int size, std::uint8_t style);
  ~freetype_font_instance() override;

  // The HarfBuzz font over the face, made on first use and kept. Callers select the instance's
  // size on the font before using it.
  hb_font_t* get_hb_font();

  // Visits `font`.
  void visit_references(reference_visitor visitor) override;
  // Drops the HarfBuzz font before the reference to the font whose face it reads.
  void finalize() override;

  gc_ptr<freetype_font> font;
  int size = 0;
  // The requested italic/bold/monospace bits that the font's style value lacked: part of the
  // instance's identity only, nothing is drawn differently because of them.
  std::uint8_t style = 0;
  int ascent = 0;              // pixels above the baseline
  int descent = 0;             // pixels below the baseline, positive
  int underline_position = 0;  // top of the underline, below the baseline
  int underline_bottom = 0;
  int strike_position = 0;  // top of the strike-through line (negative: above the baseline)
  int strike_bottom = 0;
  int line_height = 0;  // the face's line spacing
  std::shared_ptr<hb_font_t> hb_font;
};

}  // namespace fenmoor::text_layout
