// Per-pixel arithmetic in its vector forms, four pixels in 16 bytes, with
// SSE2 instructions only. Weights are whole (0..256) and held one per 32-bit
// lane in the lane's low 16 bits; lerpVector spreads each to its pixel's four
// bytes. The four-pixel operations take their inputs by value and return the
// four result pixels; callers store them with aligned stores.
#pragma once

#if !TAVRIN_SIMD || !defined(__SSE2__)
#error "vector forms belong to the SIMD kernel set"
#endif

#include <emmintrin.h>

#include "kernels/arithmetic.h"

namespace tavrin {
inline namespace TAVRIN_ISA {

// weight256 per 32-bit lane: a (0..255) in the lane's low 16 bits, the rest 0.
inline __m128i weight256(__m128i alphas) { return _mm_srli_epi16(_mm_mullo_epi16(alphas, _mm_set1_epi32(129)), 7); }

// The vector form of the combined weight, (a × alpha256 × 258) >> 16 per lane:
// a low 16-bit product, then the high half of an unsigned product by 258.
inline __m128i combinedWeight(__m128i alphas, int32_t alpha256) {
    const __m128i product = _mm_mullo_epi16(alphas, _mm_set1_epi32(alpha256));
    return _mm_mulhi_epu16(product, _mm_set1_epi32(258));
}

// Every byte: ((s << 8) × w >> 16) + ((d << 8) × (256 - w) >> 16), that is two
// truncations; w one weight per 32-bit lane (0..256).
inline __m128i lerpVector(__m128i d, __m128i s, __m128i w) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i pairs = _mm_or_si128(w, _mm_slli_epi32(w, 16));
    const __m128i wLow = _mm_unpacklo_epi32(pairs, pairs);
    const __m128i wHigh = _mm_unpackhi_epi32(pairs, pairs);
    const __m128i full = _mm_set1_epi16(256);
    const __m128i dwLow = _mm_sub_epi16(full, wLow);
    const __m128i dwHigh = _mm_sub_epi16(full, wHigh);
    const __m128i low = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(zero, s), wLow),
                                      _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, d), dwLow));
    const __m128i high = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpackhi_epi8(zero, s), wHigh),
                                       _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, d), dwHigh));
    return _mm_packus_epi16(low, high);
}

inline __m128i lerpVector(__m128i d, __m128i s, int32_t w) { return lerpVector(d, s, _mm_set1_epi32(w)); }

inline __m128i addVector(__m128i s, __m128i d) { return _mm_adds_epu8(d, s); }

inline __m128i subtractVector(__m128i s, __m128i d) { return _mm_subs_epu8(d, s); }

// (weight256(s) × d) >> 8 per byte of B, G and R, by pmulhuw of s' and d << 8;
// the fourth byte's multiplier is 0, so the fourth byte is 0.
inline __m128i multiplyVector(__m128i s, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i factor = _mm_setr_epi16(129, 129, 129, 0, 129, 129, 129, 0);
    const __m128i sLow = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), factor), 7);
    const __m128i sHigh = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), factor), 7);
    const __m128i low = _mm_mulhi_epu16(sLow, _mm_unpacklo_epi8(zero, d));
    const __m128i high = _mm_mulhi_epu16(sHigh, _mm_unpackhi_epi8(zero, d));
    return _mm_packus_epi16(low, high);
}

inline __m128i inverseMultiplyVector(__m128i s, __m128i d) {
    const __m128i ones = _mm_set1_epi32(-1);
    return multiplyVector(_mm_xor_si128(s, ones), _mm_xor_si128(d, ones));
}

// r = the mode's operation on four source and four destination pixels.
template <BlendMode M>
inline __m128i blendVector(__m128i s, __m128i d) {
    static_assert(M >= Normal && M <= InverseMultiply, "blend mode");
    if constexpr (M == Normal) {
        (void)d;
        return s;
    } else if constexpr (M == Add) {
        return addVector(s, d);
    } else if constexpr (M == Subtract) {
        return subtractVector(s, d);
    } else if constexpr (M == Multiply) {
        return multiplyVector(s, d);
    } else {
        return inverseMultiplyVector(s, d);
    }
}

