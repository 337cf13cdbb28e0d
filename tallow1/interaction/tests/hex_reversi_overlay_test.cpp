// The hex reversi board overlay: geometry, the player's and the computer's turns, the end of the
// game, saving and loading, and a drawn board (written as a picture for a person to look at).

#include "tallow1/interaction/hex_reversi_overlay.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <boost/exception/all.hpp>

#include "audio/device.hpp"
#include "audio/sound.hpp"
#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "glasswing/bitmap_data.hpp"
#include "glasswing/draw_context.hpp"
#include "glasswing/pixel.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/script/tests/counting_action.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "tallow1/interaction/tests/test_helpers.hpp"
#include "tallow1/interaction/tests/ui_test_support.hpp"
#include "util/error.hpp"
#include "util/fs/project_path.hpp"
#include "util/tests/failure_of.hpp"
#include "util_managed/resource_cache.hpp"

namespace fenmoor::tallow {
namespace {

using testing::read_stream;
using testing::write_stream;

using cells = std::vector<hex_cell>;

// ---------------------------------------------------------------------------------------------
// Support

// Counts its runs; ends the chain.
using test::counting_action;

// A sound device that records what it is asked to play.
class recording_stream : public audio::stream {
public:
  // Takes over the source and passes it to the base class. The overrides below do nothing, so a
  // test needs no real audio output.
  explicit recording_stream(audio::source_ptr s) : stream(std::move(s)) {}
  void stop() override {}
  void lock() override {}
  void unlock() override {}
};

// Stands in for the sound device and counts calls to play. A test that hands it to sound_device
// keeps a raw pointer to read the count, which is valid only while sound_device still holds this
// object.
class recording_device : public audio::device_impl {
public:
  // Moves the source out of the caller's reference into the returned stream, so the caller must
  // not go on using it after the call.
  audio::stream_ptr play(audio::source_ptr& s) override {
    ++plays;
    return audio::stream_ptr(new recording_stream(std::move(s)));
  }
  void set_paused(bool) override {}
  int plays = 0;
};

// One tick's input: the mouse and the actions pressed during the tick.
struct tick_input {
  vector<int, 2> mouse{0, 0};
  vector<int, 2> motion{0, 0};
  // A bit mask rather than a button number: the tests below use 1 for left, 2 for right and 4 for
  // middle.
  std::uint8_t buttons = 0;
  std::vector<int> actions;
};

// Writes one tick's input into the static state of input_sys. That state outlives a test, so the
// fixture and tick() both call this with an empty tick_input to put it back to neutral.
void set_input(const tick_input& in) {
  input_sys::mouse_position = in.mouse;
  input_sys::mouse_motion = in.motion;
  input_sys::mouse_buttons_pressed = in.buttons;
  input_sys::device_state& s = input_sys::device_states[-1];
  // Clears the whole table before setting the listed actions; otherwise an action pressed in an
  // earlier tick would still count as pressed in this one.
  s.pressed.fill(false);
  for (int a : in.actions) s.pressed[static_cast<std::size_t>(a)] = true;
}

using testing::board;

// Gives the text's key, not its translation, so the expected "win" and "lose" do not depend on the
// language in use.
std::string text_of(const text_block& b) { return b.text.key().c_str(); }

std::string read_failure(const std::string& stream) {
  return ::fenmoor::testing::failure_of([&] { read_stream(stream); });
}

// The text stream with the named field taken out (a field of a plain value fills one line).
std::string without_field(std::string text, const std::string& name) {
  // The colon and the space delimit the name on both sides, so a field whose name merely begins or
  // ends with the wanted one is not matched: "opponent" does not find "opponent_think_counter".
  const std::size_t at = text.find(":" + name + " ");
  EXPECT_NE(at, std::string::npos) << name;
  if (at == std::string::npos) return text;
  // On the first line rfind returns npos, and npos + 1 wraps to 0, which is the start of the text.
  const std::size_t line = text.rfind('\n', at) + 1;
  // The count runs up to and including the newline, so no blank line stays behind in the stream.
  text.erase(line, text.find('\n', at) + 1 - line);
  return text;
}

// A canvas of 640 x 400 as the current draw context: the clip centre is (320, 200).
constexpr vector<int, 2> canvas_centre{320, 200};

// Gives each test a known canvas, sprite cache, neutral input, empty overlay list and empty script
// variables. All of these are reached through global state, so the constructor clears what an
// earlier test may have left and the destructor clears it again.
class hex_reversi_board : public ::testing::Test {
protected:
  hex_reversi_board() : canvas_(640, 400), sprites_(fs::project_path()) {
    canvas_.data()->allocate_pixels();
    // The overlay centres its board on the current draw context, so this has to be in place before
    // a test asks for a cell position or runs an update.
    glasswing::push_draw_context(glasswing::draw_context(canvas_));
    set_sprite_cache(&sprites_);
    set_input({});
    clear_overlays();
    default_script_host().vars.clear();
  }
  ~hex_reversi_board() override {
    set_input({});
    clear_overlays();
    default_script_host().vars.clear();
    // The global cache pointer refers to a member of this fixture, and members are destroyed after
    // this body has run. Without the reset it would dangle between tests.
    set_sprite_cache(nullptr);
    glasswing::pop_draw_context();
    // The click test installs its own sound device and turns effects on; this undoes that for the
    // tests that follow.
    reset_sound_state_for_testing();
  }

