#pragma once
// The player's controller: once per tick the character's update calls it, and it turns the input
// actions of all devices into the character's input_vector and input_flags, sends the signals
// "jump", "attack" and "sheathe", drops a carried object, and opens the inventory bar. While the
// bar is open (game::current_inventory_item >= 0) the keys or the mouse choose an item and use it
// (the item type's "use" event); the character gets no movement input meanwhile. The controller
// also keeps the player's tutorial hints in step with what the user does.
//
// A press of jump arms it; while jump stays held an armed controller sends "jump" every tick. A
// press seen while the controls are idle (a cutscene, a speech bubble waiting for an answer, the
// title screen, an overlay that takes input) arms nothing. A ridden horse shares its rider's
// controller and gets the same directions and signals.
//
// Saved as "brindle::player_controller": the controller base's "next_sibling" only; jump_armed
// starts false after a load, so a jump held across it does not go on.

#include <cstdint>

#include "tallow1/game/entity/character_controller.hpp"

namespace fenmoor::tallow::brindle {

class player_controller : public character_controller {
public:
  player_controller() = default;
  explicit player_controller(deserializer& in);
  ~player_controller() override;

  // A new controller, registered with the collector.
  static gc_ptr<player_controller> create();

  void update(const gc_ptr<character>& c) override;
  // Does nothing.
  void cancel(const gc_ptr<character>&) override {}

  bool jump_armed = false;  // not saved

private:
  // One tick of the open inventory bar.
  void bar_step(const gc_ptr<character>& c);
};

}  // namespace fenmoor::tallow::brindle
