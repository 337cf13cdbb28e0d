#pragma once
// A game over the demo project's scripts and maps ("title" and "demo", whose "new_game" handler
// enters "demo" at "e0") with a temporary shared folder for the save slots and a fixed clock, and
// new games saved into its slots.

#include <string>

#include "glasswing/bitmap.hpp"
#include "tallow1/game/driver/game_shell.hpp"
#include "tallow1/game/driver/saved_game.hpp"
#include "tallow1/game/driver/tests/demo_project.hpp"
#include "tallow1/game/driver/tests/game_test_support.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/project_path.hpp"
#include "util/fs/tests/temp_folder.hpp"

namespace fenmoor::tallow::test {

class demo_game_fixture : public demo_project_fixture {
protected:
  void SetUp() override {
    demo_project_fixture::SetUp();
    shared_folder() = fs::native_path(slots.path());
    game::set_game_shell({&demo_shared_folder, "Demo", nullptr, &demo_clock});
  }
  void TearDown() override {
    fs::flush_all_archives();
    demo_project_fixture::TearDown();
  }

  // A new game in the slot, snapshotted and saved by its first update.
  static void new_game_in(int slot) {
    game::start(saved_game::read_summary(slot));
    glasswing::bitmap canvas(640, 480);
    update_drawing_into(canvas);
    fs::flush_all_archives();
  }

  static fs::path& shared_folder() {
    static fs::path p;
    return p;
  }
  static const fs::path& demo_shared_folder() { return shared_folder(); }
  static std::string demo_clock() { return "2026-01-02T13:45:10"; }

  fs::testing::temp_folder slots;
};

}  // namespace fenmoor::tallow::test
