#pragma once
// The software raster: blend kernels over a colour buffer and its light buffer, rectangle fills,
// one-to-one blits and the textured and flat span kernels. Everything works on raw 32-bit word
// buffers; callers clip. Each draw chooses its loop once from the blend mode, the lighting case and
// the source kind, so that no loop tests the mode per pixel.

#include <cstddef>
#include <cstdint>

#include "glasswing/color_matrix.hpp"

namespace fenmoor::glasswing {
class bitmap_data;
}

namespace fenmoor::glasswing::software_driver {

// ---- Instruction set of the row loops. All of them write identical words. ----
enum class kernel_isa { scalar, sse2, avx2 };
bool kernel_isa_supported(kernel_isa isa) noexcept;
// Uses the given set from now on; returns false (and changes nothing) when the processor lacks it.
bool set_kernel_isa(kernel_isa isa) noexcept;
kernel_isa current_kernel_isa() noexcept;
kernel_isa best_kernel_isa() noexcept;
const char* kernel_isa_name(kernel_isa isa) noexcept;

// ---- Packed pairs: u (or width) in the low 32 bits, v (or height) in the high 32 bits. ----
constexpr std::uint64_t pack_pair(std::int32_t low, std::int32_t high) noexcept {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(low)) |
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32);
}
constexpr std::int32_t pair_low(std::uint64_t p) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p));
}
constexpr std::int32_t pair_high(std::uint64_t p) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p >> 32));
}

// How a bitmap source is blended in modes 0 and 6: copied when all opaque, keyed when its pixels are
// only opaque or fully transparent, blended over otherwise (and always below full alpha).
enum class source_kind { over, copy, keyed };
// Asks the bitmap's cached transparency flags only when the alpha is 255 and the mode is 0 or 6.
source_kind classify_source(const bitmap_data& source, int mode, std::uint8_t alpha);

// ---- Recolouring while drawing ----
// A draw whose colour matrix or alpha changes from frame to frame (a fade) recolours the source
// words as it reads them, in place of reading a recoloured copy of the whole bitmap: the words come
// out exactly as the copy for (matrix, alpha) holds them.
struct source_recolor {
  std::int32_t k[12] = {};
  std::uint32_t alpha = 255;
  bool matrix = false;  // whether k applies (the identity matrix changes nothing)

  source_recolor() = default;
  source_recolor(const color_matrix& m, std::uint8_t a) noexcept;
  bool is_identity() const noexcept { return !matrix && alpha == 255; }
  friend bool operator==(const source_recolor&, const source_recolor&) = default;
};
// d = the n words of s recoloured (d may be s).
void recolor_words(std::uint32_t* d, const std::uint32_t* s, std::size_t n, const source_recolor& r) noexcept;

// The n words from d set to one word, as an opaque fill writes them.
void fill_words(std::uint32_t* d, std::uint32_t word, std::size_t n) noexcept;

// ---- Rectangle routines ----
// Each destination pixel minus the source pixel at the same row and column, saturating, top byte 0.
void subtract_span(std::uint32_t* dst, int dst_stride, const std::uint32_t* src, int src_stride, std::uint64_t size);
void subtract_color_span(std::uint32_t* dst, int dst_stride, std::uint32_t color, std::uint64_t size);

// Fills (x0, y0)-(x1, y1) with one colour through the draw state's matrices, alpha and blend mode.
// Only the colour's channels count; its top byte is ignored.
void fill_rect_pixels(std::uint32_t* color_buffer, std::uint32_t* light_buffer, int stride, std::uint32_t color, int x0,
                      int y0, int x1, int y1, const draw_state& state);

// One-to-one copy of a source rectangle. unlit == null: shaded; unlit == lit: plain; else mixed.
void blit_pixels(std::uint32_t* color, std::uint32_t* light, int dst_stride, const bitmap_data& source, int mode,
                 std::uint8_t alpha, const std::uint32_t* unlit, const std::uint32_t* lit, int src_stride,
                 std::uint64_t size);
// The same with the source kind already settled.
void blit_pixels(std::uint32_t* color, std::uint32_t* light, int dst_stride, source_kind kind, int mode,
                 const std::uint32_t* unlit, const std::uint32_t* lit, int src_stride, std::uint64_t size);

// ---- Textured span kernels: 16.16 start and step packed (u low, v high), first sample half a step in.
using span_single_fn = void (*)(std::uint32_t* dst, const std::uint32_t* src, int src_stride, std::uint64_t start,
                                std::uint64_t step, unsigned count);
using span_shaded_fn = void (*)(std::uint32_t* dst, const std::uint32_t* light, const std::uint32_t* lit,
                                int src_stride, std::uint64_t start, std::uint64_t step, unsigned count);
