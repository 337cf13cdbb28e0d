#pragma once
// The one pending saved-game import path. Files dropped on the window, "--import" and the import
// file dialog (from its own thread) each replace it; the game takes it on a later tick. It belongs
// to the game driver and lives here until the game driver exists.

#include <mutex>
#include <optional>
#include <string>

namespace fenmoor::tallow::game {

// Guarded by pending_import_mutex; empty when nothing is pending.
extern std::string pending_import_path;
extern std::mutex pending_import_mutex;

// Replaces the pending path under the mutex.
void set_pending_import_path(const std::string& path);
// Takes the pending path under the mutex, leaving none; nullopt when none was pending.
std::optional<std::string> take_pending_import_path();

}  // namespace fenmoor::tallow::game
