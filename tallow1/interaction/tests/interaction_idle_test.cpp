// How many frames the loop draws while nothing but the clock moves a picture: the real frame
// renderer, a software display on SDL's dummy video driver and the display's own word on whether a
// frame repeated the one before it. The clock is the interaction tests' fake one, which moves only
// when the loop sleeps until its next tick, so every pass of the loop is one tick.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "glasswing/display.hpp"
#include "glasswing/display_config.hpp"
#include "glasswing/draw_context.hpp"
#include "glasswing/tests/display_fixture.hpp"
#include "tallow1/interaction/interaction_loop.hpp"
#include "tallow1/interaction/menu.hpp"
#include "tallow1/interaction/tests/input_test_support.hpp"
#include "tallow1/interaction/tests/interaction_fixture.hpp"
#include "tallow1/interaction/tests/ui_test_support.hpp"
#include "tallow1/interaction/window.hpp"
#include "util/config.hpp"

namespace fenmoor::tallow {
namespace {

using testing::world;

class idle_frames : public testing::scripted_loop {
protected:
  void SetUp() override {
    scripted_loop::SetUp();
    ASSERT_TRUE(glasswing::testing::use_video_driver("dummy")) << SDL_GetError();
    display_config c;
    c.full_screen = 0;
    c.window_res = {640, 320};
    c.driver = "software";
    c.apply(false);
    ASSERT_TRUE(glasswing::display_instance);
    data_.emplace();
    // The real renderer and the display's answers; input, the window state and sleeping stay
    // scripted. Presenting does not wait, so the loop sleeps until each next tick.
    const interaction_loop_services real = default_loop_services();
    interaction_loop_services& s = loop_services();
    s.render_frame = real.render_frame;
    s.frame_repeated = real.frame_repeated;
    s.frame_repeated_but_clock = real.frame_repeated_but_clock;
    s.frame_clock_change = real.frame_clock_change;
    s.input_pending = [] { return false; };
    world().presents_wait = false;
  }
  void TearDown() override {
    data_.reset();
    scripted_loop::TearDown();
  }

  glasswing::testing::display_environment environment_;
  std::optional<testing::ui_data> data_;
};

// A game that stands still and counts its frames; its first tick runs the window, if any, and the
// game ends after `ticks` ticks of its own.
struct still_game : interaction {
  void draw() override {
    ++frames;
    glasswing::current_draw_context().fill(0x0020A040, 0);
  }
  int tick() override {
    if (window) run_window(*window, 256, 96);
    return ++ticks >= end_after ? 1 : 0;
  }
  window_interaction* window = nullptr;
  int end_after = 1;
  int frames = 0;
  int ticks = 0;
};

// A window that shows only a menu's animated selection, for `ticks` ticks; it notes which of the
// selection's pictures (the clock's 100 ms steps) each frame showed.
struct selection_window : window_interaction {
  void draw(int x, int y) override {
    draw_menu_selection({x + 16, y + 16});
    shown.push_back(current_milliseconds() / 100);
  }
  int update(vector<int, 2>) override { return ++updates >= ticks ? 1 : 0; }
  int ticks = 0;
  int updates = 0;
  std::vector<std::uint64_t> shown;
};

TEST_F(idle_frames, AMenuOverAStillGameDrawsAFrameForEachStepOfItsSelectionAlone) {
  selection_window window;
  window.ticks = 250;  // 4 s
  still_game game;
  game.window = &window;
  run_interaction(game);
  const std::vector<std::uint64_t>& shown = window.shown;
  ASSERT_GT(shown.size(), 20u);
  // After the frames that find the picture still, every frame shows the selection's next picture:
  // none is left out, none is drawn twice.
  const std::size_t settled = repeated_frames_to_rest + 2;
  ASSERT_GT(shown.size(), settled + 20);
  const std::uint64_t first = shown[settled];
  for (std::size_t i = settled + 1; i < shown.size(); ++i) EXPECT_EQ(shown[i], shown[i - 1] + 1) << i;
  EXPECT_EQ(shown.size() - settled, shown.back() - first + 1);
}

TEST_F(idle_frames, AStillScreenWithTheFpsCounterRests) {
  config::set_bool("display.show_fps", true);
  still_game game;
  game.end_after = 625;  // 10 s
  run_interaction(game);
  // Every eighth tick, and once more where a second begins and the count may change.
  EXPECT_LE(game.frames, 625 / 8 + 10 + repeated_frames_to_rest + 8);
  EXPECT_GE(game.frames, 625 / 8);
}

}  // namespace
}  // namespace fenmoor::tallow
