/*
 * Turns a text file into the panels of the one book screen and runs script continuations as the
 * screen changes. open_book stores the style and continuation and, for a new name, has
 * load_book_text cut the file into paragraphs, build a panel for each and stack them by height.
 * Everything works on the single record from get_viewed_text, and the style must be stored before
 * loading because it decides the colours and the first scroll position.
 */
#include "tallow1/game/driver/book.hpp"

#include <utility>

#include "glasswing/bitmap_file.hpp"
#include "tallow1/interaction/text_block.hpp"
#include "util/error.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util/i18n/istring.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

namespace {

// Book pages: black text with the darker highlight; the scrolling text is white.
constexpr std::uint32_t page_highlight_color = 0x800000;

// Prefixes may come in any order before the text, and a line feed between them adds to top as
// well. The first other character ends the scan, so brackets later in the text stay part of it.
book_paragraph read_paragraph(const std::string& t, std::size_t from, std::size_t end) {
  book_paragraph p;
  std::size_t i = from;
  while (i < end) {
    const char ch = t[i];
    if (ch == '\n') {
      p.top += book_line_feed_height;
      ++i;
    } else if (ch == '[') {
      const std::size_t close = t.find(']', i + 1);
      if (close == std::string::npos || close >= end) {
        // An illustration name that never closes runs to the paragraph's end; nothing is shown.
        log(log_level::wrn, "Book text: illustration name without ']': %s", t.substr(i + 1, end - i - 1));
        break;
      }
      p.image = t.substr(i + 1, close - i - 1);
      i = close + 1;
    } else if (ch == '{') {
      std::size_t close = t.find('}', i + 1);
      // Without '}' the options run to the paragraph's end, so no text is left.
      if (close == std::string::npos || close > end) close = end;
      for (std::size_t k = i + 1; k < close; ++k)
        if (t[k] == 'c') p.align = 0;
      i = close + 1;
    } else {
      p.text = t.substr(i, end - i);
      break;
    }
  }
  return p;
}

text_panel build_panel(const book_paragraph& p, std::int32_t style) {
  text_panel panel;
  panel.top = p.top;
  panel.width = book_panel_width;
  panel.align = p.align;
  if (!p.image.empty()) {
    fs::check_data_name(p.image);
    panel.image = glasswing::bitmap::from_image(
        glasswing::load_bitmap(fs::project_path() / "bitmaps" / "illustrations" / p.image));
  }
  if (!p.text.empty()) {
    text_format format = normal_text_format(false, style == book_style_scrolling ? 0xFFFFFF : 0x000000);
    if (style != book_style_scrolling) format.highlight_color = page_highlight_color;
    // Book texts are shown as written: no string-table lookup.
    panel.text = text_block(istring(qstring(p.text)), format, false, {book_panel_width, 0});
    panel.text.align = p.align;
  }
  return panel;
}

void fill_panels(viewed_text& v) {
  fs::check_data_name(v.text_id.text());
  const std::string text = (fs::project_path() / "text" / "en" / (v.text_id.text() + ".txt")).read_text();
  for (const book_paragraph& p : parse_book_text(text)) {
    // A paragraph without height leaves its key to the next one.
    text_panel& panel = v.panels[v.content_height];
    panel = build_panel(p, v.style);
    // The height so far is the next panel's key: if the first panel is 40 high, the two lie at 0
    // and 40.
    v.content_height += panel.top + panel.image.height() + panel.text.size().y;
  }
}

}  // namespace

viewed_text& get_viewed_text() {
  static viewed_text v;
  return v;
}

std::vector<book_paragraph> parse_book_text(const std::string& t) {
  std::vector<book_paragraph> out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t body = pos;
    while (body < t.size() && t[body] == '\n') ++body;
    // Searching from body keeps extra blank lines with the next paragraph: in A, three line feeds,
    // B, the cut takes two and the third gives B a top of 16.
    std::size_t end = t.find("\n\n", body);
    const bool last = end == std::string::npos;
    if (last) end = t.size();
    out.push_back(read_paragraph(t, pos, end));
    if (last) break;
    pos = end + 2;
  }
  return out;
}

void load_book_text() {
  viewed_text& v = get_viewed_text();
  v.scroll_pos = v.style == book_style_scrolling ? book_scroll_start : 0;
  v.content_height = 0;
  v.panels.clear();
  if (v.text_id.empty()) return;
  try {
    fill_panels(v);
  } catch (const quit_exception&) {
    throw;
  } catch (...) {
    // Close the screen so that the failing name is never saved, and let the script go on.
    const qstring failed = v.text_id;
    v.text_id = qstring();
    v.panels.clear();
    v.content_height = 0;
    v.scroll_pos = 0;
    gc_ptr<action> pending;
    // Taken out of the screen first, so that an action which opens another text finds no old
    // continuation there.
    std::swap(pending, v.chained);
    log(log_level::err, "Cannot show the text '%s':", failed);
    log_current_exception();
    run_actions(pending);
  }
}

void open_book(const qstring& name, gc_ptr<action>& continuation, std::int32_t style) {
  viewed_text& v = get_viewed_text();
  v.style = style;
  // The caller's pointer now holds the old continuation. If loading fails, load_book_text runs the
  // new one before the old one runs below.
  std::swap(continuation, v.chained);
  if (name != v.text_id) {
    v.dragging = false;
    v.subscroll = 0;
    v.text_id = name;
    load_book_text();
  }
  run_actions(continuation);
}

void close_book() {
  gc_ptr<action> none;
  open_book(qstring(), none, book_style_page);
}

}  // namespace fenmoor::tallow
