// The frame every scaled-image kernel runs in, whatever its instruction set:
// the geometry of one call (the rectangle actually drawn, the 16.16 steps and
// start positions, the first column of the right-edge part), the scalar
// sampling, and the row walk that splits each row into scalar head pixels, an
// aligned vector body and scalar tail and edge pixels.
//
// Positions are unsigned 32-bit 16.16 values taken from the unclipped full
// destination rectangle, so a rectangle drawn band by band, or partly outside
// the destination, samples the source on one and the same grid.
//
// A kernel supplies what it does per pixel as a "pixels" object:
//   void scalar(uint32_t* destination, uint32_t sample);           one pixel
//   void nearestBody(uint32_t* destination, const unsigned char* row, uint32_t posX, uint32_t stepX);
//        8 pixels sampled at posX, posX + stepX, ...; destination 16-byte aligned
//   void bilinearBody(uint32_t* destination, const BilinearRows& rows, uint32_t posX, uint32_t stepX);
//        4 pixels, likewise
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/image.h"
#include "kernels/arithmetic.h"
#include "kernels/frame.h"
#include "kernels/isa.h"
#include "kernels/records.h"

namespace tavrin {

// Where the head pixels of a row that samples the last source row take their
// sample from, when the row is wide enough to have a vector body: the
// horizontal interpolation like the rest of the row, or the nearest pixel.
enum class LastRowHead { Horizontal, Nearest };

struct StretchGeometry {
    Rect drawRect;       // inside the destination, clippedDst and fullDst; never empty
    uint32_t stepX;
    uint32_t stepY;
    uint32_t startX;     // posX of drawRect.left
    uint32_t startY;     // posY of drawRect.top
    int32_t edgeX;       // first column sampling the last source column (drawRect.right: none)
    uint32_t srcBottom;  // src.bottom: a row r with r + 1 == srcBottom is the last source row
};

// The source rows of one destination row under Bilinear.
struct BilinearRows {
    const unsigned char* row;
    const unsigned char* next;  // null on the last source row
    uint32_t fy;
};

inline namespace TAVRIN_ISA {

inline uint32_t fraction6(uint32_t position) { return (position >> 10) & 63u; }

// Each of the four bytes: (p × (64 - f) + q × f) >> 6, two bytes per multiply.
inline uint32_t lerp64(uint32_t p, uint32_t q, uint32_t f) {
    const uint32_t pf = 64u - f;
    const uint32_t low = (((p & 0xFF00FFu) * pf + (q & 0xFF00FFu) * f) >> 6) & 0xFF00FFu;
    const uint32_t high = ((((p >> 8) & 0xFF00FFu) * pf + ((q >> 8) & 0xFF00FFu) * f) << 2) & 0xFF00FF00u;
    return low | high;
}

template <PixelFormat F>
inline const unsigned char* sourcePixel(const unsigned char* row, uint32_t column) {
    constexpr ptrdiff_t kBytes = F == Gray8 ? 1 : F == Bgr24 ? 3 : F == GrayAlpha16 ? 2 : 4;
    return row + static_cast<ptrdiff_t>(column) * kBytes;
}

template <PixelFormat F>
inline uint32_t sampleNearest(const unsigned char* row, uint32_t posX) {
    return expandScalar<F>(sourcePixel<F>(row, posX >> 16));
}

// Both passes, horizontal on each row first.
template <PixelFormat F>
inline uint32_t sampleFull(const BilinearRows& rows, uint32_t posX) {
    const uint32_t c = posX >> 16;
    const uint32_t fx = fraction6(posX);
    const uint32_t top = lerp64(expandScalar<F>(sourcePixel<F>(rows.row, c)),
                                expandScalar<F>(sourcePixel<F>(rows.row, c + 1)), fx);
    const uint32_t bottom = lerp64(expandScalar<F>(sourcePixel<F>(rows.next, c)),
                                   expandScalar<F>(sourcePixel<F>(rows.next, c + 1)), fx);
    return lerp64(top, bottom, rows.fy);
}

template <PixelFormat F>
inline uint32_t sampleHorizontal(const unsigned char* row, uint32_t posX) {
    const uint32_t c = posX >> 16;
    return lerp64(expandScalar<F>(sourcePixel<F>(row, c)), expandScalar<F>(sourcePixel<F>(row, c + 1)),
                  fraction6(posX));
}

template <PixelFormat F>
inline uint32_t sampleVertical(const BilinearRows& rows, uint32_t posX) {
    const uint32_t c = posX >> 16;
    return lerp64(expandScalar<F>(sourcePixel<F>(rows.row, c)), expandScalar<F>(sourcePixel<F>(rows.next, c)),
                  rows.fy);
}

// The geometry of one call, from the destination's size (height asked first).
// False when nothing is to be drawn: src or fullDst empty or reversed (there
// would be nothing to sample, or a zero divisor), or no pixel of clippedDst
// lies inside both the destination and fullDst.
inline bool prepareStretch(const Rect& fullDst, const Rect& src, IImage* dest, const Rect& clippedDst,
                           bool bilinear, StretchGeometry& geometry) {
    if (!(src.left < src.right && src.top < src.bottom)) return false;
    if (!(fullDst.left < fullDst.right && fullDst.top < fullDst.bottom)) return false;
    const int32_t height = dest->getHeight();
    const int32_t width = dest->getWidth();
    // Clipping to fullDst as well keeps every column's offset from fullDst
    // non-negative even for a clippedDst that strays outside it.
    const Rect drawRect = intersectRect(intersectRect(Rect{0, 0, width, height}, clippedDst), fullDst);
    if (!(drawRect.left < drawRect.right && drawRect.top < drawRect.bottom)) return false;

    // Sizes and offsets as unsigned differences: no signed overflow for any
    // coordinates, and positions wrap modulo 2^32.
    const uint32_t srcWidth = static_cast<uint32_t>(src.right) - static_cast<uint32_t>(src.left);
    const uint32_t srcHeight = static_cast<uint32_t>(src.bottom) - static_cast<uint32_t>(src.top);
    const uint32_t dstWidth = static_cast<uint32_t>(fullDst.right) - static_cast<uint32_t>(fullDst.left);
    const uint32_t dstHeight = static_cast<uint32_t>(fullDst.bottom) - static_cast<uint32_t>(fullDst.top);
    const auto offsetX = [&](int32_t x) { return static_cast<uint32_t>(x) - static_cast<uint32_t>(fullDst.left); };
    const auto offsetY = [&](int32_t y) { return static_cast<uint32_t>(y) - static_cast<uint32_t>(fullDst.top); };

    geometry.drawRect = drawRect;
    geometry.stepX = (srcWidth << 16) / dstWidth;
    geometry.stepY = (srcHeight << 16) / dstHeight;
    geometry.startX = offsetX(drawRect.left) * geometry.stepX + (static_cast<uint32_t>(src.left) << 16);
    geometry.startY = offsetY(drawRect.top) * geometry.stepY + (static_cast<uint32_t>(src.top) << 16);
    geometry.srcBottom = static_cast<uint32_t>(src.bottom);
    int32_t edgeX = drawRect.right;
    if (bilinear) {
        while (edgeX > drawRect.left && ((offsetX(edgeX - 1) * geometry.stepX) >> 16) + 1 >= srcWidth) --edgeX;
    }
    geometry.edgeX = edgeX;
    return true;
}

template <PixelFormat F, class Pixels>
void walkNearestRow(uint32_t* destRow, const unsigned char* sourceRow, const StretchGeometry& geometry,
                    Pixels& pixels) {
    const int32_t left = geometry.drawRect.left;
    const int32_t right = geometry.drawRect.right;
    const uint32_t stepX = geometry.stepX;
    const RowSplit split = splitRow(reinterpret_cast<const unsigned char*>(destRow), left, right);
    uint32_t posX = geometry.startX;
    int32_t x = left;
    for (; x < split.alignedX; ++x, posX += stepX) pixels.scalar(destRow + x, sampleNearest<F>(sourceRow, posX));
    for (; x < split.bodyEnd; x += 8, posX += 8 * stepX) pixels.nearestBody(destRow + x, sourceRow, posX, stepX);
    for (; x < right; ++x, posX += stepX) pixels.scalar(destRow + x, sampleNearest<F>(sourceRow, posX));
}

template <PixelFormat F, LastRowHead H, class Pixels>
void walkBilinearRow(uint32_t* destRow, const BilinearRows& rows, const StretchGeometry& geometry, Pixels& pixels) {
    const int32_t left = geometry.drawRect.left;
    const int32_t right = geometry.drawRect.right;
    const int32_t edgeX = geometry.edgeX;
    const uint32_t stepX = geometry.stepX;
    const bool lastRow = rows.next == nullptr;
    // Columns before the edge part interpolate horizontally (and vertically
    // below the last source row); edge columns never read column c + 1.
    const auto inner = [&](uint32_t posX) {
        return lastRow ? sampleHorizontal<F>(rows.row, posX) : sampleFull<F>(rows, posX);
    };
    const RowSplit split = splitRow(reinterpret_cast<const unsigned char*>(destRow), left, edgeX);
    const bool nearestHead = H == LastRowHead::Nearest && lastRow && edgeX - left > 7;
    uint32_t posX = geometry.startX;
    int32_t x = left;
    for (; x < split.alignedX; ++x, posX += stepX) {
        pixels.scalar(destRow + x, nearestHead ? sampleNearest<F>(rows.row, posX) : inner(posX));
    }
    for (; x < split.bodyEnd; x += 4, posX += 4 * stepX) pixels.bilinearBody(destRow + x, rows, posX, stepX);
    for (; x < edgeX; ++x, posX += stepX) pixels.scalar(destRow + x, inner(posX));
    for (; x < right; ++x, posX += stepX) {
        pixels.scalar(destRow + x, lastRow ? sampleNearest<F>(rows.row, posX) : sampleVertical<F>(rows, posX));
    }
}

// The whole frame of one scaled-image kernel instance of source format F.
template <PixelFormat F, LastRowHead H, class Pixels>
void runStretch(const Rect& fullDst, const Rect& src, IImage* dest, const Rect& clippedDst, IImage* source,
                int32_t smooth, Pixels& pixels) {
    const bool bilinear = smooth != 0;
    StretchGeometry geometry;
    if (!prepareStretch(fullDst, src, dest, clippedDst, bilinear, geometry)) return;
    ImageLock destLock(dest);
    ImageConstLock sourceLock(source);
    const ptrdiff_t sourcePitch = source->getPitch();
    const ptrdiff_t destPitch = dest->getPitch();
    if (!hasPixelRows(dest, destPitch)) return;
    const Rect& rect = geometry.drawRect;
    uint32_t posY = geometry.startY;
    for (int32_t y = rect.top; y < rect.bottom; ++y, posY += geometry.stepY) {
        uint32_t* destRow = reinterpret_cast<uint32_t*>(destLock.data + y * destPitch);
        const uint32_t r = posY >> 16;
        const unsigned char* sourceRow = sourceLock.data + static_cast<ptrdiff_t>(r) * sourcePitch;
        if (!bilinear) {
            walkNearestRow<F>(destRow, sourceRow, geometry, pixels);
        } else {
            const bool lastRow = r + 1 == geometry.srcBottom;
            const BilinearRows rows{sourceRow, lastRow ? nullptr : sourceRow + sourcePitch, fraction6(posY)};
            walkBilinearRow<F, H>(destRow, rows, geometry, pixels);
        }
    }
}

}  // namespace TAVRIN_ISA
}  // namespace tavrin
