#pragma once
// What an X11 window shows, read from the X server as a person sees it, and marks put straight onto
// it, as another window covering a part of it would leave. Xlib's headers (and their macros) stay in
// x11_window.cpp.

#include <cstdint>

#include "glasswing/bitmap.hpp"

struct SDL_Window;

namespace fenmoor::glasswing::testing {

// The window's pixels as opaque words, top row first; the empty bitmap when SDL's window is not an
// X11 one or the server does not hand them over.
bitmap x11_window_picture(SDL_Window* window);

// Paints one pixel of the window in the colour (0x00RRGGBB) behind SDL's back; false when the window
// is not an X11 one.
bool mark_x11_window(SDL_Window* window, int x, int y, std::uint32_t color);

}  // namespace fenmoor::glasswing::testing
