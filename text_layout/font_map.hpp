#pragma once
// Font maps: for each style value, the fonts that serve text of that style, in fallback order.
//
// A font map is read from the text file "<map name>.txt" in the folder "font_maps" of the project
// path. The file is a list of entries, each a font file name (without extension, relative to the
// folder "font_src"; letters, digits, "-" and "/" only), optionally ":" and style words, then ";":
//
//     DejaVuSans-Bold;
//     DejaVuSans-BoldOblique: italic;
//     DejaVuSansMono-Bold: monospace bold;
//
// Whitespace (TAB, LF, VT, FF, CR, SPACE) may stand between tokens; there are no comments. The
// style words are "italic" (1), "bold" (2) and "monospace" (4); an entry's style value is the OR of
// its words (the longest word is taken at each position, so "bolditalic" is both). Every entry
// appends its font to the list of its style value, in file order: the first font of a list that
// has a glyph for a character draws it.
//
// Main thread only.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/managed_object.hpp"
#include "text_layout/freetype_font.hpp"

namespace fenmoor::text_layout {

class font_library;

class font_map : public managed_object {
public:
  using font_list = std::vector<gc_ptr<freetype_font>>;

  font_map() = default;
  ~font_map() override;

  // The fonts of a style value in fallback order; an empty list for a style no entry gave.
  const font_list& fonts(std::uint8_t style) const;

  // Visits nothing: fonts never refer back to a map, so no cycle passes through one.
  void visit_references(reference_visitor) override {}

  std::unordered_map<std::uint8_t, font_list> fonts_by_style;
};

// The font map of that name from the library's map cache, reading it on the first request. The
// map is cached before its file is read, so a load that ends early leaves a partial (or empty) map
// that later requests return as it is. A syntax error logs "Font map parse error." and keeps the
// entries before it; a missing map file or font file, unreadable text and FreeType failures throw.
gc_ptr<font_map> load_font_map(font_library& library, const std::string& name);

}  // namespace fenmoor::text_layout
