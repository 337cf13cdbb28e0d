// Trapezoid and quad walks: coverage, sampling, windings, dispatch, and clipped polygons against the
// unclipped walk restricted to the box.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "glasswing/software/quads.hpp"

namespace fenmoor::glasswing::software_driver {
namespace {

using words = std::vector<std::uint32_t>;
constexpr std::int32_t one = 65536;

quad_vertex vx(double x, double y, double u = 0, double v = 0) {
  return {static_cast<std::int32_t>(std::lround(x * one)), static_cast<std::int32_t>(std::lround(y * one)),
          static_cast<std::int32_t>(std::lround(u * one)), static_cast<std::int32_t>(std::lround(v * one))};
}

// Pixels a flat opaque quad covers in a w x h buffer, as a string of '#' and '.' rows.
std::string coverage(const quad& q, int w = 8, int h = 8) {
  words color(static_cast<std::size_t>(w * h), 0xFF000000), light(color.size(), 0);
  render_colored_quad(color.data(), light.data(), w, 0, 0x00FFFFFF, 0x00FFFFFF, q);
  std::string s;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) s += color[static_cast<std::size_t>(y * w + x)] == 0x00FFFFFF ? '#' : '.';
    s += '\n';
  }
  return s;
}

TEST(quad_walk, coverage_rules) {
  // A 4 x 4 square in whole pixels covers exactly 16 pixels.
  EXPECT_EQ(coverage({vx(0, 0), vx(4, 0), vx(4, 4), vx(0, 4)}, 6, 5), "####..\n####..\n####..\n####..\n......\n");
  // A row from x = 0.5 to 3.5 covers pixels 0, 1, 2; from 0.5 to 0.9 nothing.
  EXPECT_EQ(coverage({vx(0.5, 0), vx(3.5, 0), vx(3.5, 1), vx(0.5, 1)}, 5, 1), "###..\n");
  EXPECT_EQ(coverage({vx(0.5, 0), vx(0.9, 0), vx(0.9, 1), vx(0.5, 1)}, 5, 1), ".....\n");
  // Vertices at y = 10.9 and 12.9 cover scanlines 10 and 11: the fraction of y never moves coverage.
  const std::string rows = coverage({vx(0, 10.9), vx(2, 10.9), vx(2, 12.9), vx(0, 12.9)}, 3, 14);
  EXPECT_EQ(rows.substr(10 * 4, 12), "##.\n##.\n...\n");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '#'), 4);
  // A diagonal edge from (0, 0) to (4, 4) lies at x = 0.5, 1.5, 2.5, 3.5 on scanlines 0 to 3.
  EXPECT_EQ(coverage({vx(0, 0), vx(6, 0), vx(6, 4), vx(4, 4)}, 6, 4), "######\n.#####\n..####\n...###\n");
  // Four vertices on one scanline, or an edge within one scanline, draw nothing of their own.
  EXPECT_EQ(coverage({vx(0, 2.1), vx(4, 2.2), vx(4, 2.9), vx(0, 2.5)}, 4, 4), "....\n....\n....\n....\n");
  // Both windings and every starting corner give the same pixels.
  const quad q{vx(1.3, 0.2), vx(6.7, 1.9), vx(5.1, 7.6), vx(0.4, 5.5)};
  const std::string expected = coverage(q);
  for (int start = 0; start < 4; ++start) {
    quad cw, ccw;
    for (int i = 0; i < 4; ++i) {
      cw[static_cast<std::size_t>(i)] = q[static_cast<std::size_t>((start + i) % 4)];
      ccw[static_cast<std::size_t>(i)] = q[static_cast<std::size_t>((start + 4 - i) % 4)];
    }
    EXPECT_EQ(coverage(cw), expected) << start;
    EXPECT_EQ(coverage(ccw), expected) << start;
  }
}

