/*
 * Carries the display settings from stored text to an open window and back. A loaded record
 * becomes display_settings, the display opens with them, and what the driver then holds, not what
 * was requested, decides draw_scale and the root draw context. When the player changes the window
 * the flow reverses: the driver's settings and the record follow the window. Applying stores
 * nothing, so a changed record lasts only if save is called afterwards.
 */
#include "glasswing/display_config.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "glasswing/display.hpp"
#include "glasswing/display_impl.hpp"
#include "glasswing/draw_context.hpp"
#include "util/config.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

using glasswing::display_settings;

boost::rational<int> draw_scale{0, 1};
std::string window_title;

namespace {

// Equals the lower end of the range draw_scale_for aims at, so a window with no side below this is
// never drawn at a scale under 1.
constexpr int smallest_window = 512;
constexpr int unbounded = 0xFFFF;

// The greyscale of the colour-blind setting: every channel 76 R + 153 G + 25 B (which sums to 254).
constexpr glasswing::color_matrix greyscale{
    std::array<std::int16_t, 12>{76, 153, 25, 0, 76, 153, 25, 0, 76, 153, 25, 0}};

bool is_zero(const vector<int, 2>& v) noexcept { return v.x == 0 && v.y == 0; }

}  // namespace

display_config& display_config::instance() {
  static display_config record;
  return record;
}

// Undoes load's n / 256 and drops finer fractions: 0.7 gives 179.2, is stored as 179 and loads as
// about 0.699. Values outside the int range saturate because converting them would be undefined;
// NaN is tested first since it fails both comparisons.
int stored_brightness(float brightness) noexcept {
  const double v = 256.0 * static_cast<double>(brightness);
  if (std::isnan(v)) return 256;  // nothing readable: the default, 1.0
  if (v >= 2147483647.0) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(v);  // truncated toward zero
}

void display_config::load() {
  const std::string stored_driver = config::get("display.driver");
  driver = stored_driver.empty() || stored_driver == "opengl2" ? "opengl3" : stored_driver;
  full_screen = config::get_bool("display.full_screen", true) ? 1 : 0;
  maximized = config::get_bool("display.maximized", false) ? 1 : 0;
  colorblind = config::get_bool("display.colorblind", false) ? 1 : 0;
  int n = 256;
  if (!config::parse_int(std::string(config::get("display.brightness")), n)) n = 256;
  brightness = static_cast<float>(n) / 256.0f;
  const std::string screen = config::get("display.screen_res");
  screen_res =
      screen.empty() || screen == "default" ? vector<int, 2>{0, 0} : config::get_size("display.screen_res", {0, 0});
  window_res = config::get_size("display.window_res", {0, 0});
}

void display_config::save() {
  const display_config& c = instance();
  // One write of the file for the whole record, not one per key.
  config::set_all({{"display.driver", c.driver},
                   {"display.full_screen", config::format_bool(c.full_screen != 0)},
                   {"display.maximized", config::format_bool(c.maximized != 0)},
                   {"display.colorblind", config::format_bool(c.colorblind != 0)},
                   {"display.brightness", std::to_string(stored_brightness(c.brightness))},
                   {"display.screen_res", is_zero(c.screen_res) ? "default" : config::format_size(c.screen_res)},
                   {"display.window_res", config::format_size(c.window_res)}});
}

display_settings make_display_settings(const display_config& c, const vector<int, 2>& desktop,
                                       const std::string& title) {
  display_settings s;
  s.scale = 1;
  s.driver = c.driver;
  s.full_screen = c.full_screen;
  s.maximized = c.maximized;
  s.title = title;
  s.fill_desktop = 1;
  if (c.full_screen) {
    s.size = s.min_size = s.max_size = is_zero(c.screen_res) ? desktop : c.screen_res;
  } else {
    int w = c.window_res.x, h = c.window_res.y;
    // One missing side still counts as a chosen size: 800 x 0 becomes 800 x 512, and 0 x 700
    // becomes 512 x 700.
    if (w != 0) {
      w = std::max(w, smallest_window);
      h = std::max(h, smallest_window);
    } else if (h != 0) {
      w = smallest_window;
      h = std::max(h, smallest_window);
    } else {
      w = 1280;
      h = 640;
    }
    // The desktop cap follows the minimum and so wins over it: 1280 x 640 on a 1024 x 600 desktop
    // gives 1024 x 600.
    w = std::min(w, desktop.x);
    h = std::min(h, desktop.y);
    // Both sides were at least 512 before the cap, so both are zero only for a 0 x 0 desktop,
    // which sets no limit.
    if (w == 0 && h == 0) w = h = unbounded;
    s.size = {w, h};
    s.min_size = {smallest_window, smallest_window};
    s.max_size = is_zero(desktop) ? vector<int, 2>{unbounded, unbounded} : desktop;
  }
  return s;
}

