/*
 * Once installed, the thunk receives SDL's messages and hands them to sdl_log_output, which maps
 * the priority and writes to the program's log. No state is kept here, and the user data is null.
 */
#include "util/libs/sdl/sdl_log.hpp"

#include <SDL3/SDL_log.h>

#include "util/log.hpp"

namespace fenmoor {

namespace {

// SDL is C: nothing may unwind through it, so a failure to log is dropped here.
void SDLCALL sdl_output_thunk(void* userdata, int category, SDL_LogPriority priority,
                              const char* message) {
  try {
    sdl_log_output(userdata, category, static_cast<int>(priority), message);
  } catch (...) {
  }
}

}  // namespace

// sdl_log_level subtracts 2 from the priority, so the build stops if either end of the range moves
// in SDL or in log_level.
static_assert(SDL_LOG_PRIORITY_INFO - 2 == log_level::nfo &&
              SDL_LOG_PRIORITY_CRITICAL - 2 == log_level::crt);

int sdl_log_level(int priority) {
  switch (priority) {
    case SDL_LOG_PRIORITY_INFO:
    case SDL_LOG_PRIORITY_WARN:
    case SDL_LOG_PRIORITY_ERROR:
    case SDL_LOG_PRIORITY_CRITICAL:
      return priority - 2;
    default:
      return log_level::dbg;
  }
}

void sdl_log_output(void* userdata, int category, int priority, const char* message) {
  log(sdl_log_level(priority), "(SDL) %s", message);
}

void install_sdl_log_output() { SDL_SetLogOutputFunction(&sdl_output_thunk, nullptr); }

}  // namespace fenmoor
