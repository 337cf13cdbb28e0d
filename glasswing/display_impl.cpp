#include "glasswing/display_impl.hpp"

#include <SDL3/SDL.h>

#include <cmath>
#include <limits>
#include <utility>

#include "glasswing/pixel.hpp"
#include "util/log.hpp"

namespace fenmoor::glasswing {

namespace {

// A coordinate in 16.16 fixed point, truncated toward zero. Values beyond the 32-bit range
// saturate and NaN gives 0, where a plain conversion would be undefined.
std::int32_t to_fixed(float f) noexcept {
  const double v = static_cast<double>(f) * 65536.0;
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// The rectangle's corners in the order top-left, top-right, bottom-right, bottom-left.
quad corners_of(const box<float, 2>& r) noexcept {
  const std::int32_t l = to_fixed(r.min.x), t = to_fixed(r.min.y), rt = to_fixed(r.max.x), b = to_fixed(r.max.y);
  return quad{quad_vertex{l, t, 0, 0}, quad_vertex{rt, t, 0, 0}, quad_vertex{rt, b, 0, 0}, quad_vertex{l, b, 0, 0}};
}

}  // namespace

void (*before_window_destroyed)(SDL_Window* window) = nullptr;

display_impl::~display_impl() {
  if (!window) return;
  if (before_window_destroyed) before_window_destroyed(window);
  SDL_DestroyWindow(window);
}

bool display_impl::is_own_window_event(const SDL_Event& event) const {
  return event.type >= SDL_EVENT_WINDOW_FIRST && event.type <= SDL_EVENT_WINDOW_LAST && window &&
         event.window.windowID == SDL_GetWindowID(window);
}

void display_impl::fill_rect(const box<float, 2>& rectangle, std::uint32_t color, const draw_state& state) {
  const color_matrix f = color_matrix::diagonal(static_cast<int>(red_of(color)), static_cast<int>(green_of(color)),
                                                static_cast<int>(blue_of(color)));
  draw_state coloured = state;
  coloured.unlit = f * state.unlit;
  coloured.lit = f * state.lit;
  draw_textured_quad(corners_of(rectangle), nullptr, coloured);
}

void display_impl::draw_quad(const quad& corners, native_bitmap* source, const draw_state& state, const box<int, 2>&) {
  log_warning("Clipping not implemented yet.");
  draw_textured_quad(corners, source, state);
}

void display_impl::render_mesh(int, const quad_vertex*, int, const std::uint16_t*, native_bitmap*, const draw_state&,
                               const box<int, 2>&) {
  log_warning("Mesh rendering not implemented yet.");
}

bitmap display_impl::read_pixels() { return bitmap(); }

void native_bitmap::draw(const box<float, 2>& dst, const box<float, 2>& src, const draw_state& state) {
  if (!driver_) return;
  quad q = corners_of(dst);
  // Source corners by the orientation rule: the mirrors exchange edges, then the quarter turn
  // hands every corner the source point of the next corner clockwise.
  std::int32_t l = to_fixed(src.min.x), r = to_fixed(src.max.x), t = to_fixed(src.min.y), b = to_fixed(src.max.y);
  if (state.mirror_x) std::swap(l, r);
  if (state.mirror_y) std::swap(t, b);
  struct uv {
    std::int32_t u, v;
  };
  uv points[4] = {{l, t}, {r, t}, {r, b}, {l, b}};  // clockwise from the top-left, like the quad
  for (std::size_t i = 0; i < 4; ++i) {
    const uv& p = state.transposed ? points[(i + 1) % 4] : points[i];
    q[i].u = p.u;
    q[i].v = p.v;
  }
  driver_->draw_textured_quad(q, this, state);
}

}  // namespace fenmoor::glasswing
