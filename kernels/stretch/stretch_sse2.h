// The scaled-image kernels for processors without SSSE3: the frame every
// member runs, the sampling of each source format in its scalar and SSE2
// forms, and the blend step of each (mode, class, format).
//
// Positions are unsigned 16.16 numbers formed from the unclipped destination
// rectangle, so a rectangle drawn band by band samples exactly as one draw.
// Every row is split into a scalar head up to the first 16-byte aligned
// column, a vector body with aligned stores and a scalar tail; bilinear rows
// end with the columns from interpEnd on (the last source column), which are
// always scalar and never interpolate horizontally.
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
#include "kernels/frame.h"
#include "kernels/records.h"
#include "kernels/stretch.h"
#include "kernels/vector_sse2.h"

namespace tavrin {
inline namespace TAVRIN_ISA {
namespace stretch_sse2 {

template <PixelFormat F>
inline constexpr ptrdiff_t kBytesPerPixel = F == Gray8 ? 1 : F == Bgr24 ? 3 : F == GrayAlpha16 ? 2 : 4;

template <PixelFormat F>
inline constexpr bool kHasAlpha = F == GrayAlpha16 || F == Bgra32;

// ------------------------------------------------------------------ sampling

// Each byte (p × (64 - f) + q × f) >> 6, two bytes per multiply.
inline uint32_t lerp64(uint32_t p, uint32_t q, uint32_t f) {
    const uint32_t g = 64u - f;
    const uint32_t low = (((p & 0xFF00FFu) * g + (q & 0xFF00FFu) * f) >> 6) & 0xFF00FFu;
    const uint32_t high = ((((p >> 8) & 0xFF00FFu) * g + ((q >> 8) & 0xFF00FFu) * f) << 2) & 0xFF00FF00u;
    return low | high;
}

// The scalar expansion of pixel c of a source row.
template <PixelFormat F>
inline uint32_t pixelAt(const unsigned char* row, uint32_t c) {
    return expandScalar<F>(row + static_cast<ptrdiff_t>(c) * kBytesPerPixel<F>);
}

// One pixel of a nearest vector group in the low 4 bytes. Gray8 and
// GrayAlpha16 are read byte by byte; the 4-byte formats and Bgr24 with one
// 8-byte load, so a Bgr24 pixel carries the next pixel's blue in its fourth
// byte.
template <PixelFormat F>
inline __m128i nearestVectorAt(const unsigned char* row, uint32_t c) {
    const unsigned char* p = row + static_cast<ptrdiff_t>(c) * kBytesPerPixel<F>;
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
    const unsigned char* p = row + static_cast<ptrdiff_t>(c) * kBytesPerPixel<F>;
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

// ------------------------------------------------------------------ frame

// |to - from| of two well-ordered coordinates, in the unsigned arithmetic of
// the positions.
inline uint32_t span(int32_t from, int32_t to) { return static_cast<uint32_t>(to) - static_cast<uint32_t>(from); }

// Position of destination coordinate x on an axis whose full rectangle starts
// at first and whose source starts at origin; modulo 2^32.
inline uint32_t positionOf(int32_t x, int32_t first, uint32_t step, int32_t origin) {
    return span(first, x) * step + (static_cast<uint32_t>(origin) << 16);
}

inline uint32_t fractionOf(uint32_t position) { return (position >> 10) & 63u; }

inline bool isWellOrdered(const Rect& r) { return r.left < r.right && r.top < r.bottom; }

// One row of the call: where it reads and writes and how its columns step.
struct RowContext {
    uint32_t* dest;                 // pixel 0 of the destination row
    const unsigned char* source;    // source row r
    const unsigned char* next;      // source row r + 1 (bilinear rows not on the last source row)
    int32_t left;
    int32_t right;
    uint32_t posX;                  // position of column left
    uint32_t stepX;
    uint32_t fy;
};

template <BlendMode M, OpacityClass C, PixelFormat F>
void nearestRow(const RowContext& row, const BlendStep<M, C, F>& step) {
    const RowSplit split = splitRow(reinterpret_cast<const unsigned char*>(row.dest), row.left, row.right);
    uint32_t posX = row.posX;
    int32_t x = row.left;
    for (; x < split.alignedX; ++x, posX += row.stepX) {
        step.storeScalar(row.dest + x, pixelAt<F>(row.source, posX >> 16));
    }
    for (; x < split.bodyEnd; x += 4) {
        __m128i pixels[4];
        for (__m128i& pixel : pixels) {
            pixel = nearestVectorAt<F>(row.source, posX >> 16);
            posX += row.stepX;
        }
        __m128i samples = joinPixels4(pixels[0], pixels[1], pixels[2], pixels[3]);
        if constexpr (F == Gray8) samples = _mm_and_si128(samples, _mm_set1_epi32(0x00FFFFFF));
        step.storeVector(row.dest + x, samples);
    }
    for (; x < row.right; ++x, posX += row.stepX) {
        step.storeScalar(row.dest + x, pixelAt<F>(row.source, posX >> 16));
    }
}

// A bilinear row. interpEnd is the first column that samples the last source
// column; the columns before it are split into head, body and tail.
template <BlendMode M, OpacityClass C, PixelFormat F>
void bilinearRow(const RowContext& row, int32_t interpEnd, bool lastSourceRow, const BlendStep<M, C, F>& step) {
    const RowSplit split = splitRow(reinterpret_cast<const unsigned char*>(row.dest), row.left, interpEnd);
    const bool splitIntoBody = interpEnd - row.left > 7;
    const unsigned char* top = row.source;
    const unsigned char* bottom = row.next;
    const uint32_t fy = row.fy;

    const auto nearest = [&](uint32_t posX) { return pixelAt<F>(top, posX >> 16); };
    const auto horizontal = [&](uint32_t posX) {
        const uint32_t c = posX >> 16;
        return lerp64(pixelAt<F>(top, c), pixelAt<F>(top, c + 1), fractionOf(posX));
    };
    const auto full = [&](uint32_t posX) {
        const uint32_t c = posX >> 16;
        const uint32_t fx = fractionOf(posX);
        return lerp64(lerp64(pixelAt<F>(top, c), pixelAt<F>(top, c + 1), fx),
                      lerp64(pixelAt<F>(bottom, c), pixelAt<F>(bottom, c + 1), fx), fy);
    };
    const auto vertical = [&](uint32_t posX) {
        const uint32_t c = posX >> 16;
        return lerp64(pixelAt<F>(top, c), pixelAt<F>(bottom, c), fy);
    };
    // On the last source row the head takes the nearest pixel, but a row too
    // short to split interpolates horizontally throughout, like a tail.
    const auto headSample = [&](uint32_t posX) {
        if (!lastSourceRow) return full(posX);
        return splitIntoBody ? nearest(posX) : horizontal(posX);
    };
    const auto tailSample = [&](uint32_t posX) { return lastSourceRow ? horizontal(posX) : full(posX); };

    uint32_t posX = row.posX;
    int32_t x = row.left;
    for (; x < split.alignedX; ++x, posX += row.stepX) step.storeScalar(row.dest + x, headSample(posX));
    // The vertical step with fy = 0 leaves the exact horizontal sum >> 8, the
    // last source row's horizontal-only sample.
    const unsigned char* lower = lastSourceRow ? top : bottom;
    const uint32_t bodyFy = lastSourceRow ? 0u : fy;
    for (; x < split.bodyEnd; x += 4) {
        __m128i samples[4];
        for (__m128i& sample : samples) {
            const uint32_t c = posX >> 16;
            sample = sampleBilinear2x2(pairVectorAt<F>(top, c), pairVectorAt<F>(lower, c), fractionOf(posX), bodyFy);
            posX += row.stepX;
        }
        step.storeVector(row.dest + x, joinPixels4(samples[0], samples[1], samples[2], samples[3]));
    }
    for (; x < interpEnd; ++x, posX += row.stepX) step.storeScalar(row.dest + x, tailSample(posX));
    for (; x < row.right; ++x, posX += row.stepX) {
        step.storeScalar(row.dest + x, lastSourceRow ? nearest(posX) : vertical(posX));
    }
}

// The member stretchKernelSse2<M, C, F>.
template <BlendMode M, OpacityClass C, PixelFormat F>
void stretch(const Rect& dst, const Rect& src, IImage* dest, const Rect& clipped, IImage* source, int32_t smooth,
             const StretchOpacity<C, F>& opacity) {
    const int32_t height = dest->getHeight();
    const int32_t width = dest->getWidth();
    const Rect r = intersectRect(Rect{0, 0, width, height}, clipped);
    // Empty or reversed rectangles draw nothing; the test on dst and src also
    // keeps the step divisions and the source reads inside their rectangles.
    if (!isWellOrdered(r) || !isWellOrdered(dst) || !isWellOrdered(src)) return;

    const uint32_t srcWidth = span(src.left, src.right);
    const uint32_t stepX = (srcWidth << 16) / span(dst.left, dst.right);
    const uint32_t stepY = (span(src.top, src.bottom) << 16) / span(dst.top, dst.bottom);

    ImageLock destLock(dest);
    ImageConstLock sourceLock(source);
    const ptrdiff_t sourcePitch = source->getPitch();
    const ptrdiff_t destPitch = dest->getPitch();

    int32_t interpEnd = r.right;
    if (smooth != 0) {
        while (interpEnd != r.left && ((span(dst.left, interpEnd - 1) * stepX) >> 16) + 1u >= srcWidth) --interpEnd;
    }

    const BlendStep<M, C, F> step{opacity};
    RowContext row{};
    row.left = r.left;
    row.right = r.right;
    row.posX = positionOf(r.left, dst.left, stepX, src.left);
    row.stepX = stepX;
    uint32_t posY = positionOf(r.top, dst.top, stepY, src.top);
    unsigned char* destRow = destLock.data + r.top * destPitch;
    for (int32_t y = r.top; y < r.bottom; ++y, posY += stepY, destRow += destPitch) {
        const uint32_t sourceRow = posY >> 16;
        row.dest = reinterpret_cast<uint32_t*>(destRow);
        row.source = sourceLock.data + static_cast<ptrdiff_t>(sourceRow) * sourcePitch;
        if (smooth == 0) {
            nearestRow(row, step);
        } else {
            const bool lastSourceRow = sourceRow + 1u == static_cast<uint32_t>(src.bottom);
            row.next = lastSourceRow ? row.source : row.source + sourcePitch;
            row.fy = fractionOf(posY);
            bilinearRow(row, interpEnd, lastSourceRow, step);
        }
    }
}

}  // namespace stretch_sse2
}  // namespace TAVRIN_ISA

template <BlendMode M, OpacityClass C, PixelFormat F>
void stretchKernelSse2(const Rect& fullDst, const Rect& src, IImage* dest, const Rect& clippedDst, IImage* source,
                       int32_t smooth, StretchOpacity<C, F> opacity) {
    stretch_sse2::stretch<M, C, F>(fullDst, src, dest, clippedDst, source, smooth, opacity);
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
