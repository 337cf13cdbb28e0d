#pragma once
// The user-data folder: where the game writes its logs, the "config" file, screenshots and video
// frames; its subfolder "shared" holds the saved games and the persistent store.
//
// It is SDL's per-user preference folder of "Fenmoor"/"Velloran" (on Linux under the data home,
// $XDG_DATA_HOME or ~/.local/share), or the folder "Velloran" inside the folder given by the option
// "config-dir" (the first occurrence with a value; a bare name is taken in the current folder).
// When it cannot be created the game falls back to this user's private folder (mode 0700)
// "velloran-<user id>" in the system's temporary folder (or /tmp), the same at every start.

#include <filesystem>
#include <string>
#include <vector>

#include "util/fs/path.hpp"

namespace fenmoor::tallow {

// The configuration folder of an application: "<config-dir>/<application>" when the option is
// given (creating the option's folder and its missing parents), else SDL's preference folder of
// "Fenmoor"/application (with its trailing separator; SDL creates it, the folders holding it are
// synced, and SDL hands it over also when a file stands in its place), else an empty path.
// Throws std::filesystem::filesystem_error when the option's folder cannot be created, and
// fenmoor::error for an empty option value.
std::filesystem::path config_dir(const std::string& application_name);

// SDL's preference folder of "Fenmoor"/application, as config_dir gives it without the option.
std::filesystem::path preference_folder(const std::string& application_name);

// The user-data folder, worked out and created on the first call (logging "User data stored at
// <folder>" or, on failure, the fallback). When the first call throws (no folder at all can be had:
// fenmoor::error saying why), the next one tries again.
const std::filesystem::path& user_data_directory();

// Where a fallback may go: the system's temporary folder (TMPDIR, TMP, TEMP or TEMPDIR when it names
// a folder; the log says so when it names none), then /tmp.
std::vector<std::filesystem::path> temporary_places();
// This user's fallback folder in the first of the places that can hold it: "velloran-<user id>",
// made with mode 0700, or found again at the next start. One found there is taken only when it is a
// folder (not a link) of this user, and no one else may enter it then; another user's is refused.
// Throws fenmoor::error saying in words why none of the places serves.
std::filesystem::path fallback_folder(const std::vector<std::filesystem::path>& places);

// Whether the user-data folder is the fallback in a temporary folder, which the system may empty.
bool user_data_is_temporary();

// The user-data folder and its "shared" subfolder as file-system paths (ROOT/...). Neither creates
// a folder.
const fs::path& user_data_path();
const fs::path& shared_data_path();

}  // namespace fenmoor::tallow
