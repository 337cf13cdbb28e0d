/*
 * Checks the placement, drawing order, sliding and closing of centred and pulldown windows. Most
 * tests run a window to its end inside a scripted loop, often from within the tick of a game
 * interaction below it, while contents, borders and the loop write to one shared event log.
 * Drawing happens only where a test's on_frame hook asks the top interaction for it. The
 * pulldown's states are also stepped directly, tick by tick, without the loop.
 */
#include "tallow1/interaction/window.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "glasswing/bitmap.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/interaction/tests/interaction_fixture.hpp"

namespace fenmoor::tallow {
namespace {

using testing::scripted_interaction;
using testing::world;

// A window content that logs itself and answers its updates from a script.
class scripted_content : public window_interaction {
public:
  explicit scripted_content(std::string name) : name_(std::move(name)) {}

  void draw(int x, int y) override { world().log(name_ + ".draw " + std::to_string(x) + "," + std::to_string(y)); }
  int update(vector<int, 2> position) override {
    ++updates;
    positions.push_back(position);
    // The count is raised first, so on_update sees 1 on the first call. Without a callback the
    // answer is 0, which keeps the window open.
    return on_update ? on_update(updates) : 0;
  }
  void handle_input(char32_t character, int key) override { inputs.push_back({character, key}); }

  std::function<int(int)> on_update;
  int updates = 0;
  std::vector<vector<int, 2>> positions;
  std::vector<std::pair<char32_t, int>> inputs;

private:
  std::string name_;
};

class windows : public testing::scripted_loop {
protected:
  void SetUp() override {
    scripted_loop::SetUp();
    previous_border_ = window_border_drawer;
    // Replaces the real border drawing with a log line of the form min-max, style and the two last
    // arguments run together, so "style 4 00" means style 4 and two zeros. The previous drawer is
    // global state and is put back in TearDown.
    window_border_drawer = [](const box<int, 2>& b, int style, int a, int c) {
      world().log("border " + std::to_string(b.min.x) + "," + std::to_string(b.min.y) + "-" + std::to_string(b.max.x) +
                  "," + std::to_string(b.max.y) + " style " + std::to_string(style) + " " + std::to_string(a) +
                  std::to_string(c));
    };
  }
  void TearDown() override {
    window_border_drawer = previous_border_;
    scripted_loop::TearDown();
  }

private:
  border_box_function previous_border_ = nullptr;
};

TEST_F(windows, Placement) {
  struct row {
    vector<int, 2> size, position;
  };
  // Each coordinate is half the space left on a 2048 by 1024 screen, rounded down: size 3 by 5
  // gives 2045 / 2 = 1022 and 1019 / 2 = 509. A window one unit too large on both axes still lands
  // on 0,0.
  for (const row& r :
       {row{{512, 384}, {768, 320}}, row{{2049, 1025}, {0, 0}}, row{{2048, 1024}, {0, 0}}, row{{3, 5}, {1022, 509}}}) {
    EXPECT_EQ(centred_window_position(r.size).x, r.position.x);
    EXPECT_EQ(centred_window_position(r.size).y, r.position.y);
  }
}

TEST_F(windows, PulldownSlidesInOpensAndSlidesOut) {
  scripted_content content("content");
  // The third update answers 9; the window keeps that result and hands it out only after it has
  // slid away.
  content.on_update = [](int n) { return n == 3 ? 9 : 0; };
  pulldown_interaction_impl window(content, {512, 234});
  EXPECT_EQ(window.position.x, 768);
  EXPECT_EQ(window.position.y, -234);
  // (1024 - 234) / 2 = 395, while the start at -234 puts the window exactly its own height above
  // the screen.
  EXPECT_EQ(window.target_y, 395);

  std::vector<int> ys;
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(window.tick(), 0);
    ys.push_back(window.position.y);
  }
  // Each tick moves 16 units. After 39 ticks y is -234 + 624 = 390, still short of 395, so a 40th
  // step follows and ends at 406.
  EXPECT_EQ(ys.front(), -218);
  // Not clamped: it rests 11 units below the centred position.
  EXPECT_EQ(ys.back(), 406);
  EXPECT_EQ(window.state, pulldown_interaction_impl::sliding_in);
  EXPECT_EQ(window.tick(), 0);  // 41st: open
  EXPECT_EQ(window.state, pulldown_interaction_impl::open);
  EXPECT_EQ(content.updates, 0);
  // Keys reach the content in every state.
  window.handle_input(0, 27);
  EXPECT_EQ(content.inputs.size(), 1u);

