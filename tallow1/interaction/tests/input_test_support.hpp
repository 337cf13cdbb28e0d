#pragma once
// Helpers of the input tests: SDL with the dummy video driver, a fresh input state and settings
// store per test, the demo data as the project path, synthetic SDL events, virtual joysticks, and a
// recording stand-in for SDL's haptic calls.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/input_bindings.hpp"
#include "tallow1/interaction/input_events.hpp"
#include "tallow1/interaction/input_haptic.hpp"
#include "util/config.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/libs/sdl/tests/dummy_drivers.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::tallow::input_sys {

// Readable failure messages.
inline void PrintTo(const raw_input_channel& c, std::ostream* os) {
  *os << "{kind " << c.kind << ", device " << c.device << ", code " << c.code << ", direction " << c.direction << "}";
}
inline void PrintTo(const raw_input& r, std::ostream* os) {
  PrintTo(r.channel, os);
  *os << "=" << r.value;
}

}  // namespace fenmoor::tallow::input_sys

namespace fenmoor::tallow::input_sys::testing {

// Video (dummy driver), joystick, gamepad and haptic subsystems, started once for the test binary.
inline bool sdl_running() {
  fenmoor::testing::use_dummy_sdl_drivers();
  static const bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD | SDL_INIT_HAPTIC);
  return ok;
}

inline void drop_pending_events() {
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
}

// The lines logged at level err and above.
inline std::vector<std::string> error_lines(const fenmoor::testing::recording_logger& log) {
  std::vector<std::string> out;
  for (const auto& [level, line] : log.snapshot()) {
    if (level < log_level::err) continue;
    const std::size_t text = line.find("] ");
    out.push_back(line.substr(text == std::string::npos ? 0 : text + 2));
    if (!out.back().empty() && out.back().back() == '\n') out.back().pop_back();
  }
  return out;
}

// A gamepad under id 3 whose mapping sends joystick button 0 to the south button, hat 0 up to
// the d-pad, and axes 0 and 1 to the left stick; the other rows are the pad defaults.
inline void add_test_pad() {
  auto pad = boost::make_shared<game_controller>();
  pad->id = 3;
  pad->name = qstring("pad");
  gamepad_binding south;
  south.input_type = SDL_GAMEPAD_BINDTYPE_BUTTON;
  south.input_button = 0;
  south.output_type = SDL_GAMEPAD_BINDTYPE_BUTTON;
  south.output_button = SDL_GAMEPAD_BUTTON_SOUTH;
  gamepad_binding up;
  up.input_type = SDL_GAMEPAD_BINDTYPE_HAT;
  up.input_hat = 0;
  up.input_hat_mask = 1;
  up.output_type = SDL_GAMEPAD_BINDTYPE_BUTTON;
  up.output_button = SDL_GAMEPAD_BUTTON_DPAD_UP;
  gamepad_binding x;
  x.input_type = SDL_GAMEPAD_BINDTYPE_AXIS;
  x.input_axis = 0;
  x.output_type = SDL_GAMEPAD_BINDTYPE_AXIS;
  x.output_axis = SDL_GAMEPAD_AXIS_LEFTX;
  gamepad_binding y = x;
  y.input_axis = 1;
  y.output_axis = SDL_GAMEPAD_AXIS_LEFTY;
  pad->bindings = {south, up, x, y};
  add_gamepad_default_rows(*pad);
  devices[3] = pad;
}

// A fresh input state, an empty settings store and the demo data for every test.
class input_test : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(sdl_running()) << SDL_GetError();
    drop_pending_events();
    reset_for_testing();
    clear_haptic_effects_for_testing();
    haptics_enabled = true;
    config::reset_for_testing();
    std::filesystem::create_directories(folder_.path() / "user");
    config::set_folder(fs::native_path(folder_.path() / "user"));
    fs::set_project_path(fs::native_path(std::filesystem::path(VELLORAN_SOURCE_DIR) / "data/wendlark_demo"));
    config::get("input.cancel");  // loads the new store, whose "Config file not found" is no concern here
    log_.clear();
  }
  void TearDown() override {
    drop_pending_events();
    reset_for_testing();
    clear_haptic_effects_for_testing();
    set_haptic_backend(sdl_haptic_backend());
    settings_menu = settings_menu_hooks{};
    fs::flush_all_archives();
    config::reset_for_testing();
    fs::set_project_path(fs::path());
  }

  // The keyboard in the device table with its configured bindings, as at start-up.
  void start_keyboard() {
    devices[-1] = make_keyboard();
    load_bindings(qstring("keyboard"));
  }

  std::vector<std::string> errors() const { return error_lines(log_); }

  fs::testing::temp_folder folder_;
  fenmoor::testing::recording_logger log_;
};

// ---- Synthetic events ----

inline void push(SDL_Event e) { ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError(); }

inline SDL_Event key_event(SDL_Scancode scancode, bool down, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  e.key.scancode = scancode;
  e.key.key = SDL_GetKeyFromScancode(scancode, SDL_KMOD_NONE, true);
  e.key.mod = mod;
  e.key.down = down;
  e.key.repeat = repeat;
  return e;
}

inline void press(SDL_Scancode s, SDL_Keymod mod = SDL_KMOD_NONE) { push(key_event(s, true, mod)); }
inline void release(SDL_Scancode s) { push(key_event(s, false)); }

