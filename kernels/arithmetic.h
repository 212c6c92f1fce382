// Per-pixel arithmetic in its scalar forms (one pixel in a 32-bit integer) and
// the opacity record of the SSSE3 image kernels. Free of intrinsics: the
// portable kernels use these forms for every pixel, the SIMD kernels for the
// head and tail pixels of a row.
//
// Pixels are 0xAARRGGBB (bytes B, G, R, fourth in memory). Operations that
// take a source and a destination are written op(s, d).
#pragma once

#include <cstdint>
#include <cstring>

#include "image/image.h"
#include "kernels/isa.h"
#include "kernels/records.h"

namespace tavrin {

// The weights of the SSSE3 TranslucentEven and TranslucentOdd image kernels:
// eight (destination weight, source weight) pairs of signed bytes, ready for
// pmaddubsw. alignas keeps the pairs on a 16-byte boundary in every copy, so a
// kernel that receives the record by value loads them with an aligned load.
struct OpacityWeights {
    int32_t alpha256;
    alignas(16) int8_t weights[16];
};

// alpha256 = weight of the opacity byte, h = alpha256 >> 1; pairs (128 - h, h).
// For opacities whose alpha256 is even, 2..254.
OpacityWeights makeEvenOpacityWeights(uint8_t opacity);
// Pairs (127 - h, h). For opacities whose alpha256 is odd, 1..255.
OpacityWeights makeOddOpacityWeights(uint8_t opacity);

inline namespace TAVRIN_ISA {

// 0..255 → 0..256: 255 gives 256, 128 gives 129.
inline uint32_t weight256(uint32_t x) { return (x * 129u) >> 7; }

// The weight of a pixel with its own alpha or coverage a under an opacity
// alpha256 (1..255), in the form the scalar pixels use. The vector bodies use
// the other form (combinedWeight on vectors), which is equal or one more.
inline uint32_t combinedWeight(uint32_t a, uint32_t alpha256) { return weight256(((a * alpha256) >> 8) & 0xffu); }

// d toward s by w (0..256), one truncation per channel; fourth byte 0.
inline uint32_t lerpScalar(uint32_t d, uint32_t s, uint32_t w) {
    const uint32_t dw = 256u - w;
    const uint32_t rb = (d & 0xFF00FFu) * dw + (s & 0xFF00FFu) * w;
    const uint32_t g = (d & 0xFF00u) * dw + (s & 0xFF00u) * w;
    return ((rb & 0xFF00FF00u) | (g & 0xFF0000u)) >> 8;
}

// min(255, d + s) in B, G and R without per-channel branches: t holds the
// carries out of B, G and R, which are removed from the sum and turned into
// 0xFF in the channels that overflowed.
inline uint32_t addScalar(uint32_t s, uint32_t d) {
    const uint32_t t = (((s ^ d) & 0xFEFEFEu) + 2u * (s & d)) & 0x1010100u;
    return (d + s - t) | (t - (t >> 8));
}

// max(0, d - s) in B, G and R: t marks the channels where s > d; adding it
// cancels the borrows into the next channel and the mask clears them.
inline uint32_t subtractScalar(uint32_t s, uint32_t d) {
    const uint32_t n = ~d;
    const uint32_t t = (((n ^ s) & 0xFEFEFEu) + 2u * (n & s)) & 0x1010100u;
    return (d - s + t) & ~(t - (t >> 8));
}

// (weight256(s) × d) >> 8 per channel; fourth byte 0.
inline uint32_t multiplyScalar(uint32_t s, uint32_t d) {
    uint32_t r = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        r |= ((weight256((s >> shift) & 0xFFu) * ((d >> shift) & 0xFFu)) >> 8) << shift;
    }
    return r;
}

// (weight256(255 - s) × (255 - d)) >> 8 per channel, without a final
// complement; fourth byte 0.
inline uint32_t inverseMultiplyScalar(uint32_t s, uint32_t d) { return multiplyScalar(~s, ~d); }

// r = the mode's operation on source s and destination d.
template <BlendMode M>
inline uint32_t blendScalar(uint32_t s, uint32_t d) {
    static_assert(M >= Normal && M <= InverseMultiply, "blend mode");
    if constexpr (M == Normal) {
        (void)d;
        return s;
    } else if constexpr (M == Add) {
        return addScalar(s, d);
    } else if constexpr (M == Subtract) {
        return subtractScalar(s, d);
    } else if constexpr (M == Multiply) {
        return multiplyScalar(s, d);
    } else {
        return inverseMultiplyScalar(s, d);
    }
}

inline uint32_t expandGray8(uint8_t v) { return uint32_t{v} * 0x010101u; }

inline uint32_t expandBgr24(const unsigned char* p) {
    return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[0]};
}

inline uint32_t expandGrayAlpha16(const unsigned char* p) { return (uint32_t{p[1]} << 24) | expandGray8(p[0]); }

inline uint32_t loadPixel32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void storePixel32(void* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// One source pixel of format F at p, expanded to 32 bits. Reads exactly the
// pixel's bytes.
template <PixelFormat F>
inline uint32_t expandScalar(const unsigned char* p) {
    if constexpr (F == Gray8) {
        return expandGray8(p[0]);
    } else if constexpr (F == Bgr24) {
        return expandBgr24(p);
    } else if constexpr (F == GrayAlpha16) {
        return expandGrayAlpha16(p);
    } else {
        static_assert(F == Bgra32 || F == Bgrx32, "pixel format");
        return loadPixel32(p);
    }
}

}  // namespace TAVRIN_ISA
}  // namespace tavrin