// The per-pixel alphas of four pixels that carry alpha in their fourth byte
// (Bgra32 and expanded GrayAlpha16), one per lane, ready for weight256.
inline __m128i alphasOf(__m128i pixels) { return _mm_srli_epi32(pixels, 24); }

// d toward s by weight256 of each lane's alpha a.
inline __m128i blendPixels4(__m128i d, __m128i s, __m128i alphas) { return lerpVector(d, s, weight256(alphas)); }

// d toward s by the vector combined weight of each lane's a under alpha256.
inline __m128i blendPixels4WithOpacity(__m128i d, __m128i s, __m128i alphas, const int32_t& alpha256) {
    return lerpVector(d, s, combinedWeight(alphas, alpha256));
}

// r = Multiply(s, d), then d toward r by the record's alpha256.
inline __m128i multiplyPixels4WithOpacity(__m128i d, __m128i s, const OpacityWeights& weights) {
    return lerpVector(d, multiplyVector(s, d), weights.alpha256);
}

// r = InverseMultiply(s, d), then d toward r by the record's alpha256.
inline __m128i inverseMultiplyPixels4WithOpacity(__m128i d, __m128i s, const OpacityWeights& weights) {
    return lerpVector(d, inverseMultiplyVector(s, d), weights.alpha256);
}

// One bilinear sample. top holds source pixels c and c + 1 of row y in its low
// 8 bytes, bottom those of row y + 1; fx, fy are 0..63. Horizontal sums are
// exact 16-bit values, the vertical step truncates each product. The sample is
// the low 4 bytes of the result.
inline __m128i sampleBilinear2x2(__m128i top, __m128i bottom, uint32_t fx, uint32_t fy) {
    const __m128i zero = _mm_setzero_si128();
    const short right = static_cast<short>(4 * fx);
    const short left = static_cast<short>(256 - 4 * fx);
    const __m128i horizontal = _mm_setr_epi16(left, left, left, left, right, right, right, right);
    const __m128i t = _mm_mullo_epi16(_mm_unpacklo_epi8(top, zero), horizontal);
    const __m128i u = _mm_mullo_epi16(_mm_unpacklo_epi8(bottom, zero), horizontal);
    const __m128i upper = _mm_add_epi16(t, _mm_srli_si128(t, 8));
    const __m128i lower = _mm_add_epi16(u, _mm_srli_si128(u, 8));
    const __m128i out = _mm_add_epi16(_mm_mulhi_epu16(upper, _mm_set1_epi16(static_cast<short>(256 - 4 * fy))),
                                      _mm_mulhi_epu16(lower, _mm_set1_epi16(static_cast<short>(4 * fy))));
    return _mm_packus_epi16(out, zero);
}

// Four Gray8 pixels from the low 4 bytes of v: each byte interleaved with
// itself twice, so the fourth byte is the grey value too.
inline __m128i expandGray8Sse2(__m128i v) {
    const __m128i twice = _mm_unpacklo_epi8(v, v);
    return _mm_unpacklo_epi16(twice, twice);
}

// Four Bgr24 pixels from the first 12 of 16 loaded bytes: the windows at byte
// offsets 0, 3, 6 and 9, so each fourth byte is the next pixel's B.
inline __m128i expandBgr24Sse2(__m128i v) {
    const __m128i first = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
    const __m128i second = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
    return _mm_unpacklo_epi64(first, second);
}

// Four GrayAlpha16 pixels at p, assembled pixel by pixel (reads exactly 8 bytes).
inline __m128i expandGrayAlpha16x4(const unsigned char* p) {
    return _mm_setr_epi32(static_cast<int>(expandGrayAlpha16(p)), static_cast<int>(expandGrayAlpha16(p + 2)),
                          static_cast<int>(expandGrayAlpha16(p + 4)), static_cast<int>(expandGrayAlpha16(p + 6)));
}

inline __m128i loadUnaligned(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

inline __m128i loadLow64(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }

}  // namespace TAVRIN_ISA
}  // namespace tavrin
