/*
 * Turns fills, blits, flat spans and textured spans into calls on row kernels held in
 * per-instruction-set tables. One process-wide value, initialised on first use to the best set the
 * processor offers, selects the table, and kernels() looks it up again for each draw or span, so a
 * change of set applies from the next lookup. The rectangle routines settle blend mode, lighting
 * case and source kind before their row loops, while the named spans forward to one operation, or
 * skip work by the colour's transparency. Strides count 32-bit words, and no bounds are checked
 * here, so callers must clip first.
 */
#include "glasswing/software/raster.hpp"

#include <atomic>

#include "glasswing/pixel.hpp"
#include "glasswing/software/kernel_table.hpp"

namespace fenmoor::glasswing::software_driver {

using detail::kernel_table;
using detail::kernels;
using std::uint32_t;
using std::uint64_t;

namespace {

bool cpu_has_avx2() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();  // may run before the processor model is set up by the runtime
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// The fallback after the switch covers a value outside the enumerators, so the result is not null
// and callers dereference it without a test.
const kernel_table* table_of(kernel_isa isa) noexcept {
  switch (isa) {
    case kernel_isa::scalar:
      return &detail::scalar_kernels;
    case kernel_isa::sse2:
      return &detail::sse2_kernels;
    case kernel_isa::avx2:
      return &detail::avx2_kernels;
  }
  return &detail::scalar_kernels;
}

// A function-local static is built on first call, so a draw made from another file's static
// initialiser still finds it set. Relaxed ordering is enough because the value just selects among
// constant tables and publishes no other data.
std::atomic<kernel_isa>& active_isa() noexcept {
  static std::atomic<kernel_isa> isa{best_kernel_isa()};
  return isa;
}

}  // namespace

// Only avx2 is probed at run time; scalar and sse2 are accepted on every build. An unlisted value
// is refused, which keeps it out of the active setting.
bool kernel_isa_supported(kernel_isa isa) noexcept {
  switch (isa) {
    case kernel_isa::scalar:
    case kernel_isa::sse2:
      return true;
    case kernel_isa::avx2:
      return cpu_has_avx2();
  }
  return false;
}

kernel_isa best_kernel_isa() noexcept { return cpu_has_avx2() ? kernel_isa::avx2 : kernel_isa::sse2; }

bool set_kernel_isa(kernel_isa isa) noexcept {
  if (!kernel_isa_supported(isa)) return false;
  active_isa().store(isa, std::memory_order_relaxed);
  return true;
}

kernel_isa current_kernel_isa() noexcept { return active_isa().load(std::memory_order_relaxed); }

// Reads the table without running a kernel, so it also works for a set the processor lacks.
const char* kernel_isa_name(kernel_isa isa) noexcept { return table_of(isa)->name; }

namespace detail {
const kernel_table& kernels() noexcept { return *table_of(current_kernel_isa()); }
}  // namespace detail

// ---------------------------------------------------------------------------------------------

source_recolor::source_recolor(const color_matrix& m, std::uint8_t a) noexcept : alpha(a), matrix(!m.is_identity()) {
  // For an identity matrix k keeps its zeros, so two recolourings with the same alpha and no
  // matrix compare equal under the defaulted operator==. Otherwise k is filled row by row, four
  // entries to a row: row 1, column 3 lands in k[7].
  if (matrix)
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 4; ++column) k[row * 4 + column] = m.at(row, column);
}

// A null k tells the kernel that no matrix applies; the alpha is passed either way.
void recolor_words(uint32_t* d, const uint32_t* s, std::size_t n, const source_recolor& r) noexcept {
  kernels().recolor(d, s, n, r.matrix ? r.k : nullptr, r.alpha);
}

void fill_words(uint32_t* d, uint32_t word, std::size_t n) noexcept { kernels().color[detail::op_copy](d, word, n); }

// ---------------------------------------------------------------------------------------------

