/*
 * Supplies sprite data and world drawing through the installed sprite source. Cached sprites are
 * flattened into a sprite_info, which is then kept by name. Draw requests become an animation
 * reference, a layer mask and a clip box, and are drawn at their position and again at each wrap
 * shift. Requests name layers by number while the drawing takes them by position in the sprite,
 * and placement_mask() converts between the two.
 */
#include "tallow1/interaction/world_sprite_source.hpp"

#include "tallow1/game/level/level_view.hpp"

#include <algorithm>

namespace fenmoor::tallow {

namespace {

sprite_frame_info make_frame_info(const sprite_frame& f) {
  sprite_frame_info info;
  info.bounds = f.local_bounds;
  info.hit_polygons = f.hit_zones;
  info.block_polygons = f.block_zones;
  info.attack_polygons = f.attack_zones;
  info.missile_point = f.missile_point;
  info.light_point = f.light_point;
  info.breathe_point = f.breathe_point;
  info.carry_point = f.carry_point;
  info.attach_point = f.attach_point;
  info.attack_direction = f.attack_vector;
  info.alpha_map = f.alpha_blocks;
  return info;
}

}  // namespace

sprite_info make_sprite_info(const sprite& s) {
  sprite_info info;
  info.bounds = s.bounds;
  // Starts at 1, so a sprite without animations still reports one variant.
  int variants = 1;
  for (const auto& [name, a] : s.animations) variants = std::max(variants, a.direction_count());
  info.variant_count = variants;
  for (std::size_t i = 0; i < s.layers.size(); ++i) {
    const sprite_layer& l = s.layers[i];
    const bool glow = (l.flags & 2) != 0;
    info.layers.push_back({l.name, l.bit & 63, l.slot, l.value, glow});
    // Glow layers stay in the list but are left out of passes[0].
    if (!glow) info.passes[0] |= std::uint64_t{1} << (l.bit & 63);
  }
  for (const auto& [name, a] : s.animations) {
    const int count = a.frame_count;
    const int directions = a.direction_count();
    sprite_animation_info ai;
    ai.first_frame = static_cast<std::int32_t>(info.frames.size());
    ai.frame_count = count;
    ai.frame_step = 1;
    ai.variant_step = count;
    if (count > 0 && directions > 0) {
      const box<int, 2> grid = a.frames.bounds();
      // Each animation gets the sprite's full number of variants by repeating its directions: with
      // 8 variants and 4 directions, variant 6 uses direction 6 % 4 = 2. Frames lie variant by
      // variant, so with 10 frames, frame 4 of variant 3 is at first_frame + 3 * 10 + 4.
      for (int v = 0; v < variants; ++v) {
        for (int i = 0; i < count; ++i)
          info.frames.push_back(make_frame_info(a.frames(grid.min.x + i, grid.min.y + v % directions)));
      }
    } else {
      ai.frame_count = 0;
    }
    info.animations.emplace(name, ai);
  }
  return info;
}

std::uint64_t placement_mask(const sprite& s, std::uint64_t layer_numbers) {
  if (layer_numbers == ~std::uint64_t{0}) return layer_numbers;
  std::uint64_t mask = 0;
  // The mask has 64 bits, so only the first 64 layers can be picked one by one. With layer bits 5,
  // 3 and 5, the number mask 1 << 5 selects positions 0 and 2, which is mask 5.
  const std::size_t n = std::min<std::size_t>(s.layers.size(), 64);
  for (std::size_t i = 0; i < n; ++i) {
    if (layer_numbers & (std::uint64_t{1} << (s.layers[i].bit & 63))) mask |= std::uint64_t{1} << i;
  }
  return mask;
}

const sprite_info& world_sprite_source::get_sprite(const qstring& name) {
  const auto it = converted_.find(name);
  if (it != converted_.end()) return *it->second;
  const resource_lock<sprite> s(sprite_cache(), name);
  auto info = std::make_unique<sprite_info>(make_sprite_info(*s));
  // The map holds pointers to the infos, so a returned reference survives later insertions.
  return *converted_.emplace(name, std::move(info)).first->second;
}

void world_sprite_source::draw_world_sprite_flipped(const world_sprite_draw& request) {
  if (request.layer_mask == 0 || request.opacity <= 0) return;
  animation_ref ref(request.sprite, request.animation);
  ref.frame_offset = request.frame_offset;
  // A request of 0 or fewer ticks per frame is drawn as 1.
  ref.ticks_per_frame = std::max(1, request.ticks_per_frame);
  std::uint64_t mask;
  box<int, 2> clip;
  {
    const resource_lock<sprite> s(sprite_cache(), request.sprite);
    mask = placement_mask(*s, request.layer_mask);
    clip = s->bounds * 256;
  }
  draw_world_sprite(ref, request.position, request.frame_counter, request.orientation, clip,
                    std::min(request.opacity, 255), request.variant, mask, request.matrix, request.angle);
}

void draw_world_sprite(const animation_ref& ref, const vector<int, 2>& position, int counter, int orientation,
                       const box<int, 2>& clip, int opacity, int direction, std::uint64_t layer_mask,
                       const glasswing::color_matrix& colors, int angle) {
  draw_sprite(ref, position, counter, orientation, clip, opacity, direction, layer_mask, colors, angle);
  for (const vector<int, 2>& s : world_wrap_shifts())
    draw_sprite(ref, position + s, counter, orientation, clip, opacity, direction, layer_mask, colors, angle);
}

void install_world_sprite_source() {
  // Static, so the pointer given to set_sprite_source() stays valid after the return; a repeated
  // call clears and reuses the same source.
  static world_sprite_source source;
  source.clear();
  set_sprite_source(&source);
}

}  // namespace fenmoor::tallow