TEST(quad_walk, textured_sampling_and_truncated_span_steps) {
  const words src{10, 11, 12, 13, 20, 21, 22, 23};  // 4 x 2
  const box<int, 2> texels{{0, 0}, {4, 2}};
  const auto draw = [&](const quad& q, int w) {
    words color(static_cast<std::size_t>(w), 0), light(static_cast<std::size_t>(w), 0);
    render_textured_quad(color.data(), light.data(), w, source_kind::copy, 0, src.data(), src.data(), 4, texels, q,
                         nullptr);
    return color;
  };
  // u from 0 to 4 over four pixels samples columns 0..3; from 0 to 2 columns 0, 0, 1, 1.
  EXPECT_EQ(draw({vx(0, 0, 0, 0), vx(4, 0, 4, 0), vx(4, 1, 4, 0), vx(0, 1, 0, 0)}, 4), (words{10, 11, 12, 13}));
  EXPECT_EQ(draw({vx(0, 0, 0, 0), vx(4, 0, 2, 0), vx(4, 1, 2, 0), vx(0, 1, 0, 0)}, 4), (words{10, 10, 11, 11}));
  // A u difference of -5 over two pixels steps by -2 (truncated), not -3: the first sample is at
  // 0x10001 - 1, column 1, where a floored step would sample column 0.
  const quad_vertex l0{0, 0, 0x10001, 0}, r0{2 * one, 0, 0x10001 - 5, 0}, r1{2 * one, one, 0x10001 - 5, 0},
      l1{0, one, 0x10001, 0};
  EXPECT_EQ(draw({l0, r0, r1, l1}, 2), (words{11, 10}));
}

TEST(trapezoid_walk, scales_rows_and_columns) {
  words src{1, 2, 3, 4, 5, 6, 7, 8};  // 4 x 2
  words dst(8 * 4, 0);
  const trapezoid t{vx(0, 0, 0, 0), vx(8, 0, 4, 0), vx(0, 4, 0, 2), vx(8, 4, 4, 2)};
  textured_trapezoid_copy(dst.data(), 8, src.data(), 4, t, box<int, 2>{{0, 0}, {4, 2}});
  const words row0{1, 1, 2, 2, 3, 3, 4, 4}, row1{5, 5, 6, 6, 7, 7, 8, 8};
  EXPECT_EQ(words(dst.begin(), dst.begin() + 8), row0);
  EXPECT_EQ(words(dst.begin() + 8, dst.begin() + 16), row0);
  EXPECT_EQ(words(dst.begin() + 16, dst.begin() + 24), row1);
  EXPECT_EQ(words(dst.begin() + 24, dst.end()), row1);
}

TEST(quad_walk, dispatch_by_mode_and_source_kind) {
  const words src{0x00FF0000, 0xFF000000, 0x80400000, 0x00000080};  // 2 x 2
  const box<int, 2> texels{{0, 0}, {2, 2}};
  const quad q{vx(0, 0, 0, 0), vx(2, 0, 2, 0), vx(2, 2, 2, 2), vx(0, 2, 0, 2)};
  for (int mode = -1; mode <= 7; ++mode) {
    words color(4, 0x00101010), light(4, 0x00202020);
    render_textured_quad(color.data(), light.data(), 2, source_kind::over, mode, src.data(), src.data(), 2, texels, q,
                         nullptr);
    if (mode < 0 || mode > 6) {
      EXPECT_EQ(color, words(4, 0x00101010)) << mode;
      EXPECT_EQ(light, words(4, 0x00202020)) << mode;
    } else if (mode >= 3) {
      EXPECT_EQ(color, words(4, 0x00101010)) << mode;  // light modes leave the colour buffer alone
      EXPECT_NE(light, words(4, 0x00202020)) << mode;
    } else {
      EXPECT_EQ(light, words(4, 0x00202020)) << mode;
    }
  }
  // Keyed: exactly the pixels under 0xFF000000 texels stay.
  const words keyed_src{0x00FF0000, 0xFF000000, 0xFF000000, 0x00000080};
  words color(4, 0x12345678), light(4, 0);
  render_textured_quad(color.data(), light.data(), 2, source_kind::keyed, 0, keyed_src.data(), keyed_src.data(), 2,
                       texels, q, nullptr);
  EXPECT_EQ(color, (words{0x00FF0000, 0x12345678, 0x12345678, 0x00000080}));
}

TEST(quad_walk, flat_walkers) {
  words d(16, 0xFF050505);
  flat_quad_add(d.data(), 4, 0, {vx(1, 1), vx(3, 1), vx(3, 3), vx(1, 3)});
  EXPECT_EQ(d[5], 0x00050505u);  // adding 0 only makes the covered words opaque
  EXPECT_EQ(d[0], 0xFF050505u);
  flat_quad_subtract(d.data(), 4, 0x00010203, {vx(1, 1), vx(3, 1), vx(3, 3), vx(1, 3)});
  EXPECT_EQ(d[10], 0x00040302u);
}

