/*
 * Runs a hex reversi game as an overlay, where update advances the game by one tick and draw
 * paints whatever state it finds. Both sides move through play_move, which changes game_state, has
 * refresh_board rebuild the legal moves and score texts, restarts the opponent's search and sets
 * up the flip animation. Everything else relies on legal_move_set matching game_state, because an
 * empty set is read as the end of the game. cell_position and hovered_cell are inverse mappings
 * between cells and pixels, so a change to one needs the same change in the other.
 */
#include "tallow1/interaction/hex_reversi_overlay.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>

#include "audio/sound.hpp"
#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/render_frame.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "tallow1/interaction/ui_sprites.hpp"
#include "util/box.hpp"

namespace fenmoor::tallow {

namespace {

const serializable_class_for<hex_reversi_overlay> hex_reversi_overlay_class("::fenmoor::tallow::hex_reversi_overlay");

// These strings are the keys in saved games and both serialize and the loading constructor use
// them. Changing a required one makes existing saves fail to load.
struct hex_reversi_overlay_field_names {
  qstring game_state{"game_state"};
  qstring opponent{"opponent"};
  qstring opponent_think_counter{"opponent_think_counter"};
  qstring pos{"pos"};
  qstring on_finished{"on_finished"};
  qstring ai_strength{"ai_strength"};
  qstring show_legal_moves{"show_legal_moves"};
};

const hex_reversi_overlay_field_names& hex_reversi_overlay_name_table() {
  static const hex_reversi_overlay_field_names n;
  return n;
}

// The centre cell's coordinate on both axes.
int centre_index(const hex_reversi_state& s) {
  // For an odd size this is the middle index: size 5 gives 6 / 2 - 1 = 2, with two cells on either
  // side.
  const int board_size = s.cells.bounds().width();
  return (board_size + 1) / 2 - 1;
}

int clamp_to_int(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); }

// Draws one frame of a sprite animation with its origin at `position` of the current context.
void draw_piece(const char* sprite_name, const char* animation, int counter, int direction,
                const vector<int, 2>& position) {
  const qstring name(sprite_name);
  const resource_lock<sprite> s(sprite_cache(), name);
  // Clip and position are both scaled by 256, so they must stay in the same unit.
  box<int, 2> clip = s->bounds;
  clip *= 256;
  draw_sprite(animation_ref(name, qstring(animation)), position * 256, counter, 0, clip, 255, direction,
              all_sprite_layers, glasswing::color_matrix::identity(), 0);
}

// Pops the context pushed for a draw, also when the draw throws.
struct draw_context_scope {
  explicit draw_context_scope(const glasswing::draw_context& c) { glasswing::push_draw_context(c); }
  ~draw_context_scope() { glasswing::pop_draw_context(); }
  // A copy would pop the context a second time.
  draw_context_scope(const draw_context_scope&) = delete;
  draw_context_scope& operator=(const draw_context_scope&) = delete;
};

}  // namespace

// game_state is declared before opponent, so it is already built when the opponent is rooted at
// it. refresh_board has to run here, since update would take the initially empty legal_move_set
// for a finished game.
hex_reversi_overlay::hex_reversi_overlay(int board_size, std::int32_t strength, bool show_legal,
                                         gc_ptr<action> continuation)
    : game_state(hex_reversi_state::opening(board_size)),
      opponent(game_state),
      on_finished(std::move(continuation)),
      ai_strength(strength),
      show_legal_moves(show_legal) {
  ticks = 1024;
  lifetime = 16777215;
  refresh_board();
}

hex_reversi_overlay::hex_reversi_overlay(deserializer& in) : overlay(in) {
  const hex_reversi_overlay_field_names& n = hex_reversi_overlay_name_table();
  in.field(n.game_state, game_state);
  in.field(n.opponent, opponent);
  in.field(n.opponent_think_counter, opponent_think_counter);
  in.field(n.pos, cursor_cell);
  in.field(n.on_finished, on_finished);
  in.optional_field(n.ai_strength, ai_strength);
  in.optional_field(n.show_legal_moves, show_legal_moves);
  // flipped_cells stays empty after loading, so no animation plays and last_move, which is read
  // only during one, need not be saved.
  refresh_board();
}