void subtract_span(uint32_t* dst, int dst_stride, const uint32_t* src, int src_stride, uint64_t size) {
  // The size is unpacked as width in the low half and height in the high half: pack_pair(3, 2) is
  // 0x0000000200000003, two rows of three words. Both halves are read as unsigned, so zero counts
  // as empty but a negative extent would become a huge count; callers must rule it out.
  const auto width = static_cast<std::uint32_t>(size), height = static_cast<std::uint32_t>(size >> 32);
  if (width == 0 || height == 0) return;
  const auto row = kernels().row[detail::op_subtract];
  for (std::uint32_t y = 0; y < height; ++y, dst += dst_stride, src += src_stride) row(dst, src, width);
}

void subtract_color_span(uint32_t* dst, int dst_stride, uint32_t color, uint64_t size) {
  const auto width = static_cast<std::uint32_t>(size), height = static_cast<std::uint32_t>(size >> 32);
  if (width == 0 || height == 0) return;
  const auto row = kernels().color[detail::op_subtract];
  for (std::uint32_t y = 0; y < height; ++y, dst += dst_stride) row(dst, color, width);
}

void fill_rect_pixels(uint32_t* color_buffer, uint32_t* light_buffer, int stride, uint32_t color, int x0, int y0,
                      int x1, int y1, const draw_state& state) {
  // This check also guarantees that w and h are positive below, as pack_pair and the unsigned
  // unpacking in subtract_color_span need.
  if (state.mode < 0 || state.mode > 6 || x1 <= x0 || y1 <= y0) return;
  // The whole fill reduces to two words worked out once: u for the unlit matrix and l for the lit
  // one, both scaled by the same alpha. The row loops then do no matrix work.
  const color_matrix f = color_matrix::diagonal(static_cast<int>(red_of(color)), static_cast<int>(green_of(color)),
                                                static_cast<int>(blue_of(color)));
  const uint32_t u = scale_color((f * state.unlit).color_of_white(), state.alpha);
  const uint32_t l = scale_color((f * state.lit).color_of_white(), state.alpha);
  const std::size_t w = static_cast<std::size_t>(x1 - x0);
  const int h = y1 - y0;
  // Widened before multiplying, since the offset can exceed an int: row 50000 at stride 50000 is
  // 2,500,000,000 words.
  const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(y0) * stride + x0;
  uint32_t* colour_row = color_buffer + first;
  uint32_t* light_row = light_buffer + first;
  const kernel_table& k = kernels();
  // Transparency runs opposite to alpha: 0 is opaque and 255 is fully transparent. Only u is
  // consulted, for the mixed case as well, so the choice of copy or over relies on l having the
  // same transparency.
  const uint32_t tt = transparency_of(u);

  // Either one flat colour on one buffer, or the mix of two by the light buffer on the colour buffer.
  kernel_table::color_fn single = nullptr;
  // Each case that reaches the row loop sets exactly one of single and mixed; the loop tests
  // single and otherwise calls mixed, so a new case must keep to this.
  kernel_table::color_mixed_fn mixed = nullptr;
  uint32_t* target = colour_row;
  switch (state.mode) {
    case blend_over:
      if (tt == 255) return;
      // When both words are equal the light cannot change the result, so the plain kernel is used
      // and the light buffer is not read.
      if (u == l)
        single = k.color[tt == 0 ? detail::op_copy : detail::op_over];
      else
        mixed = k.color_mixed[tt == 0 ? detail::lit_copy : detail::lit_over];
      break;
    case blend_add:
      if (u == l)
        single = k.color[detail::op_add];
      else
        mixed = k.color_mixed[detail::lit_add];
      break;
    case blend_subtract:
      if (u == l) return subtract_color_span(colour_row, stride, u, pack_pair(static_cast<int>(w), h));
      mixed = k.color_mixed[detail::lit_subtract];
      break;
    // From here on the light buffer is the destination and u alone is drawn; l plays no part.
    case blend_light_add:
      single = k.color[detail::op_add];
      target = light_row;
      break;
    case blend_light_max:
      single = k.color[detail::op_max];
      target = light_row;
      break;
    case blend_light_subtract:
      return subtract_color_span(light_row, stride, u, pack_pair(static_cast<int>(w), h));
    case blend_light_over:
      if (tt == 255) return;
      single = k.color[tt == 0 ? detail::op_copy : detail::op_over];
      target = light_row;
      break;
    default:
      return;
  }
  // target and light_row advance together, so a mixed kernel reads the light words at the same row
  // and column as the colour words it writes.
  for (int y = 0; y < h; ++y, target += stride, light_row += stride) {
    if (single)
      single(target, u, w);
    else
      mixed(target, light_row, u, l, w);
  }
}

