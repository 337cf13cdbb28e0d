#pragma once
// Shared set-up of the text layout tests: the collector runs, the project path is a fresh folder
// (font maps written by the tests, "font_src" holding links to Debian's DejaVu fonts) followed by
// the game's own data folder, and settings live in a folder of their own.
//
// Fonts in the test folder's "font_src": "Sans", "Bold", "Oblique", "Mono", "Serif" (DejaVu Sans,
// Sans Bold, Sans Oblique, Sans Mono, Serif), "sub/Serif" in a subfolder, "sans" (DejaVu Serif:
// names differ only in case), "OnlyOtf" (only as ".otf") and "Both" (".ttf" is DejaVu Sans, ".otf"
// DejaVu Serif).

#include <filesystem>
#include <string>

#include "text_layout/font_library.hpp"
#include "text_layout/laid_out_text.hpp"

namespace fenmoor::text_layout::testing {

// The folder behind the project path's first alternative.
const std::filesystem::path& project_folder();
// The system font file of a DejaVu face, e.g. "DejaVuSans.ttf".
std::filesystem::path dejavu(const std::string& file);
std::string read_file(const std::filesystem::path& file);

// Writes "font_maps/<name>.txt" in the project folder.
void put_font_map(const std::string& name, const std::string& text);
// Writes a font map under a name not used before and returns that name.
std::string put_unique_font_map(const std::string& text);

gc_ptr<freetype_font> font(const std::string& name);
// A text format over a new font map of the given text, size 16, alternate size 24, white text,
// highlight colour 0x0000FFFF, tag colour 0x00FF0000.
text_format format_for(const std::string& map_text, int size = 16);
// The usual test map: "Sans;", "Bold: bold;", "Oblique: italic;", "Mono: monospace;".
text_format sans_format(int size = 16);

}  // namespace fenmoor::text_layout::testing
