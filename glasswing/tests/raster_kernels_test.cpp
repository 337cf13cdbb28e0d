// Blend arithmetic of the software raster: golden words for every mode and lighting case, and every
// instruction set's loops against the scalar reference on random rows of every width.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "glasswing/color_matrix.hpp"
#include "glasswing/pixel.hpp"
#include "glasswing/software/raster.hpp"

namespace fenmoor::glasswing::software_driver {
namespace {

using words = std::vector<std::uint32_t>;

std::vector<kernel_isa> supported_isas() {
  std::vector<kernel_isa> result;
  for (auto isa : {kernel_isa::scalar, kernel_isa::sse2, kernel_isa::avx2})
    if (kernel_isa_supported(isa)) result.push_back(isa);
  return result;
}

struct isa_guard {
  kernel_isa saved = current_kernel_isa();
  ~isa_guard() { set_kernel_isa(saved); }
};

TEST(pixel_arithmetic, division_by_255_floors) {
  EXPECT_EQ(div255(255 * 255), 255u);
  EXPECT_EQ(div255(254 * 255 + 254), 254u);
  EXPECT_EQ(div255(254), 0u);
  for (std::uint32_t x : {0u, 1u, 255u, 256u, 65025u, 130050u, 0xFFFFFFFFu}) EXPECT_EQ(div255(x), x / 255) << x;
}

enum class lighting { plain, mixed, shaded };

struct golden_case {
  const char* name;
  int mode;
  lighting light_case;
  source_kind kind;
  std::uint32_t dest, light, unlit, lit;
  std::uint32_t want_dest, want_light;  // the colour and light words after the draw
};

// Words written by one pixel of each operation (the same in every pixel of a row).
const golden_case golden_cases[] = {
    // mode 0, plain
    {"over translucent onto white", 0, lighting::plain, source_kind::over, 0x00FFFFFF, 7, 0x80404040, 0x80404040,
     0x00C0C0C0, 7},
    {"over transparent keeps destination", 0, lighting::plain, source_kind::over, 0x12345678, 7, 0xFF000000, 0xFF000000,
     0x12345678, 7},
    {"over opaque replaces", 0, lighting::plain, source_kind::over, 0x12345678, 7, 0x00010203, 0x00010203, 0x00010203,
     7},
    {"over multiplies transparencies", 0, lighting::plain, source_kind::over, 0x80FF0000, 7, 0x80000000, 0x80000000,
     0x40800000, 7},
    {"copy", 0, lighting::plain, source_kind::copy, 0x12345678, 7, 0x00ABCDEF, 0x00ABCDEF, 0x00ABCDEF, 7},
    {"keyed skips transparent", 0, lighting::plain, source_kind::keyed, 0x12345678, 7, 0xFF000000, 0xFF000000,
     0x12345678, 7},
    {"keyed copies opaque", 0, lighting::plain, source_kind::keyed, 0x12345678, 7, 0x00ABCDEF, 0x00ABCDEF, 0x00ABCDEF,
     7},
    // mode 0, mixed: light 0 gives the unlit word, full light the lit word, others one division
    {"mixed copy unlit", 0, lighting::mixed, source_kind::copy, 0xFF000000, 0, 0x00102030, 0x00405060, 0x00102030, 0},
    {"mixed copy lit", 0, lighting::mixed, source_kind::copy, 0xFF000000, 0x00FFFFFF, 0x00102030, 0x00405060,
     0x00405060, 0x00FFFFFF},
    {"mixed copy floors", 0, lighting::mixed, source_kind::copy, 0xFF000000, 0x00808080, 0x00C8C8C8, 0x00646464,
     0x00959595, 0x00808080},
    {"mixed copy, top byte of light ignored", 0, lighting::mixed, source_kind::copy, 0, 0xAAFFFFFF, 0x00102030,
     0x00405060, 0x00405060, 0xAAFFFFFF},
    {"mixed keyed skips on unlit", 0, lighting::mixed, source_kind::keyed, 0x12345678, 0x00808080, 0xFF000000,
     0xFF000000, 0x12345678, 0x00808080},
    {"mixed over one division", 0, lighting::mixed, source_kind::over, 0x40444444, 0x00C4C4C4, 0x926C6C6C, 0x92666666,
     0x248E8E8E, 0x00C4C4C4},
    {"mixed over unlit", 0, lighting::mixed, source_kind::over, 0x00FFFFFF, 0, 0x80404040, 0x80202020, 0x00C0C0C0, 0},
    {"mixed over lit", 0, lighting::mixed, source_kind::over, 0x00FFFFFF, 0x00FFFFFF, 0x80404040, 0x80202020,
     0x00A0A0A0, 0x00FFFFFF},
    // mode 0, shaded
    {"shaded copy unlit is black", 0, lighting::shaded, source_kind::copy, 0x12345678, 0, 0, 0x00FFFFFF, 0, 0},
    {"shaded copy lit", 0, lighting::shaded, source_kind::copy, 0x12345678, 0x00FFFFFF, 0, 0x00ABCDEF, 0x00ABCDEF,
     0x00FFFFFF},
    {"shaded copy half", 0, lighting::shaded, source_kind::copy, 0, 0x00804020, 0, 0x00FFFFFF, 0x00804020, 0x00804020},
    {"shaded keyed skips on lit", 0, lighting::shaded, source_kind::keyed, 0x12345678, 0x00FFFFFF, 0, 0xFF000000,
     0x12345678, 0x00FFFFFF},
    {"shaded over one division", 0, lighting::shaded, source_kind::over, 0x00E0E0E0, 0x008E8E8E, 0, 0xF1070707,
     0x00D7D7D7, 0x008E8E8E},
    // mode 1
    {"add saturates", 1, lighting::plain, source_kind::over, 0x80F01010, 7, 0x00201010, 0x00201010, 0x00FF2020, 7},
    {"add of transparent makes opaque", 1, lighting::plain, source_kind::over, 0xFF000000, 7, 0xFF000000, 0xFF000000, 0,
     7},
    {"mixed add", 1, lighting::mixed, source_kind::over, 0, 0xAAFFFFFF, 0x00102030, 0x00405060, 0x00405060, 0xAAFFFFFF},
    {"shaded add, no light keeps channels", 1, lighting::shaded, source_kind::over, 0xFF010203, 0, 0, 0x00FFFFFF,
     0x00010203, 0},
    // mode 2
    {"subtract to zero", 2, lighting::plain, source_kind::over, 0x80080808, 7, 0x00102030, 0x00102030, 0, 7},
    {"subtract from white", 2, lighting::plain, source_kind::over, 0x00FFFFFF, 7, 0x00102030, 0x00102030, 0x00EFDFCF,
     7},
    {"mixed subtract", 2, lighting::mixed, source_kind::over, 0x00FFFFFF, 0x00FFFFFF, 0x00102030, 0x00010101,
     0x00FEFEFE, 0x00FFFFFF},
    {"shaded subtract", 2, lighting::shaded, source_kind::over, 0x00FFFFFF, 0x00FFFFFF, 0, 0x00102030, 0x00EFDFCF,
     0x00FFFFFF},
    // light modes: the unlit word alone, into the light buffer
    {"light add", 3, lighting::mixed, source_kind::over, 0x11111111, 0x00F01010, 0x00201010, 0x00FFFFFF, 0x11111111,
     0x00FF2020},
    {"light max", 4, lighting::mixed, source_kind::over, 0x11111111, 0xFF203010, 0x00102030, 0x00FFFFFF, 0x11111111,
     0x00203030},
    {"light subtract", 5, lighting::plain, source_kind::over, 0x11111111, 0x00FFFFFF, 0x00102030, 0x00102030,
     0x11111111, 0x00EFDFCF},
    {"light copy clears top byte", 6, lighting::plain, source_kind::copy, 0x11111111, 0x12345678, 0x00ABCDEF,
     0x00ABCDEF, 0x11111111, 0x00ABCDEF},
    {"light keyed", 6, lighting::plain, source_kind::keyed, 0x11111111, 0x12345678, 0xFF000000, 0xFF000000, 0x11111111,
     0x12345678},
    {"light over", 6, lighting::plain, source_kind::over, 0x11111111, 0x00FFFFFF, 0x80404040, 0x80404040, 0x11111111,
     0x00C0C0C0},
    // modes outside 0-6 draw nothing
    {"mode 7", 7, lighting::plain, source_kind::over, 0x11111111, 0x22222222, 0x00FFFFFF, 0x00FFFFFF, 0x11111111,
     0x22222222},
    {"mode -1", -1, lighting::plain, source_kind::over, 0x11111111, 0x22222222, 0x00FFFFFF, 0x00FFFFFF, 0x11111111,
     0x22222222},
};

// Blits a row of n identical pixels through blit_pixels and through the matching span kernel.
TEST(pixel_arithmetic, golden_words_for_every_mode_and_lighting_case) {
  isa_guard guard;
  for (kernel_isa isa : supported_isas()) {
    set_kernel_isa(isa);
    for (const golden_case& c : golden_cases) {
      for (std::uint32_t n : {1u, 19u}) {
        SCOPED_TRACE(std::string(c.name) + " isa " + kernel_isa_name(isa) + " n " + std::to_string(n));
        words dest(n, c.dest), light(n, c.light), unlit(n, c.unlit), lit(n, c.lit);
        const std::uint32_t* u = c.light_case == lighting::shaded  ? nullptr
                                 : c.light_case == lighting::plain ? lit.data()
                                                                   : unlit.data();
        blit_pixels(dest.data(), light.data(), static_cast<int>(n), c.kind, c.mode, u, lit.data(), static_cast<int>(n),
                    pack_pair(static_cast<int>(n), 1));
        EXPECT_EQ(dest, words(n, c.want_dest));
        EXPECT_EQ(light, words(n, c.want_light));
      }
    }
  }
}

// The span kernels compute the same words as the blits.
TEST(pixel_arithmetic, span_kernels_match_the_golden_words) {
  struct span_case {
    int mode;
    lighting light_case;
    source_kind kind;
    span_single_fn single;
    span_mixed_fn mixed;
    span_shaded_fn shaded;
  };
  const span_case spans[] = {
      {0, lighting::plain, source_kind::copy, textured_span_copy, nullptr, nullptr},
      {0, lighting::plain, source_kind::keyed, textured_span_keyed, nullptr, nullptr},
      {0, lighting::plain, source_kind::over, textured_span_over, nullptr, nullptr},
      {1, lighting::plain, source_kind::over, textured_span_add, nullptr, nullptr},
      {2, lighting::plain, source_kind::over, textured_span_subtract, nullptr, nullptr},
      {0, lighting::mixed, source_kind::copy, nullptr, textured_span_mixed_copy, nullptr},
      {0, lighting::mixed, source_kind::keyed, nullptr, textured_span_mixed_keyed, nullptr},
      {0, lighting::mixed, source_kind::over, nullptr, textured_span_mixed_over, nullptr},
      {1, lighting::mixed, source_kind::over, nullptr, textured_span_mixed_add, nullptr},
      {2, lighting::mixed, source_kind::over, nullptr, textured_span_mixed_subtract, nullptr},
      {0, lighting::shaded, source_kind::copy, nullptr, nullptr, textured_span_shaded_copy},
      {0, lighting::shaded, source_kind::keyed, nullptr, nullptr, textured_span_shaded_keyed},
      {0, lighting::shaded, source_kind::over, nullptr, nullptr, textured_span_shaded_over},
      {1, lighting::shaded, source_kind::over, nullptr, nullptr, textured_span_shaded_add},
      {2, lighting::shaded, source_kind::over, nullptr, nullptr, textured_span_shaded_subtract},
      {3, lighting::mixed, source_kind::over, textured_span_light_add, nullptr, nullptr},
      {4, lighting::mixed, source_kind::over, textured_span_light_max, nullptr, nullptr},
      {5, lighting::plain, source_kind::over, textured_span_subtract, nullptr, nullptr},
      {6, lighting::plain, source_kind::copy, textured_span_light_copy, nullptr, nullptr},
      {6, lighting::plain, source_kind::keyed, textured_span_light_keyed, nullptr, nullptr},
      {6, lighting::plain, source_kind::over, textured_span_light_over, nullptr, nullptr},
  };
  isa_guard guard;
  int checked = 0;
  for (kernel_isa isa : supported_isas()) {
    set_kernel_isa(isa);
    for (const golden_case& c : golden_cases) {
      for (const span_case& s : spans) {
        if (s.mode != c.mode || s.light_case != c.light_case || s.kind != c.kind) continue;
        const unsigned n = 13;
        words dest(n, c.dest), light(n, c.light), unlit(n, c.unlit), lit(n, c.lit);
        const bool light_mode = c.mode >= 3;
        std::uint32_t* d = light_mode ? light.data() : dest.data();
        const std::uint64_t start = 0, step = pack_pair(0x10000, 0);
        if (s.single) s.single(d, light_mode ? unlit.data() : lit.data(), 0, start, step, n);
        if (s.mixed) s.mixed(d, light.data(), unlit.data(), lit.data(), 0, start, step, n);
        if (s.shaded) s.shaded(d, light.data(), lit.data(), 0, start, step, n);
        EXPECT_EQ(dest, words(n, c.want_dest)) << c.name << " " << kernel_isa_name(isa);
        EXPECT_EQ(light, words(n, c.want_light)) << c.name << " " << kernel_isa_name(isa);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 30);
}

TEST(pixel_arithmetic, span_sampling_starts_half_a_step_in) {
  words src{0, 1, 2, 3, 4, 5, 6, 7};
  words dest(6, 99);
  textured_span_copy(dest.data(), src.data(), 8, pack_pair(0, 0), pack_pair(0x10000, 0), 6);
  EXPECT_EQ(dest, (words{0, 1, 2, 3, 4, 5}));
  textured_span_copy(dest.data(), src.data(), 8, pack_pair(0, 0), pack_pair(0x8000, 0), 6);
  EXPECT_EQ(dest, (words{0, 0, 1, 1, 2, 2}));
  // A negative odd half step floors: -0x8000 from 0x50000 is 0x48000, column 4.
  textured_span_copy(dest.data(), src.data(), 8, pack_pair(0x50000, 0), pack_pair(-0x10000, 0), 5);
  EXPECT_EQ(dest, (words{4, 3, 2, 1, 0, 2}));  // the sixth word is untouched
  // v walks rows through the stride.
  words grid{10, 11, 20, 21, 30, 31};
  words column(3, 0);
  textured_span_copy(column.data(), grid.data(), 2, pack_pair(0x10000, 0), pack_pair(0, 0x10000), 3);
  EXPECT_EQ(column, (words{11, 21, 31}));
  // A count of 0 writes nothing.
  textured_span_over(column.data(), grid.data(), 2, 0, 0, 0);
  EXPECT_EQ(column, (words{11, 21, 31}));
}

TEST(pixel_arithmetic, subtract_spans_walk_rectangles) {
  words dest(12, 0x00808080);
  words src{0x00010101, 0x00020202, 0xFF030303, 0x00040404};
  subtract_span(dest.data() + 1, 4, src.data(), 2, pack_pair(2, 2));
  EXPECT_EQ(dest, (words{0x00808080, 0x007F7F7F, 0x007E7E7E, 0x00808080, 0x00808080, 0x007D7D7D, 0x007C7C7C, 0x00808080,
                         0x00808080, 0x00808080, 0x00808080, 0x00808080}));
  words d2(4, 0xFF808080);
  subtract_color_span(d2.data(), 2, 0xFF101010, pack_pair(1, 2));
  EXPECT_EQ(d2, (words{0x00707070, 0xFF808080, 0x00707070, 0xFF808080}));
  subtract_color_span(d2.data(), 2, 0x00101010, pack_pair(0, 2));
  subtract_color_span(d2.data(), 2, 0x00101010, pack_pair(2, 0));
  EXPECT_EQ(d2, (words{0x00707070, 0xFF808080, 0x00707070, 0xFF808080}));
}

// ---------------------------------------------------------------------------------------------
// Every instruction set against the scalar reference on random premultiplied data.

struct random_words {
  std::mt19937 rng{12345};
  std::uint32_t byte() { return rng() & 0xFF; }
  // A premultiplied pixel of the given top byte.
  std::uint32_t pixel_with_top(std::uint32_t tt) {
    if (tt == 255) return 0xFF000000;
    const std::uint32_t a = 255 - tt;
    return (tt << 24) | ((byte() * (a + 1) >> 8) << 16) | ((byte() * (a + 1) >> 8) << 8) | (byte() * (a + 1) >> 8);
  }
  std::uint32_t top() {
    switch (rng() % 4) {
      case 0:
        return 0;
      case 1:
        return 255;
      default:
        return byte();
    }
  }
  std::uint32_t light() {
    switch (rng() % 6) {
      case 0:
        return 0;
      case 1:
        return 0x00FFFFFF;
      case 2:
        return rng() | 0x00FFFFFF;
      default:
        return rng();
    }
  }
  // Unlit and lit rows share their top bytes, as recoloured copies of one source do.
  void sources(words& u, words& l) {
    for (std::size_t i = 0; i < u.size(); ++i) {
      const std::uint32_t t = top();
      u[i] = pixel_with_top(t);
      l[i] = pixel_with_top(t);
    }
  }
  words any(std::size_t n) {
    words w(n);
    for (auto& x : w) x = rng();
    return w;
  }
  words lights(std::size_t n) {
    words w(n);
    for (auto& x : w) x = light();
    return w;
  }
};

TEST(pixel_arithmetic, every_instruction_set_matches_the_scalar_reference) {
  isa_guard guard;
  random_words r;
  const std::vector<std::size_t> widths = [] {
    std::vector<std::size_t> w;
    for (std::size_t i = 0; i <= 40; ++i) w.push_back(i);
    w.push_back(67);
    w.push_back(130);
    return w;
  }();
  const std::size_t rows = 3;
  for (kernel_isa isa : supported_isas()) {
    if (isa == kernel_isa::scalar) continue;
    for (std::size_t width : widths) {
      const std::size_t n = width * rows;
      words u(n + 1), l(n + 1);
      r.sources(u, l);
      const words dest0 = r.any(n + 1);
      // Mixed lights, and the flat light maps of a fully lit or wholly dark zone (whose
      // vectors take shortcuts), and lit runs among mixed lights.
      words runs = r.lights(n + 1);
      for (std::size_t i = 0; i < runs.size(); ++i)
        if ((i / 8) % 2 == 0) runs[i] = 0x00FFFFFF;
      const words light_maps[] = {r.lights(n + 1), words(n + 1, 0x00FFFFFFu), words(n + 1, 0u), runs};
      for (const words& light0 : light_maps)
        for (int mode = -1; mode <= 7; ++mode) {
          for (lighting lc : {lighting::plain, lighting::mixed, lighting::shaded}) {
            for (source_kind kind : {source_kind::over, source_kind::copy, source_kind::keyed}) {
              const std::uint32_t* up = lc == lighting::shaded ? nullptr : lc == lighting::plain ? l.data() : u.data();
              const auto run = [&](kernel_isa which, words& d, words& lt) {
                set_kernel_isa(which);
                blit_pixels(d.data(), lt.data(), static_cast<int>(width), kind, mode, up, l.data(),
                            static_cast<int>(width), pack_pair(static_cast<int>(width), static_cast<int>(rows)));
              };
              words d_ref = dest0, l_ref = light0, d_isa = dest0, l_isa = light0;
              run(kernel_isa::scalar, d_ref, l_ref);
              run(isa, d_isa, l_isa);
              ASSERT_EQ(d_ref, d_isa) << kernel_isa_name(isa) << " width " << width << " mode " << mode;
              ASSERT_EQ(l_ref, l_isa) << kernel_isa_name(isa) << " width " << width << " mode " << mode;
            }
          }
        }
    }
  }
}

// The lit rows (mixed and shaded, every blend mode that has them) place their vectors by the
// destination's alignment and take the row's ends whole, overlapping. Rows of every length up to a
// few vectors and longer, each buffer at its own offset from the vector alignment, under light maps
// of random words, of flat ambient light, and of lit and dark runs of random lengths.
TEST(pixel_arithmetic, lit_rows_match_the_reference_at_any_alignment_and_length) {
  isa_guard guard;
  random_words r;
  std::vector<std::size_t> widths;
  for (std::size_t w = 1; w <= 26; ++w) widths.push_back(w);
  for (std::size_t w : {31u, 32u, 33u, 63u, 100u, 257u}) widths.push_back(w);
  const auto light_map = [&r](int kind, std::size_t n) {
    words w = r.lights(n);
    if (kind == 1) w.assign(n, 0x00403060u);
    if (kind == 2) {
      for (std::size_t i = 0; i < n;) {
        const std::size_t run = 1 + r.rng() % 40;
        const std::uint32_t pick = r.rng() % 3;
        for (std::size_t k = i; k < i + run && k < n; ++k) w[k] = pick == 0 ? 0x00FFFFFFu : pick == 1 ? 0u : w[k];
        i += run;
      }
    }
    return w;
  };
  const std::size_t rows = 2, pad = 8;
  for (kernel_isa isa : supported_isas()) {
    if (isa == kernel_isa::scalar) continue;
    for (std::size_t width : widths) {
      const std::size_t n = width * rows + pad;
      for (int map = 0; map < 3; ++map) {
        // Each buffer on its own offset: destination, light, lit and unlit source.
        const std::size_t od = r.rng() % pad, ol = r.rng() % pad, os = r.rng() % pad;
        words u(n), l(n);
        r.sources(u, l);
        const words dest0 = r.any(n), light = light_map(map, n);
        for (int mode = 0; mode <= 2; ++mode) {
          for (lighting lc : {lighting::mixed, lighting::shaded}) {
            for (source_kind kind : {source_kind::over, source_kind::copy, source_kind::keyed}) {
              const auto run = [&](kernel_isa which, words& d) {
                set_kernel_isa(which);
                words lt = light;
                blit_pixels(d.data() + od, lt.data() + ol, static_cast<int>(width), kind, mode,
                            lc == lighting::shaded ? nullptr : u.data() + os, l.data() + os, static_cast<int>(width),
                            pack_pair(static_cast<int>(width), static_cast<int>(rows)));
                ASSERT_EQ(lt, light);
              };
              words d_ref = dest0, d_isa = dest0;
              run(kernel_isa::scalar, d_ref);
              run(isa, d_isa);
              ASSERT_EQ(d_ref, d_isa) << kernel_isa_name(isa) << " width " << width << " mode " << mode << " map "
                                      << map << " offsets " << od << " " << ol << " " << os
                                      << (lc == lighting::shaded ? " shaded" : " mixed");
            }
          }
        }
      }
    }
  }
}

// A bitmap drawn into itself with light: the shaded row then reads words that the same draw may
// already have written. Wherever the source lies at least a vector away from the destination (ahead
// of it, or behind it), every instruction set reads and writes what the word-by-word reference does.
TEST(pixel_arithmetic, a_shaded_row_drawn_from_its_own_buffer_reads_what_the_reference_reads) {
  isa_guard guard;
  random_words r;
  const std::size_t width = 70, size = 3 * width;
  words u(size), l(size);
  r.sources(u, l);
  const words light = r.lights(size);
  for (kernel_isa isa : supported_isas()) {
    if (isa == kernel_isa::scalar) continue;
    for (std::ptrdiff_t shift : {1, 5, 8, 13, 40, -8, -13, -40}) {
      for (int mode = 0; mode <= 2; ++mode) {
        const auto run = [&](kernel_isa which, words& d) {
          set_kernel_isa(which);
          words lt = light;
          std::uint32_t* dest = d.data() + width;
          blit_pixels(dest, lt.data() + width, static_cast<int>(width), source_kind::over, mode, nullptr, dest + shift,
                      static_cast<int>(width), pack_pair(static_cast<int>(width), 1));
        };
        words d_ref = l, d_isa = l;
        run(kernel_isa::scalar, d_ref);
        run(isa, d_isa);
        ASSERT_EQ(d_ref, d_isa) << kernel_isa_name(isa) << " shift " << shift << " mode " << mode;
      }
    }
  }
}

// A kernel call's words over dest0, made with the scalar kernels and with the instruction set's: equal.
template <class Call>
void expect_as_scalar(kernel_isa isa, const words& dest0, Call call, const std::string& what) {
  words d_ref = dest0, d_isa = dest0;
  set_kernel_isa(kernel_isa::scalar);
  call(d_ref);
  set_kernel_isa(isa);
  call(d_isa);
  ASSERT_EQ(d_ref, d_isa) << kernel_isa_name(isa) << " " << what;
}

TEST(pixel_arithmetic, span_kernels_of_every_instruction_set_match_the_reference) {
  isa_guard guard;
  random_words r;
  const int src_w = 37, src_h = 23;
  words u(src_w * src_h), l(src_w * src_h);
  r.sources(u, l);
  const span_single_fn singles[] = {textured_span_copy,      textured_span_keyed,      textured_span_over,
                                    textured_span_add,       textured_span_subtract,   textured_span_light_add,
                                    textured_span_light_max, textured_span_light_copy, textured_span_light_keyed,
                                    textured_span_light_over};
  const span_mixed_fn mixeds[] = {textured_span_mixed_copy, textured_span_mixed_keyed, textured_span_mixed_over,
                                  textured_span_mixed_add, textured_span_mixed_subtract};
  const span_shaded_fn shadeds[] = {textured_span_shaded_copy, textured_span_shaded_keyed, textured_span_shaded_over,
                                    textured_span_shaded_add, textured_span_shaded_subtract};
  for (kernel_isa isa : supported_isas()) {
    if (isa == kernel_isa::scalar) continue;
    for (unsigned count = 0; count <= 33; ++count) {
      // A step that stays inside the source over the whole span, in either direction.
      const int du = count ? static_cast<int>(r.rng() % (src_w * 0x10000u / (count + 1))) : 0;
      const int dv = count ? static_cast<int>(r.rng() % (src_h * 0x10000u / (count + 1))) : 0;
      const bool backwards = r.rng() & 1;
      const std::uint64_t start =
          backwards ? pack_pair(src_w * 0x10000 - 1 - du, src_h * 0x10000 - 1 - dv) : pack_pair(0, 0);
      const std::uint64_t step = backwards ? pack_pair(-du, -dv) : pack_pair(du, dv);
      const words dest0 = r.any(count), light0 = r.lights(count);
      const auto check = [&](auto call) { expect_as_scalar(isa, dest0, call, "count " + std::to_string(count)); };
      for (auto f : singles) check([&](words& d) { f(d.data(), l.data(), src_w, start, step, count); });
      for (auto f : mixeds)
        check([&](words& d) { f(d.data(), light0.data(), u.data(), l.data(), src_w, start, step, count); });
      for (auto f : shadeds) check([&](words& d) { f(d.data(), light0.data(), l.data(), src_w, start, step, count); });
    }
  }
}

// Magnified spans that keep to one source row (at most one texel a pixel, either way) read each
// vector's texels with one load: the words must be those of the scalar walk, also where the span's
// texels end at the source's first or last word (a load past them would read outside the source).
TEST(pixel_arithmetic, magnified_row_spans_read_the_texels_of_the_walk_up_to_the_sources_ends) {
  isa_guard guard;
  random_words r;
  const int src_w = 48;
  for (kernel_isa isa : supported_isas()) {
    if (isa == kernel_isa::scalar) continue;
    for (const int du : {0x10000 - 1, 0xCCCC, 0x8000, 0x1234, 1, 0, -1, -0x8000, -0xCCCC, -0x10000 + 1}) {
      for (unsigned count = 1; count <= 40; ++count) {
        for (const bool at_end : {false, true}) {
          // The source is its own allocation, one row, so that a read past it is caught.
          words u(src_w), l(src_w);
          r.sources(u, l);
          const auto fraction = static_cast<std::int64_t>(r.rng() % 0x10000);
          const std::int64_t reach = static_cast<std::int64_t>(count - 1) * du;
          // The span's last sample on the row's last column (forward) or its first (backward),
          // or its first sample on the row's first column (forward) or its last (backward).
          const std::int64_t high = std::int64_t{src_w} * 0x10000 - 1 - fraction / 2, low = fraction / 2;
          const std::int64_t first_sample = du >= 0 ? (at_end ? high - reach : low) : (at_end ? low - reach : high);
          // The walk takes its first sample half a step in.
          const std::uint64_t start = pack_pair(static_cast<std::int32_t>(first_sample - (du >> 1)), 0);
          const std::uint64_t step = pack_pair(du, 0);
          const words dest0 = r.any(count), light0 = r.lights(count);
          const auto check = [&](auto call) {
            expect_as_scalar(isa, dest0, call, "du " + std::to_string(du) + " count " + std::to_string(count));
          };
          for (auto f : {textured_span_keyed, textured_span_over, textured_span_add, textured_span_light_max})
            check([&](words& d) { f(d.data(), l.data(), src_w, start, step, count); });
          for (auto f : {textured_span_mixed_copy, textured_span_mixed_keyed, textured_span_mixed_over})
            check([&](words& d) { f(d.data(), light0.data(), u.data(), l.data(), src_w, start, step, count); });
          for (auto f : {textured_span_shaded_copy, textured_span_shaded_keyed, textured_span_shaded_over})
            check([&](words& d) { f(d.data(), light0.data(), l.data(), src_w, start, step, count); });
        }
      }
    }
  }
}

// Unscaled spans, mirrored or not, read their source row as one run; the words must be those of
// the texel walk. A row step of 1/65536 texel per pixel never leaves the row over a short span but
// takes the walk, so it gives the reference.
TEST(pixel_arithmetic, unscaled_spans_read_the_same_texels_as_the_walk) {
  isa_guard guard;
  random_words r;
  const int src_w = 37, src_h = 23;
  words u(src_w * src_h), l(src_w * src_h);
  r.sources(u, l);
  for (kernel_isa isa : supported_isas()) {
    set_kernel_isa(isa);
    for (const int du : {0x10000, -0x10000}) {
      for (unsigned count = 1; count <= 33; ++count) {
        // The column of the first sample: a mirrored span reads count - 1 columns to its left.
        const int lowest = du > 0 ? 0 : static_cast<int>(count) - 1;
        const int x = lowest + static_cast<int>(r.rng() % (src_w - count + 1)), y = static_cast<int>(r.rng() % src_h);
        const auto fraction = static_cast<std::int32_t>(r.rng() % 0x8000);
        const std::uint64_t start = pack_pair(x * 0x10000 + fraction - du / 2 + 0x8000, y * 0x10000 + 0x4000);
        const std::uint64_t unit = pack_pair(du, 0), walked = pack_pair(du, 1);
        const words dest0 = r.any(count), light0 = r.lights(count);
        const auto check = [&](auto call) {
          words d_unit = dest0, d_walk = dest0;
          call(d_unit, unit);
          call(d_walk, walked);
          ASSERT_EQ(d_unit, d_walk) << kernel_isa_name(isa) << " du " << du << " count " << count;
        };
        for (auto f : {textured_span_copy, textured_span_keyed, textured_span_over, textured_span_add})
          check([&](words& d, std::uint64_t step) { f(d.data(), l.data(), src_w, start, step, count); });
        for (auto f : {textured_span_mixed_copy, textured_span_mixed_keyed, textured_span_mixed_over})
          check([&](words& d, std::uint64_t step) {
            f(d.data(), light0.data(), u.data(), l.data(), src_w, start, step, count);
          });
        for (auto f : {textured_span_shaded_copy, textured_span_shaded_keyed, textured_span_shaded_over})
          check([&](words& d, std::uint64_t step) { f(d.data(), light0.data(), l.data(), src_w, start, step, count); });
      }
    }
  }
}

// A row mirrored into its own words (a bitmap drawn flipped onto itself) reads words that the same
// draw may already have written: read as one run, it gives the words of the texel walk, vector by
// vector as the walk goes, in every instruction set.
TEST(pixel_arithmetic, a_span_mirrored_onto_its_own_source_reads_what_the_walk_reads) {
  isa_guard guard;
  random_words r;
  const unsigned width = 40;
  words l(3 * width);
  words u(l.size());
  r.sources(u, l);
  const words light = r.lights(l.size());
  for (kernel_isa isa : supported_isas()) {
    set_kernel_isa(isa);
    for (const int shift : {-20, -7, -1, 0, 3, 8, 25}) {
      // The first sample is column width - 1 + shift of the buffer's middle row; the span
      // walks left from there while writing the middle row from its start.
      const std::uint64_t start = pack_pair((static_cast<int>(width) + shift) * 0x10000, 0);
      const std::uint64_t unit = pack_pair(-0x10000, 0), walked = pack_pair(-0x10000, 1);
      const auto check = [&](auto draw) {
        const auto run = [&](std::uint64_t step) {
          words d = l, lt = light;
          draw(d.data() + width, lt.data() + width, step);
          return d;
        };
        ASSERT_EQ(run(unit), run(walked)) << kernel_isa_name(isa) << " shift " << shift;
      };
      for (auto f : {textured_span_copy, textured_span_keyed, textured_span_over})
        check([&](std::uint32_t* d, std::uint32_t*, std::uint64_t step) { f(d, d, 0, start, step, width); });
      for (auto f : {textured_span_shaded_copy, textured_span_shaded_keyed, textured_span_shaded_over})
        check([&](std::uint32_t* d, std::uint32_t* lt, std::uint64_t step) { f(d, lt, d, 0, start, step, width); });
    }
  }
}

TEST(pixel_arithmetic, fills_of_every_instruction_set_match_the_reference) {
  isa_guard guard;
  random_words r;
  const int stride = 45, rows = 4;
  for (kernel_isa isa : supported_isas()) {
    if (isa == kernel_isa::scalar) continue;
    for (int round = 0; round < 400; ++round) {
      draw_state st;
      st.mode = static_cast<int>(r.rng() % 9) - 1;
      st.alpha = static_cast<std::uint8_t>(r.rng() % 3 == 0 ? 255 : r.byte());
      st.unlit =
          color_matrix::diagonal(static_cast<int>(r.byte()), static_cast<int>(r.byte()), static_cast<int>(r.byte()));
      st.lit = r.rng() % 2 ? st.unlit
                           : color_matrix::diagonal(static_cast<int>(r.byte()), static_cast<int>(r.byte()),
                                                    static_cast<int>(r.byte()));
      const int x0 = static_cast<int>(r.rng() % stride), x1 = x0 + static_cast<int>(r.rng() % (stride - x0 + 1));
      const std::uint32_t colour = r.rng();
      const words color0 = r.any(stride * rows), light0 = r.lights(stride * rows);
      words c_ref = color0, l_ref = light0, c_isa = color0, l_isa = light0;
      set_kernel_isa(kernel_isa::scalar);
      fill_rect_pixels(c_ref.data(), l_ref.data(), stride, colour, x0, 1, x1, rows, st);
      set_kernel_isa(isa);
      fill_rect_pixels(c_isa.data(), l_isa.data(), stride, colour, x0, 1, x1, rows, st);
      ASSERT_EQ(c_ref, c_isa) << kernel_isa_name(isa) << " round " << round;
      ASSERT_EQ(l_ref, l_isa) << kernel_isa_name(isa) << " round " << round;
    }
  }
}

}  // namespace
}  // namespace fenmoor::glasswing::software_driver
