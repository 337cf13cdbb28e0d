/*
 * Finds fonts and font maps by name and keeps them for the whole process, reading files only on a
 * miss. Loading a map goes through load_font_map, which calls back into get_font for the fonts its
 * entries name, so maps share fonts through one cache. The user-interface helpers pick a map name
 * from the setting and the sans flag, then take the same route.
 */
#include "text_layout/font_library.hpp"

#include "core/garbage_collector.hpp"
#include "util/config.hpp"
#include "util/error.hpp"
#include "util/fs/project_path.hpp"

#include <exception>

namespace fenmoor::text_layout {

font_library& font_library::instance() {
  static font_library library;
  return library;
}

font_library::font_library() : font_src(fs::project_path()), font_maps(fs::project_path()) {
  font_src /= "font_src";
  font_maps /= "font_maps";
}

font_library::~font_library() = default;

gc_ptr<freetype_font> font_library::get_font(const std::string& name) {
  // A miss inserts a null entry, which tests false, so a name whose load failed is read again on
  // the next request.
  if (const gc_ptr<freetype_font>& cached = font_cache[name]) return cached;
  std::string bytes;
  try {
    bytes = fs::read(font_src, name + ".ttf");
  } catch (const file_not_found&) {
    bytes = fs::read(font_src, name + ".otf");
  }
  gc_ptr<freetype_font> font = gc_new<freetype_font>(bytes);
  font_cache[name] = font;
  return font;
}

void font_library::clear() {
  if (!font_cache.empty()) font_cache.clear();
  if (!map_cache.empty()) map_cache.clear();
}

}  // namespace fenmoor::text_layout

namespace fenmoor::tallow {

namespace {
const char* ui_font_map_name(bool sans) {
  const bool dyslexic = config::get_bool("dyslexic-font", false);
  return dyslexic ? "OpenDyslexic-Bold" : sans ? "DejaVuSans-Bold-NoMono" : "DejaVuSerif-Bold-NoMono";
}
}  // namespace

gc_ptr<text_layout::font_map> get_ui_font_map(bool sans) {
  return text_layout::load_font_map(text_layout::font_library::instance(), ui_font_map_name(sans));
}

void preload_ui_font_maps() {
  for (const bool sans : {true, false}) {
    std::string name;
    try {
      name = ui_font_map_name(sans);
      text_layout::font_library& library = text_layout::font_library::instance();
      if (const auto found = library.map_cache.find(name); found != library.map_cache.end() && found->second) continue;
      // load_font_map caches the map before reading its file, so without the erase below a failure
      // would leave a partial map that later calls return as it is.
      try {
        text_layout::load_font_map(library, name);
      } catch (const std::exception&) {
        // Left for the first use to load and report, as if no preload had been tried.
        library.map_cache.erase(name);
      }
    } catch (const std::exception&) {
      // No library or setting to read yet (no project path or settings): the first use reports it.
    }
  }
}

}  // namespace fenmoor::tallow
