// The configuration folders that SDL makes in the data home are on the disk before anything is
// saved in them: the folders holding them are synced.

#include <gtest/gtest.h>

#include <SDL3/SDL_stdinc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/user_folders.hpp"
#include "util/fs/tests/folder_sync_spy.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/tests/failure_of.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor {
namespace {

namespace stdfs = std::filesystem;

using fs::testing::folder_synced;
using fs::testing::forget_synced_folders;

// With the data home in a temporary folder, for one test.
class sdl_preference_folder : public ::testing::Test {
protected:
  sdl_preference_folder() {
    if (const char* v = std::getenv("XDG_DATA_HOME")) saved_data_home_ = v;
    stdfs::create_directories(data_home());
    // SDL reads its own copy of the environment; this sets both.
    SDL_setenv_unsafe("XDG_DATA_HOME", data_home().c_str(), 1);
    forget_synced_folders();
  }
  ~sdl_preference_folder() override {
    restore("XDG_DATA_HOME", saved_data_home_);
    restore("HOME", saved_home_);
  }
  stdfs::path data_home() const { return root_.path() / "data"; }
  stdfs::path root() const { return root_.path(); }
  // Sets HOME for the rest of the test; the fixture puts it back.
  void set_home(const stdfs::path& home) {
    if (!home_changed_) {
      if (const char* v = std::getenv("HOME")) saved_home_ = v;
      home_changed_ = true;
    }
    SDL_setenv_unsafe("HOME", home.c_str(), 1);
  }

private:
  void restore(const char* name, const std::optional<std::string>& value) {
    if (std::string_view(name) == "HOME" && !home_changed_) return;
    if (value) SDL_setenv_unsafe(name, value->c_str(), 1);
    else SDL_unsetenv_unsafe(name);
  }

  fs::testing::temp_folder root_;
  std::optional<std::string> saved_data_home_;
  std::optional<std::string> saved_home_;
  bool home_changed_ = false;
};

TEST_F(sdl_preference_folder, new_application_folders_are_synced_into_their_parents) {
  // The arcade game's folder beside the game's own: each application's, made by SDL on demand.
  for (const char* application : {"Pexil", "Velloran"}) {
    const stdfs::path folder = tallow::preference_folder(application);
    EXPECT_TRUE(stdfs::is_directory(folder)) << folder;
    EXPECT_EQ(folder, data_home() / "Fenmoor" / application / "");
    EXPECT_TRUE(folder_synced(data_home() / "Fenmoor")) << application << ": holds the new folder";
    EXPECT_TRUE(folder_synced(data_home())) << application << ": holds the organisation's new folder";
    forget_synced_folders();
  }
}

// The data home counts only as an absolute folder: an empty or relative value is ignored, and the
// folder is below HOME, wherever the game is started from.
TEST_F(sdl_preference_folder, an_empty_or_relative_data_home_is_ignored_for_the_one_below_home) {
  set_home(root() / "home");
  for (const char* value : {"", "relative/data", "."}) {
    SCOPED_TRACE(value);
    SDL_setenv_unsafe("XDG_DATA_HOME", value, 1);
    EXPECT_EQ(tallow::preference_folder("Velloran"), root() / "home" / ".local" / "share" / "Fenmoor" / "Velloran" / "");
    EXPECT_TRUE(stdfs::is_directory(root() / "home" / ".local" / "share" / "Fenmoor" / "Velloran"));
  }
}

// The fallback is this user's own folder in the temporary folder, the same at every start; what
// stands at its name and is not such a folder is refused, and the next place is tried.
TEST(fallback_folder, one_private_folder_per_user_found_again_and_nothing_else_taken) {
  fs::testing::temp_folder root;
  const stdfs::path temp = root / "tmp";
  stdfs::create_directories(temp);
  const stdfs::path own = temp / ("velloran-" + std::to_string(::geteuid()));

  const stdfs::path first = tallow::fallback_folder({temp});
  EXPECT_EQ(first, own);
  struct stat info {};
  ASSERT_EQ(::lstat(own.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  { std::ofstream(own / "saved") << "kept"; }
  // The next start finds it with what it holds; a hand that opened it to others is undone.
  stdfs::permissions(own, stdfs::perms::all);
  EXPECT_EQ(tallow::fallback_folder({temp}), own);
  ASSERT_EQ(::lstat(own.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(stdfs::exists(own / "saved"));
  stdfs::remove_all(own);

  struct row {
    const char* what;
    std::function<void()> place;
    const char* refusal;
  };
  const std::vector<row> rows = {
      {"a link to a folder", [&] { stdfs::create_directory_symlink(root / "elsewhere", own); }, "a symbolic link"},
      {"a file", [&] { std::ofstream(own) << "x"; }, "no folder"},
      {"another user's folder",
       [&] {
         stdfs::create_directory(own, root.path());
         ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
       },
       "belongs to another user"},
  };
  stdfs::create_directories(root / "elsewhere");
  const stdfs::path second = root / "second";
  stdfs::create_directories(second);
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    if (std::string_view(r.what) == "another user's folder" && ::geteuid() != 0) continue;
    r.place();
    fenmoor::testing::recording_logger sink;
    // Refused there, taken in the next place.
    EXPECT_EQ(tallow::fallback_folder({temp, second}), second / own.filename());
    bool said = false;
    for (const auto& [level, line] : sink.snapshot()) said = said || line.find(r.refusal) != std::string::npos;
    EXPECT_TRUE(said) << r.refusal;
    // Refused everywhere: the failure says why in words.
    const std::string words = fenmoor::testing::failure_of([&] { tallow::fallback_folder({temp}); });
    EXPECT_NE(words.find("There is no folder where the game could keep its saved games and settings"),
              std::string::npos)
        << words;
    EXPECT_NE(words.find(r.refusal), std::string::npos) << words;
    EXPECT_TRUE(stdfs::is_empty(root / "elsewhere"));
    stdfs::remove_all(second / own.filename());
    stdfs::remove(own);
  }
}

// A temporary-folder setting that names no folder does not stop the start: /tmp serves.
TEST(fallback_folder, a_missing_temporary_folder_leaves_tmp) {
  std::optional<std::string> saved;
  if (const char* v = std::getenv("TMPDIR")) saved = v;
  ::setenv("TMPDIR", "/nonexistent", 1);
  const std::vector<stdfs::path> places = tallow::temporary_places();
  if (saved) ::setenv("TMPDIR", saved->c_str(), 1);
  else ::unsetenv("TMPDIR");
  EXPECT_EQ(places, std::vector<stdfs::path>{"/tmp"});
}

}  // namespace
}  // namespace fenmoor