// ---------------------------------------------------------------------------------------------
// Clipped polygons equal the unclipped walk restricted to the box, for random convex quads.

struct scene_rng {
  std::mt19937 rng{2024};
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
  int below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
};

quad random_convex_quad(scene_rng& r, int size, int tex_w, int tex_h) {
  quad q;
  if (r.below(5) == 0) {  // axis-aligned, edges on pixel and sub-pixel positions
    const double x0 = r.uniform(2, size / 2), y0 = r.uniform(2, size / 2);
    const double x1 = r.uniform(x0, size - 2), y1 = r.uniform(y0, size - 2);
    q = {vx(x0, y0), vx(x1, y0), vx(x1, y1), vx(x0, y1)};
  } else {  // four points on a circle in angle order
    const double cx = r.uniform(size * 0.3, size * 0.7), cy = r.uniform(size * 0.3, size * 0.7);
    const double rad = r.uniform(1, size * 0.3 - 2);
    double a[4];
    for (double& x : a) x = r.uniform(0, 2 * M_PI);
    std::sort(a, a + 4);
    for (int i = 0; i < 4; ++i)
      q[static_cast<std::size_t>(i)] = vx(cx + rad * std::cos(a[i]), cy + rad * std::sin(a[i]));
  }
  if (r.below(2)) std::reverse(q.begin(), q.end());
  for (auto& v : q) {
    v.u = static_cast<std::int32_t>(r.uniform(0, tex_w) * one);
    v.v = static_cast<std::int32_t>(r.uniform(0, tex_h) * one);
  }
  return q;
}

TEST(clipped_polygon, equals_the_unclipped_walk_inside_the_box) {
  constexpr int size = 48, tex_w = 13, tex_h = 9;
  scene_rng r;
  words unlit(tex_w * tex_h), lit(tex_w * tex_h);
  for (std::size_t i = 0; i < unlit.size(); ++i) {
    const std::uint32_t tt = r.below(3) == 0 ? 255 : r.below(2) ? 0 : static_cast<std::uint32_t>(r.below(256));
    const std::uint32_t a = 255 - tt;
    const auto ch = [&] { return static_cast<std::uint32_t>(r.below(static_cast<int>(a) + 1)); };
    unlit[i] = tt == 255 ? 0xFF000000 : (tt << 24) | (ch() << 16) | (ch() << 8) | ch();
    lit[i] = tt == 255 ? 0xFF000000 : (tt << 24) | (ch() << 16) | (ch() << 8) | ch();
  }
  words base_color(size * size), base_light(size * size);
  for (auto& w : base_color) w = r.rng();
  for (auto& w : base_light) w = r.below(4) == 0 ? 0 : r.rng();
  const box<int, 2> texels{{0, 0}, {tex_w, tex_h}};

  int drawn = 0;
  for (int round = 0; round < 1500; ++round) {
    const quad q = random_convex_quad(r, size, tex_w, tex_h);
    box<int, 2> clip;
    clip.min = {r.below(size), r.below(size)};
    clip.max = {clip.min.x + r.below(size - clip.min.x + 1), clip.min.y + r.below(size - clip.min.y + 1)};
    const int mode = r.below(8);
    const int lighting = r.below(3);
    const bool textured = r.below(4) != 0;
    const source_kind kind = static_cast<source_kind>(r.below(3));
    const std::uint32_t* u = lighting == 0 ? lit.data() : lighting == 1 ? unlit.data() : nullptr;
    // Flat colours are premultiplied and share their top byte, as scale_color makes them.
    const std::uint32_t ctt = r.below(2) ? 0 : static_cast<std::uint32_t>(r.below(256));
    const auto flat = [&] {
      const auto ch = [&] { return static_cast<std::uint32_t>(r.below(256 - static_cast<int>(ctt))); };
      return (ctt << 24) | (ch() << 16) | (ch() << 8) | ch();
    };
    const std::uint32_t cu = flat(), cl = lighting == 0 ? cu : flat();

    words full_c = base_color, full_l = base_light, clip_c = base_color, clip_l = base_light;
    if (textured) {
      if (!u && mode > 1) continue;  // the shaded case exists for modes 0 and 1 only
      render_textured_quad(full_c.data(), full_l.data(), size, kind, mode, u, lit.data(), tex_w, texels, q, nullptr);
      render_textured_quad(clip_c.data(), clip_l.data(), size, kind, mode, u, lit.data(), tex_w, texels, q, &clip);
    } else {
      render_colored_quad(full_c.data(), full_l.data(), size, mode, cu, cl, q);
      render_colored_polygon(clip_c.data(), clip_l.data(), size, mode, cu, cl, q, clip);
    }
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const std::size_t i = static_cast<std::size_t>(y * size + x);
        const bool in = clip.contains({x, y});
        ASSERT_EQ(clip_c[i], in ? full_c[i] : base_color[i])
            << "round " << round << " at " << x << "," << y << " mode " << mode << " lighting " << lighting
            << " textured " << textured << " clip " << clip << " quad " << q[0].x << "," << q[0].y << " " << q[1].x
            << "," << q[1].y << " " << q[2].x << "," << q[2].y << " " << q[3].x << "," << q[3].y;
        ASSERT_EQ(clip_l[i], in ? full_l[i] : base_light[i]) << "round " << round << " at " << x << "," << y;
      }
    }
    drawn += full_c != base_color || full_l != base_light;

    // The same quad in the other winding draws the same words.
    if (textured) {
      quad reversed{q[3], q[2], q[1], q[0]};
      words rc = base_color, rl = base_light;
      render_textured_quad(rc.data(), rl.data(), size, kind, mode, u, lit.data(), tex_w, texels, reversed, nullptr);
      ASSERT_EQ(rc, full_c) << "round " << round;
      ASSERT_EQ(rl, full_l) << "round " << round;
    }
  }
  EXPECT_GT(drawn, 500);
}

