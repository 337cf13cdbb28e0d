#pragma once
// The game function that the run wrapper runs between start-up and shutdown.

namespace fenmoor::tallow {

// Runs the game and returns the process exit status (0 after a normal quit).
int game_main();

}  // namespace fenmoor::tallow
