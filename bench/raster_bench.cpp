// Throughput of the software raster's blend kernels on full-HD buffers, beside the machine's
// memcpy/memset bandwidth and pixman's SRC/OVER/ADD on the same content, measured in one run. After
// the usual table it prints each kernel's rate as a ratio to memcpy and to pixman OVER.
//
// Goals: opaque copies at 80% of memcpy or more; over-blending at least as fast as pixman OVER.
// The lit draws ("mixed": unlit and lit copies mixed by the light map; "shaded": the lit copy
// scaled by it) run under a random light map, the flat map of a fully lit zone ("daylight") and
// a flat map with lamps.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/console_options.hpp"
#include "glasswing/bitmap.hpp"
#include "glasswing/color_matrix.hpp"
#include "glasswing/software/quads.hpp"
#include "glasswing/software/raster.hpp"

namespace {

using namespace fenmoor::glasswing;
namespace sw = fenmoor::glasswing::software_driver;

constexpr int width = 1920, height = 1080;
constexpr std::size_t pixel_count = std::size_t{width} * height;

enum class content { opaque, keyed, translucent, sprite };

// Premultiplied source words: all opaque; opaque or fully transparent; random alpha; or a sprite's
// mix (large runs of opaque and of transparent pixels with translucent edges).
std::vector<std::uint32_t> make_source(content c, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint32_t> w(pixel_count);
  for (std::size_t i = 0; i < w.size(); ++i) {
    std::uint32_t tt = 0;
    switch (c) {
      case content::opaque:
        tt = 0;
        break;
      case content::keyed:
        tt = (rng() & 1) ? 255 : 0;
        break;
      case content::translucent:
        tt = rng() & 0xFF;
        break;
      case content::sprite: {
        const std::size_t x = i % width;
        const std::size_t band = (x / 64) % 3;
        tt = band == 0 ? 0 : band == 1 ? 255 : (rng() & 0xFF);
        break;
      }
    }
    if (tt == 255) {
      w[i] = 0xFF000000;
      continue;
    }
    const std::uint32_t a = 255 - tt;
    w[i] = (tt << 24) | (((rng() & 0xFF) * a / 255) << 16) | (((rng() & 0xFF) * a / 255) << 8) |
           ((rng() & 0xFF) * a / 255);
  }
  return w;
}

// The same content in pixman's a8r8g8b8 (alpha instead of transparency).
std::vector<std::uint32_t> to_argb(const std::vector<std::uint32_t>& w) {
  std::vector<std::uint32_t> r(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) r[i] = (w[i] & 0x00FFFFFF) | ((255 - (w[i] >> 24)) << 24);
  return r;
}

// The light map under the lit draws: random light everywhere, or the flat map of a fully lit zone
// (the day outside), or a zone's flat ambient light with lamps: 64-pixel squares of random light on
// every other square of a fully lit map ("lamps") or of a dimmer one, as in the cave and the
// depths ("ambient").
enum class light_map { random, daylight, lamps, ambient };

struct buffers {
  std::vector<std::uint32_t> color = std::vector<std::uint32_t>(pixel_count, 0x00404040);
  std::vector<std::uint32_t> light;
  explicit buffers(light_map m = light_map::random) : light(pixel_count) {
    std::mt19937 rng(3);
    for (std::size_t i = 0; i < light.size(); ++i) {
      const std::size_t x = i % width, y = i / width;
      const bool squares = m == light_map::lamps || m == light_map::ambient;
      const bool lamp = m == light_map::random || (squares && ((x / 64) + (y / 64)) % 2 == 0);
      light[i] = lamp ? (rng() & 0x00FFFFFF) : m == light_map::ambient ? 0x00B8B0C8u : 0x00FFFFFFu;
    }
  }
};

void finish(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(pixel_count));
}

void bm_memcpy(benchmark::State& state) {
  std::vector<std::uint32_t> src(pixel_count, 1), dst(pixel_count);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), pixel_count * 4);
    benchmark::ClobberMemory();
  }
  finish(state);
}

void bm_memset(benchmark::State& state) {
  std::vector<std::uint32_t> dst(pixel_count);
  for (auto _ : state) {
    std::memset(dst.data(), 0x5A, pixel_count * 4);
    benchmark::ClobberMemory();
  }
  finish(state);
}