hex_reversi_overlay::~hex_reversi_overlay() = default;

void hex_reversi_overlay::serialize(serializer& out) const {
  const hex_reversi_overlay_field_names& n = hex_reversi_overlay_name_table();
  overlay::serialize(out);
  out.field(n.game_state, game_state);
  out.field(n.opponent, opponent);
  out.field(n.opponent_think_counter, opponent_think_counter);
  out.field(n.pos, cursor_cell);
  out.field(n.on_finished, on_finished);
  out.field(n.ai_strength, ai_strength);
  out.field(n.show_legal_moves, show_legal_moves);
}

void hex_reversi_overlay::render() {}

bool hex_reversi_overlay::takes_input() { return true; }

boost::shared_ptr<SDL_Cursor> hex_reversi_overlay::cursor() { return get_system_cursor(SDL_SYSTEM_CURSOR_POINTER); }

void hex_reversi_overlay::refresh_board() {
  legal_move_set.clear();
  for (const hex_cell& c : legal_moves(game_state)) legal_move_set.insert(c);
  const hex_piece_count count = count_pieces(game_state);
  const bool over = legal_move_set.empty();
  const int pieces[2] = {count.black, count.white};
  // A tie counts for white: at 20 to 20 black's field reads "lose" and white's "win".
  const bool wins[2] = {count.black > count.white, count.white >= count.black};
  const int colors[2] = {0x000000, 0xFFFFFF};
  for (int i = 0; i < 2; ++i) {
    const istring text = over ? istring(wins[i] ? "win" : "lose") : istring(qstring(std::to_string(pieces[i])));
    score_texts[i] = text_block(text, normal_text_format(false, colors[i]), false, {0, 0});
    score_texts[i].visible_chars = -1;
  }
}

bool hex_reversi_overlay::move_cursor(const hex_cell& cell) {
  // The bounds test must come first, because cells outside the box cannot be looked up.
  if (!game_state.cells.contains(cell) || game_state.cells[cell] == hex_off_board) return true;
  cursor_cell = cell;
  return false;
}

void hex_reversi_overlay::play_move(const hex_cell& cell) {
  get_sound(qstring("Backgammon Piece 21"))->play_variant(255, qstring(), false);
  opponent_think_counter = 0;
  last_move = cell;
  // The flipped pieces are found by comparing with this copy, so it must be taken before
  // apply_move changes the board.
  const multi_array<std::uint8_t, 2> before = game_state.cells;
  apply_move(game_state, cell);
  refresh_board();
  opponent.set_position(game_state);
  flip_counter = 0;
  flipped_cells.clear();
  const box<int, 2> b = game_state.cells.bounds();
  for (int y = b.min.y; y < b.max.y; ++y)
    for (int x = b.min.x; x < b.max.x; ++x) {
      const hex_cell c{x, y};
      // The played cell changed too, but it held no piece to turn over; draw gives it the "shine"
      // animation instead.
      if (c != cell && before[c] != game_state.cells[c]) flipped_cells.insert(c);
    }
}

vector<int, 2> hex_reversi_overlay::clip_centre() {
  const box<int, 2> clip = glasswing::current_clip_box();
  // The sum is taken in 64 bits so that it cannot overflow, and the division rounds down for
  // negative sums too: -3 and 0 give -2.
  return {static_cast<int>(floor_div<std::int64_t>(std::int64_t{clip.min.x} + clip.max.x, 2)),
          static_cast<int>(floor_div<std::int64_t>(std::int64_t{clip.min.y} + clip.max.y, 2))};
}

vector<int, 2> hex_reversi_overlay::cell_position(const hex_cell& cell, const vector<int, 2>& centre) const {
  const std::int64_t k = centre_index(game_state);
  // On a board of size 5, k is 2 and cell (2, 2) lands exactly on the centre; (3, 2) lies 28
  // pixels to its right, and (2, 3) lies 14 left and 25 down.
  return {clamp_to_int(centre.x + 28 * std::int64_t{cell.x} - 14 * k - 14 * std::int64_t{cell.y}),
          clamp_to_int(centre.y + 25 * (std::int64_t{cell.y} - k))};
}

