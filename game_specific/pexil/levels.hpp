#pragma once
// The fifty Pexil levels, compiled into the program (level_maps.cpp, made by
// tools/make_pexil_levels.py).
//
// A level is up to 32 rows of equal length (the first empty slot ends it); the map is as wide as
// row 0. Characters: "#" wall, "." dot, "@" the player (one per level), "A" to "Z" an object on a
// dot, "a" to "z" an object on an empty cell, anything else an empty cell. Objects by letter
// (either case): A BlueTriangle, B RedTriangle, C PurpleTriangle, D NSSlider, E EWSlider,
// G CyanTriangle, H dark CyanTriangle, I RedSlider, J vertical RedSlider, K GreenStar, L RedStar,
// M GoldStar; the other letters make nothing.

#include <array>
#include <cstdint>

namespace fenmoor::tallow::pexil {

inline constexpr int max_level_rows = 32;

struct level_definition {
  std::array<const char*, max_level_rows> rows;
  // The index of the level's wall cell in the bitmap list.
  int wall_bitmap;
};

extern const level_definition level_table[50];

// The map byte of a level character: 128 wall, 1 dot, 0 empty.
std::uint8_t map_byte_of(char c) noexcept;

}  // namespace fenmoor::tallow::pexil
