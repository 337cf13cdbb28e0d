#pragma once
// The world of the bubble, hint and book tests: the demo data as the project path (fonts, border
// sprites, the keyboard and its bindings), a running level made current through a test world host,
// a fresh game state (variables, camera, player),
// the bubble layer installed, and game ticks driven by synthetic key events through the real input
// step.

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <memory>

#include "core/garbage_collector.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/hint.hpp"
#include "tallow1/game/driver/speech_bubble.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/entity/tests/character_world.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/tests/input_test_support.hpp"
#include "tallow1/interaction/tests/ui_test_support.hpp"

namespace fenmoor::tallow::test {

class bubble_world : public ::testing::Test {
protected:
  void SetUp() override {
    start_services();
    ui_ = std::make_unique<testing::ui_data>();
    input_sys::testing::drop_pending_events();
    install_speech_bubbles();
    set_script_host(nullptr);
    default_script_host().vars.clear();
    level = make_level({64, 32}, 2);
    host.level = level;
    host.playing = true;
    host.zone = qstring("outside");
    reset_hints();
    game::current_game_state = make_game_state();
    game::cutscene_depth = 0;
  }
  void TearDown() override {
    level->speech_bubbles.clear();
    game::current_game_state = nullptr;
    game::cutscene_depth = 0;
    reset_hints();
    input_sys::testing::drop_pending_events();
    default_script_host().vars.clear();
    ui_.reset();
  }

  // One game tick as far as bubbles go: input, hints, bubbles.
  void tick() {
    input_sys::poll(nullptr);
    update_hints();
    update_speech_bubbles();
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) tick();
  }
  static void press(SDL_Scancode s) { input_sys::testing::press(s); }
  static void release(SDL_Scancode s) { input_sys::testing::release(s); }

  // Opens a bubble in the current level as a producer would.
  gc_ptr<speech_bubble> open(const char* text, bool passive, const gc_ptr<action>& chained,
                             const std::vector<bubble_option>& options = {}, const gc_ptr<entity>& speaker = nullptr,
                             std::int32_t selection = 0) {
    const gc_ptr<speech_bubble> b =
        gc_new<speech_bubble>(speaker, istring(qstring(text)), 0xFFFFFF, passive, chained, options, 0, selection);
    level->speech_bubbles.push_back(b);
    return b;
  }
  bool is_open(const gc_ptr<speech_bubble>& b) const {
    for (const auto& x : level->speech_bubbles)
      if (x.get() == b.get()) return true;
    return false;
  }

  std::unique_ptr<testing::ui_data> ui_;
  test_host host;
  gc_ptr<test_level> level;
};

}  // namespace fenmoor::tallow::test
