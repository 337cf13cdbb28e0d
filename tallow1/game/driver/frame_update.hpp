#pragma once
// The frame update: one 16 ms tick of the game, its process-wide state, and the per-frame steps it
// runs (the fight record, the zone step, the game's statistics hook, the music and ambiance).
//
// update(true) runs on the game's own tick and also serves the player's requests (menu, help,
// developer keys, the return after a game over); update(false) is the background tick under a
// window and ends after the autosave. See game_loop.hpp for the loop that calls it.

#include <cstdint>
#include <vector>

#include "core/garbage_collector.hpp"
#include "tallow1/game/script/action.hpp"
#include "util/box.hpp"
#include "util/i18n/istring.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow {

class level;

// The music stream's events since the previous update; refilled at the start of every update and
// emptied at its end. Content (the flute, the dance) reads it during the world step.
extern std::vector<qstring> frame_music_events;

namespace game {

// The game screen's variables (game_screen.hpp, status_bar.hpp), kept by the update:
// The active zone's "name": the caption of the status bar while nothing else is shown, and the
// title of the game menu.
extern istring area_name;
// The screen rectangle the level view is drawn into, in pixels: the clip of the current draw
// context, 16 pixels shorter at the bottom while a game is played.
extern box<int, 2> level_view_box;
// The level view's rectangle for the current draw context: its clip less the status strip.
box<int, 2> level_view_box_of_clip();
// Set when F10 is pressed with cheats on; the next draw writes a screenshot and clears it.
extern bool screenshot_requested;

// One update of the game; `on_top` is false for the background tick.
void update(bool on_top);

// The fight record of the game state: combatants of the active zone near the player.
void update_combat();
// Follows the player's zone and cell, requests an autosave on a save-group change, and raises
// "update" (and "music_finished" while the music has ended) on the zone, the cell tag and the level.
void check_zone_change();
// Chooses the music (overlays, cutscene, player, zone) and sets its volume.
void fix_music();
// Chooses the active zone's ambiance; the same sound keeps playing untouched.
void fix_ambiance();
// Loads the music and ambiance that the level's zones name as constant texts (a song without its
// ":variant"), so that walking into a zone does not load them while the game plays. Nothing is
// loaded without a sound device.
void preload_level_sounds(const level& l);

// Clears the continuations of fades and camera scrolls (part of the game reset).
void reset_frame_state();

}  // namespace game

namespace hooks {
// This game's per-frame hook: the underwater counter, the riding camera zoom and slow mode.
void update_statistics();
}  // namespace hooks

}  // namespace fenmoor::tallow
