// The frame of the portable kernel instances and the one-pixel blend
// operations some of them share. Portable instances need no alignment of any
// buffer and read every source pixel with the exact width of its format, so
// images without spare bytes are safe to read to their last byte.
//
// A kernel supplies what it computes per pixel as a "pixels" object:
//   void pixel(unsigned char* destination, const SourceCursors<N>& sources) const;
// destination is the 32-bit destination pixel (any alignment), sources point
// at the pixel's source bytes. Clipping and locking are those of kernels/frame.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "kernels/arithmetic.h"
#include "kernels/frame.h"

namespace tavrin {
inline namespace TAVRIN_ISA {

// d toward the mode's result by alpha256, for translucent draws of colours and
// sources without alpha. The record carries alpha256 alone as far as these read.
inline uint32_t addPixelWithOpacity(uint32_t s, uint32_t d, const OpacityWeights& opacity) {
    return lerpScalar(d, addScalar(s, d), static_cast<uint32_t>(opacity.alpha256));
}

inline uint32_t subtractPixelWithOpacity(uint32_t s, uint32_t d, const OpacityWeights& opacity) {
    return lerpScalar(d, subtractScalar(s, d), static_cast<uint32_t>(opacity.alpha256));
}

inline uint32_t multiplyPixelWithOpacity(uint32_t s, uint32_t d, const OpacityWeights& opacity) {
    return lerpScalar(d, multiplyScalar(s, d), static_cast<uint32_t>(opacity.alpha256));
}

inline uint32_t inverseMultiplyPixelWithOpacity(uint32_t s, uint32_t d, const OpacityWeights& opacity) {
    return lerpScalar(d, inverseMultiplyScalar(s, d), static_cast<uint32_t>(opacity.alpha256));
}

// The opacity record of a portable translucent instance: alpha256 and nothing
// else that any portable code reads (the pairs stay zero).
inline OpacityWeights scalarOpacity(int32_t alpha256) {
    OpacityWeights record{};
    record.alpha256 = alpha256;
    return record;
}

// Bytes per pixel of one of the five formats, for instances that know theirs.
constexpr int32_t formatBytes(PixelFormat format) {
    return format == Gray8 ? 1 : format == Bgr24 ? 3 : format == GrayAlpha16 ? 2 : 4;
}

namespace scalar_detail {

template <size_t N>
SourceCursors<N> advanced(const SourceCursors<N>& cursors, const std::array<ptrdiff_t, N>& steps, ptrdiff_t count) {
    SourceCursors<N> result = cursors;
    for (size_t i = 0; i != N; ++i) result[i] += steps[i] * count;
    return result;
}

// One group: eight consecutive pixels written out.
template <size_t N, class Pixels, size_t... K>
void group(const Pixels& pixels, unsigned char* destination, const SourceCursors<N>& cursors,
           const std::array<ptrdiff_t, N>& steps, std::index_sequence<K...>) {
    (pixels.pixel(destination + 4 * K, advanced(cursors, steps, static_cast<ptrdiff_t>(K))), ...);
}

}  // namespace scalar_detail

// Walks the rows of an already clipped request under its locks: in each row
// groups of eight pixels from the left edge, then the remaining 0..7 pixels.
template <size_t N, class Pixels>
void walkScalarFrame(const FrameRequest<N>& request, const Pixels& pixels) {
    lockFrame(request, [&](const LockedFrame<N>& locked) {
        const Rect& rect = request.rect;
        std::array<ptrdiff_t, N> steps{};
        SourceCursors<N> sourceRows{};
        for (size_t i = 0; i != N; ++i) {
            const FrameSource& source = request.sources[i];
            steps[i] = source.bytesPerPixel;
            sourceRows[i] = locked.sources[i] + source.position.y * locked.sourcePitches[i] +
                            static_cast<ptrdiff_t>(source.position.x) * source.bytesPerPixel;
        }
        unsigned char* destRow = locked.dest + rect.top * locked.destPitch + static_cast<ptrdiff_t>(rect.left) * 4;
        const int32_t width = rect.right - rect.left;
        const int32_t grouped = width & ~7;
        for (int32_t y = rect.top; y < rect.bottom; ++y) {
            unsigned char* destination = destRow;
            SourceCursors<N> cursors = sourceRows;
            int32_t x = 0;
            for (; x < grouped; x += 8) {
                scalar_detail::group<N>(pixels, destination, cursors, steps, std::make_index_sequence<8>{});
                destination += 32;
                cursors = scalar_detail::advanced(cursors, steps, 8);
            }
            for (; x < width; ++x) {
                pixels.pixel(destination, cursors);
                destination += 4;
                cursors = scalar_detail::advanced(cursors, steps, 1);
            }
            destRow += locked.destPitch;
            for (size_t i = 0; i != N; ++i) sourceRows[i] += locked.sourcePitches[i];
        }
    });
}

// The whole portable frame: clip (nothing locked when empty), then walk.
template <size_t N, class Pixels>
void runScalarFrame(FrameRequest<N> request, const Pixels& pixels) {
    if (clipFrame(request)) walkScalarFrame(request, pixels);
}

// The new destination pixel of an image draw (same-size or scaled) once the
// sample s is known: the mode's result, stored or lerped by the weight of the
// class and of the sample's own alpha.
template <BlendMode M, OpacityClass C, PixelFormat F, class Opacity>
inline uint32_t composeImagePixel(uint32_t s, uint32_t d, const Opacity& opacity) {
    constexpr bool hasAlpha = F == GrayAlpha16 || F == Bgra32;
    if constexpr (C == Opaque) {
        (void)opacity;
        if constexpr (hasAlpha) {
            return lerpScalar(d, blendScalar<M>(s, d), weight256(s >> 24));
        } else {
            return blendScalar<M>(s, d);
        }
    } else if constexpr (hasAlpha) {
        return lerpScalar(d, blendScalar<M>(s, d), combinedWeight(s >> 24, static_cast<uint32_t>(opacity)));
    } else if constexpr (M == Add) {
        return addPixelWithOpacity(s, d, opacity);
    } else if constexpr (M == Subtract) {
        return subtractPixelWithOpacity(s, d, opacity);
    } else if constexpr (M == Multiply) {
        return multiplyPixelWithOpacity(s, d, opacity);
    } else if constexpr (M == InverseMultiply) {
        return inverseMultiplyPixelWithOpacity(s, d, opacity);
    } else {
        return lerpScalar(d, s, static_cast<uint32_t>(opacity.alpha256));
    }
}

}  // namespace TAVRIN_ISA
}  // namespace tavrin
