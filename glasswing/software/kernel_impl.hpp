#pragma once
// The row loops of the software raster, written once and compiled once per instruction set.
//
// Included only by kernels_scalar.cpp, kernels_sse2.cpp and kernels_avx2.cpp, each of which defines
// KERNEL_WIDTH (1, 4 or 8 pixels per step) first. Everything here has internal linkage, so the copy
// compiled for AVX2 can never be picked by the linker for another table. For the same reason this
// file uses no standard-library templates.
//
// Each operation exists as `px` (one pixel, the reference definition of the words written) and, in
// the vector builds, as `vec` (KERNEL_WIDTH pixels). The vector forms give the same words as `px`
// for every premultiplied input whose unlit and lit words share their top byte, which is all the
// raster ever produces; rows shorter than the vector width, and the tail of every row, go through
// `px`.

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
    return (max_u(chan(d, 16), chan(s, 16)) << 16) | (max_u(chan(d, 8), chan(s, 8)) << 8) |
           max_u(chan(d, 0), chan(s, 0));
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
    template <int n> static reg srli32(reg a) { return _mm_srli_epi32(a, n); }
    template <int n> static reg slli32(reg a) { return _mm_slli_epi32(a, n); }
    template <int n> static reg srli16(reg a) { return _mm_srli_epi16(a, n); }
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
    template <int n> static reg srli32(reg a) { return _mm256_srli_epi32(a, n); }
    template <int n> static reg slli32(reg a) { return _mm256_slli_epi32(a, n); }
    template <int n> static reg srli16(reg a) { return _mm256_srli_epi16(a, n); }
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
    static reg select(reg m, reg a, reg b) { return _mm256_blendv_epi8(b, a, m); }
    static reg xor_(reg a, reg b) { return _mm256_xor_si256(a, b); }
    static reg add32(reg a, reg b) { return _mm256_add_epi32(a, b); }
    static reg sub32(reg a, reg b) { return _mm256_sub_epi32(a, b); }
    static reg madd16(reg a, reg b) { return _mm256_madd_epi16(a, b); }
    static reg min16(reg a, reg b) { return _mm256_min_epi16(a, b); }
    static reg set64(std::uint64_t x) { return _mm256_set1_epi64x(static_cast<long long>(x)); }
    static reg max32(reg a, reg b) { return _mm256_max_epi32(a, b); }
    static reg min32(reg a, reg b) { return _mm256_min_epi32(a, b); }
};
#endif

#if KERNEL_WIDTH > 1
using reg = V::reg;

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

inline reg v_over(reg d, reg s) {
    const reg opaque = top_is(s, 0);
    if (V::all(opaque)) return s;
    const reg clear = top_is(s, k_transparent);
    if (V::all(clear)) return d;
    reg tlo, thi;
    spread_top(s, tlo, thi);
    const reg qlo = vdiv255(V::mullo16(V::lo8(d), tlo));
    const reg qhi = vdiv255(V::mullo16(V::hi8(d), thi));
    const reg r = V::add8(V::pack16(qlo, qhi), V::and_(s, V::set1(k_rgb)));
    return V::select(clear, d, r);
}

// Light maps are mostly flat (the ambient light of a zone): where all the pixels of a vector are
// fully lit, or all unlit, the mixing forms reduce exactly to the lit or the unlit word.
inline bool all_lit(reg lam) { return V::all(V::cmpeq32(lam, V::set1(k_rgb))); }
inline bool all_unlit(reg lam) { return V::all(V::cmpeq32(lam, V::zero())); }

inline reg v_mix(reg u, reg l, reg lam) {
    if (all_lit(lam)) return l;
    if (all_unlit(lam)) return u;
    const reg rgb = V::set1(k_rgb);
    const reg c255 = V::set16(255);
    const reg lm = V::and_(lam, rgb), um = V::and_(u, rgb), ll = V::and_(l, rgb);
    const reg llo = V::lo8(lm), lhi = V::hi8(lm);
    const reg slo = V::add16(V::mullo16(V::lo8(um), V::sub16(c255, llo)), V::mullo16(V::lo8(ll), llo));
    const reg shi = V::add16(V::mullo16(V::hi8(um), V::sub16(c255, lhi)), V::mullo16(V::hi8(ll), lhi));
    reg r = V::pack16(vdiv255(slo), vdiv255(shi));
    r = V::select(V::cmpeq32(lam, V::zero()), u, r);
    return V::select(V::cmpeq32(lam, rgb), l, r);
}

