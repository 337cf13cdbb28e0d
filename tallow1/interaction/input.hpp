#pragma once
// The input system's devices, actions and per-tick state.
//
// Game code never asks about keys or buttons: it asks about fourteen actions (left, jump, menu,
// yes ...). Every input device (the keyboard, each joystick or gamepad) holds default binding rows
// per bindable action; its state record holds, per action, the values of ten channel slots, whose
// maximum is the action's level. SDL events feed the slots (input_events.hpp); `poll` and `wait`
// run the input step of each tick, and the queries below answer from the state records.
//
// Everything here lives on the main thread; the tables are process-wide and last for the run. SDL's
// headers stay out: the SDL handles are only named.

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "util/qstring.hpp"
#include "util/vector.hpp"

struct SDL_Haptic;
struct SDL_Joystick;
struct SDL_Gamepad;

namespace fenmoor::tallow {
class interaction;
}

namespace fenmoor::tallow::input_sys {

// ---- Actions ---------------------------------------------------------------------------------

// An action index. 0 to 9 are bindable (0 to 3 are directions), 10 is held while a keyboard key
// without any binding is held, 11 to 13 are derived every tick from the others.
enum action : std::int32_t {
  left = 0,
  right = 1,
  up = 2,
  down = 3,
  jump = 4,
  defend = 5,
  attack = 6,
  inventory = 7,
  menu = 8,
  help = 9,
  unknown = 10,
  yes = 11,
  no = 12,
  any = 13,
};

inline constexpr int action_count = 14;
inline constexpr int bindable_action_count = 10;
// Actions with channel slots (the bindable ones and "unknown"), and slots per action: slot 0 an
// unbound keyboard key, slot 1 the configured channel, slots 2 to 9 the default rows 0 to 7.
inline constexpr int slotted_action_count = 11;
inline constexpr int channel_slot_count = 10;
inline constexpr int max_default_rows = 8;

// "left", "right", ... "any", in index order; configuration keys, text tags and messages use them.
extern const char* const action_names[action_count];

constexpr bool is_direction(int a) noexcept { return a >= left && a <= down; }

// ---- Channels and raw inputs -----------------------------------------------------------------

// Kinds of input channel.
enum channel_kind : std::int32_t {
  no_channel = 0,
  key_code = 1,          // code: SDL_Keycode
  raw_key = 2,           // code: SDL_Scancode
  mouse_button = 3,      // code: 1 left, 2 middle, 3 right ...
  joy_button = 4,        // code: button number
  joy_hat = 5,           // code: hat number; direction: hat bit 1 up, 2 right, 4 down, 8 left
  joy_axis = 6,          // code: axis; direction -1 or +1; on or off
  gamepad_button = 7,    // code: SDL_GamepadButton (only when translated for display)
  gamepad_kind_8 = 8,    // produced nowhere
  joy_axis_step = 9,     // code: axis; direction -1 or +1; stepped (1 or 2)
  gamepad_axis = 10,     // code: SDL_GamepadAxis; direction -1 or +1 (only for display)
  joy_axis_value = 11,   // code: axis; the whole signed value
  gamepad_kind_12 = 12,  // produced nowhere
};

constexpr bool is_joystick_kind(int kind) noexcept {
  return kind == joy_button || kind == joy_hat || kind == joy_axis || kind == joy_axis_step || kind == joy_axis_value;
}
constexpr bool is_gamepad_kind(int kind) noexcept {
  return kind == gamepad_button || kind == gamepad_kind_8 || kind == gamepad_axis || kind == gamepad_kind_12;
}
// The kinds whose device field names a joystick (4 to 12).
constexpr bool has_device_field(int kind) noexcept { return kind >= joy_button && kind <= gamepad_kind_12; }

// One physical input. In an event `device` is the SDL joystick instance id for joystick kinds and 0
// otherwise; in a stored binding it is always 0.
struct raw_input_channel {
  std::int32_t kind = no_channel;
  std::int32_t device = 0;
  std::int32_t code = 0;
  std::int32_t direction = 0;

  friend bool operator==(const raw_input_channel&, const raw_input_channel&) = default;
};

// One change of one channel: 1 pressed / 0 released for keys, buttons, hat bits and on/off axis
// directions; the step 1 or 2 (0 released) for a stepped axis; the signed value for a whole axis.
struct raw_input {
  raw_input_channel channel;
  std::int32_t value = 0;

