/*
 * Checks hexagonal reversi rules, the saved form and the computer opponent on small boards whose
 * outcome can be worked out by hand. Positions come from the opening or a drawn board, pass
 * through after, and are compared as text rows, move lists or piece counts. The search tests step
 * the opponent one think at a time and read its wins table directly, with positions as keys.
 * Equality and hashing of positions ignore the turn number, so tests that depend on it check it
 * separately. The saving tests run in a binary and a text encoding.
 */
#include "tallow1/interaction/hex_reversi.hpp"
#include "tallow1/interaction/hex_reversi_ai.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "util/error.hpp"
#include "tallow1/interaction/tests/test_helpers.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::tallow {
namespace {

using cells = std::vector<hex_cell>;

// ---------------------------------------------------------------------------------------------
using testing::board;

// Draws the box as one string per y, so a failed comparison prints a readable board. The loops
// start at bounds().min rather than zero because a box may lie away from the origin; a value other
// than the three named codes comes out as '.'.
std::vector<std::string> rows_of(const hex_reversi_state& s) {
  std::vector<std::string> rows;
  const box<int, 2>& b = s.cells.bounds();
  for (int y = b.min.y; y < b.max.y; ++y) {
    std::string row;
    for (int x = b.min.x; x < b.max.x; ++x) {
      const std::uint8_t v = s.cells(x, y);
      row += v == hex_off_board ? '#' : v == hex_black ? 'B' : v == hex_white ? 'W' : '.';
    }
    rows.push_back(row);
  }
  return rows;
}

// A board of size b with every board cell empty.
hex_reversi_state empty_board(int size) {
  // The opening supplies the box and the off-board corners. Those corners must stay as they are:
  // clearing them too would turn the hexagon into a full square.
  hex_reversi_state s = hex_reversi_state::opening(size);
  for (const hex_cell& p : s.cells.bounds())
    if (s.cells[p] != hex_off_board) s.cells[p] = hex_empty;
  return s;
}

// Takes the position by value, so apply_move changes a copy and the caller's position can serve as
// the root for further moves. Nothing here checks that the move is legal, and the ray test uses
// that to force a move that flips nothing.
hex_reversi_state after(hex_reversi_state s, const hex_cell& move) {
  apply_move(s, move);
  return s;
}

// ---------------------------------------------------------------------------------------------
// Rules

TEST(hex_reversi_rules, opening_positions) {
  struct row {
    int size;
    // The square box loses two corner triangles. At size 5, half is 3 and a triangle has 1 + 2 = 3
    // cells, so 25 - 6 = 19 remain.
    int board_cells;
  };
  for (const row& r : {row{3, 7}, row{5, 19}, row{9, 61}, row{15, 169}}) {
    SCOPED_TRACE(r.size);
    const hex_reversi_state s = hex_reversi_state::opening(r.size);
    EXPECT_EQ(s.turn_number, 0);
    EXPECT_EQ(s.cells.bounds(), (box<int, 2>{{0, 0}, {r.size, r.size}}));
    const int half = (r.size + 1) / 2;
    int on_board = 0;
    for (const hex_cell& p : s.cells.bounds()) {
      // A cell belongs to the hexagon when x and y differ by less than half. At size 5 the
      // difference runs from -2 to 2, so (2, 0) is a corner of the board and (3, 0) is already off
      // it.
      const bool inside = -half < p.x - p.y && p.x - p.y < half;
      EXPECT_EQ(s.cells[p] != hex_off_board, inside) << p;
      on_board += inside;
    }
    EXPECT_EQ(on_board, r.board_cells);
    const hex_cell centre{half - 1, half - 1};
    EXPECT_EQ(s.cells[centre], hex_white);
    EXPECT_EQ(s.cell(centre, hex_off_board), hex_white);
    EXPECT_EQ(s.cell({-1, 0}, hex_off_board), hex_off_board);
    // Outside the box, cell returns the caller's fallback. The value 7 shows that the argument
    // itself comes back and not a fixed off-board code.
    EXPECT_EQ(s.cell({r.size, r.size - 1}, 7), 7);
    // Pieces alternate around the centre in the order of hex_directions. Together with the white
    // centre that gives 3 black and 4 white at each size tested.
    const std::uint8_t ring[6] = {hex_black, hex_white, hex_black, hex_white, hex_black, hex_white};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.cells[centre + hex_directions[i]], ring[i]) << i;
    const hex_piece_count count = count_pieces(s);
    EXPECT_EQ(count.black, 3);
    EXPECT_EQ(count.white, 4);
  }
  EXPECT_EQ(rows_of(hex_reversi_state::opening(5)),
            (std::vector<std::string>{"...##", ".BW.#", ".WWB.", "#.BW.", "##..."}));
}

