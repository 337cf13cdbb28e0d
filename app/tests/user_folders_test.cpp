// The configuration folders that SDL makes in the data home are on the disk before anything is
// saved in them: the folders holding them are synced.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <SDL3/SDL_stdinc.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "app/user_folders.hpp"
#include "util/fs/tests/temp_folder.hpp"

// The folders this process has synced (by device and inode). This definition stands in for the C
// library's for the whole test program, and syncs as that one does.
namespace {
std::mutex synced_folders_mutex;
std::set<std::pair<dev_t, ino_t>> synced_folder_ids;
}  // namespace

extern "C" int fsync(int fd) {
  struct ::stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    std::lock_guard lock(synced_folders_mutex);
    synced_folder_ids.emplace(info.st_dev, info.st_ino);
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace fenmoor {
namespace {

namespace stdfs = std::filesystem;

bool synced(const stdfs::path& folder) {
  struct ::stat info {};
  if (::stat(folder.c_str(), &info) != 0) return false;
  std::lock_guard lock(synced_folders_mutex);
  return synced_folder_ids.count({info.st_dev, info.st_ino}) == 1;
}

// With the data home in a temporary folder, for one test.
class sdl_preference_folder : public ::testing::Test {
protected:
  sdl_preference_folder() {
    if (const char* v = std::getenv("XDG_DATA_HOME")) saved_data_home_ = v;
    stdfs::create_directories(data_home());
    // SDL reads its own copy of the environment; this sets both.
    SDL_setenv_unsafe("XDG_DATA_HOME", data_home().c_str(), 1);
    std::lock_guard lock(synced_folders_mutex);
    synced_folder_ids.clear();
  }
  ~sdl_preference_folder() override {
    if (saved_data_home_) SDL_setenv_unsafe("XDG_DATA_HOME", saved_data_home_->c_str(), 1);
    else SDL_unsetenv_unsafe("XDG_DATA_HOME");
  }
  stdfs::path data_home() const { return root_.path() / "data"; }

private:
  fs::testing::temp_folder root_;
  std::optional<std::string> saved_data_home_;
};

TEST_F(sdl_preference_folder, new_application_folders_are_synced_into_their_parents) {
  // The arcade game's folder beside the game's own: each application's, made by SDL on demand.
  for (const char* application : {"Pexil", "Velloran"}) {
    const stdfs::path folder = tallow::preference_folder(application);
    EXPECT_TRUE(stdfs::is_directory(folder)) << folder;
    EXPECT_EQ(folder, data_home() / "Fenmoor" / application / "");
    EXPECT_TRUE(synced(data_home() / "Fenmoor")) << application << ": holds the new folder";
    EXPECT_TRUE(synced(data_home())) << application << ": holds the organisation's new folder";
    std::lock_guard lock(synced_folders_mutex);
    synced_folder_ids.clear();
  }
}

}  // namespace
}  // namespace fenmoor
