#include "app/user_folders.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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
bool temporary = false;  // the folder is the fallback

// The fallback folder of this user in `temp`, the same at every start so that the next one finds
// what this one saved: "velloran-<user id>", made with mode 0700. One found there is taken only when
// it is a folder (not a link to one) of this user that no one else may enter; another user's is
// refused, for it could read or change what the game writes. Why it cannot be had, or "".
std::string take_fallback_folder(const std::filesystem::path& temp, std::filesystem::path& folder) {
  folder = temp / ("velloran-" + std::to_string(::geteuid()));
  if (::mkdir(folder.c_str(), 0700) == 0) {
    ::chmod(folder.c_str(), 0700);  // whatever the umask
    fs::sync_folder(temp);
    return {};
  }
  if (errno != EEXIST) return folder.string() + " cannot be made: " + std::strerror(errno);
  struct ::stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return folder.string() + ": " + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return "a symbolic link stands at " + folder.string();
  if (!S_ISDIR(st.st_mode)) return "something that is no folder stands at " + folder.string();
  if (st.st_uid != ::geteuid()) return folder.string() + " belongs to another user";
  // This user's own folder, opened wider by a hand: closed again.
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
    return folder.string() + " may be entered by other users: " + std::strerror(errno);
  return {};
}

}  // namespace

std::vector<std::filesystem::path> temporary_places() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) {
    log_warning("The temporary folder the environment names cannot be used (%s); /tmp is used instead.",
                ec.message());
    return {"/tmp"};
  }
  if (folder == "/tmp") return {folder};
  return {folder, "/tmp"};
}

std::filesystem::path fallback_folder(const std::vector<std::filesystem::path>& places) {
  std::string why;
  for (const std::filesystem::path& temp : places) {
    std::filesystem::path folder;
    const std::string failure = take_fallback_folder(temp, folder);
    if (failure.empty()) return folder;
    log_error("The temporary folder %s cannot hold the user data: %s.", temp, failure);
    why += (why.empty() ? "" : "; ") + failure;
  }
  FENMOOR_THROW(error("There is no folder where the game could keep its saved games and settings: the user "
                      "folder cannot be made, and neither can a temporary one (" +
                      why + ")."));
}

namespace {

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
  // The data home must be absolute: a relative one would move the saves with the working folder,
  // and SDL would take an empty one for the root. Such a value is ignored (for SDL too), and the
  // folder is below $HOME/.local/share.
  if (const char* data_home = std::getenv("XDG_DATA_HOME");
      data_home && !std::filesystem::path(data_home).is_absolute()) {
    log_warning("XDG_DATA_HOME is not an absolute folder ('%s'): it is ignored.", std::string(data_home));
    SDL_unsetenv_unsafe("XDG_DATA_HOME");
  }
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
    the_folder = fallback_folder(temporary_places());
    worked_out = true;
    temporary = true;
    log_error("Falling back to %s", the_folder);
  }
  return the_folder;
}

bool user_data_is_temporary() { return temporary; }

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
