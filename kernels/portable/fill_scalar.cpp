/*
 * Dispatches the portable rectangle fills at run time. runFillRectKernel turns the blend mode into
 * a template argument. fillInMode then picks the fillRectKernelScalar member by colour class and
 * by whether alpha256 is exactly 256. Each member takes only the arguments its class reads, so the
 * full-weight OpaqueColor member gets just the pixel.
 */
#include "kernels/portable/fill_scalar.h"

namespace tavrin {
namespace {

template <BlendMode M>
void fillInMode(IImage* dest, const Rect& rect, ColorClass colorClass, uint32_t pixel, uint8_t colorAlpha,
                int32_t alpha256) {
    // Only exactly 256 selects an Opaque member, and every smaller weight takes a translucent one.
    const bool opaque = alpha256 == 256;
    if (colorClass == ColorAlpha) {
        if (opaque)
            fillRectKernelScalar<M, ColorAlpha, Opaque>(dest, rect, pixel, colorAlpha);
        else
            fillRectKernelScalar<M, ColorAlpha, Translucent>(dest, rect, pixel, colorAlpha, alpha256);
    } else {
        if (opaque)
            fillRectKernelScalar<M, OpaqueColor, Opaque>(dest, rect, pixel);
        else
            fillRectKernelScalar<M, OpaqueColor, Translucent>(dest, rect, pixel, scalarOpacity(alpha256));
    }
}

}  // namespace

void runFillRectKernel(IImage* dest, const Rect& rect, BlendMode mode, ColorClass colorClass, uint32_t pixel,
                       uint8_t colorAlpha, int32_t alpha256) {
    switch (mode) {
        case Normal: fillInMode<Normal>(dest, rect, colorClass, pixel, colorAlpha, alpha256); break;
        case Add: fillInMode<Add>(dest, rect, colorClass, pixel, colorAlpha, alpha256); break;
        case Subtract: fillInMode<Subtract>(dest, rect, colorClass, pixel, colorAlpha, alpha256); break;
        case Multiply: fillInMode<Multiply>(dest, rect, colorClass, pixel, colorAlpha, alpha256); break;
        case InverseMultiply: fillInMode<InverseMultiply>(dest, rect, colorClass, pixel, colorAlpha, alpha256); break;
    }
}

}  // namespace tavrin
