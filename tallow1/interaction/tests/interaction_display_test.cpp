// The loop with its real neighbours: a software display on SDL's current video driver (the dummy
// driver under CTest), the real input step and the real frame renderer. Only the clock is fake, so
// the test runs through its ticks at once.

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include "glasswing/display.hpp"
#include "glasswing/display_config.hpp"
#include "glasswing/draw_context.hpp"
#include "glasswing/tests/display_fixture.hpp"
#include "tallow1/interaction/interaction_loop.hpp"
#include "tallow1/interaction/window.hpp"

namespace fenmoor::tallow {
namespace {

std::uint64_t fake_clock = 1000;
// Every reading of the clock finds it 4 ms later, so the loop runs a tick every fourth reading.
std::uint64_t advancing_clock() { return fake_clock += 4; }

class loop_on_display : public ::testing::Test {
protected:
  void SetUp() override {
    fenmoor::testing::use_dummy_sdl_drivers();
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) GTEST_SKIP() << "no SDL video: " << SDL_GetError();
    window_title = "Velloran Demo (interaction test)";
    display_config c;
    c.full_screen = 0;
    c.window_res = {512, 256};
    c.driver = "software";
    c.apply(false);
    ASSERT_TRUE(glasswing::display_instance);
    previous_ = set_time_source(&advancing_clock);
  }
  void TearDown() override {
    set_time_source(previous_);
    glasswing::close_display();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  time_source previous_ = nullptr;
  glasswing::testing::display_environment environment_;
};

// Grabs the screen once the window is open, then closes it.
struct snapshot_content : window_interaction {
  void draw(int x, int y) override {
    glasswing::fill_box(box<int, 2>{{x + 8, y + 8}, {x + 24, y + 24}}, 0x00FF8000);
    // The whole stack has been painted by now: grab it once the window is open (its first
    // update comes after the opening). The first frame after it, whichever update that is: the
    // fake clock moves with every reading, so how many ticks a frame spans follows how often
    // the loop reads it.
    if (updates >= 1 && shot.empty()) shot = glasswing::capture_display();
  }
  int update(vector<int, 2> position) override {
    at = position;
    ++updates;
    return updates == 3 ? 7 : 0;
  }
  int updates = 0;
  vector<int, 2> at{};
  glasswing::bitmap shot;
};

// The game: a flat green world whose first tick opens a pull-down window.
struct green_game : interaction {
  void draw() override { glasswing::current_draw_context().fill(0x0020A040, 0); }
  int tick() override {
    result = run_pulldown_window(content, 512, 234);
    return 1;
  }
  snapshot_content content;
  int result = 0;
};

TEST_F(loop_on_display, PulldownWindowRunsOverTheGame) {
  if (!game_window_active()) GTEST_SKIP() << "the video driver gives the window no input focus";
  green_game game;
  EXPECT_EQ(run_interaction(game), 1);
  snapshot_content& content = game.content;
  EXPECT_EQ(game.result, 7);
  EXPECT_EQ(content.at, (vector<int, 2>{768, 406}));
  EXPECT_TRUE(interaction_stack.empty());
  ASSERT_FALSE(content.shot.empty());
  // The game shows around the window, the content inside it.
  content.shot.data()->allocate_pixels();
  bool game_seen = false, content_seen = false;
  for (int y = 0; y < content.shot.height(); ++y)
    for (int x = 0; x < content.shot.width(); ++x) {
      const std::uint32_t rgb = content.shot.data()->pixels(x, y) & 0xFFFFFFu;
      game_seen |= rgb == 0x20A040u;
      content_seen |= rgb == 0xFF8000u;
    }
  EXPECT_TRUE(game_seen);
  EXPECT_TRUE(content_seen);
}

// A game that counts its frames and ends after 20 ticks.
struct counting_game : interaction {
  void draw() override {
    ++frames;
    glasswing::current_draw_context().fill(0x0020A040, 0);
  }
  int tick() override { return ++ticks == 20 ? 1 : 0; }
  int frames = 0;
  int ticks = 0;
};

TEST_F(loop_on_display, WithoutVsyncTheLoopDrawsNoFrameWhileNoTickIsDue) {
  // The software driver presents without waiting for a refresh (there is none to wait for here);
  // on the real clock the loop then draws one frame per tick rather than as many as it can.
  if (!game_window_active()) GTEST_SKIP() << "the video driver gives the window no input focus";
  set_time_source(previous_);
  EXPECT_FALSE(default_loop_services().presents_wait());
  reset_frame_pacing();
  counting_game game;
  EXPECT_EQ(run_interaction(game), 1);
  EXPECT_EQ(game.ticks, 20);
  EXPECT_LE(game.frames, game.ticks + 1);
}

}  // namespace
}  // namespace fenmoor::tallow