  friend bool operator==(const raw_input&, const raw_input&) = default;
};

// One default binding: a channel (device 0) and the set of keys or buttons it belongs to ("arrows",
// "wasd", "keypad", "zxcv", "left_mod", "right_mod", "left_stick", "dpad"; empty for none). Using a
// row of a group selects the rows of that group for the other actions too, so that prompts name
// the keys of the set the player uses.
struct binding_row {
  raw_input_channel channel;
  qstring group;
};

}  // namespace fenmoor::tallow::input_sys

namespace fenmoor::tallow {

// ---- Devices ---------------------------------------------------------------------------------

// An input device; devices are made with boost::make_shared and held by boost::shared_ptr.
class input_device {
public:
  input_device() = default;
  input_device(const input_device&) = delete;
  input_device& operator=(const input_device&) = delete;
  virtual ~input_device();

  // -1 for the keyboard, otherwise the SDL joystick instance id.
  std::int32_t id = -1;
  // "keyboard", or the joystick's SDL GUID as 32 hexadecimal digits; keys the configured bindings.
  qstring name;
  // Per bindable action, the default rows in the order added (row index = position).
  std::array<std::vector<input_sys::binding_row>, input_sys::bindable_action_count> default_rows;
  // Per bindable action, the index of the default row last used on this device.
  std::array<std::int32_t, input_sys::bindable_action_count> selected_row{};
  // Force feedback (closed with SDL_CloseHaptic); empty when the device has none.
  boost::shared_ptr<SDL_Haptic> haptic;
  bool rumble = false;
  bool pause_supported = false;
  // {effect name, SDL effect id}, most recently played first (force feedback only).
  std::vector<std::pair<qstring, int>> uploaded_haptic_effects;
};

class keyboard : public input_device {
public:
  ~keyboard() override;
};

class joystick : public input_device {
public:
  // An owned joystick is closed with SDL_CloseJoystick when the device goes; the joystick inside
  // an SDL gamepad is not owned.
  joystick(SDL_Joystick* handle, bool owned);
  ~joystick() override;

  boost::shared_ptr<SDL_Joystick> handle;
};

// One entry of a gamepad's SDL mapping (a copy of SDL_GamepadBinding, kept here without SDL's
// header). Input types: 1 button, 2 axis, 3 hat; output types: 1 gamepad button, 2 gamepad axis.
struct gamepad_binding {
  std::int32_t input_type = 0;
  std::int32_t input_button = 0;
  std::int32_t input_axis = 0;
  std::int32_t input_axis_min = 0;
  std::int32_t input_axis_max = 0;
  std::int32_t input_hat = 0;
  std::int32_t input_hat_mask = 0;
  std::int32_t output_type = 0;
  std::int32_t output_button = 0;
  std::int32_t output_axis = 0;
  std::int32_t output_axis_min = 0;
  std::int32_t output_axis_max = 0;
};

class game_controller : public joystick {
public:
  // Takes the gamepad (closed with SDL_CloseGamepad when the device goes); the joystick handle is
  // the gamepad's own, not owned.
  explicit game_controller(SDL_Gamepad* pad);
  // A device with a mapping but no SDL gamepad behind it (for tests of the mapping logic).
  game_controller();
  ~game_controller() override;

  boost::shared_ptr<SDL_Gamepad> gamepad;
  std::vector<gamepad_binding> bindings;
};

}  // namespace fenmoor::tallow

