#pragma once
// Moving saved games in and out of the save slots. Import takes a saved game from anywhere (the
// import dialog, a file dropped on the window, "--import"), all through the one pending import
// path; the game's next tick copies it into the first free slot and starts it. Export writes a
// slot's file to a name the player picks in the desktop's save dialog.
//
// The dialogs are SDL's: their callbacks may run on SDL's own thread, so they touch only their
// request, for import the pending path under its mutex, and the list of notices for the player
// (under its own mutex), which the game's next tick shows at the top of the screen.

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tallow1/game/driver/saved_game.hpp"

namespace fenmoor::tallow::game {

// The largest file an import reads.
inline constexpr std::uintmax_t import_size_limit = std::uintmax_t{64} << 20;

// Shows the desktop's open-file dialog for a saved game; returns at once.
void show_import_dialog();
// The import dialog's callback: the first chosen file becomes the pending import; frees the request.
void on_import_dialog_closed(void* request, const char* const* files, int filter);

// Reads the slot's file and shows the save-file dialog with the slot's file name suggested. A slot
// file that cannot be read (none, a folder, a dangling link, larger than an import takes) opens no
// dialog: it is logged and named on screen with the reason. Without a shared folder it throws
// file_not_found.
void start_export(const saved_game& slot);
// The export dialog's callback: writes the bytes to the chosen file; frees the request.
void export_saved_game(void* request, const char* const* files, int filter);

// The stream calls of the export, SDL's by default; tests put failing ones in place.
struct export_io_functions {
  SDL_IOStream* (*open)(const char* file, const char* mode);
  std::size_t (*write)(SDL_IOStream* stream, const void* data, std::size_t size);
  bool (*close)(SDL_IOStream* stream);
};
export_io_functions& export_io();

}  // namespace fenmoor::tallow::game
