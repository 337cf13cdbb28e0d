#pragma once
// The loading screen and the start-up hints. While the game loads its scripts the screen shows the
// image "bitmaps/loading" and, below it, one hint for the player. The hints come from the file
// "startup_hints/<language>.txt" of the project path, in six categories; the persistent value
// "next_hint_id" counts the hints chosen on earlier starts, so that successive starts walk through
// them: every category-0 hint once, then category 0 again alternating with the other categories,
// with random picks from categories 3 and 4 mixed in. Category 5 is kept but never shown.
//
// The hint file is a sequence of entries
//     startup_hint <category> "<text>" ["<more text>"] ;
// in the common lexer's tokens ("#" and "//" line comments). A second string is appended to the
// first without a separator. Categories outside 0 to 5 are read and dropped.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "glasswing/bitmap.hpp"

namespace fenmoor::tallow {

inline constexpr int startup_hint_categories = 6;
using startup_hint_lists = std::array<std::vector<std::string>, startup_hint_categories>;

// The process-wide hint lists, in file order per category; filled once by the game function.
extern startup_hint_lists startup_hints;

// What the game function keeps while it loads: the loading image and the hint image, empty at
// first, and whether the hint has been chosen (it is chosen at most once per start).
struct loading_screen {
  glasswing::bitmap loading_image;
  glasswing::bitmap hint_image;
  bool hint_chosen = false;
};

// Appends the entries of a hint file's text to the lists. A token that does not fit raises the
// token scanner's parse_error naming `file_name` (the file the text was read from); entries before
// it stay stored.
void parse_startup_hints(std::string_view text, startup_hint_lists& lists,
                         const std::string& file_name = "startup_hints.txt");

// Reads the hint file of the current language into startup_hints (appending). A language without
// a hint file reads the English one ("No start-up hints for the language '<name>'; using
// English."); a missing English file raises file_not_found.
void read_startup_hints();

// The hint that counter value n selects from the lists (n >= 0). Random picks use
// fenmoor::random. A choice that lands on an empty category gives the empty text.
std::string select_startup_hint(const startup_hint_lists& lists, std::int64_t n);

// The hint of this start from startup_hints, advancing "next_hint_id" in the persistent store;
// empty, without touching the counter, when category 0 is empty.
std::string choose_startup_hint();

// The hint image of a hint's text: the action tags replaced by the labels of the bound inputs, laid
// out in the normal UI text format (white, not sans) at most 512 units wide, rendered with each
// line centred.
glasswing::bitmap startup_hint_image(const std::string& hint_text);

// Draws one complete frame of the loading screen into the current draw context and presents it:
// black, the loading image centred (loaded on first use; a missing image raises file_not_found),
// and for stage 1 the hint image (chosen and made on the first such call) centred 16 units above
// the bottom of the clip box.
void show_loading_screen(loading_screen& screen, int stage);

}  // namespace fenmoor::tallow