TEST(hex_reversi_rules, smallest_board_is_over_at_once_with_white_ahead) {
  const hex_reversi_state s = hex_reversi_state::opening(3);
  // All seven cells are taken, so there is nowhere to move, and 3 black against 4 white is no win
  // for black.
  EXPECT_EQ(rows_of(s), (std::vector<std::string>{"BW#", "WWB", "#BW"}));
  EXPECT_TRUE(legal_moves(s).empty());
  EXPECT_FALSE(has_legal_move(s));
  EXPECT_FALSE(black_wins(count_pieces(s)));
}

TEST(hex_reversi_rules, opening_refuses_sizes_that_make_no_hexagon) {
  // Negative, zero, one and even sizes fail. 257 and INT_MAX are odd, so they show that there is
  // an upper limit as well; the limit itself is still accepted.
  for (int size : {INT_MIN, -3, 0, 1, 2, 4, 10, 257, INT_MAX})
    EXPECT_THROW(hex_reversi_state::opening(size), data_error) << size;
  EXPECT_NO_THROW(hex_reversi_state::opening(hex_reversi_max_board_size));
}

// Equal flip counts are ordered by y and then x: (2, 0), (0, 2) and (4, 4) flip two, then the
// single flips run from (1, 0) to (3, 4). The search tries moves in this order, so changing it
// also changes what the opponent explores.
TEST(hex_reversi_rules, legal_moves_of_an_opening_most_flips_first_then_scan_order) {
  // Worked out by hand: three cells flip 2, six flip 1.
  EXPECT_EQ(legal_moves(hex_reversi_state::opening(5)),
            (cells{{2, 0}, {0, 2}, {4, 4}, {1, 0}, {0, 1}, {3, 1}, {1, 3}, {4, 3}, {3, 4}}));
}

// Every direction from the centre of a board otherwise full of black pieces: the ray from the
// empty centre holds white pieces and ends on a black one, runs off the box, or meets an empty cell.
TEST(hex_reversi_rules, rays_in_every_direction) {
  const hex_cell centre{3, 3};
  for (std::size_t i = 0; i < hex_directions.size(); ++i) {
    const hex_cell d = hex_directions[i];
    SCOPED_TRACE(::testing::Message() << "direction " << d);
    hex_reversi_state full = empty_board(7);
    // Filling everything but the centre leaves one candidate cell. Its other five rays start on a
    // black piece, so the ray along d alone decides whether the move is legal.
    for (const hex_cell& p : full.cells.bounds())
      if (full.cells[p] == hex_empty) full.cells[p] = hex_black;
    full.cells[centre] = hex_empty;

    // W W B: closes, both flip.
    hex_reversi_state closed = full;
    // For d = (1, 0) the cells (4, 3) and (5, 3) turn white while (6, 3) stays black. Playing (3,
    // 3) flips both, which makes all 37 cells of the size 7 board black.
    closed.cells[centre + d] = closed.cells[centre + d * 2] = hex_white;
    EXPECT_EQ(legal_moves(closed), cells{centre});
    const hex_reversi_state played = after(closed, centre);
    EXPECT_EQ(played.turn_number, 1);
    EXPECT_EQ(count_pieces(played).black, 37);
    EXPECT_EQ(count_pieces(played).white, 0);

    // W W W to the corner of the hexagon, then the edge of the box: nothing closes.
    hex_reversi_state open = full;
    // The third step lands on a corner, (6, 3) for d = (1, 0), so a fourth would leave the box.
    // The ray has to end there without reading past the grid.
    for (int k = 1; k <= 3; ++k) open.cells[centre + d * k] = hex_white;
    EXPECT_TRUE(legal_moves(open).empty());
    EXPECT_FALSE(has_legal_move(open));
    // This cell is not a legal move, yet apply_move does not refuse it; the unclosed run simply
    // keeps its three white pieces.
    const hex_reversi_state forced = after(open, centre);
    EXPECT_EQ(count_pieces(forced).white, 3);

    // W then an empty cell: nothing closes, and the empty cell has no move either.
    hex_reversi_state gap = full;
    gap.cells[centre + d] = hex_white;
    gap.cells[centre + d * 2] = hex_empty;
    EXPECT_TRUE(legal_moves(gap).empty());
  }
}

