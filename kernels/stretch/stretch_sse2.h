// The scaled-image kernels for processors without SSSE3: the sampling of each
// source format in its SSE2 vector forms and the blend step of each (mode,
// class, format), run in the shared scaled-image frame with the nearest
// pixel in the heads of split rows on the last source row.
//
// Included only by the *_sse2.cpp units, which are compiled for the x86-64
// baseline; the SSE2 forms live in namespace TAVRIN_ISA like every inline
// kernel helper.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "image/image.h"
#include "kernels/arithmetic.h"
#include "kernels/records.h"
#include "kernels/stretch.h"
#include "kernels/stretch/stretch_frame.h"
#include "kernels/vector_sse2.h"

namespace tavrin {
inline namespace TAVRIN_ISA {
namespace stretch_sse2 {

template <PixelFormat F>
inline constexpr bool kHasAlpha = F == GrayAlpha16 || F == Bgra32;

// ------------------------------------------------------------------ sampling

// One pixel of a nearest vector group in the low 4 bytes. Gray8 and
// GrayAlpha16 are read byte by byte; the 4-byte formats and Bgr24 with one
// 8-byte load, so a Bgr24 pixel carries the next pixel's blue in its fourth
// byte.
template <PixelFormat F>
inline __m128i nearestVectorAt(const unsigned char* row, uint32_t c) {
    const unsigned char* p = sourcePixel<F>(row, c);
    if constexpr (F == Gray8 || F == GrayAlpha16) {
        return _mm_cvtsi32_si128(static_cast<int>(expandScalar<F>(p)));
    } else {
        return loadLow64(p);
    }
}

// Pixels c and c + 1 of a source row, expanded, in the low 8 bytes. Gray8
// pixels take the grey value in all four bytes, Bgr24 pixels the following
// blue as their fourth byte.
template <PixelFormat F>
inline __m128i pairVectorAt(const unsigned char* row, uint32_t c) {
    const unsigned char* p = sourcePixel<F>(row, c);
    if constexpr (F == Gray8) {
        return expandGray8Sse2(loadLow64(p));
    } else if constexpr (F == Bgr24) {
        const __m128i bytes = loadLow64(p);
        return _mm_unpacklo_epi32(bytes, _mm_srli_si128(bytes, 3));
    } else if constexpr (F == GrayAlpha16) {
        return _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(expandGrayAlpha16(p))),
                                  _mm_cvtsi32_si128(static_cast<int>(expandGrayAlpha16(p + 2))));
    } else {
        return loadLow64(p);
    }
}

// Four pixels, each in the low 4 bytes of its vector, in one vector in order.
inline __m128i joinPixels4(__m128i p0, __m128i p1, __m128i p2, __m128i p3) {
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(p0, p1), _mm_unpacklo_epi32(p2, p3));
}

// ------------------------------------------------------------------ blend step

// What a member does with a sample s and the destination d: the mode's result
// r, weighted into d by the class and the per-pixel alpha of the format.
template <BlendMode M, OpacityClass C, PixelFormat F>
struct BlendStep {
    using Opacity = StretchOpacity<C, F>;
    // Only the Opaque Normal members of formats without alpha store the
    // sample without looking at the destination.
    static constexpr bool kReadsDestination = !(M == Normal && C == Opaque && !kHasAlpha<F>);

    const Opacity& opacity;

    int32_t alpha256() const {
        if constexpr (std::is_same_v<Opacity, OpacityWeights>) {
            return opacity.alpha256;
        } else {
            return opacity;
        }
    }

    uint32_t scalar(uint32_t s, uint32_t d) const {
        const uint32_t r = blendScalar<M>(s, d);
        if constexpr (C == Opaque && !kHasAlpha<F>) {
            return r;
        } else if constexpr (C == Opaque) {
            return lerpScalar(d, r, weight256(s >> 24));
        } else if constexpr (!kHasAlpha<F>) {
            return lerpScalar(d, r, static_cast<uint32_t>(alpha256()));
        } else {
            return lerpScalar(d, r, combinedWeight(s >> 24, static_cast<uint32_t>(alpha256())));
        }
    }

    __m128i vector(__m128i s, __m128i d) const {
        if constexpr (C == Opaque && !kHasAlpha<F>) {
            return blendVector<M>(s, d);
        } else if constexpr (C == Opaque) {
            return blendPixels4(d, blendVector<M>(s, d), alphasOf(s));
        } else if constexpr (kHasAlpha<F>) {
            const int32_t weight = alpha256();
            return blendPixels4WithOpacity(d, blendVector<M>(s, d), alphasOf(s), weight);
        } else if constexpr (M == Multiply) {
            return multiplyPixels4WithOpacity(d, s, opacity);
        } else if constexpr (M == InverseMultiply) {
            return inverseMultiplyPixels4WithOpacity(d, s, opacity);
        } else {
            return lerpVector(d, blendVector<M>(s, d), alpha256());
        }
    }

