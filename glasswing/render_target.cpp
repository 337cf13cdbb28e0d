/*
 * Routes the integer-box overloads of the drawing interface into the float ones that each target
 * implements, and supplies the shared null target.
 */
#include "glasswing/render_target.hpp"

#include "glasswing/bitmap.hpp"
#include "util/log.hpp"

namespace fenmoor::glasswing {

const char* exception::what() const noexcept { return "glasswing::exception"; }

render_target::~render_target() = default;

// Exact up to 2^24 in magnitude: 16777216 survives, while 16777217 would round to 16777216.
box<float, 2> to_float_box(const box<int, 2>& b) noexcept {
  return {{static_cast<float>(b.min.x), static_cast<float>(b.min.y)},
          {static_cast<float>(b.max.x), static_cast<float>(b.max.y)}};
}

void render_target::draw_bitmap(const bitmap& source, const box<int, 2>& destination, const box<int, 2>& source_box,
                                const draw_state& state) {
  // The float boxes select the pure virtual overload; passing the integer boxes on would call this
  // function again without end.
  draw_bitmap(source, to_float_box(destination), to_float_box(source_box), state);
}

void render_target::fill_rect(std::uint32_t color, const std::optional<box<int, 2>>& area, const draw_state& state) {
  // Stays empty when no area is given, because the float form takes that as the whole target.
  std::optional<box<float, 2>> converted;
  if (area) converted = to_float_box(*area);
  fill_rect(color, converted, state);
}

void null_render_target::render_quad_clipped(const quad& corners, const bitmap* source, const draw_state& state,
                                             const box<int, 2>&) {
  log_warning("Clipping not implemented");
  render_quad(corners, source, state);
}

void null_render_target::render_mesh(int, const quad_vertex*, int, const std::uint16_t*, const bitmap*,
                                     const draw_state&, const box<int, 2>&) {
  log_warning("Mesh rendering not implemented");
}

null_render_target& null_render_target::instance() {
  // Built on the first call, so it is ready even during static initialisation.
  static null_render_target target;
  return target;
}

}  // namespace fenmoor::glasswing
