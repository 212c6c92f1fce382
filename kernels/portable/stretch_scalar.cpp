// The portable scaled image kernels and their dispatcher. Positions are 16.16
// fixed point from the unclipped destination rectangle, so a band or a clip
// never changes which source position a drawn pixel samples.
#include <cstdlib>

#include "kernels/dispatch.h"
#include "kernels/portable/blit_scalar.h"
#include "kernels/stretch.h"

namespace tavrin {
namespace {

// p toward q by f/64 in all four bytes, two bytes per multiplication.
inline uint32_t lerp64(uint32_t p, uint32_t q, uint32_t f) {
    // g and f always sum to 64, so each channel times its weight is at most 255 * 64 = 16320. That
    // fits in 16 bits, so the two channels sharing one multiplication never carry into each other.
    const uint32_t g = 64u - f;
    // Channels 0 and 2 are divided by 64 in place. For example, with f = 16, a p byte of 0 and a q
    // byte of 200 give (0*48 + 200*16) >> 6 = 50.
    const uint32_t low = (((p & 0xFF00FFu) * g + (q & 0xFF00FFu) * f) >> 6) & 0xFF00FFu;
    // Channels 1 and 3 are first moved down by 8. Shifting the sum left by 2 equals dividing by 64
    // and moving back up by 8, and the mask drops the fraction bits that fall below each byte.
    const uint32_t high = ((((p >> 8) & 0xFF00FFu) * g + ((q >> 8) & 0xFF00FFu) * f) << 2) & 0xFF00FF00u;
    return low | high;
}

// The span between two edges is taken in 64 bits, so reversed or extreme coordinates still give
// the right magnitude; for example, from 5 to -3 gives 8.
uint32_t absoluteSize(int32_t from, int32_t to) {
    return static_cast<uint32_t>(std::llabs(static_cast<int64_t>(to) - from));
}

}  // namespace

template <BlendMode M, OpacityClass C, PixelFormat F>
void stretchKernelScalar(const Rect& fullDst, const Rect& src, IImage* dest, const Rect& clippedDst,
                         IImage* source, int32_t smooth, StretchOpacity<C, F> opacity) {
    // The clipped rectangle is cut to the destination bounds once more, and an empty result
    // returns before any lock is taken.
    const Rect rect = intersectRect(Rect{0, 0, dest->getWidth(), dest->getHeight()}, clippedDst);
    if (!(rect.left < rect.right && rect.top < rect.bottom)) return;

    const uint32_t sourceWidth = absoluteSize(src.left, src.right);
    // The source step per destination pixel in 16.16. A source 100 wide drawn 400 wide gives (100
    // << 16) / 400 = 16384, a quarter of a pixel. This divides by the destination span, so it
    // relies on fullDst being non-empty.
    const uint32_t stepX = (sourceWidth << 16) / absoluteSize(fullDst.left, fullDst.right);
    const uint32_t stepY = (absoluteSize(src.top, src.bottom) << 16) / absoluteSize(fullDst.top, fullDst.bottom);
    // Offsets from fullDst as unsigned differences: a fullDst wider than 2^31 - 1
    // leaves signed differences out of range.
    const auto columnOffset = [&](int32_t x) {
        return (static_cast<uint32_t>(x) - static_cast<uint32_t>(fullDst.left)) * stepX;
    };
    // The first column whose sample falls on the last source column; from
    // there on a bilinear row has no right neighbour to read.
    int32_t edge = rect.left;
    while (edge < rect.right && (columnOffset(edge) >> 16) + 1 < sourceWidth) ++edge;

    // The byte width of one source pixel, fixed by the format, so every sample reads exactly that
    // many bytes.
    constexpr ptrdiff_t kBytes = formatBytes(F);
    const auto sampleAt = [](const unsigned char* row, uint32_t column) {
        return expandScalar<F>(row + static_cast<ptrdiff_t>(column) * kBytes);
    };
    // Every sample, whether nearest or blended, is combined with the destination pixel it replaces
    // by composeImagePixel, which applies the mode and the opacity.
    const auto compose = [&](unsigned char* destination, uint32_t s) {
        storePixel32(destination, composeImagePixel<M, C, F>(s, loadPixel32(destination), opacity));
    };

    ImageLock destLock(dest);
    ImageConstLock sourceLock(source);
    const ptrdiff_t sourcePitch = source->getPitch();
    const ptrdiff_t destPitch = dest->getPitch();
    // This check runs with both locks held, and returning here draws nothing.
    if (!hasPixelRows(dest, destPitch)) return;
    unsigned char* destRow = destLock.data + rect.top * destPitch + static_cast<ptrdiff_t>(rect.left) * 4;
    // The first drawn column's offset from the unclipped edge plus src.left, in 16.16. With stepX
    // 16384, rect.left 8 past fullDst.left and src.left 0, startX is 131072, which is source
    // column 2.
    const uint32_t startX = columnOffset(rect.left) + (static_cast<uint32_t>(src.left) << 16);
    // The vertical start uses the same unsigned arithmetic as columnOffset, so wide spans wrap
    // consistently.
    uint32_t posY = (static_cast<uint32_t>(rect.top) - static_cast<uint32_t>(fullDst.top)) * stepY +
                    (static_cast<uint32_t>(src.top) << 16);
    for (int32_t y = rect.top; y < rect.bottom; ++y, posY += stepY, destRow += destPitch) {
        // The integer part of posY selects the source row, and its fraction is used only on the
        // smooth path.
        const uint32_t row = posY >> 16;
        const unsigned char* sourceRow = sourceLock.data + static_cast<ptrdiff_t>(row) * sourcePitch;
        unsigned char* destination = destRow;
        uint32_t posX = startX;
        // This is the nearest-neighbour path: each pixel takes the source pixel under its position
        // and reads no neighbours.
        if (smooth == 0) {
            for (int32_t x = rect.left; x < rect.right; ++x, posX += stepX, destination += 4) {
                compose(destination, sampleAt(sourceRow, posX >> 16));
            }
            continue;
        }
        // The top six fraction bits of posY give the vertical weight, from 0 to 63 out of 64. For
        // example, a half-row position (0x8000) gives 32.
        const uint32_t fy = (posY >> 10) & 63u;
        // The last source row has no row below it, so on that row the pixels blend only
        // horizontally.
        const bool lastRow = row + 1 == static_cast<uint32_t>(src.bottom);
        const unsigned char* nextRow = sourceRow + sourcePitch;   // read only below the last row
        int32_t x = rect.left;
        if (lastRow) {
            // Columns before edge blend with their right neighbour by the top six bits of the x
            // fraction.
            for (; x < edge; ++x, posX += stepX, destination += 4) {
                const uint32_t c = posX >> 16;
                compose(destination, lerp64(sampleAt(sourceRow, c), sampleAt(sourceRow, c + 1), (posX >> 10) & 63u));
            }
            // From edge on, the sample lies on the last source column, so the pixel is taken
            // unblended.
            for (; x < rect.right; ++x, posX += stepX, destination += 4) {
                compose(destination, sampleAt(sourceRow, posX >> 16));
            }
        } else {
            // This is the full bilinear blend: horizontal blends on this row and the next, then a
            // vertical blend between the two results by fy.
            for (; x < edge; ++x, posX += stepX, destination += 4) {
                const uint32_t c = posX >> 16;
                const uint32_t fx = (posX >> 10) & 63u;
                const uint32_t top = lerp64(sampleAt(sourceRow, c), sampleAt(sourceRow, c + 1), fx);
                const uint32_t bottom = lerp64(sampleAt(nextRow, c), sampleAt(nextRow, c + 1), fx);
                compose(destination, lerp64(top, bottom, fy));
            }
            // Past edge there is no right neighbour, so only the vertical blend between this row
            // and the next remains.
            for (; x < rect.right; ++x, posX += stepX, destination += 4) {
                const uint32_t c = posX >> 16;
                compose(destination, lerp64(sampleAt(sourceRow, c), sampleAt(nextRow, c), fy));
            }
        }
    }
}

namespace {

template <BlendMode M, PixelFormat F>
void stretchInFormat(const Rect& full, const Rect& src, IImage* dest, const Rect& clipped, IImage* source,
                     int32_t smooth, int32_t alpha256) {
    // A full weight passes 256 as the opacity argument of the opaque instance.
    if (alpha256 == 256) {
        stretchKernelScalar<M, Opaque, F>(full, src, dest, clipped, source, smooth, 256);
    } else if (alpha256 % 2 != 0) {
        stretchKernelScalar<M, Translucent, F>(full, src, dest, clipped, source, smooth,
                                               makeScalarOpacity<F>(alpha256));
    } else {
        // The SSSE3 tree splits by parity here; both halves of this tree share the instance.
        stretchKernelScalar<M, Translucent, F>(full, src, dest, clipped, source, smooth,
                                               makeScalarOpacity<F>(alpha256));
    }
}

template <BlendMode M>
void stretchInMode(const Rect& full, const Rect& src, IImage* dest, const Rect& clipped, IImage* source,
                   int32_t smooth, int32_t alpha256) {
    // The source format is read once per draw, and a format outside these five cases draws
    // nothing.
    switch (source->getFormat()) {
        case Gray8: stretchInFormat<M, Gray8>(full, src, dest, clipped, source, smooth, alpha256); break;
        case Bgr24: stretchInFormat<M, Bgr24>(full, src, dest, clipped, source, smooth, alpha256); break;
        case GrayAlpha16: stretchInFormat<M, GrayAlpha16>(full, src, dest, clipped, source, smooth, alpha256); break;
        case Bgra32: stretchInFormat<M, Bgra32>(full, src, dest, clipped, source, smooth, alpha256); break;
        case Bgrx32: stretchInFormat<M, Bgrx32>(full, src, dest, clipped, source, smooth, alpha256); break;
    }
}

}  // namespace

void stretchImageScalar(IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst, const Rect& src,
                        IImage* source, uint8_t opacity, int32_t smooth) {
    Rect full{};
    // full keeps the unclipped rectangle, which sets the sampling step and origin, while clipped
    // decides which pixels are drawn. The source rectangle itself is not clipped here.
    const Rect clipped = applyBand(dst, band, &full);
    if (isEmpty(clipped)) return;
    // A zero weight returns before anything is locked.
    const int32_t weight = static_cast<int32_t>(alpha256(opacity));
    if (weight == 0) return;
    switch (mode) {
        case Normal: stretchInMode<Normal>(full, src, dest, clipped, source, smooth, weight); break;
        case Add: stretchInMode<Add>(full, src, dest, clipped, source, smooth, weight); break;
        case Subtract: stretchInMode<Subtract>(full, src, dest, clipped, source, smooth, weight); break;
        case Multiply: stretchInMode<Multiply>(full, src, dest, clipped, source, smooth, weight); break;
        case InverseMultiply: stretchInMode<InverseMultiply>(full, src, dest, clipped, source, smooth, weight); break;
    }
}

}  // namespace tavrin
