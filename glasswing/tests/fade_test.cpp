// Fades: a colour matrix or alpha that changes on every frame. The software driver recolours what it
// reads while drawing instead of making a recoloured copy of the whole bitmap per frame; the words
// drawn must be those that drawing from the copies gave, on every instruction set. The cache of
// recoloured copies stays within its byte budget however many keys a bitmap is drawn with. The
// middle frame of the screen fade is saved as "glasswing_fade.png" in the working folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "glasswing/bitmap.hpp"
#include "glasswing/bitmap_data.hpp"
#include "glasswing/display.hpp"
#include "glasswing/display_config.hpp"
#include "glasswing/draw_context.hpp"
#include "glasswing/pixel.hpp"
#include "glasswing/software/quads.hpp"
#include "glasswing/software/raster.hpp"
#include "glasswing/software/sw_driver.hpp"
#include "glasswing/tests/display_fixture.hpp"

namespace fenmoor::glasswing {
namespace {

namespace sw = software_driver;
using words = std::vector<std::uint32_t>;

// A premultiplied picture with opaque, clear and translucent pixels in runs, as art has them.
bitmap fade_test_picture(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  pixel_array a(box<int, 2>{{0, 0}, {w, h}});
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i % 7 != 0) {
      a.data()[i] = a.data()[i - 1 + (i == 0)];
      continue;
    }
    const unsigned pick = rng() % 4;
    const std::uint32_t alpha = pick == 0 ? 0 : pick == 1 ? 1 + rng() % 254 : 255;
    const auto channel = [&] { return alpha ? rng() % (alpha + 1) : 0u; };
    a.data()[i] = (255 - alpha) << 24 | channel() << 16 | channel() << 8 | channel();
  }
  return bitmap::from_pixels(a);
}

// The matrices of the fades the game draws, and extremes: a darkening, a tint, a whitening (offset scaled
// by alpha), a tinted fog, a cross-channel one with saturating and negative coefficients, none.
std::vector<color_matrix> fade_matrices() {
  return {color_matrix::diagonal(173, 173, 173),
          color_matrix::diagonal(255, 90, 0),
          color_matrix(std::array<std::int16_t, 12>{127, 0, 0, 127, 0, 127, 0, 127, 0, 0, 127, 127}),
          color_matrix(std::array<std::int16_t, 12>{200, 0, 0, 20, 0, 200, 0, 30, 0, 0, 200, 55}),
          color_matrix(std::array<std::int16_t, 12>{32767, -300, 90, 0, -32768, 255, 255, 10, 70, 60, 50, -40}),
          color_matrix::zero(),
          color_matrix::identity()};
}

std::vector<sw::kernel_isa> fade_isas() {
  std::vector<sw::kernel_isa> result;
  for (auto isa : {sw::kernel_isa::scalar, sw::kernel_isa::sse2, sw::kernel_isa::avx2})
    if (sw::kernel_isa_supported(isa)) result.push_back(isa);
  return result;
}

quad fade_quad(float x0, float y0, float x1, float y1, int u0, int v0, int u1, int v1) {
  const auto f = [](float p) { return static_cast<std::int32_t>(p * 65536); };
  return {quad_vertex{f(x0), f(y0), u0 << 16, v0 << 16}, quad_vertex{f(x1), f(y0), u1 << 16, v0 << 16},
          quad_vertex{f(x1), f(y1), u1 << 16, v1 << 16}, quad_vertex{f(x0), f(y1), u0 << 16, v1 << 16}};
}

