/*
 * Checks integer vectors, half-open boxes and the 2-D arrays laid over boxes: how division rounds,
 * how boxes combine and are walked, and how array elements are placed, copied and resized. Many
 * tests loop over a table of inputs and expected results, and text_of puts the failing inputs into
 * the message. The array tests rest on the box behaviour tested before them, since numbered()
 * fills an array, and the resize test reads one back, by iterating over a box.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <ostream>
#include <sstream>
#include <vector>

#include "util/box.hpp"
#include "util/multi_array.hpp"
#include "util/vector.hpp"

namespace fenmoor {
namespace {

using v2 = vector<int, 2>;
using v3 = vector<int, 3>;
using b2 = box<int, 2>;
using b3 = box<int, 3>;

template <class T>
std::string text_of(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Floor rounds toward minus infinity and ceiling toward plus infinity, whatever the signs, unlike
// the built-in division, which truncates toward zero. So -257 / 256 gives -2 and -1, and 7 / -2 =
// -3.5 gives -4 and -3. The rows at INT_MAX and INT_MIN catch a version that adds to the dividend
// before dividing and so overflows.
TEST(geometry, floor_and_ceiling_division) {
  struct row { int a, d, floor, ceil; };
  const row rows[] = {
      {-1, 256, -1, 0},     {-256, 256, -1, -1}, {-257, 256, -2, -1}, {255, 256, 0, 1},
      {0, 256, 0, 0},       {1, 256, 0, 1},      {256, 256, 1, 1},    {257, 256, 1, 2},
      {-255, 256, -1, 0},   {7, -2, -4, -3},     {-7, -2, 3, 4},      {-7, 2, -4, -3},
      {INT_MAX, 256, 8388607, 8388608},          {INT_MIN, 256, -8388608, -8388608},
      {INT_MIN, 2048, -1048576, -1048576},       {INT_MIN, -2, 1073741824, 1073741824},
      {INT_MIN, 1, INT_MIN, INT_MIN},
      // The one quotient that does not fit wraps instead of being undefined.
      {INT_MIN, -1, INT_MIN, INT_MIN},           {5, -1, -5, -5},
  };
  for (const row& r : rows) {
    EXPECT_EQ(floor_div(r.a, r.d), r.floor) << r.a << " / " << r.d;
    EXPECT_EQ(ceil_div(r.a, r.d), r.ceil) << r.a << " / " << r.d;
  }
  // A zero divisor is reported as an exception by the scalar functions and by the vector operator
  // alike.
  EXPECT_THROW(floor_div(1, 0), std::domain_error);
  EXPECT_THROW(ceil_div(1, 0), std::domain_error);
  v2 v{1, 1};
  EXPECT_THROW(v /= 0, std::domain_error);
}

// Vector division floors each component, so -1 / 2 stays -1 instead of becoming 0.
TEST(geometry, vector_arithmetic_floors) {
  v2 a{-1, -1};
  a /= 2;
  EXPECT_EQ(a, (v2{-1, -1}));
  v2 b{3, -3};
  // By component: 3 / -2 = -1.5 floors to -2, and -3 / -2 = 1.5 floors to 1.
  b /= -2;
  EXPECT_EQ(b, (v2{-2, 1}));
  EXPECT_EQ((v2{-257, 511} / 256), (v2{-2, 1}));
  // The fixed-divisor forms must round like the general one for negative values too: -3 / 2 gives
  // -2, -9 / 8 gives -2 and -1 / 256 gives -1.
  EXPECT_EQ((v2{-3, 3}.floor_half()), (v2{-2, 1}));
  EXPECT_EQ((v2{-9, 9}.floor_eighth()), (v2{-2, 1}));
  EXPECT_EQ((v2{-1, 256}.floor_div256()), (v2{-1, 1}));
  EXPECT_EQ((v2{1, 2} + v2{10, 20} - v2{5, 5}), (v2{6, 17}));
  EXPECT_EQ((v2{2, 3} * v2{4, 5}), (v2{8, 15}));
  EXPECT_EQ((v2{2, 3} * 4), (v2{8, 12}));
  EXPECT_EQ(-(v3{1, -2, 3}), (v3{-1, 2, -3}));
  EXPECT_EQ((v3{-5, 5, 9} / 2), (v3{-3, 2, 4}));
  // x decides the order before y is looked at: 1 < 2 wins although 9 > 0.
  EXPECT_LT((v2{1, 9}), (v2{2, 0}));
  EXPECT_NE((v2{1, 2}), (v2{2, 1}));
  EXPECT_EQ(text_of(v2{-1, 2}), "(-1, 2)");
  EXPECT_EQ(text_of(v3{1, 2, 3}), "(1, 2, 3)");
}

// The minimum is the center less the floored half of the size, and the maximum is the minimum plus
// the size. Size 3 around 0 gives -1 to 2; size -3 halves to -2, which gives 2 down to -1.
TEST(geometry, box_construction_and_center) {
  struct row { v2 center, size, min, max; };
  const row rows[] = {
      {{0, 0}, {3, 3}, {-1, -1}, {2, 2}},
      {{0, 0}, {4, 4}, {-2, -2}, {2, 2}},
      {{0, 0}, {-3, -3}, {2, 2}, {-1, -1}},
      {{10, -10}, {5, 2}, {8, -11}, {13, -9}},
  };
  for (const row& r : rows) {
    const b2 b = b2::from_center_size(r.center, r.size);
    EXPECT_EQ(b.min, r.min) << text_of(r.size);
    EXPECT_EQ(b.max, r.max) << text_of(r.size);
  }
  EXPECT_TRUE(b2::from_center_size({0, 0}, {-3, -3}).empty());

  const b2 p = b2::from_position_size({1, 2}, {3, 4});
  EXPECT_EQ(p, (b2{{1, 2}, {4, 6}}));
  EXPECT_EQ(p.width(), 3);
  EXPECT_EQ(p.height(), 4);
  EXPECT_EQ(p.area(), 12);
  // 65536 * 65536 is 2^32, so the area has to be computed in a type wider than 32 bits.
  EXPECT_EQ((b2{{0, 0}, {65536, 65536}}.area()), 4294967296LL);
  // The midpoint is floored as well: 1.5 becomes 1 and -1.5 becomes -2, also for the inverted box.
  EXPECT_EQ((b2{{0, 0}, {3, 3}}.center()), (v2{1, 1}));
  EXPECT_EQ((b2{{-3, -3}, {0, 0}}.center()), (v2{-2, -2}));
  EXPECT_EQ((b2{{0, 0}, {-3, -3}}.center()), (v2{-2, -2}));
}

// The minimum corner belongs to the box and the maximum does not. One axis without extent is
// enough to make the whole box empty, however long the others are.
TEST(geometry, box_emptiness_and_containment_are_half_open) {
  const b2 b{{0, 0}, {2, 3}};
  EXPECT_FALSE(b.empty());
  EXPECT_TRUE(b.contains({0, 0}));
  EXPECT_TRUE(b.contains({1, 2}));
  EXPECT_FALSE(b.contains({2, 0}));
  EXPECT_FALSE(b.contains({0, 3}));
  EXPECT_FALSE(b.contains({-1, 0}));
  EXPECT_TRUE((b2{{0, 0}, {0, 5}}.empty()));
  EXPECT_TRUE((b2{{0, 0}, {5, -1}}.empty()));
  EXPECT_TRUE((b3{{0, 0, 0}, {1, 1, 0}}.empty()));
  EXPECT_FALSE((b3{{0, 0, 0}, {1, 1, 1}}.empty()));
}

TEST(geometry, box_translation_scaling_and_outward_division) {
  EXPECT_EQ((b2{{1, 2}, {3, 4}} + v2{10, 20}), (b2{{11, 22}, {13, 24}}));
  EXPECT_EQ((b2{{1, 2}, {3, 4}} - v2{1, 1}), (b2{{0, 1}, {2, 3}}));
  EXPECT_EQ((b2{{1, -2}, {3, 4}} * 256), (b2{{256, -512}, {768, 1024}}));

  // Outward division floors the minimum and ceils the maximum, so the result still covers all of
  // the input. For -1 to 1 divided by 256 that gives -1 to 1, where truncation would give 0 to 0
  // and lose the box.
  struct row { b2 in; int n; b2 out; };
  const row rows[] = {
      {{{-1, 0}, {1, 256}}, 256, {{-1, 0}, {1, 1}}},
      {{{-256, -257}, {257, 512}}, 256, {{-1, -2}, {2, 2}}},
      {{{-1, 1}, {2049, 4095}}, 2048, {{-1, 0}, {2, 2}}},
      {{{-9, 8}, {9, 16}}, 8, {{-2, 1}, {2, 2}}},
  };
  for (const row& r : rows) {
    // Divides a copy, because outward_div changes the box in place and the message needs the
    // input.
    b2 b = r.in;
    b.outward_div(r.n);
    EXPECT_EQ(b, r.out) << text_of(r.in) << " / " << r.n;
  }
  // The fixed-divisor variants follow the same rule; b is set anew before each call so that no
  // result feeds the next.
  b2 b{{-1, 0}, {1, 256}};
  EXPECT_EQ(b.outward_div256(), (b2{{-1, 0}, {1, 1}}));
  b = {{-1, 0}, {1, 256}};
  EXPECT_EQ(b.outward_shift8(), (b2{{-1, 0}, {1, 1}}));
  b = {{-2049, 0}, {1, 2048}};
  EXPECT_EQ(b.outward_div2048(), (b2{{-2, 0}, {1, 1}}));
  b = {{-9, 0}, {1, 8}};
  EXPECT_EQ(b.outward_div8(), (b2{{-2, 0}, {1, 1}}));
}

TEST(geometry, union_ignores_empty_operands) {
  const b2 a{{0, 0}, {2, 2}}, c{{5, -1}, {6, 1}};
  // One box has no width and the other is inverted. Merging corners blindly would let them stretch
  // the result: empty1 joined with c would start at x = 3 instead of 5.
  const b2 empty1{{3, 3}, {3, 9}}, empty2{{7, 7}, {1, 1}};
  struct row { b2 a, b, result; };
  const row rows[] = {
      {a, c, {{0, -1}, {6, 2}}},
      {empty1, c, c},
      {a, empty1, a},
      {empty1, empty2, empty2},  // both empty: the second operand, unchanged
      {empty2, empty1, empty1},
  };
  for (const row& r : rows) {
    EXPECT_EQ(r.a | r.b, r.result) << text_of(r.a) << " | " << text_of(r.b);
    EXPECT_EQ(box_union(r.a, r.b), r.result);
  }
  // A default box can start an accumulation without adding anything to the result.
  b2 acc{};
  acc |= a;
  acc |= c;
  EXPECT_EQ(acc, (b2{{0, -1}, {6, 2}}));
}

TEST(geometry, intersection) {
  const b2 a{{0, 0}, {4, 4}};
  // The larger minimum and the smaller maximum are taken on each axis: x runs from max(0, 2) to
  // min(4, 9), y from max(0, -1) to min(4, 3).
  EXPECT_EQ(intersection(a, b2{{2, -1}, {9, 3}}), (b2{{2, 0}, {4, 3}}));
  EXPECT_TRUE(intersects(a, b2{{3, 3}, {5, 5}}));
  EXPECT_FALSE(intersects(a, b2{{4, 0}, {5, 4}}));  // touching edges share no point
  EXPECT_TRUE((a & b2{{5, 5}, {6, 6}}).empty());
}

TEST(geometry, box_iteration_order) {
  std::vector<v2> seen;
  const b2 b{{0, 0}, {2, 2}};
  for (const v2& p : b) seen.push_back(p);
  EXPECT_EQ(seen, (std::vector<v2>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
  // The end is where a step from the last point (1, 1) lands: x wraps to the minimum and y moves
  // on to the maximum.
  EXPECT_EQ(*b.end(), (v2{0, 2}));
  auto it = b.begin();
  for (int i = 0; i < 4; ++i) ++it;
  EXPECT_EQ(it, b.end());

  // No width, no height and inverted. The first would be easy to get wrong, as its corners differ
  // in y and yet it has no points.
  for (const b2& e : {b2{{0, 0}, {0, 3}}, b2{{0, 0}, {3, 0}}, b2{{5, 5}, {2, 2}}}) {
    int n = 0;
    for ([[maybe_unused]] const v2& p : e) ++n;
    EXPECT_EQ(n, 0) << text_of(e);
  }

  // In three dimensions x still runs fastest and z slowest; y has the single value 1 - 1 = 0 here.
  std::vector<v3> cells;
  for (const v3& p : b3{{0, 0, 1}, {2, 1, 3}}) cells.push_back(p);
  EXPECT_EQ(cells, (std::vector<v3>{{0, 0, 1}, {1, 0, 1}, {0, 0, 2}, {1, 0, 2}}));
}

TEST(geometry, text_form) {
  std::ostringstream out;
  format_box(out, b2{{1, 2}, {3, 4}});
  EXPECT_EQ(out.str(), "(1:3, 2:4)");
  EXPECT_EQ(text_of(b2{{-5, 0}, {-1, 7}}), "(-5:-1, 0:7)");
  EXPECT_EQ(text_of(b3{{1, 3, 5}, {2, 4, 6}}), "(1:2, 3:4, 5:6)");
}

// The box is 4 wide, so a step in y skips 4 elements. The offset brings the minimum corner to
// index 0: -(2 * 1 + 3 * 4) = -14, and (5, 4) lands on 5 + 16 - 14 = 7, the last of the 8.
TEST(multi_array, strides_follow_the_box) {
  multi_array<unsigned int, 2> a(b2{{2, 3}, {6, 5}});
  EXPECT_EQ(a.size(), 8u);
  EXPECT_EQ(a.stride_x(), 1);
  EXPECT_EQ(a.stride_y(), 4);
  EXPECT_EQ(a.offset(), -14);
  EXPECT_EQ(a.index(2, 3), 0);
  EXPECT_EQ(a.index(5, 4), 7);
  for (unsigned int v : std::vector<unsigned int>(a.data(), a.data() + a.size())) EXPECT_EQ(v, 0u);
  a(5, 4) = 42;
  EXPECT_EQ(a.data()[7], 42u);
  EXPECT_EQ(a.at(v2{5, 4}), 42u);
  EXPECT_THROW(a.at(6, 4), std::out_of_range);
  EXPECT_THROW(a.at(1, 3), std::out_of_range);

  // Index origin outside the box, negative coordinates.
  multi_array<unsigned char, 2> n(b2{{-3, -2}, {-1, 0}}, 7);
  // The width is 2 and the offset 3 + 2 * 2 = 7, so (-2, -1) has index -2 - 2 + 7 = 3.
  EXPECT_EQ(n.index(-3, -2), 0);
  EXPECT_EQ(n.index(-2, -1), 3);
  EXPECT_EQ(n(-2, -1), 7);
}

TEST(multi_array, empty_and_unrepresentable_boxes) {
  // A box with max below min holds nothing, and its stored box agrees with that.
  multi_array<unsigned int, 2> inverted(b2{{0, 0}, {-2, -3}});
  EXPECT_TRUE(inverted.empty());
  EXPECT_EQ(inverted.bounds().area(), 0);
  // Only the inverted axis is pulled up to its minimum; y keeps its extent of 3.
  multi_array<unsigned int, 2> half(b2{{0, 0}, {-2, 3}});
  EXPECT_EQ(half.bounds(), (b2{{0, 0}, {0, 3}}));
  EXPECT_TRUE(half.empty());
  EXPECT_TRUE((multi_array<unsigned int, 2>().empty()));
  EXPECT_EQ((multi_array<unsigned int, 2>().bounds()), b2{});

  // The layout is 32-bit: a box whose offset does not fit is refused, not wrapped.
  EXPECT_THROW((multi_array<unsigned char, 2>(b2{{0, 100000}, {30000, 100001}})), std::length_error);
  // The width alone, 4294967295, exceeds an int, so the box is refused although it has no height.
  // The box before it holds just 30000 elements, but its offset would be -(100000 * 30000).
  EXPECT_THROW((multi_array<unsigned char, 2>(b2{{INT_MIN, 0}, {INT_MAX, 0}})), std::length_error);
}

// Gives each element a value that tells its position, (2, 1) being 1021. The base of 1000 keeps
// the values used here apart from the zero of cleared elements.
multi_array<unsigned int, 2> numbered(const b2& bounds) {
  multi_array<unsigned int, 2> a(bounds);
  for (const v2& p : bounds) a[p] = static_cast<unsigned int>(1000 + p.x * 10 + p.y);
  return a;
}

TEST(multi_array, copies_are_deep_and_moves_empty_the_source) {
  multi_array<unsigned int, 2> a = numbered({{1, 1}, {4, 3}});
  multi_array<unsigned int, 2> b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(b.offset(), a.offset());
  b(2, 2) = 0;
  EXPECT_EQ(a(2, 2), 1022u);
  EXPECT_NE(a, b);

  multi_array<unsigned int, 2> c = std::move(b);
  EXPECT_EQ(c(2, 2), 0u);
  // The state after a move is part of the contract: the source is empty and has the default box.
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.bounds(), b2{});

  // Copy onto another box: zero where the source has nothing.
  multi_array<unsigned int, 2> d(a, b2{{0, 0}, {3, 3}});
  // The boxes share x and y from 1 to 2; those points keep their values, and the source's column x
  // = 3 is dropped.
  EXPECT_EQ(d.bounds(), (b2{{0, 0}, {3, 3}}));
  EXPECT_EQ(d(0, 0), 0u);
  EXPECT_EQ(d(1, 1), 1011u);
  EXPECT_EQ(d(2, 2), 1022u);
  EXPECT_EQ(d(2, 0), 0u);
}

// The new box runs from (0, 0) to the target's maximum, with a negative maximum raised to 0. An
// element survives if it lies in the old box, the target and the new box; the others are zero.
TEST(multi_array, resize_keeps_the_overlap) {
  struct row { b2 from, to, expect_box; std::vector<v2> kept; };
  const row rows[] = {
      // Grows: everything kept, new box from (0, 0).
      {{{0, 0}, {2, 2}}, {{0, 0}, {3, 3}}, {{0, 0}, {3, 3}}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      // The target's minimum corner only limits what is kept.
      {{{0, 0}, {3, 3}}, {{1, 1}, {5, 2}}, {{0, 0}, {5, 2}}, {{1, 1}, {2, 1}}},
      // A source with negative coordinates and a target minimum below (0, 0): only points of
      // the new box are written.
      {{{-2, -2}, {2, 2}}, {{-5, -5}, {3, 3}}, {{0, 0}, {3, 3}}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      // A negative maximum leaves nothing.
      {{{0, 0}, {2, 2}}, {{-4, -4}, {-1, 5}}, {{0, 0}, {0, 5}}, {}},
      {{{0, 0}, {2, 2}}, {{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}, {}},
  };
  for (const row& r : rows) {
    const multi_array<unsigned int, 2> original = numbered(r.from);
    multi_array<unsigned int, 2> a = original;
    a.resize(r.to);
    EXPECT_EQ(a.bounds(), r.expect_box) << text_of(r.from) << " -> " << text_of(r.to);
    EXPECT_EQ(a.size(), static_cast<std::size_t>(a.bounds().area()));
    for (const v2& p : a.bounds()) {
      const bool kept = std::find(r.kept.begin(), r.kept.end(), p) != r.kept.end();
      // The original is read for kept points only, since other points of the new box may lie
      // outside it.
      EXPECT_EQ(a[p], kept ? original[p] : 0u) << text_of(p) << " in " << text_of(r.to);
    }
  }

  multi_array<unsigned int, 2> same = numbered({{0, 0}, {4, 4}});
  // The same data pointer shows that nothing was reallocated. As the box stays the same, the
  // target's minimum does not clear (0, 0) either.
  const unsigned int* before = same.data();
  same.resize({{2, 2}, {4, 4}});  // already (0, 0)-(4, 4): untouched
  EXPECT_EQ(same.data(), before);
  EXPECT_EQ(same(0, 0), 1000u);
}

// Elements keep their order in memory and only get new coordinates: (0, 0) now names the old (-2,
// -1), and (2, 1) the old (0, 0).
TEST(multi_array, set_bounds_moves_the_elements_to_another_box) {
  multi_array<unsigned int, 2> a = numbered({{-2, -1}, {1, 1}});
  a.set_bounds({{0, 0}, {3, 2}});
  EXPECT_EQ(a.offset(), 0);
  EXPECT_EQ(a(0, 0), 1000u - 20 - 1);
  EXPECT_EQ(a(2, 1), 1000u + 0 + 0);
  // A box of 4 elements cannot take over 6, and the refused call leaves the bounds as they were.
  EXPECT_THROW(a.set_bounds({{0, 0}, {2, 2}}), std::invalid_argument);
  EXPECT_EQ(a.bounds(), (b2{{0, 0}, {3, 2}}));
}

}  // namespace
}  // namespace fenmoor
