#include "text_layout/font_map.hpp"

#include <boost/phoenix/core/reference.hpp>
#include <boost/phoenix/operator.hpp>
#include <boost/spirit/include/qi.hpp>

#include "core/garbage_collector.hpp"
#include "text_layout/font_library.hpp"
#include "util/fs/path.hpp"
#include "util/log.hpp"

namespace fenmoor::text_layout {

namespace {

namespace qi = boost::spirit::qi;
namespace phx = boost::phoenix;

// The style words. Symbol tables match the longest word the text begins with, so no separator is
// needed after a word.
struct style_word_table : qi::symbols<char, std::uint8_t> {
  style_word_table() { add("italic", 1)("bold", 2)("monospace", 4); }
};

// Parses one entry at pos (whitespace before and after it included), filling name and style. On
// success pos stands after the whitespace that follows the ";".
bool parse_entry(std::string::const_iterator& pos, std::string::const_iterator end, const style_word_table& words,
                 std::string& name, std::uint8_t& style) {
  // The ASCII classification never takes a byte from 0x80 up for whitespace.
  return qi::phrase_parse(pos, end,
                          qi::lexeme[+qi::ascii::char_("-a-zA-Z0-9/")] >>
                              -qi::omit[qi::lit(':') >> *words[phx::ref(style) |= qi::_1]] >> qi::lit(';'),
                          qi::ascii::space, name);
}

}  // namespace

font_map::~font_map() = default;

const font_map::font_list& font_map::fonts(std::uint8_t style) const {
  static const font_list none;
  const auto it = fonts_by_style.find(style);
  return it == fonts_by_style.end() ? none : it->second;
}

gc_ptr<font_map> load_font_map(font_library& library, const std::string& name) {
  if (const gc_ptr<font_map>& cached = library.map_cache[name]) return cached;
  gc_ptr<font_map> map = gc_new<font_map>();
  library.map_cache[name] = map;

  const std::string text = fs::read_text(library.font_maps, name + ".txt");
  static const style_word_table words;
  auto pos = text.cbegin();
  while (pos != text.cend()) {
    std::string font_name;
    std::uint8_t style = 0;
    if (!parse_entry(pos, text.cend(), words, font_name, style)) {
      log_error("Font map parse error.");
      return map;
    }
    gc_ptr<freetype_font> font = library.get_font(font_name);
    map->fonts_by_style[style].push_back(std::move(font));
  }
  return map;
}

}  // namespace fenmoor::text_layout
