#pragma once
// The few SDL calls of the process utilities. SDL's headers stay in the .cpp; the event type is only
// named here.

union SDL_Event;

namespace fenmoor::sdl {

// SDL_Quit.
void quit();

// The SDL event watch for low-memory events: on SDL_EVENT_LOW_MEMORY it asks the handlers of
// low_memory_handler_registry() to free memory; every event passes on (always returns true).
bool low_memory_event_watch(void* user_data, SDL_Event* event);

// Installs low_memory_event_watch with SDL_AddEventWatch; false when SDL refuses.
bool install_low_memory_watch();

}  // namespace fenmoor::sdl

namespace fenmoor {

// Throws fenmoor::error whose description is SDL's last error text (SDL_GetError), for a caller
// that SDL has just refused.
[[noreturn]] void raise_sdl_error();

}  // namespace fenmoor
