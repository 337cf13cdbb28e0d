#pragma once
// The strip along the bottom of the game screen while a game is played: the black bars of a
// cutscene, the inventory bar while an item is selected, the status bar itself (a background look
// by the player's breath, curse and the combat flag, the breath gauge, experience pips, hearts and
// potion icons), the hearts of the current combatants, and one caption line: a death message, the
// selected item, the curse, the help prompt, the combat's name or the area's name.
//
// The item types it shows are the script loader's registry (script_registries.hpp): an item
// type's inventory index is its place in item_type_order.
//
// Colours are 0xTTRRGGBB, TT the transparency. Main thread only.

#include <cstdint>

#include "tallow1/game/driver/frame_update.hpp"
#include "util/i18n/istring.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow::game {

// The inventory bar's scroll offset: the screen x, in pixels, of the first owned item's slot. The
// player controller moves it; the status bar draws from it.
extern std::int32_t inventory_scroll;
// The caption's area_name is the frame update's (frame_update.hpp).

// Draws the status strip into the current draw context; nothing while no game is played.
void draw_status_bar();
// Loads the sprites every status strip draws (its background, hearts and experience marks), so
// that the first frame that shows it does not read them.
void preload_status_bar();

// A row of half-heart icons ("half_heart12": "red", "gold", "gold_quarter") from the anchor, to
// the right or to the left: max(d, filled) half hearts plus (pieces + 1) / 2 more, the first `red`
// of them red, the first `filled` lit. Returns max(d, filled).
std::int32_t draw_heart_row(const vector<int, 2>& anchor, bool left_to_right, std::int32_t filled, std::int32_t d,
                            std::int32_t red, std::int32_t pieces);

// Forgets the caption shown (a lingering death message); the game reset calls it.
void reset_status_caption();
// The caption the last draw showed (exposed for tests).
istring status_caption();

// The look of the status bar background and the frame of a potion icon, as the drawing picks
// them (exposed for tests).
std::int32_t potion_icon_frame(std::int32_t frames_left, std::int32_t difficulty, std::int32_t frame);

}  // namespace fenmoor::tallow::game