void bm_pixman(benchmark::State& state, pixman_op_t op, content c) {
  std::vector<std::uint32_t> src = to_argb(make_source(c, 1)), dst(pixel_count, 0xFF404040);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, src.data(), width * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, dst.data(), width * 4);
  for (auto _ : state) {
    pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, width, height);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  finish(state);
}

enum class lighting { plain, mixed, shaded };

// The sources of a blit: the lit copy, the unlit one (the same words for plain draws, none for
// shaded ones) and the kind the driver would classify them as.
struct lit_sources {
  std::vector<std::uint32_t> lit, u;
  sw::source_kind kind;
  lighting l;
  lit_sources(content c, lighting lighting_case) : lit(make_source(c, 1)), u(lit.size()), l(lighting_case) {
    // Unlit and lit copies share their top bytes, as recoloured copies of one source do.
    for (std::size_t i = 0; i < u.size(); ++i) {
      const std::uint32_t tt = lit[i] >> 24;
      u[i] = tt == 255 ? 0xFF000000 : (tt << 24) | ((lit[i] & 0x00FEFEFE) >> 1);
    }
    kind = c == content::opaque  ? sw::source_kind::copy
           : c == content::keyed ? sw::source_kind::keyed
                                 : sw::source_kind::over;
  }
  const std::uint32_t* unlit() const {
    return l == lighting::plain ? lit.data() : l == lighting::mixed ? u.data() : nullptr;
  }
};

void bm_blit_under(benchmark::State& state, int mode, content c, lighting l, sw::kernel_isa isa, light_map lights) {
  if (!sw::set_kernel_isa(isa)) {
    state.SkipWithError("instruction set not available");
    return;
  }
  const lit_sources src(c, l);
  buffers b(lights);
  const sw::source_kind kind = src.kind;
  const std::uint32_t* up = src.unlit();
  const std::vector<std::uint32_t>& lit = src.lit;
  for (auto _ : state) {
    sw::blit_pixels(b.color.data(), b.light.data(), width, kind, mode, up, lit.data(), width,
                    sw::pack_pair(width, height));
    benchmark::ClobberMemory();
  }
  finish(state);
  sw::set_kernel_isa(sw::best_kernel_isa());
}

void bm_blit(benchmark::State& state, int mode, content c, lighting l, sw::kernel_isa isa) {
  bm_blit_under(state, mode, c, l, isa, light_map::random);
}

// The lit blits on a 256 x 256 area of the same buffers, whose words stay in the processor's cache
// between runs: the kernels' own cost, beside a memcpy of as many bytes. At full HD the buffers
// of a lit draw (three or four of 8 MB) outgrow the cache that memcpy's two still fit in.
constexpr int area = 256;

void bm_memcpy_area(benchmark::State& state) {
  std::vector<std::uint32_t> src(area * area, 1), dst(area * area);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * 4);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * area * area);
}

void bm_lit_area(benchmark::State& state, int mode, content c, lighting l, light_map lights) {
  const lit_sources src(c, l);
  buffers b(lights);
  for (auto _ : state) {
    sw::blit_pixels(b.color.data(), b.light.data(), width, src.kind, mode, src.unlit(), src.lit.data(), width,
                    sw::pack_pair(area, area));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * area * area);
}

