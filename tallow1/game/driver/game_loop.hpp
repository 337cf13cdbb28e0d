#pragma once
// The game's interaction at the bottom of the interaction stack, and the loop that runs it.
//
// For now the tick is a small stand-in for the full frame update: the level entry that scripts
// asked for, one world step, the frame counter, the overlays, the camera and the active area. The
// drawing shows the level view and the overlays. A quit request passes through; any other failure
// of the update is logged ("Exception in game::update...") and passed on.

#include <boost/shared_ptr.hpp>

#include "tallow1/interaction/interaction.hpp"

namespace fenmoor::tallow::game {

class game_interaction : public interaction {
public:
  // The game's update with the player's input (title screen and game alike).
  int tick() override;
  // Below a window: the title screen goes on, a game in progress stands still.
  void background_tick() override;
  void draw_frame(int tick_fraction) override;
  boost::shared_ptr<SDL_Cursor> cursor() override;
};

// One update of the game: pending level entry ("game_over" goes back to the title), world step,
// frame counter, overlays, camera and active area.
void update();
// Draws the game screen into the current draw context.
void draw(int tick_fraction);
// Runs the game interaction until an exception (a quit request included) ends it.
[[noreturn]] void run();

}  // namespace fenmoor::tallow::game
