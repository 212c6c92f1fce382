// A per-pixel reference of the SSE2 scaled-image kernels, written from their
// formulas one byte at a time, and the calls of the fifty members by
// (mode, opacity byte, format).
#pragma once

#include <cstdint>

#include "image/image.h"
#include "kernels/records.h"
#include "kit/kit.h"

namespace tavrin::stretch_test {

struct Draw {
    BlendMode mode;
    PixelFormat format;
    uint8_t opacity;   // 1..255; 255 takes the Opaque member
    int32_t smooth;    // 0: Nearest, any other value: Bilinear
    Rect dst;          // full destination rectangle
    Rect clipped;      // its band-clipped part
    Rect src;
};

// Calls stretchKernelSse2<mode, class, format> as the dispatcher would: Opaque
// with 256, Translucent with alpha256 or an even or odd OpacityWeights record.
void drawSse2(const Draw& draw, IImage* dest, IImage* source);

// The destination after draw, predicted from its pixels now (all four bytes).
kit::PixelGrid expectStretch(const Draw& draw, const kit::GuardedImage& dest, const kit::GuardedImage& source);

}  // namespace tavrin::stretch_test
