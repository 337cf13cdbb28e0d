#include "glasswing/software/quads.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "glasswing/bitmap_data.hpp"
#include "glasswing/pixel.hpp"
#include "glasswing/software/kernel_table.hpp"
#include "util/vector.hpp"

namespace fenmoor::glasswing::software_driver {

using detail::kernels;
using std::int32_t;
using std::int64_t;
using std::uint32_t;

namespace {

// 16.16 arithmetic is signed 32-bit and wraps like the hardware would; differences and products are
// formed in 64 bits first so that nothing overflows in the middle of an expression.
inline int32_t wrap(int64_t x) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<std::uint64_t>(x)));
}
inline int32_t floor_step(int32_t to, int32_t from, int64_t rows) noexcept {
  return wrap(floor_div<int64_t>(static_cast<int64_t>(to) - from, rows));
}
inline int row_of(int32_t y) noexcept { return y >> 16; }

struct span {
  int row;
  int x;
  int count;
  int32_t u, v, du, dv;
};

// ---------------------------------------------------------------------------------------------
// The quad walk: two chains of edges from the top vertex, one following vertex numbers upward and
// one downward; a band of scanlines between chain events; spans from the left chain's pixel up to
// the right chain's. With a clip box the walk starts at its top, skips what lies above it on each
// edge with one multiplication, narrows each span and stops at its bottom.

struct chain {
  int32_t x = 0, u = 0, v = 0, dx = 0, du = 0, dv = 0;
  int end_row = 0;
  int end_vertex = 0;
  void step() noexcept {
    x = wrap(static_cast<int64_t>(x) + dx);
    u = wrap(static_cast<int64_t>(u) + du);
    v = wrap(static_cast<int64_t>(v) + dv);
  }
};

