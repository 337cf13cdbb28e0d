#include "app/x11_window_loss.hpp"

#include <SDL3/SDL.h>
#include <X11/Xlib.h>

#include <cstring>
#include <string>

#include "glasswing/display.hpp"
#include "glasswing/display_impl.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {
namespace {

using x_error_handler = int (*)(Display*, XErrorEvent*);

x_error_handler handler_before = nullptr;
// The X window that was found gone. Every later request on it fails (the frame's present, the
// driver's drawing, the window's own destruction at exit): those errors are expected and ignored.
unsigned long lost_window = 0;

unsigned long x_window_of(SDL_Window* window) {
  if (!window) return 0;
  const SDL_PropertiesID props = SDL_GetWindowProperties(window);
  return static_cast<unsigned long>(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
}

unsigned long game_x_window() {
  const glasswing::display* d = glasswing::display_instance.get();
  return d && d->driver() ? x_window_of(d->driver()->window) : 0;
}

// Logs the loss and posts SDL's quit event, which saves and ends the game as a close does. Runs
// inside Xlib's error handler too, which allows no X request: nothing here makes one.
void window_lost(unsigned long id, const char* how) {
  lost_window = id;
  if (glasswing::display* d = glasswing::display_instance.get(); d && d->driver() && x_window_of(d->driver()->window) == id)
    d->driver()->window_lost = true;
  log_error("The game's window was destroyed by another program (%s): quitting.", how);
  SDL_Event quit{};
  quit.type = SDL_EVENT_QUIT;
  SDL_PushEvent(&quit);
}

int on_x_error(Display* display, XErrorEvent* e) {
  if (e->resourceid != 0 && e->resourceid == lost_window) return 0;
  const bool window_gone = e->error_code == BadWindow || e->error_code == BadDrawable;
  if (window_gone && e->resourceid != 0 && e->resourceid == game_x_window()) {
    const std::string how = "X error " + std::to_string(static_cast<int>(e->error_code)) + ", request " +
                            std::to_string(static_cast<int>(e->request_code)) + "." +
                            std::to_string(static_cast<int>(e->minor_code));
    window_lost(e->resourceid, how.c_str());
    return 0;
  }
  return handler_before ? handler_before(display, e) : 0;
}

// The server's notice of the destruction: a game that makes no request on its window (waiting,
// unfocused, for it to come back) gets no error to learn it from.
bool on_x_event(void*, XEvent* e) {
  if (e->type == DestroyNotify) {
    const unsigned long id = e->xdestroywindow.window;
    if (id != 0 && id != lost_window && id == game_x_window()) window_lost(id, "the server's DestroyNotify");
  }
  return true;  // SDL handles every event as before
}

// SDL hides a window it believes mapped before destroying it, and waits for the server's UnmapNotify
// that a destroyed window never sends: the notice is put in its queue instead, so the wait ends.
void ready_lost_window(SDL_Window* window) {
  const unsigned long id = x_window_of(window);
  if (id == 0 || id != lost_window) return;
  auto* display = static_cast<Display*>(
      SDL_GetPointerProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
  if (!display) return;
  XEvent unmapped{};
  unmapped.xunmap.type = UnmapNotify;
  unmapped.xunmap.display = display;
  unmapped.xunmap.event = id;
  unmapped.xunmap.window = id;
  XPutBackEvent(display, &unmapped);
}

}  // namespace

void answer_window_loss_with_quit() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return;
  const x_error_handler previous = XSetErrorHandler(&on_x_error);
  if (previous != &on_x_error) handler_before = previous;
  glasswing::before_window_destroyed = &ready_lost_window;
  SDL_SetX11EventHook(&on_x_event, nullptr);
}

}  // namespace fenmoor::tallow
