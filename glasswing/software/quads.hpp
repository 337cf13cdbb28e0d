#pragma once
// Shapes on the software raster: the textured trapezoid of scaled and oriented bitmap draws, and
// quads walked as convex polygons, unclipped or clipped to a box. All positions and texture
// coordinates are signed 16.16 fixed point.
//
// Coverage: pixel p of scanline r is covered when floor(l) <= p < floor(r), with the left and right
// edge x taken at the middle of the scanline (each edge is stepped per row from its upper vertex,
// starting half a step in); scanlines run from floor(top y) up to, not including, the scanline of
// the lowest vertex. Within a span the texel is the nearest one, sampled half a step in.
//
// Texture coordinates are trusted to keep every sample inside the source; as a guard against
// rounding at the far edges, and against bad input, the walkers given the source's texel box only
// hand the kernels the part of each span whose samples lie inside it.

#include <cstdint>

#include "glasswing/render_target.hpp"
#include "glasswing/software/raster.hpp"
#include "util/box.hpp"

namespace fenmoor::glasswing {
class bitmap_data;
}

namespace fenmoor::glasswing::software_driver {

// Left start, right start, left end, right end. Both edges run from the left start's scanline to the
// left end's.
using trapezoid = std::array<quad_vertex, 4>;

// Walks a trapezoid into rows of one single-source span kernel. texels: the box of valid source
// texel coordinates (relative to src).
void textured_trapezoid(span_single_fn kernel, std::uint32_t* dst, int dst_stride, const std::uint32_t* src,
                        int src_stride, const trapezoid& t, const box<int, 2>& texels);
void textured_trapezoid_copy(std::uint32_t* dst, int dst_stride, const std::uint32_t* src, int src_stride,
                             const trapezoid& t, const box<int, 2>& texels);
void textured_trapezoid_keyed(std::uint32_t* dst, int dst_stride, const std::uint32_t* src, int src_stride,
                              const trapezoid& t, const box<int, 2>& texels);
void textured_trapezoid_subtract(std::uint32_t* dst, int dst_stride, const std::uint32_t* src, int src_stride,
                                 const trapezoid& t, const box<int, 2>& texels);
// The same walk handing each row to a mixed or shaded kernel (light rows from the light buffer).
void textured_trapezoid_mixed(span_mixed_fn kernel, std::uint32_t* color, std::uint32_t* light, int dst_stride,
                              const std::uint32_t* unlit, const std::uint32_t* lit, int src_stride, const trapezoid& t,
                              const box<int, 2>& texels);
void textured_trapezoid_shaded(span_shaded_fn kernel, std::uint32_t* color, std::uint32_t* light, int dst_stride,
                               const std::uint32_t* lit, int src_stride, const trapezoid& t, const box<int, 2>& texels);

// Flat quad walkers: add or subtract one colour over every covered pixel.
void flat_quad_add(std::uint32_t* dst, int dst_stride, std::uint32_t color, const quad& q);
void flat_quad_subtract(std::uint32_t* dst, int dst_stride, std::uint32_t color, const quad& q);

// Textured quads: sources addressed from texel (0, 0) (the store's first element) with the source's
// width as row length; unlit null = shaded, unlit == lit = plain, else mixed.
void render_textured_quad(std::uint32_t* color, std::uint32_t* light, int stride, const bitmap_data& source, int mode,
                          std::uint8_t alpha, const std::uint32_t* unlit, const std::uint32_t* lit, int src_stride,
                          const quad& q);
void render_colored_quad(std::uint32_t* color, std::uint32_t* light, int stride, int mode, std::uint32_t unlit,
                         std::uint32_t lit, const quad& q);

// The same clipped to a half-open box: exactly the pixels, texels and words of the unclipped walk
// inside the box.
void render_textured_polygon(std::uint32_t* color, std::uint32_t* light, int stride, const bitmap_data& source,
                             int mode, std::uint8_t alpha, const std::uint32_t* unlit, const std::uint32_t* lit,
                             int src_stride, const quad& q, const box<int, 2>& clip);
void render_colored_polygon(std::uint32_t* color, std::uint32_t* light, int stride, int mode, std::uint32_t unlit,
                            std::uint32_t lit, const quad& q, const box<int, 2>& clip);

// The lower-level forms that take the source kind and texel box directly (used by the above and by
// the tests). A source given a recolouring is read through it (see source_recolor). A quad given a
// flat light (a row of the stride's width, every word the same) is lit by it instead of the light
// buffer: for a caller that knows the light buffer holds that word wherever the quad draws.
void render_textured_quad(std::uint32_t* color, std::uint32_t* light, int stride, source_kind kind, int mode,
                          const std::uint32_t* unlit, const std::uint32_t* lit, int src_stride,
                          const box<int, 2>& texels, const quad& q, const box<int, 2>* clip,
                          const source_recolor* unlit_recolor = nullptr, const source_recolor* lit_recolor = nullptr,
                          const std::uint32_t* flat_light = nullptr);
void render_colored_quad(std::uint32_t* color, std::uint32_t* light, int stride, int mode, std::uint32_t unlit,
                         std::uint32_t lit, const quad& q, const box<int, 2>* clip);
// A trapezoid (a scaled or oriented bitmap draw) through the kernel of the mode, the lighting case
// and the source kind, as render_textured_quad chooses them.
void render_textured_trapezoid(std::uint32_t* color, std::uint32_t* light, int stride, source_kind kind, int mode,
                               const std::uint32_t* unlit, const std::uint32_t* lit, int src_stride,
                               const box<int, 2>& texels, const trapezoid& t,
                               const source_recolor* unlit_recolor = nullptr,
                               const source_recolor* lit_recolor = nullptr);

}  // namespace fenmoor::glasswing::software_driver