  for (int i = 0; i < 3; ++i) EXPECT_EQ(window.tick(), 0);  // 42nd to 44th: updates 1 to 3
  EXPECT_EQ(content.updates, 3);
  EXPECT_EQ(content.positions.front(), (vector<int, 2>{768, 406}));
  EXPECT_EQ(window.result, 9);
  // Forty steps of 16 lead from 406 back to -234. These ticks still return 0, and only the next
  // one returns the stored 9.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(window.tick(), 0) << i;
  EXPECT_EQ(window.position.y, -234);
  window.handle_input(U'x', 0);
  EXPECT_EQ(content.inputs.size(), 2u);
  EXPECT_EQ(window.tick(), 9);
  // No update while sliding out.
  EXPECT_EQ(content.updates, 3);
}

TEST_F(windows, PulldownWithAnImmediateResultStillSlidesAllTheWayOut) {
  scripted_interaction game("game");
  scripted_content content("content");
  content.on_update = [](int) { return -1; };
  int result = 0;
  game.on_tick = [&](int) {
    result = run_pulldown_window(content, 512, 234);
    // A nonzero tick result ends the game's own loop, once the window's nested loop has returned.
    return 1;
  };
  run_interaction(game);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(content.updates, 1);
  // 40 ticks in, 1 to open, 1 update, 40 out, 1 to return: the game ticks in the background
  // through all of them.
  EXPECT_EQ(game.background_ticks, 83);
}

TEST_F(windows, MinimisingStopsTheSlideWithoutAJumpAfterwards) {
  // Active for the first five ticks, then minimised for two checks (a second each).
  world().window_answers = {true, true, true, true, true, false, false, true};
  scripted_interaction game("game");
  scripted_content content("content");
  content.on_update = [](int) { return 1; };
  std::vector<int> ys;
  world().on_frame = [&] {
    // The game is also drawn by this hook, and the cast below is valid only for the pulldown, the
    // one other interaction on the stack.
    if (interaction_stack.top() != &game)
      ys.push_back(static_cast<pulldown_interaction_impl*>(interaction_stack.top())->position.y);
  };
  game.on_tick = [&](int) {
    run_pulldown_window(content, 512, 234);
    return 1;
  };
  run_interaction(game);
  // One slide step per frame throughout: the two seconds spent minimised are not caught up. The
  // one frame drawn while minimised (after the first wake) shows the slide where it stopped.
  ASSERT_GE(ys.size(), 11u);
  // Eleven frames give ten differences: nine steps of 16 and a single 0 for the frame drawn while
  // minimised. A catch-up would show as a larger step.
  int repeats = 0;
  for (std::size_t i = 1; i < 11; ++i) {
    if (ys[i] == ys[i - 1])
      ++repeats;
    else
      EXPECT_EQ(ys[i] - ys[i - 1], 16) << i;
  }
  EXPECT_EQ(repeats, 1);
  // Proves that the loop really went through the minimised checks instead of ending before them.
  EXPECT_TRUE(world().window_answers.empty());
}

TEST_F(windows, CentredWindowClosesAfterOneTickWithItsFirstFrameDrawn) {
  world().on_frame = [] { interaction_stack.top()->draw_frame(0); };
  scripted_content content("content");
  content.on_update = [](int) { return 4; };
  EXPECT_EQ(run_window(content, 512, 384), 4);
  EXPECT_EQ(content.updates, 1);
  EXPECT_EQ(content.positions.front(), (vector<int, 2>{768, 320}));
  // The border runs from 768,320 to 768 + 512, 320 + 384. The frame comes before the poll and the
  // update, so even a window that closes at once is seen.
  const std::vector<std::string> expected{"frame", "border 768,320-1280,704 style 4 00", "content.draw 768,320",
                                          "poll"};
  EXPECT_EQ(events(), expected);
}

TEST_F(windows, NestedWindowsDrawEverythingBelowBottomFirst) {
  world().on_frame = [] { interaction_stack.top()->draw_frame(0); };
  scripted_interaction game("game");
  scripted_content outer("outer"), inner("inner");
  inner.on_update = [](int) { return 2; };
  // The inner window runs inside the outer one's update, so that update does not return until the
  // inner window has closed.
  outer.on_update = [&](int) { return run_window(inner, 100, 50) == 2 ? 3 : 0; };
  game.on_tick = [&](int) {
    EXPECT_EQ(run_window(outer, 512, 384), 3);
    return 1;
  };
  run_interaction(game);
  const std::vector<std::string> expected{
      "frame", "game.draw_frame", "poll", "game.tick",
      // The outer window's first frame.
      "frame", "game.draw", "border 768,320-1280,704 style 4 00", "outer.draw 768,320", "poll", "game.background",
      // The inner window's first frame paints the outer one, which paints the game.
      "frame", "game.draw", "border 768,320-1280,704 style 4 00", "outer.draw 768,320",
      "border 974,487-1074,537 style 4 00", "inner.draw 974,487", "poll",
      // The covered outer window stands still; the game keeps running.
      "game.background"};
  EXPECT_EQ(events(), expected);
  // One background tick belongs to the outer window's tick and one to the inner window's.
  EXPECT_EQ(game.background_ticks, 2);
}

TEST_F(windows, BottomWindowDrawsOnBlack) {
  glasswing::bitmap target(8, 8);
  glasswing::draw_context on_target(target);
  // Starts from white, so black pixels can only come from the window. The content and the border
  // drawer merely log, and the 4 by 4 window is centred far outside this 8 by 8 bitmap.
  on_target.fill(0x00FFFFFF, 0);
  glasswing::push_draw_context(on_target);
  world().on_frame = [] { interaction_stack.top()->draw_frame(0); };
  scripted_content content("content");
  content.on_update = [](int) { return 1; };
  run_window(content, 4, 4);
  glasswing::pop_draw_context();
  target.data()->allocate_pixels();
  EXPECT_EQ(target.data()->pixels(0, 0), 0x00000000u);
  EXPECT_EQ(target.data()->pixels(7, 7), 0x00000000u);
}

TEST_F(windows, ContentExceptionsLeaveTheStackAsBefore) {
  scripted_interaction game("game");
  scripted_content content("content");
  // The return type must be spelled out: a lambda that only throws deduces void, which does not
  // convert to a function returning int.
  content.on_update = [](int) -> int { throw std::runtime_error("no"); };
  game.on_tick = [&](int) {
    EXPECT_THROW(run_window(content, 10, 10), std::runtime_error);
    EXPECT_THROW(run_pulldown_window(content, 10, 10), std::runtime_error);
    // Only the game is left, so both kinds of window were removed while the exception passed
    // through.
    EXPECT_EQ(interaction_stack.size(), 1u);
    return 1;
  };
  run_interaction(game);
}

}  // namespace
}  // namespace fenmoor::tallow