// Only sides of 1024 or more are halved, so the result never drops below 512. For 1920 x 1080,
// 1080 becomes 540 and the factor is 2; for 640 x 480, 480 becomes 960 and the factor is 1/2.
boost::rational<int> draw_scale_for(const vector<int, 2>& size) {
  int m = std::min(size.x, size.y);
  boost::rational<int> r(1);
  if (m <= 0) return r;  // no sensible size: left unscaled rather than halved for ever
  if (m <= 511) {
    while (m <= 511) {
      r /= 2;
      m *= 2;
    }
  } else {
    while (m > 1023) {
      m >>= 1;
      r *= 2;
    }
  }
  return r;
}

void display_config::apply(bool from_window) {
  namespace gw = glasswing;
  const display_settings s = make_display_settings(*this, gw::desktop_size(), window_title);
  log_info("Requested display dimensions: %s.", gw::size_text(s.size));

  if (!gw::display_instance) {
    auto made = std::make_unique<gw::display>();
    gw::frame_target = made.get();
    made->open(s);  // on failure the new display goes again, and with it the frame target
    // Assigned only after open succeeds, so a failure leaves the pointer null and the next apply
    // starts over as a first opening.
    gw::display_instance = std::move(made);
    log_info("Opened display with driver '%s'.", gw::display_instance->driver()->settings.driver);
    gw::display_instance->set_icon();
  } else if (from_window && gw::display_instance->driver()) {
    // The player changed the window: take over its size and state, leave the window alone.
    gw::display_impl& driver = *gw::display_instance->driver();
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(driver.window, &w, &h);
    const SDL_WindowFlags flags = SDL_GetWindowFlags(driver.window);
    display_settings changed = driver.settings;
    changed.maximized = (flags & SDL_WINDOW_MAXIMIZED) ? 1 : 0;
    changed.full_screen = (flags & SDL_WINDOW_FULLSCREEN) ? 1 : 0;
    // The window's pixels are the pixel size; the logical size is what the scale makes of
    // them, centred by the margins.
    const int k = std::max(changed.scale, 1);
    changed.pixel_size = {std::max(w, 0), std::max(h, 0)};
    changed.size = {changed.pixel_size.x / k, changed.pixel_size.y / k};
    for (std::size_t i = 0; i < 2; ++i) {
      const int spare = changed.pixel_size[i] - changed.size[i] * k;
      // The minimum is negative because drawing subtracts it from scaled coordinates. With k = 3
      // and 1001 pixels, the size is 333 and 2 pixels are spare, giving margins -1 and 1; an odd
      // spare pixel goes to the maximum.
      changed.margins.min[i] = -(spare / 2);
      changed.margins.max[i] = spare - spare / 2;
    }
    if (!(changed == driver.settings)) {
      driver.settings = changed;
      driver.create_surfaces();
    }
  } else {
    // Also reached on a window change when an earlier failed open left the display without a
    // driver.
    gw::display_instance->open(s);
    log_info("Reopened display with driver '%s'.", gw::display_instance->driver()->settings.driver);
  }

  // Read back from the driver because open may have adjusted the settings or fallen back to
  // another driver; the record's own driver name stays as chosen.
  const display_settings c = gw::display_instance->driver()->settings;
  if (from_window) {
    full_screen = c.full_screen;
    maximized = c.maximized;
    // A maximized or full-screen size is not recorded, so the last ordinary window size survives.
    if (!full_screen && !maximized) window_res = c.size;
  }
  log_info("Received display dimensions: %s.", gw::size_text(c.size));

  draw_scale = draw_scale_for(c.size);
  gw::draw_context root(*gw::display_instance);
  if (colorblind) {
    root.state.unlit = greyscale * root.state.unlit;
    root.state.lit = greyscale * root.state.lit;
  }
  root.scale(draw_scale);
  // Taken after scaling, so the centring offset is in scaled units: a 960 x 540 clip gives (-544,
  // -242). The floor keeps the offset whole for odd sizes.
  const box<float, 2> clip = root.local_clip;
  root.translate(
      vector<float, 2>{std::floor((clip.width() - 2048.0f) / 2.0f), std::floor((clip.height() - 1024.0f) / 2.0f)});
  root.clip(box<int, 2>{{0, 0}, {2048, 1024}});
  gw::reset_draw_context_stack(root);
}

}  // namespace fenmoor::tallow
