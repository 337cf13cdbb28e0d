#pragma once
// The one drawing interface of the renderer, shared by bitmaps, the display and the null target.
// Callers (the draw context) hand it target-space rectangles that are already clipped: targets
// truncate float boxes toward zero and never clip.

#include <array>
#include <cstdint>
#include <optional>

#include "glasswing/color_matrix.hpp"
#include "util/box.hpp"
#include "util/error.hpp"
#include "util/vector.hpp"

namespace fenmoor::glasswing {

class bitmap;

// One corner of a quad: x, y in target pixels and u, v in source texels, all signed 16.16 fixed
// point. y >> 16 is the corner's scanline.
struct quad_vertex {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t u = 0;
  std::int32_t v = 0;
  friend bool operator==(const quad_vertex&, const quad_vertex&) = default;
};
// Four corners in order around the outline, in either direction.
using quad = std::array<quad_vertex, 4>;

// Renderer failures. The reason is logged at level "err" before the throw; the exception itself
// carries no message of its own.
class exception : public error {
public:
  exception() = default;
  const char* what() const noexcept override;
};

// Flags of render_target::clear, combinable.
enum clear_flag : int {
  clear_color = 1,      // colour buffer to transparent (a bitmap) or the display's clear colour
  clear_stencil = 2,    // only the display has one
  clear_light_map = 4,  // light map to no light
};

class render_target {
public:
  render_target() = default;
  render_target(const render_target&) = default;
  render_target& operator=(const render_target&) = default;
  virtual ~render_target();

  virtual void clear(int flags) = 0;
  // Integer boxes are converted exactly to float boxes and drawn by the float form.
  virtual void draw_bitmap(const bitmap& source, const box<int, 2>& destination, const box<int, 2>& source_box,
                           const draw_state& state);
  virtual void draw_bitmap(const bitmap& source, const box<float, 2>& destination, const box<float, 2>& source_box,
                           const draw_state& state) = 0;
  // An absent area fills the whole target. Only the colour's channels count (its top byte is
  // ignored by the software raster).
  virtual void fill_rect(std::uint32_t color, const std::optional<box<float, 2>>& area, const draw_state& state) = 0;
  virtual void fill_rect(std::uint32_t color, const std::optional<box<int, 2>>& area, const draw_state& state);
  virtual void render_reflection(const box<int, 2>& area, int mirror_row) = 0;
  // A null source fills the quad with the flat colours the state's matrices make of white.
  virtual void render_quad(const quad& corners, const bitmap* source, const draw_state& state) = 0;
  virtual void render_quad_clipped(const quad& corners, const bitmap* source, const draw_state& state,
                                   const box<int, 2>& clip) = 0;
  virtual void render_mesh(int vertex_count, const quad_vertex* vertices, int index_count, const std::uint16_t* indices,
                           const bitmap* source, const draw_state& state, const box<int, 2>& clip) = 0;
  virtual void present() = 0;
  virtual vector<int, 2> size() const = 0;
};

// Draws nothing; the target of the fallback draw context, so that drawing before the display opens
// or after it closes has no effect.
class null_render_target final : public render_target {
public:
  using render_target::draw_bitmap;
  using render_target::fill_rect;

  void clear(int) override {}
  void draw_bitmap(const bitmap&, const box<float, 2>&, const box<float, 2>&, const draw_state&) override {}
  void fill_rect(std::uint32_t, const std::optional<box<float, 2>>&, const draw_state&) override {}
  void render_reflection(const box<int, 2>&, int) override {}
  void render_quad(const quad&, const bitmap*, const draw_state&) override {}
  // Logs "Clipping not implemented", then draws unclipped (which is nothing).
  void render_quad_clipped(const quad& corners, const bitmap* source, const draw_state& state,
                           const box<int, 2>& clip) override;
  // Logs "Mesh rendering not implemented".
  void render_mesh(int, const quad_vertex*, int, const std::uint16_t*, const bitmap*, const draw_state&,
                   const box<int, 2>&) override;
  void present() override {}
  vector<int, 2> size() const override { return size_; }

  // The process-wide instance.
  static null_render_target& instance();

private:
  vector<int, 2> size_{0, 0};
};

// Converts an integer box exactly to floats.
box<float, 2> to_float_box(const box<int, 2>& b) noexcept;

}  // namespace fenmoor::glasswing