hex_cell hex_reversi_overlay::hovered_cell(const vector<int, 2>& point, const vector<int, 2>& centre) const {
  // 64-bit: the mouse may be far outside the drawing area.
  const std::int64_t k = centre_index(game_state);
  const std::int64_t dx = std::int64_t{point.x} - centre.x, dy = std::int64_t{point.y} - centre.y;
  // qy is the row relative to the centre row and ry the offset 0 to 24 within its band, which
  // starts 4 pixels above the row's cell positions.
  const std::int64_t qy = floor_div<std::int64_t>(dy + 4, 25), ry = dy + 4 - 25 * qy;
  // Adding 14 per row undoes the leftward shift of lower rows. A point exactly on a cell's
  // position gets rx 18 and ry 4, well away from the corners.
  const std::int64_t sx = dx + 18 + 14 * qy;
  const std::int64_t qx = floor_div<std::int64_t>(sx, 28), rx = sx - 28 * qx;
  // The lower corners of a row's band belong to the row below.
  if (rx > 14 && ry > 21 - (rx - 14) / 2) return {clamp_to_int(qx + k + 1), clamp_to_int(qy + k + 1)};
  // The border rises by one pixel for every two away from the middle column, from 21 near rx 14 to
  // 14 at rx 0. Because of the row shift, the lower left neighbour keeps x while the lower right
  // one has x + 1.
  if (rx < 14 && ry > 21 - (14 - rx) / 2) return {clamp_to_int(qx + k), clamp_to_int(qy + k + 1)};
  return {clamp_to_int(qx + k), clamp_to_int(qy + k)};
}

bool hex_reversi_overlay::update() {
  // The counter runs from 0 to 47 and then wraps, also when nothing is flipping; play_move sets it
  // back to 0 for a new animation.
  if (flip_counter + 1 > hex_flip_ticks - 1) {
    flipped_cells.clear();
    flip_counter = 0;
  } else {
    ++flip_counter;
  }

  const bool clicked = input_sys::mouse_buttons_pressed != 0;

  if (legal_move_set.empty()) {
    if (!clicked && !input_sys::yes_pressed() && !input_sys::no_pressed()) return false;
    // The result is stored before the continuation runs, so its actions can already read it.
    get_game_var(qstring(hex_reversi_result_variable)) = quillon::value(black_wins(count_pieces(game_state)));
    run_actions(on_finished);
    return true;
  }

  if (game_state.turn_number & 1) {
    opponent.think();
    // With a strength of 3 the computer moves on its fourth tick, when the counter reaches 4.
    // Returning below keeps player input from acting during its turn.
    if (++opponent_think_counter > ai_strength) play_move(opponent.choose_move());
    return false;
  }

  // A mouse at rest is ignored; otherwise it would pull the cursor back each tick after the player
  // moved it with the direction actions.
  if (clicked || input_sys::mouse_motion != vector<int, 2>{0, 0}) {
    const hex_cell hovered = hovered_cell(input_sys::mouse_position, clip_centre());
    move_cursor(hovered);
    // move_cursor leaves the cursor alone when the point is off the board, so the comparison keeps
    // a click out there from playing the old cursor cell.
    if ((input_sys::mouse_buttons_pressed & 1) && cursor_cell == hovered && legal_move_set.contains(cursor_cell)) {
      play_move(cursor_cell);
      // The turn has passed to the computer and legal_move_set now holds its moves, so a yes press
      // in the same tick must not reach the check below.
      return false;
    }
  }

  if (input_sys::action_pressed(input_sys::left)) move_cursor({cursor_cell.x - 1, cursor_cell.y});
  if (input_sys::action_pressed(input_sys::right)) move_cursor({cursor_cell.x + 1, cursor_cell.y});
  // Rows are staggered: where straight up or down leaves the board, the other neighbour above or
  // below is tried.
  if (input_sys::action_pressed(input_sys::up))
    if (move_cursor({cursor_cell.x, cursor_cell.y - 1})) move_cursor({cursor_cell.x - 1, cursor_cell.y - 1});
  // Straight down goes to the lower left neighbour first and then the lower right; up mirrors
  // this, with upper right first.
  if (input_sys::action_pressed(input_sys::down))
    if (move_cursor({cursor_cell.x, cursor_cell.y + 1})) move_cursor({cursor_cell.x + 1, cursor_cell.y + 1});

  if (input_sys::yes_pressed() && legal_move_set.contains(cursor_cell)) play_move(cursor_cell);
  return false;
}

