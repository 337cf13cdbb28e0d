#pragma once
// The game function that the run wrapper runs between start-up and shutdown: SDL, the data path,
// input, the display and sound come up in this order, the loading screen shows while the scripts
// load, then the title screen (or the game of a save slot given on the command line) runs in the
// game loop until a quit request or an error unwinds everything in reverse order.

#include <string>
#include <vector>

namespace fenmoor::tallow {

// What the game function reads from its command line (element 0, the program path, is skipped).
struct game_options {
  bool res_only = false;     // "--res-only": data from the resource archive only
  bool stress_test = false;  // "--stress-test": switch songs hard before the title screen
  bool auto_load = false;    // a slot from 0 to 63 was given
  int slot = -1;
  // "--import=<path>" or "--import <path>": the saved game to import (the last one wins).
  std::string import_path;
};

// "--load-slot=<n>" and "--slot=<n>" take a slot when the whole rest is a decimal number (a sign
// allowed) from 0 to 63; any other value changes nothing, so "--slot=5 --slot=99" keeps 5. "--config",
// "--demo" and "--driver=..." are accepted and do nothing; other arguments are ignored.
game_options parse_game_arguments(const std::vector<std::string>& arguments);

// Runs the game. Returns 0 after a quit request, 1 when start-up failed or an error ended the game.
int game_main();

}  // namespace fenmoor::tallow