// Every mode and lighting case, unit, zoomed (spans longer than a piece of the recolouring), mirrored
// and turned quads, clipped and not: the words and light words drawn by recolouring while reading
// equal those drawn from the recoloured copies.
TEST(fade, recolouring_while_drawing_writes_the_words_of_the_recoloured_copies) {
  const sw::kernel_isa saved = sw::current_kernel_isa();
  const int w = 37, h = 23, stride = 700, rows = 40;
  const bitmap picture = fade_test_picture(w, h, 11);
  bitmap_data& store = *picture.data();
  std::mt19937 rng(5);
  words dest0(static_cast<std::size_t>(stride) * rows), light0(dest0.size());
  for (auto& x : dest0) x = rng() % 3 == 0 ? 0xFF000000u : rng() & 0x00FFFFFFu;
  for (auto& x : light0) x = rng() % 3 == 0 ? 0x00FFFFFFu : rng() & 0x00FFFFFFu;
  const quad quads[] = {
      fade_quad(3, 2, 3 + w, 2 + h, 0, 0, w, h),        // one texel per pixel
      fade_quad(1.5f, 1.25f, 690.5f, 38, 0, 0, w, h),   // zoomed: spans of 689 pixels
      fade_quad(40, 5, 40 + 2 * w, 5 + h, w, 0, 0, h),  // mirrored and stretched
      {quad_vertex{200 << 16, 3 << 16, 0, 0}, quad_vertex{260 << 16, 30 << 16, w << 16, 0},
       quad_vertex{230 << 16, 39 << 16, w << 16, h << 16}, quad_vertex{170 << 16, 20 << 16, 0, h << 16}},  // turned
  };
  const box<int, 2> clip{{10, 4}, {500, 33}};
  const std::vector<color_matrix> matrices = fade_matrices();
  words d_copy, l_copy, d_read, l_read;  // reused: the buffers are written once per case
  for (sw::kernel_isa isa : fade_isas()) {
    sw::set_kernel_isa(isa);
    for (std::uint8_t alpha : {std::uint8_t{255}, std::uint8_t{161}, std::uint8_t{0}}) {
      for (std::size_t mi = 0; mi < matrices.size(); ++mi) {
        if (alpha == 0 && mi != 1) continue;  // everything transparent: one matrix shows it
        const color_matrix& lit = matrices[mi];
        const color_matrix& other = matrices[(mi + 1) % matrices.size()];
        const shared_pixels lit_copy = store.transformed_pixels(pixel_transform(lit, alpha));
        const shared_pixels other_copy = store.transformed_pixels(pixel_transform(other, alpha));
        const sw::source_recolor lit_recolor(lit, alpha), other_recolor(other, alpha);
        for (int mode = 0; mode <= 6; ++mode) {
          const sw::source_kind kind = sw::classify_source(store, mode, alpha);
          // The light modes read one side only: the shaded case is the plain one there.
          for (int lighting = 0; lighting < (mode >= blend_light_add ? 2 : 3); ++lighting) {  // plain, mixed, shaded
            for (std::size_t qi = 0; qi < std::size(quads); ++qi) {
              for (const box<int, 2>* c : {static_cast<const box<int, 2>*>(nullptr), &clip}) {
                if (c && qi % 2 == 0) continue;  // clipped: the zoomed and the turned quad
                d_copy = dest0;
                l_copy = light0;
                d_read = dest0;
                l_read = light0;
                const std::uint32_t* unlit_copy = lighting == 2   ? nullptr
                                                  : lighting == 0 ? lit_copy->data()
                                                                  : other_copy->data();
                sw::render_textured_quad(d_copy.data(), l_copy.data(), stride, kind, mode, unlit_copy, lit_copy->data(),
                                         w, box<int, 2>{{0, 0}, {w, h}}, quads[qi], c);
                const std::uint32_t* own = store.pixels.data();
                const sw::source_recolor* unlit_recolor = lighting == 2   ? nullptr
                                                          : lighting == 0 ? &lit_recolor
                                                                          : &other_recolor;
                sw::render_textured_quad(d_read.data(), l_read.data(), stride, kind, mode,
                                         lighting == 2 ? nullptr : own, own, w, box<int, 2>{{0, 0}, {w, h}}, quads[qi],
                                         c, lit_recolor.is_identity() && lighting == 0 ? nullptr : unlit_recolor,
                                         lit_recolor.is_identity() ? nullptr : &lit_recolor);
                const std::string where = std::string(sw::kernel_isa_name(isa)) + " alpha " + std::to_string(alpha) +
                                          " matrix " + std::to_string(mi) + " mode " + std::to_string(mode) +
                                          " lighting " + std::to_string(lighting) + " quad " + std::to_string(qi) +
                                          (c ? " clipped" : "");
                ASSERT_EQ(d_copy, d_read) << where;
                ASSERT_EQ(l_copy, l_read) << where;
              }
            }
          }
        }
      }
    }
  }
  sw::set_kernel_isa(saved);
}

