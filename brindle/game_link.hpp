#pragma once
// What the content classes read of the game in progress, in one place, over the game driver's
// accessors (game_state.hpp, driver_state.hpp): the player character, the combat flag, the cutscene
// depth, the difficulty, the selected inventory item, the active zone, whether a game is in play,
// and the camera's snap effect. Without a game the answers are the neutral ones.

#include <cstdint>
#include <vector>

#include "core/managed_object.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {
class character;
class entity;
}  // namespace fenmoor::tallow

namespace fenmoor::tallow::brindle::game_link {

// The player character, or null.
gc_ptr<character> player();
bool is_player(const entity& e);
bool combat();
std::int32_t cutscene_depth();
// The game's difficulty.
std::int32_t difficulty();
// The selected inventory item's index; negative when none is selected.
std::int32_t selected_inventory_item();
qstring active_zone();
bool is_playing();
// Adds a snap effect to the game's camera; nothing without a game.
void add_camera_snap(const vector<int, 2>& offset, std::int32_t frames);
// Plays a force-feedback effect; a missing or broken effect file is logged.
void play_haptic(const qstring& name);

}  // namespace fenmoor::tallow::brindle::game_link

namespace fenmoor::tallow::brindle {
// The names of the music events of the current frame, which the flute and the dance read. The
// game's frame update is to refill it once per update from the music stream.
std::vector<qstring>& frame_music_events();
}  // namespace fenmoor::tallow::brindle
