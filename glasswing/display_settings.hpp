#pragma once
// The settings a display is opened with: logical size and its limits, the window's size in pixels,
// the integer pixel scale with the margins around the drawn area, the driver name and the window's
// mode. Calibration against the desktop is plain arithmetic, kept apart from SDL so that it can be
// checked on its own.

#include <cstdint>
#include <string>

#include "util/box.hpp"
#include "util/vector.hpp"

struct SDL_Window;

namespace fenmoor::glasswing {

struct display_settings {
  // Logical size: the display's size as a render target, in display units.
  vector<int, 2> size{0, 0};
  vector<int, 2> min_size{0, 0};
  vector<int, 2> max_size{0, 0};
  // The window's drawable area in pixels.
  vector<int, 2> pixel_size{0, 0};
  // The border outside the drawn area, in pixels: min = (-left, -top), max = (right, bottom).
  box<int, 2> margins{};
  // Pixels per logical unit, at least 1.
  int scale = 1;
  // "opengl3" or "software".
  std::string driver;
  std::uint8_t full_screen = 0;
  std::uint8_t maximized = 0;
  std::string title;
  // In full screen the window covers the whole desktop.
  std::uint8_t fill_desktop = 0;

  // False exactly when size, min_size and max_size are all equal.
  bool is_resizable() const noexcept;

  // The window both drivers open: logs "Creating window ...", adds the full-screen, maximized and
  // resizable flags to extra_flags (SDL_WindowFlags), picks the closest full-screen mode or sets
  // the size limits of a resizable window. Null when SDL refuses (a window already made is
  // destroyed again).
  static SDL_Window* create_window(const display_settings& s, std::uint64_t extra_flags);

  friend bool operator==(const display_settings&, const display_settings&) = default;
};

// The "%sx%s" text of a size, as log lines show sizes.
std::string size_text(const vector<int, 2>& v);

// Fits the settings to a desktop of the given size: the scale, size and pixel size by the window
// mode, then the margins that centre the drawn area (an odd pixel goes right or down). Logs the
// "Calibrating ..." and "Calibrated ..." lines and the margins.
void calibrate_display_settings(display_settings& s, const vector<int, 2>& desktop);

}  // namespace fenmoor::glasswing
