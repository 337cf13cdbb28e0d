// Drawing of a zone's background and foreground layers from the chunk bitmap cache.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "glasswing/draw_context.hpp"
#include "tallow1/game/level/chunk_bitmap_cache.hpp"
#include "tallow1/game/level/level.hpp"

namespace fenmoor::tallow {

namespace {

float scaled(const scroll_ratio& r, float k) {
  return static_cast<float>(r.numerator()) * k / static_cast<float>(r.denominator());
}

float auto_scrolled(const scroll_ratio& speed, int frame, float x) {
  if (speed.numerator() == 0) return x;
  const std::int64_t moved = static_cast<std::int64_t>(frame) * speed.numerator() / speed.denominator();
  return std::trunc(static_cast<float>(moved) + x);
}

}  // namespace

void background_layer::draw(const vector<float, 2>& k, const vector<int, 2>& h, int frame) const {
  if (!tile_map) return;
  // Both are evaluated every frame, the colour even when the layer stays hidden.
  int a = alpha.evaluate().to_int();
  const int colour = color.evaluate().to_int();
  if (a < 1) return;
  a = std::min(a, 255);

  const resource_lock<tile_map_t> map = tile_map.lock();
  const vector<int, 2> pixels = map->get_pixel_size();
  const vector<int, 2> cells = map->get_size();
  // A map without extent has nothing to repeat (and nothing to draw).
  if (pixels.x <= 0 || pixels.y <= 0 || cells.x <= 0 || cells.y <= 0) return;
  const vector<int, 2> g{pixels.x / 2, pixels.y / 2};
  const vector<int, 2> base{offset.x - (g.x - h.x), offset.y - (g.y - h.y)};

  float x = scaled(scroll[0], k.x) + static_cast<float>(base.x);
  float y = scaled(scroll[1], k.y) + static_cast<float>(base.y);
  x = auto_scrolled(auto_scroll[0], frame, x);
  y = auto_scrolled(auto_scroll[1], frame, y);

  glasswing::draw_context c = glasswing::current_draw_context();
  const float s = c.scale_factor.x;
  if (s < 1.0f) {
    x = std::trunc(x / 2.0f) * 2.0f;
    y = std::trunc(y / 2.0f) * 2.0f;
  } else {
    x = std::trunc(x * s) / s;
    y = std::trunc(y * s) / s;
  }

  c.translate(vector<float, 2>{x, y});
  if (flags & layer_flags::lit) {
    // Only the light map shows the layer. The lit matrix is kept, not reset: it carries the
    // world's tint (the darkening while the player lies down, the red of a hit), which a layer in
    // front of everything must follow like the rest of the world.
    c.state.unlit = glasswing::color_matrix::zero();
  }
  if (colour != 0xFFFFFF) {
    const glasswing::color_matrix m =
        glasswing::color_matrix::diagonal((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
    c.transform_colors(m, m);
  }
  c.state.alpha = static_cast<std::uint8_t>(c.state.alpha * a / 255);

  const bool repeat_x = (flags & layer_flags::repeat_x) != 0;
  const bool repeat_y = (flags & layer_flags::repeat_y) != 0;
  const box<int, 2> clip = c.clip_box();
  int x0 = clip.min.x - 1;
  int y0 = clip.min.y - 1;
  if (repeat_x) x0 = x0 - floor_div(x0, pixels.x) * pixels.x;
  if (repeat_y) y0 = y0 - floor_div(y0, pixels.y) * pixels.y;
  const int end_x = clip.max.x + 1;
  const int end_y = clip.max.y + 1;
  const int i0 = floor_div(x0, 256);
  const int j0 = floor_div(y0, 256);
  const int px0 = (clip.min.x - 1) - (x0 - floor_div(x0, 256) * 256);
  const int py0 = (clip.min.y - 1) - (y0 - floor_div(y0, 256) * 256);
  const box<int, 2> grid = map->chunks.bounds();
  const int step = (frame / 4) & 3;

  for (int py = py0, j = j0; py < end_y;) {
    for (int px = px0, i = i0; px < end_x;) {
      if (grid.contains(vector<int, 2>{i, j})) {
        glasswing::draw_context chunk = c;
        chunk.translate(vector<int, 2>{px - 256 * i, py - 256 * j});
        const std::vector<chunk_region>& regions = map->get_chunk(i, j);
        for (std::size_t r = 0; r < regions.size(); ++r) {
          if (regions[r].layers.empty()) continue;
          const std::uint8_t p = regions[r].layers[0].presence[tile_kind::background][0];
          if ((p & presence_present) == 0) continue;
          draw_chunk_bitmap(regions[r],
                            chunk_bitmap_key{i, j, static_cast<int>(r), 0, tile_kind::background,
                                             (p & presence_animated) ? step : 0, 0, map->name},
                            chunk);
        }
      }
      px += 256;
      ++i;
      if (repeat_x && 8 * i >= cells.x) {
        px += (cells.x - 8 * i) * 32;
        i = 0;
      }
    }
    py += 256;
    ++j;
    if (repeat_y && 8 * j >= cells.y) {
      py += (cells.y - 8 * j) * 32;
      j = 0;
    }
  }
}

}  // namespace fenmoor::tallow
