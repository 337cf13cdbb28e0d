#pragma once
// The row loops of the software raster, one table per instruction set. Every entry of every table
// writes exactly the words of the scalar reference table; the wider ones only go faster.

#include <cstddef>
#include <cstdint>

namespace fenmoor::glasswing::software_driver::detail {

// Operations with one source word per pixel (a source row, a flat colour or sampled texels).
enum single_op : int {
  op_copy,         // d = s
  op_keyed,        // s == 0xFF000000 ? d : s
  op_over,         // premultiplied over
  op_add,          // saturating add, top byte 0
  op_subtract,     // saturating subtract, top byte 0
  op_max,          // per-channel maximum, top byte 0
  op_light_copy,   // s without its top byte
  op_light_keyed,  // keyed, top byte cleared
  single_op_count
};

// Operations whose source is mixed from an unlit and a lit word by the light word (mixed), or the
// lit word multiplied by the light word (shaded).
enum lit_op : int { lit_copy, lit_keyed, lit_over, lit_add, lit_subtract, lit_op_count };

struct kernel_table {
  using row_fn = void (*)(std::uint32_t* d, const std::uint32_t* s, std::size_t n);
  using row_mixed_fn = void (*)(std::uint32_t* d, const std::uint32_t* light, const std::uint32_t* u,
                                const std::uint32_t* l, std::size_t n);
  using row_shaded_fn = void (*)(std::uint32_t* d, const std::uint32_t* light, const std::uint32_t* l, std::size_t n);
  using color_fn = void (*)(std::uint32_t* d, std::uint32_t c, std::size_t n);
  using color_mixed_fn = void (*)(std::uint32_t* d, const std::uint32_t* light, std::uint32_t u, std::uint32_t l,
                                  std::size_t n);
  using tex_fn = void (*)(std::uint32_t* d, const std::uint32_t* s, int stride, std::uint64_t start, std::uint64_t step,
                          unsigned n);
  using tex_mixed_fn = void (*)(std::uint32_t* d, const std::uint32_t* light, const std::uint32_t* u,
                                const std::uint32_t* l, int stride, std::uint64_t start, std::uint64_t step,
                                unsigned n);
  using tex_shaded_fn = void (*)(std::uint32_t* d, const std::uint32_t* light, const std::uint32_t* l, int stride,
                                 std::uint64_t start, std::uint64_t step, unsigned n);
  // d = s recoloured through the twelve coefficients k (rows red, green, blue of c0 c1 c2 offset;
  // null for none), then scaled by alpha / 255 (255 for none): the words of a recoloured copy.
  using recolor_fn = void (*)(std::uint32_t* d, const std::uint32_t* s, std::size_t n, const std::int32_t* k,
                              std::uint32_t alpha);
  // The saturating add (op_add) of the n samples of a textured span read through the recolouring
  // (k and alpha as for recolor) in one pass, when the span walks its source row one texel a pixel
  // forward: the words of recolor into a row, then tex[op_add] over it (for premultiplied source
  // words, as with every vector form). False (nothing drawn) for any other walk. Tinted lights draw
  // this way.
  using tex_add_recolored_fn = bool (*)(std::uint32_t* d, const std::uint32_t* s, int stride, std::uint64_t start,
                                        std::uint64_t step, unsigned n, const std::int32_t* k, std::uint32_t alpha);

  const char* name;
  row_fn row[single_op_count];
  row_mixed_fn row_mixed[lit_op_count];
  row_shaded_fn row_shaded[lit_op_count];
  color_fn color[single_op_count];
  color_mixed_fn color_mixed[lit_op_count];
  tex_fn tex[single_op_count];
  tex_mixed_fn tex_mixed[lit_op_count];
  tex_shaded_fn tex_shaded[lit_op_count];
  recolor_fn recolor;
  tex_add_recolored_fn tex_add_recolored;
};

extern const kernel_table scalar_kernels;
extern const kernel_table sse2_kernels;
extern const kernel_table avx2_kernels;

// The table of the instruction set in use (see software_driver::set_kernel_isa).
const kernel_table& kernels() noexcept;

}  // namespace fenmoor::glasswing::software_driver::detail
