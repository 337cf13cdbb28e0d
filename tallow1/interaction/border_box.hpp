#pragma once
// The framed border box of text boxes and windows: a filled rectangle edged with 8-pixel side
// pieces and four corner pieces of a border sprite, optionally with a two-piece tongue that points
// from the box to a speaker.

#include "util/box.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow {

inline constexpr int border_style_thought = 2;
inline constexpr int border_style_book = 3;
inline constexpr int border_style_hint = 4;

// The border sprite of a style: "border_thought", "border_book", "border_hint", else "border_speech".
qstring border_sprite_name(int style);

// Draws through the current draw context. `area` is in pixels (maximum exclusive). tongue_side:
// 0 bottom edge measured from the right, 1 bottom from the left, 2 top from the right, 3 top from
// the left; any other value draws no tongue. tongue_offset is the tongue's distance from that corner.
void draw_border_box(const box<int, 2>& area, int tongue_side, int style, int tongue_offset);

// Makes windows draw their frame with the border box (no tongue). Done at start-up by a static
// object of this library; callable again, e.g. after a test replaced the hook.
void install_window_border_box();

}  // namespace fenmoor::tallow
