#pragma once
// The hex reversi board played over the game screen: the player (black) against the computer
// opponent (white). It draws the board in the middle of the drawing area, takes mouse and action
// input for the player on even turns, lets the opponent think one search iteration per tick on odd
// turns, animates the pieces a move flips and keeps a score field per colour. When the game is
// over and the player acknowledges it, it stores the result in the game variable
// "player_won_hex_reversi", runs the continuation of the script that started it and leaves the
// overlay list.
//
// While it is in the list it takes input (the player character stays idle) and asks for the
// pointer cursor. Its own update and draw ignore the overlay base fields (ticks, lifetime, anchor,
// pos, scale, bitmap); they are only kept and saved.
//
// Screen geometry, C being the centre of the current draw context's clip and K = half - 1 (the
// centre cell's coordinate): cell (x, y) is drawn at (C.x + 28x - 14K - 14y, C.y + 25(y - K)), so
// neighbours along x are 28 pixels apart and each row lies 25 pixels lower and 14 further left
// than the row above.
//
// Saved fields, after the overlay base fields: "game_state", "opponent", "opponent_think_counter",
// "pos" (the cursor cell), "on_finished", "ai_strength" (optional, default 64) and
// "show_legal_moves" (optional, default false). The legal moves, the flip animation and the score
// texts are rebuilt from the position on loading.

#include <cstdint>
#include <unordered_set>

#include "core/managed_object.hpp"
#include "tallow1/interaction/hex_reversi.hpp"
#include "tallow1/interaction/hex_reversi_ai.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "tallow1/interaction/text_block.hpp"

namespace fenmoor::tallow {

class action;

struct hex_cell_hash {
  std::size_t operator()(const hex_cell& c) const noexcept {
    return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.x)) << 32) |
                                      static_cast<std::uint32_t>(c.y));
  }
};
using hex_cell_set = std::unordered_set<hex_cell, hex_cell_hash>;

// Ticks of the flip animation: the old colour's "flip" frames during the first half, the new
// colour's backwards during the second.
inline constexpr int hex_flip_ticks = 48;

// The game variable that receives whether the player won (a tie is a loss).
inline constexpr const char* hex_reversi_result_variable = "player_won_hex_reversi";

class hex_reversi_overlay : public overlay {
public:
  // The opening position of the board size (hex_reversi_state::opening: odd, 3 to 255, else
  // data_error), the opponent rooted at a copy of it, the cursor on (0, 0).
  hex_reversi_overlay(int board_size, std::int32_t strength, bool show_legal, gc_ptr<action> continuation);
  // Reads the saved fields; fails through the deserializer's errors when a required one is missing.
  explicit hex_reversi_overlay(deserializer& in);
  ~hex_reversi_overlay() override;

  void serialize(serializer& out) const override;

  // One game tick; true once the finished game has been acknowledged (the list then drops it).
  bool update() override;
  // Draws the board, pieces, animations and score fields around the centre of the context's clip.
  void draw(glasswing::draw_context context) override;
  // Nothing to render: the board is drawn directly every frame.
  void render() override;
  bool takes_input() override;
  // The shared system pointer cursor (null where the video driver has none).
  boost::shared_ptr<SDL_Cursor> cursor() override;

  // Rebuilds the legal moves of the player to move and the two score texts.
  void refresh_board();
  // Moves the cursor to the cell when it is a board cell; true (cursor unchanged) otherwise.
  bool move_cursor(const hex_cell& cell);
  // Plays the cell for the player to move (the caller guarantees it is legal), restarts the
  // opponent's search from the new position and starts the flip animation.
  void play_move(const hex_cell& cell);

  // The pixel of a cell's centre for the clip centre `centre` (in the current context's units).
  vector<int, 2> cell_position(const hex_cell& cell, const vector<int, 2>& centre) const;
  // The cell under a point, by the same geometry; may lie outside the board or the box.
  hex_cell hovered_cell(const vector<int, 2>& point, const vector<int, 2>& centre) const;
  // The centre of the current draw context's clip.
  static vector<int, 2> clip_centre();

  hex_reversi_state game_state;
  hex_reversi_opponent opponent;
  // Search iterations run for the computer's pending move.
  std::int32_t opponent_think_counter = 0;
  hex_cell cursor_cell{0, 0};
  // Run once when the finished game is acknowledged.
  gc_ptr<action> on_finished;
  // Not saved: rebuilt by refresh_board.
  hex_cell_set legal_move_set;
  // Not saved: the flip animation of the last move.
  hex_cell_set flipped_cells;
  std::int32_t flip_counter = 0;
  // Black's and white's score field.
  text_block score_texts[2];
  hex_cell last_move{0, 0};
  // The computer moves after ai_strength + 1 search iterations.
  std::int32_t ai_strength = 64;
  // Highlights the player's legal cells.
  bool show_legal_moves = false;
};

// What the script command "start_hex_reversi" does: a new game on a board of max(size, 3) | 1
// (an even size becomes the next odd one), the computer thinking max(strength, 3) iterations,
// appended to the end of the overlay list. Returns the overlay.
gc_ptr<hex_reversi_overlay> start_hex_reversi(int board_size, int strength, bool show_legal,
                                              gc_ptr<action> continuation);

}  // namespace fenmoor::tallow
