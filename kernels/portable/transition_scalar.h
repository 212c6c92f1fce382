// The portable transition kernels, one member per incoming format (Bgra32 also
// serving Bgrx32): the incoming picture over the destination through a mask,
// each mask level weighted by the ramp of the call.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "kernels/portable/frame_scalar.h"
#include "kernels/records.h"
#include "kernels/transition_ramp.h"

#if TAVRIN_SIMD
#error "the portable kernels belong to the portable builds only"
#endif

namespace tavrin {

namespace transition_detail {

template <PixelFormat F>
struct TransitionPixels {
    const uint8_t* ramp;

    // sources: the incoming pixel, then the mask level (one byte whatever the mask's format).
    void pixel(unsigned char* destination, const SourceCursors<2>& sources) const {
        const uint32_t w = weight256(ramp[*sources[1]]);
        storePixel32(destination, lerpScalar(loadPixel32(destination), expandScalar<F>(sources[0]), w));
    }
};

}  // namespace transition_detail

// transitionKernelScalar<F>: rect is clipped to incoming and mask already;
// progress256 is 1..255.
template <PixelFormat F>
void transitionKernelScalar(IImage* dest, const Rect& rect, IImage* incoming, const Point& incomingPoint,
                            IImage* mask, const Point& maskPoint, uint8_t softness, int32_t progress256) {
    static_assert(F == Gray8 || F == Bgr24 || F == GrayAlpha16 || F == Bgra32, "Bgrx32 uses the Bgra32 member");
    FrameRequest<2> request{dest, rect, {FrameSource{incoming, incomingPoint, formatBytes(F)},
                                         FrameSource{mask, maskPoint, 1}}};
    if (!clipFrame(request)) return;
    uint8_t ramp[256];
    buildTransitionRamp(ramp, softness, progress256);
    walkScalarFrame(request, transition_detail::TransitionPixels<F>{ramp});
}

}  // namespace tavrin
