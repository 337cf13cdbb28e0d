#pragma once
// The level view: the running level drawn once per frame into the current draw context. Zone
// backgrounds with parallax, up to four map layers from the chunk bitmap cache with their light
// map, glow, atmosphere and entities, the water, zone foregrounds and last the speech bubbles.
//
// The frame keeps which zones are visible: a zone stays visible while any of its layers was drawn
// in the previous frame and it does not lie below the player's layer; the active zone and the
// zones the camera looks at are always visible. Map regions none of whose zones is visible are
// filled black.
//
// Main thread only; the process-wide sets below are not locked.

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "glasswing/color_matrix.hpp"
#include "tallow1/game/world/camera.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

class level_state;

// The zones the level-layer drawing scheduled in this frame; consumed by the next frame start.
extern std::unordered_set<qstring> drawn_zones;
// The zones visible in the current frame.
extern std::unordered_set<qstring> visible_zones;
// The id of the running level drawn last (empty at start).
extern qstring last_drawn_level;

// Empties drawn_zones and visible_zones. The game calls it on load, level entry, layer change and
// the title screen.
void clear_zone_visibility();

// The debug switch of the option "render-entity-bounds": every drawn entity also draws its bounds
// and a yellow 16 x 16 pixel square at its position.
extern bool render_entity_bounds;

// How many microseconds a frame may spend, after drawing, rendering chunk bitmaps ahead of the
// camera (1500 by default). Tests that check what is rendered ahead raise it so that the result does
// not depend on how busy the machine is.
void set_render_ahead_budget_microseconds(long microseconds) noexcept;

// Draws the open speech bubbles of a running level over the level view (installed by the layer
// that owns the bubbles; nothing is drawn while none is installed).
using speech_bubble_drawer = void (*)(level_state& level, const camera::view& view);
void set_speech_bubble_drawer(speech_bubble_drawer drawer) noexcept;

// The colour matrix the world is drawn through before brightness: the installed tint (the player
// character's, which the content library installs), else the identity.
glasswing::color_matrix world_tint();
using world_tint_function = glasswing::color_matrix (*)();
// Installs the tint; null puts the identity back.
void set_world_tint(world_tint_function tint) noexcept;

// The frame entry: draws the running level through the view into the current draw context. Every
// push is matched by a pop. An empty visible or view box fills the clip black and logs the warning
// "Null viewport, nothing to render.". Errors of expressions and resource loads pass on; an
// exception from one entity's drawing is logged and the entity skipped.
void draw_level_view(level_state& level, const camera::view& view);

// The map layers 0 to min(layer count, 4) - 1 with their lights, glow, atmosphere and entities.
void draw_level_layers(level_state& level, const camera::view& view, int active_layer,
                       const glasswing::color_matrix& world);

// Fills a box given in 1/256 pixel (min and max corners) through the current draw context, again at
// the positions shifted left and up by the map's pixel size when the current level wraps. A box
// without width or height draws nothing.
void fill_world_rect(const vector<int, 2>& min_corner, const vector<int, 2>& max_corner, std::uint32_t color);

// The offsets, in 1/256 pixel, of the extra copies that a drawing in the current running level
// needs near the seams of a wrapping level: (-W, 0) when it wraps horizontally, (0, -H) when it
// wraps vertically and (-W, -H) when both (W and H the map's size); none otherwise. Copies are only
// ever shifted left and up.
std::vector<vector<int, 2>> world_wrap_shifts();

}  // namespace fenmoor::tallow
