/*
 * Runs menus through run_menu_window and checks the index they return, where they are placed and
 * how they close. A scripted_menu is wrapped in a menu_interaction and answers from a queue of
 * steps, which must be filled before the window runs. The menu and the title log the positions
 * they are given, and the tests read those logs once the call has returned.
 */
#include "tallow1/interaction/menu_window.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "glasswing/bitmap.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/interaction/tests/interaction_fixture.hpp"

namespace fenmoor::tallow {
namespace {

using testing::world;

// A menu whose player confirms, cancels or moves by script: each update consumes one step.
class scripted_menu : public menu_window_menu {
public:
  struct step {
    int answer;
    int select = -2;  // the selection the player moves to before answering (-2: stays)
  };

  vector<int, 2> size() const override { return menu_size; }
  int update(vector<int, 2> position) override {
    // Logged before the script is consulted, so positions.size() also counts updates that come
    // after the last step.
    positions.push_back(position);
    if (steps.empty()) return 0;
    // A copy, because the erase below invalidates a reference to the front element.
    const step s = steps.front();
    steps.erase(steps.begin());
    if (s.select != -2) selected = s.select;
    return s.answer;
  }
  void draw(vector<int, 2> position) override { drawn_at.push_back(position); }
  int selected_index() const override { return selected; }
  std::size_t item_count() const override { return enabled.size(); }
  bool item_enabled(std::size_t i) const override { return enabled.at(i); }

  vector<int, 2> menu_size{200, 96};
  int selected = 0;
  std::vector<bool> enabled;
  std::vector<step> steps;
  std::vector<vector<int, 2>> positions, drawn_at;
};

// draw gets no position, so the title records the translation of the current draw context to show
// where it was placed. The log is mutable because draw is const.
class scripted_title : public menu_window_title {
public:
  vector<int, 2> size() const override { return title_size; }
  void draw() const override { drawn_with_translation.push_back(glasswing::current_draw_context().translation); }

  vector<int, 2> title_size{600, 40};
  mutable std::vector<vector<float, 2>> drawn_with_translation;
};

class menu_windows : public testing::scripted_loop {};

TEST_F(menu_windows, ConfirmGivesTheIndexAndCancelMinusOne) {
  struct row {
    int selected;
    int answer;
    int expected;
  };
  for (const row& r : {row{1, 1, 1}, row{0, 1, 0}, row{1, -1, -1}}) {
    scripted_menu menu;
    menu.enabled = {true, true};
    menu.selected = r.selected;
    // The answers 0 and 2 both leave the window open; only the third step ends it.
    menu.steps = {{0}, {2}, {r.answer}};
    menu_interaction content(menu, nullptr);
    EXPECT_EQ(run_menu_window(content, true), r.expected);
    EXPECT_TRUE(interaction_stack.empty());
  }
}

TEST_F(menu_windows, ConfirmingADisabledEntryKeepsTheWindowOpen) {
  scripted_menu menu;
  menu.enabled = {false, true};
  // The first confirm hits disabled entry 0 and is ignored, the second step moves to entry 1
  // without answering, and the third confirms it. That makes three updates and the result 1.
  menu.steps = {{1}, {0, 1}, {1}};
  menu_interaction content(menu, nullptr);
  EXPECT_EQ(run_menu_window(content, false), 1);
  EXPECT_EQ(menu.positions.size(), 3u);
}

TEST_F(menu_windows, TitledMenuIsSizedAndCentredOnItsTitle) {
  world().on_frame = [] { interaction_stack.top()->draw_frame(0); };
  glasswing::bitmap canvas(16, 16);
  glasswing::push_draw_context(glasswing::draw_context(canvas));
  scripted_menu menu;
  menu.enabled = {true};
  menu.steps = {{1}};
  scripted_title title;
  menu_interaction content(menu, &title);
  // The width is the title's 600, as the menu is only 200 wide, and the height is 40 + 96 = 136.
  EXPECT_EQ(content.window_size(), (vector<int, 2>{600, 136}));
  EXPECT_EQ(run_menu_window(content, false), 0);
  // x = (2048 - 600) / 2, y = (1024 - 136) / 2; the menu sits below the 40-unit title.
  ASSERT_EQ(menu.positions.size(), 1u);
  EXPECT_EQ(menu.positions[0], (vector<int, 2>{724, 484}));
  ASSERT_EQ(menu.drawn_at.size(), 1u);
  EXPECT_EQ(menu.drawn_at[0], (vector<int, 2>{724, 484}));
  ASSERT_EQ(title.drawn_with_translation.size(), 1u);
  EXPECT_EQ(title.drawn_with_translation[0].x, 724.0f);
  EXPECT_EQ(title.drawn_with_translation[0].y, 444.0f);
  EXPECT_EQ(glasswing::pop_draw_context(), 0);
}

TEST_F(menu_windows, ConfirmingBeyondTheItemsFailsAndClosesTheWindow) {
  scripted_menu menu;
  menu.enabled = {true};
  // Index 3 with a single item: the exception has to reach the caller, and the window must still
  // leave the stack.
  menu.selected = 3;
  menu.steps = {{1}};
  menu_interaction content(menu, nullptr);
  EXPECT_THROW(run_menu_window(content, true), std::out_of_range);
  EXPECT_TRUE(interaction_stack.empty());
}

}  // namespace
}  // namespace fenmoor::tallow