using span_mixed_fn = void (*)(std::uint32_t* dst, const std::uint32_t* light, const std::uint32_t* unlit,
                               const std::uint32_t* lit, int src_stride, std::uint64_t start, std::uint64_t step,
                               unsigned count);

void textured_span_copy(std::uint32_t*, const std::uint32_t*, int, std::uint64_t, std::uint64_t, unsigned);
void textured_span_keyed(std::uint32_t*, const std::uint32_t*, int, std::uint64_t, std::uint64_t, unsigned);
void textured_span_over(std::uint32_t*, const std::uint32_t*, int, std::uint64_t, std::uint64_t, unsigned);
void textured_span_add(std::uint32_t*, const std::uint32_t*, int, std::uint64_t, std::uint64_t, unsigned);
void textured_span_subtract(std::uint32_t*, const std::uint32_t*, int, std::uint64_t, std::uint64_t, unsigned);
void textured_span_light_add(std::uint32_t*, const std::uint32_t*, int, std::uint64_t, std::uint64_t, unsigned);
void textured_span_light_max(std::uint32_t*, const std::uint32_t*, int, std::uint64_t, std::uint64_t, unsigned);
void textured_span_light_copy(std::uint32_t*, const std::uint32_t*, int, std::uint64_t, std::uint64_t, unsigned);
void textured_span_light_keyed(std::uint32_t*, const std::uint32_t*, int, std::uint64_t, std::uint64_t, unsigned);
void textured_span_light_over(std::uint32_t*, const std::uint32_t*, int, std::uint64_t, std::uint64_t, unsigned);

void textured_span_mixed_copy(std::uint32_t*, const std::uint32_t*, const std::uint32_t*, const std::uint32_t*, int,
                              std::uint64_t, std::uint64_t, unsigned);
void textured_span_mixed_keyed(std::uint32_t*, const std::uint32_t*, const std::uint32_t*, const std::uint32_t*, int,
                               std::uint64_t, std::uint64_t, unsigned);
void textured_span_mixed_over(std::uint32_t*, const std::uint32_t*, const std::uint32_t*, const std::uint32_t*, int,
                              std::uint64_t, std::uint64_t, unsigned);
void textured_span_mixed_add(std::uint32_t*, const std::uint32_t*, const std::uint32_t*, const std::uint32_t*, int,
                             std::uint64_t, std::uint64_t, unsigned);
void textured_span_mixed_subtract(std::uint32_t*, const std::uint32_t*, const std::uint32_t*, const std::uint32_t*, int,
                                  std::uint64_t, std::uint64_t, unsigned);

void textured_span_shaded_copy(std::uint32_t*, const std::uint32_t*, const std::uint32_t*, int, std::uint64_t,
                               std::uint64_t, unsigned);
void textured_span_shaded_keyed(std::uint32_t*, const std::uint32_t*, const std::uint32_t*, int, std::uint64_t,
                                std::uint64_t, unsigned);
void textured_span_shaded_over(std::uint32_t*, const std::uint32_t*, const std::uint32_t*, int, std::uint64_t,
                               std::uint64_t, unsigned);
void textured_span_shaded_add(std::uint32_t*, const std::uint32_t*, const std::uint32_t*, int, std::uint64_t,
                              std::uint64_t, unsigned);
void textured_span_shaded_subtract(std::uint32_t*, const std::uint32_t*, const std::uint32_t*, int, std::uint64_t,
                                   std::uint64_t, unsigned);

// ---- Flat-colour span kernels ----
void flat_span_over(std::uint32_t* dst, std::uint32_t color, unsigned count);
void flat_span_add(std::uint32_t* dst, std::uint32_t color, unsigned count);
void flat_span_max(std::uint32_t* dst, std::uint32_t color, unsigned count);
void flat_span_light_over(std::uint32_t* dst, std::uint32_t color, unsigned count);
void flat_span_mixed_copy(std::uint32_t* dst, const std::uint32_t* light, std::uint32_t unlit, std::uint32_t lit,
                          unsigned count);
void flat_span_mixed_over(std::uint32_t* dst, const std::uint32_t* light, std::uint32_t unlit, std::uint32_t lit,
                          unsigned count);
void flat_span_mixed_add(std::uint32_t* dst, const std::uint32_t* light, std::uint32_t unlit, std::uint32_t lit,
                         unsigned count);
void flat_span_mixed_subtract(std::uint32_t* dst, const std::uint32_t* light, std::uint32_t unlit, std::uint32_t lit,
                              unsigned count);

}  // namespace fenmoor::glasswing::software_driver
