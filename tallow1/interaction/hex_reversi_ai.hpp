#pragma once
// The computer player of hex reversi (it plays white): a tree search with upper-confidence
// selection over a table of positions that persists from move to move.
//
// Each call of `think` runs one iteration: a descent of at most max_depth moves from the root, a
// leaf evaluation and a back-up of the result along the descent. The overlay calls it once per
// game tick while the computer is to move, so the search is spread over many frames; everything it
// needs between calls lives in this object (and is saved with it), so a search that is cut into
// ticks, or saved and loaded halfway, ends in the same table and the same move as an unbroken one.
// No random numbers are used: the same table always gives the same move.
//
// A position's statistics are from the point of view of the player who moved into it (the player
// not to move there). Keys compare by board only; a key keeps the turn number it was first inserted
// with.

#include <cstdint>
#include <unordered_map>

#include "tallow1/interaction/hex_reversi.hpp"

namespace fenmoor::tallow {

struct hex_reversi_stats {
  // Sum of the results credited to the position, each 0 to 1.
  double result = 0.0;
  std::int32_t visits = 0;
};

class hex_reversi_opponent {
public:
  using table = std::unordered_map<hex_reversi_state, hex_reversi_stats, hex_reversi_state_hash>;

  // An empty root (no board); the loader and the overlay set the real one.
  hex_reversi_opponent() = default;
  explicit hex_reversi_opponent(hex_reversi_state root) : state(std::move(root)) {}

  // One search iteration from `state`. True when current_iteration has reached iteration_limit.
  bool think();

  // The move to play from `state` after thinking: the move with the best mean result, ties going
  // to the later move in legal_moves order, an unexplored move counting as 0. Throws error when
  // the player to move in `state` has no legal move (the game is over).
  hex_cell choose_move() const;

  // The table entry of a position, inserted with result 0 and 0 visits when missing.
  hex_reversi_stats& find_or_add(const hex_reversi_state& position);

  // What the overlay does after every move played on the real board: the new position becomes the
  // root, the table is emptied when it holds more than max_table_size entries, and the iteration
  // count restarts.
  void set_position(const hex_reversi_state& position);

  // The root: a copy of the real position.
  hex_reversi_state state;
  // Every position the search has met, with its statistics.
  table wins;
  // Iterations run since the last move on the board.
  std::int32_t current_iteration = 0;
  // Exploration constant of the selection rule.
  double curiosity = 1.4;
  // Longest descent, in moves.
  std::int32_t max_depth = 8;
  // Table size above which set_position empties the table.
  std::int32_t max_table_size = 16384;
  // Iteration count that think reports as reached.
  std::int32_t iteration_limit = 64;
};

}  // namespace fenmoor::tallow

namespace fenmoor {

// Saved form: an array of named fields: "state" (the root), "wins" (one [key, [result, visits]]
// element per table entry), "curiosity", "max_depth", "max_table_size", "current_iteration"
// (the iteration count), "current_iteration" again (holding iteration_limit) and "evaluator"
// with no value.
//
// Reading: "state", "wins", "curiosity" and "max_table_size" are required; the depth is read from
// the older name "max_moves" or from "max_depth" (default 8); the two iteration fields default to
// 0 and "evaluator" may be missing. A "wins" element whose board is already in the table is
// dropped. A failed read leaves the destination as it was.
template <>
struct field_codec<tallow::hex_reversi_opponent> {
  static void write(serializer& out, const tallow::hex_reversi_opponent& opponent);
  static void read(deserializer& in, tallow::hex_reversi_opponent& opponent);
};

}  // namespace fenmoor
