#pragma once
// Hex reversi: reversi on a hexagonal board of hexagonal cells. The rules engine shared by the
// overlay that plays the game and by the computer opponent; no drawing, input or randomness.
//
// The board of size b (odd, at least 3) is the box (0, 0)-(b, b) of bytes; cell (x, y) belongs to
// the board when -half < x - y < half with half = (b + 1) / 2, which makes a hexagon with half
// cells on each side, centred on (half - 1, half - 1). Other cells of the box hold 255.
//
// Black (player 1) moves on even turn numbers, white (player 2) on odd ones. A move is legal when
// it flips at least one piece; there is no passing: the game ends as soon as the player to move
// has no legal move, and black wins only with strictly more pieces than white.
//
// The search calls these functions very often, so they work directly on the byte grid.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/serialization/serializer.hpp"
#include "util/multi_array.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

using hex_cell = vector<int, 2>;

inline constexpr std::uint8_t hex_empty = 0;
inline constexpr std::uint8_t hex_black = 1;
inline constexpr std::uint8_t hex_white = 2;
inline constexpr std::uint8_t hex_off_board = 255;

// Board sizes the opening accepts. The upper bound keeps a size that a script got wrong from
// allocating or scanning an absurd grid; it is far larger than any board that fits a screen.
inline constexpr int hex_reversi_min_board_size = 3;
inline constexpr int hex_reversi_max_board_size = 255;

// The six neighbour steps, in the order every rule walks them. On screen they point up-left,
// up-right, right, down-right, down-left and left.
inline constexpr std::array<hex_cell, 6> hex_directions{{
    {-1, -1}, {0, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 0}}};

// A position. A plain value, copied freely. Equality and hashing consider the board (box and
// bytes) only, not the turn number: the opponent's table keys positions by their boards.
struct hex_reversi_state {
  // Moves played so far; even: black to move, odd: white to move.
  std::int32_t turn_number = 0;
  // One byte per cell: hex_empty, hex_black, hex_white or hex_off_board.
  multi_array<std::uint8_t, 2> cells;

  // The opening of a board of size b: the centre white, its six neighbours alternately black and
  // white in hex_directions order (black up-left), every other board cell empty. Black starts
  // with 3 pieces, white with 4, and black moves first. Throws data_error for an even size or one
  // outside hex_reversi_min_board_size..hex_reversi_max_board_size.
  static hex_reversi_state opening(int board_size);

  // The player to move (1 or 2) and the other one.
  std::uint8_t mover() const noexcept { return static_cast<std::uint8_t>((turn_number & 1) + 1); }
  std::uint8_t waiting() const noexcept { return static_cast<std::uint8_t>(2 - (turn_number & 1)); }

  // The byte of a cell, or `outside` for a position outside the box (the grid is not touched).
  std::uint8_t cell(const hex_cell& p, std::uint8_t outside) const noexcept {
    return cells.contains(p) ? cells[p] : outside;
  }

  friend bool operator==(const hex_reversi_state& a, const hex_reversi_state& b) noexcept;
};

// Hash of the board (box and bytes), consistent with operator==.
std::size_t hash_value(const hex_reversi_state& s) noexcept;

struct hex_reversi_state_hash {
  std::size_t operator()(const hex_reversi_state& s) const noexcept { return hash_value(s); }
};

// The empty cells where the player to move would flip at least one piece, the cells flipping most
// first; cells flipping the same number keep the scan order (x fastest, then y).
std::vector<hex_cell> legal_moves(const hex_reversi_state& s);

// True when the player to move has a legal move (legal_moves(s) is not empty), without listing
// them; false means the game is over.
bool has_legal_move(const hex_reversi_state& s);

// Plays `cell` for the player to move: sets it, flips every run of opponent pieces that it closes
// in each of the six directions, and advances the turn number. The caller guarantees that the cell
// is an empty cell of the board; legality is not checked.
void apply_move(hex_reversi_state& s, const hex_cell& cell);

struct hex_piece_count {
  int black = 0;
  int white = 0;
};
hex_piece_count count_pieces(const hex_reversi_state& s) noexcept;

// Whether black wins with the current pieces: strictly more black pieces than white ones (a tie is
// white's).
inline bool black_wins(const hex_piece_count& count) noexcept { return count.black > count.white; }

}  // namespace fenmoor::tallow

namespace fenmoor {

// Saved form: an array of the named fields "turn_number" (int) and "cells" (the byte grid: its box,
// then the bytes).
template <>
struct field_codec<tallow::hex_reversi_state> {
  static void write(serializer& out, const tallow::hex_reversi_state& s);
  // A failed read leaves the destination as it was.
  static void read(deserializer& in, tallow::hex_reversi_state& s);
};

}  // namespace fenmoor

template <>
struct std::hash<fenmoor::tallow::hex_reversi_state> : fenmoor::tallow::hex_reversi_state_hash {};