// Quads drawn larger than their source, straight or mirrored, read each row of texels on several
// scanlines: drawn whole, they give the words that a draw of one scanline at a time gives (every
// such draw samples its one span afresh), in every mode, lighting case and source kind, under a
// light buffer or one light word, with and without recolouring, on every instruction set.
TEST(magnified_quad, draws_the_words_of_one_scanline_at_a_time) {
  constexpr int size = 80, tex_w = 9, tex_h = 6;
  scene_rng r;
  // Premultiplied sources whose unlit and lit words share their top bytes, of each kind's content.
  const auto source = [&](source_kind kind, words& unlit, words& lit) {
    unlit.resize(tex_w * tex_h);
    lit.resize(tex_w * tex_h);
    for (std::size_t i = 0; i < lit.size(); ++i) {
      const std::uint32_t tt = kind == source_kind::copy    ? 0
                               : kind == source_kind::keyed ? (r.below(3) == 0 ? 255 : 0)
                                                            : static_cast<std::uint32_t>(r.below(256));
      const auto ch = [&] { return static_cast<std::uint32_t>(r.below(256 - static_cast<int>(tt))); };
      unlit[i] = tt == 255 ? 0xFF000000 : (tt << 24) | (ch() << 16) | (ch() << 8) | ch();
      lit[i] = tt == 255 ? 0xFF000000 : (tt << 24) | (ch() << 16) | (ch() << 8) | ch();
    }
  };
  words base_color(size * size), base_light(size * size), flat(size);
  for (auto& w : base_color) w = r.rng();
  for (auto& w : base_light) w = r.below(4) == 0 ? 0 : r.rng() & 0x00FFFFFF;
  const box<int, 2> texels{{0, 0}, {tex_w, tex_h}};
  const source_recolor dim(color_matrix::diagonal(200, 120, 255), 255), faded(color_matrix::diagonal(90, 255, 30), 170);

  int kept = 0;
  for (kernel_isa isa : {kernel_isa::scalar, kernel_isa::sse2, kernel_isa::avx2}) {
    if (!set_kernel_isa(isa)) continue;
    for (int round = 0; round < 600; ++round) {
      const source_kind kind = static_cast<source_kind>(r.below(3));
      words unlit, lit;
      source(kind, unlit, lit);
      // A sub-rectangle of the source (texel edges or between them), magnified 1.3 to 9
      // times each way from any sub-pixel place, mirrored either way or not.
      const double u0 = r.below(2) ? 0 : r.uniform(0, 3), u1 = r.below(2) ? tex_w : r.uniform(u0 + 1, tex_w);
      const double v0 = r.below(2) ? 0 : r.uniform(0, 2), v1 = r.below(2) ? tex_h : r.uniform(v0 + 1, tex_h);
      const double zx = r.uniform(1.3, 9), zy = r.uniform(1.3, 9);
      const double x0 = r.uniform(-20, size - 10), y0 = r.uniform(-20, size - 10);
      const double x1 = x0 + (u1 - u0) * zx, y1 = y0 + (v1 - v0) * zy;
      const bool mx = r.below(3) == 0, my = r.below(4) == 0;
      const double left = mx ? u1 : u0, right = mx ? u0 : u1, top = my ? v1 : v0, bottom = my ? v0 : v1;
      // Some are sheared along x, on the screen or in the source: each span still keeps to one
      // row of texels, but the spans of one row start at other places.
      const double shear = r.below(4) == 0 ? r.uniform(-8, 8) : 0;
      const double slant = r.below(4) == 0 ? r.uniform(-1.5, 1.5) : 0;
      const quad q{vx(x0, y0, left, top), vx(x1, y0, right, top),
                   vx(x1 + shear, y1, std::clamp(right + slant, 0.0, double{tex_w}), bottom),
                   vx(x0 + shear, y1, std::clamp(left + slant, 0.0, double{tex_w}), bottom)};
      box<int, 2> clip{{0, 0}, {size, size}};
      if (r.below(3) == 0) {
        clip.min = {r.below(size / 2), r.below(size / 2)};
        clip.max = {clip.min.x + r.below(size - clip.min.x + 1), clip.min.y + r.below(size - clip.min.y + 1)};
      }
      const int mode = r.below(7);
      const int lighting = r.below(3);          // plain, mixed, shaded
      if (lighting == 2 && mode > 1) continue;  // the shaded case exists for modes 0 and 1 only
      const std::uint32_t* u = lighting == 0 ? lit.data() : lighting == 1 ? unlit.data() : nullptr;
      const int recolouring = r.below(3);
      const source_recolor* lit_rc = recolouring == 0 ? nullptr : &dim;
      const source_recolor* unlit_rc = recolouring == 0 ? nullptr : lighting == 0 || recolouring == 1 ? &dim : &faded;
      const bool one_word = r.below(2) == 0;
      const std::uint32_t word = r.below(3) == 0 ? 0x00FFFFFFu : r.below(4) == 0 ? 0u : r.rng() & 0x00FFFFFF;
      flat.assign(size, word);
      words light_buffer = base_light;
      if (one_word) light_buffer.assign(light_buffer.size(), word);

      // Some plain draws read their own destination: the words drawn change what later rows read.
      const bool own = lighting == 0 && r.below(6) == 0;
      const std::size_t own_at = static_cast<std::size_t>(r.below(size * (size - tex_h)));
      const auto draw = [&](words& c, words& l, const box<int, 2>& b) {
        const std::uint32_t* from = own ? (mode >= blend_light_add ? l : c).data() + own_at : lit.data();
        const int stride = own ? size : tex_w;
        render_textured_quad(c.data(), l.data(), size, kind, mode, own ? from : u, from, stride, texels, q, &b,
                             unlit_rc, lit_rc, one_word ? flat.data() : nullptr);
      };
      words whole_c = base_color, whole_l = light_buffer, rows_c = base_color, rows_l = light_buffer;
      draw(whole_c, whole_l, clip);
      for (int y = clip.min.y; y < clip.max.y; ++y) draw(rows_c, rows_l, {{clip.min.x, y}, {clip.max.x, y + 1}});
      ASSERT_EQ(whole_c, rows_c) << kernel_isa_name(isa) << " round " << round << " mode " << mode << " lighting "
                                 << lighting << " kind " << static_cast<int>(kind) << " recolouring " << recolouring
                                 << " one word " << one_word << " zoom " << zx << " x " << zy;
      ASSERT_EQ(whole_l, rows_l) << kernel_isa_name(isa) << " round " << round << " mode " << mode;
      kept += whole_c != base_color || whole_l != light_buffer;
    }
  }
  set_kernel_isa(best_kernel_isa());
  EXPECT_GT(kept, 500);
}

