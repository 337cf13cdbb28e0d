// The configuration folders that SDL makes in the data home are on the disk before anything is
// saved in them: the folders holding them are synced.

#include <gtest/gtest.h>

#include <SDL3/SDL_stdinc.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/user_folders.hpp"
#include "util/fs/tests/folder_sync_spy.hpp"
#include "util/fs/tests/temp_folder.hpp"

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
    EXPECT_TRUE(folder_synced(data_home() / "Fenmoor")) << application << ": holds the new folder";
    EXPECT_TRUE(folder_synced(data_home())) << application << ": holds the organisation's new folder";
    forget_synced_folders();
  }
}

}  // namespace
}  // namespace fenmoor