inline reg v_shade(reg l, reg lam) {
    if (all_lit(lam)) return l;
    if (all_unlit(lam)) return V::zero();
    const reg rgb = V::set1(k_rgb);
    const reg lm = V::and_(lam, rgb), ll = V::and_(l, rgb);
    const reg r = V::pack16(vdiv255(V::mullo16(V::lo8(ll), V::lo8(lm))), vdiv255(V::mullo16(V::hi8(ll), V::hi8(lm))));
    return V::select(V::cmpeq32(lam, rgb), l, r);  // a light word of 0 already gives 0
}

inline reg v_mixed_over(reg d, reg u, reg l, reg lam) {
    // Fully lit (unlit) places mix to the lit (unlit) word alone: plain over-blending of it.
    if (all_lit(lam)) return v_over(d, l);
    if (all_unlit(lam)) return v_over(d, u);
    const reg clear = top_is(u, k_transparent);
    if (V::all(clear)) return d;
    const reg opaque = top_is(u, 0);
    if (V::all(opaque)) return v_mix(u, l, lam);
    const reg rgb = V::set1(k_rgb);
    const reg c255 = V::set16(255);
    reg tlo, thi;
    spread_top(u, tlo, thi);
    const reg lm = V::and_(lam, rgb), um = V::and_(u, rgb), ll = V::and_(l, rgb);
    const reg llo = V::lo8(lm), lhi = V::hi8(lm);
    const reg slo = V::add16(V::add16(V::mullo16(V::lo8(d), tlo), V::mullo16(V::lo8(um), V::sub16(c255, llo))),
                             V::mullo16(V::lo8(ll), llo));
    const reg shi = V::add16(V::add16(V::mullo16(V::hi8(d), thi), V::mullo16(V::hi8(um), V::sub16(c255, lhi))),
                             V::mullo16(V::hi8(ll), lhi));
    reg r = V::pack16(vdiv255(slo), vdiv255(shi));
    // With T = 0 the sum is the mix itself; only a fully lit word keeps the lit word whole.
    r = V::select(V::and_(opaque, V::cmpeq32(lam, rgb)), l, r);
    return V::select(clear, d, r);
}

inline reg v_shaded_over(reg d, reg l, reg lam) {
    if (all_lit(lam)) return v_over(d, l);
    const reg clear = top_is(l, k_transparent);
    if (V::all(clear)) return d;
    const reg rgb = V::set1(k_rgb);
    reg tlo, thi;
    spread_top(l, tlo, thi);
    const reg lm = V::and_(lam, rgb), ll = V::and_(l, rgb);
    const reg slo = V::add16(V::mullo16(V::lo8(d), tlo), V::mullo16(V::lo8(ll), V::lo8(lm)));
    const reg shi = V::add16(V::mullo16(V::hi8(d), thi), V::mullo16(V::hi8(ll), V::hi8(lm)));
    reg r = V::pack16(vdiv255(slo), vdiv255(shi));
    r = V::select(V::and_(top_is(l, 0), V::cmpeq32(lam, rgb)), l, r);
    return V::select(clear, d, r);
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
                           static_cast<std::uint64_t>(static_cast<std::uint16_t>(k[0])) << 32 |
                           std::uint64_t{255} << 48);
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

struct m_copy {
    static u32 px(u32, u32 lam, u32 u, u32 l) { return px_mix(u, l, lam); }
    KERNEL_VEC(static reg vec(reg, reg lam, reg u, reg l) { return v_mix(u, l, lam); })
};
struct m_keyed {
    static u32 px(u32 d, u32 lam, u32 u, u32 l) { return u == k_transparent ? d : px_mix(u, l, lam); }
    KERNEL_VEC(static reg vec(reg d, reg lam, reg u, reg l) { return V::select(is_transparent(u), d, v_mix(u, l, lam)); })
};
struct m_over {
    static u32 px(u32 d, u32 lam, u32 u, u32 l) { return px_mixed_over(d, u, l, lam); }
    KERNEL_VEC(static reg vec(reg d, reg lam, reg u, reg l) { return v_mixed_over(d, u, l, lam); })
};
struct m_add {
    static u32 px(u32 d, u32 lam, u32 u, u32 l) { return px_add(d, px_mix(u, l, lam)); }
    KERNEL_VEC(static reg vec(reg d, reg lam, reg u, reg l) { return v_add(d, v_mix(u, l, lam)); })
};
struct m_subtract {
    static u32 px(u32 d, u32 lam, u32 u, u32 l) { return px_subtract(d, px_mix(u, l, lam)); }
    KERNEL_VEC(static reg vec(reg d, reg lam, reg u, reg l) { return v_subtract(d, v_mix(u, l, lam)); })
};

