/*
 * Passes SDL's low-memory events on to the process's registered handlers, and turns SDL's last
 * error into an exception.
 */
#include "util/libs/sdl/sdl_system.hpp"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_init.h>

#include "util/error.hpp"

#include "util/process.hpp"

namespace fenmoor::sdl {

static_assert(SDL_EVENT_LOW_MEMORY == 0x102);

void quit() { SDL_Quit(); }

bool low_memory_event_watch(void* /*user_data*/, SDL_Event* event) {
  if (event && event->type == SDL_EVENT_LOW_MEMORY) low_memory_handler_registry().release_memory();
  return true;
}

bool install_low_memory_watch() { return SDL_AddEventWatch(&low_memory_event_watch, nullptr); }

}  // namespace fenmoor::sdl

namespace fenmoor {

void raise_sdl_error() {
  // SDL keeps this text per thread, so the call must come from the thread whose SDL call failed.
  const char* text = SDL_GetError();
  FENMOOR_THROW(error(text ? text : ""));
}

}  // namespace fenmoor
