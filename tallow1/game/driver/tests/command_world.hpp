#pragma once
// The world of the script-command tests: the game's hosts, a fresh game state whose current level
// is a running test level over a generated map, a player character standing in it, and actions
// that count their runs.

#include <gtest/gtest.h>

#include <string>

#include "quillon/argument_list.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/script/tests/counting_action.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_commands.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/tests/game_test_support.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/entity/tests/character_world.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"
#include "tallow1/interaction/overlay.hpp"

namespace fenmoor::tallow::test {

inline quillon::argument_list arguments(std::initializer_list<quillon::value> values) {
  quillon::argument_list a;
  for (const quillon::value& v : values) a.push_back(v);
  return a;
}

class command_world : public game_fixture {
protected:
  void SetUp() override {
    game_fixture::SetUp();
    start_services();
    level = make_level({16, 8}, 2);
    game::current_game_state = make_game_state();
    game::current_game_state->current_level_state = level;
    game::current_level = level->level;
    player = gc_new<test_character>(vector<int, 2>{40, 40}, 0);
    player->enter_world(level, player->pos, 0);
    game::current_game_state->player_character = player;
    game::player = player;
  }
  void TearDown() override {
    game::player = nullptr;
    player = nullptr;
    level = nullptr;
    game_fixture::TearDown();
    clear_overlays();
  }

  static bool run(const char* name, const quillon::argument_list& args = {}, const gc_ptr<action>& then = nullptr) {
    return game::execute_system_command(qstring(name), args, then);
  }
  // The message of what the command throws; empty when it throws nothing.
  static std::string failure(const char* name, const quillon::argument_list& args = {}) {
    return failure_of([&] { run(name, args); });
  }

  gc_ptr<test_level> level;
  gc_ptr<test_character> player;
};

}  // namespace fenmoor::tallow::test
