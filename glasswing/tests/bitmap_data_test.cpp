// Pixel stores: sharing, copy-on-write, lazy allocation, transparency flags, native bitmaps, the
// transformed-copy cache and the array utilities.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "glasswing/bitmap.hpp"
#include "glasswing/pixel.hpp"

namespace fenmoor::glasswing {
namespace {

pixel_array array_of(const box<int, 2>& b, std::initializer_list<std::uint32_t> words) {
  pixel_array a(b);
  std::size_t i = 0;
  for (auto w : words) a.data()[i++] = w;
  return a;
}

struct counted_native : native_bitmap {
  static inline int alive = 0;
  explicit counted_native(bitmap_data* d) : native_bitmap(d, nullptr) { ++alive; }
  ~counted_native() override { --alive; }
};

TEST(bitmap_data, sizes_and_the_empty_store) {
  bitmap a, b(0, 7);
  EXPECT_EQ(a.data(), b.data());  // both share the empty store
  EXPECT_EQ(a.size(), (vector<int, 2>{0, 0}));
  EXPECT_TRUE(a.data()->is_opaque());

  bitmap c(vector<int, 2>{0, 7});  // a private store of 0 x 7 without pixels
  EXPECT_NE(c.data(), a.data());
  EXPECT_EQ(c.size(), (vector<int, 2>{0, 7}));
  EXPECT_TRUE(c.data()->pixels.empty());

  bitmap d(4, 2);
  EXPECT_TRUE(d.data()->pixels.empty());
  EXPECT_TRUE(d.data()->light_pixels.empty());
  d.fill_rect(0x00FF0000, std::optional<box<int, 2>>(box<int, 2>{{0, 0}, {1, 1}}), draw_state());
  ASSERT_EQ(d.data()->pixels.size(), 8u);
  EXPECT_EQ(d.data()->pixels(0, 0), 0x00FF0000u);
  EXPECT_EQ(d.data()->pixels(3, 1), transparent_pixel);
  EXPECT_EQ(d.data()->light_pixels(3, 1), 0u);
}

TEST(bitmap_data, copy_on_write_leaves_the_other_handle_alone) {
  bitmap a = bitmap::from_pixels(array_of({{0, 0}, {2, 1}}, {0x00000001, 0xFF000000}));
  EXPECT_FALSE(a.data()->is_opaque());  // scans and caches the flags
  bitmap b = a;
  EXPECT_EQ(a.data(), b.data());
  EXPECT_EQ(a.data()->use_count(), 2u);
  b.fill_rect(0x00123456, std::optional<box<int, 2>>(), draw_state());
  EXPECT_NE(a.data(), b.data());
  EXPECT_EQ(a.data()->pixels(1, 0), 0xFF000000u);
  EXPECT_EQ(a.data()->transparency_scanned, 1);
  EXPECT_FALSE(a.data()->is_opaque());
  EXPECT_EQ(b.data()->pixels(1, 0), 0x00123456u);
  EXPECT_TRUE(b.data()->is_opaque());
  EXPECT_EQ(b.data()->native(), nullptr);
  EXPECT_EQ(b.data()->transformed_count(), 0u);

  // A bitmap sharing the empty store gets a private, still empty one; the empty store is untouched.
  bitmap e;
  bitmap_data* empty = e.data();
  e.make_unique();
  EXPECT_NE(e.data(), empty);
  EXPECT_TRUE(e.data()->pixels.empty());
  EXPECT_TRUE(bitmap().data()->pixels.empty());
}

TEST(bitmap_data, transparency_flags) {
  bitmap a = bitmap::from_pixels(array_of({{0, 0}, {2, 1}}, {0, 0xFF000000}));
  EXPECT_FALSE(a.data()->is_opaque());
  EXPECT_FALSE(a.data()->has_translucency());
  bitmap b = bitmap::from_pixels(array_of({{0, 0}, {2, 1}}, {0, 0x80404040}));
  EXPECT_FALSE(b.data()->is_opaque());
  EXPECT_TRUE(b.data()->has_translucency());
  bitmap c = bitmap::from_pixels(array_of({{0, 0}, {2, 1}}, {0, 0x00FFFFFF}));
  EXPECT_TRUE(c.data()->is_opaque());
  // Drawing rescans: a translucent fill over a transparent pixel makes the store translucent.
  draw_state half;
  half.alpha = 128;
  a.fill_rect(0x00FFFFFF, std::optional<box<int, 2>>(box<int, 2>{{1, 0}, {2, 1}}), half);
  EXPECT_EQ(a.data()->pixels(1, 0), 0x7F808080u);
  EXPECT_TRUE(a.data()->has_translucency());
}

TEST(bitmap_data, from_image_rebases_and_sets_the_hot_spot) {
  pixel_array a(box<int, 2>{{-3, -5}, {7, 5}});
  for (std::size_t i = 0; i < a.size(); ++i) a.data()[i] = static_cast<std::uint32_t>(i);
  const bitmap b = bitmap::from_image(a);
  EXPECT_EQ(b.size(), (vector<int, 2>{10, 10}));
  EXPECT_EQ(b.hot_spot(), (vector<int, 2>{3, 5}));
  EXPECT_EQ(b.data()->pixels.bounds(), (box<int, 2>{{0, 0}, {10, 10}}));
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(b.data()->pixels.data()[i], i);
  // from_pixels keeps the box.
  const bitmap c = bitmap::from_pixels(a);
  EXPECT_EQ(c.data()->pixels.bounds(), a.bounds());
  EXPECT_EQ(c.hot_spot(), (vector<int, 2>{0, 0}));
  EXPECT_TRUE(bitmap::from_image(pixel_array()).empty());
}

TEST(bitmap_data, native_bitmaps_link_and_release) {
  bitmap a(2, 2);
  bitmap_data& store = *a.data();
  // Without a native bitmap, releasing leaves the cache and links alone.
  store.transformed_pixels(pixel_transform(color_matrix::identity(), 128));
  EXPECT_EQ(store.transformed_count(), 1u);
  store.release_native_bitmap();
  EXPECT_EQ(store.transformed_count(), 1u);
  EXPECT_FALSE(store.linked());

  a.attach_native_bitmap(std::make_unique<counted_native>(&store));
  EXPECT_EQ(counted_native::alive, 1);
  EXPECT_TRUE(store.linked());
  bool found = false;
  bitmap_data& head = bitmap_data::native_bitmap_list();
  for (bitmap_data* p = head.next_linked(); p != &head; p = p->next_linked()) found |= p == &store;
  EXPECT_TRUE(found);
  a.attach_native_bitmap(std::make_unique<counted_native>(&store));  // replaces the old one
  EXPECT_EQ(counted_native::alive, 1);

  store.release_native_bitmap();
  EXPECT_EQ(counted_native::alive, 0);
  EXPECT_EQ(store.transformed_count(), 0u);
  EXPECT_FALSE(store.linked());

  {
    bitmap b(1, 1);
    b.attach_native_bitmap(std::make_unique<counted_native>(b.data()));
  }
  EXPECT_EQ(counted_native::alive, 0);  // destroying the store deletes its native bitmap
}

TEST(bitmap_data, transformed_copies) {
  bitmap a = bitmap::from_pixels(array_of({{0, 0}, {3, 1}}, {0x00FFFFFF, 0xFF000000, 0x80404040}));
  bitmap_data& s = *a.data();
  EXPECT_EQ(s.transformed_pixels(pixel_transform()).get(), &s.pixels);
  EXPECT_EQ(s.transformed_count(), 0u);

  const shared_pixels held_half = s.transformed_pixels(pixel_transform(color_matrix::identity(), 128));
  const pixel_array& half = *held_half;
  EXPECT_EQ(half.data()[0], 0x7F808080u);
  EXPECT_EQ(half.data()[1], 0xFF000000u);
  EXPECT_EQ(s.transformed_pixels(pixel_transform(color_matrix::identity(), 128)).get(), &half);  // reused
  s.transformed_pixels(pixel_transform(color_matrix::identity(), 100));
  EXPECT_EQ(s.transformed_count(), 2u);

  // An offset is scaled by the pixel's alpha: opaque pixels get full red, transparent ones none.
  color_matrix red_offset = color_matrix::identity();
  red_offset.m[0] = 0;
  red_offset.m[3] = 255;
  const pixel_array& red = *s.transformed_pixels(pixel_transform(red_offset, 255));
  EXPECT_EQ(red.data()[0], 0x00FFFFFFu);
  EXPECT_EQ(red.data()[1], 0xFF000000u);
  EXPECT_EQ(red.data()[2], 0x807F4040u);

  // A 0 x 0 store answers with its own (empty) pixels.
  bitmap_data& empty = *bitmap().data();
  EXPECT_EQ(empty.transformed_pixels(pixel_transform(red_offset, 3)).get(), &empty.pixels);
}

TEST(bitmap_data, a_pixel_change_drops_transformed_copies_without_a_native_bitmap) {
  bitmap a = bitmap::from_pixels(array_of({{0, 0}, {1, 1}}, {0x00FFFFFF}));
  const pixel_transform key(color_matrix::identity(), 128);
  EXPECT_EQ(a.data()->transformed_pixels(key)->data()[0], 0x7F808080u);
  a.fill_rect(0x00204060, std::optional<box<int, 2>>(), draw_state());
  EXPECT_EQ(a.data()->transformed_count(), 0u);
  EXPECT_EQ(a.data()->transformed_pixels(key)->data()[0], 0x7F102030u);
  a.clear(clear_color);
  EXPECT_EQ(a.data()->transformed_count(), 0u);
}

TEST(bitmap_data, recolouring_keeps_words_premultiplied) {
  // Rows that sum above 255 or go negative are clamped to 0..alpha per channel instead of spilling
  // into the neighbouring byte.
  const color_matrix loud(std::array<std::int16_t, 12>{255, 255, 255, 0, -255, 0, 0, 0, 0, 0, 0, 255});
  EXPECT_EQ(recolor_pixel(loud, 0x00808080), 0x00FF00FFu);
  EXPECT_EQ(recolor_pixel(loud, 0x80404040), 0x807F007Fu);
  EXPECT_EQ(recolor_pixel(loud, 0xFF000000), 0xFF000000u);
  // Within range nothing is clamped; quotients floor.
  const color_matrix half(std::array<std::int16_t, 12>{128, 0, 0, 0, 0, 128, 0, 0, 0, 0, 128, 0});
  EXPECT_EQ(recolor_pixel(half, 0x00FF0101), 0x00800000u);
}

// The definition itself: each channel floor((c0 R + c1 G + c2 B + c3 A) / 255) held within 0..A,
// the top byte kept. Extreme and negative coefficients, every word kind, runs of equal words.
TEST(bitmap_data, recoloured_copies_follow_the_floored_formula) {
  std::mt19937 rng(7);
  const auto reference = [](const color_matrix& m, std::uint32_t w) {
    const std::int32_t ch[4] = {static_cast<std::int32_t>(red_of(w)), static_cast<std::int32_t>(green_of(w)),
                                static_cast<std::int32_t>(blue_of(w)), static_cast<std::int32_t>(alpha_of(w))};
    std::uint32_t out = w & 0xFF000000u;
    for (int row = 0; row < 3; ++row) {
      std::int64_t sum = 0;
      for (int c = 0; c < 4; ++c) sum += std::int64_t{m.at(row, c)} * ch[c];
      const std::int64_t q = sum >= 0 ? sum / 255 : -((-sum + 254) / 255);
      out |= static_cast<std::uint32_t>(std::clamp<std::int64_t>(q, 0, ch[3])) << (16 - 8 * row);
    }
    return out;
  };
  for (int round = 0; round < 20; ++round) {
    std::array<std::int16_t, 12> k{};
    for (auto& v : k) {
      const unsigned pick = rng() % 4;
      v = static_cast<std::int16_t>(pick == 0 ? 32767 : pick == 1 ? -32768 : static_cast<int>(rng() % 1024) - 512);
    }
    const color_matrix m(k);
    pixel_array a(box<int, 2>{{0, 0}, {64, 16}});
    for (std::size_t i = 0; i < a.size(); ++i) {
      const std::uint32_t tt = rng() % 3 == 0 ? (rng() % 2) * 255 : rng() & 0xFF;
      const std::uint32_t alpha = 255 - tt;
      const auto channel = [&] { return alpha ? rng() % (alpha + 1) : 0u; };
      a.data()[i] = (i % 5 != 0 && i > 0) ? a.data()[i - 1] : (tt << 24 | channel() << 16 | channel() << 8 | channel());
    }
    const bitmap b = bitmap::from_pixels(a);
    const shared_pixels held = b.data()->transformed_pixels(pixel_transform(m, 255));
    const pixel_array& recoloured = *held;
    for (std::size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(recoloured.data()[i], reference(m, a.data()[i])) << "round " << round << " word " << i;
      ASSERT_EQ(recolor_pixel(m, a.data()[i]), reference(m, a.data()[i]));
    }
  }
}

// Copies are made in the arrays of copies dropped before (same element count, any shape): what
// such an array held before must never show. Each round drops the copies of a store of loud words,
// then copies a store of other words under another key, in another shape of the same count.
TEST(bitmap_data, a_copy_made_in_a_dropped_copys_array_shows_only_its_own_pixels) {
  const color_matrix dim(std::array<std::int16_t, 12>{100, 0, 0, 0, 0, 100, 0, 0, 0, 0, 100, 0});
  const color_matrix warm(std::array<std::int16_t, 12>{255, 0, 0, 40, 0, 200, 0, 0, 0, 0, 128, 0});
  struct case_t {
    const char* what;
    vector<int, 2> old_size, new_size;
    pixel_transform key;
  };
  pixel_transform mirrored(warm, 255);
  mirrored.mirror_x = 1;
  const case_t cases[] = {
      {"recoloured", {64, 32}, {64, 32}, pixel_transform(warm, 255)},
      {"another shape", {64, 32}, {32, 64}, pixel_transform(warm, 255)},
      {"faded", {16, 16}, {16, 16}, pixel_transform(color_matrix::identity(), 90)},
      {"recoloured and faded", {8, 8}, {4, 16}, pixel_transform(warm, 200)},
      {"mirrored", {32, 8}, {32, 8}, mirrored},
  };
  std::mt19937 rng(11);
  for (const case_t& c : cases) {
    {
      pixel_array loud(box<int, 2>{{0, 0}, c.old_size}, 0x00FFFFFFu);
      bitmap old = bitmap::from_pixels(loud);
      for (std::uint8_t alpha : {255, 128})  // two copies, so that spares of the count are at hand
        ASSERT_TRUE(old.data()->transformed_pixels(pixel_transform(dim, alpha)));
    }  // the store and its copies dropped
    pixel_array words(box<int, 2>{{0, 0}, c.new_size});
    for (std::size_t i = 0; i < words.size(); ++i)
      words.data()[i] = (i % 7 == 0) ? 0xFF000000u : (0x40u << 24 | (rng() & 0x3F3F3F));
    const bitmap b = bitmap::from_pixels(words);
    const shared_pixels held = b.data()->transformed_pixels(c.key);
    const pixel_array& got = *held;
    ASSERT_EQ(got.bounds(), words.bounds()) << c.what;
    for (int y = 0; y < c.new_size.y; ++y) {
      for (int x = 0; x < c.new_size.x; ++x) {
        std::uint32_t w = words(c.key.mirror_x ? c.new_size.x - 1 - x : x, y);
        if (!c.key.matrix.is_identity()) w = recolor_pixel(c.key.matrix, w);
        if (c.key.alpha != 255) w = scale_color(w, c.key.alpha);
        ASSERT_EQ(got(x, y), w) << c.what << " at " << x << ", " << y;
      }
    }
  }
}

TEST(bitmap_data, mirror_in_place) {
  pixel_array row3 = array_of({{0, 0}, {3, 1}}, {1, 2, 3});
  mirror_in_place(row3, 0);
  EXPECT_EQ(row3, array_of({{0, 0}, {3, 1}}, {3, 2, 1}));
  pixel_array row4 = array_of({{0, 0}, {4, 1}}, {1, 2, 3, 4});
  mirror_in_place(row4, 0);
  EXPECT_EQ(row4, array_of({{0, 0}, {4, 1}}, {4, 3, 2, 1}));
  pixel_array grid = array_of({{5, 5}, {7, 8}}, {1, 2, 3, 4, 5, 6});
  mirror_in_place(grid, 1);
  EXPECT_EQ(grid, array_of({{5, 5}, {7, 8}}, {5, 6, 3, 4, 1, 2}));
}

TEST(bitmap_data, downscale_image) {
  pixel_array a(box<int, 2>{{0, 0}, {5, 3}});
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) a(x, y) = (x == 4 || y == 2) ? 0xFFFFFFFF : static_cast<std::uint32_t>(4 * (x + 2 * y));
  const pixel_array half = downscale_image(a, 2);
  EXPECT_EQ(half.bounds(), (box<int, 2>{{0, 0}, {2, 1}}));  // column 4 and row 2 are not read
  EXPECT_EQ(half(0, 0), (0u + 4 + 8 + 12) / 4);
  EXPECT_EQ(half(1, 0), (8u + 12 + 16 + 20) / 4);

