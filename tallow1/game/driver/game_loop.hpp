#pragma once
// The game's interaction at the bottom of the interaction stack, and the loop that runs it.
//
// The loop is the interaction loop (16 ms ticks, at most 8 per frame, one while recording video,
// the backlog dropped). The game's tick runs the frame update (frame_update.hpp); in slow mode only
// every second tick updates, while the input is still collected on every tick. Both ticks, the
// game's own and its background tick under a window, first take a pending saved-game import. Under
// a window the title screen goes on and a game in progress stands still. A quit request during a game with a
// save slot saves the game, with a thumbnail, before it ends the program.

#include <boost/shared_ptr.hpp>

#include "tallow1/game/driver/frame_update.hpp"
#include "tallow1/interaction/interaction.hpp"

namespace fenmoor::tallow::game {

class game_interaction : public interaction {
public:
  int tick() override;
  void background_tick() override;
  void draw_frame(int tick_fraction) override;
  boost::shared_ptr<SDL_Cursor> cursor() override;
};

// Draws the game screen into the current draw context.
void draw(int tick_fraction);
// Runs the game interaction until an exception (a quit request included) ends it.
[[noreturn]] void run();

}  // namespace fenmoor::tallow::game
