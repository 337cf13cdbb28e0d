#include "app/game_main.hpp"

#include "util/log.hpp"

namespace fenmoor::tallow {

// For now the game starts and returns at once: the start-up of SDL, input, display, sound and the
// game loop grow between these two lines.
int game_main() {
  log_info("In main");
  log_info("Returning from main...");
  return 0;
}

}  // namespace fenmoor::tallow
