#pragma once
// The game menu (the title screen's main menu and the pause menu of a game) and the load-game
// window the frame update opens.

#include <optional>
#include <string>

#include "tallow1/game/driver/saved_game.hpp"
#include "tallow1/interaction/menu.hpp"

namespace fenmoor::tallow::game {

// The store page "Buy the full game" opens; the application hands its address over at start-up.
void set_store_page_address(std::string address);
const std::string& store_page_address();

// Opens an address with the desktop's opener (the portal, else xdg-open started without a shell,
// the address its one argument); false when there is no address or opening it failed, which is
// not reported.
bool open_address(const std::string& address);

// The menu for the current state: "Play Game" first on the title screen, "Return to Title" first
// during a game; the other entries are actions that run while the menu stays open ("Help" closes
// it by throwing the int 1, "Quit" and "Buy the full game" end the program with quit_exception).
menu build_game_menu();
// Builds and runs the game menu under the area name; 0 for its first entry, -1 when cancelled or
// when an import replaced the game while the menu was open.
int run_game_menu();
// Runs the load-game window; the chosen slot, or nothing (also when an import replaced the game
// while the window was open).
std::optional<saved_game> run_load_game_window();

}  // namespace fenmoor::tallow::game