namespace fenmoor::tallow::input_sys {

// ---- State -----------------------------------------------------------------------------------

struct device_state {
  // Ticks the action has been held; 0 in the tick it became held.
  std::array<std::int32_t, action_count> hold{};
  // 0 when not held. Directions: 3 by a key or button, 1 or 2 by a stick's steps; others 0 or 1.
  std::array<std::int32_t, action_count> level{};
  // The action became held during the current tick.
  std::array<bool, action_count> pressed{};
  std::array<std::array<std::int32_t, channel_slot_count>, slotted_action_count> channel_value{};
};

using device_ptr = boost::shared_ptr<input_device>;

// Device id to device. operator[] inserts an empty entry for a new id; an empty entry is no device.
// The keyboard is stored under -1.
extern std::unordered_map<std::int32_t, device_ptr> devices;
// Device id to its state; operator[] inserts a zeroed state. Entries stay after the device goes.
extern std::unordered_map<std::int32_t, device_state> device_states;
// The device of each player (this game has one): -2 none, -1 the keyboard, else a joystick id.
// Force feedback plays on it and prompts show its bindings.
extern std::vector<std::int32_t> player_devices;
// Player key (-1 and 0 are used) to the actions pressed since the last game update.
extern std::unordered_map<std::int32_t, std::array<bool, action_count>> player_actions;

// The device under the id, or null; looks up without inserting.
input_device* find_device(std::int32_t id);

// Records that the player produced input on a device: an empty player slot takes it; a slot held
// by another device keeps it, and that device's running force-feedback effects stop.
void note_device_use(std::int32_t id);

// ---- Per-tick state (written by the event handling, read by menus and screens) ---------------

// Key codes (SDL_Keycode) of the tick's key-down events in arrival order, repeats included. Take
// them from the front; the list is emptied at the start of every tick.
extern std::deque<std::uint32_t> pressed_keys;
// In canvas units, set once per tick; the motion is the change since the previous tick.
extern vector<int, 2> mouse_position;
extern vector<int, 2> mouse_motion;
// Bit b-1 set when mouse button b went down during the tick.
extern std::uint8_t mouse_buttons_pressed;
// Vertical wheel movement of the tick.
extern std::int32_t mouse_wheel;
// Monotonic milliseconds of the last mouse motion, button or wheel event; 0 until then.
extern std::int64_t last_mouse_activity;
// Set when a joystick was removed during the tick.
extern bool device_lost;

// ---- The input step ----------------------------------------------------------------------------

// The input step of one tick: ages the action states, takes in every pending SDL event (key presses
// and typed characters also go to the target's handle_input; it may be null), updates the mouse
// position and derives yes, no and any. A quit request leaves it as quit_exception.
void poll(interaction* target);
// The same, but it first blocks until at least one SDL event is pending.
void wait(interaction* target);

// How many milliseconds ago the tick being run ended: more than 0 only while the loop catches up
// after a slow frame. poll then takes only the events that came before the tick ended and leaves
// later ones to the ticks after it, so that a key held for 0.1 s is held for about six ticks
// however many ticks one frame runs. The loop sets it for each tick's poll and puts it back to 0.
extern std::uint64_t tick_lag_milliseconds;

// ---- Queries -----------------------------------------------------------------------------------

// The largest level of the action over all device states; 0 when nothing holds it. The derived
// actions yes, no and any count as held, with the level and hold count of a held source, while
// any of their sources is held.
std::int32_t action_level(int a);
// Some device state has the action's pressed flag.
bool action_pressed(int a);
// action_pressed as a menu takes it: an Alt key's press counts only in the tick the Alt comes up
// with no other key pressed meanwhile, so that Alt+Return or Alt+F4 chooses nothing.
bool menu_action_pressed(int a);
// Held now, or pressed during this tick: a tap released before the tick ends counts as held for
// the one tick it came in, so that it still moves a selection or a character once.
bool action_held(int a);
// Consumes the press of the first device state that has one; true when there was one.
bool take_action_press(int a);
// True on the press tick (also for a tap already released in it) and every 16th tick after while
// the action stays held.
bool action_repeat(int a);
bool yes_pressed();
bool no_pressed();
// +1 down, -1 up, 0 for neither or both; by action_held, so a tap gives its direction for one tick.
int vertical_direction();
// +1 right, -1 left, 0 for neither or both; by action_held.
int horizontal_direction();

// The per-player action records: clear before each game update, collect on every tick.
void clear_action_states();
void collect_action_states();

// ---- Force-feedback pause ----------------------------------------------------------------------

// Pauses (or, without pause support, stops) force feedback on every device when the pause count
// is 0, then raises the count.
void pause_haptics();
// Lowers the count; resumes the devices when it drops to 0. An unmatched call leaves it at 0.
void end_haptics_pause();
// Resumes every device that supports pausing.
void resume_haptics();
// The pause count; force feedback plays only while it is 0.
std::int32_t haptics_pause_count();

// Empties every table and the per-tick state, as at start-up (tests only).
void reset_for_testing();

}  // namespace fenmoor::tallow::input_sys
