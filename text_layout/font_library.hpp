#pragma once
// The font library: the process-wide registry of loaded fonts (one per font file name) and font
// maps (one per map name), with the folders they are read from. It is built on first use, grows as
// text is laid out, and is emptied at shutdown.
//
// Main thread only.

#include <string>
#include <unordered_map>

#include "core/managed_object.hpp"
#include "text_layout/font_map.hpp"
#include "text_layout/freetype_font.hpp"
#include "util/fs/path.hpp"

namespace fenmoor::text_layout {

class font_library {
public:
  // The process-wide library, built on the first call from the project path as it is then.
  static font_library& instance();

  font_library(const font_library&) = delete;
  font_library& operator=(const font_library&) = delete;
  ~font_library();

  // The font of a file name (without extension; "/" for subfolders of "font_src"), loaded on
  // first request from "<name>.ttf", else "<name>.otf". A failed load leaves no font cached, so
  // the next request reads again; file_not_found of the ".otf" name and FreeType errors propagate.
  gc_ptr<freetype_font> get_font(const std::string& name);

  // Releases every cached font, then every cached map.
  void clear();

  fs::path font_src;   // the project path with "font_src" appended
  fs::path font_maps;  // the project path with "font_maps" appended
  std::unordered_map<std::string, gc_ptr<freetype_font>> font_cache;
  std::unordered_map<std::string, gc_ptr<font_map>> map_cache;

private:
  font_library();
};

}  // namespace fenmoor::text_layout

namespace fenmoor::tallow {

// The font map for user-interface text: "OpenDyslexic-Bold" while the setting "dyslexic-font" is
// on, else "DejaVuSans-Bold-NoMono" for sans text and "DejaVuSerif-Bold-NoMono" otherwise. The
// setting is read on every call.
gc_ptr<text_layout::font_map> get_ui_font_map(bool sans);

// Loads both user-interface font maps of the current setting (and their fonts) unless they are
// loaded, so that the first caption or key cap drawn in play reads no font file. A map that fails
// to load is left unloaded: its first use loads it and reports the failure as before.
void preload_ui_font_maps();

}  // namespace fenmoor::tallow
