/*
 * Draws an entity's light as a round glow tinted with its light colour, and outlines its bounds
 * for debugging. The glow's pixels depend on the radius alone, so one bitmap per radius is
 * computed on first use and shared by all lights of that size. Drawing asks the cache for the
 * bitmap, and the colour and position go into the draw context instead of the pixels. Releasing
 * the cache is not final, as the next lookup starts a new one.
 */
#include "tallow1/game/entity/entity_light.hpp"

#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "glasswing/draw_context.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "util/isqrt.hpp"
#include "util/log.hpp"
#include "util/process.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

namespace {

struct light_cache {
  std::unordered_map<std::int32_t, glasswing::bitmap> bitmaps;
  std::unordered_set<std::int32_t> refused;  // radii already reported as too large
};

// Made on first use and released by the quit list at exit (or by release_light_bitmaps).
std::unique_ptr<light_cache>& cache_slot() {
  static std::unique_ptr<light_cache> slot;
  return slot;
}

light_cache& cache() {
  auto& slot = cache_slot();
  if (!slot) {
    // Each cache made is let go at the next quit (the quit list empties as it runs).
    add_quit_function(&release_light_bitmaps);
    slot = std::make_unique<light_cache>();
  }
  return *slot;
}

}  // namespace

glasswing::bitmap make_light_bitmap(std::int32_t radius) {
  // Radius 1 would make the divisor below 0.
  if (radius < 2 || radius > max_light_radius) return glasswing::bitmap();
  const std::int32_t size = 2 * radius;
  const std::int32_t divisor = radius / 2;
  glasswing::bitmap b(size, size);
  glasswing::bitmap_data& data = *b.data();
  data.allocate_pixels();
  for (std::int32_t j = 0; j < size; ++j) {
    std::uint32_t* row = data.pixel_row(j);
    for (std::int32_t i = 0; i < size; ++i) {
      const std::int32_t dx = i - radius, dy = j - radius;
      const auto d = static_cast<std::int32_t>(isqrt(static_cast<std::uint32_t>(dx * dx + dy * dy)));
      // Full brightness out to half the radius, then a linear fall to nothing at the radius. With
      // radius 64 the divisor is 32: distance 32 gives 255, distance 48 gives 127 (pixel
      // 0x807F7F7F), and 64 or more gives opaque black.
      const std::int32_t v = (radius - d) * 255 / divisor;
      std::uint32_t pixel;
      if (v >= 255) {
        pixel = 0x00FFFFFFu;
      } else if (v <= 0) {
        pixel = 0xFF000000u;
      } else {
        const auto u = static_cast<std::uint32_t>(v);
        pixel = ((255u - u) << 24) | (u << 16) | (u << 8) | u;
      }
      row[i] = pixel;
    }
  }
  data.pixels_changed();
  return b;
}

const glasswing::bitmap& light_bitmap(std::int32_t radius) {
  static const glasswing::bitmap none;
  if (radius < 2) return none;
  light_cache& c = cache();
  if (radius > max_light_radius) {
    // The insert succeeds once per radius, so a light drawn every frame logs one error for the
    // cache's lifetime.
    if (c.refused.insert(radius).second)
      log(log_level::err, "Light radius %s is too large to draw (the largest is %s).", radius, max_light_radius);
    return none;
  }
  // Map entries keep their address when others are added, so the returned reference holds until
  // release_light_bitmaps.
  glasswing::bitmap& entry = c.bitmaps[radius];
  if (entry.empty()) entry = make_light_bitmap(radius);
  return entry;
}

std::size_t light_bitmap_cache_size() {
  // Reads the slot directly, since cache() would create one.
  const auto& slot = cache_slot();
  return slot ? slot->bitmaps.size() : 0;
}

void release_light_bitmaps() { cache_slot().reset(); }

void entity::draw_light(const vector<int, 2>& position) {
  const std::int32_t r = light_radius();
  if (r < 2) return;
  const glasswing::bitmap& b = light_bitmap(r);
  if (b.empty()) return;
  glasswing::draw_context c = glasswing::current_draw_context();
  const std::uint32_t color = light_color();
  // The light's tint acts first, then whatever tint the context already applies.
  const auto tint = glasswing::color_matrix::diagonal(static_cast<int>((color >> 16) & 0xFF),
                                                      static_cast<int>((color >> 8) & 0xFF),
                                                      static_cast<int>(color & 0xFF));
  c.transform_colors(tint, tint);
  // Position is in 1/256 pixel. Flooring keeps steps even across zero: x = -300 gives -2, and less
  // a radius of 64 the left edge is -66.
  c.translate(vector<int, 2>{floor_div(position.x, 256) - r, floor_div(position.y, 256) - r});
  c.draw(b, glasswing::blend_light_add);
}

void entity::draw_debug_bounds(const vector<int, 2>& position) {
  glasswing::outline_box_fine(local_bounds(pos) * 256 + position, 0xFF0000u);
  glasswing::outline_box_fine(relative_outer_bounds * 256 + position, 0x00FF00u);
}

}  // namespace fenmoor::tallow
