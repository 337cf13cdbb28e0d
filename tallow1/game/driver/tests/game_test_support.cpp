#include "tallow1/game/driver/tests/game_test_support.hpp"

#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_hosts.hpp"
#include "tallow1/game/driver/game_state.hpp"

namespace fenmoor::tallow::test {

void start_game_services() {
  if (!garbage_collector::get()) auto_init::initialize_all();
}

void clear_game() {
  game::current_game_state = nullptr;
  game::current_level = nullptr;
  game::player = nullptr;
  game::active_zone = qstring();
  game::cutscene_depth = 0;
  game::cutscene_music = qstring();
  game::pending_level = qstring();
  game::pending_entry_point = qstring();
  game::in_game = false;
  game::in_play = false;
  game::global_context = nullptr;
}

void game_fixture::SetUp() {
  start_game_services();
  clear_game();
  game::install_hosts();
}

void game_fixture::TearDown() {
  game::remove_hosts();
  clear_game();
}

int game_log::count(int level, const std::string& text) const {
  int n = 0;
  for (const auto& [l, line] : lines) n += (l == level && line.find(text) != std::string::npos) ? 1 : 0;
  return n;
}

std::vector<std::string> game_log::matching(const std::vector<std::string>& texts) const {
  std::vector<std::string> found;
  for (const auto& line : lines) {
    for (const std::string& t : texts) {
      if (line.second.find(t) != std::string::npos) {
        found.push_back(line.second);
        break;
      }
    }
  }
  return found;
}

}  // namespace fenmoor::tallow::test
