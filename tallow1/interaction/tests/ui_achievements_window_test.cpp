/*
 * Drives the achievements window without a real keyboard or mouse. The usual order is to load
 * achievements, store their values, call build_list, write one tick of input with apply and then
 * call update with the window's corner. The result shows in the return value, the selected index,
 * the rows and the stored values. The reset dialog is replaced by a function that answers from a
 * list and counts its calls. The last test instead goes through show_achievements_window and feeds
 * its input from the frame callback.
 */
#include "tallow1/interaction/achievements_window.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "glasswing/bitmap_data.hpp"
#include "glasswing/draw_context.hpp"
#include "quillon/value.hpp"
#include "tallow1/interaction/achievements.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/tests/interaction_fixture.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "tallow1/interaction/tests/ui_test_support.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util_managed/persistent_data.hpp"

// Its own namespace: the scripted player of these tests differs from that of the other menu tests.
namespace fenmoor::tallow::achievements_window_tests {
namespace {

// One tick of input as the window reads it.
struct tick_input {
  // Action numbers start at 0, so -1 stands for no action.
  int pressed = -1;  // action pressed (and held) this tick
  int held = -1;     // action held since earlier ticks
  // apply uses this just for the held action; a pressed one gets a hold of 0 whatever stands here.
  int hold_ticks = 1;
  // Far outside the window, so keyboard tests don't touch a cell by accident.
  vector<int, 2> mouse{-1000, -1000};
  vector<int, 2> motion{0, 0};
  // A bit mask: the tests below use 1 for the left button and 4 for the right.
  std::uint8_t buttons = 0;
  std::vector<std::uint32_t> keys{};
};

// Replaces the whole input state, so nothing carries over from the tick before unless it is given
// again.
void apply(const tick_input& t) {
  input_sys::device_state& s = input_sys::device_states[-1];
  s.pressed.fill(false);
  s.level.fill(0);
  s.hold.fill(0);
  if (t.pressed >= 0) {
    s.pressed[static_cast<std::size_t>(t.pressed)] = true;
    s.level[static_cast<std::size_t>(t.pressed)] = 3;
  }
  if (t.held >= 0) {
    // The pressed flag stays false here, which is how a held action differs from a new press.
    s.level[static_cast<std::size_t>(t.held)] = 3;
    s.hold[static_cast<std::size_t>(t.held)] = t.hold_ticks;
  }
  input_sys::mouse_position = t.mouse;
  input_sys::mouse_motion = t.motion;
  input_sys::mouse_buttons_pressed = t.buttons;
  input_sys::pressed_keys.assign(t.keys.begin(), t.keys.end());
}

// The reset question's answers, consumed front first; "Cancel" once they run out.
std::vector<int> reset_answers;
// Lets a test tell "the dialog was not opened" from "it was opened and cancelled", as the stored
// value is the same in both cases.
int reset_questions = 0;
// Answers are indexes into the texts: 0 resets and 1 cancels. The checks inside also make sure
// that Cancel is the default.
int scripted_reset_choice(const std::vector<std::string>& texts, int default_index) {
  ++reset_questions;
  EXPECT_EQ(texts, (std::vector<std::string>{"Reset this achievement", "Cancel"}));
  EXPECT_EQ(default_index, 1);
  if (reset_answers.empty()) return default_index;
  const int a = reset_answers.front();
  reset_answers.erase(reset_answers.begin());
  return a;
}

class ui_achievements_window : public testing::scripted_loop {
protected:
  // The real chooser is saved before it is replaced, so that TearDown can put it back for other
  // tests in the process.
  void SetUp() override {
    scripted_loop::SetUp();
    achievement_table::reset_for_testing();
    persistent_data::reset_for_testing();
    persistent_data::set_folder(fs::native_path(store_.path()));
    previous_choice_ = achievement_reset_choice;
    achievement_reset_choice = &scripted_reset_choice;
    reset_answers.clear();
    reset_questions = 0;
    apply({});
  }
  // Clears the input first, since the device state is global and the last tick would otherwise
  // reach the next test.
  void TearDown() override {
    apply({});
    achievement_reset_choice = previous_choice_;
    achievement_table::reset_for_testing();
    fs::flush_all_archives();
    persistent_data::reset_for_testing();
    scripted_loop::TearDown();
  }

  static void load(const std::string& text) { testing::load_achievements(text); }
  // n plain achievements "a0", "a1", ... (goal 1, locked).
  static void load_plain(int n) {
    // Builds one text for all n blocks. Called after load, it adds its achievements behind those
    // already defined.
    std::string text;
    for (int i = 0; i < n; ++i)
      text += "achievement a" + std::to_string(i) + " { name = \"Goal " + std::to_string(i) + "\"; }\n";
    load(text);
  }
  // Changes the saved value but not the rows of a window already built; those follow at its next
  // build_list.
  static void store(const std::string& name, int v) {
    persistent_data::set(qstring("achievement_" + name), quillon::value(v));
  }
  static int stored(const std::string& name) {
    return persistent_data::get(qstring("achievement_" + name), quillon::value(-99)).to_int();
  }

