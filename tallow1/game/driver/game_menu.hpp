#pragma once
// The game menu and the load-game window the frame update opens.
//
// Not built yet (the menus work fills them in): the menu answers "cancelled" and the window chooses
// no slot.

#include <optional>

#include "tallow1/game/driver/saved_game.hpp"

namespace fenmoor::tallow::game {

// Builds and runs the game menu; 0 for its first entry ("Return to Title" / "Play Game"), -1 when
// cancelled, otherwise the entry's result.
int run_game_menu();
// Runs the load-game window; the chosen slot, or nothing.
std::optional<saved_game> run_load_game_window();

}  // namespace fenmoor::tallow::game