inline SDL_Event axis_event(std::int32_t joystick, int axis, int value) {
  SDL_Event e{};
  e.type = SDL_EVENT_JOYSTICK_AXIS_MOTION;
  e.jaxis.which = static_cast<SDL_JoystickID>(joystick);
  e.jaxis.axis = static_cast<Uint8>(axis);
  e.jaxis.value = static_cast<Sint16>(value);
  return e;
}

inline SDL_Event hat_event(std::int32_t joystick, int hat, int value) {
  SDL_Event e{};
  e.type = SDL_EVENT_JOYSTICK_HAT_MOTION;
  e.jhat.which = static_cast<SDL_JoystickID>(joystick);
  e.jhat.hat = static_cast<Uint8>(hat);
  e.jhat.value = static_cast<Uint8>(value);
  return e;
}

inline SDL_Event button_event(std::int32_t joystick, int button, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_EVENT_JOYSTICK_BUTTON_DOWN : SDL_EVENT_JOYSTICK_BUTTON_UP;
  e.jbutton.which = static_cast<SDL_JoystickID>(joystick);
  e.jbutton.button = static_cast<Uint8>(button);
  e.jbutton.down = down;
  return e;
}

// ---- Virtual joysticks ----

// A virtual joystick for the length of a test: attached on construction (SDL queues its added
// event), detached on destruction. With a mapping text (SDL's mapping after the GUID), the mapping
// is added for the joystick's GUID first, so that SDL sees a gamepad.
class virtual_joystick {
public:
  explicit virtual_joystick(const std::string& mapping = {}, int buttons = 16, int axes = 6, int hats = 1) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = static_cast<Uint16>(axes);
    desc.nbuttons = static_cast<Uint16>(buttons);
    desc.nhats = static_cast<Uint16>(hats);
    desc.vendor_id = 0x0ffe;
    desc.product_id = static_cast<Uint16>(0x1000 + ++serial());
    desc.name = "Velloran Virtual Pad";
    id = SDL_AttachVirtualJoystick(&desc);
    char text[33] = {};
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), text, sizeof text);
    guid = text;
    if (!mapping.empty()) SDL_AddGamepadMapping((guid + ",Velloran Virtual Pad," + mapping).c_str());
  }
  ~virtual_joystick() {
    if (id) SDL_DetachVirtualJoystick(id);
  }
  virtual_joystick(const virtual_joystick&) = delete;
  virtual_joystick& operator=(const virtual_joystick&) = delete;

  // Detaches now; SDL queues the removed event.
  void unplug() {
    SDL_DetachVirtualJoystick(id);
    id = 0;
  }
  // Sets a button through the handle the input system opened; SDL sends the event on the next
  // event pump.
  void set_button(int button, bool down) const {
    SDL_SetJoystickVirtualButton(SDL_GetJoystickFromID(id), button, down);
  }

  SDL_JoystickID id = 0;
  std::string guid;

private:
  static int& serial() {
    static int n = 0;
    return n;
  }
};

// ---- A stand-in for SDL's haptic calls ----

// What the fake device supports and what was called on it. One process-wide instance; install()
// resets it and puts the fake calls in place (the fixture restores SDL's afterwards).
struct fake_haptics {
  // SDL haptic type bits the device supports.
  std::uint32_t supported = 0;
  // Effect slots on the device; uploads fail while they are all taken.
  int capacity = 8;
  int next_id = 0;
  std::vector<int> live;
  std::vector<std::string> calls;
  std::vector<std::uint16_t> uploaded_types;

  static fake_haptics& get() {
    static fake_haptics f;
    return f;
  }
  static void install(std::uint32_t supported_types) {
    fake_haptics& f = get();
    f = fake_haptics{};
    f.supported = supported_types;
    haptic_backend b{};
    b.effect_supported = [](SDL_Haptic*, const SDL_HapticEffect* e) { return (get().supported & e->type) != 0; };
    b.create_effect = [](SDL_Haptic*, const SDL_HapticEffect* e) {
      fake_haptics& f = get();
      f.calls.push_back("create");
      if (static_cast<int>(f.live.size()) >= f.capacity) return -1;
      f.live.push_back(f.next_id);
      f.uploaded_types.push_back(e->type);
      return f.next_id++;
    };
    b.run_effect = [](SDL_Haptic*, int id, std::uint32_t n) {
      get().calls.push_back("run " + std::to_string(id) + " x" + std::to_string(n));
      return true;
    };
    b.destroy_effect = [](SDL_Haptic*, int id) {
      fake_haptics& f = get();
      f.calls.push_back("destroy " + std::to_string(id));
      std::erase(f.live, id);
    };
    b.play_rumble = [](SDL_Haptic*, float strength, std::uint32_t length) {
      get().calls.push_back("rumble " + std::to_string(strength) + " " + std::to_string(length));
      return true;
    };
    b.stop_effects = [](SDL_Haptic*) {
      get().calls.push_back("stop");
      return true;
    };
    b.pause = [](SDL_Haptic*) {
      get().calls.push_back("pause");
      return true;
    };
    b.resume = [](SDL_Haptic*) {
      get().calls.push_back("resume");
      return true;
    };
    set_haptic_backend(b);
  }
};

// A device handle for the fake: never dereferenced, never closed.
inline boost::shared_ptr<SDL_Haptic> fake_haptic_handle() {
  static int anchor = 0;
  return boost::shared_ptr<SDL_Haptic>(reinterpret_cast<SDL_Haptic*>(&anchor), [](SDL_Haptic*) {});
}

}  // namespace fenmoor::tallow::input_sys::testing
