/*
 * Maps local drawing coordinates to target pixels and hands the result to a render target. A
 * context keeps its clip twice: a change of the map rewrites the local clip into the new
 * coordinates and leaves the target clip alone, while clipping narrows both, so the two keep
 * describing the same area. One process-wide stack supplies the current context. The drawing
 * utilities take a copy of its top entry, change that copy and draw through it, so the stack stays
 * as it was; push_clip_box instead pushes its changed copy, which a later pop has to remove.
 */
#include "glasswing/draw_context.hpp"

#include <algorithm>
#include <vector>

#include <boost/math/special_functions/round.hpp>

#include "glasswing/bitmap.hpp"
#include "glasswing/pixel.hpp"

namespace fenmoor::glasswing {

namespace {

box<float, 2> to_floats(const box<int, 2>& b) noexcept { return to_float_box(b); }

// The negated comparisons make a NaN edge count as empty, which a plain min >= max would not.
bool empty_axis(const box<float, 2>& b) noexcept { return !(b.min.x < b.max.x) || !(b.min.y < b.max.y); }

}  // namespace

draw_context::draw_context() noexcept : target(&null_render_target::instance()), scale_factor{0.0f, 0.0f} {}

draw_context::draw_context(render_target& t) : target(&t) {
  const vector<int, 2> size = t.size();
  local_clip = target_clip = box<float, 2>{{0.0f, 0.0f}, {static_cast<float>(size.x), static_cast<float>(size.y)}};
}

// The scale stays indexed by the local axis even when the axes are swapped: local y then feeds
// target x through scale_factor.y. With translation (10, 20), scale (2, 3) and swapped axes, the
// point (1, 5) lands at (10 + 3 * 5, 20 + 2 * 1) = (25, 22).
vector<float, 2> draw_context::to_target(const vector<float, 2>& p) const noexcept {
  const vector<float, 2>& s = scale_factor;
  if (state.transposed) return {translation.x + s.y * p.y, translation.y + s.x * p.x};
  return {translation.x + s.x * p.x, translation.y + s.y * p.y};
}

// The clipped area stays where it is on the target, so its local coordinates move the other way: a
// clip of 0..100 becomes -10..90 when the origin moves by 10. The translation is kept in target
// pixels and therefore takes d multiplied by the scale.
void draw_context::translate(const vector<float, 2>& d) noexcept {
  local_clip.min -= d;
  local_clip.max -= d;
  const vector<float, 2>& s = scale_factor;
  if (state.transposed)
    translation += vector<float, 2>{s.y * d.y, s.x * d.x};
  else
    translation += vector<float, 2>{s.x * d.x, s.y * d.y};
}

void draw_context::translate(const vector<int, 2>& d) noexcept {
  translate(vector<float, 2>{static_cast<float>(d.x), static_cast<float>(d.y)});
}

box<float, 2> draw_context::target_rect(const vector<float, 2>& q, const vector<float, 2>& p) const noexcept {
  // Target x is fed by the x scale, or by the y scale when the axes are swapped; a negative scale
  // turns the box's maximum into the target minimum.
  const float feeds_x = state.transposed ? scale_factor.y : scale_factor.x;
  const float feeds_y = state.transposed ? scale_factor.x : scale_factor.y;
  // For example, with x scale -1 and translation 50 a local span 0..10 has the images q.x = 50 and
  // p.x = 40, and the result is 40..50 rather than an inverted box.
  box<float, 2> r;
  r.min.x = feeds_x < 0 ? p.x : q.x;
  r.max.x = feeds_x < 0 ? q.x : p.x;
  r.min.y = feeds_y < 0 ? p.y : q.y;
  r.max.y = feeds_y < 0 ? q.y : p.y;
  return r;
}

// The box is in local coordinates, so its corners go through the current map before they can
// narrow the target clip.
void draw_context::clip(const box<float, 2>& b) noexcept {
  local_clip = intersection(local_clip, b);
  target_clip = intersection(target_clip, target_rect(to_target(b.min), to_target(b.max)));
}

void draw_context::clip(const box<int, 2>& b) noexcept { clip(to_floats(b)); }

void draw_context::map_box(const box<float, 2>& from, const box<float, 2>& to) noexcept {
  if (to == from) return clip(from);
  // Boxes of equal size need only a shift, which also avoids the divisions below when both have a
  // zero side.
  if (to.width() == from.width() && to.height() == from.height()) {
    translate(from.min - to.min);
    return clip(to);
  }
  // From here on `to` needs sides that are not zero. For x, from 100..200 and to 0..50 give k = 2:
  // the origin moves by 100, the scale doubles, and a local clip of 100..200 becomes 0..100 and
  // then 0..50.
  const vector<float, 2> k{from.width() / to.width(), from.height() / to.height()};
  // This must come before the scale changes: the distance is in the old units, and translate
  // multiplies it by the scale it finds.
  translate(from.min - vector<float, 2>{k.x * to.min.x, k.y * to.min.y});
  scale_factor = {scale_factor.x * k.x, scale_factor.y * k.y};
  local_clip.min = {local_clip.min.x / k.x, local_clip.min.y / k.y};
  local_clip.max = {local_clip.max.x / k.x, local_clip.max.y / k.y};
  clip(to);
}

void draw_context::map_box(const box<int, 2>& from, const box<int, 2>& to) noexcept {
  map_box(to_floats(from), to_floats(to));
}

// A local unit now covers twice as many target pixels, so the same clipped area measures half as
// many units.
void draw_context::scale2() noexcept {
  scale_factor = {scale_factor.x * 2.0f, scale_factor.y * 2.0f};
  local_clip.min = {local_clip.min.x * 0.5f, local_clip.min.y * 0.5f};
  local_clip.max = {local_clip.max.x * 0.5f, local_clip.max.y * 0.5f};
}

// The factor must not be zero, since the clip is divided by it; a positive one also keeps the
// clip's minimum below its maximum.
void draw_context::scale(const boost::rational<int>& f) noexcept {
  const float g = static_cast<float>(f.numerator()) / static_cast<float>(f.denominator());
  scale_factor = {scale_factor.x * g, scale_factor.y * g};
  local_clip.min = {local_clip.min.x / g, local_clip.min.y / g};
  local_clip.max = {local_clip.max.x / g, local_clip.max.y / g};
}

// The operand order matters, because matrix products do not commute: the new matrix stands on the
// left.
void draw_context::transform_colors(const color_matrix& unlit, const color_matrix& lit) noexcept {
  state.unlit = unlit * state.unlit;
  state.lit = lit * state.lit;
}

box<int, 2> draw_context::clip_box() const noexcept {
  // Truncation toward zero of a float that fits; the clip of a real target always does.
  const auto t = [](float f) {
    // Only NaN differs from itself; converting it to int would be undefined, so it becomes 0.
    if (!(f == f)) return 0;
    // The bound is the largest float below 2^31, so the conversion cannot overflow.
    return static_cast<int>(std::clamp(f, -2147483520.0f, 2147483520.0f));
  };
  return {{t(local_clip.min.x), t(local_clip.min.y)}, {t(local_clip.max.x), t(local_clip.max.y)}};
}

// With the corner at the local origin, local coordinates are also source pixels, so the local clip
// cuts the source just as the target clip cuts the destination. A bitmap 32 wide at scale 2 and
// translation 0, under a local clip 8..100 (target 16..200), draws source 8..32 into destination
// 16..64.
void draw_context::blit(const bitmap& b, int mode) const {
  const float w = static_cast<float>(b.width()), h = static_cast<float>(b.height());
  const box<float, 2> destination = intersection(target_rect(to_target({0.0f, 0.0f}), to_target({w, h})), target_clip);
  box<float, 2> source;
  source.min.x = local_clip.min.x >= 0 ? local_clip.min.x : 0.0f;
  source.min.y = local_clip.min.y >= 0 ? local_clip.min.y : 0.0f;
  source.max.x = std::min(w, local_clip.max.x);
  source.max.y = std::min(h, local_clip.max.y);
  if (empty_axis(source)) return;
  draw_state s = state;
  s.mode = mode;
  target->draw_bitmap(b, destination, source, s);
}

void draw_context::draw(const bitmap& b, int mode) const {
  draw_context moved = *this;
  const vector<int, 2>& hot = b.hot_spot();
  moved.translate(vector<float, 2>{-static_cast<float>(hot.x), -static_cast<float>(hot.y)});
  moved.blit(b, mode);
}

// Written so that a NaN width or height fills nothing either.
void draw_context::fill(std::uint32_t color, int mode) const {
  if (!(local_clip.width() > 0) || !(local_clip.height() > 0)) return;
  fill_unchecked(color, mode);
}

// The top byte of a colour word is transparency, so the word 0 is opaque black.
void draw_context::fill_black() const { fill(0, blend_over); }

void draw_context::fill_unchecked(std::uint32_t color, int mode) const {
  draw_state s = state;
  s.mode = mode;
  target->fill_rect(color, std::optional<box<float, 2>>(target_clip), s);
}

// ---------------------------------------------------------------------------------------------
// The stack.

namespace {

struct context_stack {
  std::vector<draw_context> entries;

