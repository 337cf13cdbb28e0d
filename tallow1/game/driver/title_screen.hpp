#pragma once
// Where every game begins. reset drops the game in progress and empties the driver's variables;
// run_title_screen builds a fresh game and either shows the title screen (the level "title", its
// player standing at "e0", the picture "title.2" and the version text over it) or starts a new
// game, whose "new_game" handlers choose the first level. go_to_title returns to the title without
// a save slot; start begins the game of a chosen slot.
//
// Reset leaves alone, on purpose: water_level, cutscene_music, pending_level and
// pending_entry_point, in_play, restore_snapshot_on_game_over, last_autosave_frame and current_slot.

#include "tallow1/game/driver/saved_game.hpp"
#include "tallow1/game/level/level.hpp"
#include "util/qstring.hpp"

#include <string>

namespace fenmoor::tallow::game {

// The slot the game saves to.
extern saved_game current_slot;

// Logs "<<<< resetting game >>>>>" and returns the driver's variables to their empty values.
void reset();
// "title" shows the title screen; the empty name starts a new game. A level entry that fails
// passes its exception on, after the reset and the new game state took effect.
void run_title_screen(const qstring& name);
// What the title screen tells the player about where saves go (a temporary folder that the system
// may empty), as a notice under its picture and in the log; the empty text (the default) for none.
void set_storage_notice(std::string text);
// Forgets the save slot and shows the title screen.
void go_to_title();
// Loads the slot's saved game when it holds one, and makes play ready (prepare_play, which a new
// game's first level entry does); otherwise starts a new game in it. A load that
// fails is logged and ends on the title screen without a slot (abandon_failed_load), the slot's file
// as it was; one refused as an older build's save says so on the title. Only a quit request passes
// on.
void start(const saved_game& slot);
// Replaces the running game by the saved game of the body (a slot file's, before it is in the slot:
// an import) and makes the slot current; true when the whole saved game read. Otherwise the failure
// is logged and the game that ran comes back as it was (the title screen when none ran); false.
// `older`, when given, tells whether the body was refused as a save of an older build.
bool start_from_body(const saved_game& slot, const std::string& body, bool* older = nullptr);
// After a failed load or snapshot restore: logs it, goes to the title screen without a slot and
// shows the notice (by default, that the saved game could not be loaded).
void abandon_failed_load(const char* notice = "The saved game could not be loaded.");
// A level that could not be read (unreadable_level): logs it and goes to the title screen without a
// slot, with a notice naming the level. The title level itself has no screen to go back to: false,
// and the caller passes the exception on (the game stops with its message).
bool leave_unreadable_level(const unreadable_level& e);
// Appends the version text (bottom left, half scale) to the overlay list.
void show_version_overlay();

}  // namespace fenmoor::tallow::game
