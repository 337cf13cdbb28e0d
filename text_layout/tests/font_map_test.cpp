// Font map files, the font library's caches and the choice of the user-interface font map.

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "text_layout/font_library.hpp"
#include "text_layout/font_map.hpp"
#include "text_layout/tests/test_support.hpp"
#include "util/config.hpp"
#include "util/error.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::text_layout {
namespace {

using testing::font;
using testing::put_font_map;
using testing::put_unique_font_map;

font_library& library() { return font_library::instance(); }

// A map's content as font names per style value, names found by the fonts' identity.
using map_content = std::map<int, std::vector<std::string>>;

map_content content_of(const font_map& m, const std::vector<std::string>& known_names) {
  map_content result;
  for (const auto& [style, fonts] : m.fonts_by_style) {
    auto& names = result[style];
    for (const auto& f : fonts) {
      std::string name = "?";
      for (const auto& n : known_names)
        if (font(n) == f) name = n;
      names.push_back(name);
    }
  }
  return result;
}

int parse_errors(const fenmoor::testing::recording_logger& log) {
  int count = 0;
  for (const auto& [level, line] : log.snapshot())
    if (level == log_level::err && line.find("Font map parse error.") != std::string::npos) ++count;
  return count;
}

TEST(font_map, reads_entries_and_style_words) {
  const std::vector<std::string> names = {"Sans", "Bold", "Oblique", "Mono", "sub/Serif", "sans"};
  struct example {
    const char* text;
    map_content expected;
    bool parse_error;
  };
  const example examples[] = {
      {"", {}, false},
      {" \t\r\n\v\f", {}, true},
      {"Sans;\n\n  \t", {{0, {"Sans"}}}, false},
      {"Sans;Bold:;", {{0, {"Sans", "Bold"}}}, false},
      {"  Sans  :  bold   italic  ;  ", {{3, {"Sans"}}}, false},
      {"Sans: bold bold;", {{2, {"Sans"}}}, false},
      {"Sans:monospacebold;Bold:bolditalic;", {{6, {"Sans"}}, {3, {"Bold"}}}, false},
      {"Mono: monospace; Sans; Bold: monospace; Sans: monospace;",
       {{4, {"Mono", "Bold", "Sans"}}, {0, {"Sans"}}},
       false},
      {"sub/Serif: italic; sans; Sans;", {{1, {"sub/Serif"}}, {0, {"sans", "Sans"}}}, false},
      // Errors keep the entries before them.
      {"Sans; Bold: Bold;", {{0, {"Sans"}}}, true},
      {"Sans: bold, italic;", {}, true},
      {"Sans; Bold.ttf;", {{0, {"Sans"}}}, true},
      {"Sans; Bold", {{0, {"Sans"}}}, true},
      {"Sans; Bold: italicx;", {{0, {"Sans"}}}, true},
      {"Sans # comment;", {}, true},
      {"Sans;\xc3\xa9", {{0, {"Sans"}}}, true},
      {"San\xc3\xa9s;", {}, true},
  };
  for (const example& e : examples) {
    SCOPED_TRACE(e.text);
    fenmoor::testing::recording_logger log;
    const gc_ptr<font_map> m = load_font_map(library(), put_unique_font_map(e.text));
    EXPECT_EQ(content_of(*m, names), e.expected);
    EXPECT_EQ(parse_errors(log), e.parse_error ? 1 : 0);
    if (!e.parse_error) {
      // Nothing is reported; a collection the loading set off may log its round (info).
      for (const auto& [level, line] : log.snapshot()) EXPECT_LT(level, log_level::wrn) << line;
    }
  }
}

TEST(font_map, fonts_are_shared_between_maps_and_absent_styles_read_empty) {
  const auto a = load_font_map(library(), put_unique_font_map("Sans; Sans: italic;"));
  const auto b = load_font_map(library(), put_unique_font_map("Bold; Sans: bold;"));
  EXPECT_EQ(a->fonts(0)[0], a->fonts(1)[0]);
  EXPECT_EQ(a->fonts(0)[0], b->fonts(2)[0]);
  EXPECT_NE(a->fonts(0)[0], b->fonts(0)[0]);
  EXPECT_TRUE(a->fonts(2).empty());
  EXPECT_TRUE(load_font_map(library(), put_unique_font_map(""))->fonts(0).empty());
}

TEST(font_map, a_map_is_read_once_also_after_a_parse_error) {
  for (const std::string text : {"Sans;", "Sans; ?"}) {
    const std::string name = put_unique_font_map(text);
    const auto first = load_font_map(library(), name);
    put_font_map(name, "Bold: bold;");
    const auto second = load_font_map(library(), name);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->fonts_by_style.size(), 1u);
    EXPECT_EQ(second->fonts(0).size(), 1u);
  }
}