    void storeScalar(uint32_t* out, uint32_t s) const {
        *out = scalar(s, kReadsDestination ? *out : 0u);
    }

    // out is 16-byte aligned.
    void storeVector(uint32_t* out, __m128i s) const {
        __m128i* block = reinterpret_cast<__m128i*>(out);
        _mm_store_si128(block, vector(s, kReadsDestination ? _mm_load_si128(block) : _mm_setzero_si128()));
    }
};

// ------------------------------------------------------------------ pixels

// What the shared frame calls per pixel and per body step.
template <BlendMode M, OpacityClass C, PixelFormat F>
struct Pixels {
    BlendStep<M, C, F> step;

    void scalar(uint32_t* destination, uint32_t sample) const { step.storeScalar(destination, sample); }

    // Eight pixels as two aligned groups of four.
    void nearestBody(uint32_t* destination, const unsigned char* row, uint32_t posX, uint32_t stepX) const {
        for (int group = 0; group < 2; ++group) {
            __m128i pixels[4];
            for (__m128i& pixel : pixels) {
                pixel = nearestVectorAt<F>(row, posX >> 16);
                posX += stepX;
            }
            __m128i samples = joinPixels4(pixels[0], pixels[1], pixels[2], pixels[3]);
            if constexpr (F == Gray8) samples = _mm_and_si128(samples, _mm_set1_epi32(0x00FFFFFF));
            step.storeVector(destination + 4 * group, samples);
        }
    }

    // Four pixels. On the last source row the vertical step runs with fy = 0
    // on the row itself, which leaves the exact horizontal sum >> 8: the
    // horizontal-only sample, without reading a row below.
    void bilinearBody(uint32_t* destination, const BilinearRows& rows, uint32_t posX, uint32_t stepX) const {
        const unsigned char* lower = rows.next != nullptr ? rows.next : rows.row;
        const uint32_t fy = rows.next != nullptr ? rows.fy : 0u;
        __m128i samples[4];
        for (__m128i& sample : samples) {
            const uint32_t c = posX >> 16;
            sample = sampleBilinear2x2(pairVectorAt<F>(rows.row, c), pairVectorAt<F>(lower, c), fraction6(posX), fy);
            posX += stepX;
        }
        step.storeVector(destination, joinPixels4(samples[0], samples[1], samples[2], samples[3]));
    }
};

}  // namespace stretch_sse2
}  // namespace TAVRIN_ISA

template <BlendMode M, OpacityClass C, PixelFormat F>
void stretchKernelSse2(const Rect& fullDst, const Rect& src, IImage* dest, const Rect& clippedDst, IImage* source,
                       int32_t smooth, StretchOpacity<C, F> opacity) {
    const stretch_sse2::Pixels<M, C, F> pixels{{opacity}};
    runStretch<F, LastRowHead::Nearest>(fullDst, src, dest, clippedDst, source, smooth, pixels);
}

// The ten members of one blend mode, instantiated in that mode's unit.
#define TAVRIN_STRETCH_SSE2_MEMBER(M, C, F)                                                                     \
    template void stretchKernelSse2<M, C, F>(const Rect&, const Rect&, IImage*, const Rect&, IImage*, int32_t, \
                                             StretchOpacity<C, F>);

#define TAVRIN_STRETCH_SSE2_MODE(M)                          \
    TAVRIN_STRETCH_SSE2_MEMBER(M, Opaque, Gray8)             \
    TAVRIN_STRETCH_SSE2_MEMBER(M, Opaque, Bgr24)             \
    TAVRIN_STRETCH_SSE2_MEMBER(M, Opaque, GrayAlpha16)       \
    TAVRIN_STRETCH_SSE2_MEMBER(M, Opaque, Bgra32)            \
    TAVRIN_STRETCH_SSE2_MEMBER(M, Opaque, Bgrx32)            \
    TAVRIN_STRETCH_SSE2_MEMBER(M, Translucent, Gray8)        \
    TAVRIN_STRETCH_SSE2_MEMBER(M, Translucent, Bgr24)        \
    TAVRIN_STRETCH_SSE2_MEMBER(M, Translucent, GrayAlpha16)  \
    TAVRIN_STRETCH_SSE2_MEMBER(M, Translucent, Bgra32)       \
    TAVRIN_STRETCH_SSE2_MEMBER(M, Translucent, Bgrx32)

}  // namespace tavrin
