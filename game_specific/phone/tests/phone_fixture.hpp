#pragma once
// Shared set-up of the phone tests: the demo data, fonts and input of the interface tests, a
// 1280 x 720 canvas as the current draw context, the sprites, the held mouse buttons through the
// menu's seam, and one game tick driven by synthetic SDL events through the input system.

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/device.hpp"
#include "audio/sound.hpp"
#include "game_specific/phone/home_apps.hpp"
#include "game_specific/phone/phone_overlay.hpp"
#include "game_specific/phone/toy_apps.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/menu.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "tallow1/interaction/tests/input_test_support.hpp"
#include "tallow1/interaction/tests/ui_test_support.hpp"
#include "util_managed/resource_cache.hpp"

namespace fenmoor::tallow::testing {

inline std::uint32_t held_buttons = 0;
inline std::uint32_t test_held_buttons() { return held_buttons; }

// A sound device that counts what it is asked to play.
class counting_stream : public audio::stream {
public:
  explicit counting_stream(audio::source_ptr s) : stream(std::move(s)) {}
  void stop() override {}
  void lock() override {}
  void unlock() override {}
};
class counting_device : public audio::device_impl {
public:
  audio::stream_ptr play(audio::source_ptr& s) override {
    ++plays;
    return audio::stream_ptr(new counting_stream(std::move(s)));
  }
  void set_paused(bool) override {}
  int plays = 0;
};

// One tick of input: the mouse at a point of the phone picture, a left click during the tick, the
// left button held at its end, and keys pressed (and released again after the tick).
struct tick_input {
  vector<int, 2> at{-1000, -1000};
  bool click = false;
  bool held = false;
  std::vector<SDL_Scancode> keys;
};

class phone_test : public ::testing::Test {
protected:
  static constexpr vector<int, 2> canvas_size{1280, 720};

  phone_test() : canvas_(canvas_size.x, canvas_size.y), sprites_(fs::project_path()) {
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
    canvas_.data()->allocate_pixels();
    glasswing::push_draw_context(glasswing::draw_context(canvas_));
    set_sprite_cache(&sprites_);
    previous_held_ = menu_held_buttons;
    menu_held_buttons = &test_held_buttons;
    held_buttons = 0;
    input_sys::testing::drop_pending_events();
    clear_overlays();
    default_script_host().vars.clear();
    clear_phone_messages();
    saved_ringtones_ = ringtone_list();
    ringtone_list() = {{qstring("chime"), istring("Morning Chime")}, {qstring("old_bell"), istring("Old Bell")}};
    device_ = new counting_device;
    sound_device.reset(device_);
    sound_effects_enabled = true;
  }
  ~phone_test() override {
    input_sys::testing::drop_pending_events();
    clear_overlays();
    default_script_host().vars.clear();
    clear_phone_messages();
    ringtone_list() = saved_ringtones_;
    game::current_level = nullptr;
    menu_held_buttons = previous_held_;
    set_sprite_cache(nullptr);
    glasswing::pop_draw_context();
    reset_sound_state_for_testing();
  }

  // The screen point that the phone maps to the phone point p (the phone centred on the canvas).
  static vector<int, 2> screen_point(const phone_overlay& phone, const vector<int, 2>& p) {
    return vector<int, 2>{p.x / 2, p.y / 2} + (canvas_size).floor_half() - phone.size().floor_half();
  }
  // The centre of key i in phone coordinates.
  static vector<int, 2> key_centre(int i) { return phone_key_box(i).center(); }

  // Pushes the tick's SDL events, runs the input step, places the mouse (the dummy driver's pointer
  // does not follow pushed events) and runs one phone update.
  static bool tick(phone_overlay& phone, const tick_input& in = {}) {
    if (in.click) {
      SDL_Event e{};
      e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.down = true;
      e.button.clicks = 1;
      input_sys::testing::push(e);
    }
    for (SDL_Scancode k : in.keys) input_sys::testing::press(k);
    input_sys::poll(nullptr);
    for (SDL_Scancode k : in.keys) input_sys::testing::release(k);
    if (phone.bitmap.empty()) phone.render();
    input_sys::mouse_position = screen_point(phone, in.at);
    held_buttons = in.held ? 1u : 0u;
    return phone.update();
  }

  testing::ui_data data_;
  glasswing::bitmap canvas_;
  resource_cache sprites_;
  counting_device* device_ = nullptr;

private:
  held_buttons_function previous_held_ = nullptr;
  std::vector<ringtone_definition> saved_ringtones_;
};

}  // namespace fenmoor::tallow::testing