// Draws into bitmaps (one to one, scaled, mirrored, transposed and as quads) recolour what they read
// as screen draws do: a new matrix makes no copy, and the words and light words drawn equal those
// drawn once the copies exist.
TEST(fade, drawing_into_a_bitmap_recolours_while_drawing_as_its_copies_would) {
  const int w = 23, h = 17;
  const std::vector<color_matrix> matrices = fade_matrices();
  // A target with words and light of every kind; each call makes a store of its own.
  const auto target = [] {
    bitmap t = fade_test_picture(64, 48, 9);
    t.fill_rect(0x00C08040u, std::optional<box<int, 2>>(box<int, 2>{{0, 0}, {40, 48}}), [] {
      draw_state light;
      light.mode = blend_light_add;
      return light;
    }());
    return t;
  };
  struct draw_case {
    const char* name;
    void (*draw)(bitmap& onto, const bitmap& source, const draw_state& st);
  };
  const draw_case draws[] = {
      {"one to one",
       [](bitmap& onto, const bitmap& source, const draw_state& st) {
         onto.draw_bitmap(source, box<float, 2>{{30, 20}, {30 + w, 20 + h}}, box<float, 2>{{0, 0}, {w, h}}, st);
       }},
      {"turned quad",
       [](bitmap& onto, const bitmap& source, const draw_state& st) {
         onto.render_quad(
             quad{quad_vertex{20 << 16, 2 << 16, 0, 0}, quad_vertex{60 << 16, 20 << 16, w << 16, 0},
                  quad_vertex{40 << 16, 45 << 16, w << 16, h << 16}, quad_vertex{2 << 16, 25 << 16, 0, h << 16}},
             &source, st);
       }},
      // Scaled, mirrored and transposed draws walk the source by steps; a part of it, grown or shrunk.
      {"scaled up",
       [](bitmap& onto, const bitmap& source, const draw_state& st) {
         onto.draw_bitmap(source, box<float, 2>{{3, 5}, {60, 44}}, box<float, 2>{{2, 1}, {w - 3, h}}, st);
       }},
      {"scaled down",
       [](bitmap& onto, const bitmap& source, const draw_state& st) {
         onto.draw_bitmap(source, box<float, 2>{{30, 2}, {41, 12}}, box<float, 2>{{0, 0}, {w, h}}, st);
       }},
      {"mirrored",
       [](bitmap& onto, const bitmap& source, const draw_state& st) {
         draw_state mirrored = st;
         mirrored.mirror_x = true;
         onto.draw_bitmap(source, box<float, 2>{{30, 20}, {30 + w, 20 + h}}, box<float, 2>{{0, 0}, {w, h}}, mirrored);
         mirrored.mirror_x = false;
         mirrored.mirror_y = true;
         onto.draw_bitmap(source, box<float, 2>{{1, 1}, {1 + 2 * w, 1 + h}}, box<float, 2>{{0, 0}, {w, h}}, mirrored);
       }},
      {"transposed",
       [](bitmap& onto, const bitmap& source, const draw_state& st) {
         draw_state turned = st;
         turned.transposed = true;
         onto.draw_bitmap(source, box<float, 2>{{5, 4}, {5 + h, 4 + w}}, box<float, 2>{{0, 0}, {w, h}}, turned);
         turned.mirror_x = true;
         onto.draw_bitmap(source, box<float, 2>{{30, 10}, {60, 47}}, box<float, 2>{{1, 2}, {w, h - 1}}, turned);
       }},
  };
  for (const draw_case& d : draws) {
    for (std::uint8_t alpha : {std::uint8_t{255}, std::uint8_t{150}}) {
      for (std::size_t mi = 0; mi + 1 < matrices.size(); ++mi) {
        for (int mode : {0, 1, 2, 3, 6}) {
          for (int lighting = 0; lighting < 3; ++lighting) {  // plain, mixed, shaded
            draw_state st;
            st.mode = mode;
            st.alpha = alpha;
            st.lit = matrices[mi];
            st.unlit = lighting == 0 ? st.lit : lighting == 1 ? matrices[mi + 1] : color_matrix::zero();
            const std::string where = std::string(d.name) + " alpha " + std::to_string(alpha) + " matrix " +
                                      std::to_string(mi) + " mode " + std::to_string(mode) + " lighting " +
                                      std::to_string(lighting);
            const bitmap source = fade_test_picture(w, h, 21 + static_cast<unsigned>(mi));
            bitmap read = target(), copied = target();
            d.draw(read, source, st);
            EXPECT_EQ(source.data()->transformed_count(), 0u) << where;
            source.data()->transformed_pixels(pixel_transform(st.lit, alpha));
            source.data()->transformed_pixels(pixel_transform(st.unlit, alpha));
            d.draw(copied, source, st);
            ASSERT_TRUE(read.data()->pixels == copied.data()->pixels) << where;
            ASSERT_TRUE(read.data()->light_pixels == copied.data()->light_pixels) << where;
          }
        }
      }
    }
  }
}

