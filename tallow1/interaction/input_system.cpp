/*
 * Starts and stops input around one shared list of opened joysticks. A weak pointer finds the list
 * while a handle lives, and start-up parks one handle in a global so that it outlasts the call.
 * Mappings and the haptics switch load through separate calls, which start_input does not make.
 */
#include "tallow1/interaction/input_system.hpp"

#include <SDL3/SDL.h>

#include <vector>

#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/input_bindings.hpp"
#include "tallow1/interaction/input_haptic.hpp"
#include "util/config.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow::input_sys {

class joystick_list {
public:
  joystick_list() {
    SDL_SetJoystickEventsEnabled(true);
    int count = 0;
    // SDL allocates the id array, so it is freed here; a joystick that fails to open is skipped.
    if (SDL_JoystickID* ids = SDL_GetJoysticks(&count)) {
      for (int i = 0; i < count; ++i)
        if (SDL_Joystick* j = SDL_OpenJoystick(ids[i])) joysticks.push_back(j);
      SDL_free(ids);
    }
  }
  ~joystick_list() {
    for (SDL_Joystick* j : joysticks) SDL_CloseJoystick(j);
    joysticks.clear();
  }
  // A copy would close the same joysticks a second time.
  joystick_list(const joystick_list&) = delete;
  joystick_list& operator=(const joystick_list&) = delete;

  std::vector<SDL_Joystick*> joysticks;
};

joystick_list_handle joystick_list_instance;

namespace {
std::weak_ptr<joystick_list> live_list;
}

joystick_list_handle open_joystick_list() {
  if (joystick_list_handle existing = live_list.lock()) return existing;
  auto made = std::make_shared<joystick_list>();
  // Being weak, this does not keep the list alive: after the last release the next call opens the
  // joysticks afresh.
  live_list = made;
  return made;
}

int opened_joystick_count() {
  const joystick_list_handle list = live_list.lock();
  return list ? static_cast<int>(list->joysticks.size()) : 0;
}

void start_input() {
  // Taken before the old handle is dropped, so a list still live is reused, not reopened.
  joystick_list_handle handle = open_joystick_list();
  joystick_list_instance = std::move(handle);
  devices[-1] = make_keyboard();
  load_bindings(qstring("keyboard"));
}

int add_gamepad_mappings(const std::string& text) {
  SDL_IOStream* io = SDL_IOFromConstMem(text.data(), text.size());
  // Passing true makes SDL close the stream.
  const int added = io ? SDL_AddGamepadMappingsFromIO(io, true) : -1;
  if (added < 0)
    log_info("Failed to add game controller mappings.");
  else
    log_info("Added %s game controller mappings.", added);
  return added;
}

int load_gamepad_mappings() { return add_gamepad_mappings(fs::read_text(fs::project_path(), "gamecontrollerdb.txt")); }

void load_haptics_setting() { haptics_enabled = config::get_bool("haptic", true); }

void shut_down_input() {
  log_info("Shutting down input...");
  joystick_list_instance.reset();
  devices.clear();
  log_info("Input successfully shut down.");
}

}  // namespace fenmoor::tallow::input_sys
