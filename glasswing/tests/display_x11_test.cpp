// A real X11 window (under Xvfb in the test script): a scene is drawn through the root draw context
// and presented; what the display shows, what the X server shows in the window, and what SDL's
// renderer puts on the window, must equal the bitmap the same drawing gives. The window's contents
// are saved as "glasswing_display_x11.png" in the working folder for a person to look at. Skipped
// without an X display.

#include <gtest/gtest.h>

#include <cstdlib>

#include "glasswing/display.hpp"
#include "glasswing/display_config.hpp"
#include "glasswing/display_impl.hpp"
#include "glasswing/draw_context.hpp"
#include "glasswing/software/sw_driver.hpp"
#include "glasswing/tests/display_fixture.hpp"
#include "glasswing/tests/x11_window.hpp"

namespace fenmoor::glasswing {
namespace {

// Counts the pixels whose colour channels differ (the transparency byte is not shown on a window).
int differing_pixels(const bitmap& a, const bitmap& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if ((a.data()->pixels(x, y) & channel_mask) != (b.data()->pixels(x, y) & channel_mask)) ++n;
  return n;
}

class display_on_x11 : public ::testing::Test {
protected:
  void SetUp() override {
    const char* display_name = std::getenv("DISPLAY");
    if (!display_name || !*display_name) GTEST_SKIP() << "no X display (DISPLAY is not set)";
    if (!testing::use_video_driver("x11")) GTEST_SKIP() << "SDL cannot open the x11 video driver: " << SDL_GetError();
    switched_ = true;
    tallow::window_title = "Velloran Demo (display test)";
  }
  void TearDown() override {
    close_display();
    if (switched_) {
      // Back to the driver every other test runs on.
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      fenmoor::testing::use_dummy_sdl_drivers();
      forget_desktop_size();
    }
  }

  bool switched_ = false;
  testing::display_environment environment_;
};

TEST_F(display_on_x11, a_presented_scene_matches_the_same_drawing_on_a_bitmap) {
  tallow::display_config c;
  c.full_screen = 0;
  c.window_res = {640, 512};
  c.driver = "software";
  c.apply(false);
  ASSERT_TRUE(display_instance);
  EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
  auto* sw = dynamic_cast<software_driver::sw_display_impl*>(display_instance->driver());
  ASSERT_NE(sw, nullptr);
  const vector<int, 2> size = display_instance->size();
  ASSERT_EQ(size, (vector<int, 2>{640, 512}));
  ASSERT_EQ(sw->width(), 640);  // the render output is the window
  // The finished picture goes to the window without a 3D renderer drawing it again.
  EXPECT_STREQ(SDL_GetRendererName(sw->renderer()), SDL_SOFTWARE_RENDERER);

  draw_context on_display = current_draw_context();
  on_display.translate(on_display.clip_box().min);
  bitmap expected(size);
  expected.fill_rect(0u, std::optional<box<int, 2>>(), draw_state());  // the display's clear colour
  draw_context on_bitmap = on_display;
  on_bitmap.target = &expected;
  testing::draw_test_scene(on_display);
  testing::draw_test_scene(on_bitmap);

  display_instance->present();
  SDL_PumpEvents();
  EXPECT_EQ(differing_pixels(capture_display(), expected), 0);
  // What the X server shows: the frame went straight into the window's surface.
  const bitmap on_window = testing::x11_window_picture(display_instance->driver()->window);
  EXPECT_TRUE(testing::write_png(on_window, "glasswing_display_x11.png"));
  EXPECT_EQ(differing_pixels(on_window, expected), 0);

  // What the renderer draws onto the window from the streaming texture (the way a window surface
  // of another size or format is sent) is the same picture.
  const bitmap output = sw->read_render_output();
  ASSERT_FALSE(output.empty()) << SDL_GetError();
  EXPECT_EQ(differing_pixels(output, expected), 0);

  // The next frame starts black; the light map stays until it is cleared.
  present_frame();
  const bitmap next = capture_display();
  EXPECT_EQ(next.data()->pixels(320, 256), 0u);
  EXPECT_NE(sw->light_buffer()[static_cast<std::size_t>(300) * 640 + 400], 0u);
}

}  // namespace
}  // namespace fenmoor::glasswing
