#pragma once
// The commands that scene scripts send to the game itself ("sys"): sounds, waits, fades of
// brightness and loudness, the camera, level changes, the end of the game, hints, books, the phone,
// achievements, combat, spawning from map cells, zone shifts, game events and hex reversi. A name
// this table lacks goes on to this game's own commands (system_commands.hpp).
//
// A command answers true when it finished at once (the caller runs the continuation) and false when
// it kept the continuation to resume it later, or dropped it. Arguments are read positionally; a
// missing one fails with "vector::at out of range", a wrong kind with the script type error. A
// command that needs a running game or a player character fails without one with data_error
// ("No game is running." / "No player character."), which the action runner logs.

#include <cstdint>
#include <vector>

#include "core/garbage_collector.hpp"
#include "quillon/argument_list.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow {
class action;
}

namespace fenmoor::tallow::game {

// The continuation waiting for the running fade; the frame update resumes it once brightness and
// loudness both stand at their targets.
extern static_gc_ptr<action> fade_action;
// The continuation of "camera_scroll_to"; the frame update resumes it once the camera's focus list
// holds at most one entry.
extern static_gc_ptr<action> camera_scroll_action;
// Continuations resumed, in order, at the start of the next frame update (after "enter_level").
extern std::vector<gc_ptr<action>> next_frame_actions;

bool execute_system_command(const qstring& name, const quillon::argument_list& args,
                            const gc_ptr<action>& continuation);

// Sets the level at once, clamped to 0..255 (target too), and resumes a waiting fade when the other
// level already stood at its target.
void set_brightness(std::int32_t v);
void set_loudness(std::int32_t v);
// The action runs after `frames` world steps of the current level (0 or less: at the next one).
void add_sleeper(const gc_ptr<action>& a, std::int32_t frames);
// The persistent value "library_unlock_<name>" becomes true.
void unlock_library_entry(const qstring& name);

// The game's reset: no waiting fade, camera scroll or next-frame continuation, an empty item stash,
// and whatever the game-specific layer registered to forget (see system_commands.hpp).
void reset_commands();

// Preconditions of the commands: the game in progress, its player character.
void require_game();
void require_player();

}  // namespace fenmoor::tallow::game