template <class Emit>
void walk_quad(const quad& q, const box<int, 2>* clip, Emit&& emit) {
  int top = 0;
  for (int i = 1; i < 4; ++i)
    if (q[static_cast<std::size_t>(i)].y < q[static_cast<std::size_t>(top)].y) top = i;
  const int top_row = row_of(q[static_cast<std::size_t>(top)].y);
  int current = top_row;
  if (clip) {
    if (clip->min.x >= clip->max.x || clip->min.y >= clip->max.y) return;
    current = std::max(current, clip->min.y);
  }
  chain forward, backward;
  struct {
    int64_t across_u = 0, across_v = 0;
    int n = 0;  // no span has 0 pixels: the first one computes its steps
    int32_t du = 0, dv = 0;
  } steps;
  forward.end_row = backward.end_row = top_row;
  forward.end_vertex = backward.end_vertex = top;
  bool start = true;

  // Sets up the chain's next edge; false when the walk is finished (the chains met at the bottom).
  const auto advance = [&](chain& c, int direction) {
    if (forward.end_vertex == backward.end_vertex) {
      if (!start) return false;
      start = false;
    }
    const quad_vertex& a = q[static_cast<std::size_t>(c.end_vertex)];
    const int next = (c.end_vertex + direction + 4) & 3;
    const quad_vertex& b = q[static_cast<std::size_t>(next)];
    const int row_a = row_of(a.y), row_b = row_of(b.y);
    const int dy = row_b - row_a;
    if (dy != 0) {
      c.dx = floor_step(b.x, a.x, dy);
      c.du = floor_step(b.u, a.u, dy);
      c.dv = floor_step(b.v, a.v, dy);
      int64_t skip = 0;
      if (clip && row_a < current) skip = static_cast<int64_t>(current) - row_a;
      c.x = wrap(static_cast<int64_t>(a.x) + (c.dx >> 1) + skip * c.dx);
      c.u = wrap(static_cast<int64_t>(a.u) + (c.du >> 1) + skip * c.du);
      c.v = wrap(static_cast<int64_t>(a.v) + (c.dv >> 1) + skip * c.dv);
    }
    c.end_row = row_b;
    c.end_vertex = next;
    return true;
  };

  for (;;) {
    if (current >= backward.end_row) {
      if (!advance(backward, -1)) return;
      continue;
    }
    while (current >= forward.end_row)
      if (!advance(forward, +1)) return;
    int end = std::min(backward.end_row, forward.end_row);
    if (clip) {
      end = std::min(end, clip->max.y);
      if (end <= current) return;
    }
    for (; current < end; ++current) {
      const chain& l = backward.x < forward.x ? backward : forward;
      const chain& r = backward.x < forward.x ? forward : backward;
      const int pl = l.x >> 16, pr = r.x >> 16;
      const int n = pr - pl;
      if (n > 0) {
        // Texture steps across a span truncate toward zero. The spans of a quad that is not
        // turned share their differences and widths: the last steps are reused for them
        // (a division costs more than the rest of a span's setup).
        const int64_t across_u = static_cast<int64_t>(r.u) - l.u, across_v = static_cast<int64_t>(r.v) - l.v;
        if (across_u != steps.across_u || across_v != steps.across_v || n != steps.n)
          steps = {across_u, across_v, n, wrap(across_u / n), wrap(across_v / n)};
        const int32_t du = steps.du, dv = steps.dv;
        if (!clip) {
          emit(span{current, pl, n, l.u, l.v, du, dv});
        } else {
          int64_t first = pl, count = n;
          int32_t u = l.u, v = l.v;
          if (pl < clip->min.x) {
            const int64_t skipped = static_cast<int64_t>(clip->min.x) - pl;
            first = clip->min.x;
            count = static_cast<int64_t>(pr) - clip->min.x;
            u = wrap(u + skipped * du);
            v = wrap(v + skipped * dv);
          }
          count = std::min<int64_t>(count, static_cast<int64_t>(clip->max.x) - first);
          if (count >= 1) emit(span{current, static_cast<int>(first), static_cast<int>(count), u, v, du, dv});
        }
      }
      backward.step();
      forward.step();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The trapezoid walk of scaled and oriented bitmap draws: per-row steps and per-pixel steps both
// floor.

template <class Emit>
void walk_trapezoid(const trapezoid& t, Emit&& emit) {
  const quad_vertex &ls = t[0], &rs = t[1], &le = t[2], &re = t[3];
  const int first_row = row_of(ls.y);
  const int rows = row_of(le.y) - first_row;
  if (rows <= 0) return;
  const int32_t ldx = floor_step(le.x, ls.x, rows), ldu = floor_step(le.u, ls.u, rows),
                ldv = floor_step(le.v, ls.v, rows);
  const int32_t rdx = floor_step(re.x, rs.x, rows), rdu = floor_step(re.u, rs.u, rows),
                rdv = floor_step(re.v, rs.v, rows);
  int32_t lx = ls.x, rx = rs.x;
  int32_t lu = wrap(static_cast<int64_t>(ls.u) + (ldu >> 1)), lv = wrap(static_cast<int64_t>(ls.v) + (ldv >> 1));
  int32_t ru = wrap(static_cast<int64_t>(rs.u) + (rdu >> 1)), rv = wrap(static_cast<int64_t>(rs.v) + (rdv >> 1));
  for (int r = 0; r < rows; ++r) {
    const int width = (rx >> 16) - (lx >> 16);
    if (width > 0) {  // a row without width would divide by zero; the callers never make one
      emit(span{first_row + r, lx >> 16, width, lu, lv, floor_step(ru, lu, width), floor_step(rv, lv, width)});
    }
    lx = wrap(static_cast<int64_t>(lx) + ldx);
    rx = wrap(static_cast<int64_t>(rx) + rdx);
    lu = wrap(static_cast<int64_t>(lu) + ldu);
    lv = wrap(static_cast<int64_t>(lv) + ldv);
    ru = wrap(static_cast<int64_t>(ru) + rdu);
    rv = wrap(static_cast<int64_t>(rv) + rdv);
  }
}

// The span handlers, and what they call for every span, are inlined into the walks: out of line, a
// span is stored field by field and read back in wider pieces (its u and v as one pair), which the
// processor cannot forward from its pending stores; that stall cost more than the rest of a span's
// setup.
#define SPAN_INLINE __attribute__((always_inline))

// ---------------------------------------------------------------------------------------------
// Keeps a span's samples inside the source: the part of the span whose samples all lie in the texel
// box is kept (the samples are linear in the pixel number, so testing both ends suffices for the
// usual span that lies inside entirely). False when nothing is left.

struct texel_limits {
  int64_t lo_u, hi_u, lo_v, hi_v;  // inclusive 16.16 bounds
  explicit texel_limits(const box<int, 2>& b) {
    // Samples are 32-bit 16.16 values: they cannot reach beyond texel +-32768.
    const auto lo = [](int t) { return static_cast<int64_t>(std::max(t, -32768)) * 65536; };
    const auto hi = [](int t) { return static_cast<int64_t>(std::min(t, 32768)) * 65536 - 1; };
    lo_u = lo(b.min.x);
    hi_u = hi(b.max.x);
    lo_v = lo(b.min.y);
    hi_v = hi(b.max.y);
  }
};

// Narrows [k0, k1] to the k with lo <= s0 + k * d <= hi.
inline void limit_axis(int64_t s0, int64_t d, int64_t lo, int64_t hi, int64_t& k0, int64_t& k1) {
  if (d == 0) {
    if (s0 < lo || s0 > hi) k1 = k0 - 1;
    return;
  }
  int64_t a, b;
  if (d > 0) {
    a = ceil_div<int64_t>(lo - s0, d);
    b = floor_div<int64_t>(hi - s0, d);
  } else {
    a = ceil_div<int64_t>(hi - s0, d);
    b = floor_div<int64_t>(lo - s0, d);
  }
  k0 = std::max(k0, a);
  k1 = std::min(k1, b);
}

SPAN_INLINE inline bool fit_to_texels(span& s, const texel_limits& t) {
  const int64_t su = wrap(static_cast<int64_t>(s.u) + (s.du >> 1));
  const int64_t sv = wrap(static_cast<int64_t>(s.v) + (s.dv >> 1));
  const int64_t last = s.count - 1;
  const int64_t eu = su + last * s.du, ev = sv + last * s.dv;
  if (su >= t.lo_u && su <= t.hi_u && eu >= t.lo_u && eu <= t.hi_u && sv >= t.lo_v && sv <= t.hi_v && ev >= t.lo_v &&
      ev <= t.hi_v)
    return true;
  int64_t k0 = 0, k1 = last;
  limit_axis(su, s.du, t.lo_u, t.hi_u, k0, k1);
  limit_axis(sv, s.dv, t.lo_v, t.hi_v, k0, k1);
  if (k1 < k0) return false;
  s.x += static_cast<int>(k0);
  s.count = static_cast<int>(k1 - k0 + 1);
  s.u = wrap(static_cast<int64_t>(s.u) + k0 * s.du);
  s.v = wrap(static_cast<int64_t>(s.v) + k0 * s.dv);
  return true;
}

inline std::ptrdiff_t at(const span& s, int stride) noexcept {
  return static_cast<std::ptrdiff_t>(s.row) * stride + s.x;
}

// Recoloured reading: a span's samples are read through the recolouring into a row of words, a
// piece of the span at a time, and the span kernel then reads that row one texel per pixel. The
// kernel sees exactly the words a recoloured copy would have given it.
constexpr unsigned recolor_piece = 256;

// The start of a span's walk k pixels in (each 16.16 half stepped modulo 2^32, as the walk does).
inline std::uint64_t advanced(std::uint64_t start, std::uint64_t step, unsigned k) noexcept {
  return pack_pair(
      static_cast<int32_t>(static_cast<uint32_t>(pair_low(start)) + k * static_cast<uint32_t>(pair_low(step))),
      static_cast<int32_t>(static_cast<uint32_t>(pair_high(start)) + k * static_cast<uint32_t>(pair_high(step))));
}

// The n samples of the walk (16.16, the first half a step in, as the span kernels take them) into
// row, recoloured when rc is given.
void read_samples(uint32_t* row, const uint32_t* src, int stride, std::uint64_t start, std::uint64_t step, unsigned n,
                  const source_recolor* rc) {
  const uint32_t du = static_cast<uint32_t>(pair_low(step)), dv = static_cast<uint32_t>(pair_high(step));
  uint32_t u = static_cast<uint32_t>(pair_low(start)) + static_cast<uint32_t>(static_cast<int32_t>(du) >> 1);
  uint32_t v = static_cast<uint32_t>(pair_high(start)) + static_cast<uint32_t>(static_cast<int32_t>(dv) >> 1);
  const auto index = [&] {
    return static_cast<std::ptrdiff_t>(static_cast<int32_t>(u) >> 16) +
           static_cast<std::ptrdiff_t>(stride) * static_cast<std::ptrdiff_t>(static_cast<int32_t>(v) >> 16);
  };
  if (dv == 0) {
    // Along one source row (every draw that is not turned): only the column moves.
    const uint32_t* line = src + index() - (static_cast<int32_t>(u) >> 16);
    for (unsigned i = 0; i < n; ++i, u += du) row[i] = line[static_cast<int32_t>(u) >> 16];
  } else {
    for (unsigned i = 0; i < n; ++i, u += du, v += dv) row[i] = src[index()];
  }
  if (rc) recolor_words(row, row, n, *rc);
}

// The walk a span kernel takes through a row of words filled for it (the row's stride is 0), and
// how many words were filled.
struct row_walk {
  std::uint64_t start, step;
  std::size_t words;
};
// Texel k of the row for pixel k, sampled at its middle.
constexpr row_walk one_per_pixel(unsigned n) { return {0, 0x10000u, n}; }

// Fills row with what a span kernel reads for n pixels of the walk, recoloured when rc is given, and
// returns the walk through row that reads them. A walk along one source row that moves at most one
// texel a pixel (one to one, enlarged, mirrored) has the run of texels it covers recoloured once,
// however many pixels sample each, and keeps its own steps; any other walk has its samples
// gathered into row one per pixel. Which of the two a walk takes depends on the walk alone, so the
// two sides of a mixed draw always agree. row holds n words at least.
row_walk fill_row(uint32_t* row, const uint32_t* src, int stride, std::uint64_t start, std::uint64_t step, unsigned n,
                  const source_recolor* rc) {
  const int32_t du = pair_low(step);
  if (pair_high(step) == 0 && du >= -0x10000 && du <= 0x10000) {
    // The first and last samples, as the kernel forms them: half a step in, then n - 1 steps.
    const int64_t first = static_cast<int32_t>(static_cast<uint32_t>(pair_low(start)) + static_cast<uint32_t>(du >> 1));
    const int64_t last = first + static_cast<int64_t>(n - 1) * du;
    if (last >= std::numeric_limits<int32_t>::min() && last <= std::numeric_limits<int32_t>::max()) {
      // Two samples at most n - 1 texels apart: the run holds n texels at most.
      const int64_t lo = std::min(first, last) >> 16, hi = std::max(first, last) >> 16;
      const auto count = static_cast<std::size_t>(hi - lo + 1);
      const uint32_t* run = src + static_cast<std::ptrdiff_t>(stride) * (pair_high(start) >> 16) + lo;
      if (rc)
        recolor_words(row, run, count, *rc);
      else
        std::copy(run, run + count, row);
      return {pack_pair(wrap(static_cast<int64_t>(pair_low(start)) - lo * 65536), pair_high(start) & 0xFFFF), step,
              count};
    }
  }
  read_samples(row, src, stride, start, step, n, rc);
  return one_per_pixel(n);
}

// Where a lit span reads its light: the light buffer at the span's own place (stride of the
// buffer), or one row of a single word for a draw whose light is that word wherever it draws
// (stride 0).
struct light_rows {
  const uint32_t* base;
  int stride;
  const uint32_t* of(const span& s) const noexcept { return base + at(s, stride); }
  bool flat() const noexcept { return stride == 0; }
};

// ---------------------------------------------------------------------------------------------
// Kept rows of magnified quads. A quad drawn larger than its source samples each source row on
// several scanlines one after the other, and when it is not turned each of those spans starts and
// steps alike: they read the same texels. Such a span's samples are gathered once into a kept row
// (recoloured as the span kernel would read them), and every span that reads the same texels is
// drawn from it by the row loop of its operation, one word a pixel, as an unscaled draw is. The
// row loops apply the same operation to the same words as the span kernels, so every pixel gets
// the same word; what is saved is the sampling (and for a shaded draw under one light word the
// shading too, see below) on every scanline but one.

// What a span along one source row reads: the row, the first sample, the step and the length.
struct texel_run {
  int32_t u = 0, row = 0, du = 0;
  int count = 0;
  friend bool operator==(const texel_run&, const texel_run&) = default;
};

// Spans worth a kept row: along one source row, less than a texel a pixel, and long enough that a
// row loop's call pays for itself.
constexpr int kept_span_min = 16;
inline bool keepable(const span& s) noexcept {
  return s.dv == 0 && s.du > -0x10000 && s.du < 0x10000 && s.count >= kept_span_min;
}

// The words of kept rows, reused by every draw on the thread (a draw keeps at most three rows).
std::vector<uint32_t>& kept_words(std::size_t n) {
  thread_local std::vector<uint32_t> words;
  if (words.size() < n) words.resize(n);
  return words;
}

// Decides, span by span, which spans are drawn from a kept row. A span whose texels are those of
// the kept row takes it; a new run of texels gets a kept row when the previous span read the same
// texels (the draw is magnified in height) or when the run before it served two spans or more (the
// rows are being kept already); otherwise the span is drawn by its span kernel and no row is made
// that would serve one span only.
class kept_rows {
public:
  explicit kept_rows(bool allowed) : allowed_(allowed) {}
  // Whether the span is drawn from a kept row; when a new row is needed, make(words) fills it.
  // The rows are at the start of words(), each span.count words long.
  template <class Make>
  bool use(const span& s, int rows, Make&& make) {
    if (!allowed_ || !keepable(s)) return false;
    const texel_run r{s.u, s.v >> 16, s.du, s.count};
    const bool repeat = r == last_;
    const int before = run_;
    run_ = repeat ? run_ + 1 : 1;
    last_ = r;
    if (valid_ && r == kept_) return true;
    if (!repeat && before < 2) return false;
    words_ = kept_words(static_cast<std::size_t>(s.count) * static_cast<std::size_t>(rows)).data();
    make(words_);
    kept_ = r;
    valid_ = true;
    return true;
  }
  uint32_t* words() const noexcept { return words_; }

private:
  bool allowed_;
  texel_run kept_, last_;
  int run_ = 0;
  bool valid_ = false;
  uint32_t* words_ = nullptr;
};

// The span's n samples into row, recoloured when rc is given (scratch holds n words for the texels
// it covers, recoloured once each): the keyed copy of each sample over the transparent word is the
// sample itself.
void keep_samples(uint32_t* row, uint32_t* scratch, const uint32_t* src, int stride, std::uint64_t start,
                  std::uint64_t step, unsigned n, const source_recolor* rc) {
  const auto keyed = kernels().tex[detail::op_keyed];
  fill_words(row, 0xFF000000u, n);
  if (!rc) return keyed(row, src, stride, start, step, n);
  const row_walk w = fill_row(scratch, src, stride, start, step, n, rc);
  keyed(row, scratch, 0, w.start, w.step, n);
}

// Runs a textured walk with a span kernel of each form; sources with a recolouring are read through
// it.
template <class Walk>
void textured_single(Walk&& walk, detail::single_op op, uint32_t* dst, int dst_stride, const uint32_t* src,
                     int src_stride, const box<int, 2>& texels, const source_recolor* rc, bool keep = false) {
  const texel_limits limits(texels);
  const detail::kernel_table& k = kernels();
  const detail::kernel_table::tex_fn kernel = k.tex[op];
  kept_rows kept(keep);
  walk([&](span s) SPAN_INLINE {
    if (!fit_to_texels(s, limits)) return;
    uint32_t* d = dst + at(s, dst_stride);
    const std::uint64_t start = pack_pair(s.u, s.v), step = pack_pair(s.du, s.dv);
    const auto count = static_cast<unsigned>(s.count);
    if (kept.use(s, 2, [&](uint32_t* row) { keep_samples(row, row + count, src, src_stride, start, step, count, rc); }))
      return k.row[op](d, kept.words(), count);
    if (!rc) return kernel(d, src, src_stride, start, step, count);
    if (op == detail::op_add &&
        k.tex_add_recolored(d, src, src_stride, start, step, count, rc->matrix ? rc->k : nullptr, rc->alpha))
      return;
    uint32_t row[recolor_piece];
    for (unsigned done = 0; done < count; done += recolor_piece) {
      const unsigned n = std::min(recolor_piece, count - done);
      const row_walk w = fill_row(row, src, src_stride, advanced(start, step, done), step, n, rc);
      kernel(d + done, row, 0, w.start, w.step, n);
    }
  });
}
template <class Walk>
void textured_mixed(Walk&& walk, detail::kernel_table::tex_mixed_fn kernel, detail::lit_op op, uint32_t* color,
                    const light_rows& light, int dst_stride, const uint32_t* unlit, const uint32_t* lit, int src_stride,
                    const box<int, 2>& texels, const source_recolor* unlit_rc, const source_recolor* lit_rc,
                    bool keep) {
  const texel_limits limits(texels);
  const detail::kernel_table& k = kernels();
  kept_rows kept(keep);
  walk([&](span s) SPAN_INLINE {
    if (!fit_to_texels(s, limits)) return;
    const std::ptrdiff_t i = at(s, dst_stride);
    const uint32_t* lam = light.of(s);
    const std::uint64_t start = pack_pair(s.u, s.v), step = pack_pair(s.du, s.dv);
    const auto count = static_cast<unsigned>(s.count);
    if (kept.use(s, 3, [&](uint32_t* rows) {
          keep_samples(rows, rows + 2 * count, unlit, src_stride, start, step, count, unlit_rc);
          keep_samples(rows + count, rows + 2 * count, lit, src_stride, start, step, count, lit_rc);
        }))
      return k.row_mixed[op](color + i, lam, kept.words(), kept.words() + count, count);
    if (!unlit_rc && !lit_rc) return kernel(color + i, lam, unlit, lit, src_stride, start, step, count);
    uint32_t unlit_row[recolor_piece], lit_row[recolor_piece];
    for (unsigned done = 0; done < count; done += recolor_piece) {
      const unsigned n = std::min(recolor_piece, count - done);
      const std::uint64_t from = advanced(start, step, done);
      fill_row(unlit_row, unlit, src_stride, from, step, n, unlit_rc);
      const row_walk w = fill_row(lit_row, lit, src_stride, from, step, n, lit_rc);
      kernel(color + i + done, lam + done, unlit_row, lit_row, 0, w.start, w.step, n);
    }
  });
}
// Under one light word a shaded draw's words but for over are those of a plain operation on the
// shaded source: copy and keyed copy write the shaded word (a keyed one keeping the transparent
// word, which shading never makes of another), add and subtract add or subtract it. Its kept row
// holds the shaded samples, and its spans are drawn by that operation's row loop.
constexpr detail::single_op shaded_as_plain[detail::lit_op_count] = {
    detail::op_copy, detail::op_keyed, detail::single_op_count, detail::op_add, detail::op_subtract};

template <class Walk>
void textured_shaded(Walk&& walk, detail::kernel_table::tex_shaded_fn kernel, detail::lit_op op, uint32_t* color,
                     const light_rows& light, int dst_stride, const uint32_t* lit, int src_stride,
                     const box<int, 2>& texels, const source_recolor* rc, bool keep) {
  const texel_limits limits(texels);
  const detail::kernel_table& k = kernels();
  const detail::single_op plain = keep && light.flat() ? shaded_as_plain[op] : detail::single_op_count;
  kept_rows kept(keep);
  walk([&](span s) SPAN_INLINE {
    if (!fit_to_texels(s, limits)) return;
    const std::ptrdiff_t i = at(s, dst_stride);
    const uint32_t* lam = light.of(s);
    const std::uint64_t start = pack_pair(s.u, s.v), step = pack_pair(s.du, s.dv);
    const auto count = static_cast<unsigned>(s.count);
    if (plain != detail::single_op_count) {
      if (kept.use(s, 3, [&](uint32_t* row) {
            // The texels the span covers are shaded once each, then sampled.
            uint32_t* texels_read = row + count;
            uint32_t* shaded = row + 2 * count;
            const row_walk w = fill_row(texels_read, lit, src_stride, start, step, count, rc);
            const auto n = static_cast<unsigned>(w.words);
            fill_words(shaded, 0xFF000000u, n);
            k.row_shaded[op == detail::lit_keyed ? detail::lit_keyed : detail::lit_copy](shaded, lam, texels_read, n);
            keep_samples(row, nullptr, shaded, 0, w.start, w.step, count, nullptr);
          }))
        return k.row[plain](color + i, kept.words(), count);
    } else if (kept.use(s, 2, [&](uint32_t* row) {
                 keep_samples(row, row + count, lit, src_stride, start, step, count, rc);
               })) {
      return k.row_shaded[op](color + i, lam, kept.words(), count);
    }
    if (!rc) return kernel(color + i, lam, lit, src_stride, start, step, count);
    uint32_t row[recolor_piece];
    for (unsigned done = 0; done < count; done += recolor_piece) {
      const unsigned n = std::min(recolor_piece, count - done);
      const row_walk w = fill_row(row, lit, src_stride, advanced(start, step, done), step, n, rc);
      kernel(color + i + done, lam + done, row, 0, w.start, w.step, n);
    }
  });
}

int kind_index(source_kind kind) { return kind == source_kind::copy ? 0 : kind == source_kind::keyed ? 1 : 2; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Trapezoids.

void textured_trapezoid(span_single_fn kernel, uint32_t* dst, int dst_stride, const uint32_t* src, int src_stride,
                        const trapezoid& t, const box<int, 2>& texels) {
  const texel_limits limits(texels);
  walk_trapezoid(t, [&](span s) {
    if (fit_to_texels(s, limits))
      kernel(dst + at(s, dst_stride), src, src_stride, pack_pair(s.u, s.v), pack_pair(s.du, s.dv),
             static_cast<unsigned>(s.count));
  });
}
void textured_trapezoid_copy(uint32_t* dst, int dst_stride, const uint32_t* src, int src_stride, const trapezoid& t,
                             const box<int, 2>& texels) {
  textured_single([&](auto&& e) { walk_trapezoid(t, e); }, detail::op_copy, dst, dst_stride, src, src_stride, texels,
                  nullptr);
}
void textured_trapezoid_keyed(uint32_t* dst, int dst_stride, const uint32_t* src, int src_stride, const trapezoid& t,
                              const box<int, 2>& texels) {
  textured_single([&](auto&& e) { walk_trapezoid(t, e); }, detail::op_keyed, dst, dst_stride, src, src_stride, texels,
                  nullptr);
}
void textured_trapezoid_subtract(uint32_t* dst, int dst_stride, const uint32_t* src, int src_stride, const trapezoid& t,
                                 const box<int, 2>& texels) {
  textured_single([&](auto&& e) { walk_trapezoid(t, e); }, detail::op_subtract, dst, dst_stride, src, src_stride,
                  texels, nullptr);
}
void textured_trapezoid_mixed(span_mixed_fn kernel, uint32_t* color, uint32_t* light, int dst_stride,
                              const uint32_t* unlit, const uint32_t* lit, int src_stride, const trapezoid& t,
                              const box<int, 2>& texels) {
  textured_mixed([&](auto&& e) { walk_trapezoid(t, e); }, kernel, detail::lit_copy, color,
                 light_rows{light, dst_stride}, dst_stride, unlit, lit, src_stride, texels, nullptr, nullptr, false);
}
void textured_trapezoid_shaded(span_shaded_fn kernel, uint32_t* color, uint32_t* light, int dst_stride,
                               const uint32_t* lit, int src_stride, const trapezoid& t, const box<int, 2>& texels) {
  textured_shaded([&](auto&& e) { walk_trapezoid(t, e); }, kernel, detail::lit_copy, color,
                  light_rows{light, dst_stride}, dst_stride, lit, src_stride, texels, nullptr, false);
}

// ---------------------------------------------------------------------------------------------
// Flat quads.

namespace {
template <class Walk>
void flat_single(Walk&& walk, detail::kernel_table::color_fn fn, uint32_t* dst, int stride, uint32_t color) {
  walk([&](const span& s) { fn(dst + at(s, stride), color, static_cast<std::size_t>(s.count)); });
}
template <class Walk>
void flat_mixed(Walk&& walk, detail::kernel_table::color_mixed_fn fn, uint32_t* dst, uint32_t* light, int stride,
                uint32_t unlit, uint32_t lit) {
  walk([&](const span& s) {
    const std::ptrdiff_t i = at(s, stride);
    fn(dst + i, light + i, unlit, lit, static_cast<std::size_t>(s.count));
  });
}
}  // namespace

void flat_quad_add(uint32_t* dst, int dst_stride, uint32_t color, const quad& q) {
  flat_single([&](auto&& e) { walk_quad(q, nullptr, e); }, kernels().color[detail::op_add], dst, dst_stride, color);
}
void flat_quad_subtract(uint32_t* dst, int dst_stride, uint32_t color, const quad& q) {
  flat_single([&](auto&& e) { walk_quad(q, nullptr, e); }, kernels().color[detail::op_subtract], dst, dst_stride,
              color);
}

void render_colored_quad(uint32_t* color, uint32_t* light, int stride, int mode, uint32_t unlit, uint32_t lit,
                         const quad& q, const box<int, 2>* clip) {
  const auto walk = [&](auto&& e) { walk_quad(q, clip, e); };
  const detail::kernel_table& k = kernels();
  const uint32_t tt = transparency_of(unlit);
  switch (mode) {
    case blend_over:
      if (tt == 255) return;  // a fully transparent colour draws nothing
      if (unlit == lit)
        return flat_single(walk, k.color[tt == 0 ? detail::op_copy : detail::op_over], color, stride, unlit);
      return flat_mixed(walk, k.color_mixed[tt == 0 ? detail::lit_copy : detail::lit_over], color, light, stride, unlit,
                        lit);
    case blend_add:
      if (unlit == lit) return flat_single(walk, k.color[detail::op_add], color, stride, unlit);
      return flat_mixed(walk, k.color_mixed[detail::lit_add], color, light, stride, unlit, lit);
    case blend_subtract:
      if (unlit == lit) return flat_single(walk, k.color[detail::op_subtract], color, stride, unlit);
      return flat_mixed(walk, k.color_mixed[detail::lit_subtract], color, light, stride, unlit, lit);
    case blend_light_add:
      return flat_single(walk, k.color[detail::op_add], light, stride, unlit);
    case blend_light_max:
      return flat_single(walk, k.color[detail::op_max], light, stride, unlit);
    case blend_light_subtract:
      return flat_single(walk, k.color[detail::op_subtract], light, stride, unlit);
    case blend_light_over:
      if (tt == 255) return;
      return flat_single(walk, k.color[tt == 0 ? detail::op_copy : detail::op_over], light, stride, unlit);
    default:
      return;
  }
}

void render_colored_quad(uint32_t* color, uint32_t* light, int stride, int mode, uint32_t unlit, uint32_t lit,
                         const quad& q) {
  render_colored_quad(color, light, stride, mode, unlit, lit, q, nullptr);
}
void render_colored_polygon(uint32_t* color, uint32_t* light, int stride, int mode, uint32_t unlit, uint32_t lit,
                            const quad& q, const box<int, 2>& clip) {
  render_colored_quad(color, light, stride, mode, unlit, lit, q, &clip);
}

// ---------------------------------------------------------------------------------------------
// Textured quads.

namespace {
// Hands the walk's spans to the kernel of the mode, the lighting case and the source kind; with
// keep, magnified spans are drawn from kept rows.
template <class Walk>
void render_textured(Walk&& walk, uint32_t* color, uint32_t* light, int stride, source_kind kind, int mode,
                     const uint32_t* unlit, const uint32_t* lit, int src_stride, const box<int, 2>& texels,
                     const source_recolor* unlit_recolor, const source_recolor* lit_recolor, const uint32_t* flat_light,
                     bool keep) {
  const light_rows light_read = flat_light ? light_rows{flat_light, 0} : light_rows{light, stride};
  if (mode < 0 || mode > 6) return;
  const detail::kernel_table& k = kernels();
  const int ki = kind_index(kind);
  if (mode >= blend_light_add) {
    static constexpr detail::single_op light_ops[] = {detail::op_light_copy, detail::op_light_keyed, detail::op_over};
    const detail::single_op op = mode == blend_light_add        ? detail::op_add
                                 : mode == blend_light_max      ? detail::op_max
                                 : mode == blend_light_subtract ? detail::op_subtract
                                                                : light_ops[ki];
    return textured_single(walk, op, light, stride, unlit ? unlit : lit, src_stride, texels,
                           unlit ? unlit_recolor : lit_recolor, keep);
  }
  static constexpr detail::lit_op colour_lit_ops[] = {detail::lit_copy, detail::lit_keyed, detail::lit_over};
  const detail::lit_op lit_op = mode == blend_over  ? colour_lit_ops[ki]
                                : mode == blend_add ? detail::lit_add
                                                    : detail::lit_subtract;
  if (unlit == nullptr)
    return textured_shaded(walk, k.tex_shaded[lit_op], lit_op, color, light_read, stride, lit, src_stride, texels,
                           lit_recolor, keep);
  // The same words on both sides draw plainly; the same pixels read through two recolourings do not.
  const bool same_recolor =
      unlit_recolor == lit_recolor || (unlit_recolor && lit_recolor && *unlit_recolor == *lit_recolor);
  if (unlit != lit || !same_recolor)
    return textured_mixed(walk, k.tex_mixed[lit_op], lit_op, color, light_read, stride, unlit, lit, src_stride, texels,
                          unlit_recolor, lit_recolor, keep);
  static constexpr detail::single_op colour_ops[] = {detail::op_copy, detail::op_keyed, detail::op_over};
  const detail::single_op op = mode == blend_over  ? colour_ops[ki]
                               : mode == blend_add ? detail::op_add
                                                   : detail::op_subtract;
  textured_single(walk, op, color, stride, lit, src_stride, texels, lit_recolor, keep);
}

// The addresses of the words from (x0, y0) to (x1, y1) of a buffer, as integers (the box may reach
// past the buffer: nothing is read there).
struct word_range {
  std::uintptr_t lo, hi;
  word_range(const uint32_t* base, int stride, const box<int, 2>& b) {
    const auto at_word = [&](int64_t x, int64_t y) {
      return reinterpret_cast<std::uintptr_t>(base) +
             static_cast<std::uintptr_t>((y * stride + x) * static_cast<int64_t>(sizeof(uint32_t)));
    };
    lo = at_word(b.min.x, b.min.y);
    hi = at_word(b.max.x, b.max.y - 1);
  }
  bool meets(const word_range& o) const noexcept { return lo < o.hi && o.lo < hi; }
};

// Whether kept rows may serve a quad's draw: a row is kept across scanlines, so no source word may
// change under it, as one would if the draw wrote into its own source.
bool sources_apart(const uint32_t* written, int stride, const quad& q, const box<int, 2>* clip, const uint32_t* unlit,
                   const uint32_t* lit, int src_stride, const box<int, 2>& texels) {
  if (texels.empty()) return true;
  int32_t x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
  for (const quad_vertex& v : q) {
    x0 = std::min(x0, v.x);
    x1 = std::max(x1, v.x);
    y0 = std::min(y0, v.y);
    y1 = std::max(y1, v.y);
  }
  box<int, 2> drawn{{x0 >> 16, y0 >> 16}, {(x1 >> 16) + 1, (y1 >> 16) + 1}};
  if (clip) drawn = intersection(drawn, *clip);
  if (drawn.empty()) return true;
  const word_range to(written, stride, drawn);
  return !(lit && to.meets(word_range(lit, src_stride, texels))) &&
         !(unlit && to.meets(word_range(unlit, src_stride, texels)));
}
}  // namespace

void render_textured_quad(uint32_t* color, uint32_t* light, int stride, source_kind kind, int mode,
                          const uint32_t* unlit, const uint32_t* lit, int src_stride, const box<int, 2>& texels,
                          const quad& q, const box<int, 2>* clip, const source_recolor* unlit_recolor,
                          const source_recolor* lit_recolor, const uint32_t* flat_light) {
  const bool keep =
      sources_apart(mode >= blend_light_add ? light : color, stride, q, clip, unlit, lit, src_stride, texels);
  render_textured([&](auto&& e) { walk_quad(q, clip, e); }, color, light, stride, kind, mode, unlit, lit, src_stride,
                  texels, unlit_recolor, lit_recolor, flat_light, keep);
}

void render_textured_trapezoid(uint32_t* color, uint32_t* light, int stride, source_kind kind, int mode,
                               const uint32_t* unlit, const uint32_t* lit, int src_stride, const box<int, 2>& texels,
                               const trapezoid& t, const source_recolor* unlit_recolor,
                               const source_recolor* lit_recolor) {
  render_textured([&](auto&& e) { walk_trapezoid(t, e); }, color, light, stride, kind, mode, unlit, lit, src_stride,
                  texels, unlit_recolor, lit_recolor, nullptr, false);
}

namespace {
box<int, 2> texel_box_of(const bitmap_data& source) { return {{0, 0}, source.size}; }
}  // namespace

void render_textured_quad(uint32_t* color, uint32_t* light, int stride, const bitmap_data& source, int mode,
                          std::uint8_t alpha, const uint32_t* unlit, const uint32_t* lit, int src_stride,
                          const quad& q) {
  render_textured_quad(color, light, stride, classify_source(source, mode, alpha), mode, unlit, lit, src_stride,
                       texel_box_of(source), q, nullptr);
}

void render_textured_polygon(uint32_t* color, uint32_t* light, int stride, const bitmap_data& source, int mode,
                             std::uint8_t alpha, const uint32_t* unlit, const uint32_t* lit, int src_stride,
                             const quad& q, const box<int, 2>& clip) {
  render_textured_quad(color, light, stride, classify_source(source, mode, alpha), mode, unlit, lit, src_stride,
                       texel_box_of(source), q, &clip);
}

source_kind classify_source(const bitmap_data& source, int mode, std::uint8_t alpha) {
  if ((mode != blend_over && mode != blend_light_over) || alpha != 255) return source_kind::over;
  if (source.has_translucency()) return source_kind::over;
  return source.is_opaque() ? source_kind::copy : source_kind::keyed;
}

void blit_pixels(uint32_t* color, uint32_t* light, int dst_stride, const bitmap_data& source, int mode,
                 std::uint8_t alpha, const uint32_t* unlit, const uint32_t* lit, int src_stride, std::uint64_t size) {
  blit_pixels(color, light, dst_stride, classify_source(source, mode, alpha), mode, unlit, lit, src_stride, size);
}

}  // namespace fenmoor::glasswing::software_driver
