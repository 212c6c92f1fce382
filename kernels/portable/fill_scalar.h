// The portable rectangle fill kernels: one member per blend mode, colour class
// and opacity class, each computing every pixel with the scalar forms.
#pragma once

#include <cstdint>
#include <type_traits>

#include "image/image.h"
#include "kernels/dispatch.h"
#include "kernels/portable/frame_scalar.h"
#include "kernels/records.h"

#if TAVRIN_SIMD
#error "the portable kernels belong to the portable builds only"
#endif

namespace tavrin {

namespace fill_detail {

// The weight is fixed for the whole call; OpaqueColor, Opaque members have none.
template <BlendMode M, ColorClass C, OpacityClass O>
struct FillPixels {
    uint32_t color;
    uint32_t weight;
    OpacityWeights opacity;

    void pixel(unsigned char* destination, const SourceCursors<0>&) const {
        if constexpr (C == OpaqueColor && O == Opaque && M == Normal) {
            storePixel32(destination, color);
        } else {
            const uint32_t d = loadPixel32(destination);
            uint32_t out;
            if constexpr (C == OpaqueColor && O == Opaque) {
                out = blendScalar<M>(color, d);
            } else if constexpr (C == OpaqueColor && O == Translucent && M == Multiply) {
                out = multiplyPixelWithOpacity(color, d, opacity);
            } else if constexpr (C == OpaqueColor && O == Translucent && M == InverseMultiply) {
                out = inverseMultiplyPixelWithOpacity(color, d, opacity);
            } else {
                out = lerpScalar(d, blendScalar<M>(color, d), weight);
            }
            storePixel32(destination, out);
        }
    }
};

template <BlendMode M, ColorClass C, OpacityClass O>
void fill(IImage* dest, const Rect& rect, uint32_t color, uint32_t weight, int32_t alpha256) {
    runScalarFrame(FrameRequest<0>{dest, rect, {}}, FillPixels<M, C, O>{color, weight, scalarOpacity(alpha256)});
}

}  // namespace fill_detail

// fillRectKernelScalar<M, OpaqueColor, Opaque>: the pixel becomes the mode's result.
template <BlendMode M, ColorClass C, OpacityClass O, std::enable_if_t<C == OpaqueColor && O == Opaque, int> = 0>
void fillRectKernelScalar(IImage* dest, const Rect& rect, uint32_t pixel) {
    fill_detail::fill<M, C, O>(dest, rect, pixel, 256, 256);
}

// fillRectKernelScalar<M, ColorAlpha, Opaque>: lerp by weight256(colorAlpha).
template <BlendMode M, ColorClass C, OpacityClass O, std::enable_if_t<C == ColorAlpha && O == Opaque, int> = 0>
void fillRectKernelScalar(IImage* dest, const Rect& rect, uint32_t pixel, uint8_t colorAlpha) {
    fill_detail::fill<M, C, O>(dest, rect, pixel, weight256(colorAlpha), 256);
}

// fillRectKernelScalar<M, OpaqueColor, Translucent>: lerp by alpha256, which
// arrives in an opacity record.
template <BlendMode M, ColorClass C, OpacityClass O,
          std::enable_if_t<C == OpaqueColor && O == Translucent, int> = 0>
void fillRectKernelScalar(IImage* dest, const Rect& rect, uint32_t pixel, OpacityWeights opacity) {
    fill_detail::fill<M, C, O>(dest, rect, pixel, static_cast<uint32_t>(opacity.alpha256), opacity.alpha256);
}

// fillRectKernelScalar<M, ColorAlpha, Translucent>: lerp by the scalar
// combined weight of colorAlpha under alpha256.
template <BlendMode M, ColorClass C, OpacityClass O, std::enable_if_t<C == ColorAlpha && O == Translucent, int> = 0>
void fillRectKernelScalar(IImage* dest, const Rect& rect, uint32_t pixel, uint8_t colorAlpha, int32_t alpha256) {
    fill_detail::fill<M, C, O>(dest, rect, pixel, combinedWeight(colorAlpha, static_cast<uint32_t>(alpha256)),
                               alpha256);
}

}  // namespace tavrin
