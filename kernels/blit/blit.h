// The same-size image kernel families of the SIMD builds. Every member takes
// the source pixel of blitDst's top-left corner, the destination, blitDst
// (band-clipped and clipped to the source by the dispatcher, never empty, not
// yet clipped to the destination), the source, and the opacity argument of its
// class and format (as for the scaled families: an OpacityWeights record for
// translucent draws of sources without per-pixel alpha, alpha256 otherwise;
// Opaque members receive 256 and do not read it).
#pragma once

#include <cstdint>

#include "image/image.h"
#include "kernels/arithmetic.h"
#include "kernels/records.h"
#include "kernels/stretch.h"

#if !TAVRIN_SIMD
#error "the SIMD image kernels belong to the SIMD builds only"
#endif

namespace tavrin {

template <OpacityClass C, PixelFormat F>
using BlitOpacity = StretchOpacity<C, F>;

// 65 members, leaves of blitImageSsse3. The ten Opaque members that use no
// SSSE3 instruction (GrayAlpha16 in every mode; Bgra32 in Normal and Multiply;
// Bgrx32 in Normal, Add and InverseMultiply) are compiled in baseline units
// and are leaves of blitImageSse2 as well.
template <BlendMode M, OpacityClass C, PixelFormat F>
void blitKernel(const Point& srcPoint, IImage* dest, const Rect& blitDst, IImage* source, BlitOpacity<C, F> opacity);

// 40 own members; with the ten shared ones, the 50 leaves of blitImageSse2.
template <BlendMode M, OpacityClass C, PixelFormat F>
void blitKernelSse2(const Point& srcPoint, IImage* dest, const Rect& blitDst, IImage* source,
                    BlitOpacity<C, F> opacity);

// Whether blitImageSse2 calls the shared blitKernel member for (M, Opaque, F).
constexpr bool isSharedOpaqueBlit(BlendMode m, PixelFormat f) {
    return f == GrayAlpha16 || (f == Bgra32 && (m == Normal || m == Multiply)) ||
           (f == Bgrx32 && (m == Normal || m == Add || m == InverseMultiply));
}

}  // namespace tavrin
