#pragma once
// The row loops of the software raster, written once and compiled once per instruction set.
//
// Included only by kernels_scalar.cpp, kernels_sse2.cpp and kernels_avx2.cpp, each of which defines
// KERNEL_WIDTH (1, 4 or 8 pixels per step) first. Everything here has internal linkage, so the copy
// compiled for AVX2 can never be picked by the linker for another table. For the same reason this
// file uses no standard-library templates.
//
// Each operation exists as `px` (one pixel, the reference definition of the words written) and, in
// the vector builds, as `vec` (KERNEL_WIDTH pixels; the lit operations as `lit`, `dark` and `any`).
// The vector forms give the same words as `px` for every premultiplied input whose unlit and lit
// words share their top byte, which is all the raster ever produces; rows shorter than the vector
// width, and the tail of every row but a lit one, go through `px`.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "glasswing/software/kernel_table.hpp"

#ifndef KERNEL_WIDTH
#error "define KERNEL_WIDTH before including kernel_impl.hpp"
#endif

#if KERNEL_WIDTH > 1
#include <immintrin.h>
#endif

namespace fenmoor::glasswing::software_driver::detail {
namespace {

using u32 = std::uint32_t;
using i32 = std::int32_t;
constexpr u32 k_transparent = 0xFF000000u;
constexpr u32 k_rgb = 0x00FFFFFFu;

// ---------------------------------------------------------------------------------------------
// Scalar reference arithmetic.

inline u32 d255(u32 x) { return static_cast<u32>((static_cast<std::uint64_t>(x) * 0x80808081ull) >> 39); }
inline u32 chan(u32 w, int shift) { return (w >> shift) & 0xFFu; }
inline u32 sat_add(u32 a, u32 b) { return a + b > 255u ? 255u : a + b; }
inline u32 sat_sub(u32 a, u32 b) { return a > b ? a - b : 0u; }
inline u32 max_u(u32 a, u32 b) { return a > b ? a : b; }

inline u32 px_add(u32 d, u32 s) {
  return (sat_add(chan(d, 16), chan(s, 16)) << 16) | (sat_add(chan(d, 8), chan(s, 8)) << 8) |
         sat_add(chan(d, 0), chan(s, 0));
}
inline u32 px_subtract(u32 d, u32 s) {
  return (sat_sub(chan(d, 16), chan(s, 16)) << 16) | (sat_sub(chan(d, 8), chan(s, 8)) << 8) |
         sat_sub(chan(d, 0), chan(s, 0));
}
inline u32 px_max(u32 d, u32 s) {
  return (max_u(chan(d, 16), chan(s, 16)) << 16) | (max_u(chan(d, 8), chan(s, 8)) << 8) | max_u(chan(d, 0), chan(s, 0));
}
inline u32 px_over(u32 d, u32 s) {
  const u32 t = s >> 24;
  if (t == 0) return s;
  if (t == 255) return d;
  const u32 r = chan(s, 16) + d255(chan(d, 16) * t);
  const u32 g = chan(s, 8) + d255(chan(d, 8) * t);
  const u32 b = chan(s, 0) + d255(chan(d, 0) * t);
  return (d255((d >> 24) * t) << 24) + (r << 16) + (g << 8) + b;
}
// Unlit and lit words mixed by the light word. The two whole-word tests are exact shortcuts of the
// formula for the channels; they also keep the source's top byte.
inline u32 px_mix(u32 u, u32 l, u32 lam) {
  if (lam == 0) return u;
  if (lam == k_rgb) return l;
  u32 result = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const u32 lc = chan(lam, shift);
    result |= d255(chan(u, shift) * (255u - lc) + chan(l, shift) * lc) << shift;
  }
  return result;
}
inline u32 px_shade(u32 l, u32 lam) {
  if (lam == 0) return 0;
  if (lam == k_rgb) return l;
  u32 result = 0;
  for (int shift = 0; shift <= 16; shift += 8) result |= d255(chan(l, shift) * chan(lam, shift)) << shift;
  return result;
}
// Over with mixing: one division over the whole sum, the mix is not floored on its own.
inline u32 px_mixed_over(u32 d, u32 u, u32 l, u32 lam) {
  const u32 t = u >> 24;
  if (t == 0) return px_mix(u, l, lam);
  if (t == 255) return d;
  u32 result = d255((d >> 24) * t) << 24;
  for (int shift = 0; shift <= 16; shift += 8) {
    const u32 lc = chan(lam, shift);
    result += d255(chan(d, shift) * t + chan(u, shift) * (255u - lc) + chan(l, shift) * lc) << shift;
  }
  return result;
}
inline u32 px_shaded_over(u32 d, u32 l, u32 lam) {
  const u32 t = l >> 24;
  if (t == 0) return px_shade(l, lam);
  if (t == 255) return d;
  u32 result = d255((d >> 24) * t) << 24;
  for (int shift = 0; shift <= 16; shift += 8)
    result += d255(chan(d, shift) * t + chan(l, shift) * chan(lam, shift)) << shift;
  return result;
}

// Recolouring (see kernel_table::recolor): each channel floor((c0 R + c1 G + c2 B + offset A) / 255)
// held within 0..A, the top byte kept; then every byte scaled by alpha / 255, floored.
inline u32 recolored_channel(i32 sum, u32 a) {
  if (sum <= 0) return 0;
  const u32 q = d255(static_cast<u32>(sum));
  return q < a ? q : a;
}
inline u32 px_recolor(u32 w, const i32* k) {
  const i32 r = static_cast<i32>(chan(w, 16)), g = static_cast<i32>(chan(w, 8)), b = static_cast<i32>(chan(w, 0));
  const u32 a = 255u - (w >> 24);
  const i32 ai = static_cast<i32>(a);
  return (w & k_transparent) | recolored_channel(k[0] * r + k[1] * g + k[2] * b + k[3] * ai, a) << 16 |
         recolored_channel(k[4] * r + k[5] * g + k[6] * b + k[7] * ai, a) << 8 |
         recolored_channel(k[8] * r + k[9] * g + k[10] * b + k[11] * ai, a);
}
inline u32 px_fade(u32 w, u32 alpha) {
  const u32 a = d255((255u - (w >> 24)) * alpha);
  return ((255u - a) << 24) | (d255(chan(w, 16) * alpha) << 16) | (d255(chan(w, 8) * alpha) << 8) |
         d255(chan(w, 0) * alpha);
}

// ---------------------------------------------------------------------------------------------
// Vector helpers: the same names for 4 (SSE2) and 8 (AVX2) pixels. 256-bit unpacks and packs work
// within 128-bit lanes; every unpack here is undone by a pack of the same kind, so pixel order holds.

#if KERNEL_WIDTH == 4
struct V {
  using reg = __m128i;
  static constexpr int width = 4;
  static reg load(const u32* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(u32* p, reg v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static reg set1(u32 x) { return _mm_set1_epi32(static_cast<int>(x)); }
  static reg set16(int x) { return _mm_set1_epi16(static_cast<short>(x)); }
  static reg zero() { return _mm_setzero_si128(); }
  static reg gather(const u32* b, const std::ptrdiff_t* i) {
    return _mm_setr_epi32(static_cast<int>(b[i[0]]), static_cast<int>(b[i[1]]), static_cast<int>(b[i[2]]),
                          static_cast<int>(b[i[3]]));
  }
  static reg and_(reg a, reg b) { return _mm_and_si128(a, b); }
  static reg or_(reg a, reg b) { return _mm_or_si128(a, b); }
  static reg cmpeq32(reg a, reg b) { return _mm_cmpeq_epi32(a, b); }
  template <int n>
  static reg srli32(reg a) {
    return _mm_srli_epi32(a, n);
  }
  template <int n>
  static reg slli32(reg a) {
    return _mm_slli_epi32(a, n);
  }
  template <int n>
  static reg srli16(reg a) {
    return _mm_srli_epi16(a, n);
  }
  template <int n>
  static reg slli16(reg a) {
    return _mm_slli_epi16(a, n);
  }
  // Each word's top byte in both of its 16-bit lanes.
  static reg top16(reg w) {
    const reg t = _mm_srli_epi32(w, 24);
    return _mm_or_si128(t, _mm_slli_epi32(t, 16));
  }
  static reg lo8(reg a) { return _mm_unpacklo_epi8(a, zero()); }
  static reg hi8(reg a) { return _mm_unpackhi_epi8(a, zero()); }
  static reg lo32(reg a) { return _mm_unpacklo_epi32(a, a); }
  static reg hi32(reg a) { return _mm_unpackhi_epi32(a, a); }
  static reg mullo16(reg a, reg b) { return _mm_mullo_epi16(a, b); }
  static reg mulhi16u(reg a, reg b) { return _mm_mulhi_epu16(a, b); }
  static reg add16(reg a, reg b) { return _mm_add_epi16(a, b); }
  static reg sub16(reg a, reg b) { return _mm_sub_epi16(a, b); }
  static reg pack16(reg a, reg b) { return _mm_packus_epi16(a, b); }
  static reg add8(reg a, reg b) { return _mm_add_epi8(a, b); }
  static reg adds8(reg a, reg b) { return _mm_adds_epu8(a, b); }
  static reg subs8(reg a, reg b) { return _mm_subs_epu8(a, b); }
  static reg max8(reg a, reg b) { return _mm_max_epu8(a, b); }
  static bool all(reg m) { return _mm_movemask_epi8(m) == 0xFFFF; }
  static bool none(reg m) { return _mm_movemask_epi8(m) == 0; }
  static bool is_zero(reg a) { return all(_mm_cmpeq_epi32(a, zero())); }
  // Each word's green byte alone in its low 16-bit lane.
  static reg green16(reg w) { return _mm_and_si128(_mm_srli_epi16(w, 8), set1(0xFFu)); }
  // m ? a : b, lane by lane (m is all ones or all zeros per 32 bits)
  static reg select(reg m, reg a, reg b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
  static reg xor_(reg a, reg b) { return _mm_xor_si128(a, b); }
  static reg add32(reg a, reg b) { return _mm_add_epi32(a, b); }
  static reg sub32(reg a, reg b) { return _mm_sub_epi32(a, b); }
  static reg madd16(reg a, reg b) { return _mm_madd_epi16(a, b); }
  static reg min16(reg a, reg b) { return _mm_min_epi16(a, b); }
  static reg set64(std::uint64_t x) { return _mm_set1_epi64x(static_cast<long long>(x)); }
  // Signed 32-bit maximum and minimum (SSE2 has no instruction for them).
  static reg max32(reg a, reg b) { return select(_mm_cmpgt_epi32(a, b), a, b); }
  static reg min32(reg a, reg b) { return select(_mm_cmpgt_epi32(a, b), b, a); }
  // The words in the opposite order.
  static reg reverse(reg a) { return _mm_shuffle_epi32(a, 0x1B); }
};
#elif KERNEL_WIDTH == 8
struct V {
  using reg = __m256i;
  static constexpr int width = 8;
  static reg load(const u32* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(u32* p, reg v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static reg set1(u32 x) { return _mm256_set1_epi32(static_cast<int>(x)); }
  static reg set16(int x) { return _mm256_set1_epi16(static_cast<short>(x)); }
  static reg zero() { return _mm256_setzero_si256(); }
  static reg gather(const u32* b, const std::ptrdiff_t* i) {
    return _mm256_setr_epi32(static_cast<int>(b[i[0]]), static_cast<int>(b[i[1]]), static_cast<int>(b[i[2]]),
                             static_cast<int>(b[i[3]]), static_cast<int>(b[i[4]]), static_cast<int>(b[i[5]]),
                             static_cast<int>(b[i[6]]), static_cast<int>(b[i[7]]));
  }
  static reg and_(reg a, reg b) { return _mm256_and_si256(a, b); }
  static reg or_(reg a, reg b) { return _mm256_or_si256(a, b); }
  static reg cmpeq32(reg a, reg b) { return _mm256_cmpeq_epi32(a, b); }
  template <int n>
  static reg srli32(reg a) {
    return _mm256_srli_epi32(a, n);
  }
  template <int n>
  static reg slli32(reg a) {
    return _mm256_slli_epi32(a, n);
  }
  template <int n>
  static reg srli16(reg a) {
    return _mm256_srli_epi16(a, n);
  }
  template <int n>
  static reg slli16(reg a) {
    return _mm256_slli_epi16(a, n);
  }
  static reg top16(reg w) {
    const reg pick = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1,  //
                                      3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    return _mm256_shuffle_epi8(w, pick);
  }
  static reg lo8(reg a) { return _mm256_unpacklo_epi8(a, zero()); }
  static reg hi8(reg a) { return _mm256_unpackhi_epi8(a, zero()); }
  static reg lo32(reg a) { return _mm256_unpacklo_epi32(a, a); }
  static reg hi32(reg a) { return _mm256_unpackhi_epi32(a, a); }
  static reg mullo16(reg a, reg b) { return _mm256_mullo_epi16(a, b); }
  static reg mulhi16u(reg a, reg b) { return _mm256_mulhi_epu16(a, b); }
  static reg add16(reg a, reg b) { return _mm256_add_epi16(a, b); }
  static reg sub16(reg a, reg b) { return _mm256_sub_epi16(a, b); }
  static reg pack16(reg a, reg b) { return _mm256_packus_epi16(a, b); }
  static reg add8(reg a, reg b) { return _mm256_add_epi8(a, b); }
  static reg adds8(reg a, reg b) { return _mm256_adds_epu8(a, b); }
  static reg subs8(reg a, reg b) { return _mm256_subs_epu8(a, b); }
  static reg max8(reg a, reg b) { return _mm256_max_epu8(a, b); }
  static bool all(reg m) { return _mm256_movemask_epi8(m) == -1; }
  static bool none(reg m) { return _mm256_movemask_epi8(m) == 0; }
  static bool is_zero(reg a) { return _mm256_testz_si256(a, a) != 0; }
  static reg green16(reg w) { return _mm256_maddubs_epi16(w, set1(0x0100u)); }
  static reg select(reg m, reg a, reg b) { return _mm256_blendv_epi8(b, a, m); }
  static reg xor_(reg a, reg b) { return _mm256_xor_si256(a, b); }
  static reg add32(reg a, reg b) { return _mm256_add_epi32(a, b); }
  static reg sub32(reg a, reg b) { return _mm256_sub_epi32(a, b); }
  static reg madd16(reg a, reg b) { return _mm256_madd_epi16(a, b); }
  static reg min16(reg a, reg b) { return _mm256_min_epi16(a, b); }
  static reg set64(std::uint64_t x) { return _mm256_set1_epi64x(static_cast<long long>(x)); }
  static reg max32(reg a, reg b) { return _mm256_max_epi32(a, b); }
  static reg min32(reg a, reg b) { return _mm256_min_epi32(a, b); }
  static reg reverse(reg a) { return _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }
  // Word k of the result is word (idx word k) & 7 of a.
  static reg permute(reg a, reg idx) { return _mm256_permutevar8x32_epi32(a, idx); }
  template <int n>
  static reg srai32(reg a) {
    return _mm256_srai_epi32(a, n);
  }
  static reg setr32(int a, int b, int c, int d, int e, int f, int g, int h) {
    return _mm256_setr_epi32(a, b, c, d, e, f, g, h);
  }
};
#endif

#if KERNEL_WIDTH > 1
using reg = V::reg;

// The vector forms are small and run in every loop; inlined, their constants stay in registers.
#define KERNEL_INLINE [[gnu::always_inline]] inline

// Floor of x / 255 in 16-bit lanes, exact for every x up to 65535.
inline reg vdiv255(reg x) { return V::srli16<7>(V::mulhi16u(x, V::set16(0x8081))); }

// A pixel's top byte spread over the four 16-bit lanes that the pixel occupies once unpacked.
inline void spread_top(reg w, reg& lo, reg& hi) {
  reg t = V::srli32<24>(w);
  t = V::or_(t, V::slli32<16>(t));
  lo = V::lo32(t);
  hi = V::hi32(t);
}
inline reg top_is(reg w, u32 top) { return V::cmpeq32(V::and_(w, V::set1(k_transparent)), V::set1(top)); }

inline reg v_add(reg d, reg s) { return V::and_(V::adds8(d, s), V::set1(k_rgb)); }
inline reg v_subtract(reg d, reg s) { return V::and_(V::subs8(d, s), V::set1(k_rgb)); }
inline reg v_max(reg d, reg s) { return V::and_(V::max8(d, s), V::set1(k_rgb)); }

// Products of bytes without unpacking: a word's even bytes (blue, red) and its odd bytes (green, top)
// each sit in the low half of a 16-bit lane, where a byte times a byte, or a sum of such products
// up to 65535, fits. The two halves go back into one word with a shift and an or, so no lane ever
// moves and no pack is needed.
inline reg even8(reg w) { return V::and_(w, V::set1(0x00FF00FFu)); }
inline reg odd8(reg w) { return V::srli16<8>(w); }
// The floors of the even and the odd sums / 255, as one word each.
KERNEL_INLINE reg join255(reg even_sums, reg odd_sums) {
  return V::or_(vdiv255(even_sums), V::slli16<8>(vdiv255(odd_sums)));
}

// Premultiplied words keep every sum below within 16 bits: a channel is at most 255 - T, so
// d T + c (255 - T) <= 255 * 255. With T = 0 the sums give the source's own channels, and with
// T = 255 (whose channels are 0) the destination's, so the formulas need no per-pixel selection
// for either.
KERNEL_INLINE reg v_over(reg d, reg s) {
  const reg top = V::and_(s, V::set1(k_transparent));
  if (V::all(V::cmpeq32(top, V::zero()))) return s;
  if (V::all(V::cmpeq32(top, V::set1(k_transparent)))) return d;
  const reg t = V::top16(s);
  const reg q = join255(V::mullo16(even8(d), t), V::mullo16(odd8(d), t));
  return V::add8(q, V::xor_(s, top));  // the source's channels
}

// Light maps are mostly flat (the ambient light of a zone, the day outside): a vector whose light
// words are all full light, or all 0, takes the plain form that the lit one reduces to exactly.
inline bool all_lit(reg lam) { return V::all(V::cmpeq32(lam, V::set1(k_rgb))); }
inline bool all_unlit(reg lam) { return V::is_zero(lam); }

// A light word's channels as factors in the even/odd layout: blue and red, then green with 0 for
// the top byte (light never scales it), and 255 minus each for the unlit word of a mix (255 - x is
// x ^ 255 for a byte).
struct light_factors {
  reg e, o;
  explicit light_factors(reg lam) : e(even8(lam)), o(V::green16(lam)) {}
  reg inv_e() const { return V::xor_(e, V::set1(0x00FF00FFu)); }
  reg inv_o() const { return V::xor_(o, V::set1(0xFFu)); }
};

// The channels of px_shade / px_mix for any light word, with a top byte of 0. A light word of 0
// or of full light gives the unlit or the lit word's own channels.
KERNEL_INLINE reg shade_channels(reg l, reg lam) {
  const light_factors f(lam);
  return join255(V::mullo16(even8(l), f.e), V::mullo16(odd8(l), f.o));
}
KERNEL_INLINE reg mix_channels(reg u, reg l, reg lam) {
  const light_factors f(lam);
  return join255(V::add16(V::mullo16(even8(u), f.inv_e()), V::mullo16(even8(l), f.e)),
                 V::add16(V::mullo16(odd8(u), f.inv_o()), V::mullo16(odd8(l), f.o)));
}
// The whole words: the whole-word shortcuts keep the source's top byte, where the channels have 0.
KERNEL_INLINE reg v_shade(reg l, reg lam) {
  return V::select(V::cmpeq32(lam, V::set1(k_rgb)), l, shade_channels(l, lam));  // light 0 gives 0 already
}
KERNEL_INLINE reg v_mix(reg u, reg l, reg lam) {
  const reg r = V::select(V::cmpeq32(lam, V::zero()), u, mix_channels(u, l, lam));
  return V::select(V::cmpeq32(lam, V::set1(k_rgb)), l, r);
}

// Over with light: one division over the whole sum. T = 0 gives the shade or the mix (whose
// shortcuts keep a top byte of 0 there), T = 255 the destination, as for plain over.
KERNEL_INLINE reg v_shaded_over(reg d, reg l, reg lam) {
  if (V::all(top_is(l, k_transparent))) return d;
  const light_factors f(lam);
  const reg t = V::top16(l);
  return join255(V::add16(V::mullo16(even8(d), t), V::mullo16(even8(l), f.e)),
                 V::add16(V::mullo16(odd8(d), t), V::mullo16(odd8(l), f.o)));
}
KERNEL_INLINE reg v_mixed_over(reg d, reg u, reg l, reg lam) {
  if (V::all(top_is(u, k_transparent))) return d;
  const light_factors f(lam);
  const reg t = V::top16(u);
  const reg se =
      V::add16(V::add16(V::mullo16(even8(d), t), V::mullo16(even8(u), f.inv_e())), V::mullo16(even8(l), f.e));
  const reg so = V::add16(V::add16(V::mullo16(odd8(d), t), V::mullo16(odd8(u), f.inv_o())), V::mullo16(odd8(l), f.o));
  return join255(se, so);
}

inline reg is_transparent(reg w) { return V::cmpeq32(w, V::set1(k_transparent)); }

// The coefficients of px_recolor as 16-bit pairs for madd: per output channel, (blue, red) against
// the words' blue and red bytes and (green, offset) against their green byte and alpha.
struct v_recolor_coefficients {
  reg br[3], ga[3];
  // A matrix that only scales each channel by 0..1 (a darkening, a tint: most fades) needs no
  // sums: each byte times its factor fits 16 bits. Its factors by byte (the top byte's is 1).
  bool scales_only = false;
  reg factors;
  explicit v_recolor_coefficients(const i32* k) {
    scales_only = true;
    for (int i = 0; i < 12; ++i) {
      const bool diagonal = i == 0 || i == 5 || i == 10;
      scales_only = scales_only && (diagonal ? k[i] >= 0 && k[i] <= 255 : k[i] == 0);
    }
    factors = V::set64(static_cast<std::uint64_t>(static_cast<std::uint16_t>(k[10])) |
                       static_cast<std::uint64_t>(static_cast<std::uint16_t>(k[5])) << 16 |
                       static_cast<std::uint64_t>(static_cast<std::uint16_t>(k[0])) << 32 | std::uint64_t{255} << 48);
    const auto pair = [](i32 low, i32 high) {
      return V::set1((static_cast<u32>(static_cast<std::uint16_t>(high)) << 16) | static_cast<std::uint16_t>(low));
    };
    for (int row = 0; row < 3; ++row) {
      br[row] = pair(k[row * 4 + 2], k[row * 4 + 0]);
      ga[row] = pair(k[row * 4 + 1], k[row * 4 + 3]);
    }
  }
};

// Coefficients are 16-bit and bytes at most 255, so each sum is exact in 32 bits. Holding it within
// 0..255 A before the division holds the quotient within 0..A, and there floor(s / 255) is
// (s + (s >> 8) + 1) >> 8.
inline reg v_recolor(reg w, const v_recolor_coefficients& c) {
  if (c.scales_only) {
    // floor(k c / 255) held within 0..A; the top byte times 1 stays, its limit is 255.
    reg tlo, thi;
    spread_top(w, tlo, thi);
    const reg c255 = V::set16(255), top_limit = V::set64(std::uint64_t{255} << 48);
    const reg lo = V::min16(vdiv255(V::mullo16(V::lo8(w), c.factors)), V::or_(V::sub16(c255, tlo), top_limit));
    const reg hi = V::min16(vdiv255(V::mullo16(V::hi8(w), c.factors)), V::or_(V::sub16(c255, thi), top_limit));
    return V::pack16(lo, hi);
  }
  const reg low = V::set1(0x00FF00FFu);
  const reg br = V::and_(w, low);
  const reg ga = V::xor_(V::and_(V::srli32<8>(w), low), V::set1(0x00FF0000u));  // alpha = 255 - T
  const reg a = V::srli32<16>(ga);
  const reg limit = V::sub32(V::slli32<8>(a), a);
  const reg one = V::set1(1);
  reg out = V::and_(w, V::set1(k_transparent));
  for (int row = 0; row < 3; ++row) {
    reg s = V::add32(V::madd16(br, c.br[row]), V::madd16(ga, c.ga[row]));
    s = V::min32(V::max32(s, V::zero()), limit);
    const reg q = V::srli32<8>(V::add32(V::add32(s, V::srli32<8>(s)), one));
    out = V::or_(out, row == 0 ? V::slli32<16>(q) : row == 1 ? V::slli32<8>(q) : q);
  }
  return out;
}

// Every byte scaled by alpha / 255: the transparency byte as 255 - alpha.
inline reg v_fade(reg w, reg alpha16) {
  const reg flip = V::set1(k_transparent);
  const reg x = V::xor_(w, flip);
  const reg lo = vdiv255(V::mullo16(V::lo8(x), alpha16));
  const reg hi = vdiv255(V::mullo16(V::hi8(x), alpha16));
  return V::xor_(V::pack16(lo, hi), flip);
}

#define KERNEL_VEC(...) __VA_ARGS__
#else
#define KERNEL_VEC(...)
#endif

// ---------------------------------------------------------------------------------------------
// Operations.

struct s_copy {
  static u32 px(u32, u32 s) { return s; }
  KERNEL_VEC(static reg vec(reg, reg s) { return s; })
};
struct s_keyed {
  static u32 px(u32 d, u32 s) { return s == k_transparent ? d : s; }
  KERNEL_VEC(static reg vec(reg d, reg s) { return V::select(is_transparent(s), d, s); })
};
struct s_over {
  static u32 px(u32 d, u32 s) { return px_over(d, s); }
  KERNEL_VEC(static reg vec(reg d, reg s) { return v_over(d, s); })
};
struct s_add {
  static u32 px(u32 d, u32 s) { return px_add(d, s); }
  KERNEL_VEC(static reg vec(reg d, reg s) { return v_add(d, s); })
};
struct s_subtract {
  static u32 px(u32 d, u32 s) { return px_subtract(d, s); }
  KERNEL_VEC(static reg vec(reg d, reg s) { return v_subtract(d, s); })
};
struct s_max {
  static u32 px(u32 d, u32 s) { return px_max(d, s); }
  KERNEL_VEC(static reg vec(reg d, reg s) { return v_max(d, s); })
};
struct s_light_copy {
  static u32 px(u32, u32 s) { return s & k_rgb; }
  KERNEL_VEC(static reg vec(reg, reg s) { return V::and_(s, V::set1(k_rgb)); })
};
struct s_light_keyed {
  static u32 px(u32 d, u32 s) { return s == k_transparent ? d : (s & k_rgb); }
  KERNEL_VEC(static reg vec(reg d, reg s) { return V::select(is_transparent(s), d, V::and_(s, V::set1(k_rgb))); })
};

// Lit operations. Each vector form has three parts: `lit` for a vector whose light words are all
// full light, `dark` for one whose light words are all 0, and `any` for every light word (exact for
// those two as well, only slower). The shaded ones take no unlit word (their u is the lit word).
#if KERNEL_WIDTH > 1
inline reg keep_transparent(reg d, reg s, reg w) { return V::select(is_transparent(s), d, w); }
#endif
struct m_copy {
  static constexpr bool mixed = true;
  static u32 px(u32, u32 lam, u32 u, u32 l) { return px_mix(u, l, lam); }
  KERNEL_VEC(
      static reg lit(reg, reg, reg l) { return l; }   //
      static reg dark(reg, reg u, reg) { return u; }  //
      static reg any(reg, reg lam, reg u, reg l) { return v_mix(u, l, lam); })
};
struct m_keyed {
  static constexpr bool mixed = true;
  static u32 px(u32 d, u32 lam, u32 u, u32 l) { return u == k_transparent ? d : px_mix(u, l, lam); }
  KERNEL_VEC(
      static reg lit(reg d, reg u, reg l) { return keep_transparent(d, u, l); }  //
      static reg dark(reg d, reg u, reg) { return keep_transparent(d, u, u); }   //
      static reg any(reg d, reg lam, reg u, reg l) { return keep_transparent(d, u, v_mix(u, l, lam)); })
};
struct m_over {
  static constexpr bool mixed = true;
  static u32 px(u32 d, u32 lam, u32 u, u32 l) { return px_mixed_over(d, u, l, lam); }
  KERNEL_VEC(
      static reg lit(reg d, reg, reg l) { return v_over(d, l); }   //
      static reg dark(reg d, reg u, reg) { return v_over(d, u); }  //
      static reg any(reg d, reg lam, reg u, reg l) { return v_mixed_over(d, u, l, lam); })
};
// Add and subtract clear the top byte, so they take the channels alone.
struct m_add {
  static constexpr bool mixed = true;
  static u32 px(u32 d, u32 lam, u32 u, u32 l) { return px_add(d, px_mix(u, l, lam)); }
  KERNEL_VEC(
      static reg lit(reg d, reg, reg l) { return v_add(d, l); }   //
      static reg dark(reg d, reg u, reg) { return v_add(d, u); }  //
      static reg any(reg d, reg lam, reg u, reg l) { return v_add(d, mix_channels(u, l, lam)); })
};
struct m_subtract {
  static constexpr bool mixed = true;
  static u32 px(u32 d, u32 lam, u32 u, u32 l) { return px_subtract(d, px_mix(u, l, lam)); }
  KERNEL_VEC(
      static reg lit(reg d, reg, reg l) { return v_subtract(d, l); }   //
      static reg dark(reg d, reg u, reg) { return v_subtract(d, u); }  //
      static reg any(reg d, reg lam, reg u, reg l) { return v_subtract(d, mix_channels(u, l, lam)); })
};

struct h_copy {
  static constexpr bool mixed = false;
  static u32 px(u32, u32 lam, u32 l) { return px_shade(l, lam); }
  KERNEL_VEC(
      static reg lit(reg, reg, reg l) { return l; }         //
      static reg dark(reg, reg, reg) { return V::zero(); }  //
      static reg any(reg, reg lam, reg, reg l) { return v_shade(l, lam); })
};
struct h_keyed {
  static constexpr bool mixed = false;
  static u32 px(u32 d, u32 lam, u32 l) { return l == k_transparent ? d : px_shade(l, lam); }
  KERNEL_VEC(
      static reg lit(reg d, reg, reg l) { return keep_transparent(d, l, l); }           //
      static reg dark(reg d, reg, reg l) { return keep_transparent(d, l, V::zero()); }  //
      static reg any(reg d, reg lam, reg, reg l) { return keep_transparent(d, l, v_shade(l, lam)); })
};
struct h_over {
  static constexpr bool mixed = false;
  static u32 px(u32 d, u32 lam, u32 l) { return px_shaded_over(d, l, lam); }
  // Unlit, the source adds nothing but its transparency.
  KERNEL_VEC(
      static reg lit(reg d, reg, reg l) { return v_over(d, l); }                                    //
      static reg dark(reg d, reg, reg l) { return v_over(d, V::and_(l, V::set1(k_transparent))); }  //
      static reg any(reg d, reg lam, reg, reg l) { return v_shaded_over(d, l, lam); })
};
struct h_add {
  static constexpr bool mixed = false;
  static u32 px(u32 d, u32 lam, u32 l) { return px_add(d, px_shade(l, lam)); }
  KERNEL_VEC(
      static reg lit(reg d, reg, reg l) { return v_add(d, l); }                //
      static reg dark(reg d, reg, reg) { return V::and_(d, V::set1(k_rgb)); }  //
      static reg any(reg d, reg lam, reg, reg l) { return v_add(d, shade_channels(l, lam)); })
};
struct h_subtract {
  static constexpr bool mixed = false;
  static u32 px(u32 d, u32 lam, u32 l) { return px_subtract(d, px_shade(l, lam)); }
  KERNEL_VEC(
      static reg lit(reg d, reg, reg l) { return v_subtract(d, l); }           //
      static reg dark(reg d, reg, reg) { return V::and_(d, V::set1(k_rgb)); }  //
      static reg any(reg d, reg lam, reg, reg l) { return v_subtract(d, shade_channels(l, lam)); })
};

#if KERNEL_WIDTH > 1
// One vector of a lit operation whatever its light: the flat cases first.
template <class Op>
KERNEL_INLINE reg lit_vec(reg d, reg lam, reg u, reg l) {
  if (all_lit(lam)) return Op::lit(d, u, l);
  if (all_unlit(lam)) return Op::dark(d, u, l);
  return Op::any(d, lam, u, l);
}
#endif

template <class A, class B>
struct same_type {
  static constexpr bool value = false;
};
template <class A>
struct same_type<A, A> {
  static constexpr bool value = true;
};

// ---------------------------------------------------------------------------------------------
// Loops.

// The source words of a row: pixel k reads p[k] (forward), or p[-k] (backward: an unscaled
// mirrored span reads its source row from right to left, a whole vector at a time, reversed).
struct src_forward {
  const u32* p;
  u32 at(std::size_t k) const { return p[k]; }
  const u32* lowest(std::size_t) const { return p; }  // the lowest address of n words read
#if KERNEL_WIDTH > 1
  reg load(std::size_t k) const { return V::load(p + k); }
#endif
};
struct src_backward {
  const u32* p;
  u32 at(std::size_t k) const { return *(p - k); }
  const u32* lowest(std::size_t n) const { return p - (n - 1); }
#if KERNEL_WIDTH > 1
  reg load(std::size_t k) const { return V::reverse(V::load(p - k - (V::width - 1))); }
#endif
};

#if KERNEL_WIDTH > 1
inline bool words_overlap(const u32* a, const u32* b, std::size_t n) {
  const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
  return x < y + n * sizeof(u32) && y < x + n * sizeof(u32);
}
#endif

// Whether an operation leaves the destination wherever the source word is the transparent word
// (the plain keyed ones): a vector of those words alone is then skipped, and one without any is
// written without reading the destination, so that the transparent parts of a keyed source cost a
// test. (The lit keyed rows do not: their light arithmetic costs far more than the destination's
// load, and a test of each vector in their loops measured slower than what it saves.)
template <class Op>
struct keyed_op {
  static constexpr bool value = false;
};
template <>
struct keyed_op<s_keyed> {
  static constexpr bool value = true;
};
template <>
struct keyed_op<s_light_keyed> {
  static constexpr bool value = true;
};

template <class Op, class Src>
void row_single_from(u32* d, Src s, std::size_t n) {
  std::size_t i = 0;
#if KERNEL_WIDTH > 1
  if constexpr (keyed_op<Op>::value) {
    for (; i + V::width <= n; i += V::width) {
      const reg sv = s.load(i);
      const reg clear = is_transparent(sv);
      if (V::none(clear))
        V::store(d + i, Op::vec(sv, sv));  // no word keeps the destination
      else if (!V::all(clear))
        V::store(d + i, Op::vec(V::load(d + i), sv));
    }
  }
  for (; i + V::width <= n; i += V::width) V::store(d + i, Op::vec(V::load(d + i), s.load(i)));
#endif
  for (; i < n; ++i) d[i] = Op::px(d[i], s.at(i));
}

template <class Op>
void row_single(u32* d, const u32* s, std::size_t n) {
  if constexpr (same_type<Op, s_copy>::value) {
    if (n) std::memmove(d, s, n * sizeof(u32));
    return;
  }
  row_single_from<Op>(d, src_forward{s}, n);
}

// A copy read backward into the words it reads keeps the walk's order, one word after the other.
template <class Op>
void row_single_backward(u32* d, src_backward s, std::size_t n) {
#if KERNEL_WIDTH > 1
  if constexpr (same_type<Op, s_copy>::value) {
    if (words_overlap(d, s.lowest(n), n)) {
      for (std::size_t i = 0; i < n; ++i) d[i] = s.at(i);
      return;
    }
  }
#endif
  row_single_from<Op>(d, s, n);
}

#if KERNEL_WIDTH > 1
// The unlit vector of a lit row at k (a shaded row's is its lit one).
template <class Op, class Src>
KERNEL_INLINE reg unlit_at(Src u, Src l, std::size_t k) {
  if constexpr (Op::mixed)
    return u.load(k);
  else
    return l.load(k);
}
// The vector of a lit row at k.
template <class Op, class Src>
KERNEL_INLINE reg lit_at(const u32* d, const u32* lam, Src u, Src l, std::size_t k) {
  return lit_vec<Op>(V::load(d + k), V::load(lam + k), unlit_at<Op>(u, l, k), l.load(k));
}

// The vectors [from, to) of a lit row, to - from a multiple of the width, as runs of wholly lit
// vectors, of unlit ones and of others, each run a loop of its own: a run's loop has the registers
// to itself, and a flat light map costs one test a vector.
template <class Op, class Src>
void lit_runs(u32* d, const u32* lam, Src u, Src l, std::size_t from, std::size_t to) {
  constexpr std::size_t w = V::width;
  const auto unlit = [u, l](std::size_t i) { return unlit_at<Op>(u, l, i); };
  std::size_t i = from;
  while (i < to) {
    reg lv = V::load(lam + i);
    if (all_lit(lv)) {
      do {
        V::store(d + i, Op::lit(V::load(d + i), unlit(i), l.load(i)));
        i += w;
      } while (i < to && all_lit(V::load(lam + i)));
    } else if (all_unlit(lv)) {
      do {
        V::store(d + i, Op::dark(V::load(d + i), unlit(i), l.load(i)));
        i += w;
      } while (i < to && all_unlit(V::load(lam + i)));
    } else {
      do {
        V::store(d + i, Op::any(V::load(d + i), lv, unlit(i), l.load(i)));
        i += w;
      } while (i < to && !all_lit(lv = V::load(lam + i)) && !all_unlit(lv));
    }
  }
}
#endif

// A lit row. Its stores are aligned to the vector: the first vector and the last one are taken
// whole at the row's ends, overlapping the aligned ones, and stored after them. Every word depends
// only on the words at its own place, all read before any store, so the overlaps write the same
// words again, and no row of a vector's width or more goes word by word. A source that shares
// memory with the destination (a bitmap drawn into itself) keeps the plain order instead: one
// vector after the other from the row's start, the rest word by word.
template <class Op, class Src>
void row_lit(u32* d, const u32* lam, Src u, Src l, std::size_t n) {
  std::size_t i = 0;
#if KERNEL_WIDTH > 1
  constexpr std::size_t w = V::width;
  if (n >= w) {
    if (words_overlap(d, l.lowest(n), n) || (Op::mixed && words_overlap(d, u.lowest(n), n))) {
      for (; i + w <= n; i += w) V::store(d + i, lit_at<Op>(d, lam, u, l, i));
    } else {
      const std::size_t head = (w - reinterpret_cast<std::uintptr_t>(d) / sizeof(u32) % w) % w;
      const std::size_t end = head + (n - head) / w * w;
      const reg first = head ? lit_at<Op>(d, lam, u, l, 0) : V::zero();
      const reg last = end != n ? lit_at<Op>(d, lam, u, l, n - w) : V::zero();
      lit_runs<Op>(d, lam, u, l, head, end);
      if (head) V::store(d, first);
      if (end != n) V::store(d + n - w, last);
      return;
    }
  }
#endif
  for (; i < n; ++i) {
    if constexpr (Op::mixed)
      d[i] = Op::px(d[i], lam[i], u.at(i), l.at(i));
    else
      d[i] = Op::px(d[i], lam[i], l.at(i));
  }
}

template <class Op>
void row_mixed(u32* d, const u32* lam, const u32* u, const u32* l, std::size_t n) {
  row_lit<Op>(d, lam, src_forward{u}, src_forward{l}, n);
}
template <class Op>
void row_shaded(u32* d, const u32* lam, const u32* l, std::size_t n) {
  row_lit<Op>(d, lam, src_forward{l}, src_forward{l}, n);
}

template <class Op>
void color_single(u32* d, u32 c, std::size_t n) {
  std::size_t i = 0;
#if KERNEL_WIDTH > 1
  const reg cv = V::set1(c);
  if constexpr (same_type<Op, s_copy>::value || same_type<Op, s_light_copy>::value) {
    const reg w = Op::vec(cv, cv);
    for (; i + V::width <= n; i += V::width) V::store(d + i, w);
  } else {
    for (; i + V::width <= n; i += V::width) V::store(d + i, Op::vec(V::load(d + i), cv));
  }
#endif
  for (; i < n; ++i) d[i] = Op::px(d[i], c);
}

template <class Op>
void color_mixed(u32* d, const u32* lam, u32 u, u32 l, std::size_t n) {
  std::size_t i = 0;
#if KERNEL_WIDTH > 1
  const reg uv = V::set1(u), lv = V::set1(l);
  for (; i + V::width <= n; i += V::width) V::store(d + i, lit_vec<Op>(V::load(d + i), V::load(lam + i), uv, lv));
#endif
  for (; i < n; ++i) d[i] = Op::px(d[i], lam[i], u, l);
}

// Texture walk of one span: 16.16 coordinates, the first sample half a step in. The coordinates
// are stepped modulo 2^32 so that a step past the last sample never overflows a signed int.
struct tex_walk {
  u32 u, v, du, dv;
  std::ptrdiff_t stride;
  tex_walk(int source_stride, std::uint64_t start, std::uint64_t step)
      : du(static_cast<u32>(step)), dv(static_cast<u32>(step >> 32)), stride(source_stride) {
    u = static_cast<u32>(start) + static_cast<u32>(static_cast<i32>(du) >> 1);
    v = static_cast<u32>(start >> 32) + static_cast<u32>(static_cast<i32>(dv) >> 1);
  }
  std::ptrdiff_t next() {
    const std::ptrdiff_t index = static_cast<std::ptrdiff_t>(static_cast<i32>(u) >> 16) +
                                 stride * static_cast<std::ptrdiff_t>(static_cast<i32>(v) >> 16);
    u += du;
    v += dv;
    return index;
  }
};

// A span that steps exactly one texel to the right or to the left per pixel (every unscaled draw,
// mirrored or not) reads a contiguous run of source words: the walk's indices are then first,
// first + 1, ... or first, first - 1, ... as long as the 16.16 column does not wrap within the
// span. Such spans go to the row loops, which load whole vectors instead of gathering word by word.
enum class run_direction { none, forward, backward };
inline run_direction unit_run(int source_stride, std::uint64_t start, std::uint64_t step, unsigned n,
                              std::ptrdiff_t& first) {
  const bool forward = step == 0x10000u, backward = step == 0xFFFF0000u;  // du = +-1.0, dv = 0
  if (!forward && !backward) return run_direction::none;
  const tex_walk w(source_stride, start, step);
  const std::int64_t u0 = static_cast<i32>(w.u);
  const std::int64_t reach = static_cast<std::int64_t>(n - 1) * 0x10000;
  if (forward ? u0 + reach > 0x7FFFFFFF : u0 - reach < -0x7FFFFFFF - 1) return run_direction::none;
  first = static_cast<std::ptrdiff_t>(u0 >> 16) + w.stride * static_cast<std::ptrdiff_t>(static_cast<i32>(w.v) >> 16);
  return forward ? run_direction::forward : run_direction::backward;
}

// The walk of a span that keeps to one source row (dv = 0: every draw that is not turned): the
// same indices, with the row's offset taken once.
struct row_walk {
  u32 u, du;
  std::ptrdiff_t base;
  explicit row_walk(const tex_walk& w)
      : u(w.u), du(w.du), base(w.stride * static_cast<std::ptrdiff_t>(static_cast<i32>(w.v) >> 16)) {}
  std::ptrdiff_t next() {
    const std::ptrdiff_t index = static_cast<std::ptrdiff_t>(static_cast<i32>(u) >> 16) + base;
    u += du;
    return index;
  }
};

#if KERNEL_WIDTH == 8
// A row walk that steps at most one texel a pixel, either way (a magnified span, mirrored or not):
// the texels of eight pixels lie within eight words of the row, which one load and one permutation
// read, as long as those eight words are all among the texels the span reads. The vectors from the
// span's start for which that holds are taken this way, the rest gathered as before.
struct near_row {
  std::ptrdiff_t last = 0;  // the texel index of the span's last pixel
  i32 du = 0;
  reg lanes = V::zero();  // k du for pixel k of a vector
  bool usable = false;

  near_row(const row_walk& w, unsigned n) {
    du = static_cast<i32>(w.du);
    if (n < static_cast<unsigned>(V::width) || du < -0x10000 || du > 0x10000) return;
    // The columns must not wrap within the span, so that each index is the floor of its column.
    const std::int64_t end = static_cast<std::int64_t>(static_cast<i32>(w.u)) + static_cast<std::int64_t>(n - 1) * du;
    if (end < INT32_MIN || end > INT32_MAX) return;
    last = w.base + static_cast<std::ptrdiff_t>(end >> 16);
    lanes = V::setr32(0, du, 2 * du, 3 * du, 4 * du, 5 * du, 6 * du, 7 * du);
    usable = true;
  }
  // The next vector's lowest word index and each pixel's offset from it, the walk moved past the
  // vector; false, the walk untouched, when its words reach past the span's texels.
  bool next(row_walk& w, std::ptrdiff_t& lowest, reg& offsets) const {
    const i32 column = static_cast<i32>(w.u) >> 16;
    const std::ptrdiff_t first = w.base + column;
    lowest = du >= 0 ? first : first - (V::width - 1);
    if (du >= 0 ? lowest + (V::width - 1) > last : lowest < last) return false;
    const reg columns = V::srai32<16>(V::add32(V::set1(w.u), lanes));
    offsets = V::sub32(columns, V::set1(static_cast<u32>(du >= 0 ? column : column - (V::width - 1))));
    w.u += static_cast<u32>(du) * static_cast<u32>(V::width);
    return true;
  }
};

// Calls body(i, read) for the vectors of a row walk of n pixels that near_row can read, from the
// span's start; read(p) is the vector of texels from source p. The pixels done, the walk past them.
template <class Body>
KERNEL_INLINE std::size_t near_vectors(row_walk& w, unsigned n, Body body) {
  const near_row near(w, n);
  std::size_t i = 0;
  if (!near.usable) return i;
  std::ptrdiff_t lowest = 0;
  reg offsets = V::zero();
  for (; i + V::width <= n && near.next(w, lowest, offsets); i += V::width)
    body(i, [&](const u32* s) { return V::permute(V::load(s + lowest), offsets); });
  return i;
}
#endif

template <class Op, class Walk>
void tex_single_walk(u32* d, const u32* s, Walk w, unsigned n) {
  std::size_t i = 0;
#if KERNEL_WIDTH == 8
  if constexpr (!same_type<Op, s_copy>::value && same_type<Walk, row_walk>::value)
    i = near_vectors(w, n, [&](std::size_t k, auto read) { V::store(d + k, Op::vec(V::load(d + k), read(s))); });
#endif
#if KERNEL_WIDTH > 1
  if constexpr (!same_type<Op, s_copy>::value) {
    for (; i + V::width <= n; i += V::width) {
      std::ptrdiff_t idx[V::width];
      for (int k = 0; k < V::width; ++k) idx[k] = w.next();
      V::store(d + i, Op::vec(V::load(d + i), V::gather(s, idx)));
    }
  }
#endif
  for (; i < n; ++i) d[i] = Op::px(d[i], s[w.next()]);
}

template <class Op>
void tex_single(u32* d, const u32* s, int stride, std::uint64_t start, std::uint64_t step, unsigned n) {
  if (n == 0) return;
  std::ptrdiff_t first = 0;
  switch (unit_run(stride, start, step, n, first)) {
    case run_direction::forward:
      return row_single<Op>(d, s + first, n);
    case run_direction::backward:
      return row_single_backward<Op>(d, src_backward{s + first}, n);
    case run_direction::none:
      break;
  }
  const tex_walk w(stride, start, step);
  if (w.dv == 0) return tex_single_walk<Op>(d, s, row_walk(w), n);
  tex_single_walk<Op>(d, s, w, n);
}

template <class Op, class Walk>
void tex_mixed_walk(u32* d, const u32* lam, const u32* u, const u32* l, Walk w, unsigned n) {
  std::size_t i = 0;
#if KERNEL_WIDTH == 8
  if constexpr (same_type<Walk, row_walk>::value)
    i = near_vectors(w, n, [&](std::size_t k, auto read) {
      V::store(d + k, lit_vec<Op>(V::load(d + k), V::load(lam + k), read(u), read(l)));
    });
#endif
#if KERNEL_WIDTH > 1
  for (; i + V::width <= n; i += V::width) {
    std::ptrdiff_t idx[V::width];
    for (int k = 0; k < V::width; ++k) idx[k] = w.next();
    V::store(d + i, lit_vec<Op>(V::load(d + i), V::load(lam + i), V::gather(u, idx), V::gather(l, idx)));
  }
#endif
  for (; i < n; ++i) {
    const std::ptrdiff_t k = w.next();
    d[i] = Op::px(d[i], lam[i], u[k], l[k]);
  }
}

template <class Op>
void tex_mixed(u32* d, const u32* lam, const u32* u, const u32* l, int stride, std::uint64_t start, std::uint64_t step,
               unsigned n) {
  if (n == 0) return;
  std::ptrdiff_t first = 0;
  switch (unit_run(stride, start, step, n, first)) {
    case run_direction::forward:
      return row_lit<Op>(d, lam, src_forward{u + first}, src_forward{l + first}, n);
    case run_direction::backward:
      return row_lit<Op>(d, lam, src_backward{u + first}, src_backward{l + first}, n);
    case run_direction::none:
      break;
  }
  const tex_walk w(stride, start, step);
  if (w.dv == 0) return tex_mixed_walk<Op>(d, lam, u, l, row_walk(w), n);
  tex_mixed_walk<Op>(d, lam, u, l, w, n);
}

template <class Op, class Walk>
void tex_shaded_walk(u32* d, const u32* lam, const u32* l, Walk w, unsigned n) {
  std::size_t i = 0;
#if KERNEL_WIDTH == 8
  if constexpr (same_type<Walk, row_walk>::value)
    i = near_vectors(w, n, [&](std::size_t k, auto read) {
      const reg lv = read(l);
      V::store(d + k, lit_vec<Op>(V::load(d + k), V::load(lam + k), lv, lv));
    });
#endif
#if KERNEL_WIDTH > 1
  for (; i + V::width <= n; i += V::width) {
    std::ptrdiff_t idx[V::width];
    for (int k = 0; k < V::width; ++k) idx[k] = w.next();
    const reg lv = V::gather(l, idx);
    V::store(d + i, lit_vec<Op>(V::load(d + i), V::load(lam + i), lv, lv));
  }
#endif
  for (; i < n; ++i) d[i] = Op::px(d[i], lam[i], l[w.next()]);
}

template <class Op>
void tex_shaded(u32* d, const u32* lam, const u32* l, int stride, std::uint64_t start, std::uint64_t step, unsigned n) {
  if (n == 0) return;
  std::ptrdiff_t first = 0;
  switch (unit_run(stride, start, step, n, first)) {
    case run_direction::forward:
      return row_shaded<Op>(d, lam, l + first, n);
    case run_direction::backward:
      return row_lit<Op>(d, lam, src_backward{l + first}, src_backward{l + first}, n);
    case run_direction::none:
      break;
  }
  const tex_walk w(stride, start, step);
  if (w.dv == 0) return tex_shaded_walk<Op>(d, lam, l, row_walk(w), n);
  tex_shaded_walk<Op>(d, lam, l, w, n);
}

void recolor_row(u32* d, const u32* s, std::size_t n, const i32* k, u32 alpha) {
  std::size_t i = 0;
#if KERNEL_WIDTH > 1
  if (n >= static_cast<std::size_t>(V::width)) {
    const reg alpha16 = V::set16(static_cast<int>(alpha));
    if (k) {
      const v_recolor_coefficients c(k);
      if (alpha == 255)
        for (; i + V::width <= n; i += V::width) V::store(d + i, v_recolor(V::load(s + i), c));
      else
        for (; i + V::width <= n; i += V::width) V::store(d + i, v_fade(v_recolor(V::load(s + i), c), alpha16));
    } else if (alpha != 255) {
      for (; i + V::width <= n; i += V::width) V::store(d + i, v_fade(V::load(s + i), alpha16));
    }
  }
#endif
  for (; i < n; ++i) {
    u32 w = s[i];
    if (k) w = px_recolor(w, k);
    if (alpha != 255) w = px_fade(w, alpha);
    d[i] = w;
  }
}

bool tex_add_recolored(u32* d, const u32* src, int stride, std::uint64_t start, std::uint64_t step, unsigned n,
                       const i32* k, u32 alpha) {
  std::ptrdiff_t first = 0;
  if (n == 0 || unit_run(stride, start, step, n, first) != run_direction::forward) return n == 0;
  const u32* s = src + first;
  std::size_t i = 0;
#if KERNEL_WIDTH > 1
  if (n >= static_cast<unsigned>(V::width)) {
    const reg alpha16 = V::set16(static_cast<int>(alpha));
    if (k) {
      const v_recolor_coefficients c(k);
      if (alpha == 255 && c.scales_only)
        // A premultiplied channel scaled by at most 1 stays within its alpha: the hold of
        // v_recolor changes nothing here (the tint of a light over the world's light).
        for (; i + V::width <= n; i += V::width) {
          const reg w = V::load(s + i);
          const reg tinted =
              V::pack16(vdiv255(V::mullo16(V::lo8(w), c.factors)), vdiv255(V::mullo16(V::hi8(w), c.factors)));
          V::store(d + i, v_add(V::load(d + i), tinted));
        }
      else if (alpha == 255)
        for (; i + V::width <= n; i += V::width) V::store(d + i, v_add(V::load(d + i), v_recolor(V::load(s + i), c)));
      else
        for (; i + V::width <= n; i += V::width)
          V::store(d + i, v_add(V::load(d + i), v_fade(v_recolor(V::load(s + i), c), alpha16)));
    } else if (alpha != 255) {
      for (; i + V::width <= n; i += V::width) V::store(d + i, v_add(V::load(d + i), v_fade(V::load(s + i), alpha16)));
    } else {
      for (; i + V::width <= n; i += V::width) V::store(d + i, v_add(V::load(d + i), V::load(s + i)));
    }
  }
#endif
  for (; i < n; ++i) {
    u32 w = s[i];
    if (k) w = px_recolor(w, k);
    if (alpha != 255) w = px_fade(w, alpha);
    d[i] = px_add(d[i], w);
  }
  return true;
}

#undef KERNEL_VEC
#undef KERNEL_INLINE

constexpr kernel_table make_table(const char* name) {
  return kernel_table{
      name,
      {row_single<s_copy>, row_single<s_keyed>, row_single<s_over>, row_single<s_add>, row_single<s_subtract>,
       row_single<s_max>, row_single<s_light_copy>, row_single<s_light_keyed>},
      {row_mixed<m_copy>, row_mixed<m_keyed>, row_mixed<m_over>, row_mixed<m_add>, row_mixed<m_subtract>},
      {row_shaded<h_copy>, row_shaded<h_keyed>, row_shaded<h_over>, row_shaded<h_add>, row_shaded<h_subtract>},
      {color_single<s_copy>, color_single<s_keyed>, color_single<s_over>, color_single<s_add>, color_single<s_subtract>,
       color_single<s_max>, color_single<s_light_copy>, color_single<s_light_keyed>},
      {color_mixed<m_copy>, color_mixed<m_keyed>, color_mixed<m_over>, color_mixed<m_add>, color_mixed<m_subtract>},
      {tex_single<s_copy>, tex_single<s_keyed>, tex_single<s_over>, tex_single<s_add>, tex_single<s_subtract>,
       tex_single<s_max>, tex_single<s_light_copy>, tex_single<s_light_keyed>},
      {tex_mixed<m_copy>, tex_mixed<m_keyed>, tex_mixed<m_over>, tex_mixed<m_add>, tex_mixed<m_subtract>},
      {tex_shaded<h_copy>, tex_shaded<h_keyed>, tex_shaded<h_over>, tex_shaded<h_add>, tex_shaded<h_subtract>},
      recolor_row,
      tex_add_recolored,
  };
}

}  // namespace
}  // namespace fenmoor::glasswing::software_driver::detail