void hex_reversi_overlay::draw(glasswing::draw_context context) {
  // The context must be pushed before clip_centre, which reads the clip of the current one.
  const draw_context_scope scope(context);
  const vector<int, 2> centre = clip_centre();
  const bool player_to_move = (game_state.turn_number & 1) == 0;

  hex_reversi_state preview = game_state;
  // The move under the cursor is tried on a copy, so that the pieces it would flip can be marked
  // without touching the game.
  if (player_to_move && legal_move_set.contains(cursor_cell)) apply_move(preview, cursor_cell);

  const int board_size = game_state.cells.bounds().width();
  // These lie outside the board and serve only as positions: for size 5, (6, 4) is 84 right and 50
  // below the centre, and (-2, 0) is the exact opposite.
  const hex_cell score_cells[2] = {{board_size + 1, board_size - 1}, {-2, 0}};
  for (int i = 0; i < 2; ++i) {
    const vector<int, 2> at = cell_position(score_cells[i], centre);
    draw_piece("hex_score_field", "idle", 0, 0, at);
    const vector<int, 2> size = score_texts[i].size();
    // Each text starts from a fresh copy, so the translations of the two fields do not add up.
    glasswing::draw_context text = context;
    text.translate(at);
    text.translate(vector<int, 2>{floor_div(-size.x, 2), floor_div(-size.y, 2)});
    score_texts[i].draw(text);
  }

  const box<int, 2> b = game_state.cells.bounds();
  for (int y = b.min.y; y < b.max.y; ++y)
    for (int x = b.min.x; x < b.max.x; ++x) {
      const hex_cell c{x, y};
      const std::uint8_t v = game_state.cells[c];
      if (v == hex_off_board) continue;
      const vector<int, 2> at = cell_position(c, centre);

      int direction = show_legal_moves && legal_move_set.contains(c) ? 1 : 0;
      // The cursor cell is left out because it changes by receiving the new piece, not by being
      // flipped.
      if (c != cursor_cell && preview.cells[c] != v) direction = 4;
      draw_piece("empty_hex", "idle", 0, direction, at);

      if (v == hex_black || v == hex_white) {
        const char* own = v == hex_black ? "black_piece" : "white_piece";
        const char* other = v == hex_black ? "white_piece" : "black_piece";
        if (flipped_cells.contains(c)) {
          // The board already holds the new colour. Ticks 0 to 23 show the old colour's frames 0
          // to 2, and ticks 24 to 47 the new colour's frames 2 down to 0.
          if (flip_counter > hex_flip_ticks / 2 - 1)
            draw_piece(own, "flip", (hex_flip_ticks - 1 - flip_counter) / 8, 0, at);
          else
            draw_piece(other, "flip", flip_counter / 8, 0, at);
        } else if (!flipped_cells.empty() && c == last_move) {
          draw_piece(own, "shine", flip_counter / 8, 0, at);
        } else {
          draw_piece(own, "idle", 0, 0, at);
        }
      }

      // Drawn after the piece so that the cursor mark stays visible on occupied cells; it is
      // hidden while the computer thinks.
      if (c == cursor_cell && player_to_move) draw_piece("empty_hex", "idle", 0, 3, at);
    }
}

gc_ptr<hex_reversi_overlay> start_hex_reversi(int board_size, int strength, bool show_legal,
                                              gc_ptr<action> continuation) {
  // A size of 6 becomes 7 and a size of 1 becomes 3. Sizes above 255 still fail in the opening
  // position, before the overlay is added to the list.
  gc_ptr<hex_reversi_overlay> o = gc_new<hex_reversi_overlay>(std::max(board_size, 3) | 1, std::max(strength, 3),
                                                              show_legal, std::move(continuation));
  add_overlay(o);
  return o;
}

}  // namespace fenmoor::tallow