struct h_copy {
    static u32 px(u32, u32 lam, u32 l) { return px_shade(l, lam); }
    KERNEL_VEC(static reg vec(reg, reg lam, reg l) { return v_shade(l, lam); })
};
struct h_keyed {
    static u32 px(u32 d, u32 lam, u32 l) { return l == k_transparent ? d : px_shade(l, lam); }
    KERNEL_VEC(static reg vec(reg d, reg lam, reg l) { return V::select(is_transparent(l), d, v_shade(l, lam)); })
};
struct h_over {
    static u32 px(u32 d, u32 lam, u32 l) { return px_shaded_over(d, l, lam); }
    KERNEL_VEC(static reg vec(reg d, reg lam, reg l) { return v_shaded_over(d, l, lam); })
};
struct h_add {
    static u32 px(u32 d, u32 lam, u32 l) { return px_add(d, px_shade(l, lam)); }
    KERNEL_VEC(static reg vec(reg d, reg lam, reg l) { return v_add(d, v_shade(l, lam)); })
};
struct h_subtract {
    static u32 px(u32 d, u32 lam, u32 l) { return px_subtract(d, px_shade(l, lam)); }
    KERNEL_VEC(static reg vec(reg d, reg lam, reg l) { return v_subtract(d, v_shade(l, lam)); })
};

template <class A, class B> struct same_type { static constexpr bool value = false; };
template <class A> struct same_type<A, A> { static constexpr bool value = true; };

// ---------------------------------------------------------------------------------------------
// Loops.

template <class Op> void row_single(u32* d, const u32* s, std::size_t n) {
    if constexpr (same_type<Op, s_copy>::value) {
        if (n) std::memmove(d, s, n * sizeof(u32));
        return;
    }
    std::size_t i = 0;
#if KERNEL_WIDTH > 1
    for (; i + V::width <= n; i += V::width) V::store(d + i, Op::vec(V::load(d + i), V::load(s + i)));
#endif
    for (; i < n; ++i) d[i] = Op::px(d[i], s[i]);
}

template <class Op> void row_mixed(u32* d, const u32* lam, const u32* u, const u32* l, std::size_t n) {
    std::size_t i = 0;
#if KERNEL_WIDTH > 1
    for (; i + V::width <= n; i += V::width)
        V::store(d + i, Op::vec(V::load(d + i), V::load(lam + i), V::load(u + i), V::load(l + i)));
#endif
    for (; i < n; ++i) d[i] = Op::px(d[i], lam[i], u[i], l[i]);
}

template <class Op> void row_shaded(u32* d, const u32* lam, const u32* l, std::size_t n) {
    std::size_t i = 0;
#if KERNEL_WIDTH > 1
    for (; i + V::width <= n; i += V::width) V::store(d + i, Op::vec(V::load(d + i), V::load(lam + i), V::load(l + i)));
#endif
    for (; i < n; ++i) d[i] = Op::px(d[i], lam[i], l[i]);
}

template <class Op> void color_single(u32* d, u32 c, std::size_t n) {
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

template <class Op> void color_mixed(u32* d, const u32* lam, u32 u, u32 l, std::size_t n) {
    std::size_t i = 0;
#if KERNEL_WIDTH > 1
    const reg uv = V::set1(u), lv = V::set1(l);
    for (; i + V::width <= n; i += V::width) V::store(d + i, Op::vec(V::load(d + i), V::load(lam + i), uv, lv));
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
        const std::ptrdiff_t index =
            static_cast<std::ptrdiff_t>(static_cast<i32>(u) >> 16) + stride * static_cast<std::ptrdiff_t>(static_cast<i32>(v) >> 16);
        u += du;
        v += dv;
        return index;
    }
};

