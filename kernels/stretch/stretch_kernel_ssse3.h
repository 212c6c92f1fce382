// The scaled-image kernels of the SSSE3 set: the vector sampling (pshufb
// expansions, pmaddubsw interpolation with 6-bit weights, equal bit for bit to
// the scalar sampling) and the blend step of every member, put together in the
// definition of stretchKernel. Each stretch_<mode>_ssse3.cpp instantiates the
// thirteen members of its mode.
#pragma once

#if !defined(__SSSE3__)
#error "the SSSE3 scaled-image kernels are compiled with SSSE3 only"
#endif

#include <cstdint>

#include "kernels/arithmetic.h"
#include "kernels/stretch.h"
#include "kernels/stretch/stretch_frame.h"
#include "kernels/vector_ssse3.h"

namespace tavrin {
inline namespace TAVRIN_ISA {

// Four pixels, each in the low lane of its own vector, joined in order.
inline __m128i joinPixels(__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, b), _mm_unpacklo_epi32(c, d));
}

// The Nearest vector sample of one source pixel, in the low lane. Loads 8
// bytes from the pixel (GrayAlpha16: byte reads); a Bgr24 pixel keeps the
// following pixel's B as its fourth byte.
template <PixelFormat F>
inline __m128i nearestVector(const unsigned char* row, uint32_t posX) {
    const unsigned char* p = sourcePixel<F>(row, posX >> 16);
    if constexpr (F == Gray8) {
        return expandGray8x1Ssse3(loadLow64(p));
    } else if constexpr (F == GrayAlpha16) {
        return _mm_cvtsi32_si128(static_cast<int>(expandGrayAlpha16(p)));
    } else {
        return loadLow64(p);
    }
}

template <PixelFormat F>
inline __m128i nearestFour(const unsigned char* row, uint32_t posX, uint32_t stepX) {
    return joinPixels(nearestVector<F>(row, posX), nearestVector<F>(row, posX + stepX),
                      nearestVector<F>(row, posX + 2 * stepX), nearestVector<F>(row, posX + 3 * stepX));
}

// Source pixels c and c + 1 expanded into the low 8 bytes.
template <PixelFormat F>
inline __m128i pixelPair(const unsigned char* row, uint32_t c) {
    const unsigned char* p = sourcePixel<F>(row, c);
    if constexpr (F == Gray8) {
        return expandGray8x2Ssse3(loadLow64(p));
    } else if constexpr (F == Bgr24) {
        return expandBgr24x2Ssse3(loadLow64(p));
    } else if constexpr (F == GrayAlpha16) {
        return _mm_setr_epi32(static_cast<int>(expandGrayAlpha16(p)), static_cast<int>(expandGrayAlpha16(p + 2)), 0,
                              0);
    } else {
        return loadLow64(p);
    }
}

// Byte pairs (first, second) with weights (64 - f, f), for pmaddubsw.
inline __m128i sixBitWeights(uint32_t f) { return _mm_set1_epi16(static_cast<short>((f << 8) | (64u - f))); }

// The Bilinear vector sample of one destination pixel, in the low lane: the
// horizontal pass on row r (and r + 1) by one multiply-add, then, below the
// last source row, the vertical pass by another. Each pass truncates.
template <PixelFormat F>
inline __m128i bilinearVector(const BilinearRows& rows, uint32_t posX) {
    const uint32_t c = posX >> 16;
    const __m128i upper = pixelPair<F>(rows.row, c);
    const __m128i both = rows.next != nullptr ? _mm_unpacklo_epi64(upper, pixelPair<F>(rows.next, c)) : upper;
    // Each byte of pixel c next to the same byte of pixel c + 1, per row.
    const __m128i pairs = _mm_shuffle_epi8(both, _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15));
    const __m128i horizontal = _mm_srli_epi16(_mm_maddubs_epi16(pairs, sixBitWeights(fraction6(posX))), 6);
    if (rows.next == nullptr) return _mm_packus_epi16(horizontal, horizontal);
    // Each byte of row r's result next to the same byte of row r + 1's.
    const __m128i packed = _mm_packus_epi16(horizontal, _mm_setzero_si128());
    const __m128i vertical = _mm_shuffle_epi8(packed, _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, -1, -1, -1, -1, -1, -1,
                                                                    -1, -1));
    const __m128i sample = _mm_srli_epi16(_mm_maddubs_epi16(vertical, sixBitWeights(rows.fy)), 6);
    return _mm_packus_epi16(sample, sample);
}