  const pixel_array one = array_of({{0, 0}, {1, 1}}, {0x12345678});
  EXPECT_EQ(downscale_image(one, 4), one);
  // Every byte is floored on its own, the transparency byte included.
  const pixel_array pair = array_of({{0, 0}, {2, 1}}, {0x00FF0000, 0xFF000000});
  EXPECT_EQ(downscale_image(pair, 2)(0, 0), 0x7F7F0000u);
  EXPECT_EQ(downscale_image(pair, 1), pair);
  EXPECT_TRUE(downscale_image(pixel_array(), 3).empty());
  EXPECT_THROW(downscale_image(pair, 0), data_error);

  // Halving and quartering arbitrary words, odd sizes included, equal the average of each block
  // worked out channel by channel.
  for (const auto& [w, h, f] : {std::array<int, 3>{7, 5, 2}, {64, 33, 2}, {2, 2, 2}, {9, 9, 4}, {3, 8, 3}}) {
    pixel_array src(box<int, 2>{{0, 0}, {w, h}});
    std::uint32_t state = 12345u + static_cast<std::uint32_t>(w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) src(x, y) = state = state * 1664525u + 1013904223u;
    const pixel_array got = downscale_image(src, f);
    ASSERT_EQ(got.bounds(), (box<int, 2>{{0, 0}, {w / f, h / f}})) << w << "x" << h;
    for (int ty = 0; ty < h / f; ++ty)
      for (int tx = 0; tx < w / f; ++tx) {
        std::uint32_t want = 0;
        for (const int shift : {24, 16, 8, 0}) {
          std::uint32_t sum = 0;
          for (int i = 0; i < f; ++i)
            for (int j = 0; j < f; ++j) sum += (src(f * tx + j, f * ty + i) >> shift) & 0xFF;
          want |= (sum / static_cast<std::uint32_t>(f * f)) << shift;
        }
        ASSERT_EQ(got(tx, ty), want) << w << "x" << h << " / " << f << " at " << tx << "," << ty;
      }
  }
}

}  // namespace
}  // namespace fenmoor::glasswing
