#pragma once
// Draw contexts: a render target with the draw state to use, an affine map from local coordinates
// to target pixels (translation, per-axis scale, optional swap of the axes by the state's
// `transposed` flag) and the clip twice, in local and in target coordinates. Contexts are plain
// values; one process-wide stack holds the current one, and all drawing goes through a copy of it.

#include <cstdint>

#include <boost/rational.hpp>

#include "glasswing/color_matrix.hpp"
#include "glasswing/render_target.hpp"
#include "util/box.hpp"
#include "util/vector.hpp"

namespace fenmoor::glasswing {

class bitmap;

class draw_context {
public:
  // The fallback context: the null target, scale (0, 0), empty clips. Drawing through it does nothing.
  draw_context() noexcept;
  // A context on a target (a bitmap or the display): scale 1, both clips the target's bounds.
  explicit draw_context(render_target& target);

  render_target* target;
  draw_state state;
  vector<float, 2> translation{0.0f, 0.0f};
  // Target pixels per local unit, per axis; may be negative.
  vector<float, 2> scale_factor{1.0f, 1.0f};
  box<float, 2> local_clip{};
  box<float, 2> target_clip{};

  // Local point to target pixels.
  vector<float, 2> to_target(const vector<float, 2>& p) const noexcept;

  // Moves the local origin by d.
  void translate(const vector<float, 2>& d) noexcept;
  void translate(const vector<int, 2>& d) noexcept;
  // Narrows both clips to the box (they never grow).
  void clip(const box<float, 2>& b) noexcept;
  void clip(const box<int, 2>& b) noexcept;
  // Makes the box `to` of the new local coordinates cover the box `from` of the current ones, and
  // clips to it.
  void map_box(const box<float, 2>& from, const box<float, 2>& to) noexcept;
  void map_box(const box<int, 2>& from, const box<int, 2>& to) noexcept;
  // Scaling about the local origin.
  void scale2() noexcept;
  void scale(const boost::rational<int>& f) noexcept;
  // Recolours what is drawn next: the new matrices act before the current ones.
  void transform_colors(const color_matrix& unlit, const color_matrix& lit) noexcept;
  // The local clip with each coordinate truncated toward zero.
  box<int, 2> clip_box() const noexcept;

  // Draws the bitmap with its top-left corner at the local origin.
  void blit(const bitmap& b, int mode) const;
  // Draws the bitmap with its hot spot at the local origin.
  void draw(const bitmap& b, int mode = blend_over) const;
  // Fills the clip area (nothing when the local clip is empty).
  void fill(std::uint32_t color, int mode) const;
  void fill_black() const;
  void fill_unchecked(std::uint32_t color, int mode) const;

private:
  // The target rectangle of a local box, from the images of its corners by the signs of the scale.
  box<float, 2> target_rect(const vector<float, 2>& min_image, const vector<float, 2>& max_image) const noexcept;
};

// ---- The stack ----
void push_draw_context(const draw_context& context);
// Removes the top entry if there is one; returns the new count.
int pop_draw_context() noexcept;
// A copy of the top entry, or the fallback context on an empty stack.
draw_context current_draw_context();
int draw_context_count() noexcept;
// The display's view: exactly one root context while it is open, none when it is closed.
void reset_draw_context_stack(const draw_context& root);
void clear_draw_context_stack() noexcept;
// Pushes a copy of the current context mapped from the box spanned by a and b to the box spanned by
// c and d, all four points in 1/256 local units.
void push_clip_box(const vector<int, 2>& a, const vector<int, 2>& b, const vector<int, 2>& c, const vector<int, 2>& d);

// ---- Drawing utilities on a copy of the current context (mode 0) ----
// A rectangle in 1/256 pixels, widened to whole pixels.
void fill_rect_fine(int x, int y, int width, int height, std::uint32_t color);
// Four edges 256 units wide inside a box in 1/256 pixels.
void outline_box_fine(const box<int, 2>& b, std::uint32_t color);
// A one-pixel opaque white outline inside the rectangle.
void draw_outline_rect(int x, int y, int width, int height);
void fill_box(const box<int, 2>& b, std::uint32_t color);
box<int, 2> current_clip_box();

// Nearest integers, halves away from zero; infinite or NaN components raise Boost.Math's
// rounding_error, as do components outside the int range.
vector<int, 2> iround(const vector<float, 2>& v);

}  // namespace fenmoor::glasswing
