// Per-pixel arithmetic that needs SSSE3: the 7-bit weight-pair lerps of the
// SSSE3 image kernels, the pshufb expansions and the four-pixel operations
// built on them. Only units compiled for SSSE3 (*_ssse3.cpp) may include this.
#pragma once

#if !defined(__SSSE3__)
#error "vector_ssse3.h is for units compiled with SSSE3 only"
#endif

#include <tmmintrin.h>

#include "kernels/vector_sse2.h"

namespace tavrin {
inline namespace TAVRIN_ISA {

inline __m128i weightPairs(const OpacityWeights& record) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(record.weights));
}

// (d × (128 - h) + s × h) >> 7 in every byte, with the record's even pairs.
inline __m128i lerpEven(__m128i d, __m128i s, const OpacityWeights& record) {
    const __m128i pairs = weightPairs(record);
    const __m128i low = _mm_srli_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(d, s), pairs), 7);
    const __m128i high = _mm_srli_epi16(_mm_maddubs_epi16(_mm_unpackhi_epi8(d, s), pairs), 7);
    return _mm_packus_epi16(low, high);
}

// (d × (127 - h) + s × h + ((d + s + 1) >> 1)) >> 7 in every byte, with the
// record's odd pairs; the pavgb average stands in for the missing half weight.
inline __m128i lerpOdd(__m128i d, __m128i s, const OpacityWeights& record) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i pairs = weightPairs(record);
    const __m128i average = _mm_avg_epu8(d, s);
    const __m128i low = _mm_add_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(d, s), pairs),
                                      _mm_unpacklo_epi8(average, zero));
    const __m128i high = _mm_add_epi16(_mm_maddubs_epi16(_mm_unpackhi_epi8(d, s), pairs),
                                       _mm_unpackhi_epi8(average, zero));
    return _mm_packus_epi16(_mm_srli_epi16(low, 7), _mm_srli_epi16(high, 7));
}

// Gray8 expansions by pshufb: 4, 2 or 1 source bytes (from the low bytes of v)
// to pixels with the grey value in B, G and R and fourth byte 0.
inline __m128i expandGray8Ssse3(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1));
}
inline __m128i expandGray8x2Ssse3(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 0, 0, -1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
}
inline __m128i expandGray8x1Ssse3(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
}

// Bgr24 expansions by pshufb: 12 source bytes to 4 pixels, or 6 to 2; fourth byte 0.
inline __m128i expandBgr24Ssse3(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
}
inline __m128i expandBgr24x2Ssse3(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1));
}

// r = Multiply(s, d), then lerpOdd(d, r) with the record's pairs.
inline __m128i multiplyPixels4WithOddWeights(__m128i d, __m128i s, const OpacityWeights& record) {
    return lerpOdd(d, multiplyVector(s, d), record);
}

// r = InverseMultiply(s, d), then lerpEven(d, r).
inline __m128i inverseMultiplyPixels4WithEvenWeights(__m128i d, __m128i s, const OpacityWeights& record) {
    return lerpEven(d, inverseMultiplyVector(s, d), record);
}

// r = InverseMultiply(s, d), then lerpOdd(d, r).
inline __m128i inverseMultiplyPixels4WithOddWeights(__m128i d, __m128i s, const OpacityWeights& record) {
    return lerpOdd(d, inverseMultiplyVector(s, d), record);
}

}  // namespace TAVRIN_ISA
}  // namespace tavrin