// Each instruction set's recolouring against the per-word definition, over rows of every length
// around the vector widths, of premultiplied words and of any words at all (whose channels above
// their alpha the recolouring holds within it).
TEST(fade, recoloured_rows_follow_the_copy_formula) {
  const sw::kernel_isa saved = sw::current_kernel_isa();
  const bitmap picture = fade_test_picture(67, 1, 3);
  std::mt19937 rng(8);
  words any(67);
  for (auto& x : any) x = static_cast<std::uint32_t>(rng());
  for (const std::uint32_t* src : {static_cast<const std::uint32_t*>(picture.data()->pixels.data()),
                                   static_cast<const std::uint32_t*>(any.data())})
    for (sw::kernel_isa isa : fade_isas()) {
      sw::set_kernel_isa(isa);
      for (const color_matrix& m : fade_matrices()) {
        for (std::uint8_t alpha : {std::uint8_t{255}, std::uint8_t{200}, std::uint8_t{1}}) {
          const sw::source_recolor r(m, alpha);
          for (std::size_t n = 0; n <= 67; ++n) {
            words got(n);
            sw::recolor_words(got.data(), src, n, r);
            for (std::size_t i = 0; i < n; ++i) {
              std::uint32_t want = src[i];
              if (!m.is_identity()) want = recolor_pixel(m, want);
              if (alpha != 255) want = scale_color(want, alpha);
              ASSERT_EQ(got[i], want) << sw::kernel_isa_name(isa) << " n " << n << " word " << i;
            }
          }
        }
      }
    }
  sw::set_kernel_isa(saved);
}