  void push(const draw_context& c) {
    // The reserve moves the entries before c is copied, so c must not refer to an entry of this
    // stack.
    if (entries.size() == entries.capacity()) {
      // A capacity of 10 grows to 16. From 0 or 1 the product rounds down to no growth at all,
      // hence the minimum of one more entry.
      const std::size_t grown = entries.capacity() * 8 / 5;
      entries.reserve(std::max(entries.size() + 1, grown));
    }
    entries.push_back(c);
  }
};

// Built on first use, so it is ready whenever a caller first needs it; the entries themselves are
// not locked.
context_stack& the_stack() {
  static context_stack stack;
  return stack;
}

}  // namespace

void push_draw_context(const draw_context& context) { the_stack().push(context); }

int pop_draw_context() noexcept {
  auto& entries = the_stack().entries;
  if (!entries.empty()) entries.pop_back();
  return static_cast<int>(entries.size());
}

draw_context current_draw_context() {
  const auto& entries = the_stack().entries;
  if (entries.empty()) return draw_context();
  return entries.back();
}

int draw_context_count() noexcept { return static_cast<int>(the_stack().entries.size()); }

void reset_draw_context_stack(const draw_context& root) {
  auto& entries = the_stack().entries;
  // The root is read after this, so it must not refer to an entry of the stack.
  entries.clear();
  the_stack().push(root);
}

void clear_draw_context_stack() noexcept { the_stack().entries.clear(); }

void push_clip_box(const vector<int, 2>& a, const vector<int, 2>& b, const vector<int, 2>& c, const vector<int, 2>& d) {
  const auto to_units = [](int v) {
    // The fraction is reduced before it becomes a float: 384 units are 3/2, so 1.5.
    const boost::rational<int> r(v, 256);
    return static_cast<float>(r.numerator()) / static_cast<float>(r.denominator());
  };
  // The two points may be any opposite corners; sorting each axis gives a box with its minimum
  // first.
  const auto span = [&](const vector<int, 2>& p, const vector<int, 2>& q) {
    return box<float, 2>{{to_units(std::min(p.x, q.x)), to_units(std::min(p.y, q.y))},
                         {to_units(std::max(p.x, q.x)), to_units(std::max(p.y, q.y))}};
  };
  draw_context context = current_draw_context();
  context.map_box(span(a, b), span(c, d));
  push_draw_context(context);
}

// ---------------------------------------------------------------------------------------------
// Utilities.

namespace {

// Whole pixels covering a span of 1/256 units: the minimum floored, the maximum ceiled.
int floor_pixel(std::int64_t v) { return static_cast<int>(v >> 8); }
// The shift rounds down, so negating before and after rounds up: 257 gives -257 >> 8 = -2 and so
// 2, while 256 gives exactly 1.
int ceil_pixel(std::int64_t v) { return static_cast<int>(-((-v) >> 8)); }

}  // namespace

void fill_rect_fine(int x, int y, int width, int height, std::uint32_t color) {
  // The sums are 64 bits wide so that a far corner beyond the int range does not wrap round and
  // look like an empty rectangle.
  const std::int64_t x1 = static_cast<std::int64_t>(x) + width, y1 = static_cast<std::int64_t>(y) + height;
  if (x1 <= x || y1 <= y) return;
  draw_context c = current_draw_context();
  // A span from 100 to 300 units covers pixels 0 and 1 and becomes the box 0..2.
  c.clip(box<int, 2>{{floor_pixel(x), floor_pixel(y)}, {ceil_pixel(x1), ceil_pixel(y1)}});
  c.fill(color, blend_over);
}

// The corners belong to two strips each. A strip that does not start on a whole pixel widens to
// two: one from 100 to 356 covers pixels 0 and 1.
void outline_box_fine(const box<int, 2>& b, std::uint32_t color) {
  const int w = b.width(), h = b.height();
  fill_rect_fine(b.min.x, b.min.y, w, 256, color);
  fill_rect_fine(b.min.x, b.max.y - 256, w, 256, color);
  fill_rect_fine(b.min.x, b.min.y, 256, h, color);
  fill_rect_fine(b.max.x - 256, b.min.y, 256, h, color);
}

void fill_box(const box<int, 2>& b, std::uint32_t color) {
  if (b.empty()) return;
  draw_context c = current_draw_context();
  c.clip(b);
  c.fill(color, blend_over);
}

void draw_outline_rect(int x, int y, int width, int height) {
  fill_box(box<int, 2>{{x, y}, {x + width, y + 1}}, opaque_white);
  fill_box(box<int, 2>{{x, y + height - 1}, {x + width, y + height}}, opaque_white);
  fill_box(box<int, 2>{{x, y}, {x + 1, y + height}}, opaque_white);
  fill_box(box<int, 2>{{x + width - 1, y}, {x + width, y + height}}, opaque_white);
}

box<int, 2> current_clip_box() { return current_draw_context().clip_box(); }

vector<int, 2> iround(const vector<float, 2>& v) { return {boost::math::iround(v.x), boost::math::iround(v.y)}; }

// Each flag changes the copied context's map, so the last change applied is the one nearest the
// bitmap: it is mirrored along its own axes first and turned afterwards. The state's mirror and
// transposed flags must change together with the scale's signs and axes, since the target gets
// only the state and the rectangles.
void bitmap::draw_flipped(const bitmap& b, const vector<int, 2>& position, const vector<int, 2>& size, int flags,
                          const color_matrix& m) {
  draw_context c = current_draw_context();
  c.transform_colors(m, m);
  if (size.x <= 0 || size.y <= 0) return;
  c.translate(vector<float, 2>{static_cast<float>(position.x) / 256.0f, static_cast<float>(position.y) / 256.0f});
  const float w = static_cast<float>(b.width()), h = static_cast<float>(b.height());
  if (flags & 4) {  // quarter turn
    // A clockwise turn: the origin goes to the right end of the turned picture, whose width is the
    // bitmap's height. Local y then runs leftwards and local x downwards, so the old clip's y
    // range becomes the new x range, and its x range, negated with the ends exchanged, the new y
    // range.
    c.translate(vector<float, 2>{h, 0.0f});
    c.state.mirror_y ^= 1;
    c.state.transposed ^= 1;
    c.scale_factor = {c.scale_factor.y, -c.scale_factor.x};
    const box<float, 2> l = c.local_clip;
    c.local_clip = {{l.min.y, -l.max.x}, {l.max.y, -l.min.x}};
  }
  if (flags & 1) {  // mirror left-right
    // The origin moves to the far edge and x then runs backwards, so the picture still fills 0..w.
    // Negating the clip exchanges its ends: -5..20 becomes -20..5.
    c.translate(vector<float, 2>{w, 0.0f});
    c.state.mirror_x ^= 1;
    c.scale_factor.x = -c.scale_factor.x;
    const float lo = c.local_clip.min.x;
    c.local_clip.min.x = -c.local_clip.max.x;
    c.local_clip.max.x = -lo;
  }
  if (flags & 2) {  // mirror top-bottom
    c.translate(vector<float, 2>{0.0f, h});
    c.state.mirror_y ^= 1;
    c.scale_factor.y = -c.scale_factor.y;
    const float lo = c.local_clip.min.y;
    c.local_clip.min.y = -c.local_clip.max.y;
    c.local_clip.max.y = -lo;
  }
  // Set after the turns and mirrors, so the size is measured along the bitmap's own axes, not the
  // target's.
  c.clip(box<float, 2>{{0.0f, 0.0f}, {static_cast<float>(size.x) / 256.0f, static_cast<float>(size.y) / 256.0f}});
  // Equal matrices make the result independent of the light: the picture is drawn with its lit
  // colours everywhere.
  if (flags & 16) c.state.unlit = c.state.lit;
  // When both are set, flag 8 wins over flag 32.
  c.draw(b, (flags & 8) ? blend_add : (flags & 32) ? blend_light_add : blend_over);
}

}  // namespace fenmoor::glasswing
