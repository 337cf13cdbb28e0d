#pragma once
// Bringing input up and down around the game: the opened-joystick list, the keyboard with its
// bindings, the gamepad mapping database and the force-feedback switch at start-up; releasing the
// devices at shutdown. SDL must be running with its joystick and haptic subsystems.

#include <memory>
#include <string>

namespace fenmoor::tallow::input_sys {

// A counted handle on the process-wide list of opened joysticks. Taking the first live handle
// enables joystick events and opens every joystick SDL lists; releasing the last one closes them
// and empties the list.
class joystick_list;
using joystick_list_handle = std::shared_ptr<joystick_list>;
joystick_list_handle open_joystick_list();
// How many joysticks the list holds now (0 while no handle is live).
int opened_joystick_count();

// The process-wide handle the running game keeps.
extern joystick_list_handle joystick_list_instance;

// Start-up: takes a new joystick list handle into joystick_list_instance (releasing a previous
// one), makes the keyboard, stores it under -1 and loads the configured bindings of "keyboard".
void start_input();

// Hands a gamepad mapping text (the lines of "gamecontrollerdb.txt") to SDL. Logs "Added %s game
// controller mappings." with SDL's count, or "Failed to add game controller mappings."; returns the
// count, negative on failure.
int add_gamepad_mappings(const std::string& text);
// Reads "gamecontrollerdb.txt" through the project path (file_not_found when it is missing) and adds
// its mappings.
int load_gamepad_mappings();

// Reads the force-feedback switch from the configuration key "haptic" (default on).
void load_haptics_setting();

// Shutdown: logs "Shutting down input...", releases the joystick list handle, empties the device
// table and logs "Input successfully shut down.".
void shut_down_input();

}  // namespace fenmoor::tallow::input_sys