// A span that steps exactly one texel to the right per pixel (every unscaled, unmirrored draw) reads
// a contiguous run of source words: the walk's indices are then first, first + 1, ... as long as the
// 16.16 column does not wrap within the span. Such spans go to the row loops, which load whole
// vectors instead of gathering word by word.
inline bool unit_run(int source_stride, std::uint64_t start, std::uint64_t step, unsigned n, std::ptrdiff_t& first) {
    if (step != 0x10000u) return false;  // du = 1.0, dv = 0
    const tex_walk w(source_stride, start, step);
    const std::int64_t u0 = static_cast<i32>(w.u);
    if (u0 + static_cast<std::int64_t>(n - 1) * 0x10000 > 0x7FFFFFFF) return false;
    first = static_cast<std::ptrdiff_t>(u0 >> 16) + w.stride * static_cast<std::ptrdiff_t>(static_cast<i32>(w.v) >> 16);
    return true;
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

template <class Op, class Walk> void tex_single_walk(u32* d, const u32* s, Walk w, unsigned n) {
    std::size_t i = 0;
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

template <class Op> void tex_single(u32* d, const u32* s, int stride, std::uint64_t start, std::uint64_t step, unsigned n) {
    if (n == 0) return;
    if (std::ptrdiff_t first = 0; unit_run(stride, start, step, n, first)) return row_single<Op>(d, s + first, n);
    const tex_walk w(stride, start, step);
    if (w.dv == 0) return tex_single_walk<Op>(d, s, row_walk(w), n);
    tex_single_walk<Op>(d, s, w, n);
}

template <class Op, class Walk>
void tex_mixed_walk(u32* d, const u32* lam, const u32* u, const u32* l, Walk w, unsigned n) {
    std::size_t i = 0;
#if KERNEL_WIDTH > 1
    for (; i + V::width <= n; i += V::width) {
        std::ptrdiff_t idx[V::width];
        for (int k = 0; k < V::width; ++k) idx[k] = w.next();
        V::store(d + i, Op::vec(V::load(d + i), V::load(lam + i), V::gather(u, idx), V::gather(l, idx)));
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
    if (std::ptrdiff_t first = 0; unit_run(stride, start, step, n, first))
        return row_mixed<Op>(d, lam, u + first, l + first, n);
    const tex_walk w(stride, start, step);
    if (w.dv == 0) return tex_mixed_walk<Op>(d, lam, u, l, row_walk(w), n);
    tex_mixed_walk<Op>(d, lam, u, l, w, n);
}

template <class Op, class Walk> void tex_shaded_walk(u32* d, const u32* lam, const u32* l, Walk w, unsigned n) {
    std::size_t i = 0;
#if KERNEL_WIDTH > 1
    for (; i + V::width <= n; i += V::width) {
        std::ptrdiff_t idx[V::width];
        for (int k = 0; k < V::width; ++k) idx[k] = w.next();
        V::store(d + i, Op::vec(V::load(d + i), V::load(lam + i), V::gather(l, idx)));
    }
#endif
    for (; i < n; ++i) d[i] = Op::px(d[i], lam[i], l[w.next()]);
}

template <class Op>
void tex_shaded(u32* d, const u32* lam, const u32* l, int stride, std::uint64_t start, std::uint64_t step, unsigned n) {
    if (n == 0) return;
    if (std::ptrdiff_t first = 0; unit_run(stride, start, step, n, first)) return row_shaded<Op>(d, lam, l + first, n);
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

#undef KERNEL_VEC

constexpr kernel_table make_table(const char* name) {
    return kernel_table{
        name,
        {row_single<s_copy>, row_single<s_keyed>, row_single<s_over>, row_single<s_add>, row_single<s_subtract>,
         row_single<s_max>, row_single<s_light_copy>, row_single<s_light_keyed>},
        {row_mixed<m_copy>, row_mixed<m_keyed>, row_mixed<m_over>, row_mixed<m_add>, row_mixed<m_subtract>},
        {row_shaded<h_copy>, row_shaded<h_keyed>, row_shaded<h_over>, row_shaded<h_add>, row_shaded<h_subtract>},
        {color_single<s_copy>, color_single<s_keyed>, color_single<s_over>, color_single<s_add>,
         color_single<s_subtract>, color_single<s_max>, color_single<s_light_copy>, color_single<s_light_keyed>},
        {color_mixed<m_copy>, color_mixed<m_keyed>, color_mixed<m_over>, color_mixed<m_add>, color_mixed<m_subtract>},
        {tex_single<s_copy>, tex_single<s_keyed>, tex_single<s_over>, tex_single<s_add>, tex_single<s_subtract>,
         tex_single<s_max>, tex_single<s_light_copy>, tex_single<s_light_keyed>},
        {tex_mixed<m_copy>, tex_mixed<m_keyed>, tex_mixed<m_over>, tex_mixed<m_add>, tex_mixed<m_subtract>},
        {tex_shaded<h_copy>, tex_shaded<h_keyed>, tex_shaded<h_over>, tex_shaded<h_add>, tex_shaded<h_subtract>},
        recolor_row,
    };
}

}  // namespace
}  // namespace fenmoor::glasswing::software_driver::detail
