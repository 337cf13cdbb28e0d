#pragma once
// What props read of their sprites, and how they have them drawn.
//
// Sprite files, their loading through the resource cache and sprite drawing belong to the sprite
// code of the user interface, which the world model does not depend on. Props see a sprite as the
// read-only sprite_info below and hand their drawing to the installed sprite_source: the game
// installs the one over the real sprites at start-up (tallow1/interaction/world_sprite_source.hpp),
// tests install their own. Without a source every sprite reads as the empty sprite (no animations,
// no layers, empty bounds) and drawing does nothing.

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "glasswing/color_matrix.hpp"
#include "util/box.hpp"
#include "util/multi_array.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

// A polygon of a sprite frame, vertices in pixels relative to the sprite's origin.
using sprite_polygon = std::vector<vector<int, 2>>;

// One frame record.
struct sprite_frame_info {
  box<int, 2> bounds;  // pixels, relative to the position
  std::vector<sprite_polygon> hit_polygons;
  std::vector<sprite_polygon> block_polygons;
  std::vector<sprite_polygon> attack_polygons;
  vector<int, 2> missile_point;
  vector<int, 2> light_point;
  vector<int, 2> breathe_point;
  vector<int, 2> carry_point;   // where a carrier holds an object, and where a carried object is held
  vector<int, 2> attach_point;  // where a pony tail hangs
  vector<int, 2> attack_direction;
  multi_array<std::uint8_t, 2> alpha_map;  // one cell per 16 x 16 pixels

  // The shared empty record: empty bounds, no polygons, no points.
  static const sprite_frame_info& empty();
};

// An animation: its frames are records first_frame + i x frame_step + v x variant_step of the
// sprite, for frame i and variant v.
struct sprite_animation_info {
  std::int32_t frame_count = 0;
  std::int32_t first_frame = 0;
  std::int32_t frame_step = 1;
  std::int32_t variant_step = 0;
};

// A sprite layer: drawn when bit `number` of a layer mask is set.
struct sprite_layer_info {
  qstring name;
  std::int32_t number = 0;  // 0..63
  qstring slot;             // the alternative slot it belongs to; empty for none
  qstring value;            // the slot's value that selects it
  bool light = false;       // a light layer
};

struct sprite_info {
  box<int, 2> bounds;                        // pixels, over all frames
  std::int32_t variant_count = 1;
  std::vector<sprite_layer_info> layers;     // in the sprite's order
  std::array<std::uint64_t, 8> passes{};     // layer masks of the draw passes; 0 for a pass it lacks
  std::unordered_map<qstring, sprite_animation_info> animations;
  std::vector<sprite_frame_info> frames;

  bool has_animation(const qstring& name) const { return animations.contains(name); }
  // The animation of that name, or a shared empty one (0 frames).
  const sprite_animation_info& find_animation(const qstring& name) const;
  // The layer of that name, or null.
  const sprite_layer_info* find_layer(const qstring& name) const;

  // The shared empty sprite.
  static const sprite_info& empty();
};

// One draw of a sprite frame in the world.
struct world_sprite_draw {
  qstring sprite;
  qstring animation;
  std::int32_t frame_offset = 0;
  std::int32_t ticks_per_frame = 1;
  vector<int, 2> position;  // as the level view passes it to the entity
  std::int32_t layer = 0;
  std::int32_t frame_counter = 0;
  std::int32_t orientation = 0;  // 1 mirror x, 2 mirror y, 4 swap axes, 32 light layers
  std::int32_t opacity = 255;
  std::int32_t variant = 0;
  std::uint64_t layer_mask = ~std::uint64_t{0};
  glasswing::color_matrix matrix;
  std::int32_t angle = 0;  // 1/1024 turn
};

class sprite_source {
public:
  virtual ~sprite_source();
  // The sprite of that name, loaded on first use; fails as the resource cache does. The reference
  // stays valid for the rest of the run.
  virtual const sprite_info& get_sprite(const qstring& name) = 0;
  // Draws one frame of a sprite in the world (with the copies a wrapping level needs).
  virtual void draw_world_sprite_flipped(const world_sprite_draw& request) = 0;
};

sprite_source* get_sprite_source() noexcept;
// Installs a source (null removes it). The caller keeps it alive while it is installed.
void set_sprite_source(sprite_source* source) noexcept;
// A number that changes with every set_sprite_source (never 0): a sprite reference kept from
// get_sprite is valid while the number it was fetched under is current.
std::uint64_t sprite_source_generation() noexcept;

// The sprite of that name from the installed source; the empty sprite for the empty name or
// without a source.
const sprite_info& fetch_sprite(const qstring& name);

}  // namespace fenmoor::tallow
