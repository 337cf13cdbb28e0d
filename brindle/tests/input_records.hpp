#pragma once
// Synthetic input for the controller tests: the action records of all devices (device -1), as the
// input system fills them from one tick to the next.

#include "tallow1/interaction/input.hpp"

namespace fenmoor::tallow::brindle::test {

// Holds (or lets go of) an action; a new hold counts as pressed in this tick.
inline void hold_action(int a, bool on) {
  auto& s = input_sys::device_states[-1];
  if (on && s.level[a] == 0) {
    s.level[a] = 1;
    s.hold[a] = 0;
    input_sys::player_actions[-1][a] = true;
  } else if (!on) {
    s.level[a] = 0;
  }
}

// The next tick: held actions count one more tick, nothing is pressed anew.
inline void next_input_tick() {
  auto& s = input_sys::device_states[-1];
  for (int a = 0; a < input_sys::action_count; ++a)
    if (s.level[a] != 0) ++s.hold[a];
  input_sys::clear_action_states();
}

}  // namespace fenmoor::tallow::brindle::test