TEST(font_map, otf_is_the_fallback_of_ttf) {
  // "OnlyOtf.otf" and "Both.otf" are DejaVu Serif, "Both.ttf" DejaVu Sans.
  EXPECT_STREQ(font("OnlyOtf")->face->family_name, "DejaVu Serif");
  EXPECT_STREQ(font("Both")->face->family_name, "DejaVu Sans");
  EXPECT_STREQ(font("sans")->face->family_name, "DejaVu Serif");
  EXPECT_STREQ(font("Sans")->face->family_name, "DejaVu Sans");
  EXPECT_EQ(font("Sans"), font("Sans"));
}

TEST(font_map, a_missing_font_keeps_the_entries_before_it_and_is_tried_again_later) {
  // The font library and the project folder outlive the test: a font name of its own for each run.
  static int runs = 0;
  const std::string later = "Later" + std::to_string(++runs);
  const std::string name = put_unique_font_map("Sans; " + later + ": italic; Bold;");
  EXPECT_THROW(load_font_map(library(), name), file_not_found);
  const auto m = load_font_map(library(), name);
  EXPECT_EQ(m->fonts_by_style.size(), 1u);
  EXPECT_EQ(m->fonts(0).size(), 1u);
  EXPECT_TRUE(library().font_cache.count(later));
  EXPECT_FALSE(library().font_cache[later]);

  std::filesystem::create_symlink(testing::dejavu("DejaVuSans-Oblique.ttf"),
                                  testing::project_folder() / ("font_src/" + later + ".otf"));
  EXPECT_STREQ(font(later)->face->style_name, "Oblique");
}

TEST(font_map, a_missing_map_leaves_an_empty_map_behind) {
  // The library keeps the empty map for the rest of the process: a name of its own for each run.
  static int runs = 0;
  const std::string missing = "no_such_map_" + std::to_string(++runs);
  EXPECT_THROW(load_font_map(library(), missing), file_not_found);
  const auto m = load_font_map(library(), missing);
  EXPECT_TRUE(m->fonts_by_style.empty());
}

TEST(font_map, clearing_the_library_reads_maps_and_fonts_again) {
  const std::string name = put_unique_font_map("Sans;");
  const auto before = load_font_map(library(), name);
  const weak_gc_ptr<freetype_font> old_font = before->fonts(0)[0];
  put_font_map(name, "Sans; Bold;");
  library().clear();
  EXPECT_TRUE(library().font_cache.empty());
  EXPECT_TRUE(library().map_cache.empty());
  const auto after = load_font_map(library(), name);
  EXPECT_NE(after, before);
  EXPECT_EQ(after->fonts(0).size(), 2u);
  // The old map still holds the old font; the library loaded a new one.
  EXPECT_EQ(before->fonts(0)[0].get(), old_font.get());
  EXPECT_NE(after->fonts(0)[0].get(), old_font.get());
}

