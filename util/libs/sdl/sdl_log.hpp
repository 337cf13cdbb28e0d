#pragma once
// Routes SDL's own log messages into the program's log. Kept free of SDL headers; the priority is
// an SDL_LogPriority value passed as int.

namespace fenmoor {

// The log level of an SDL log priority: info, warn, error and critical give nfo, wrn, err and crt;
// every other priority (trace, verbose, debug, invalid or unknown) gives dbg.
int sdl_log_level(int priority);

// The SDL log output function: logs "(SDL) <message>" at the mapped level. The user data and the
// category are ignored; a null message logs as "(null)".
void sdl_log_output(void* userdata, int category, int priority, const char* message);

// Installs the SDL log output function with SDL_SetLogOutputFunction. Needs no SDL_Init.
void install_sdl_log_output();

}  // namespace fenmoor