TEST(hex_reversi_rules, move_table) {
  // The legal moves are compared in order, most flips first. An empty after marks a row with no
  // move to play; that member hides the function after inside the struct only, so the loop below
  // still calls the function.
  struct row {
    const char* name;
    hex_reversi_state before;
    cells legal;
    hex_cell move;
    std::vector<std::string> after;
  };
  // In the first row black at (3, 3) runs over (3, 4) and (3, 5) to its own piece at (3, 6) and
  // flips two. In the opposite corner direction the white (2, 2) is followed by an empty cell, so
  // it stays white.
  const row rows[] = {
      {"adjacent own piece adds nothing, a closed run of two in another direction flips, an open one "
       "does not",
       board({"BW..###",
              ".....##",
              "..W...#",
              "....B..",
              "#..W...",
              "##.W...",
              "###B..."}),
       {{3, 3}, {2, 0}},  // 2 flips before 1 flip, although (2, 0) comes first in scan order
       {3, 3},
       {"BW..###",
        ".....##",
        "..W...#",
        "...BB..",
        "#..B...",
        "##.B...",
        "###B..."}},
      {"runs in all six directions flip in one move",
       board({"....###",
              ".B.B.##",
              "..WW..#",
              ".BW.WB.",
              "#..WW..",
              "##.B.B.",
              "###...."}),
       {{3, 3}},  // the ring's own lines end on empty cells
       {3, 3},
       {"....###",
        ".B.B.##",
        "..BB..#",
        ".BBBBB.",
        "#..BB..",
        "##.B.B.",
        "###...."}},
      {"white to move flips a run of three black pieces",
       board({"....###",
              ".....##",
              "......#",
              ".BBBW..",
              "#......",
              "##.....",
              "###...."},
             1),
       {{0, 3}},
       {0, 3},
       {"....###",
        ".....##",
        "......#",
        "WWWWW..",
        "#......",
        "##.....",
        "###...."}},
      {"a run that meets an off-board cell flips nothing",
       board({"....###",
              "....W##",
              "......#",
              "B......",
              "#......",
              "##.....",
              "###...."}),
       {},
       {},
       {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(legal_moves(r.before), r.legal);
    EXPECT_EQ(has_legal_move(r.before), !r.legal.empty());
    if (r.after.empty()) continue;
    const hex_reversi_state s = after(r.before, r.move);
    EXPECT_EQ(rows_of(s), r.after);
    EXPECT_EQ(s.turn_number, r.before.turn_number + 1);
  }
}

TEST(hex_reversi_rules, no_passing_the_game_ends_when_the_mover_has_no_move) {
  // White could play (2, 2); black, to move, cannot, so the game is over.
  hex_reversi_state s = board({"...##",
                               "....#",
                               "WB...",
                               "#....",
                               "##..."});
  EXPECT_FALSE(has_legal_move(s));
  EXPECT_TRUE(legal_moves(s).empty());
  // The parity of turn_number names the mover, 0 being black and 1 white. White at (2, 2) closes
  // over the black (1, 2) against its own piece at (0, 2).
  s.turn_number = 1;
  EXPECT_EQ(legal_moves(s), (cells{{2, 2}}));
  // One piece each: a tie is white's.
  EXPECT_FALSE(black_wins(count_pieces(s)));
  EXPECT_TRUE(black_wins({3, 2}));
}

// The opponent's table is keyed by position, so this rule decides which boards share an entry: the
// same board at turn 0 and at turn 7 is one key.
TEST(hex_reversi_rules, positions_compare_and_hash_by_board_only) {
  const hex_reversi_state a = hex_reversi_state::opening(5);
  hex_reversi_state later = a;
  later.turn_number = 7;
  EXPECT_EQ(a, later);
  EXPECT_EQ(hash_value(a), hash_value(later));
  const hex_reversi_state moved = after(a, {2, 0});
  EXPECT_NE(a, moved);
  EXPECT_NE(a, hex_reversi_state::opening(7));
  EXPECT_NE(a, hex_reversi_state{});
  // A board laid over another box of the same size is another position.
  hex_reversi_state shifted = a;
  // Moves the box by one in x and keeps its size, so the cells hold the same values in the same
  // sequence and the origin alone makes the positions unequal.
  shifted.cells.set_bounds({{1, 0}, {6, 5}});
  EXPECT_NE(a, shifted);

  std::unordered_set<hex_reversi_state> set{a, later, moved, shifted};
  // a and later collapse into one entry; moved and shifted add the other two.
  EXPECT_EQ(set.size(), 3u);
}

TEST(hex_reversi_rules, a_move_outside_the_grid_is_refused) {
  hex_reversi_state s = hex_reversi_state::opening(5);
  // 5 is the first coordinate past the box, as its upper bound is exclusive. The INT_MIN and
  // INT_MAX pair would overflow if x - y were computed before the bounds check.
  for (hex_cell p : {hex_cell{-1, 0}, hex_cell{5, 2}, hex_cell{2, 5}, hex_cell{INT_MIN, INT_MAX}})
    EXPECT_THROW(apply_move(s, p), error) << p;
  EXPECT_EQ(s, hex_reversi_state::opening(5));
  // Equality skips the turn number, so it needs its own check to show that a refused move changed
  // nothing.
  EXPECT_EQ(s.turn_number, 0);
}

TEST(hex_reversi_rules, saved_boxes_away_from_the_origin_still_play) {
  // The same position over a box starting at (-2, 10): the same moves, shifted.
  hex_reversi_state s = hex_reversi_state::opening(5);
  // The opening's first move (2, 0) becomes (0, 10) here. Playing it adds one piece and flips two,
  // which takes black from 3 to 6.
  s.cells.set_bounds({{-2, 10}, {3, 15}});
  cells shifted;
  for (const hex_cell& m : legal_moves(hex_reversi_state::opening(5))) shifted.push_back(m + hex_cell{-2, 10});
  EXPECT_EQ(legal_moves(s), shifted);
  apply_move(s, shifted.front());
  EXPECT_EQ(count_pieces(s).black, 6);
}

// ---------------------------------------------------------------------------------------------
// Saved form

class hex_reversi_saving : public ::testing::TestWithParam<int> {
protected:
  // GoogleTest calls this before each test, so the guard matters: initialize_all is called only
  // while no collector exists.
  void SetUp() override {
    if (!garbage_collector::get()) auto_init::initialize_all();
  }

  // Runs body on a serializer in the mode of the test parameter. Because body gets the serializer
  // itself, a test can also drive the encoder by hand and write records with missing or wrong
  // fields.
  std::string write(const std::function<void(serializer&)>& body) const {
    std::string out;
    serializer s(out, "hex", GetParam());
    body(s);
    s.finish();
    return out;
  }
  template <class T>
  void read(const std::string& data, T& value) const {
    // Exceptions pass through to the test. The destination belongs to the caller, so after a
    // failed read the test can still look at what is left in it.
    deserializer in(data, qstring("hex"), "hex");
    in.read(value);
    in.finish();
  }
  template <class T>
  T round_trip(const T& value) const {
    // Reads into a fresh object, so T needs a default constructor and whatever matches afterwards
    // must have come through the data or from a default.
    T back;
    read(write([&](serializer& s) { s.write(value); }), back);
    return back;
  }
};

INSTANTIATE_TEST_SUITE_P(encodings, hex_reversi_saving,
                         ::testing::Values(serializer::binary_mode, serializer::text_mode));

TEST_P(hex_reversi_saving, position_round_trip) {
  hex_reversi_state s = after(hex_reversi_state::opening(7), {3, 1});
  // Replaces the 1 that a single move leaves, and is compared on its own below because equality
  // looks at the board alone.
  s.turn_number = 41;
  const hex_reversi_state back = round_trip(s);
  EXPECT_EQ(back, s);
  EXPECT_EQ(back.turn_number, 41);
}

TEST_P(hex_reversi_saving, position_with_a_wrong_field_fails_and_keeps_the_destination) {
  // Writes a record by hand whose second field has the name board, which the reader does not
  // accept. Its size 3 board differs from the size 5 target, so a partly assigned target would
  // show.
  const std::string data = write([](serializer& s) {
    s.encoder().begin_array();
    s.field(qstring::predefined(pn::turn_number), 3);
    s.field(qstring("board"), hex_reversi_state::opening(3).cells);
    s.encoder().end_array();
  });
  hex_reversi_state target = hex_reversi_state::opening(5);
  EXPECT_THROW(read(data, target), parse_error);
  EXPECT_EQ(target, hex_reversi_state::opening(5));
}

// ---------------------------------------------------------------------------------------------
// Computer opponent

// The position after black's first move on a board of size 5 (white to move).
hex_reversi_state white_to_move() { return after(hex_reversi_state::opening(5), {2, 0}); }

// While the root has untried moves, a think adds the next child in legal_moves order: after
// iteration 0 the table has moves[0] but not moves[1], after iteration 1 it has both. The lookup
// uses find, which inserts nothing and so cannot create the entries being checked.
TEST(hex_reversi_opponent_search, fresh_table_tries_each_first_move_in_list_order) {
  hex_reversi_opponent ai(white_to_move());
  const cells moves = legal_moves(ai.state);
  ASSERT_GE(moves.size(), 4u);
  for (std::size_t i = 0; i < moves.size(); ++i) {
    ai.think();
    for (std::size_t j = 0; j < moves.size(); ++j) {
      const auto it = ai.wins.find(after(ai.state, moves[j]));
      if (j <= i) {
        ASSERT_NE(it, ai.wins.end()) << "iteration " << i << ", move " << j;
        EXPECT_EQ(it->second.visits, 1);
      } else {
        EXPECT_EQ(it, ai.wins.end()) << "iteration " << i << ", move " << j;
      }
    }
    // The root is looked up but never credited.
    EXPECT_EQ(ai.wins.at(ai.state).visits, 0);
  }
  EXPECT_EQ(ai.current_iteration, static_cast<std::int32_t>(moves.size()));
}

TEST(hex_reversi_opponent_search, depth_limited_leaf_scores_the_piece_share) {
  hex_reversi_opponent ai(hex_reversi_state::opening(5));
  // With depth 1 the descent stops at the root's child, which is then scored from the pieces on
  // the board instead of from a finished game.
  ai.max_depth = 1;
  ai.think();
  // Black's first move (2, 0) flips two: 6 black, 2 white.
  const hex_reversi_stats& child = ai.wins.at(after(ai.state, {2, 0}));
  EXPECT_EQ(child.visits, 1);
  // The mover's share of the pieces is scaled into the range 0.25 to 0.75, strictly between a lost
  // game at 0 and a won one at 1. Here 0.25 + 0.5 * 6 / 8 = 0.625.
  EXPECT_DOUBLE_EQ(child.result, 0.25 + 0.5 * 6 / 8);
  EXPECT_EQ(ai.wins.size(), 2u);  // the root and the child
}

// Under a root visited once (log 1 = 0) the value of a child is its mean result alone.
TEST(hex_reversi_opponent_search, selection_takes_the_highest_value_and_keeps_the_earlier_on_ties) {
  struct row {
    const char* name;
    // result of each child, each visited 3 times, in legal_moves order
    std::vector<double> results;
    std::size_t expected;
  };
  const hex_reversi_state root = white_to_move();
  const cells moves = legal_moves(root);
  auto results_with = [&](std::initializer_list<std::pair<std::size_t, double>> set) {
    // Children that are not named get 0.3 over 3 visits, a mean of 0.1, which is below those set:
    // 2.7 gives 0.9, 3.0 gives 1.0 and 1.8 gives 0.6.
    std::vector<double> r(moves.size(), 0.3);
    for (auto [i, v] : set) r[i] = v;
    return r;
  };
  const row rows[] = {
      {"value exactly 1.0 beats 0.9", results_with({{0, 2.7}, {1, 3.0}}), 1},
      {"equal values keep the earlier move", results_with({{1, 2.7}, {2, 2.7}}), 1},
      {"a later higher value wins", results_with({{0, 1.5}, {3, 1.8}}), 3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    hex_reversi_opponent ai(root);
    // Stops think at the root's children, so the chosen child goes from 3 visits to 4 and can be
    // told from the others by that count.
    ai.max_depth = 1;
    ai.find_or_add(root).visits = 1;
    for (std::size_t i = 0; i < moves.size(); ++i) ai.find_or_add(after(root, moves[i])) = {r.results[i], 3};
    ai.think();
    for (std::size_t i = 0; i < moves.size(); ++i)
      EXPECT_EQ(ai.wins.at(after(root, moves[i])).visits, i == r.expected ? 4 : 3) << i;
  }
}

TEST(hex_reversi_opponent_search, finished_games_credit_the_winner) {
  // Black's only move (0, 0) flips (1, 1) and leaves white without a move: the game is over.
  const char* tie_rows[] = {".BW##", "WWWW#", "WWBWB", "#WWBB", "##BB."};
  // edit runs before the colours are swapped, so the edits can be written once with black as the
  // mover and still hold when white moves.
  auto make = [&](std::function<void(hex_reversi_state&)> edit, bool swap_colours) {
    hex_reversi_state s = board({tie_rows[0], tie_rows[1], tie_rows[2], tie_rows[3], tie_rows[4]});
    edit(s);
    if (swap_colours) {
      for (const hex_cell& p : s.cells.bounds())
        if (s.cells[p] == hex_black || s.cells[p] == hex_white)
          s.cells[p] = static_cast<std::uint8_t>(3 - s.cells[p]);
      s.turn_number = 1;
    }
    return s;
  };
  struct row {
    const char* name;
    std::function<void(hex_reversi_state&)> edit;
    double black_mover_credit;
  };
  // The drawn board has 7 black and 10 white pieces. The move adds one and flips one, which gives
  // 9 to 9; recolouring a single piece beforehand shifts that to 10 to 8 or 8 to 10.
  const row rows[] = {
      {"tie: 9 to 9", [](hex_reversi_state&) {}, 0.5},
      {"mover wins: 10 to 8", [](hex_reversi_state& s) { s.cells(2, 0) = hex_black; }, 1.0},
      {"mover loses: 8 to 10", [](hex_reversi_state& s) { s.cells(1, 0) = hex_white; }, 0.0},
  };
  for (const row& r : rows)
    for (bool swap : {false, true}) {
      SCOPED_TRACE(::testing::Message() << r.name << (swap ? ", white moving" : ", black moving"));
      hex_reversi_opponent ai(make(r.edit, swap));
      ASSERT_EQ(legal_moves(ai.state), (cells{{0, 0}}));
      const hex_reversi_state end = after(ai.state, {0, 0});
      ASSERT_FALSE(has_legal_move(end));
      ai.think();
      EXPECT_EQ(ai.wins.at(end).visits, 1);
      // The credit is seen from the side that moved into the position, so it is the same after the
      // colour swap. A tie is worth 0.5 to either side here, although black_wins gives it to
      // white.
      EXPECT_DOUBLE_EQ(ai.wins.at(end).result, r.black_mover_credit);
    }
}

// The tie rule is the reverse of the one used while descending in think, which keeps the earlier
// move. Entries hold the result and then the visits, so {2.0, 4} has a mean of 0.5.
TEST(hex_reversi_opponent_search, choose_move_prefers_the_later_move_on_equal_means) {
  const hex_reversi_state root = white_to_move();
  const cells moves = legal_moves(root);
  {
    const hex_reversi_opponent ai(root);
    EXPECT_EQ(ai.choose_move(), moves.back()) << "nothing explored: the last move";
  }
  {
    hex_reversi_opponent ai(root);
    ai.find_or_add(after(root, moves[0])) = {1.0, 2};  // mean 0.5
    ai.find_or_add(after(root, moves[1])) = {2.0, 4};  // mean 0.5, later
    ai.find_or_add(after(root, moves[2])) = {0.4, 1};
    EXPECT_EQ(ai.choose_move(), moves[1]);
  }
  {
    hex_reversi_opponent ai(root);
    // The later moves have no entry yet. They must rank below the mean of the first one, or the
    // tie rule would pick the last move.
    ai.think();  // one iteration explores the first move only
    EXPECT_EQ(ai.choose_move(), moves[0]);
  }
  {
    // A finished game leaves choose_move nothing to return, so it throws. A caller has to know
    // that a move exists before asking.
    const hex_reversi_opponent over(hex_reversi_state::opening(3));
    EXPECT_THROW(over.choose_move(), error);
  }
}

TEST(hex_reversi_opponent_search, think_reports_the_iteration_limit) {
  hex_reversi_opponent ai(white_to_move());
  // The result turns true on the third call, when the count reaches the limit, and stays true. The
  // limit does not block further work: the fourth call still counts, hence the 4 below.
  ai.iteration_limit = 3;
  EXPECT_FALSE(ai.think());
  EXPECT_FALSE(ai.think());
  EXPECT_TRUE(ai.think());
  EXPECT_TRUE(ai.think());
  EXPECT_EQ(ai.current_iteration, 4);
}

TEST(hex_reversi_opponent_search, a_finished_root_searches_nothing) {
  // With no move from the root, think adds nothing, not even an entry for the root itself. The
  // same must hold for a default-constructed opponent that was never given a position.
  hex_reversi_opponent ai(hex_reversi_state::opening(3));
  EXPECT_FALSE(ai.think());
  EXPECT_TRUE(ai.wins.empty());
  hex_reversi_opponent empty;
  empty.think();
  EXPECT_TRUE(empty.wins.empty());
}

TEST(hex_reversi_opponent_search, set_position_empties_a_table_past_its_limit) {
  hex_reversi_opponent ai(white_to_move());
  for (int i = 0; i < 5; ++i) ai.think();
  const hex_reversi_state next = after(ai.state, ai.choose_move());

  // At the limit the table is kept...
  hex_reversi_opponent keep = ai;
  // A table exactly as large as the limit is still within it; one more entry would get it emptied.
  // current_iteration goes back to 0 in both cases.
  keep.max_table_size = static_cast<std::int32_t>(keep.wins.size());
  keep.set_position(next);
  EXPECT_EQ(keep.wins.size(), ai.wins.size());
  EXPECT_EQ(keep.state, next);
  EXPECT_EQ(keep.current_iteration, 0);

  // ...past the default limit of 16384 entries it is emptied and the search starts afresh.
  hex_reversi_opponent full = ai;
  EXPECT_EQ(full.max_table_size, 16384);
  hex_reversi_state filler = empty_board(9);
  // Spreads the counter over two cells as low and high byte, so each pass makes a new key: i = 300
  // stores 44 and 1. The values need not be piece codes, because these boards are only stored as
  // keys and not played.
  for (int i = 0; full.wins.size() <= 16384u; ++i) {
    filler.cells(4, 4) = static_cast<std::uint8_t>(i & 0xFF);
    filler.cells(5, 4) = static_cast<std::uint8_t>(i >> 8 & 0xFF);
    full.find_or_add(filler);
  }
  full.set_position(next);
  EXPECT_TRUE(full.wins.empty());
  EXPECT_EQ(full.current_iteration, 0);
  full.think();
  // Entries left over from the earlier search would show up as a different table size or could
  // change the chosen move.
  hex_reversi_opponent fresh(next);
  fresh.think();
  EXPECT_EQ(full.wins.size(), fresh.wins.size());
  EXPECT_EQ(full.choose_move(), fresh.choose_move());
}

// The computer's moves for fixed positions after 64 iterations from an empty table. The search has
// no randomness, so these never change unless the search does.
TEST(hex_reversi_opponent_search, chosen_moves_for_fixed_positions) {
  struct row {
    const char* name;
    hex_reversi_state root;
    hex_cell expected;
  };
  const row rows[] = {
      {"size 5 after (2, 0)", after(hex_reversi_state::opening(5), {2, 0}), {4, 2}},
      {"size 7 after (3, 1)", after(hex_reversi_state::opening(7), {3, 1}), {2, 1}},
      {"size 9 after (4, 2)", after(hex_reversi_state::opening(9), {4, 2}), {5, 3}},
      {"size 9 after (2, 4)", after(hex_reversi_state::opening(9), {2, 4}), {3, 5}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // a runs until think reports its default iteration limit, b for a fixed 64 calls. Requiring
    // the same move from both ties the recorded moves to that default.
    hex_reversi_opponent a(r.root), b(r.root);
    while (!a.think()) {
    }
    for (int i = 0; i < 64; ++i) b.think();
    const hex_cell chosen = a.choose_move();
    EXPECT_EQ(chosen, b.choose_move());
    EXPECT_EQ(chosen, r.expected);
    const cells moves = legal_moves(r.root);
    EXPECT_NE(std::find(moves.begin(), moves.end(), chosen), moves.end());
  }
}

// An immediate win is taken over the move that flips more. The first iteration explores (4, 4),
// the second (0, 1), which ends the game 9 to 8 for white and is credited 1; as the root itself is
// never visited, every later descent takes the first move, whose mean cannot beat 1, and the later
// move wins the tie.
TEST(hex_reversi_opponent_search, takes_an_immediate_win) {
  // The final argument makes white the mover. (0, 1) runs over (1, 1) and (2, 1) to the white (3,
  // 1), which takes white from 6 to 9 and black from 10 to 8.
  const hex_reversi_state s = board({"WWW##",
                                     ".BBW#",
                                     "BBBWW",
                                     "#BBB.",
                                     "##BB."},
                                    1);
  ASSERT_EQ(legal_moves(s), (cells{{4, 4}, {0, 1}}));  // (4, 4) flips 3, (0, 1) flips 2
  const hex_reversi_state won = after(s, {0, 1});
  ASSERT_FALSE(has_legal_move(won));
  ASSERT_EQ(count_pieces(won).white, 9);
  ASSERT_EQ(count_pieces(won).black, 8);
  hex_reversi_opponent ai(s);
  while (!ai.think()) {
  }
  EXPECT_EQ(ai.wins.at(won).visits, 1);
  EXPECT_EQ(ai.wins.at(won).result, 1.0);
  EXPECT_EQ(ai.choose_move(), (hex_cell{0, 1}));
}

// Cutting the search into ticks, copying it or saving and loading it between ticks ends in the same
// table and the same move as one unbroken search.
TEST_P(hex_reversi_saving, search_spread_over_ticks_matches_an_unbroken_search) {
  const hex_reversi_state root = after(hex_reversi_state::opening(9), {4, 2});
  hex_reversi_opponent unbroken(root);
  for (int i = 0; i < 64; ++i) unbroken.think();

  hex_reversi_opponent ticking(root);
  // In 64 ticks the search is saved and loaded eight times and copied eight times, so the ticks
  // that follow must carry on from a restored or copied table.
  for (int tick = 0; tick < 64; ++tick) {
    ticking.think();
    if (tick % 8 == 3) ticking = round_trip(ticking);
    else if (tick % 8 == 6) ticking = hex_reversi_opponent(ticking);
  }
  EXPECT_EQ(ticking.current_iteration, unbroken.current_iteration);
  EXPECT_EQ(ticking.choose_move(), unbroken.choose_move());
  ASSERT_EQ(ticking.wins.size(), unbroken.wins.size());
  // Looks entries up by key, so the two tables may iterate in different orders. The sizes were
  // asserted equal first, so finding every key of one table in the other shows that the key sets
  // match.
  for (const auto& [key, stats] : unbroken.wins) {
    const auto it = ticking.wins.find(key);
    ASSERT_NE(it, ticking.wins.end());
    EXPECT_EQ(it->second.visits, stats.visits);
    EXPECT_EQ(it->second.result, stats.result);  // exact: doubles travel losslessly
  }
}

TEST_P(hex_reversi_saving, opponent_round_trip_keeps_every_field) {
  hex_reversi_opponent ai(white_to_move());
  // Ten iterations fill the table and move current_iteration off zero. The settings are changed
  // afterwards, so they have no influence on the search.
  for (int i = 0; i < 10; ++i) ai.think();
  ai.curiosity = 0.75;
  ai.max_depth = 5;
  ai.max_table_size = 99;
  ai.iteration_limit = 33;
  const hex_reversi_opponent back = round_trip(ai);
  EXPECT_EQ(back.state, ai.state);
  EXPECT_EQ(back.state.turn_number, ai.state.turn_number);
  EXPECT_EQ(back.wins.size(), ai.wins.size());
  EXPECT_EQ(back.curiosity, 0.75);
  EXPECT_EQ(back.max_depth, 5);
  EXPECT_EQ(back.max_table_size, 99);
  EXPECT_EQ(back.current_iteration, 10);
  EXPECT_EQ(back.iteration_limit, 33);
}

// Records written field by field, for the older and damaged forms.
struct record {
  // The defaults describe the complete record; a test changes single parts with designated
  // initialisers.
  bool with_state = true;
  bool with_curiosity = true;
  const char* depth_name = "max_depth";  // nullptr: no depth field
  bool with_iterations = true;
  bool with_evaluator = true;
  bool duplicate_key = false;
};

void write_record(serializer& s, const record& r) {
  // Drives the encoder by hand so that single fields can be left out. Each begin_array needs its
  // end_array whatever is skipped, and a wins entry nests as the position followed by an array of
  // result and visits.
  serialization_detail::encoder& e = s.encoder();
  const hex_reversi_state root = white_to_move();
  e.begin_array();
  if (r.with_state) s.field(qstring::predefined(pn::state), root);
  s.write_field_name(qstring::predefined(pn::wins));
  e.begin_array();
  for (int i = 0; i < (r.duplicate_key ? 2 : 1); ++i) {
    e.begin_array();
    hex_reversi_state key = after(root, legal_moves(root).front());
    // Gives the second entry the same board with turn number 3 instead of 2. Equality ignores
    // that, so the reader meets a repeated key, with 1.5 over 3 visits against the first entry's
    // 0.5 over 2.
    key.turn_number += i;
    s.write(key);
    e.begin_array();
    s.write(0.5 + i);
    s.write(std::int32_t{2 + i});
    e.end_array();
    e.end_array();
  }
  e.end_array();
  if (r.with_curiosity) s.field(qstring::predefined(pn::curiosity), 2.5);
  if (r.depth_name) s.field(qstring(r.depth_name), std::int32_t{3});
  s.field(qstring::predefined(pn::max_table_size), std::int32_t{100});
  if (r.with_iterations) {
    // The same name is written twice, and order tells the values apart: the first, 7, is read as
    // the current iteration and the second, 20, as the iteration limit.
    s.field(qstring::predefined(pn::current_iteration), std::int32_t{7});
    s.field(qstring::predefined(pn::current_iteration), std::int32_t{20});
  }
  // Writes the name with no value after it.
  if (r.with_evaluator) s.write_field_name(qstring::predefined(pn::evaluator));
  e.end_array();
}

TEST_P(hex_reversi_saving, opponent_records_of_older_forms) {
  struct row {
    const char* name;
    record r;
    std::int32_t depth, iteration, limit;
  };
  // max_moves is read as max_depth and gives 3. With no depth field the loaded opponent has 8, and
  // without the iteration fields both counts are 0.
  const row rows[] = {
      {"current form", {}, 3, 7, 20},
      {"older depth name", {.depth_name = "max_moves"}, 3, 7, 20},
      {"no depth, no iteration fields, no evaluator",
       {.depth_name = nullptr, .with_iterations = false, .with_evaluator = false}, 8, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    hex_reversi_opponent ai;
    read(write([&](serializer& s) { write_record(s, r.r); }), ai);
    EXPECT_EQ(ai.state, white_to_move());
    EXPECT_EQ(ai.curiosity, 2.5);
    EXPECT_EQ(ai.max_depth, r.depth);
    EXPECT_EQ(ai.max_table_size, 100);
    EXPECT_EQ(ai.current_iteration, r.iteration);
    EXPECT_EQ(ai.iteration_limit, r.limit);
    ASSERT_EQ(ai.wins.size(), 1u);
    EXPECT_EQ(ai.wins.begin()->second.visits, 2);
  }
}

TEST_P(hex_reversi_saving, opponent_record_keeps_the_first_entry_of_a_board) {
  hex_reversi_opponent ai;
  // The second entry is dropped, neither replacing the first nor being added to it.
  read(write([&](serializer& s) { write_record(s, {.duplicate_key = true}); }), ai);
  ASSERT_EQ(ai.wins.size(), 1u);
  EXPECT_EQ(ai.wins.begin()->second.result, 0.5);
  EXPECT_EQ(ai.wins.begin()->second.visits, 2);
  EXPECT_EQ(ai.wins.begin()->first.turn_number, 2);  // the key keeps its first turn number
}

TEST_P(hex_reversi_saving, opponent_record_without_a_required_field_fails_and_keeps_the_destination) {
  // When curiosity is the missing field, the state has already gone by in the record, so a reader
  // that filled the target as it went would leave the size 5 board in it. Size 7 and 9.0 occur
  // nowhere in the record and make that visible.
  for (record r : {record{.with_state = false}, record{.with_curiosity = false}}) {
    hex_reversi_opponent ai(hex_reversi_state::opening(7));
    ai.curiosity = 9.0;
    EXPECT_THROW(read(write([&](serializer& s) { write_record(s, r); }), ai), parse_error);
    EXPECT_EQ(ai.state, hex_reversi_state::opening(7));
    EXPECT_EQ(ai.curiosity, 9.0);
  }
}

}  // namespace
}  // namespace fenmoor::tallow
