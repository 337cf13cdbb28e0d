#pragma once
// SDL's dummy video and audio drivers for tests, chosen by the test itself: a test binary run
// directly behaves as under ctest, with or without DISPLAY or an audio server.

#include <SDL3/SDL.h>

#include <cstdlib>

namespace fenmoor::testing {

// Takes effect at the next start of the video or audio subsystem. The override priority outranks
// SDL_VIDEO_DRIVER and SDL_AUDIO_DRIVER in the environment; a test that wants a real X11 window
// sets its own hint and calls this again when it is done.
inline void use_dummy_sdl_drivers() {
  // With no session bus named and a display set, SDL's D-Bus start asks libdbus to autolaunch one,
  // which forks inside a test process whose other threads may hold a lock (the sanitizers'
  // allocator): the child can then spin for ever. The tests need no session bus: name one that
  // fails at once.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
  SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
}

}  // namespace fenmoor::testing