  testing::ui_data data_;
  fs::testing::temp_folder store_;
  achievement_reset_chooser previous_choice_ = nullptr;
};

TEST_F(ui_achievements_window, rows_show_progress_hidden_titles_and_colours) {
  load(
      "achievement walker { name = \"Walker\"; description = \"Walk far.\"; goal = 5; progress = cumulative; }\n"
      "achievement secret { name = \"Secret\"; description = \"Find it.\"; hidden; }\n"
      "achievement once { name = \"Once\"; description = \"Do it once.\"; }\n"
      "achievement steps { name = \"Steps\"; goal = 3; }\n");
  store("walker", 2);
  // The value is 11, but its three set bits are what count: progress is 3 of 3.
  store("steps", 0b1011);  // three bits: reached

  achievements_window w;
  w.build_list();
  ASSERT_EQ(w.rows.size(), 4u);

  const achievement_row& walker = w.rows[0];
  EXPECT_EQ(walker.name, qstring("walker"));
  EXPECT_EQ(walker.progress, 2);
  EXPECT_FALSE(walker.unlocked);
  // The pattern itself is not translated, while the title goes in as an argument of its own, so
  // its text remains a separate key.
  EXPECT_EQ(walker.title_block.text.key(), qstring("%s %s/%s"));
  EXPECT_FALSE(walker.title_block.text.translate_flag());
  ASSERT_EQ(walker.title_block.text.arguments().size(), 3u);
  EXPECT_EQ(walker.title_block.text.arguments()[0].key(), qstring("Walker"));
  EXPECT_EQ(walker.title_block.text(nullptr), qstring("Walker 2/5"));
  EXPECT_EQ(walker.title_block.format.color, 0x808080u);

  const achievement_row& secret = w.rows[1];
  // A locked hidden achievement shows question marks and no description, so neither text gives it
  // away.
  EXPECT_EQ(secret.title_block.text(nullptr), qstring("???"));
  EXPECT_TRUE(secret.title_block.text.translate_flag());
  EXPECT_EQ(secret.description_block.text(nullptr), qstring(""));

  const achievement_row& once = w.rows[2];
  EXPECT_EQ(once.title_block.text(nullptr), qstring("Once"));  // goal 1: no progress
  EXPECT_EQ(once.description_block.text(nullptr), qstring("Do it once."));

  const achievement_row& steps = w.rows[3];
  EXPECT_EQ(steps.progress, 3);
  EXPECT_TRUE(steps.unlocked);
  // Once unlocked, the title drops its progress: "Steps" and not "Steps 3/3".
  EXPECT_EQ(steps.title_block.text(nullptr), qstring("Steps"));
  EXPECT_EQ(steps.title_block.format.color, 0xFFFFFFu);

  int tallest = 0;
  for (const achievement_row& r : w.rows)
    tallest = std::max(tallest, r.title_block.size().y + r.description_block.size().y);
  EXPECT_GT(tallest, 0);
  // The tallest title and description are taken as a pair from one row. With these four rows, 32 +
  // 56 = 88 is added to that height; an empty list gives just 56.
  EXPECT_EQ(w.height, tallest + 8 * 4 + 56);

  // Unlocking the hidden one reveals it.
  store("secret", 1);
  // Rows are a snapshot of the stored values, so the new value shows after a rebuild.
  w.build_list();
  EXPECT_EQ(w.rows[1].title_block.text(nullptr), qstring("Secret"));
  EXPECT_EQ(w.rows[1].description_block.text(nullptr), qstring("Find it."));
}

TEST_F(ui_achievements_window, arrows_move_around_a_grid_of_twenty) {
  load_plain(20);
  achievements_window w;
  w.build_list();
  struct step {
    int from;
    int action;
    int to;
  };
  // Rows of the grid hold eight cells, so twenty fill 0-7, 8-15 and 16-19. Down from 12 would be
  // 20, past the end, and wraps to 4 in the same column. Up from 5 would wrap to 21, which doesn't
  // exist, so it stops at 13, while up from 2 reaches 18. Left and right run through the whole
  // list and wrap at its ends.
  const step steps[] = {
      {12, input_sys::down, 4}, {3, input_sys::down, 11},  {5, input_sys::up, 13},   {2, input_sys::up, 18},
      {13, input_sys::up, 5},   {19, input_sys::right, 0}, {0, input_sys::left, 19}, {7, input_sys::right, 8},
  };
  for (const step& s : steps) {
    w.selected = s.from;
    apply({.pressed = s.action, .hold_ticks = 0});
    EXPECT_EQ(w.update({0, 0}), 0);
    EXPECT_EQ(w.selected, s.to) << "from " << s.from << " by " << input_sys::action_names[s.action];
  }
  // Held, the step repeats only every 16 ticks.
  w.selected = 0;
  // Of the sixteen ticks just one may move the selection, from 0 to 1.
  for (int hold = 1; hold <= 16; ++hold) {
    apply({.held = input_sys::right, .hold_ticks = hold});
    w.update({0, 0});
  }
  EXPECT_EQ(w.selected, 1);
  // Left and right together cancel out.
  w.selected = 4;
  // Written by hand because tick_input has room for one pressed and one held action, and here both
  // directions must be in the same state.
  input_sys::device_state& s = input_sys::device_states[-1];
  s.level[input_sys::left] = s.level[input_sys::right] = 3;
  s.hold[input_sys::left] = s.hold[input_sys::right] = 0;
  w.update({0, 0});
  EXPECT_EQ(w.selected, 4);
}

TEST_F(ui_achievements_window, no_achievements_draw_nothing_and_close_on_yes_or_no) {
  achievements_window w;
  w.build_list();
  EXPECT_TRUE(w.rows.empty());
  EXPECT_EQ(w.height, 56);
  // With no rows, moving must not divide by or wrap around an empty list, and attack must not look
  // up a selected row.
  for (int a : {input_sys::left, input_sys::right, input_sys::up, input_sys::down, input_sys::attack}) {
    apply({.pressed = a, .hold_ticks = 0});
    EXPECT_EQ(w.update({0, 0}), 0);
    EXPECT_EQ(w.selected, 0);
  }
  apply({.keys = {127}});
  EXPECT_EQ(w.update({0, 0}), 0);
  EXPECT_EQ(reset_questions, 0);
  apply({.pressed = input_sys::yes});
  // update returns 1 for yes, -1 for no and 0 while the window should stay open.
  EXPECT_EQ(w.update({0, 0}), 1);
  apply({.pressed = input_sys::no});
  EXPECT_EQ(w.update({0, 0}), -1);

  glasswing::bitmap canvas = testing::blank_canvas(64, 64);
  // draw paints into the context on top of the stack, so the canvas is pushed around the call and
  // popped again.
  glasswing::push_draw_context(glasswing::draw_context(canvas));
  w.draw(0, 0);
  glasswing::pop_draw_context();
  EXPECT_EQ(testing::opaque_pixels(canvas), 0);
}

TEST_F(ui_achievements_window, mouse_selects_resets_and_closes) {
  load_plain(10);
  // Stored before build_list, so that the row is unlocked and a right click on it can open the
  // dialog.
  store("a9", 1);
  achievements_window w;
  w.build_list();
  const vector<int, 2> corner{100, 50};
  // Moving over cell 9 (second grid row, second column) selects it.
  apply({.mouse = corner + vector<int, 2>{64 + 10, 64 + 10}, .motion = {1, 0}});
  EXPECT_EQ(w.update(corner), 0);
  // The mouse is 74 pixels right of and below the corner. With 64-pixel cells that is column 1 of
  // row 1, so 8 + 1 = 9.
  EXPECT_EQ(w.selected, 9);
  // Resting over another cell does not select it, nor does a right click there open the dialog.
  apply({.mouse = corner + vector<int, 2>{10, 10}, .buttons = 4});
  EXPECT_EQ(w.update(corner), 0);
  EXPECT_EQ(w.selected, 9);
  EXPECT_EQ(reset_questions, 0);
  // A right click with motion over the unlocked cell asks; Cancel keeps the value.
  apply({.mouse = corner + vector<int, 2>{64 + 10, 64 + 10}, .motion = {0, 2}, .buttons = 4});
  EXPECT_EQ(w.update(corner), 0);
  // No answer was queued, so the scripted chooser returns its default, Cancel.
  EXPECT_EQ(reset_questions, 1);
  EXPECT_EQ(stored("a9"), 1);
  // Past the last cell nothing is selected.
  apply({.mouse = corner + vector<int, 2>{64 * 3, 64 + 10}, .motion = {1, 0}});
  w.update(corner);
  // Column 3 of row 1 would be cell 11, but the last one is 9, so the selection stays as it was.
  EXPECT_EQ(w.selected, 9);
  // A left click inside does nothing; outside it closes with -1.
  apply({.mouse = corner + vector<int, 2>{300, 10}, .buttons = 1});
  EXPECT_EQ(w.update(corner), 0);
  apply({.mouse = corner + vector<int, 2>{-1, 10}, .buttons = 1});
  EXPECT_EQ(w.update(corner), -1);
  // A y equal to the height is the first row below the window, just as x = -1 above is the first
  // column to its left.
  apply({.mouse = corner + vector<int, 2>{10, w.height}, .buttons = 1});
  EXPECT_EQ(w.update(corner), -1);
}

TEST_F(ui_achievements_window, reset_is_offered_only_for_unlocked_achievements) {
  load_plain(3);
  store("a1", 1);
  achievements_window w;
  w.build_list();

  w.selected = 0;  // locked: nothing asked
  apply({.pressed = input_sys::attack});
  EXPECT_EQ(w.update({0, 0}), 0);
  EXPECT_EQ(reset_questions, 0);

  w.selected = 1;
  ASSERT_TRUE(w.rows[1].unlocked);
  apply({.pressed = input_sys::attack});
  EXPECT_EQ(w.update({0, 0}), 0);  // Cancel
  EXPECT_EQ(reset_questions, 1);
  EXPECT_EQ(stored("a1"), 1);

  // The Delete key asks too; keys after the end marker are left for nobody.
  reset_answers = {0};
  apply({.keys = {'x', 127, 0xFFFFFFFFu, 127}});
  EXPECT_EQ(w.update({0, 0}), 0);
  EXPECT_EQ(reset_questions, 2);
  // A reset stores 0 rather than removing the key; a missing key would read as -99.
  EXPECT_EQ(stored("a1"), 0);
  EXPECT_EQ(w.selected, 1);
  // The test doesn't call build_list again, so update itself must refresh the rows after a reset,
  // and it keeps the selection.
  EXPECT_FALSE(w.rows[1].unlocked);
  EXPECT_EQ(w.rows[1].title_block.format.color, 0x808080u);
  EXPECT_EQ(input_sys::pressed_keys.size(), 1u);  // the Delete after the end marker waits
}

TEST_F(ui_achievements_window, draw_dims_unselected_icons_and_centres_the_texts) {
  // Loaded before the plain ones so that it becomes row 0, which is the selected cell of a new
  // window.
  load("achievement first_steps { name = \"First steps\"; description = \"Take your first steps.\"; }\n");
  load_plain(19);  // 20 in all: three grid rows
  store("first_steps", 1);
  achievements_window w;
  w.build_list();
  ASSERT_EQ(w.rows.size(), 20u);

  // 512 is eight cells of 64 pixels, the width of the grid.
  glasswing::bitmap canvas = testing::blank_canvas(512, w.height);
  glasswing::push_draw_context(glasswing::draw_context(canvas));
  w.draw(0, 0);
  glasswing::pop_draw_context();
  const std::string picture = (std::filesystem::temp_directory_path() / "achievements_window.png").string();
  EXPECT_TRUE(testing::write_png(canvas, picture));

  const glasswing::pixel_array& p = canvas.data()->pixels;
  // The selected cell's white outline.
  EXPECT_EQ(p(0, 0) & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(p(63, 63) & 0xFFFFFFu, 0xFFFFFFu);
  // An unselected locked icon: its grey ring (0x606060) scaled by 192/255.
  const std::uint32_t ring = p(64 + 32, 2) & 0xFFu;
  EXPECT_GE(ring, 0x47u);
  EXPECT_LE(ring, 0x49u);
  // Text only below the grid (y >= 192), centred on x 256: as much to the left as to the right.
  int left = 512, right = -1, top = w.height;
  for (int y = 0; y < w.height; ++y)
    for (int x = 0; x < 512; ++x) {
      const std::uint32_t c = p(x, y);
      // Three grid rows of 64 end at y 192, so skipping what lies above keeps the selected cell's
      // white outline out of the measurement.
      if (glasswing::alpha_of(c) == 0 || (c & 0xFFFFFFu) != 0xFFFFFFu || y < 192) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
    }
  ASSERT_GE(right, 0);
  EXPECT_GE(top, 192);
  EXPECT_NEAR((left + right) / 2, 256, 8);
}

TEST_F(ui_achievements_window, show_runs_the_window_until_closed) {
  load_plain(2);
  int ticks = 0;
  // Polling is replaced by a function that does nothing, so it can't overwrite the input that
  // apply writes in the frame callback.
  loop_services().poll_input = [](interaction*) {};
  testing::world().on_frame = [&] {
    ++ticks;
    // Two idle ticks show that the window stays open by itself. From the third on, no is pressed
    // on each frame, so the loop ends even if the window doesn't react to the first press.
    apply(ticks >= 3 ? tick_input{.pressed = input_sys::no} : tick_input{});
  };
  show_achievements_window();
  EXPECT_GE(ticks, 3);
  // The window must have taken itself off the stack by the time the call returns.
  EXPECT_TRUE(interaction_stack.empty());
}

}  // namespace
}  // namespace fenmoor::tallow::achievements_window_tests