TEST(fade, the_copy_cache_keeps_to_its_byte_budget) {
  const std::size_t saved = bitmap_data::transformed_budget();
  const std::size_t before = bitmap_data::transformed_bytes();
  const std::size_t budget = before + (std::size_t{1} << 20);
  bitmap_data::set_transformed_budget(budget);
  {
    // A long fade made of copies: one per step, 240 KiB each, 255 steps (60 MiB unbounded).
    const bitmap wide = fade_test_picture(1536, 40, 9);
    shared_pixels first;
    for (int step = 0; step < 255; ++step) {
      const shared_pixels copy =
          wide.data()->transformed_pixels(pixel_transform(color_matrix::diagonal(step, step, step), 255));
      if (step == 0) first = copy;
      EXPECT_LE(bitmap_data::transformed_bytes(), budget) << "step " << step;
    }
    EXPECT_LE(wide.data()->transformed_count(), 4u);
    // A copy dropped from the cache while a draw still holds it stays whole.
    EXPECT_EQ(first->data()[0], recolor_pixel(color_matrix::zero(), wide.data()->pixels.data()[0]));
    EXPECT_EQ((*first)(1535, 39), recolor_pixel(color_matrix::zero(), wide.data()->pixels(1535, 39)));
  }
  // A store that dies takes its copies with it.
  EXPECT_EQ(bitmap_data::transformed_bytes(), before);

  // Draws that recolour themselves get a copy only once they have recoloured many times its pixels.
  bitmap_data::start_frame();
  const bitmap small = fade_test_picture(16, 16, 4);
  const pixel_transform key(color_matrix::diagonal(90, 90, 90), 255);
  int draws = 0;
  while (!small.data()->reusable_transform(key, 64)) ++draws;
  EXPECT_EQ(draws, 63);  // 64 draws of 64 pixels: 16 times the 256 of the copy
  EXPECT_EQ(small.data()->transformed_count(), 1u);
  EXPECT_EQ(small.data()->reusable_transform(key, 64)->data()[5],
            recolor_pixel(key.matrix, small.data()->pixels.data()[5]));

  // Copies due in one frame past 256 x 256 pixels together: the next waits for a later frame (its
  // draws recolour as they read meanwhile), and a larger store gets none. Regions that come into
  // view together would otherwise pay for all their copies in one frame.
  {
    const bitmap first = fade_test_picture(128, 256, 5), second = fade_test_picture(128, 256, 6),
                 third = fade_test_picture(256, 256, 7);
    const std::size_t due = 16 * 256 * 256;  // more than any of them costs in recoloured pixels
    bitmap_data::start_frame();
    EXPECT_TRUE(first.data()->reusable_transform(key, due));
    EXPECT_TRUE(second.data()->reusable_transform(key, due)) << "half and half: within the frame's";
    EXPECT_FALSE(third.data()->reusable_transform(key, due)) << "the frame's copies are spent";
    bitmap_data::start_frame();
    const shared_pixels made = third.data()->reusable_transform(key, 1);
    ASSERT_TRUE(made) << "a new frame";
    EXPECT_EQ((*made)(200, 100), recolor_pixel(key.matrix, third.data()->pixels(200, 100)));
    EXPECT_EQ(
        first.data()->transformed_count() + second.data()->transformed_count() + third.data()->transformed_count(), 3u);
  }
  bitmap_data::set_transformed_budget(saved);
}

// A store larger than a frame's copies (a sprite sheet, of which a frame draws a cell) gets its
// copy a slice of rows per frame, within the frame's bound, for each key its draws keep using; once
// whole it is handed out and kept, equal to a copy made in one go, until the pixels change (also
// while it is being made).
TEST(fade, a_large_store_gets_its_copy_over_frames_and_keeps_it_until_its_pixels_change) {
  bitmap sheet = fade_test_picture(640, 128, 11);  // 81,920 pixels: more than 256 x 256
  const std::size_t due = 16 * 640 * 128;
  const pixel_transform lit(color_matrix::diagonal(200, 150, 90), 255);
  const pixel_transform faded(
      color_matrix(std::array<std::int16_t, 12>{127, 0, 0, 127, 0, 127, 0, 127, 0, 0, 127, 127}), 170);
  // What a copy made at once from the same pixels holds.
  const auto fresh = [&](const pixel_transform& key) {
    const bitmap same = bitmap::from_pixels(sheet.data()->pixels);
    return words(same.data()->transformed_pixels(key)->data(),
                 same.data()->transformed_pixels(key)->data() + 640 * 128);
  };
  const auto held = [](const shared_pixels& p) { return words(p->data(), p->data() + p->size()); };
  const bitmap small = fade_test_picture(64, 64, 12);

  bitmap_data::start_frame();
  EXPECT_FALSE(sheet.data()->reusable_transform(lit, due / 2)) << "not yet drawn enough";
  EXPECT_FALSE(sheet.data()->reusable_transform(lit, due)) << "due: a first slice";
  EXPECT_FALSE(sheet.data()->reusable_transform(faded, due)) << "the frame's copies are spent";
  EXPECT_FALSE(small.data()->reusable_transform(lit, 16 * 64 * 64)) << "the frame's copies are spent";
  bitmap_data::start_frame();
  const shared_pixels made = sheet.data()->reusable_transform(lit, 1);
  ASSERT_TRUE(made) << "the rest in the next frame";
  EXPECT_EQ(held(made), fresh(lit));
  EXPECT_FALSE(sheet.data()->reusable_transform(faded, 1)) << "its first slice, in the frame's room left";
  for (int frame = 0; frame < 3; ++frame) {
    bitmap_data::start_frame();
    EXPECT_EQ(sheet.data()->reusable_transform(lit, 1), made) << "kept";
  }
  shared_pixels other;
  for (int frame = 0; frame < 3 && !other; ++frame) {
    bitmap_data::start_frame();
    other = sheet.data()->reusable_transform(faded, 1);
  }
  ASSERT_TRUE(other);
  EXPECT_EQ(held(other), fresh(faded));
  EXPECT_EQ(sheet.data()->transformed_count(), 2u);

  // Pixels that change drop the copies; a copy being made starts again from the new pixels.
  sheet.data()->pixels(3, 2) ^= 0x00010101u;
  sheet.data()->pixels_changed();
  EXPECT_EQ(sheet.data()->transformed_count(), 0u);
  bitmap_data::start_frame();
  EXPECT_FALSE(sheet.data()->reusable_transform(lit, 1)) << "due again only once drawn enough";
  EXPECT_FALSE(sheet.data()->reusable_transform(lit, due)) << "a first slice, row 2 in it";
  sheet.data()->pixels(5, 2) ^= 0x00020202u;
  sheet.data()->pixels(600, 127) ^= 0x00020202u;
  sheet.data()->pixels_changed();
  shared_pixels again;
  for (int frame = 0; frame < 4 && !again; ++frame) {
    bitmap_data::start_frame();
    again = sheet.data()->reusable_transform(lit, due);
  }
  ASSERT_TRUE(again);
  EXPECT_EQ(held(again), fresh(lit));
  EXPECT_NE(held(made), fresh(lit)) << "a draw that holds the old copy keeps the old picture";
}