// Pixels c and c + 1 of both rows, each byte of pixel c next to the same byte
// of pixel c + 1: row r in the low 8 bytes, row r + 1 in the high 8 (the
// operand of bilinearVector's horizontal pass). Gray8 and Bgr24 expand and
// interleave in one shuffle.
template <PixelFormat F>
inline __m128i bothRowPairs(const BilinearRows& rows, uint32_t c) {
    if constexpr (F == Gray8 || F == Bgr24) {
        const __m128i both =
            _mm_unpacklo_epi64(loadLow64(sourcePixel<F>(rows.row, c)), loadLow64(sourcePixel<F>(rows.next, c)));
        if constexpr (F == Gray8) {
            return _mm_shuffle_epi8(both, _mm_setr_epi8(0, 1, 0, 1, 0, 1, -1, -1, 8, 9, 8, 9, 8, 9, -1, -1));
        } else {
            return _mm_shuffle_epi8(both, _mm_setr_epi8(0, 3, 1, 4, 2, 5, -1, -1, 8, 11, 9, 12, 10, 13, -1, -1));
        }
    } else {
        const __m128i both = _mm_unpacklo_epi64(pixelPair<F>(rows.row, c), pixelPair<F>(rows.next, c));
        return _mm_shuffle_epi8(both, _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15));
    }
}

// The vertical pass of bilinearVector on two pixels at once: a and b hold the
// horizontal results (row r's four words, then row r + 1's) of two pixels;
// the result holds a's four channels, then b's, as words.
inline __m128i verticalPassOfTwo(__m128i a, __m128i b, __m128i rowWeights) {
    const __m128i packed = _mm_packus_epi16(a, b);
    const __m128i pairs = _mm_shuffle_epi8(packed, _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15));
    return _mm_srli_epi16(_mm_maddubs_epi16(pairs, rowWeights), 6);
}

// Four Bilinear samples above the last source row, in order: bilinearVector's
// passes, the four pixels' weight pairs made together and the vertical pass
// on two pixels per multiply-add. Always inlined into the row walk, so that
// the shuffle masks stay in registers across the row.
template <PixelFormat F>
__attribute__((always_inline)) inline __m128i bilinearFour(const BilinearRows& rows, uint32_t posX, uint32_t stepX) {
    const uint32_t x1 = posX + stepX;
    const uint32_t x2 = x1 + stepX;
    const uint32_t x3 = x2 + stepX;
    // (64 - f) | f << 8 in both words of each pixel's lane: sixBitWeights per pixel.
    const __m128i f = _mm_and_si128(
        _mm_srli_epi32(_mm_setr_epi32(static_cast<int>(posX), static_cast<int>(x1), static_cast<int>(x2),
                                      static_cast<int>(x3)),
                       10),
        _mm_set1_epi32(63));
    const __m128i pair = _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(64), f), _mm_slli_epi32(f, 8));
    const __m128i weights = _mm_or_si128(pair, _mm_slli_epi32(pair, 16));
    const auto horizontal = [&rows](uint32_t x, __m128i w) {
        return _mm_srli_epi16(_mm_maddubs_epi16(bothRowPairs<F>(rows, x >> 16), w), 6);
    };
    const __m128i rowWeights = sixBitWeights(rows.fy);
    const __m128i first = verticalPassOfTwo(horizontal(posX, _mm_shuffle_epi32(weights, 0x00)),
                                            horizontal(x1, _mm_shuffle_epi32(weights, 0x55)), rowWeights);
    const __m128i second = verticalPassOfTwo(horizontal(x2, _mm_shuffle_epi32(weights, 0xAA)),
                                             horizontal(x3, _mm_shuffle_epi32(weights, 0xFF)), rowWeights);
    return _mm_packus_epi16(first, second);
}

constexpr bool hasPixelAlpha(PixelFormat f) { return f == GrayAlpha16 || f == Bgra32; }

// The blend step of stretchKernel<M, C, F>: the mode result r of the sample s
// and the destination d, then d moved toward r by the class's weight. The
// weight of a source with alpha comes from the sample, never from r.
template <BlendMode M, OpacityClass C, PixelFormat F>
class StretchBlendSsse3 {
public:
    explicit StretchBlendSsse3(const StretchOpacity<C, F>& opacity) : opacity(opacity) {}

    void scalar(uint32_t* destination, uint32_t s) const {
        if constexpr (M == Normal && C == Opaque && !hasPixelAlpha(F)) {
            storePixel32(destination, s);
        } else {
            const uint32_t d = loadPixel32(destination);
            const uint32_t r = blendScalar<M>(s, d);
            if constexpr (C == Opaque && !hasPixelAlpha(F)) {
                storePixel32(destination, r);
            } else {
                storePixel32(destination, lerpScalar(d, r, scalarWeight(s)));
            }
        }
    }

    void nearestBody(uint32_t* destination, const unsigned char* row, uint32_t posX, uint32_t stepX) const {
        vector(destination, nearestFour<F>(row, posX, stepX));
        vector(destination + 4, nearestFour<F>(row, posX + 4 * stepX, stepX));
    }

