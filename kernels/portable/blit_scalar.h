// The portable same-size image kernels, one member per blend mode, opacity
// class and source format, and the clip chain of their dispatcher.
#pragma once

#include <cstdint>
#include <type_traits>

#include "image/image.h"
#include "kernels/portable/frame_scalar.h"
#include "kernels/records.h"
#include "kernels/stretch.h"

#if TAVRIN_SIMD
#error "the portable kernels belong to the portable builds only"
#endif

namespace tavrin {

// What a translucent portable image instance receives: for sources without
// per-pixel alpha an opacity record holding alpha256 (the one-pixel operations
// take it by reference), alpha256 itself otherwise. Either way alpha256 is all
// it reads.
template <PixelFormat F>
using ScalarOpacity = StretchOpacity<Translucent, F>;

template <PixelFormat F>
ScalarOpacity<F> makeScalarOpacity(int32_t alpha256) {
    if constexpr (std::is_same_v<ScalarOpacity<F>, OpacityWeights>) {
        return scalarOpacity(alpha256);
    } else {
        return alpha256;
    }
}

namespace blit_detail {

template <BlendMode M, OpacityClass C, PixelFormat F>
struct BlitPixels {
    ScalarOpacity<F> opacity;

    void pixel(unsigned char* destination, const SourceCursors<1>& source) const {
        if constexpr (M == Normal && C == Opaque && F == Bgrx32) {
            storePixel32(destination, loadPixel32(source[0]));
        } else {
            const uint32_t s = expandScalar<F>(source[0]);
            storePixel32(destination, composeImagePixel<M, C, F>(s, loadPixel32(destination), opacity));
        }
    }
};

template <BlendMode M, OpacityClass C, PixelFormat F>
void blit(IImage* dest, const Rect& rect, IImage* source, const Point& sourcePoint, ScalarOpacity<F> opacity) {
    runScalarFrame(FrameRequest<1>{dest, rect, {FrameSource{source, sourcePoint, formatBytes(F)}}},
                   BlitPixels<M, C, F>{opacity});
}

}  // namespace blit_detail

// blitKernelScalar<M, Opaque, F>: the mode's result stored, or for sources
// with alpha lerped by weight256 of it.
template <BlendMode M, OpacityClass C, PixelFormat F, std::enable_if_t<C == Opaque, int> = 0>
void blitKernelScalar(IImage* dest, const Rect& rect, IImage* source, const Point& sourcePoint) {
    blit_detail::blit<M, C, F>(dest, rect, source, sourcePoint, makeScalarOpacity<F>(256));
}

// blitKernelScalar<M, Translucent, F>: lerped by alpha256, or for sources with
// alpha by its scalar combined weight with alpha256.
template <BlendMode M, OpacityClass C, PixelFormat F, std::enable_if_t<C == Translucent, int> = 0>
void blitKernelScalar(IImage* dest, const Rect& rect, IImage* source, const Point& sourcePoint,
                      ScalarOpacity<F> opacity) {
    blit_detail::blit<M, C, F>(dest, rect, source, sourcePoint, opacity);
}

// The part of a same-size draw that lies inside the band and the source: the
// destination rectangle to hand to a kernel (not yet clipped to the
// destination) and the source pixel of its top-left corner.
struct SameSizeClip {
    Rect rect;
    Point sourcePoint;
};

SameSizeClip clipSameSize(const DrawBand* band, const Rect& dst, const Point& srcPoint, int32_t sourceWidth,
                          int32_t sourceHeight);

}  // namespace tavrin
