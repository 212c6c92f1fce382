// The transition kernels of the SIMD builds, one member per incoming format
// (Bgrx32 incoming images use the Bgra32 member). The SSSE3 family
// (transitionKernel) and the SSE2 family (transitionKernelSse2) give the same
// blue, green and red for every pixel.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "kernels/records.h"

#if !TAVRIN_SIMD
#error "the SIMD transition kernels belong to the SIMD builds only"
#endif

namespace tavrin {

// Blends incoming over rect of dest through mask, by the ramp of softness and
// progress256 (1..255). rect is already clipped to incoming and mask, not yet
// to dest; the points are the incoming pixel and the mask byte under rect's
// top-left corner. The mask is read one byte per pixel whatever its format.
// Gray8 and Bgr24 members read up to 4 bytes past the last incoming pixel
// they use.
template <PixelFormat F>
void transitionKernel(IImage* dest, const Rect& rect, IImage* incoming, const Point& incomingPoint, IImage* mask,
                      const Point& maskPoint, uint8_t softness, int32_t progress256);
template <PixelFormat F>
void transitionKernelSse2(IImage* dest, const Rect& rect, IImage* incoming, const Point& incomingPoint,
                          IImage* mask, const Point& maskPoint, uint8_t softness, int32_t progress256);

}  // namespace tavrin
