// Frames drawn after another program destroyed the game's window, before the game has taken the
// quit that the loss posts: on either display driver they must not end the game with an error (the
// quit's save would be lost). The loss is made in the test's own process, so the frames after it
// are drawn every time, not only when the loop happens to draw before it takes the quit. Skipped
// without an X display.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "app/x11_window_loss.hpp"
#include "glasswing/display.hpp"
#include "glasswing/display_config.hpp"
#include "glasswing/display_impl.hpp"
#include "glasswing/tests/display_fixture.hpp"
#include "util/log.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the names of the headers above.
#include <X11/Xlib.h>

namespace fenmoor::app_testing {
namespace {

unsigned long x_window_of(SDL_Window* window) {
  return static_cast<unsigned long>(
      SDL_GetNumberProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
}

bool quit_pending() {
  SDL_PumpEvents();
  return SDL_HasEvent(SDL_EVENT_QUIT);
}

class window_lost : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    const char* display_name = std::getenv("DISPLAY");
    if (!display_name || !*display_name) GTEST_SKIP() << "no X display (DISPLAY is not set)";
    if (!glasswing::testing::use_video_driver("x11"))
      GTEST_SKIP() << "SDL cannot open the x11 video driver: " << SDL_GetError();
    switched_ = true;
  }
  void TearDown() override {
    glasswing::close_display();
    if (switched_) {
      SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      fenmoor::testing::use_dummy_sdl_drivers();
      glasswing::forget_desktop_size();
    }
  }

  bool switched_ = false;
  glasswing::testing::display_environment environment_;
};

TEST_P(window_lost, frames_after_the_loss_fail_nothing_and_the_quit_follows) {
  tallow::display_config c;
  c.full_screen = 0;
  c.window_res = {320, 240};
  c.driver = GetParam();
  c.apply(false);
  ASSERT_TRUE(glasswing::display_instance);
  glasswing::display_impl* driver = glasswing::display_instance->driver();
  ASSERT_NE(driver, nullptr);
  if (driver->settings.driver != GetParam()) GTEST_SKIP() << GetParam() << " cannot be had on this display";
  tallow::answer_window_loss_with_quit();
  SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);

  const auto frame = [] {
    glasswing::draw_context on_display = glasswing::current_draw_context();
    glasswing::testing::draw_test_scene(on_display);
    glasswing::present_frame();
  };
  frame();
  EXPECT_FALSE(glasswing::capture_display().empty());

  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XDestroyWindow(other, x_window_of(driver->window));
  XSync(other, False);
  XCloseDisplay(other);

  // The loop goes on drawing until it reads the quit; the autosave then draws and reads back the
  // thumbnail. None of it may throw.
  for (int i = 0; i < 20; ++i) {
    EXPECT_NO_THROW(frame()) << "frame " << i;
    EXPECT_NO_THROW(glasswing::capture_display()) << "frame " << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(quit_pending());
}

INSTANTIATE_TEST_SUITE_P(drivers, window_lost, ::testing::Values("software", "opengl3"));

}  // namespace
}  // namespace fenmoor::app_testing
