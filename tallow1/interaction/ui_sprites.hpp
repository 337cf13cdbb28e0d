#pragma once
// How the user interface draws pieces of sprites (border pieces, the menu's selection sprite, the
// game-pad picture). Every piece goes through one replaceable drawer, which by default draws the
// sprite from the sprite cache (sprite.hpp); tests and tools may install their own. A sprite whose
// file is missing loads as the empty sprite (logged once) and draws nothing.

#include <cstdint>

#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

// Every layer of a sprite.
inline constexpr std::uint64_t all_sprite_layers = ~std::uint64_t{0};

// Draws frame `frame` of the animation of the sprite, direction 0, the layers whose bits are set in
// `layers`, full opacity and unchanged colours, with the sprite's origin at `position` of the
// current draw context.
using ui_sprite_draw_function = void (*)(const qstring& sprite, const qstring& animation, int frame,
                                         vector<int, 2> position, std::uint64_t layers);
extern ui_sprite_draw_function ui_sprite_drawer;

// The default drawer: the sprite from the sprite cache, the frame picked by `frame` as a counter of
// one tick per frame; `layers` in sprite layer numbers (each layer's bit), turned into the
// placements of the sprite's layers.
void draw_cached_sprite(const qstring& sprite, const qstring& animation, int frame, vector<int, 2> position,
                        std::uint64_t layers);

// Calls the installed drawer, if any.
void draw_ui_sprite(const qstring& sprite, const qstring& animation, int frame, vector<int, 2> position,
                    std::uint64_t layers = all_sprite_layers);

}  // namespace fenmoor::tallow
