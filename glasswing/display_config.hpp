#pragma once
// The stored form of the display settings: seven values under the "display." keys of the settings
// store. apply() turns them into display_settings, opens or reopens the display, gives a new window
// its icon and rebuilds the root draw context: the draw-context stack's one entry, scaled by a power
// of two and centred on the 2048 x 1024 game canvas.

#include <cstdint>
#include <string>

#include <boost/rational.hpp>

#include "glasswing/display_settings.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

struct display_config {
  // 0 x 0: the desktop's size.
  vector<int, 2> screen_res{0, 0};
  // 0 x 0: the default window size.
  vector<int, 2> window_res{0, 0};
  std::uint8_t full_screen = 0;
  std::uint8_t maximized = 0;
  std::uint8_t colorblind = 0;
  float brightness = 1.0f;
  std::string driver = "software";

  // Reads every key into this record:
  //   "display.driver"       the text; missing or empty, and "opengl2", read as "opengl3"
  //   "display.full_screen"  bool, default true; "display.maximized", "display.colorblind" default false
  //   "display.brightness"   an int n, brightness = n / 256 (n = 256 when the text is not an int)
  //   "display.screen_res"   "default" or empty: 0 x 0, else a size (0 x 0 when unreadable)
  //   "display.window_res"   a size (0 x 0 when unreadable)
  void load();
  // Writes the process-wide record (instance()) into the settings store: the driver text,
  // "true"/"false", the int floor(256 * brightness), "default" for a 0 x 0 screen_res, sizes as
  // "<w>x<h>".
  static void save();
  // Opens the display (the first time, with the window icon) or reopens it; from_window takes
  // over the size and state the player gave the window instead. Then sets draw_scale and rebuilds
  // the root draw context. Opening failures propagate (a display made by this call is destroyed
  // first), as do icon loading errors.
  void apply(bool from_window);

  // The process-wide record, holding the defaults above from start-up.
  static display_config& instance();

  friend bool operator==(const display_config&, const display_config&) = default;
};

// The factor by which the root draw context is scaled: 0/1 until the first apply.
extern boost::rational<int> draw_scale;
// The window title; the application shell sets it before the display is first opened.
extern std::string window_title;

// The settings apply() opens the display with, for a desktop of the given size (steps without
// SDL, kept apart so that they can be checked on their own).
glasswing::display_settings make_display_settings(const display_config& c, const vector<int, 2>& desktop,
                                                  const std::string& title);
// The power of two that brings the smaller side of a display of that size into 512..1023.
boost::rational<int> draw_scale_for(const vector<int, 2>& size);
// The int "display.brightness" stores for a brightness.
int stored_brightness(float brightness) noexcept;

}  // namespace fenmoor::tallow
