#pragma once
// Sprites: the drawable and collidable look of an entity. Named animations whose frames are laid
// out by frame index and direction; each frame places one image of the sprite's diffuse sheet per
// sprite layer and carries the polygons and points that the world model uses. Read-only resources
// in the resource cache: a sprite n is read from "sprites/<n>.tallow_sprite" (a serialized stream
// with the id "tallow sprite", read by position) and the sheet "bitmaps/sprites/<n>.diffuse".
//
// Descriptor, value by value after the stream header: int version (0), id (= the name), origin
// box, bounds, animations [[name, aux name, aux number, aux name, [frames box, [frame...]]]...],
// image rects [box...], layer index [[name, bit]...], layers [name, bit, aux name, slot, value,
// flags, ...], extra values [u64...], extra flag, directions. A frame: placements [offset, image,
// ...], frame box, local bounds, attack, hit and block zones (arrays of polygons of points), the
// missile, light, breathe, carry and attach points and the attack vector, alpha blocks [box,
// [byte...]].
//
// Drawing: draw_sprite picks a frame of a named animation by counter and direction and draws each
// enabled placement as a textured quad through the current draw context.

#include <cstdint>
#include <vector>

#include <boost/unordered_map.hpp>

#include "glasswing/bitmap.hpp"
#include "glasswing/color_matrix.hpp"
#include "util/box.hpp"
#include "util_managed/resource_cache.hpp"
#include "util/multi_array.hpp"
#include "util/qstring.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

using sprite_polygon = std::vector<vector<int, 2>>;  // convex, pixels

// One image placement: offset in pixels; image bits 0-12 the image number (1-based into
// image_rects, 0 nothing), bits 13-15 the orientation (1 mirror x, 2 mirror y, 4 transpose).
struct sprite_placement {
  vector<int, 2> offset{};
  std::uint16_t image = 0;
};

struct sprite_frame {
  std::vector<sprite_placement> layers;  // one per sprite layer
  box<int, 2> frame_box{};
  box<int, 2> local_bounds{};  // relative to the entity position
  std::vector<sprite_polygon> attack_zones;
  std::vector<sprite_polygon> hit_zones;
  std::vector<sprite_polygon> block_zones;
  vector<int, 2> missile_point{};
  vector<int, 2> light_point{};
  vector<int, 2> breathe_point{};
  vector<int, 2> carry_point{};
  vector<int, 2> attach_point{};
  vector<int, 2> attack_vector{};
  multi_array<std::uint8_t, 2> alpha_blocks;  // one value per 16 x 16 pixels
};

struct sprite_animation {
  qstring aux_name_1;
  std::uint16_t aux_number = 0;
  qstring aux_name_2;
  int frame_count = 0;                  // frames per direction (the width of the frames box)
  multi_array<sprite_frame, 2> frames;  // x frame index, y direction
  int direction_count() const noexcept { return frames.height(); }
};

struct sprite_layer {
  qstring name;
  std::uint16_t bit = 0;  // its bit in layer masks (bit & 63)
  qstring aux_name;
  qstring slot;   // the alternative slot that switches it; empty: always on
  qstring value;  // the alternative the slot must hold
  std::uint8_t flags = 0;  // 1 ignores lighting, 2 glow pass, 4 additive
};

class sprite : public resource_base<sprite, qstring> {
public:
  // The cache's loader. Never throws for a bad or missing file: the failure is logged and the
  // empty sprite (no animations, no layers, no image) returned, and cached like any other.
  static sprite load(resource_cache& cache, qstring name);
  // Reads a descriptor over an already loaded sheet, which becomes the sprite's image (moved in, not
  // copied, when the caller gives it up); throws the decoder's parse_error, a data_error for a frame
  // whose placements do not match the layers.
  static sprite read(const std::string& descriptor, const qstring& name, glasswing::pixel_array sheet,
                     const std::string& file_name = "<sprite>");

  // The animation of that name, or the shared empty one (no frames).
  const sprite_animation& find_animation(const qstring& animation_name) const;

  qstring id;
  box<int, 2> origin_box{};
  box<int, 2> bounds{};  // pixels relative to the origin: the default clip of drawing
  boost::unordered_map<qstring, sprite_animation> animations;
  std::vector<box<int, 2>> image_rects;
  glasswing::bitmap diffuse;
  boost::unordered_map<qstring, int> layer_index;
  std::vector<sprite_layer> layers;
  std::vector<std::uint64_t> extra_values;
  bool extra_flag = false;
  int directions = 0;
};

// The convex hull of the points, from the lowest (then leftmost) point, counter-clockwise in a
// y-down frame; collinear and interior points are dropped.
sprite_polygon convex_hull(sprite_polygon points);

// What to draw: a sprite and one of its animations.
struct animation_ref {
  animation_ref(const qstring& sprite_name, const qstring& animation_name)
      : sprite(sprite_name), animation(animation_name) {}
  qstring sprite;
  qstring animation;
  int frame_offset = 0;  // not read by drawing
  int ticks_per_frame = 1;
};

// The cache that drawing fetches sprites from: resource_cache::instance() unless a tool or test
// installed its own (null restores the default).
resource_cache& sprite_cache();
void set_sprite_cache(resource_cache* cache) noexcept;

// Orientation of a placement with orientation `placement` drawn with the caller's orientation
// (low three bits used): the composition of the two, transposition included.
int combine_orientation(int placement, int caller) noexcept;
// (counter / ticks) mod count and a direction mod count, never negative; count > 0.
int sprite_frame_index(int counter, int ticks_per_frame, int frame_count) noexcept;
int wrap_index(int value, int count) noexcept;

// The core: position and clip in 1/256 pixel (the clip relative to the position), alpha 0..255,
// a layer mask with one bit per placement (i mod 64), angle in 1024ths of a turn. Orientation bit
// 5 (0x20) selects the glow pass.
void draw_sprite(const animation_ref& ref, const vector<int, 2>& position, int counter, int orientation,
                 const box<int, 2>& clip, int alpha, int direction, std::uint64_t layer_mask,
                 const glasswing::color_matrix& colors, int angle);
// Position in pixels; the counter picks the frame; everything else plain.
void draw_sprite(const animation_ref& ref, const vector<int, 2>& position, int counter);
// Position in 1/256 pixel, first frame.
void draw_sprite(const animation_ref& ref, const vector<int, 2>& position, int orientation, int direction,
                 std::uint64_t layer_mask, const glasswing::color_matrix& colors);
// Position in pixels, first frame.
void draw_sprite(const animation_ref& ref, const vector<int, 2>& position, int orientation, int direction);

}  // namespace fenmoor::tallow