  // Builds an overlay directly, without adding it to the overlay list. Such a game advances only
  // through tick(), and its strength is taken as given, so 0 is possible here although
  // start_hex_reversi replaces it.
  gc_ptr<hex_reversi_overlay> game(int size, int strength = 3, bool show = false,
                                   gc_ptr<action> continuation = nullptr) {
    return gc_new<hex_reversi_overlay>(size, strength, show, std::move(continuation));
  }

  // Sets the tick's input and runs one update.
  static bool tick(hex_reversi_overlay& o, const tick_input& in = {}) {
    set_input(in);
    const bool finished = o.update();
    // Neutral input is restored at once, so a later update_overlays() or a second overlay does not
    // see this tick's press again.
    set_input({});
    return finished;
  }

  testing::ui_data data_;
  glasswing::bitmap canvas_;
  resource_cache sprites_;
};

// ---------------------------------------------------------------------------------------------
// Geometry

TEST_F(hex_reversi_board, CellsSitOnStaggeredRowsAroundTheClipCentre) {
  const auto o = game(5);  // K = 2
  EXPECT_EQ(hex_reversi_overlay::clip_centre(), canvas_centre);
  struct row {
    hex_cell cell;
    vector<int, 2> pixel;
  };
  // The expected pixels follow from 28 per column, 25 per row and 14 to the left for each row
  // down, counted from cell (2, 2). For {4, 4}: x = 320 + 2 * 28 - 2 * 14 = 348 and y = 200 + 2 *
  // 25 = 250.
  const row rows[] = {
      {{2, 2}, {320, 200}},  // the centre cell on the centre
      {{3, 2}, {348, 200}},  // 28 to the right
      {{2, 3}, {306, 225}},  // the row below: 25 lower, 14 left
      {{2, 1}, {334, 175}}, {{0, 0}, {292, 150}},
      {{4, 4}, {348, 250}}, {{-2, 0}, {236, 150}},  // black's and white's score field places for b = 5
      {{6, 4}, {404, 250}},
  };
  for (const row& r : rows) EXPECT_EQ(o->cell_position(r.cell, canvas_centre), r.pixel) << r.cell.x << "," << r.cell.y;

  // Every board cell's own pixel is hovered as that cell.
  for (const hex_cell& c : o->game_state.cells.bounds())
    EXPECT_EQ(o->hovered_cell(o->cell_position(c, canvas_centre), canvas_centre), c) << c.x << "," << c.y;
}

TEST_F(hex_reversi_board, HoveredCellFollowsTheBandsAndLowerCorners) {
  const auto o = game(5);  // K = 2, the centre cell (2, 2) at the canvas centre
  struct row {
    vector<int, 2> offset;  // from the centre
    hex_cell cell;
    const char* why;
  };
  // A cell's band is 28 wide and 25 high, from (-18, -4) to (9, 20) around its centre; rx and ry
  // count from its top left, so rx = dx + 18 and ry = dy + 4. Each row up starts its bands 14
  // further right. Offset (0, -12) therefore lies in the band of (2, 1) at rx 4, ry 17, which is
  // past the slanted lower left edge, and so belongs to (2, 2).
  const row rows[] = {
      {{0, 0}, {2, 2}, "centre"},
      {{-18, 0}, {2, 2}, "left edge of the band"},
      {{-19, 0}, {1, 2}, "one pixel further: the left neighbour (negative floor)"},
      {{9, 0}, {2, 2}, "right edge of the band"},
      {{10, 0}, {3, 2}, "one pixel further: the right neighbour"},
      {{0, -4}, {2, 2}, "top of the band"},
      {{0, -5}, {2, 2}, "above the band but in the lower corner of the row above"},
      {{0, -12}, {2, 2}, "still in that corner"},
      {{0, -13}, {2, 1}, "out of the corner: the row above"},
      {{-18, 10}, {2, 2}, "left lower corner, on its edge (rx 0, ry 14)"},
      {{-18, 11}, {2, 3}, "left lower corner: the lower-left neighbour"},
      {{9, 11}, {2, 2}, "right lower corner, on its edge (rx 27, ry 15)"},
      {{9, 12}, {3, 3}, "right lower corner: the lower-right neighbour"},
      {{-4, 20}, {2, 2}, "rx exactly 14 keeps the first choice"},
      {{-5, 20}, {2, 3}, "rx 13 goes to the lower-left neighbour"},
      {{-3, 20}, {3, 3}, "rx 15 goes to the lower-right neighbour"},
      {{0, 21}, {3, 3}, "below the band: the next row, whose bands start 14 further left"},
      {{-5, 21}, {2, 3}, "below the band: the lower-left neighbour"},
  };
  for (const row& r : rows) EXPECT_EQ(o->hovered_cell(canvas_centre + r.offset, canvas_centre), r.cell) << r.why;

  // Far away points give cells outside the box without overflowing.
  for (const vector<int, 2> p : {vector<int, 2>{INT_MIN, INT_MIN}, vector<int, 2>{INT_MAX, INT_MAX},
                                 vector<int, 2>{INT_MIN, INT_MAX}, vector<int, 2>{-5000, 5000}}) {
    const hex_cell c = o->hovered_cell(p, canvas_centre);
    EXPECT_FALSE(o->game_state.cells.contains(c)) << c.x << "," << c.y;
    // move_cursor returns true when it refuses a cell. The extreme points thus have to give a cell
    // that is not only outside the box but also rejected by the cursor.
    EXPECT_TRUE(o->move_cursor(c));
  }
}

TEST_F(hex_reversi_board, CursorStaysOnTheBoard) {
  const auto o = game(5);
  EXPECT_EQ(o->cursor_cell, (hex_cell{0, 0}));
  // On this board a cell must satisfy -3 < x - y < 3. Here x - y is -3, so the box contains the
  // cell but the hexagon does not. The next two cells are outside the box itself.
  EXPECT_TRUE(o->move_cursor({0, 3}));  // in the box but off the hexagon
  EXPECT_TRUE(o->move_cursor({-1, 0}));
  EXPECT_TRUE(o->move_cursor({5, 5}));
  EXPECT_EQ(o->cursor_cell, (hex_cell{0, 0}));
  EXPECT_FALSE(o->move_cursor({4, 4}));
  EXPECT_EQ(o->cursor_cell, (hex_cell{4, 4}));
}

// ---------------------------------------------------------------------------------------------
// Score texts

TEST_F(hex_reversi_board, ScoreFieldsCountPiecesThenTellTheResult) {
  const auto o = game(5);
  // Index 0 is black's field and index 1 white's.
  EXPECT_EQ(text_of(o->score_texts[0]), "3");
  EXPECT_EQ(text_of(o->score_texts[1]), "4");
  // A piece count is shown as it stands, while the result words are keys to be translated; the
  // loop below expects the flag to be set once the game is over.
  EXPECT_FALSE(o->score_texts[0].text.translate_flag());
  EXPECT_EQ(o->score_texts[0].format.color, 0x000000u);
  EXPECT_EQ(o->score_texts[1].format.color, 0xFFFFFFu);
  EXPECT_FALSE(o->score_texts[0].shadow);
  EXPECT_EQ(o->score_texts[0].max_size, (vector<int, 2>{0, 0}));

  // Over: black to move with no move (the centre flips nothing on the smallest board).
  struct row {
    hex_reversi_state position;
    const char* black;
    const char* white;
  };
  // Black wins only with strictly more pieces. The first three positions count 3 to 3, 4 to 2 and
  // 2 to 4 for black and white, so the tie gives the same texts as a loss.
  const row rows[] = {
      {board({"BW#", "W.B", "#BW"}), "lose", "win"},  // a tie is white's
      {board({"BB#", "W.B", "#BW"}), "win", "lose"},
      {board({"WW#", "W.B", "#BW"}), "lose", "win"},
      {hex_reversi_state::opening(3), "lose", "win"},  // over at once, white ahead
  };
  for (const row& r : rows) {
    o->game_state = r.position;
    // The legal moves and the score texts are derived from game_state and do not follow an
    // assignment to it. Whoever replaces the position must call refresh_board() afterwards.
    o->refresh_board();
    EXPECT_TRUE(o->legal_move_set.empty());
    EXPECT_EQ(text_of(o->score_texts[0]), r.black);
    EXPECT_EQ(text_of(o->score_texts[1]), r.white);
    EXPECT_TRUE(o->score_texts[0].text.translate_flag());
  }
}

// ---------------------------------------------------------------------------------------------
// The player's turn

TEST_F(hex_reversi_board, ClickOnALegalCellMovesTheCursorAndPlaysInOneTick) {
  recording_device* device = new recording_device;
  // Ownership passes to sound_device; the raw pointer is kept only to read the play count.
  sound_device.reset(device);
  sound_effects_enabled = true;
  const auto o = game(5);
  ASSERT_FALSE(o->legal_move_set.empty());
  const hex_cell move = legal_moves(o->game_state).front();
  // The cursor starts on {0, 0}. If the chosen move were that cell, the test could not tell
  // whether the click had moved the cursor.
  ASSERT_NE(move, o->cursor_cell);
  hex_reversi_state expected = o->game_state;
  // Applies the move to a separate copy through the rules alone, which gives the overlay's result
  // something independent to be compared with.
  apply_move(expected, move);

  // Motion is zero, so the button press by itself has to bring the cursor to the cell before the
  // move is played. The false result means the overlay is not finished.
  EXPECT_FALSE(tick(*o, {o->cell_position(move, canvas_centre), {0, 0}, 1, {}}));
  EXPECT_EQ(o->cursor_cell, move);
  EXPECT_EQ(o->game_state, expected);
  EXPECT_EQ(o->game_state.turn_number, 1);
  EXPECT_EQ(o->last_move, move);
  EXPECT_EQ(device->plays, 1);  // the demo sound exists and loads
  // The opponent thinks from the new position.
  EXPECT_EQ(o->opponent.state, o->game_state);
  // The player's tick only hands over the new position. The first search iteration belongs to the
  // next tick.
  EXPECT_EQ(o->opponent.current_iteration, 0);
  EXPECT_EQ(o->opponent_think_counter, 0);
  // Flipped: every changed cell but the move itself.
  EXPECT_FALSE(o->flipped_cells.empty());
  // The placed piece was never the other colour, so it has nothing to turn from and stays out of
  // the animation.
  EXPECT_FALSE(o->flipped_cells.contains(move));
  // The cells already hold the new colour while the animation runs; flipped_cells affects only how
  // they are drawn.
  for (const hex_cell& c : o->flipped_cells) EXPECT_EQ(o->game_state.cells[c], hex_black);
  EXPECT_EQ(o->flip_counter, 0);
  // The computer's turn ignores the player's input.
  const hex_reversi_state after_move = o->game_state;
  const vector<int, 2> elsewhere = o->cell_position({0, 0}, canvas_centre);
  // At the default strength of 3 the computer needs four ticks, so this single tick cannot
  // complete its move. A turn number of 2 could therefore come only from the player's input being
  // accepted.
  tick(*o, {elsewhere, {1, 1}, 1, {input_sys::yes, input_sys::left}});
  EXPECT_EQ(o->cursor_cell, move);
  EXPECT_EQ(o->game_state.turn_number, 1);
}

TEST_F(hex_reversi_board, MouseOnlyPlaysWithTheLeftButtonOnALegalCell) {
  const auto o = game(5);
  const hex_cell legal = legal_moves(o->game_state).front();
  // Starts on a cell that is not on the board, so the assertion after the loop shows whether an
  // empty cell without a legal move was really found.
  hex_cell illegal{-1, -1};
  for (const hex_cell& c : o->game_state.cells.bounds())
    if (o->game_state.cells[c] == hex_empty && !o->legal_move_set.contains(c)) illegal = c;
  ASSERT_NE(illegal, (hex_cell{-1, -1}));

  struct row {
    tick_input input;
    hex_cell cursor;
    const char* why;
  };
  // The first two rows differ only in motion: a mouse at rest must not pull the cursor back to
  // itself, or it would undo cursor moves made with the actions.
  const row rows[] = {
      {{o->cell_position(legal, canvas_centre), {0, 0}, 0, {}}, {0, 0}, "no motion, no button: nothing"},
      {{o->cell_position(legal, canvas_centre), {3, 0}, 0, {}}, legal, "motion moves the cursor only"},
      {{o->cell_position(legal, canvas_centre), {0, 0}, 2, {}}, legal, "the right button moves the cursor only"},
      {{o->cell_position(illegal, canvas_centre), {0, 0}, 1, {}}, illegal, "a click on a cell that flips nothing"},
      {{{0, 0}, {0, 0}, 1, {}}, {0, 0}, "a click outside the board"},
  };
  for (const row& r : rows) {
    // The rows share one game, so the cursor is reset for each of them. The position needs no
    // reset as long as no row plays a move, which the turn number check confirms.
    o->cursor_cell = {0, 0};
    tick(*o, r.input);
    EXPECT_EQ(o->cursor_cell, r.cursor) << r.why;
    EXPECT_EQ(o->game_state.turn_number, 0) << r.why;
  }
}

TEST_F(hex_reversi_board, ActionsMoveTheCursorAlongStaggeredRows) {
  const auto o = game(5);  // board cells: -3 < x - y < 3
  struct row {
    hex_cell from;
    std::vector<int> actions;
    hex_cell to;
    const char* why;
  };
  using namespace input_sys;
  // Up and down keep x and change y, which on screen is a step up-right or down-left. If that
  // leaves the hexagon, the other diagonal is tried: from {4, 2}, up gives {4, 1} with x - y = 3,
  // which is off, so the cursor goes to {3, 1}. Several actions in one tick apply in the order
  // left, right, up, down.
  const row rows[] = {
      {{2, 2}, {left}, {1, 2}, "left"},
      {{2, 2}, {right}, {3, 2}, "right"},
      {{2, 2}, {up}, {2, 1}, "up"},
      {{2, 2}, {down}, {2, 3}, "down"},
      {{4, 2}, {up}, {3, 1}, "up off the hexagon tries up-left"},
      {{0, 2}, {down}, {1, 3}, "down off the hexagon tries down-right"},
      {{1, 0}, {up}, {1, 0}, "up from the top row stays"},
      {{3, 4}, {down}, {3, 4}, "down from the bottom row stays"},
      {{0, 0}, {left}, {0, 0}, "left from the left edge stays"},
      {{2, 2}, {left, up}, {1, 1}, "left then up in one tick"},
      {{2, 2}, {left, right, up, down}, {2, 2}, "all four cancel out"},
  };
  for (const row& r : rows) {
    o->cursor_cell = r.from;
    tick(*o, {{0, 0}, {0, 0}, 0, r.actions});
    EXPECT_EQ(o->cursor_cell, r.to) << r.why;
  }
  EXPECT_EQ(o->game_state.turn_number, 0);

  // "yes" plays the cursor's cell only when it is legal.
  o->cursor_cell = {2, 2};  // occupied
  tick(*o, {{0, 0}, {0, 0}, 0, {yes}});
  EXPECT_EQ(o->game_state.turn_number, 0);
  const hex_cell legal = legal_moves(o->game_state).back();
  o->cursor_cell = legal;
  tick(*o, {{0, 0}, {0, 0}, 0, {yes}});
  EXPECT_EQ(o->game_state.turn_number, 1);
  EXPECT_EQ(o->last_move, legal);
}

// ---------------------------------------------------------------------------------------------
// The computer's turn

TEST_F(hex_reversi_board, ComputerMovesAfterStrengthPlusOneIterations) {
  for (const int strength : {0, 3, 10}) {
    SCOPED_TRACE(strength);
    const auto o = game(7, strength);
    o->cursor_cell = legal_moves(o->game_state).front();
    tick(*o, {{0, 0}, {0, 0}, 0, {input_sys::yes}});
    ASSERT_EQ(o->game_state.turn_number, 1);

    // The same search run separately picks the move the overlay plays.
    hex_reversi_opponent twin = o->opponent;
    // Runs from 0 to strength inclusive, hence 1, 4 and 11 iterations for the three strengths.
    for (int i = 0; i <= strength; ++i) twin.think();
    const hex_cell expected = twin.choose_move();

    // These ticks only think. At strength 0 the loop body never runs, and the single tick after it
    // both thinks and plays.
    for (int i = 1; i <= strength; ++i) {
      EXPECT_FALSE(tick(*o));
      EXPECT_EQ(o->opponent_think_counter, i);
      EXPECT_EQ(o->game_state.turn_number, 1) << "tick " << i;
    }
    EXPECT_FALSE(tick(*o));
    EXPECT_EQ(o->game_state.turn_number, 2);
    EXPECT_EQ(o->last_move, expected);
    EXPECT_EQ(o->game_state.cells[expected], hex_white);
    EXPECT_EQ(o->opponent_think_counter, 0);
    // The opponent is given the new position after its own move too, not only after the player's.
    EXPECT_EQ(o->opponent.state, o->game_state);
    for (const hex_cell& c : o->flipped_cells) EXPECT_EQ(o->game_state.cells[c], hex_white);
  }
}

TEST_F(hex_reversi_board, FlipAnimationRunsFortyEightTicks) {
  const auto o = game(5);
  o->cursor_cell = legal_moves(o->game_state).front();
  tick(*o, {{0, 0}, {0, 0}, 0, {input_sys::yes}});
  ASSERT_FALSE(o->flipped_cells.empty());
  // At the default strength of 3 the computer would move on the fourth tick, and its own flips
  // would replace the ones being counted.
  o->ai_strength = 1000;  // keep the computer thinking
  for (int i = 1; i <= 47; ++i) {
    tick(*o);
    ASSERT_EQ(o->flip_counter, i);
    ASSERT_FALSE(o->flipped_cells.empty());
  }
  // The tick that played the move left the counter at 0, and the loop took it to 47. The 48th tick
  // brings it back to 0 and empties flipped_cells.
  tick(*o);
  EXPECT_EQ(o->flip_counter, 0);
  EXPECT_TRUE(o->flipped_cells.empty());
}

// ---------------------------------------------------------------------------------------------
// The end of the game

TEST_F(hex_reversi_board, FinishedGameWaitsForAnAcknowledgementThenStoresTheResult) {
  struct row {
    hex_reversi_state position;
    tick_input acknowledgement;
    bool player_won;
    const char* why;
  };
  const row rows[] = {
      {hex_reversi_state::opening(3), {{0, 0}, {0, 0}, 0, {input_sys::yes}}, false, "yes; white ahead"},
      {board({"BB#", "W.B", "#BW"}), {{0, 0}, {0, 0}, 0, {input_sys::no}}, true, "no; black ahead"},
      {board({"BW#", "W.B", "#BW"}), {{0, 0}, {0, 0}, 4, {}}, false, "the middle button; a tie"},
      {board({"BB#", "W.B", "#BW"}), {{0, 0}, {0, 0}, 1, {}}, true, "the left button"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.why);
    // The result variable from the previous row would otherwise still be there and defeat the
    // check that nothing is stored before the acknowledgement.
    default_script_host().vars.clear();
    const gc_ptr<counting_action> then = gc_new<counting_action>();
    // Started through the script command, unlike the other games, because this test needs the
    // overlay in the list that update_overlays() works through.
    const gc_ptr<hex_reversi_overlay> o = start_hex_reversi(3, 3, false, then);
    o->game_state = r.position;
    o->refresh_board();
    ASSERT_TRUE(o->legal_move_set.empty());

    // Motion, other actions and plain ticks do not end it.
    EXPECT_FALSE(tick(*o));
    EXPECT_FALSE(tick(*o, {{5, 5}, {5, 5}, 0, {input_sys::left, input_sys::up}}));
    update_overlays();
    ASSERT_EQ(overlays().size(), 1u);
    EXPECT_EQ(then->runs, 0);
    EXPECT_EQ(default_script_host().vars.count(qstring("player_won_hex_reversi")), 0u);

    // Uses update_overlays() rather than tick(), since the acknowledgement must also take the
    // finished overlay out of the list. The input is reset by hand for the same reason.
    set_input(r.acknowledgement);
    update_overlays();
    set_input({});
    EXPECT_TRUE(overlays().empty());
    EXPECT_EQ(then->runs, 1);
    quillon::value& result = get_game_var(qstring("player_won_hex_reversi"));
    ASSERT_TRUE(result.is_bool());
    EXPECT_EQ(result.as_bool(), r.player_won);
    // The overlay no longer holds its continuation once the game has ended, so the action cannot
    // be run from it a second time.
    EXPECT_FALSE(o->on_finished);
  }
}

TEST_F(hex_reversi_board, ScriptCommandRoundsTheSizeUpToOddAndAppends) {
  struct row {
    int size, strength;
    int board_size, ai_strength;
  };
  // Even sizes go up to the next odd one (4 to 5, 10 to 11) and anything too small becomes 3. A
  // strength of 0 or less is replaced by 3, so {1, 0} starts a size 3 board at strength 3.
  const row rows[] = {{5, 64, 5, 64}, {4, 3, 5, 3}, {1, 0, 3, 3}, {-7, -1, 3, 3}, {10, 2, 11, 3}};
  const auto first = game(3);
  add_overlay(first);
  for (const row& r : rows) {
    const auto o = start_hex_reversi(r.size, r.strength, true, nullptr);
    EXPECT_EQ(o->game_state.cells.bounds().width(), r.board_size) << r.size;
    EXPECT_EQ(o->ai_strength, r.ai_strength) << r.strength;
    EXPECT_TRUE(o->show_legal_moves);
    EXPECT_EQ(overlays().back(), o);
  }
  EXPECT_EQ(overlays().front(), first);
  EXPECT_TRUE(overlay_takes_input());
  // Larger than any board the rules accept: refused, nothing added.
  const std::size_t count = overlays().size();
  // The exception has to come before the overlay is added, otherwise the list would keep a game
  // that was never set up.
  EXPECT_THROW(start_hex_reversi(256, 3, false, nullptr), data_error);
  EXPECT_EQ(overlays().size(), count);
}

// ---------------------------------------------------------------------------------------------
// Saving

TEST_F(hex_reversi_board, SavedGameLoadsAndContinuesExactly) {
  for (int mode : {serializer::text_mode, serializer::binary_mode}) {
    SCOPED_TRACE(mode);
    // Strength 5 means six ticks of thinking, so after the two ticks below the save falls in the
    // middle of the search.
    const auto o = game(7, 5, true, make_null_action());
    o->cursor_cell = legal_moves(o->game_state).front();
    tick(*o, {{0, 0}, {0, 0}, 0, {input_sys::yes}});
    tick(*o);
    tick(*o);  // two iterations into the computer's move
    o->cursor_cell = {4, 5};
    ASSERT_FALSE(o->opponent.wins.empty());

    const gc_ptr<serializable> object = read_stream(write_stream(o, mode));
    // A borrowed pointer: object owns the loaded overlay and must stay in scope for as long as
    // copy is used.
    auto* copy = dynamic_cast<hex_reversi_overlay*>(object.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->game_state, o->game_state);
    EXPECT_EQ(copy->game_state.turn_number, 1);
    EXPECT_EQ(copy->opponent.state, o->opponent.state);
    EXPECT_EQ(copy->opponent.wins.size(), o->opponent.wins.size());
    EXPECT_EQ(copy->opponent.current_iteration, 2);
    EXPECT_EQ(copy->opponent_think_counter, 2);
    EXPECT_EQ(copy->cursor_cell, (hex_cell{4, 5}));
    EXPECT_EQ(copy->ai_strength, 5);
    EXPECT_TRUE(copy->show_legal_moves);
    EXPECT_TRUE(dynamic_cast<null_action*>(copy->on_finished.get()));
    EXPECT_EQ(copy->ticks, 1024);
    EXPECT_EQ(copy->lifetime, 16777215);
    // Rebuilt, not saved.
    EXPECT_EQ(copy->legal_move_set, o->legal_move_set);
    EXPECT_EQ(text_of(copy->score_texts[0]), text_of(o->score_texts[0]));
    // A running flip animation is not carried over; the loaded board shows its pieces in their
    // final colours straight away.
    EXPECT_TRUE(copy->flipped_cells.empty());

    // Both play on to the same positions.
    for (int i = 0; i < 30; ++i) {
      tick(*o);
      tick(*copy);
      ASSERT_EQ(copy->game_state, o->game_state) << "tick " << i;
      ASSERT_EQ(copy->game_state.turn_number, o->game_state.turn_number);
      if (o->legal_move_set.empty()) break;
      // An even turn number means it is the player's turn. Both games get the same legal cell and
      // the same press, so any later difference must come from the loaded state.
      if (!(o->game_state.turn_number & 1)) {
        o->cursor_cell = copy->cursor_cell = legal_moves(o->game_state).back();
        tick(*o, {{0, 0}, {0, 0}, 0, {input_sys::yes}});
        tick(*copy, {{0, 0}, {0, 0}, 0, {input_sys::yes}});
      }
    }
    // The save is at turn 1. The computer's interrupted move makes it 2 and the player's answer 3,
    // so more than 3 means the loaded game has also completed a search begun after loading.
    EXPECT_GT(o->game_state.turn_number, 3);
  }
}

TEST_F(hex_reversi_board, OlderSavesDefaultAndDamagedSavesFail) {
  // Strength 7 and shown moves both differ from the defaults of 64 and false, so the checks below
  // can tell a default from a saved value.
  const auto o = game(5, 7, true);
  const std::string text = write_stream(o, serializer::text_mode);
  std::string older = without_field(without_field(text, "ai_strength"), "show_legal_moves");
  const gc_ptr<serializable> object = read_stream(older);
  auto* copy = dynamic_cast<hex_reversi_overlay*>(object.get());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->ai_strength, 64);
  EXPECT_FALSE(copy->show_legal_moves);
  EXPECT_FALSE(copy->on_finished);

