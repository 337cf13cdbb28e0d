#pragma once
// Pieces of the controls picture, which shows the player the keys or pad controls of an action:
// a key's name in a framed black cap, and the game-pad picture with the used controls lit.

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "glasswing/bitmap.hpp"
#include "glasswing/draw_context.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow {

// The cap colour of a key colour (0xRRGGBB; above 0xFFFFFF means white): halfway to white.
std::uint32_t key_cap_color(std::uint32_t color) noexcept;

// A black cap 8 pixels wider and higher than the text laid out in the cap colour (sans, 24 pixels,
// single resolution), with a one-pixel ring in the cap colour inset by one pixel and the text at
// (4, 4).
glasswing::bitmap key_cap_bitmap(const std::string& text, std::uint32_t color);

// The layers of the game-pad sprite to show: bit 0 (the pad itself) always, bit b + 1 for each
// button b, bit 27 + 2 x axis (+ 1 for the positive direction) for each (axis, direction) pair.
// Numbers that would fall outside the 64 layers are ignored.
std::uint64_t controller_layer_mask(const std::set<int>& buttons, const std::set<std::pair<int, int>>& axes);

// Draws the game-pad picture ("idle" frame 0 of the sprite "xbox_controller" at (0, 36)) through
// the context, with the layers of the used controls.
void draw_controller_picture(const glasswing::draw_context& context, const std::set<int>& buttons,
                             const std::set<std::pair<int, int>>& axes);

// A picture of frame 0 of a sprite animation in the given direction, all layers, in a bitmap of the
// sprite's bounding box (the sprite's origin at minus the box's minimum corner). An empty box gives
// the empty bitmap.
glasswing::bitmap sprite_bitmap(const qstring& sprite_name, const qstring& animation, int direction);

}  // namespace fenmoor::tallow
