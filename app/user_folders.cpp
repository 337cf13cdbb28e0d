#include "app/user_folders.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_stdinc.h>

#include "app/app_info.hpp"
#include "util/error.hpp"
#include "util/fs/dir_archive.hpp"
#include "util/fs/project_path.hpp"
#include "util/log.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow {

namespace {

std::filesystem::path the_folder;
bool worked_out = false;

// A new folder only this user can enter, with an unpredictable name, in the temporary folder: a
// fixed name there could be taken over by another user of the machine.
std::filesystem::path make_private_fallback_folder() {
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  std::string pattern = (temp / "velloran-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    FENMOOR_THROW(error("Unable to create a private folder for user data in " + temp.string() + ": " +
                        std::strerror(errno)));
  fs::sync_folder(temp);
  return pattern;
}

// SDL's folders end in a separator; messages and the file-system path name the folder itself.
std::filesystem::path without_trailing_separator(std::filesystem::path folder) {
  if (!folder.has_filename() && folder.has_parent_path()) folder = folder.parent_path();
  return folder;
}

// The folder the option "config-dir" names (the first occurrence with a value), none without it;
// throws fenmoor::error for an empty value.
std::optional<std::string> config_dir_option() {
  for (const std::optional<qstring>& value : get_command_line_option(qstring("config-dir"))) {
    if (!value) continue;
    std::string text = value->text();
    if (text.empty()) FENMOOR_THROW(error("The option --config-dir needs a folder: its value is empty."));
    // A bare name has no containing folder to create; it means a folder in the current one.
    if (std::filesystem::path(text).parent_path().empty()) text = "./" + text;
    return text;
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path config_dir(const std::string& application_name) {
  if (const std::optional<std::string> option = config_dir_option())
    return fs::ensure_directory(option->data(), option->size()) / application_name;
  return preference_folder(application_name);
}

std::filesystem::path preference_folder(const std::string& application_name) {
  char* pref = SDL_GetPrefPath(app_info::organisation, application_name.c_str());
  if (!pref) {
    // SDL could not make the folder and names none: the one it tried, so that the log can say
    // which (the data home as SDL finds it).
    log_error("SDL gives no preference folder: %s", SDL_GetError());
    std::filesystem::path home;
    if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && *data_home) home = data_home;
    else if (const char* user_home = std::getenv("HOME"); user_home && *user_home)
      home = std::filesystem::path(user_home) / ".local" / "share";
    if (home.empty()) return {};
    return home / app_info::organisation / application_name;
  }
  std::filesystem::path folder(pref);
  SDL_free(pref);
  // SDL makes the folder (and the organisation's folder above it) itself, unsynced: without a sync
  // of the folders that hold them, a power loss could take them away with everything saved in them.
  if (const std::filesystem::path above = without_trailing_separator(folder).parent_path(); !above.empty()) {
    fs::sync_folder(above);
    if (!above.parent_path().empty()) fs::sync_folder(above.parent_path());
  }
  // SDL takes a file standing in the folder's place for the folder; the caller finds out when it
  // makes the folder, and falls back.
  return folder;
}

const std::filesystem::path& user_data_directory() {
  if (worked_out) return the_folder;
  // The folders are made below, all of them inside the fallback's reach: a file standing anywhere
  // on the way (the option's folder, one of its parents, the application's folder) falls back.
  const std::optional<std::string> option = config_dir_option();
  const std::filesystem::path candidate = option ? std::filesystem::path(*option) / app_info::short_title
                                                 : preference_folder(app_info::short_title);
  try {
    fs::create_folders_durably(candidate);
    the_folder = candidate;
    worked_out = true;
    log_info("User data stored at %s", the_folder);
  } catch (const std::filesystem::filesystem_error&) {
    if (candidate.empty()) log_error("Unable to create directory for user data: no data home (HOME is not set).");
    else log_error("Unable to create directory for user data %s.", without_trailing_separator(candidate));
    the_folder = make_private_fallback_folder();
    worked_out = true;
    log_error("Falling back to %s", the_folder);
  }
  return the_folder;
}

const fs::path& user_data_path() {
  static const fs::path path = [] {
    return fs::native_path(
        without_trailing_separator(std::filesystem::absolute(user_data_directory()).lexically_normal()));
  }();
  return path;
}

const fs::path& shared_data_path() {
  static const fs::path path = user_data_path() / "shared";
  return path;
}

}  // namespace fenmoor::tallow