    void bilinearBody(uint32_t* destination, const BilinearRows& rows, uint32_t posX, uint32_t stepX) const {
        if (rows.next != nullptr) {
            vector(destination, bilinearFour<F>(rows, posX, stepX));
        } else {
            vector(destination, joinPixels(bilinearVector<F>(rows, posX), bilinearVector<F>(rows, posX + stepX),
                                           bilinearVector<F>(rows, posX + 2 * stepX),
                                           bilinearVector<F>(rows, posX + 3 * stepX)));
        }
    }

private:
    uint32_t scalarWeight(uint32_t s) const {
        if constexpr (C == Opaque) {
            return weight256(s >> 24);
        } else if constexpr (C == Translucent) {
            return combinedWeight(s >> 24, static_cast<uint32_t>(opacity));
        } else {
            return static_cast<uint32_t>(opacity.alpha256);
        }
    }

    // Four samples onto the four destination pixels at an aligned address.
    void vector(uint32_t* destination, __m128i s) const {
        __m128i* at = reinterpret_cast<__m128i*>(destination);
        if constexpr (M == Normal && C == Opaque && !hasPixelAlpha(F)) {
            _mm_store_si128(at, s);
        } else {
            const __m128i d = _mm_load_si128(at);
            _mm_store_si128(at, blendFour(d, s));
        }
    }

    __m128i blendFour(__m128i d, __m128i s) const {
        if constexpr (C == TranslucentOdd && M == Multiply) {
            return multiplyPixels4WithOddWeights(d, s, opacity);
        } else if constexpr (C == TranslucentEven && M == InverseMultiply) {
            return inverseMultiplyPixels4WithEvenWeights(d, s, opacity);
        } else if constexpr (C == TranslucentOdd && M == InverseMultiply) {
            return inverseMultiplyPixels4WithOddWeights(d, s, opacity);
        } else {
            const __m128i r = blendVector<M>(s, d);
            if constexpr (C == Opaque && !hasPixelAlpha(F)) {
                return r;
            } else if constexpr (C == Opaque) {
                return blendPixels4(d, r, alphasOf(s));
            } else if constexpr (C == Translucent) {
                return blendPixels4WithOpacity(d, r, alphasOf(s), opacity);
            } else if constexpr (C == TranslucentEven) {
                return lerpEven(d, r, opacity);
            } else {
                return lerpOdd(d, r, opacity);
            }
        }
    }

    StretchOpacity<C, F> opacity;
};

}  // namespace TAVRIN_ISA

// The InverseMultiply members take the nearest pixel in the head of a wide
// row on the last source row; the other modes interpolate it horizontally.
template <BlendMode M, OpacityClass C, PixelFormat F>
void stretchKernel(const Rect& fullDst, const Rect& src, IImage* dest, const Rect& clippedDst, IImage* source,
                   int32_t smooth, StretchOpacity<C, F> opacity) {
    static_assert(hasPixelAlpha(F) ? (C == Opaque || C == Translucent) : C != Translucent,
                  "no such member of the SSSE3 set");
    constexpr LastRowHead kHead = M == InverseMultiply ? LastRowHead::Nearest : LastRowHead::Horizontal;
    StretchBlendSsse3<M, C, F> pixels(opacity);
    runStretch<F, kHead>(fullDst, src, dest, clippedDst, source, smooth, pixels);
}

// The thirteen members of mode M, instantiated once in the mode's unit.
#define TAVRIN_STRETCH_SSSE3_MEMBER(M, C, F)                                                                   \
    template void stretchKernel<M, C, F>(const Rect&, const Rect&, IImage*, const Rect&, IImage*, int32_t, \
                                         StretchOpacity<C, F>)
#define TAVRIN_STRETCH_SSSE3_MEMBERS(M)                         \
    TAVRIN_STRETCH_SSSE3_MEMBER(M, Opaque, Gray8);              \
    TAVRIN_STRETCH_SSSE3_MEMBER(M, Opaque, Bgr24);              \
    TAVRIN_STRETCH_SSSE3_MEMBER(M, Opaque, GrayAlpha16);        \
    TAVRIN_STRETCH_SSSE3_MEMBER(M, Opaque, Bgra32);             \
    TAVRIN_STRETCH_SSSE3_MEMBER(M, Opaque, Bgrx32);             \
    TAVRIN_STRETCH_SSSE3_MEMBER(M, TranslucentEven, Gray8);     \
    TAVRIN_STRETCH_SSSE3_MEMBER(M, TranslucentEven, Bgr24);     \
    TAVRIN_STRETCH_SSSE3_MEMBER(M, TranslucentEven, Bgrx32);    \
    TAVRIN_STRETCH_SSSE3_MEMBER(M, TranslucentOdd, Gray8);      \
    TAVRIN_STRETCH_SSSE3_MEMBER(M, TranslucentOdd, Bgr24);      \
    TAVRIN_STRETCH_SSSE3_MEMBER(M, TranslucentOdd, Bgrx32);     \
    TAVRIN_STRETCH_SSSE3_MEMBER(M, Translucent, GrayAlpha16);   \
    TAVRIN_STRETCH_SSSE3_MEMBER(M, Translucent, Bgra32)

}  // namespace tavrin