TEST(clipped_polygon, boxes_around_and_beside_the_quad) {
  const quad q{vx(10, 10), vx(20, 10), vx(20, 20), vx(10, 20)};
  const auto count = [&](const box<int, 2>& clip) {
    words c(32 * 32, 0xFF000000), l(32 * 32, 0);
    render_colored_polygon(c.data(), l.data(), 32, 0, 0x00FFFFFF, 0x00FFFFFF, q, clip);
    return std::count(c.begin(), c.end(), 0x00FFFFFFu);
  };
  EXPECT_EQ(count({{0, 0}, {32, 32}}), 100);
  EXPECT_EQ(count({{0, 0}, {32, 10}}), 0);   // the quad lies entirely below
  EXPECT_EQ(count({{0, 20}, {32, 32}}), 0);  // entirely above
  EXPECT_EQ(count({{0, 0}, {10, 32}}), 0);   // entirely to the right
  EXPECT_EQ(count({{20, 0}, {32, 32}}), 0);
  EXPECT_EQ(count({{15, 15}, {15, 32}}), 0);  // an empty box
  EXPECT_EQ(count({{15, 12}, {17, 13}}), 2);
  // A span over pixels 2..9 clipped at x0 = 5 starts three texture steps in; with x1 = 7 too it
  // covers pixels 5 and 6 only.
  const words src{0, 1, 2, 3, 4, 5, 6, 7};
  words c(10, 99), l(10, 0);
  const quad row{vx(2, 0, 0, 0), vx(10, 0, 8, 0), vx(10, 1, 8, 0), vx(2, 1, 0, 0)};
  render_textured_quad(c.data(), l.data(), 10, source_kind::copy, 0, src.data(), src.data(), 8,
                       box<int, 2>{{0, 0}, {8, 1}}, row, nullptr);
  EXPECT_EQ(c, (words{99, 99, 0, 1, 2, 3, 4, 5, 6, 7}));
  c.assign(10, 99);
  const box<int, 2> clip{{5, 0}, {7, 1}};
  render_textured_quad(c.data(), l.data(), 10, source_kind::copy, 0, src.data(), src.data(), 8,
                       box<int, 2>{{0, 0}, {8, 1}}, row, &clip);
  EXPECT_EQ(c, (words{99, 99, 99, 99, 99, 3, 4, 99, 99, 99}));
}