TEST(font_map, the_ui_map_follows_the_dyslexic_font_setting) {
  const auto named = [](const char* n) { return load_font_map(library(), n); };
  struct example {
    const char* setting;
    const char* sans;
    const char* serif;
  };
  for (const example e : {example{"on", "OpenDyslexic-Bold", "OpenDyslexic-Bold"},
                          example{"yes", "OpenDyslexic-Bold", "OpenDyslexic-Bold"},
                          example{"off", "DejaVuSans-Bold-NoMono", "DejaVuSerif-Bold-NoMono"},
                          example{"maybe", "DejaVuSans-Bold-NoMono", "DejaVuSerif-Bold-NoMono"},
                          example{"", "DejaVuSans-Bold-NoMono", "DejaVuSerif-Bold-NoMono"}}) {
    SCOPED_TRACE(e.setting);
    config::set("dyslexic-font", e.setting);
    EXPECT_EQ(tallow::get_ui_font_map(true), named(e.sans));
    EXPECT_EQ(tallow::get_ui_font_map(false), named(e.serif));
  }
  config::erase("dyslexic-font");
  // The game's own maps name DejaVu fonts for every style they cover.
  for (const char* n : {"DejaVuSans-Bold-NoMono", "DejaVuSerif-Bold-NoMono", "OpenDyslexic-Bold"}) {
    SCOPED_TRACE(n);
    const auto m = named(n);
    for (int style : {0, 1, 2, 3}) EXPECT_FALSE(m->fonts(static_cast<std::uint8_t>(style)).empty());
  }
}

TEST(font_map, preloading_the_ui_maps_loads_them_once_and_leaves_failures_to_the_first_use) {
  library().clear();
  tallow::preload_ui_font_maps();
  const auto sans = library().map_cache["DejaVuSans-Bold-NoMono"];
  const auto serif = library().map_cache["DejaVuSerif-Bold-NoMono"];
  ASSERT_TRUE(sans && serif);
  EXPECT_FALSE(sans->fonts(0).empty());
  tallow::preload_ui_font_maps();
  EXPECT_EQ(tallow::get_ui_font_map(true), sans);
  EXPECT_EQ(tallow::get_ui_font_map(false), serif);

  // A map naming a missing font stays unloaded: its first use throws as without a preload.
  library().clear();
  put_font_map("DejaVuSans-Bold-NoMono", "NoSuchFont;");
  tallow::preload_ui_font_maps();
  EXPECT_EQ(library().map_cache.count("DejaVuSans-Bold-NoMono"), 0u);
  EXPECT_TRUE(library().map_cache["DejaVuSerif-Bold-NoMono"]);
  EXPECT_THROW(tallow::get_ui_font_map(true), file_not_found);
  std::filesystem::remove(testing::project_folder() / "font_maps" / "DejaVuSans-Bold-NoMono.txt");
  library().clear();
}

// Mutated map files never crash the reader: each either loads, logs a parse error or throws one
// of the documented errors.
TEST(font_map, mutated_files_are_read_without_harm) {
  const std::string seed = "Sans;\nBold: bold;\nOblique : italic ;\nsub/Serif: monospace bold italic;\n";
  using namespace std::string_literals;
  const std::string alphabet = ";: \n\t/-.aAzZ09bolditcmnsp\x80\xff\0"s;
  std::mt19937 random(1234);
  for (int round = 0; round < 300; ++round) {
    std::string text = seed;
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int k = 0; k < edits; ++k) {
      const std::size_t at = text.empty() ? 0 : random() % text.size();
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0:
          if (!text.empty()) text[at] = c;
          break;
        case 1:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        default:
          if (!text.empty()) text.erase(at, 1 + random() % 4);
          break;
      }
    }
    SCOPED_TRACE(text);
    try {
      load_font_map(library(), put_unique_font_map(text));
    } catch (const error&) {
      // file_not_found for a name that names no font, data_error for a path it refuses,
      // the text reader's error for invalid UTF-8.
    }
  }
}

}  // namespace
}  // namespace fenmoor::text_layout
