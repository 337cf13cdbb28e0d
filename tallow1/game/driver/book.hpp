#pragma once
// The book screen: longer texts (books found in levels, the help text, scrolling texts started by
// scripts) shown over the game. A text is the file "text/en/<name>.txt" of the project path, cut
// into paragraphs at empty lines; each paragraph may carry blank lines above it, an illustration
// ("[name]", from "bitmaps/illustrations"), options ("{c}" centres the text) and a block of text.
// Opening or closing the screen hands it a continuation and runs the one it held before, so the
// script that opened the screen goes on once the screen is replaced or closed.
//
// The game draws the screen, scrolls it, closes it on input, and saves `viewed_text`; after loading
// a game it calls load_book_text. Main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/managed_object.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/interaction/text_panel.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow {

// Book screen styles.
inline constexpr std::int32_t book_style_page = 0;
inline constexpr std::int32_t book_style_scrolling = 1;  // white text scrolling up by itself

// Width of every paragraph; the scrolling text starts this far below the top.
inline constexpr std::int32_t book_panel_width = 496;
inline constexpr std::int32_t book_scroll_start = -800;
// Blank space each line feed before a paragraph's text adds.
inline constexpr std::int32_t book_line_feed_height = 16;

// The one book screen.
struct viewed_text {
  qstring text_id;             // the text shown; empty while no screen is open
  std::int32_t style = book_style_page;
  gc_ptr<action> chained;      // runs when the screen is replaced or closed
  std::int32_t scroll_pos = 0;
  std::int32_t subscroll = 0;  // ticks of the automatic scrolling
  std::int32_t content_height = 0;
  bool dragging = false;       // the player drags the page with the mouse
  std::map<std::int32_t, text_panel> panels;  // by vertical position (the height above them)
};

viewed_text& get_viewed_text();

// One paragraph of a text file as read, before anything is loaded or laid out.
struct book_paragraph {
  std::int32_t top = 0;     // 16 per line feed before the text
  std::int32_t align = -1;  // 0: centred ("{c}")
  std::string image;        // illustration name; empty: none
  std::string text;         // from the first ordinary character to the paragraph's end
};

// Cuts a decoded text into paragraphs and reads each.
std::vector<book_paragraph> parse_book_text(const std::string& text);

// Opens the named text (the empty name closes the screen). The continuation is taken over: the
// caller's pointer receives the continuation the screen held before, which is then run. The same
// name keeps the paragraphs and the scroll position.
void open_book(const qstring& name, gc_ptr<action>& continuation, std::int32_t style);
// open_book with the empty name, no continuation and the page style.
void close_book();
// Rebuilds the paragraphs, the content height and the start of the scroll position from the
// screen's name and style. A name that leaves the text folder, a missing or damaged file or a
// missing illustration closes the screen (so the name is not saved again), runs the pending
// continuation and logs the failure.
void load_book_text();

}  // namespace fenmoor::tallow
