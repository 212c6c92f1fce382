// The fill kernels of the SIMD builds: one SSE2 family that serves every
// processor, so fills have no SSSE3 twin.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "kernels/dispatch.h"
#include "kernels/records.h"

#if !TAVRIN_SIMD
#error "the SIMD fill kernels belong to the SIMD builds only"
#endif

namespace tavrin {

// Fills rect (not yet clipped to dest) with pixel in mode M. Every member takes
// the same arguments and reads only those of its class: colorAlpha (1..254)
// for ColorAlpha members, alpha256 (1..255) for Translucent members.
template <BlendMode M, ColorClass C, OpacityClass O>
void fillRectKernel(IImage* dest, const Rect& rect, uint32_t pixel, uint8_t colorAlpha, int32_t alpha256);

}  // namespace tavrin
