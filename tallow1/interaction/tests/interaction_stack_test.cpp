/*
 * Checks the default methods of interaction, the global interaction_stack and the way render_frame
 * draws the top of that stack. The small interactions differ only in which draw method they
 * override, and they count or log the calls. The frame tests set the scripted clock and the
 * recording flags by hand, so the fixture has to restore that global state after each test.
 */
#include "tallow1/interaction/interaction.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "tallow1/interaction/render_frame.hpp"
#include "tallow1/interaction/tests/interaction_fixture.hpp"
#include "tallow1/interaction/tests/ui_test_support.hpp"
#include "glasswing/tests/display_fixture.hpp"

namespace fenmoor::tallow {
namespace {

using testing::world;

struct draws_with_fraction : interaction {
  int tick() override { return 0; }
  void draw_frame(int fraction) override { fractions.push_back(fraction); }
  std::vector<int> fractions;
};

struct draws_plainly : interaction {
  int tick() override { return 0; }
  void draw() override { ++draws; }
  int draws = 0;
};

struct draws_nothing : interaction {
  int tick() override { return 0; }
};

TEST(interaction_defaults, DefaultDrawsCallEachOther) {
  draws_with_fraction a;
  a.draw();
  // The default draw forwards to draw_frame with fraction 0.
  EXPECT_EQ(a.fractions, std::vector<int>{0});

  draws_plainly b;
  b.draw_frame(200);
  // In the other direction the default draw_frame drops the fraction 200 and calls draw once.
  EXPECT_EQ(b.draws, 1);

  // Neither overridden: nothing is drawn, and the defaults do not recurse without end.
  draws_nothing c;
  c.draw();
  c.draw_frame(5);
  EXPECT_FALSE(c.cursor());
  c.handle_input(U'a', 0);
  c.background_tick();
}

TEST(interaction_defaults, StackPushFindRemove) {
  draws_nothing a, b, c;
  ASSERT_TRUE(interaction_stack.empty());
  EXPECT_EQ(interaction_stack.top(), nullptr);
  interaction_stack.push(a);
  interaction_stack.push(b);
  interaction_stack.push(c);
  EXPECT_EQ(interaction_stack.top(), &c);
  EXPECT_EQ(interaction_stack.find(&a), 0);
  EXPECT_EQ(interaction_stack.find(&c), 2);
  draws_nothing absent;
  EXPECT_EQ(interaction_stack.find(&absent), -1);
  // Removing an interaction that is not on the stack changes nothing; removing b from the middle
  // then moves c from index 2 down to 1.
  interaction_stack.remove(&absent);
  interaction_stack.remove(&b);
  EXPECT_EQ(interaction_stack.size(), 2u);
  EXPECT_EQ(interaction_stack[1], &c);
  interaction_stack.pop();
  interaction_stack.pop();
  // Only two entries were left, so this third pop runs on an empty stack and must be harmless.
  interaction_stack.pop();
  EXPECT_TRUE(interaction_stack.empty());
}

class frame_renderer : public testing::scripted_loop {
protected:
  void SetUp() override {
    scripted_loop::SetUp();
    ASSERT_TRUE(glasswing::testing::use_video_driver("dummy")) << SDL_GetError();
    data_.emplace();
  }
  void TearDown() override {
    // The interaction a test pushed is a local of its body and is already destroyed here, so its
    // entry must go before anything uses the stack again.
    interaction_stack.pop();
    game::recording_video = false;
    frame_captured = false;
    video_frame_sink = nullptr;
    data_.reset();
    scripted_loop::TearDown();
  }

  // Settings ("display.show_fps") and the fonts of the recording notice.
  std::optional<testing::ui_data> data_;
};

TEST_F(frame_renderer, TickFractionFollowsTheClock) {
  draws_with_fraction top;
  interaction_stack.push(top);
  tick_clock() = world().now;
  // The fraction is in 256ths of a 16-unit tick: 8 units ahead gives 8 * 256 / 16 = 128, and 16 or
  // more stays at 256.
  for (std::uint64_t ahead : {0, 8, 15, 16, 40}) {
    world().now = tick_clock() + ahead;
    render_frame();
  }
  // A clock behind the stamp counts as a whole tick.
  world().now = tick_clock() - 5;
  render_frame();
  EXPECT_EQ(top.fractions, (std::vector<int>{0, 128, 240, 256, 256, 256}));
}

TEST_F(frame_renderer, RecordingDrawsWholeTicksAndCapturesOncePerTick) {
  // Static so that the lambda can count without a capture; it is reset on the next line because it
  // keeps its value if the test is repeated.
  static int captures = 0;
  captures = 0;
  video_frame_sink = [](const glasswing::bitmap&) { ++captures; };
  draws_with_fraction top;
  interaction_stack.push(top);
  game::recording_video = true;
  tick_clock() = world().now;
  render_frame();
  // frame_captured is still set from the first frame, so this one is drawn but not captured.
  render_frame();
  EXPECT_EQ(captures, 1);
  EXPECT_TRUE(frame_captured);
  frame_captured = false;  // what the loop does at the start of each tick
  render_frame();
  EXPECT_EQ(captures, 2);
  // The clock stands exactly on the tick stamp, which would give fraction 0 without recording.
  EXPECT_EQ(top.fractions, (std::vector<int>{256, 256, 256}));
}

}  // namespace
}  // namespace fenmoor::tallow