// A light as the game draws it: a 256 x 256 radial gradient (white to half its radius, then fading
// out) added into the light map as an unscaled quad, untinted or through a tint that changes with
// every draw (a flickering or fading light, which no recoloured copy can serve). The peer is
// peer/memcpy/256x256; the untinted light is the tinted one's.
void bm_light(benchmark::State& state, bool tinted) {
  std::vector<std::uint32_t> gradient(std::size_t{area} * area);
  for (int j = 0; j < area; ++j)
    for (int i = 0; i < area; ++i) {
      const double d = std::hypot(i - area / 2, j - area / 2);
      const auto v = static_cast<std::uint32_t>(std::clamp((area / 2 - d) * 255.0 / (area / 4), 0.0, 255.0));
      gradient[static_cast<std::size_t>(j) * area + static_cast<std::size_t>(i)] = (255 - v) << 24 | v * 0x010101u;
    }
  buffers b(light_map::ambient);
  quad q;
  const int corner[4][2] = {{0, 0}, {area, 0}, {area, area}, {0, area}};
  for (int k = 0; k < 4; ++k)
    q[static_cast<std::size_t>(k)] = {(corner[k][0] + 100) << 16, (corner[k][1] + 100) << 16, corner[k][0] << 16,
                                      corner[k][1] << 16};
  const fenmoor::box<int, 2> texels{{0, 0}, {area, area}};
  int step = 0;
  for (auto _ : state) {
    const sw::source_recolor tint(color_matrix::diagonal(255, 160 + step % 64, 96 + step % 32), 255);
    ++step;
    sw::render_textured_quad(b.color.data(), b.light.data(), width, sw::source_kind::over, blend_light_add,
                             gradient.data(), gradient.data(), area, texels, q, nullptr, tinted ? &tint : nullptr,
                             tinted ? &tint : nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * area * area);
}

// The same blits as unscaled, unrotated quads, the way the display driver draws every bitmap: spans
// of the quad walk over the texture (an unscaled span reads its source row as one run), also
// mirrored left to right, as every sprite that faces left.
void bm_quad_blit(benchmark::State& state, content c, lighting l, light_map lights, bool mirrored) {
  const lit_sources src(c, l);
  buffers b(lights);
  const sw::source_kind kind = src.kind;
  const std::uint32_t* up = src.unlit();
  const std::vector<std::uint32_t>& lit = src.lit;
  quad q;
  const int corner[4][2] = {{0, 0}, {width, 0}, {width, height}, {0, height}};
  for (int k = 0; k < 4; ++k)
    q[static_cast<std::size_t>(k)] = {corner[k][0] << 16, corner[k][1] << 16,
                                      (mirrored ? width - corner[k][0] : corner[k][0]) << 16, corner[k][1] << 16};
  const fenmoor::box<int, 2> texels{{0, 0}, {width, height}};
  for (auto _ : state) {
    sw::render_textured_quad(b.color.data(), b.light.data(), width, kind, 0, up, lit.data(), width, texels, q, nullptr);
    benchmark::ClobberMemory();
  }
  finish(state);
}

void bm_fill(benchmark::State& state, int mode, int alpha) {
  buffers b;
  draw_state st;
  st.mode = mode;
  st.alpha = static_cast<std::uint8_t>(alpha);
  for (auto _ : state) {
    sw::fill_rect_pixels(b.color.data(), b.light.data(), width, 0x00FF8040, 0, 0, width, height, st);
    benchmark::ClobberMemory();
  }
  finish(state);
}

// A 2x scaled, mirrored bitmap draw through the bitmap render target (the trapezoid walk); with
// fade, under a colour matrix that changes on every draw, as a fading layer's.
void bm_scaled_draw(benchmark::State& state, content c, bool fade) {
  const std::vector<std::uint32_t> src = make_source(c, 1);
  fenmoor::multi_array<std::uint32_t, 2> half(fenmoor::box<int, 2>{{0, 0}, {width / 2, height / 2}});
  for (int y = 0; y < height / 2; ++y)
    std::memcpy(&half(0, y), src.data() + static_cast<std::size_t>(y) * width, (width / 2) * 4);
  const bitmap source = bitmap::from_pixels(half);
  bitmap target(width, height);
  draw_state st;
  st.mirror_x = 1;
  int step = 0;
  for (auto _ : state) {
    if (fade) {
      const int v = 64 + step++ % 192;
      st.lit = st.unlit = color_matrix::diagonal(v, v, v);
    }
    target.draw_bitmap(source, fenmoor::box<int, 2>{{0, 0}, {width, height}},
                       fenmoor::box<int, 2>{{0, 0}, {width / 2, height / 2}}, st);
    benchmark::ClobberMemory();
  }
  finish(state);
}

// A frame of 1000 sprites of 64 x 64 at random places: as rotated textured quads through the bitmap
// render target, or drawn 2x scaled and mirrored (the trapezoid walk). Rates count covered pixels.
constexpr int sprites_per_frame = 1000;

bitmap sprite_bitmap(content c) {
  const std::vector<std::uint32_t> src = make_source(c, 5);
  fenmoor::multi_array<std::uint32_t, 2> a(fenmoor::box<int, 2>{{0, 0}, {64, 64}});
  for (int y = 0; y < 64; ++y) std::memcpy(&a(0, y), src.data() + static_cast<std::size_t>(y) * width, 64 * 4);
  return bitmap::from_pixels(a);
}

std::vector<quad> rotated_quads() {
  std::mt19937 rng(11);
  std::vector<quad> quads;
  for (int i = 0; i < sprites_per_frame; ++i) {
    const double cx = 50 + rng() % (width - 100), cy = 50 + rng() % (height - 100);
    const double a = (rng() % 6283) / 1000.0, c = std::cos(a), s = std::sin(a);
    const double corner[4][2] = {{-32, -32}, {32, -32}, {32, 32}, {-32, 32}};
    const int uv[4][2] = {{0, 0}, {64, 0}, {64, 64}, {0, 64}};
    quad q;
    for (int k = 0; k < 4; ++k) {
      const double x = cx + corner[k][0] * c - corner[k][1] * s, y = cy + corner[k][0] * s + corner[k][1] * c;
      q[static_cast<std::size_t>(k)] = {static_cast<std::int32_t>(x * 65536), static_cast<std::int32_t>(y * 65536),
                                        uv[k][0] << 16, uv[k][1] << 16};
    }
    quads.push_back(q);
  }
  return quads;
}

// Pixels covered by one frame of quads, counted by adding 1 per covered pixel.
std::int64_t covered_pixels(const std::vector<quad>& quads) {
  std::vector<std::uint32_t> count(pixel_count, 0), light(pixel_count, 0);
  for (const quad& q : quads) sw::render_colored_quad(count.data(), light.data(), width, blend_add, 1, 1, q);
  std::int64_t total = 0;
  for (std::uint32_t c : count) total += c & 0xFF;
  return total;
}

void bm_rotated_quads(benchmark::State& state, content c) {
  const bitmap src = sprite_bitmap(c);
  const std::vector<quad> quads = rotated_quads();
  const std::int64_t per_frame = covered_pixels(quads);
  bitmap target(width, height);
  const draw_state st;
  for (auto _ : state) {
    for (const quad& q : quads) target.render_quad(q, &src, st);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * per_frame);
}

void bm_scaled_sprites(benchmark::State& state, content c) {
  const bitmap src = sprite_bitmap(c);
  std::mt19937 rng(13);
  std::vector<fenmoor::box<int, 2>> places;
  for (int i = 0; i < sprites_per_frame; ++i) {
    const int x = static_cast<int>(rng() % (width - 128)), y = static_cast<int>(rng() % (height - 128));
    places.push_back({{x, y}, {x + 128, y + 128}});
  }
  bitmap target(width, height);
  draw_state st;
  st.mirror_x = 1;
  for (auto _ : state) {
    for (const auto& p : places) target.draw_bitmap(src, p, fenmoor::box<int, 2>{{0, 0}, {64, 64}}, st);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * sprites_per_frame * 128 * 128);
}

// A frame of layers magnified 7 times over a 1280 x 720 screen under a flat, dimmed light, as a
// zoomed-in level draws them: an opaque 256 x 256 picture (a level's back layer) over the whole
// screen, then two rows of 64 x 128 pictures of opaque and fully transparent pixels side by side
// (things in front of it, each with windows to see through), each covering the screen again.
// Rates count the pixels drawn. "/720" draws each layer whole; "/32" draws the frame in bands of 32
// scanlines (every layer clipped to one band, then the next band), which keeps the band's words in
// the cache from one layer to the next: what drawing a frame in bands would save.
constexpr int screen_w = 1280, screen_h = 720, zoom = 7;

std::vector<std::uint32_t> magnified_source(int w, int h, bool keyed, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint32_t> s(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool window = keyed && x % 32 >= 8 && x % 32 < 24 && y % 64 >= 16 && y % 64 < 40;
      s[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
          window ? 0xFF000000u : (rng() & 0x00FFFFFFu);
    }
  return s;
}

quad magnified_quad(int x, int y, int w, int h) {
  const int corner[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  quad q;
  for (int k = 0; k < 4; ++k)
    q[static_cast<std::size_t>(k)] = {(x + corner[k][0] * zoom) << 16, (y + corner[k][1] * zoom) << 16,
                                      corner[k][0] << 16, corner[k][1] << 16};
  return q;
}

void bm_magnified_layers(benchmark::State& state) {
  std::vector<std::uint32_t> color(std::size_t{screen_w} * screen_h, 0), light(color.size(), 0);
  const std::vector<std::uint32_t> flat(screen_w, 0x00E8E4D8u);
  const std::vector<std::uint32_t> back = magnified_source(256, 256, false, 1);
  const std::vector<std::uint32_t> front = magnified_source(64, 128, true, 2);
  const int band = static_cast<int>(state.range(0));
  std::int64_t drawn = 0;
  for (auto _ : state) {
    for (int y0 = 0; y0 < screen_h; y0 += band) {
      const fenmoor::box<int, 2> clip{{0, y0}, {screen_w, std::min(screen_h, y0 + band)}};
      sw::render_textured_quad(color.data(), light.data(), screen_w, sw::source_kind::copy, blend_over, nullptr,
                               back.data(), 256, {{0, 0}, {256, 256}}, magnified_quad(-100, -50, 256, 256), &clip,
                               nullptr, nullptr, flat.data());
      for (int layer = 0; layer < 2; ++layer)
        for (int x = -200 + 90 * layer; x < screen_w; x += 64 * zoom)
          sw::render_textured_quad(color.data(), light.data(), screen_w, sw::source_kind::keyed, blend_over, nullptr,
                                   front.data(), 64, {{0, 0}, {64, 128}}, magnified_quad(x, -60, 64, 128), &clip,
                                   nullptr, nullptr, flat.data());
    }
    benchmark::ClobberMemory();
    drawn += 3 * std::int64_t{screen_w} * screen_h;
  }
  state.SetItemsProcessed(drawn);
}

// A frame of parked cars over a 1280 x 720 screen, as a level draws things that stand still: two
// rows of twenty 64 x 128 pictures of opaque and fully transparent pixels (a rounded outline, the
// ground showing under the body, windows to see through), unscaled, every other one facing left,
// plain or shaded under the light buffer (random words with lit and dark places). Rates count the
// pixels of the quads.
void bm_keyed_cars(benchmark::State& state, lighting l) {
  constexpr int w = 64, h = 128;
  std::vector<std::uint32_t> car(std::size_t{w} * h, 0xFF000000u);
  std::mt19937 rng(3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int inset = y < 24 ? 24 - y : y >= 112 ? (x / 8 % 3 == 1 ? 0 : 64) : 0;  // roof, wheels
      const bool window = y >= 30 && y < 54 && x % 20 >= 6 && x % 20 < 18;
      if (x >= inset && x < w - inset && !window) car[static_cast<std::size_t>(y * w + x)] = rng() & 0x00FFFFFFu;
    }
  std::vector<std::uint32_t> color(std::size_t{screen_w} * screen_h, 0), light(color.size(), 0);
  std::mt19937 lights(5);
  for (std::size_t i = 0; i < light.size(); i += 64) {  // runs of 64 words, a third of them fully lit
    const std::uint32_t word = lights() % 3 == 0 ? 0x00FFFFFFu : lights() & 0x00FFFFFFu;
    std::fill_n(light.begin() + static_cast<std::ptrdiff_t>(i), 64, word);
  }
  std::vector<quad> quads;
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < 20; ++i) {
      const int x = i * 64 + row * 20 - 10, y = 300 + row * 150;
      const bool left = i % 2 == 1;
      const int corner[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
      quad q;
      for (int k = 0; k < 4; ++k)
        q[static_cast<std::size_t>(k)] = {(x + corner[k][0]) << 16, (y + corner[k][1]) << 16,
                                          (left ? w - corner[k][0] : corner[k][0]) << 16, corner[k][1] << 16};
      quads.push_back(q);
    }
  const fenmoor::box<int, 2> screen{{0, 0}, {screen_w, screen_h}};
  const std::uint32_t* lit = car.data();
  for (auto _ : state) {
    for (const quad& q : quads)
      sw::render_textured_quad(color.data(), light.data(), screen_w, sw::source_kind::keyed, blend_over,
                               l == lighting::plain ? lit : nullptr, lit, w, {{0, 0}, {w, h}}, q, &screen);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(quads.size()) * w *
                          h);
}

// Collects every run's rate so that the ratios can be printed after the table.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
  ratio_reporter() : ConsoleReporter(bench::console_options()) {}
  std::vector<std::pair<std::string, double>> rates;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rates.emplace_back(r.benchmark_name(), it->second.value);
    }
  }
};

