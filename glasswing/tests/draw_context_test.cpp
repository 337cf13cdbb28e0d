// The draw context's mapping and clips, the stack with its fallback, and the drawing utilities.

#include <gtest/gtest.h>

#include <boost/math/policies/error_handling.hpp>

#include <cmath>
#include <limits>
#include <vector>

#include "glasswing/bitmap.hpp"
#include "glasswing/draw_context.hpp"

namespace fenmoor::glasswing {
namespace {

using fbox = box<float, 2>;
using fvec = vector<float, 2>;

// Records what reaches the target.
struct recording_target final : render_target {
  // One fill as the target received it: draw_context has by then mapped and clipped the area, so
  // the tests compare it in target pixels.
  struct fill_call {
    std::uint32_t color;
    std::optional<fbox> area;
    draw_state state;
  };
  struct draw_call {
    fbox destination, source;
    draw_state state;
  };
  // A context built on this target starts with the whole extent as its clip, so 320 and 200 are
  // the edges that the clipped boxes below stop at.
  vector<int, 2> extent{320, 200};
  std::vector<fill_call> fills;
  std::vector<draw_call> draws;

  using render_target::draw_bitmap;
  using render_target::fill_rect;
  void clear(int) override {}
  // Overriding one overload hides the base's others of that name, which the using-declarations
  // above bring back. The bitmap is not kept, only the boxes and the state.
  void draw_bitmap(const bitmap&, const fbox& d, const fbox& s, const draw_state& st) override {
    draws.push_back({d, s, st});
  }
  void fill_rect(std::uint32_t c, const std::optional<fbox>& a, const draw_state& st) override {
    fills.push_back({c, a, st});
  }
  void render_reflection(const box<int, 2>&, int) override {}
  void render_quad(const quad&, const bitmap*, const draw_state&) override {}
  void render_quad_clipped(const quad&, const bitmap*, const draw_state&, const box<int, 2>&) override {}
  void render_mesh(int, const quad_vertex*, int, const std::uint16_t*, const bitmap*, const draw_state&,
                   const box<int, 2>&) override {}
  void present() override {}
  vector<int, 2> size() const override { return extent; }
};

// Keeps the process-wide stack as the test found it.
struct stack_guard {
  // Emptied on construction and again on destruction, so counts in a test start at 0 and a failed
  // ASSERT that returns early leaves no contexts behind.
  stack_guard() { clear_draw_context_stack(); }
  ~stack_guard() { clear_draw_context_stack(); }
};

TEST(draw_context, mapping_translate_and_scale) {
  recording_target t;
  draw_context c(t);
  EXPECT_EQ(c.local_clip, (fbox{{0, 0}, {320, 200}}));
  EXPECT_EQ(c.to_target({10, 20}), (fvec{10, 20}));
  c.translate(fvec{5, 5});
  c.scale2();
  EXPECT_EQ(c.to_target({10, 20}), (fvec{25, 45}));
  // The clip goes through the inverse mapping: (0 - 5) / 2 = -2.5, (320 - 5) / 2 = 157.5 and (200
  // - 5) / 2 = 97.5.
  EXPECT_EQ(c.local_clip, (fbox{{-2.5f, -2.5f}, {157.5f, 97.5f}}));
  // Halving brings the factor back to 1 but leaves the translation alone: 10 + 5 = 15 and 20 + 5 =
  // 25.
  c.scale(boost::rational<int>(1, 2));
  EXPECT_EQ(c.to_target({10, 20}), (fvec{15, 25}));

  draw_context swapped(t);
  swapped.state.transposed = 1;
  swapped.scale_factor = {2, 3};
  swapped.translation = {100, 50};
  // Transposed, the factors cross over while the translation stays on the target's axes: x = 1 * 3
  // + 100 and y = 1 * 2 + 50.
  EXPECT_EQ(swapped.to_target({1, 1}), (fvec{103, 52}));
}

TEST(draw_context, clips_only_narrow) {
  recording_target t;
  draw_context c(t);
  c.clip(box<int, 2>{{400, 0}, {500, 10}});  // no overlap
  c.fill(0x00FFFFFF, 0);
  EXPECT_TRUE(t.fills.empty());
  // The unchecked fill skips the test for an empty clip, so the target itself is handed an empty
  // box.
  c.fill_unchecked(0x00FFFFFF, 0);
  ASSERT_EQ(t.fills.size(), 1u);
  EXPECT_TRUE(t.fills[0].area->empty());

  // A negative scale swaps the box's corners on its target axis.
  draw_context m(t);
  m.translate(fvec{100, 0});
  m.scale_factor.x = -1;
  m.clip(fbox{{10, 10}, {30, 20}});
  // x maps to 100 - x, so 10 becomes 90 and 30 becomes 70; the corners are put back in order, or
  // the box would count as empty.
  EXPECT_EQ(m.target_clip, (fbox{{70, 10}, {90, 20}}));
  EXPECT_EQ(m.local_clip, (fbox{{10, 10}, {30, 20}}));

  draw_context k(t);
  k.local_clip = {{-0.5f, 0.7f}, {10.9f, 20.2f}};
  // Corners are cut toward zero, not floored: -0.5 gives 0 where a floor would give -1.
  EXPECT_EQ(k.clip_box(), (box<int, 2>{{0, 0}, {10, 20}}));
}

TEST(draw_context, map_box) {
  recording_target t;
  draw_context c(t);
  const fvec far = c.to_target({100, 100});
  // The second box, in the new local coordinates, is laid over the first, in the old ones: the
  // factor is 100 / 50 = 2, and local (50, 50) lands where (100, 100) did.
  c.map_box(box<int, 2>{{0, 0}, {100, 100}}, box<int, 2>{{0, 0}, {50, 50}});
  EXPECT_EQ(c.scale_factor, (fvec{2, 2}));
  EXPECT_EQ(c.to_target({50, 50}), far);
  EXPECT_EQ(c.local_clip, (fbox{{0, 0}, {50, 50}}));

  // Equal sizes only translate: local (0, 0) of `to` lands on from's minimum.
  draw_context d(t);
  d.map_box(box<int, 2>{{10, 20}, {30, 40}}, box<int, 2>{{0, 0}, {20, 20}});
  EXPECT_EQ(d.to_target({0, 0}), (fvec{10, 20}));
  EXPECT_EQ(d.target_clip, (fbox{{10, 20}, {30, 40}}));
}

TEST(draw_context, blit_and_draw_send_clipped_boxes) {
  recording_target t;
  bitmap b(16, 8);
  b.set_hot_spot({4, 2});
  draw_context c(t);
  c.translate(fvec{310, 195});  // the bitmap reaches past the target's corner
  // Unclipped, the 16 x 8 bitmap would end at (326, 203). Six columns and three rows are cut from
  // the destination and from the source alike, which keeps the scale at one to one.
  c.blit(b, 3);
  ASSERT_EQ(t.draws.size(), 1u);
  EXPECT_EQ(t.draws[0].destination, (fbox{{310, 195}, {320, 200}}));
  EXPECT_EQ(t.draws[0].source, (fbox{{0, 0}, {10, 5}}));
  EXPECT_EQ(t.draws[0].state.mode, 3);
  // Unlike blit, draw puts the hot spot at the origin: 310 - 4 = 306 and 195 - 2 = 193, which
  // leaves 14 columns and 7 rows.
  c.draw(b);
  EXPECT_EQ(t.draws[1].destination, (fbox{{306, 193}, {320, 200}}));
  EXPECT_EQ(t.draws[1].source, (fbox{{0, 0}, {14, 7}}));
  // A source box that comes out empty draws nothing.
  c.translate(fvec{20, 0});
  c.blit(b, 0);
  EXPECT_EQ(t.draws.size(), 2u);
}

TEST(draw_context, colour_transforms_compose_in_front) {
  recording_target t;
  draw_context c(t);
  const color_matrix a(std::array<std::int16_t, 12>{128, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0});
  const color_matrix b(std::array<std::int16_t, 12>{255, 0, 0, 10, 0, 0, 0, 0, 0, 0, 255, 0});
  // The first argument goes to unlit and the second to lit. The two matrices do not commute, so a
  // product taken in the wrong order would show.
  c.transform_colors(a, b);
  c.transform_colors(b, a);
  EXPECT_EQ(c.state.unlit, b * a);
  EXPECT_EQ(c.state.lit, a * b);
}

TEST(draw_context_stack, fallback_and_push_pop) {
  stack_guard guard;
  EXPECT_EQ(pop_draw_context(), 0);
  const draw_context fallback = current_draw_context();
  EXPECT_EQ(fallback.target, &null_render_target::instance());
  EXPECT_EQ(fallback.scale_factor, (fvec{0, 0}));
  EXPECT_EQ(fallback.local_clip, (fbox{}));
  fill_box(box<int, 2>{{0, 0}, {10, 10}}, 0x00FFFFFF);  // draws nothing, anywhere
  EXPECT_EQ(null_render_target::instance().size(), (vector<int, 2>{0, 0}));

  recording_target t;
  push_draw_context(draw_context(t));
  // Coordinates are in 256ths of a pixel: 256 / 256 = 1, 512 / 256 = 2, 2560 / 256 = 10 and 1280 /
  // 256 = 5. The narrowed context is a stack entry of its own and needs its own pop.
  push_clip_box({256, 512}, {2560, 1280}, {256, 512}, {2560, 1280});  // the usual narrowing
  EXPECT_EQ(draw_context_count(), 2);
  EXPECT_EQ(current_clip_box(), (box<int, 2>{{1, 2}, {10, 5}}));
  fill_box(box<int, 2>{{0, 0}, {100, 100}}, 0x00123456);
  ASSERT_EQ(t.fills.size(), 1u);
  EXPECT_EQ(*t.fills[0].area, (fbox{{1, 2}, {10, 5}}));
  // The result is the number of contexts left, not the number before the pop.
  EXPECT_EQ(pop_draw_context(), 1);
  EXPECT_EQ(pop_draw_context(), 0);
}

TEST(draw_context_stack, fine_rectangles_and_outlines) {
  stack_guard guard;
  recording_target t;
  push_draw_context(draw_context(t));
  fill_rect_fine(-1, 0, 2, 256, 0x00FF0000);  // widened to (-1, 0)-(1, 1), cut to the target
  ASSERT_EQ(t.fills.size(), 1u);
  EXPECT_EQ(*t.fills[0].area, (fbox{{0, 0}, {1, 1}}));
  fill_rect_fine(0, 0, 0, 256, 0);  // empty
  EXPECT_EQ(t.fills.size(), 1u);
  t.fills.clear();
  draw_outline_rect(5, 6, 1, 1);
  EXPECT_EQ(t.fills.size(), 4u);  // the one pixel, four times
  for (const auto& f : t.fills) EXPECT_EQ(*f.area, (fbox{{5, 6}, {6, 7}}));
  t.fills.clear();
  outline_box_fine(box<int, 2>{{256, 256}, {256 * 5, 256 * 4}}, 7);
  ASSERT_EQ(t.fills.size(), 4u);
  // The order is top, bottom, left, right. The side strips run the full height, so each corner
  // pixel is filled twice.
  EXPECT_EQ(*t.fills[0].area, (fbox{{1, 1}, {5, 2}}));
  EXPECT_EQ(*t.fills[1].area, (fbox{{1, 3}, {5, 4}}));
  EXPECT_EQ(*t.fills[2].area, (fbox{{1, 1}, {2, 4}}));
  EXPECT_EQ(*t.fills[3].area, (fbox{{4, 1}, {5, 4}}));
  box<int, 2> fine{{-1, 0}, {1, 256}};
  // The minimum rounds down and the maximum up: -1 / 256 gives -1, 1 / 256 gives 1, and an exact
  // 256 gives 1 with no extra pixel.
  fine.outward_shift8();
  EXPECT_EQ(fine, (box<int, 2>{{-1, 0}, {1, 1}}));
}

TEST(draw_context_stack, draw_flipped_mirrors_through_the_context) {
  stack_guard guard;
  recording_target t;
  push_draw_context(draw_context(t));
  bitmap b(16, 8);
  bitmap::draw_flipped(b, {0, 0}, {16 * 256, 8 * 256}, 1, color_matrix::identity());
  ASSERT_EQ(t.draws.size(), 1u);
  EXPECT_EQ(t.draws[0].destination, (fbox{{0, 0}, {16, 8}}));
  EXPECT_EQ(t.draws[0].source, (fbox{{0, 0}, {16, 8}}));
  EXPECT_EQ(t.draws[0].state.mirror_x, 1);
  EXPECT_EQ(t.draws[0].state.mode, 0);
  // Flags 8 and 32 choose the blend mode; 16 draws fully lit.
  bitmap::draw_flipped(b, {256, 0}, {16 * 256, 8 * 256}, 8 | 16, color_matrix::diagonal(1, 2, 3));
  // The flags are bits that combine: here 8 sets the mode and 16 makes unlit equal to lit.
  EXPECT_EQ(t.draws[1].state.mode, 1);
  EXPECT_EQ(t.draws[1].state.unlit, t.draws[1].state.lit);
  EXPECT_EQ(t.draws[1].destination, (fbox{{1, 0}, {17, 8}}));
  bitmap::draw_flipped(b, {0, 0}, {16 * 256, 8 * 256}, 32, color_matrix::identity());
  EXPECT_EQ(t.draws[2].state.mode, 3);
  // A quarter turn swaps the footprint and passes the transposition on.
  bitmap::draw_flipped(b, {0, 0}, {16 * 256, 8 * 256}, 4, color_matrix::identity());  // size in the bitmap's own axes
  EXPECT_EQ(t.draws[3].destination, (fbox{{0, 0}, {8, 16}}));
  EXPECT_EQ(t.draws[3].state.transposed, 1);
  // Transposing alone is a reflection; one mirror with it makes a true rotation, so flag 4 sets
  // both.
  EXPECT_EQ(t.draws[3].state.mirror_y, 1);
  // A zero width draws nothing, so the count stays at 4.
  bitmap::draw_flipped(b, {0, 0}, {0, 256}, 0, color_matrix::identity());
  EXPECT_EQ(t.draws.size(), 4u);
}

TEST(draw_context, iround) {
  // Halves go away from zero, not to the nearest even number: 2.5 gives 3 and -0.5 gives -1.
  EXPECT_EQ(iround({0.5f, -0.5f}), (vector<int, 2>{1, -1}));
  EXPECT_EQ(iround({0.49f, -1.5f}), (vector<int, 2>{0, -2}));
  EXPECT_EQ(iround({2.5f, -2.5f}), (vector<int, 2>{3, -3}));
  // A value with no integer result throws, whichever component holds it.
  EXPECT_THROW(iround({std::numeric_limits<float>::quiet_NaN(), 0}), boost::math::rounding_error);
  EXPECT_THROW(iround({0, std::numeric_limits<float>::infinity()}), boost::math::rounding_error);
}

}  // namespace
}  // namespace fenmoor::glasswing
