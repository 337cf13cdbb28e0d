#include "tallow1/game/driver/game_menu.hpp"

namespace fenmoor::tallow::game {

int run_game_menu() { return -1; }

std::optional<saved_game> run_load_game_window() { return std::nullopt; }

}  // namespace fenmoor::tallow::game
