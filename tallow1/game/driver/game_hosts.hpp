#pragma once
// The game answers the world model's questions: installing its hosts makes the world, the scripts,
// the expression builtins and the camera read the one game in progress (game_state.hpp) in place of
// the stand-ins they fall back on. The game's main function installs them; tests install them for
// their own lifetime.

namespace fenmoor::tallow::game {

// Installs the game's world, script, builtin and camera hosts.
void install_hosts() noexcept;
// Puts the stand-ins back.
void remove_hosts() noexcept;

}  // namespace fenmoor::tallow::game