void blit_pixels(uint32_t* color, uint32_t* light, int dst_stride, source_kind kind, int mode, const uint32_t* unlit,
                 const uint32_t* lit, int src_stride, uint64_t size) {
  const auto width = static_cast<std::uint32_t>(size), height = static_cast<std::uint32_t>(size >> 32);
  if (mode < 0 || mode > 6 || width == 0 || height == 0) return;
  const kernel_table& k = kernels();
  // source_kind declares over first, so its values cannot index the kernel arrays directly. This
  // order, copy 0, keyed 1, over 2, must match the ops arrays below and the first three operations
  // of row_mixed and row_shaded.
  const int kind_op = kind == source_kind::copy ? 0 : kind == source_kind::keyed ? 1 : 2;  // copy, keyed, over

  // Must come before the unlit == lit test: a light mode with equal sources would otherwise reach
  // that switch's default and subtract from the colour buffer.
  if (mode >= blend_light_add) {
    // The light modes use the unlit source alone.
    const uint32_t* src = unlit ? unlit : lit;
    kernel_table::row_fn row = nullptr;
    switch (mode) {
      case blend_light_add:
        row = k.row[detail::op_add];
        break;
      case blend_light_max:
        row = k.row[detail::op_max];
        break;
      case blend_light_subtract:
        return subtract_span(light, dst_stride, src, src_stride, size);
      default: {
        // Copy and keyed have light versions of their own, while over shares the colour buffer's
        // operation. A keyed source has kind_op 1 and so takes op_light_keyed.
        static constexpr detail::single_op ops[] = {detail::op_light_copy, detail::op_light_keyed, detail::op_over};
        row = k.row[ops[kind_op]];
      }
    }
    for (std::uint32_t y = 0; y < height; ++y, light += dst_stride, src += src_stride) row(light, src, width);
    return;
  }

  // Compares the pointers, not the pixels: one shared source means lighting has no effect, so the
  // light buffer is left unread.
  if (unlit == lit) {
    kernel_table::row_fn row = nullptr;
    switch (mode) {
      case blend_over: {
        static constexpr detail::single_op ops[] = {detail::op_copy, detail::op_keyed, detail::op_over};
        row = k.row[ops[kind_op]];
        break;
      }
      case blend_add:
        row = k.row[detail::op_add];
        break;
      default:
        return subtract_span(color, dst_stride, lit, src_stride, size);
    }
    for (std::uint32_t y = 0; y < height; ++y, color += dst_stride, lit += src_stride) row(color, lit, width);
    return;
  }

  // The source kind matters only for blend_over; add and subtract use one kernel whatever the
  // kind.
  const int op = mode == blend_over ? kind_op : mode == blend_add ? detail::lit_add : detail::lit_subtract;
  if (unlit == nullptr) {
    const auto row = k.row_shaded[op];
    for (std::uint32_t y = 0; y < height; ++y, color += dst_stride, light += dst_stride, lit += src_stride)
      row(color, light, lit, width);
  } else {
    const auto row = k.row_mixed[op];
    for (std::uint32_t y = 0; y < height;
         ++y, color += dst_stride, light += dst_stride, unlit += src_stride, lit += src_stride)
      row(color, light, unlit, lit, width);
  }
}

// ---------------------------------------------------------------------------------------------
// Named span kernels.

#define SINGLE_SPAN(name, op)                                                                        \
  void name(uint32_t* d, const uint32_t* s, int stride, uint64_t start, uint64_t step, unsigned n) { \
    kernels().tex[detail::op](d, s, stride, start, step, n);                                         \
  }