const char* content_name(content c) {
  switch (c) {
    case content::opaque:
      return "opaque";
    case content::keyed:
      return "keyed";
    case content::translucent:
      return "translucent";
    case content::sprite:
      return "sprite";
  }
  return "";
}

void register_all() {
  using sw::kernel_isa;
  benchmark::RegisterBenchmark("peer/memcpy", bm_memcpy);
  benchmark::RegisterBenchmark("peer/memset", bm_memset);
  benchmark::RegisterBenchmark("peer/pixman_src", bm_pixman, PIXMAN_OP_SRC, content::opaque);
  benchmark::RegisterBenchmark("peer/pixman_over/translucent", bm_pixman, PIXMAN_OP_OVER, content::translucent);
  benchmark::RegisterBenchmark("peer/pixman_over/sprite", bm_pixman, PIXMAN_OP_OVER, content::sprite);
  benchmark::RegisterBenchmark("peer/pixman_add", bm_pixman, PIXMAN_OP_ADD, content::translucent);

  const kernel_isa best = sw::best_kernel_isa();
  const std::string isa = sw::kernel_isa_name(best);
  for (content c : {content::opaque, content::keyed, content::translucent, content::sprite}) {
    benchmark::RegisterBenchmark(("blit/mode0/" + std::string(content_name(c)) + "/" + isa).c_str(), bm_blit, 0, c,
                                 lighting::plain, best);
  }
  for (kernel_isa other : {kernel_isa::scalar, kernel_isa::sse2})
    if (other != best)
      benchmark::RegisterBenchmark(("blit/mode0/translucent/" + std::string(sw::kernel_isa_name(other))).c_str(),
                                   bm_blit, 0, content::translucent, lighting::plain, other);
  for (int mode = 1; mode <= 6; ++mode)
    benchmark::RegisterBenchmark(("blit/mode" + std::to_string(mode) + "/translucent/" + isa).c_str(), bm_blit, mode,
                                 content::translucent, lighting::plain, best);
  benchmark::RegisterBenchmark(("blit/mode6/opaque/" + isa).c_str(), bm_blit, 6, content::opaque, lighting::plain,
                               best);
  for (content c : {content::opaque, content::translucent}) {
    benchmark::RegisterBenchmark(("blit/mode0/mixed/" + std::string(content_name(c)) + "/" + isa).c_str(), bm_blit, 0,
                                 c, lighting::mixed, best);
    benchmark::RegisterBenchmark(("blit/mode0/shaded/" + std::string(content_name(c)) + "/" + isa).c_str(), bm_blit, 0,
                                 c, lighting::shaded, best);
  }
  benchmark::RegisterBenchmark(("blit/mode1/mixed/translucent/" + isa).c_str(), bm_blit, 1, content::translucent,
                               lighting::mixed, best);
  for (content c : {content::opaque, content::sprite}) {
    for (lighting l : {lighting::mixed, lighting::shaded}) {
      const std::string what = std::string(l == lighting::mixed ? "mixed" : "shaded") + "/" + content_name(c);
      benchmark::RegisterBenchmark(("blit/mode0/" + what + "/daylight/" + isa).c_str(), bm_blit_under, 0, c, l, best,
                                   light_map::daylight);
      benchmark::RegisterBenchmark(("blit/mode0/" + what + "/lamps/" + isa).c_str(), bm_blit_under, 0, c, l, best,
                                   light_map::lamps);
    }
  }
  for (lighting l : {lighting::shaded, lighting::mixed}) {
    const std::string ln = l == lighting::mixed ? "mixed" : "shaded";
    benchmark::RegisterBenchmark(("blit/mode0/" + ln + "/opaque/ambient/" + isa).c_str(), bm_blit_under, 0,
                                 content::opaque, l, best, light_map::ambient);
  }
  benchmark::RegisterBenchmark("peer/memcpy/256x256", bm_memcpy_area);
  benchmark::RegisterBenchmark("light/256x256/untinted", bm_light, false);
  benchmark::RegisterBenchmark("light/256x256/tinted", bm_light, true);
  for (light_map lights : {light_map::random, light_map::ambient, light_map::daylight}) {
    const char* mn = lights == light_map::random ? "random" : lights == light_map::ambient ? "ambient" : "daylight";
    for (lighting l : {lighting::shaded, lighting::mixed}) {
      for (content c : {content::opaque, content::translucent}) {
        const std::string what = std::string(l == lighting::mixed ? "mixed" : "shaded") + "/" + content_name(c);
        benchmark::RegisterBenchmark(("lit/256x256/mode0/" + what + "/" + mn).c_str(), bm_lit_area, 0, c, l, lights);
      }
    }
  }
  for (content c : {content::opaque, content::sprite}) {
    for (lighting l : {lighting::plain, lighting::shaded, lighting::mixed}) {
      const char* ln = l == lighting::plain ? "plain" : l == lighting::shaded ? "shaded" : "mixed";
      benchmark::RegisterBenchmark(("quad/mode0/" + std::string(ln) + "/" + content_name(c) + "/daylight").c_str(),
                                   bm_quad_blit, c, l, light_map::daylight, false);
    }
  }
  for (lighting l : {lighting::plain, lighting::shaded, lighting::mixed}) {
    const char* ln = l == lighting::plain ? "plain" : l == lighting::shaded ? "shaded" : "mixed";
    for (light_map lights : {light_map::daylight, light_map::random})
      benchmark::RegisterBenchmark(("quad/mode0/" + std::string(ln) + "/sprite/" +
                                    (lights == light_map::daylight ? "daylight" : "random") + "/mirrored")
                                       .c_str(),
                                   bm_quad_blit, content::sprite, l, lights, true);
  }
  benchmark::RegisterBenchmark("frame/magnified7x_layers_1280x720", bm_magnified_layers)->Arg(screen_h)->Arg(32);
  for (lighting l : {lighting::plain, lighting::shaded})
    benchmark::RegisterBenchmark(
        (std::string("frame/keyed_cars_64x128/") + (l == lighting::plain ? "plain" : "shaded")).c_str(), bm_keyed_cars,
        l);
  benchmark::RegisterBenchmark("fill/mode0/opaque", bm_fill, 0, 255);
  benchmark::RegisterBenchmark("fill/mode0/alpha128", bm_fill, 0, 128);
  benchmark::RegisterBenchmark("fill/mode1", bm_fill, 1, 255);
  benchmark::RegisterBenchmark("draw/scaled2x_mirrored/opaque", bm_scaled_draw, content::opaque, false);
  benchmark::RegisterBenchmark("draw/scaled2x_mirrored/translucent", bm_scaled_draw, content::translucent, false);
  benchmark::RegisterBenchmark("draw/scaled2x_mirrored/translucent/fade", bm_scaled_draw, content::translucent, true);
  for (content c : {content::opaque, content::sprite}) {
    benchmark::RegisterBenchmark(("frame/1000_rotated_quads_64/" + std::string(content_name(c))).c_str(),
                                 bm_rotated_quads, c);
    benchmark::RegisterBenchmark(("frame/1000_sprites_64_scaled2x_mirrored/" + std::string(content_name(c))).c_str(),
                                 bm_scaled_sprites, c);
  }
}

double rate_of(const ratio_reporter& r, const std::string& name) {
  for (const auto& [n, v] : r.rates)
    if (n == name) return v;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  register_all();
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double full_memcpy_rate = rate_of(reporter, "peer/memcpy");
  const double area_memcpy_rate = rate_of(reporter, "peer/memcpy/256x256");
  const double over_rate = rate_of(reporter, "peer/pixman_over/translucent");
  std::printf("\n%-44s %10s %10s %12s\n", "kernel (1920x1080; 256x256: to its memcpy)", "Mpixel/s", "/memcpy",
              "/pixman OVER");
  for (const auto& [name, rate] : reporter.rates) {
    const double memcpy_rate = name.find("256x256") != std::string::npos ? area_memcpy_rate : full_memcpy_rate;
    std::printf("%-44s %10.0f %10.2f %12.2f\n", name.c_str(), rate / 1e6, memcpy_rate > 0 ? rate / memcpy_rate : 0.0,
                over_rate > 0 ? rate / over_rate : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
