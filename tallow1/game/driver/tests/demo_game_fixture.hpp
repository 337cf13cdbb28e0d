#pragma once
// A game over the demo project's scripts and maps ("title" and "demo", whose "new_game" handler
// enters "demo" at "e0") with a temporary shared folder for the save slots and a fixed clock.

#include <string>

#include "core/garbage_collector.hpp"
#include "tallow1/game/driver/game_shell.hpp"
#include "tallow1/game/driver/tests/game_test_support.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/game/script/expression_builtins.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/game/script/scripting_environment.hpp"
#include "tallow1/interaction/script_loader.hpp"
#include "util/config.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/project_path.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util_managed/persistent_data.hpp"
#include "util_managed/resource_cache.hpp"

namespace fenmoor::tallow::test {

class demo_game_fixture : public game_fixture {
protected:
  void SetUp() override {
    game_fixture::SetUp();
    previous_path = fs::project_path();
    fs::set_project_path(demo);
    set_level_resource_cache(&cache);
    level_registry().clear();
    clear_script_registries();
    install_expression_builtins();
    get_scripting_environment();
    config::reset_for_testing();
    config::set_folder(fs::native_path(store.path()));
    persistent_data::reset_for_testing();
    persistent_data::set_folder(fs::native_path(store.path()));
    load_all_scripts();
    shared_folder() = fs::native_path(slots.path());
    game::set_game_shell({&demo_shared_folder, "Demo", nullptr, &demo_clock});
  }
  void TearDown() override {
    fs::flush_all_archives();
    game_fixture::TearDown();
    set_builtin_handler(nullptr);
    game::set_game_shell({});
    game::current_slot = saved_game{};
    clear_script_registries();
    scripting_environment::release();
    level_registry().clear();
    garbage_collector::get()->collect_full();
    set_level_resource_cache(nullptr);
    fs::set_project_path(previous_path);
    fs::flush_all_archives();
    persistent_data::reset_for_testing();
    config::reset_for_testing();
  }

  static fs::path& shared_folder() {
    static fs::path p;
    return p;
  }
  static const fs::path& demo_shared_folder() { return shared_folder(); }
  static std::string demo_clock() { return "2026-01-02T13:45:10"; }

  fs::path demo = fs::native_path(VELLORAN_SOURCE_DIR "/data/wendlark_demo");
  fs::path previous_path;
  resource_cache cache{demo};
  fs::testing::temp_folder store;
  fs::testing::temp_folder slots;
};

}  // namespace fenmoor::tallow::test