// Each generated function looks the table up per call, so a span_single_fn pointer taken earlier
// still follows a later set_kernel_isa. The light add, max and over spans use the general
// operations; whether they act on light depends on the buffer passed as d.
SINGLE_SPAN(textured_span_copy, op_copy)
SINGLE_SPAN(textured_span_keyed, op_keyed)
SINGLE_SPAN(textured_span_over, op_over)
SINGLE_SPAN(textured_span_add, op_add)
SINGLE_SPAN(textured_span_subtract, op_subtract)
SINGLE_SPAN(textured_span_light_add, op_add)
SINGLE_SPAN(textured_span_light_max, op_max)
SINGLE_SPAN(textured_span_light_copy, op_light_copy)
SINGLE_SPAN(textured_span_light_keyed, op_light_keyed)
SINGLE_SPAN(textured_span_light_over, op_over)
#undef SINGLE_SPAN

#define MIXED_SPAN(name, op)                                                                                      \
  void name(uint32_t* d, const uint32_t* light, const uint32_t* u, const uint32_t* l, int stride, uint64_t start, \
            uint64_t step, unsigned n) {                                                                          \
    kernels().tex_mixed[detail::op](d, light, u, l, stride, start, step, n);                                      \
  }
MIXED_SPAN(textured_span_mixed_copy, lit_copy)
MIXED_SPAN(textured_span_mixed_keyed, lit_keyed)
MIXED_SPAN(textured_span_mixed_over, lit_over)
MIXED_SPAN(textured_span_mixed_add, lit_add)
MIXED_SPAN(textured_span_mixed_subtract, lit_subtract)
#undef MIXED_SPAN

#define SHADED_SPAN(name, op)                                                                                 \
  void name(uint32_t* d, const uint32_t* light, const uint32_t* l, int stride, uint64_t start, uint64_t step, \
            unsigned n) {                                                                                     \
    kernels().tex_shaded[detail::op](d, light, l, stride, start, step, n);                                    \
  }
SHADED_SPAN(textured_span_shaded_copy, lit_copy)
SHADED_SPAN(textured_span_shaded_keyed, lit_keyed)
SHADED_SPAN(textured_span_shaded_over, lit_over)
SHADED_SPAN(textured_span_shaded_add, lit_add)
SHADED_SPAN(textured_span_shaded_subtract, lit_subtract)
#undef SHADED_SPAN

// Flat spans. A flat over of an opaque colour is a store and of a fully transparent one nothing.
void flat_span_over(uint32_t* d, uint32_t c, unsigned n) {
  const uint32_t tt = transparency_of(c);
  if (tt == 255) return;
  kernels().color[tt == 0 ? detail::op_copy : detail::op_over](d, c, n);
}
// Same blend as on the colour buffer, including the shortcuts for opaque and fully transparent
// words; d is simply a light row.
void flat_span_light_over(uint32_t* d, uint32_t c, unsigned n) { flat_span_over(d, c, n); }
void flat_span_add(uint32_t* d, uint32_t c, unsigned n) { kernels().color[detail::op_add](d, c, n); }
void flat_span_max(uint32_t* d, uint32_t c, unsigned n) { kernels().color[detail::op_max](d, c, n); }
void flat_span_mixed_copy(uint32_t* d, const uint32_t* light, uint32_t u, uint32_t l, unsigned n) {
  kernels().color_mixed[detail::lit_copy](d, light, u, l, n);
}
void flat_span_mixed_over(uint32_t* d, const uint32_t* light, uint32_t u, uint32_t l, unsigned n) {
  // As in fill_rect_pixels, u's transparency decides for both words, so l must share it. With u
  // fully transparent nothing is drawn, even where the light would favour l.
  const uint32_t tt = transparency_of(u);
  if (tt == 255) return;
  kernels().color_mixed[tt == 0 ? detail::lit_copy : detail::lit_over](d, light, u, l, n);
}
void flat_span_mixed_add(uint32_t* d, const uint32_t* light, uint32_t u, uint32_t l, unsigned n) {
  kernels().color_mixed[detail::lit_add](d, light, u, l, n);
}
void flat_span_mixed_subtract(uint32_t* d, const uint32_t* light, uint32_t u, uint32_t l, unsigned n) {
  kernels().color_mixed[detail::lit_subtract](d, light, u, l, n);
}

}  // namespace fenmoor::glasswing::software_driver
