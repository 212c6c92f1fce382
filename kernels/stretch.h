// The scaled-image kernel families. Every instance of the three sets takes the
// same arguments: the full destination rectangle (dst moved by the band
// offset, not clipped; the reference of the sampling grid), the source
// rectangle, the destination, the full rectangle clipped by the band, the
// source, smooth, and the opacity argument of its class and format.
#pragma once

#include <cstdint>
#include <type_traits>

#include "image/image.h"
#include "kernels/arithmetic.h"
#include "kernels/records.h"

namespace tavrin {

// A translucent draw of a source without per-pixel alpha receives an
// OpacityWeights record (of which only the SSSE3 even and odd instances read
// the pairs); every other instance receives alpha256, which Opaque instances
// get as 256 and do not read.
template <OpacityClass C, PixelFormat F>
using StretchOpacity = std::conditional_t<C != Opaque && (F == Gray8 || F == Bgr24 || F == Bgrx32), OpacityWeights,
                                          int32_t>;

#if TAVRIN_SIMD

template <BlendMode M, OpacityClass C, PixelFormat F>
void stretchKernel(const Rect& fullDst, const Rect& src, IImage* dest, const Rect& clippedDst, IImage* source,
                   int32_t smooth, StretchOpacity<C, F> opacity);

template <BlendMode M, OpacityClass C, PixelFormat F>
void stretchKernelSse2(const Rect& fullDst, const Rect& src, IImage* dest, const Rect& clippedDst, IImage* source,
                       int32_t smooth, StretchOpacity<C, F> opacity);

#else

template <BlendMode M, OpacityClass C, PixelFormat F>
void stretchKernelScalar(const Rect& fullDst, const Rect& src, IImage* dest, const Rect& clippedDst,
                         IImage* source, int32_t smooth, StretchOpacity<C, F> opacity);

#endif

}  // namespace tavrin
