#pragma once
// The game answers the world model's questions: installing its hosts makes the world, the scripts,
// the expression builtins and the camera read the one game in progress (game_state.hpp) in place of
// the stand-ins they fall back on. The game's main function installs them; tests install them for
// their own lifetime.

#include <optional>

#include "quillon/argument_list.hpp"
#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow::game {

// The game's own scene-script functions, which the content library installs: the value of the
// named function, or nothing for a name the table does not know (the builtin host then logs
// "Function does not exist: %s" and yields 0).
using function_table = std::optional<quillon::value> (*)(const qstring& name, const quillon::argument_list& args);
// Installs the table (null: none); called from a static registration object at start-up.
void set_function_table(function_table table) noexcept;

// Installs the game's world, script, builtin and camera hosts.
void install_hosts() noexcept;
// Puts the stand-ins back.
void remove_hosts() noexcept;

}  // namespace fenmoor::tallow::game
