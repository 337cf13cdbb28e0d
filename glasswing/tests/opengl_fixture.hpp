#pragma once
// Helpers of the OpenGL driver tests: SDL's x11 video driver for the length of a test (skipped
// without an X display or without an OpenGL 3 context), displays opened on a named driver, and
// comparisons of read-back pictures.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "glasswing/display.hpp"
#include "glasswing/display_config.hpp"
#include "glasswing/display_impl.hpp"
#include "glasswing/opengl/gl_driver.hpp"
#include "glasswing/opengl/opengl_util.hpp"
#include "glasswing/pixel.hpp"
#include "glasswing/software/sw_driver.hpp"
#include "glasswing/tests/display_fixture.hpp"

namespace fenmoor::glasswing::testing {

using opengl3_driver::opengl3_display_impl;

// A test on SDL's x11 video driver. Skipped when there is no X display.
class on_x11 : public ::testing::Test {
protected:
  void SetUp() override {
    const char* display_name = std::getenv("DISPLAY");
    if (!display_name || !*display_name) GTEST_SKIP() << "no X display (DISPLAY is not set)";
    // The test runner sets the dummy driver for everything else; these tests want real GL.
    if (const char* old = std::getenv("SDL_VIDEO_DRIVER")) old_video_driver_ = old;
    setenv("SDL_VIDEO_DRIVER", "x11", 1);
    environment_set_ = true;
    if (!use_video_driver("x11")) GTEST_SKIP() << "SDL cannot open the x11 video driver: " << SDL_GetError();
    switched_ = true;
    tallow::window_title = "Velloran Demo (OpenGL test)";
  }
  void TearDown() override {
    close_display();
    opengl_overrides_for_testing() = {};
    if (switched_) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      fenmoor::testing::use_dummy_sdl_drivers();
      forget_desktop_size();
    }
    if (environment_set_) {
      if (old_video_driver_)
        setenv("SDL_VIDEO_DRIVER", old_video_driver_->c_str(), 1);
      else
        unsetenv("SDL_VIDEO_DRIVER");
    }
  }

  // A windowed, fixed-size settings record on the driver.
  static display_settings windowed(vector<int, 2> size, int scale, const char* driver) {
    display_settings s;
    s.size = s.min_size = s.max_size = size;
    s.scale = scale;
    s.driver = driver;
    s.title = "Velloran Demo (OpenGL test)";
    return s;
  }

  static opengl3_display_impl* gl_driver_of(display& d) { return dynamic_cast<opengl3_display_impl*>(d.driver()); }

  bool switched_ = false;
  bool environment_set_ = false;
  std::optional<std::string> old_video_driver_;
  display_environment environment_;
};

// Opens a display on the OpenGL driver; the calling test is skipped when the driver cannot be had
// (the display then fell back to the software driver).
#define OPEN_OPENGL_DISPLAY(d, settings) \
  (d).open(settings);                    \
  if (!gl_driver_of(d)) GTEST_SKIP() << "no OpenGL 3 context on this display (software fallback)"

// Largest difference of one colour channel between two words (transparency bytes are not shown).
inline int channel_difference(std::uint32_t a, std::uint32_t b) noexcept {
  int d = 0;
  for (int shift : {0, 8, 16})
    d = std::max(d, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return d;
}

// Pixels of the box whose colour channels differ at all, and by more than the tolerance.
struct picture_difference {
  int differing = 0;
  int beyond_tolerance = 0;
  int largest = 0;
};

inline picture_difference compare_pictures(const bitmap& a, const bitmap& b, const box<int, 2>& area, int tolerance) {
  picture_difference r;
  const pixel_array& p = a.data()->pixels;
  const pixel_array& q = b.data()->pixels;
  for (int y = area.min.y; y < area.max.y; ++y) {
    for (int x = area.min.x; x < area.max.x; ++x) {
      const int d = channel_difference(p(x, y), q(x, y));
      if (d > 0) ++r.differing;
      if (d > tolerance) ++r.beyond_tolerance;
      r.largest = std::max(r.largest, d);
    }
  }
  return r;
}

}  // namespace fenmoor::glasswing::testing
