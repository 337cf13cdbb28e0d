#pragma once
// Plays the player at the game's menus and windows without a display: the interaction loop's
// services are replaced (no drawing, an always-active window), and each tick's input step first
// releases the key of the previous step, then presses the next scripted key as a synthetic SDL
// event. While a pull-down slides, no step is taken. Once the script runs out the player presses
// Escape; a loop that never ends is stopped after 400 ticks. With `pointer` set, each step puts the
// mouse where it says after the input poll (SDL's dummy video driver has no pointer of its own).
// The steps are ticks, not moments: however late the loop runs, each step's key is read in its tick.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <functional>
#include <stdexcept>

#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/input_bindings.hpp"
#include "tallow1/interaction/interaction_loop.hpp"
#include "tallow1/interaction/window.hpp"
#include "tallow1/interaction/tests/input_test_support.hpp"

namespace fenmoor::tallow::test {

class menu_script {
public:
  menu_script() {
    EXPECT_TRUE(input_sys::testing::sdl_running()) << SDL_GetError();
    input_sys::testing::drop_pending_events();
    input_sys::reset_for_testing();
    input_sys::devices[-1] = make_keyboard();
    input_sys::load_bindings(qstring("keyboard"));
    active() = this;
    interaction_loop_services& s = loop_services();
    s.render_frame = [] {};
    s.poll_input = &step;
    s.wait_input = &step;
    s.window_active = [] { return true; };
  }
  ~menu_script() {
    loop_services() = default_loop_services();
    active() = nullptr;
    input_sys::testing::drop_pending_events();
    input_sys::reset_for_testing();
  }

  // Presses a key now (released by the next scripted step).
  void press_now(SDL_Scancode key) {
    input_sys::testing::press(key);
    held = key;
  }

  std::deque<SDL_Scancode> keys;  // SDL_SCANCODE_UNKNOWN: a tick without a key
  std::function<vector<int, 2>()> pointer;  // where the mouse is at each step; empty: SDL's reading
  int steps = 0;                  // ticks the script took part in

private:
  static menu_script*& active() {
    static menu_script* current = nullptr;
    return current;
  }
  static void step(interaction* target) {
    menu_script& self = *active();
    const auto* pulldown = dynamic_cast<const pulldown_interaction_impl*>(interaction_stack.top());
    if (!pulldown || pulldown->state == pulldown_interaction_impl::open) {
      if (self.held != SDL_SCANCODE_UNKNOWN) input_sys::testing::release(self.held);
      self.held = SDL_SCANCODE_UNKNOWN;
      if (++self.steps > 400) throw std::logic_error("the windows never closed");
      const SDL_Scancode key = self.keys.empty() ? SDL_SCANCODE_ESCAPE : self.keys.front();
      if (!self.keys.empty()) self.keys.pop_front();
      if (key != SDL_SCANCODE_UNKNOWN) self.press_now(key);
    }
    // The script's keys belong to this tick. A loop that runs late (a loaded machine) would hold
    // events newer than the tick's end back for the next tick, and the script's keys would then
    // come a tick after its steps, two in one tick.
    input_sys::tick_lag_milliseconds = 0;
    input_sys::poll(target);
    if (self.pointer) {
      const vector<int, 2> now = self.pointer();
      input_sys::mouse_motion = now - self.last_pointer.value_or(now);
      input_sys::mouse_position = now;
      self.last_pointer = now;
    }
  }

  SDL_Scancode held = SDL_SCANCODE_UNKNOWN;
  std::optional<vector<int, 2>> last_pointer;
};

}  // namespace fenmoor::tallow::test
