#include "glasswing/display_settings.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <limits>
#include <ostream>

#include "util/log.hpp"

namespace fenmoor::glasswing {

namespace {

// Products of sizes and scales stay within int however large the inputs are.
int clamped_product(int a, int b) noexcept {
  const std::int64_t p = static_cast<std::int64_t>(a) * b;
  return static_cast<int>(
      std::clamp<std::int64_t>(p, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

vector<int, 2> scaled(const vector<int, 2>& v, int k) noexcept {
  return {clamped_product(v.x, k), clamped_product(v.y, k)};
}

const char* mode_word(const display_settings& s) noexcept { return s.full_screen ? "full screen" : "windowed"; }

}  // namespace

bool display_settings::is_resizable() const noexcept { return !(size == min_size && size == max_size); }

std::string size_text(const vector<int, 2>& v) { return std::to_string(v.x) + "x" + std::to_string(v.y); }

void calibrate_display_settings(display_settings& s, const vector<int, 2>& desktop) {
  const vector<int, 2>& d = desktop;
  log_info("Calibrating display settings %s %s %s x%s %s for resolution %s", size_text(s.min_size), size_text(s.size),
           size_text(s.max_size), s.scale, mode_word(s), size_text(d));
  s.margins = {};
  if (s.full_screen && s.fill_desktop) {
    // The whole desktop, with the largest whole scale at which the requested size still fits;
    // the logical size then grows to fill what that scale leaves.
    s.pixel_size = d;
    int k = 1;
    if (s.size.x > 0 && s.size.y > 0) {
      while (static_cast<std::int64_t>(k + 1) * s.size.x <= d.x && static_cast<std::int64_t>(k + 1) * s.size.y <= d.y)
        ++k;
    }
    s.scale = k;
    s.size = {std::min(floor_div(d.x, k), s.max_size.x), std::min(floor_div(d.y, k), s.max_size.y)};
  } else if (s.full_screen) {
    s.pixel_size = s.size;
  } else {
    while (s.scale > 1 && (d.x < static_cast<std::int64_t>(s.scale) * s.min_size.x ||
                           d.y < static_cast<std::int64_t>(s.scale) * s.min_size.y))
      --s.scale;
    // A scale below 1 cannot be opened at all (the display refuses it); the sizes are left alone
    // rather than divided by it.
    if (s.scale >= 1) {
      for (std::size_t i = 0; i < 2; ++i)
        s.size[i] = std::max(std::min(s.size[i], floor_div(d[i], s.scale)), s.min_size[i]);
    }
    s.pixel_size = scaled(s.size, s.scale);
  }
  // Centre the drawn area; an odd pixel goes to the right or bottom margin.
  for (std::size_t i = 0; i < 2; ++i) {
    const int spare = s.pixel_size[i] - clamped_product(s.size[i], s.scale);
    s.margins.min[i] = -floor_div(spare, 2);
    s.margins.max[i] = ceil_div(spare, 2);
  }
  log_info("Calibrated display settings to %s %s %s x%s %s at %s", size_text(s.min_size), size_text(s.size),
           size_text(s.max_size), s.scale, mode_word(s), size_text(s.pixel_size));
  log_info("Margins = %s", s.margins);
}

SDL_Window* display_settings::create_window(const display_settings& s, std::uint64_t extra_flags) {
  log_info("Creating window \"%s\"...", s.title);
  SDL_WindowFlags flags = extra_flags;
  if (s.full_screen) flags |= SDL_WINDOW_FULLSCREEN;
  if (s.maximized) flags |= SDL_WINDOW_MAXIMIZED;
  if (s.is_resizable()) flags |= SDL_WINDOW_RESIZABLE;
  SDL_Window* window = SDL_CreateWindow(s.title.c_str(), s.pixel_size.x, s.pixel_size.y, flags);
  if (!window) return nullptr;

  if (s.full_screen) {
    const SDL_DisplayID primary = SDL_GetPrimaryDisplay();
    SDL_DisplayMode mode{};
    // A desktop that offers no display mode of that size (a headless or virtual one) still
    // takes the window full screen at its own mode.
    const bool exclusive =
        SDL_GetClosestFullscreenDisplayMode(primary, s.pixel_size.x, s.pixel_size.y, 1000.0f, true, &mode);
    if (!exclusive) log_info("No display mode of %s: full screen at the desktop's mode.", size_text(s.pixel_size));
    if (!SDL_SetWindowFullscreenMode(window, exclusive ? &mode : nullptr)) {
      log_error("Failed to set display mode: %s", SDL_GetError());
      int count = 0;
      SDL_DisplayMode** modes = SDL_GetFullscreenDisplayModes(primary, &count);
      log_info("%s available display modes:", count);
      for (int i = 0; modes && i < count; ++i)
        log_info("  %sx%s %sHz", modes[i]->w, modes[i]->h, modes[i]->refresh_rate);
      SDL_free(modes);
      SDL_DestroyWindow(window);
      return nullptr;
    }
  } else if (s.is_resizable()) {
    const vector<int, 2> lo = scaled(s.min_size, s.scale), hi = scaled(s.max_size, s.scale);
    SDL_SetWindowMinimumSize(window, lo.x, lo.y);
    SDL_SetWindowMaximumSize(window, hi.x, hi.y);
  }
  return window;
}

}  // namespace fenmoor::glasswing
