// The transition dispatcher and the transition kernels' per-pixel work, shared
// by the SSSE3 and the SSE2 units. A unit supplies the expansion of four
// incoming pixels and its kernel family.
#pragma once

#include <emmintrin.h>

#include "kernels/frame.h"
#include "kernels/transition_kernels.h"
#include "kernels/transition_ramp.h"
#include "kernels/vector_sse2.h"

namespace tavrin {
inline namespace TAVRIN_ISA {

template <PixelFormat F>
constexpr int32_t kIncomingBytes = F == Gray8 ? 1 : F == Bgr24 ? 3 : F == GrayAlpha16 ? 2 : 4;

// Four incoming pixels of format F at p, the SSE2 way. Gray8 and Bgr24 load
// whole 8- or 16-byte groups, reading 4 bytes past the pixels they use in a
// step of 8.
template <PixelFormat F>
__m128i expandFourSse2(const unsigned char* p) {
    if constexpr (F == Gray8) {
        return expandGray8Sse2(loadLow64(p));
    } else if constexpr (F == Bgr24) {
        return expandBgr24Sse2(loadUnaligned(p));
    } else if constexpr (F == GrayAlpha16) {
        return expandGrayAlpha16x4(p);
    } else {
        return loadUnaligned(p);
    }
}

// Expand::four<F>(p) returns four expanded incoming pixels.
template <PixelFormat F, class Expand>
struct TransitionPixels {
    uint8_t ramp[256];

    void scalar(uint32_t* destination, const SourceCursors<2>& sources) const {
        const uint32_t w = weight256(ramp[*sources[1]]);
        *destination = lerpScalar(*destination, expandScalar<F>(sources[0]), w);
    }

    __m128i weights(const unsigned char* maskBytes) const {
        return weight256(_mm_setr_epi32(ramp[maskBytes[0]], ramp[maskBytes[1]], ramp[maskBytes[2]],
                                        ramp[maskBytes[3]]));
    }

    void body(uint32_t* destination, const SourceCursors<2>& sources) const {
        __m128i* out = reinterpret_cast<__m128i*>(destination);
        const __m128i first = Expand::template four<F>(sources[0]);
        const __m128i second = Expand::template four<F>(sources[0] + 4 * kIncomingBytes<F>);
        _mm_store_si128(out, lerpVector(_mm_load_si128(out), first, weights(sources[1])));
        _mm_store_si128(out + 1, lerpVector(_mm_load_si128(out + 1), second, weights(sources[1] + 4)));
    }
};

template <PixelFormat F, class Expand>
void drawTransitionPixels(IImage* dest, const Rect& rect, IImage* incoming, const Point& incomingPoint, IImage* mask,
                          const Point& maskPoint, uint8_t softness, int32_t progress256) {
    FrameRequest<2> request{
        dest, rect, {FrameSource{incoming, incomingPoint, kIncomingBytes<F>}, FrameSource{mask, maskPoint, 1}}};
    if (!clipFrame(request)) return;
    // The ramp is built after the clip and before the locks.
    TransitionPixels<F, Expand> pixels;
    buildTransitionRamp(pixels.ramp, softness, progress256);
    walkFrame(request, pixels);
}

// The dispatcher of both twins. Every clip removes destination pixels without
// moving the pairing of destination, incoming and mask pixels, which comes
// from the unclipped dst. Family::kernel<F>(...) runs one member.
template <class Family>
void dispatchTransition(IImage* dest, const Rect& dst, IImage* incoming, const Point& srcPoint, IImage* mask,
                        const Point& maskPoint, uint8_t softness, uint8_t progress) {
    const int64_t dx = int64_t{srcPoint.x} - dst.left;
    const int64_t dy = int64_t{srcPoint.y} - dst.top;
    const SourceClip c1 = clipToSource(dst, dx, dy, incoming->getWidth(), incoming->getHeight());
    if (isEmpty(c1.rect)) return;
    const SourceClip c2 = clipToSource(c1.rect, int64_t{maskPoint.x} - dst.left, int64_t{maskPoint.y} - dst.top,
                                       mask->getWidth(), mask->getHeight());
    if (isEmpty(c2.rect)) return;
    const int32_t progress256 = static_cast<int32_t>(alpha256(progress));
    if (progress256 == 0) return;
    // c2 lies inside c1, whose pixels pair with incoming pixels: the sum fits.
    const Point incomingPoint{static_cast<int32_t>(c2.rect.left + dx), static_cast<int32_t>(c2.rect.top + dy)};
    const Point& maskAt = c2.point;
    const Rect& rect = c2.rect;
    switch (incoming->getFormat()) {
        case Gray8:
            return Family::template kernel<Gray8>(dest, rect, incoming, incomingPoint, mask, maskAt, softness,
                                                  progress256);
        case Bgr24:
            return Family::template kernel<Bgr24>(dest, rect, incoming, incomingPoint, mask, maskAt, softness,
                                                  progress256);
        case GrayAlpha16:
            return Family::template kernel<GrayAlpha16>(dest, rect, incoming, incomingPoint, mask, maskAt, softness,
                                                        progress256);
        case Bgra32:
        case Bgrx32:
            return Family::template kernel<Bgra32>(dest, rect, incoming, incomingPoint, mask, maskAt, softness,
                                                   progress256);
    }
}

}  // namespace TAVRIN_ISA
}  // namespace tavrin