  // on_finished may be empty, as it is in this game, but its field must still be present. The
  // failure has to name the missing field.
  for (const char* required : {"opponent_think_counter", "on_finished"}) {
    const std::string failure = read_failure(without_field(text, required));
    EXPECT_NE(failure.find(required), std::string::npos) << failure;
  }
}

// ---------------------------------------------------------------------------------------------
// Drawing

// The colour of the cell's hexagon just below its top corner (outside any piece), and at the
// centre (the piece).
std::uint32_t hex_colour(const glasswing::bitmap& b, const vector<int, 2>& p) {
  // Reads 12 pixels above the centre. The hexagon's top corner is 15 above it, so the point is
  // inside the cell but clear of the piece.
  b.data()->allocate_pixels();
  return b.data()->pixels(p.x, p.y - 12);
}
std::uint32_t piece_colour(const glasswing::bitmap& b, const vector<int, 2>& p) {
  b.data()->allocate_pixels();
  return b.data()->pixels(p.x, p.y);
}
int red_of(std::uint32_t c) { return (c >> 16) & 0xFF; }
int green(std::uint32_t c) { return (c >> 8) & 0xFF; }
int blue(std::uint32_t c) { return c & 0xFF; }
// The hexagon checks compare channels with each other instead of with exact colours, which leaves
// room for shading. Greenish, bluish and brownish each need a different order of the channels, so
// no colour can pass two of them.
bool greenish(std::uint32_t c) { return green(c) > red_of(c) + 30 && green(c) > blue(c) + 30; }
bool bluish(std::uint32_t c) { return blue(c) > red_of(c) + 40 && blue(c) > green(c) + 20; }
bool brownish(std::uint32_t c) { return red_of(c) > green(c) && green(c) > blue(c) && red_of(c) > 70; }
bool dark(std::uint32_t c) { return red_of(c) < 60 && green(c) < 60 && blue(c) < 60; }
bool light(std::uint32_t c) { return red_of(c) > 200 && green(c) > 200 && blue(c) > 200; }

TEST_F(hex_reversi_board, DrawnBoardShowsLegalCellsPreviewCursorAndFlips) {
  // Strength 0 makes the computer answer on the first tick after the player's move.
  const auto o = game(7, 0, true);
  // The player plays, the computer answers at once; the player then points at a legal cell.
  o->cursor_cell = legal_moves(o->game_state).front();
  tick(*o, {{0, 0}, {0, 0}, 0, {input_sys::yes}});
  tick(*o);
  ASSERT_EQ(o->game_state.turn_number, 2);
  ASSERT_FALSE(o->flipped_cells.empty());
  const hex_cell white_move = o->last_move;
  // The animation lasts 48 ticks, so 10 lies before its middle and the 30 used further down lies
  // after it.
  o->flip_counter = 10;  // the first half: the old colour turning
  const hex_cell cursor = legal_moves(o->game_state).front();
  o->cursor_cell = cursor;
  hex_reversi_state preview = o->game_state;
  apply_move(preview, cursor);

  glasswing::draw_context context(canvas_);
  // This background has red 32, green 40 and blue 48, which passes none of the three hexagon
  // checks, so a cell that was not drawn fails below.
  context.fill(0x00202830u, glasswing::blend_over);
  o->draw(context);
  EXPECT_TRUE(testing::write_png(canvas_, "hex_reversi_overlay.png"));
  std::cout << "picture: " << (std::filesystem::current_path() / "hex_reversi_overlay.png").string() << "\n";

  int previewed = 0;
  for (const hex_cell& c : o->game_state.cells.bounds()) {
    const std::uint8_t v = o->game_state.cells[c];
    if (v == hex_off_board) continue;
    const vector<int, 2> p = o->cell_position(c, canvas_centre);
    const std::uint32_t h = hex_colour(canvas_, p);
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    // The cursor cell has to be tested first: the preview puts a black piece there, so it also
    // differs from the present board and would wrongly be expected to be blue.
    if (c == cursor) {
      EXPECT_TRUE(greenish(h)) << std::hex << h;  // legal, and not marked as flipping
    } else if (preview.cells[c] != v) {
      EXPECT_TRUE(bluish(h)) << std::hex << h;
      ++previewed;
    } else if (o->legal_move_set.contains(c)) {
      EXPECT_TRUE(greenish(h)) << std::hex << h;
    } else {
      EXPECT_TRUE(brownish(h)) << std::hex << h;
    }
    const std::uint32_t piece = piece_colour(canvas_, p);
    // This comes before the checks on v because a turning cell already counts as white in
    // game_state but is still drawn in its old colour.
    if (o->flipped_cells.contains(c))
      EXPECT_TRUE(dark(piece)) << "a white piece still turning from black " << std::hex << piece;
    else if (v == hex_black)
      EXPECT_TRUE(dark(piece)) << std::hex << piece;
    else if (v == hex_white)
      EXPECT_TRUE(light(piece)) << std::hex << piece;
    else
      EXPECT_FALSE(dark(piece) || light(piece)) << std::hex << piece;
  }
  // Makes sure the blue branch was reached at least once; without any previewed flip the loop
  // would pass and prove nothing about it.
  EXPECT_GT(previewed, 0);
  EXPECT_TRUE(light(piece_colour(canvas_, o->cell_position(white_move, canvas_centre))));

  // The cursor highlight: its outline lies on the top corner of the cursor cell only.
  const vector<int, 2> top = o->cell_position(cursor, canvas_centre) - vector<int, 2>{0, 15};
  // piece_colour serves here simply as a way to read one pixel. The bounds below describe a
  // yellow: strong red and green with little blue.
  const std::uint32_t outline = piece_colour(canvas_, top);
  EXPECT_GT(red_of(outline), 200);
  EXPECT_GT(green(outline), 180);
  EXPECT_LT(blue(outline), 120);

  // The second half of the animation shows the new colour.
  o->flip_counter = 30;
  // The canvas still holds the first picture, so it is filled again before the second one is
  // drawn.
  context.fill(0x00202830u, glasswing::blend_over);
  o->draw(context);
  for (const hex_cell& c : o->flipped_cells)
    EXPECT_TRUE(light(piece_colour(canvas_, o->cell_position(c, canvas_centre))));
}

}  // namespace
}  // namespace fenmoor::tallow
