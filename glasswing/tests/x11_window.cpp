/*
 * Reads an X11 window's contents back from the server into a bitmap and paints single pixels
 * straight onto it. Both entry points first resolve the SDL window to its X display and window id
 * through SDL's window properties, and give up with an empty result or false when there are none.
 */
#include "glasswing/tests/x11_window.hpp"

#include <SDL3/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "glasswing/pixel.hpp"

namespace fenmoor::glasswing::testing {

namespace {

struct x11_handles {
  Display* display = nullptr;
  ::Window window = 0;
};

x11_handles x11_of(SDL_Window* window) {
  // The result holds both handles or neither: the callers test only the display, so a display
  // without a window id has to come back as the empty pair.
  if (!window) return {};
  const SDL_PropertiesID p = SDL_GetWindowProperties(window);
  x11_handles h;
  h.display = static_cast<Display*>(SDL_GetPointerProperty(p, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
  h.window = static_cast<::Window>(SDL_GetNumberProperty(p, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  if (!h.display || !h.window) return {};
  return h;
}

}  // namespace

bitmap x11_window_picture(SDL_Window* window) {
  const x11_handles h = x11_of(window);
  if (!h.display) return bitmap();
  // Everything sent to the server so far (a swap's picture included) is drawn before the read.
  XSync(h.display, False);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(h.display, h.window, &attributes) || attributes.width <= 0 || attributes.height <= 0)
    return bitmap();
  XImage* image = XGetImage(h.display, h.window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return bitmap();
  pixel_array pixels(box<int, 2>{{0, 0}, {attributes.width, attributes.height}}, 0u);
  // The mask clears the top byte, since in the bitmap's words a zero top byte means opaque.
  for (int y = 0; y < attributes.height; ++y)
    for (int x = 0; x < attributes.width; ++x)
      pixels(x, y) = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & channel_mask;
  XDestroyImage(image);
  return bitmap::from_pixels(pixels);
}

bool mark_x11_window(SDL_Window* window, int x, int y, std::uint32_t color) {
  const x11_handles h = x11_of(window);
  if (!h.display) return false;
  GC gc = XCreateGC(h.display, h.window, 0, nullptr);
  XSetForeground(h.display, gc, color & channel_mask);
  XFillRectangle(h.display, h.window, gc, x, y, 1, 1);
  XFreeGC(h.display, gc);
  // Waits until the server has processed the fill, so a picture taken after the return includes
  // the mark.
  XSync(h.display, False);
  return true;
}

}  // namespace fenmoor::glasswing::testing