class fade_on_dummy : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(testing::use_video_driver("dummy")) << SDL_GetError();
    tallow::window_title = "Velloran Demo";
    tallow::display_config c;
    c.full_screen = 0;
    c.window_res = {320, 200};
    c.driver = "software";
    c.apply(false);
  }
  void TearDown() override { close_display(); }

  testing::display_environment environment_;
};

// A screen fade as the level view draws one: a lit, zoomed chunk bitmap under a brightness that
// changes on every frame, over an ambient light. No frame makes a copy, and every frame shows what
// drawing from the copy shows.
TEST_F(fade_on_dummy, a_screen_fade_makes_no_copies_and_shows_what_the_copies_showed) {
  auto* driver = dynamic_cast<software_driver::sw_display_impl*>(display_instance->driver());
  ASSERT_NE(driver, nullptr);
  const bitmap chunk = fade_test_picture(256, 96, 21);
  const std::size_t bytes_before = bitmap_data::transformed_bytes();
  const auto frame = [&](int step) {
    frame_target->clear(clear_color | clear_light_map);
    draw_context c = current_draw_context();
    c.fill(0x00B0A090, blend_light_over);
    c.state.unlit = color_matrix::zero();
    const int v = 255 - step;
    c.state.lit = color_matrix::diagonal(v, v, v);
    const box<int, 2> window = current_clip_box();
    c.translate(vector<int, 2>{window.min.x - 7, window.min.y + 3});
    c.scale(boost::rational<int>(7, 4));
    c.draw(chunk);
    return driver->color_buffer();
  };
  std::vector<std::pair<int, std::vector<std::uint32_t>>> kept;
  for (int step = 0; step < 255; ++step) {
    std::vector<std::uint32_t> shown = frame(step);
    present_frame();
    ASSERT_EQ(chunk.data()->transformed_count(), 0u) << "step " << step;
    if (step == 127) {
      // The zoomed picture fills most of the window, in many colours.
      std::vector<std::uint32_t> colours = shown;
      std::sort(colours.begin(), colours.end());
      EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 100);
    }
    if (step % 50 == 0 || step == 127) kept.emplace_back(step, std::move(shown));
  }
  EXPECT_EQ(bitmap_data::transformed_bytes(), bytes_before);
  for (const auto& [step, shown] : kept) {
    const int v = 255 - step;
    const shared_pixels copy = chunk.data()->transformed_pixels(pixel_transform(color_matrix::diagonal(v, v, v), 255));
    EXPECT_EQ(frame(step), shown) << "step " << step;
    if (step == 127) {
      EXPECT_TRUE(testing::write_png(capture_display(), "glasswing_fade.png"));
    }
  }
}

}  // namespace
}  // namespace fenmoor::glasswing
