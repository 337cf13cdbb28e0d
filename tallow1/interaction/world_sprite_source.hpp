#pragma once
// The world model's sprite source over the real sprites.
//
// Props see a sprite as a read-only sprite_info and hand their drawing to the installed
// sprite_source (tallow1/game/entity/sprite_source.hpp). This source fills sprite_info from the
// sprites of the sprite cache and draws through draw_sprite. Install it once at start-up with
// install_world_sprite_source(); the world model itself never depends on the sprite code.
//
// How the two models meet:
// - An animation's frames are laid out direction by direction: the prop's variant is the sprite's
//   direction. Every animation gets variant_count rows (the largest direction count of the sprite);
//   an animation with fewer directions repeats them (row v is direction v mod its count), as
//   drawing picks direction v mod count too. So frame i of variant v is record
//   first_frame + i + v x frame_count.
// - A layer's number is its bit (bit & 63); draw pass 0 holds every layer that is not a glow
//   layer, the other passes are empty; a glow layer is a light layer, drawn by the light pass
//   (orientation flag 32), which is the sprite drawing's glow pass.
// - Layer masks come in layer numbers and are turned into placement bits for drawing.
// - Positions: a world draw request's position is in drawing coordinates, 1/256 pixel (world
//   units x 32), as the level view passes them to entities; draw_sprite's core form takes the
//   same. The clip is the sprite's bounds.
// - A level that wraps around needs extra copies of a sprite near its seam: every request goes
//   through draw_world_sprite, which draws them.
//
// Main thread only. The converted records live until clear(), a new install or the end of the run.

#include <memory>
#include <unordered_map>

#include "tallow1/game/entity/sprite_source.hpp"
#include "tallow1/interaction/sprite.hpp"

namespace fenmoor::tallow {

// The world model's view of a sprite.
sprite_info make_sprite_info(const sprite& s);

// The placement bits for a mask of layer numbers: bit i is set when layer i's number is in the
// mask. The full mask stays full; other bits name no layer and are dropped.
std::uint64_t placement_mask(const sprite& s, std::uint64_t layer_numbers);

class world_sprite_source : public sprite_source {
public:
  // The sprite from the sprite cache, converted on first use. A sprite that cannot be read is the
  // empty sprite (the loader logs why).
  const sprite_info& get_sprite(const qstring& name) override;
  void draw_world_sprite_flipped(const world_sprite_draw& request) override;
  // Drops the converted records (after the sprite cache was cleared); references handed out
  // before become invalid.
  void clear() { converted_.clear(); }

private:
  std::unordered_map<qstring, std::unique_ptr<sprite_info>> converted_;
};

// Draws a sprite frame into the world (position and clip in 1/256 pixel, the clip relative to the
// position), then its copies shifted left and up by the map's size where the current running level
// wraps (world_wrap_shifts): four copies in all for a level that wraps both ways.
void draw_world_sprite(const animation_ref& ref, const vector<int, 2>& position, int counter, int orientation,
                       const box<int, 2>& clip, int opacity, int direction, std::uint64_t layer_mask,
                       const glasswing::color_matrix& colors, int angle);

// Installs the process-wide world_sprite_source as the world model's sprite source, its converted
// records dropped: sprites are converted again from the sprite cache as it is now, not answered from
// a cache a tool or test installed before (install the cache first).
void install_world_sprite_source();

}  // namespace fenmoor::tallow