TEST(clipped_polygon, samples_outside_the_source_are_not_read) {
  // Texture coordinates reaching past the source would read outside it; those pixels are skipped.
  const words src{1, 2};
  words c(6, 99), l(6, 0);
  const quad q{vx(0, 0, -2, 0), vx(6, 0, 4, 0), vx(6, 1, 4, 0), vx(0, 1, -2, 0)};
  render_textured_quad(c.data(), l.data(), 6, source_kind::copy, 0, src.data(), src.data(), 2,
                       box<int, 2>{{0, 0}, {2, 1}}, q, nullptr);
  EXPECT_EQ(c, (words{99, 99, 1, 2, 99, 99}));
}

// ---------------------------------------------------------------------------------------------
// Keyed sources skip the vectors of transparent words and write those without any unread: the
// words must be those of the scalar reference, which tests each word, wherever the runs of opaque
// and transparent words fall against the vectors.

TEST(keyed_source, runs_of_transparent_and_opaque_words_draw_the_words_of_the_reference) {
  constexpr int size = 64, tex_w = 40, tex_h = 24;
  std::mt19937 rng(11);
  scene_rng r;
  struct image {
    const char* name;
    bool (*opaque)(int x, int y);
  };
  const image images[] = {
      {"all transparent", [](int, int) { return false; }},
      {"all opaque", [](int, int) { return true; }},
      {"runs at the row ends", [](int x, int) { return x < 12 || x >= 28; }},
      {"one-word runs beside long ones",
       [](int x, int y) {
         return y % 2 == 1 || x == 0 || x == 39 || x == 21 || (x >= 2 && x < 20) || (x >= 23 && x < 38);
       }},
      {"a shape changing row by row", [](int x, int y) { return std::abs(x - 20) < y || (y % 5 == 0 && x % 9 == 3); }},
  };
  // Placements: unscaled at whole and sub-pixel places, clipped at each edge of the screen,
  // mirrored either way, magnified (kept rows), reduced, and turned.
  struct placement {
    const char* name;
    double x, y, zx, zy;
    bool mirror_x, mirror_y;
    double turn;
  };
  const placement placements[] = {
      {"unscaled", 5, 3, 1, 1, false, false, 0},
      {"sub-pixel", 5.5, 3.25, 1, 1, false, false, 0},
      {"clipped left", -13, 10, 1, 1, false, false, 0},
      {"clipped right", size - 17, 10, 1, 1, false, false, 0},
      {"clipped top", 10, -9, 1, 1, false, false, 0},
      {"clipped bottom", 10, size - 7, 1, 1, false, false, 0},
      {"mirrored", 7, 6, 1, 1, true, false, 0},
      {"mirrored, clipped left", -9, 6, 1, 1, true, false, 0},
      {"flipped", 7, 6, 1, 1, false, true, 0},
      {"magnified", -3, 2, 1.6, 2.5, false, false, 0},
      {"magnified, mirrored", 1.5, 0.5, 1.5, 1.5, true, false, 0},
      {"reduced", 3, 4, 0.7, 0.6, false, false, 0},
      {"reduced, mirrored", 3, 4, 0.45, 1, true, false, 0},
      {"turned", 30, 2, 1, 1, false, false, 0.4},
  };
  const source_recolor dim(color_matrix::diagonal(200, 120, 255), 255);
  words base_color(size * size), base_light(size * size), flat(size, 0x00808080u);
  for (auto& w : base_color) w = rng();
  for (auto& w : base_light) w = r.below(3) == 0 ? 0x00FFFFFFu : rng() & 0x00FFFFFFu;
  const box<int, 2> texels{{0, 0}, {tex_w, tex_h}};
  const box<int, 2> screen{{0, 0}, {size, size}};
  for (const image& im : images) {
    // Lit and unlit sides with the transparent words at the same places, as every recolouring
    // of a keyed source has them.
    words lit(tex_w * tex_h, 0xFF000000u), unlit = lit;
    for (int y = 0; y < tex_h; ++y)
      for (int x = 0; x < tex_w; ++x)
        if (im.opaque(x, y)) {
          lit[static_cast<std::size_t>(y * tex_w + x)] = rng() & 0x00FFFFFFu;
          unlit[static_cast<std::size_t>(y * tex_w + x)] = rng() & 0x00FFFFFFu;
        }
    for (const placement& p : placements) {
      const double w = tex_w * p.zx, h = tex_h * p.zy, c = std::cos(p.turn), sn = std::sin(p.turn);
      const double l = p.mirror_x ? tex_w : 0, rt = p.mirror_x ? 0 : tex_w;
      const double t = p.mirror_y ? tex_h : 0, b = p.mirror_y ? 0 : tex_h;
      const auto corner = [&](double dx, double dy, double u, double v) {
        return vx(p.x + dx * c - dy * sn, p.y + dx * sn + dy * c, u, v);
      };
      const quad q{corner(0, 0, l, t), corner(w, 0, rt, t), corner(w, h, rt, b), corner(0, h, l, b)};
      for (int lighting = 0; lighting < 4; ++lighting) {  // plain, mixed, shaded, shaded under one light
        for (int mode : {0, 6}) {
          if (mode == 6 && lighting != 0) continue;
          for (const source_recolor* rc : {static_cast<const source_recolor*>(nullptr), &dim}) {
            const std::uint32_t* u = lighting == 0 ? lit.data() : lighting == 1 ? unlit.data() : nullptr;
            const std::uint32_t* one_light = lighting == 3 ? flat.data() : nullptr;
            const words light_before = lighting == 3 ? words(size * size, flat[0]) : base_light;
            // The words of a draw with the given instruction set.
            const auto draw = [&](kernel_isa isa, words& colour, words& light) {
              set_kernel_isa(isa);
              colour = base_color;
              light = light_before;
              render_textured_quad(colour.data(), light.data(), size, source_kind::keyed, mode, u, lit.data(), tex_w,
                                   texels, q, &screen, u ? rc : nullptr, rc, one_light);
            };
            words want_c, want_l;
            draw(kernel_isa::scalar, want_c, want_l);
            // Only the wholly transparent source leaves everything as it was.
            const bool unchanged = want_c == base_color && want_l == light_before;
            EXPECT_EQ(unchanged, im.opaque == images[0].opaque) << im.name << ", " << p.name;
            for (kernel_isa isa : {kernel_isa::sse2, kernel_isa::avx2}) {
              if (!kernel_isa_supported(isa)) continue;
              words got_c, got_l;
              draw(isa, got_c, got_l);
              const std::string what = std::string(im.name) + ", " + p.name + ", " + kernel_isa_name(isa) +
                                       ", lighting " + std::to_string(lighting) + ", mode " + std::to_string(mode) +
                                       (rc ? ", recoloured" : "");
              ASSERT_TRUE(got_c == want_c) << what;
              ASSERT_TRUE(got_l == want_l) << what;
            }
          }
        }
      }
    }
  }
  set_kernel_isa(best_kernel_isa());
}

}  // namespace
}  // namespace fenmoor::glasswing::software_driver
