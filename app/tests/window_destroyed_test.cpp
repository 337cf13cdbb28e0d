// The game's window destroyed by another program on a real X display, as `xdotool windowclose`
// does (XDestroyWindow): on either display driver, focused or not, the game saves its slot and ends
// with status 0, as on a close, where Xlib's default error handler used to end it with status 1 and no save.
// Skipped without an X display.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "app/tests/game_copy.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the names of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace fenmoor::app_testing {
namespace {

// The top-level window of the process: the one whose _NET_WM_PID is its id and whose title starts
// with the game's name, or 0. Other tests may run the game on the same display at the same time;
// destroying their window would end their game.
Window game_window(Display* x, pid_t pid) {
  const Atom pid_atom = XInternAtom(x, "_NET_WM_PID", True);
  if (pid_atom == 0) return 0;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool owned = XGetWindowProperty(x, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                                          &items, &after, &data) == Success &&
                       data && format == 32 && items == 1 &&
                       static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data) XFree(data);
    if (!owned) continue;
    char* name = nullptr;
    if (XFetchName(x, children[i], &name) && name) {
      if (std::string(name).rfind("Velloran", 0) == 0) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

// Waits until the game's console holds the text, keeping the game's window focused meanwhile: the
// game waits while its window has no input focus, and the games of other tests on the same display
// take the focus when their windows open.
bool wait_focused(Display* x, game_process& process, const std::string& text, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (const Window w = game_window(x, process.pid())) {
      XSetInputFocus(x, w, RevertToParent, CurrentTime);
      XSync(x, False);
    }
    if (process.wait_for_console(text, 1, std::chrono::milliseconds(200))) return true;
    if (process.ended()) return false;
  }
  return false;
}

// A window may go between finding it and focusing it: Xlib's default handler would end the test.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

TEST(window_destroyed, the_game_saves_and_ends_as_on_a_close_on_both_drivers) {
  const char* display_name = std::getenv("DISPLAY");
  if (!display_name || !*display_name) GTEST_SKIP() << "no X display";
  Display* x = XOpenDisplay(nullptr);
  if (!x) GTEST_SKIP() << "the X display " << display_name << " does not open";
  const XErrorHandler previous_handler = XSetErrorHandler(&ignore_x_error);
  // Unfocused: another window has the focus, so the game waits for its own to come back and makes no
  // request on it that could fail; the server's notice of the destruction must end it all the same.
  struct way {
    const char* driver;
    bool unfocused;
  };
  for (const auto& [driver, unfocused] : {way{"software", false}, way{"opengl3", false}, way{"software", true}}) {
    SCOPED_TRACE(std::string(driver) + (unfocused ? ", unfocused" : ""));
    const game_copy game;
    std::filesystem::create_directories(game.user_folder());
    std::ofstream(game.user_folder() / "config") << "display.driver=" << driver << "\ndisplay.full_screen=false\n";
    environment_changes env = game.env();
    env["SDL_VIDEO_DRIVER"] = "x11";
    game_process process({"--load-slot=1"}, game.program().parent_path().parent_path() / "work", env, game.program());
    ASSERT_TRUE(wait_focused(x, process, "Music heard first", std::chrono::seconds(120)));
    ASSERT_TRUE(wait_focused(x, process, "Autosave into slot 1", std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a few frames presented
    const Window w = game_window(x, process.pid());
    ASSERT_NE(w, 0u) << "no game window on the display";
    Window other = 0;
    if (unfocused) {
      other = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 64, 64, 0, 0, 0);
      XMapRaised(x, other);
      XSync(x, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      XSetInputFocus(x, other, RevertToParent, CurrentTime);
      XSync(x, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the game is waiting by now
    }
    XDestroyWindow(x, w);
    XSync(x, False);

    const run_result r = process.finish(std::chrono::seconds(60));
    EXPECT_EQ(r.status, 0) << r.err.substr(r.err.size() > 3000 ? r.err.size() - 3000 : 0);
    EXPECT_NE(r.err.find("The game's window was destroyed by another program"), std::string::npos);
    EXPECT_NE(r.err.find("Autosave into slot 1 with a thumbnail"), std::string::npos);
    EXPECT_EQ(r.err.find("X Error of failed request"), std::string::npos);
    EXPECT_FALSE(console_shows_a_crash(r.err));
    EXPECT_EQ(slot_file_state(game.slot_file(1)), "valid");
    if (other) XDestroyWindow(x, other);
  }
  XCloseDisplay(x);
  XSetErrorHandler(previous_handler);
}

}  // namespace
}  // namespace fenmoor::app_testing
