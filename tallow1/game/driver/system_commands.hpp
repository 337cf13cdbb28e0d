#pragma once
// This game's own script commands, which the engine's command table hands on: chapter pictures and
// headings, the big title, the game-over picture, title credits and text lines, and the item stash.
// A name nobody knows is logged ("System command does not exist: %s") and stops the script.
//
// The layer above the driver (game_specific/) adds the commands whose owners live there (the phone)
// through register_command_extension, and what they must forget on a reset through
// register_reset_extension; both are called from static registration objects at start-up.

#include "core/garbage_collector.hpp"
#include "quillon/argument_list.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow {
class action;
}

namespace fenmoor::tallow::hooks {

// Same contract as game::execute_system_command.
bool sys_command(const qstring& name, const quillon::argument_list& args, const gc_ptr<action>& continuation);

}  // namespace fenmoor::tallow::hooks

namespace fenmoor::tallow::game {

using command_extension = bool (*)(const quillon::argument_list& args, const gc_ptr<action>& continuation);

// Installs (replaces) the command of that name, consulted before the built-in tables.
void register_command_extension(const qstring& name, command_extension command);
// The registered command, or null.
command_extension find_command_extension(const qstring& name);
// Runs on every game reset, in registration order.
void register_reset_extension(void (*on_reset)());
void run_reset_extensions();

}  // namespace fenmoor::tallow::game
