/*
 * Copies 32-bit pixels from a source image into a destination without blending, clipping first to
 * the source and then to the destination. copyImage does the source clip and passes a drawable
 * rectangle to copyImageRect. copyImageRect locks both images and copies row by row, or as one run
 * when whole rows line up.
 */
#include "kernels/copy.h"

#include <cstring>

#include "kernels/entries.h"
#include "kernels/frame.h"

namespace tavrin {
namespace {

// count is in 32-bit words. SIMD builds use streamCopyWords; other builds copy count × 4 bytes
// with memcpy.
void copyWords(unsigned char* destination, size_t count, const unsigned char* source) {
#if TAVRIN_SIMD
    streamCopyWords(reinterpret_cast<uint32_t*>(destination), count, reinterpret_cast<const uint32_t*>(source));
#else
    std::memcpy(destination, source, count * 4u);
#endif
}

bool isDrawable(const Rect& r) { return r.left < r.right && r.top < r.bottom; }

}  // namespace

void copyImage(IImage* dest, const Rect& dst, const Point& srcPoint, IImage* source) {
    // Only inverted rectangles stop here. An empty one goes on to clipToSource and is then dropped
    // by isDrawable.
    if (dst.left > dst.right || dst.top > dst.bottom) return;
    const SourceClip inSource = clipToSource(dst, int64_t{srcPoint.x} - dst.left, int64_t{srcPoint.y} - dst.top,
                                             source->getWidth(), source->getHeight());
    if (!isDrawable(inSource.rect)) return;
    copyImageRect(dest, inSource.rect, inSource.point, source);
}

void copyImageRect(IImage* dest, const Rect& rect, const Point& srcPoint, IImage* source) {
    const int32_t destWidth = dest->getWidth();
    const Rect clipped = intersectRect(Rect{0, 0, destWidth, dest->getHeight()}, rect);
    if (!isDrawable(clipped)) return;
    // Shift the source point by what the destination clip cut off: rect.left -5 clipped to 0 moves
    // px 5 pixels right.
    const int32_t px = srcPoint.x + (clipped.left - rect.left);
    const int32_t py = srcPoint.y + (clipped.top - rect.top);

    ImageLock destLock(dest);
    ImageConstLock sourceLock(source);
    const ptrdiff_t sourcePitch = source->getPitch();
    const ptrdiff_t destPitch = dest->getPitch();
    if (!hasPixelRows(dest, destPitch)) return;
    const ptrdiff_t rows = clipped.bottom - clipped.top;
    unsigned char* destRow = destLock.data + clipped.top * destPitch;
    const unsigned char* sourceRow = sourceLock.data + py * sourcePitch;

    // Whole rows of images with equal pitch are one long copy, padding included.
    if (destPitch == sourcePitch && srcPoint.x == 0 && rect.left == 0 && rect.right == destWidth &&
        rect.right == source->getWidth() && (rows * destPitch) % 4 == 0) {
        copyWords(destRow, static_cast<size_t>(rows * destPitch / 4), sourceRow);
        return;
    }
    const size_t words = static_cast<size_t>(clipped.right - clipped.left);
    for (ptrdiff_t row = 0; row < rows; ++row) {
        // Both byte offsets use 4 bytes per pixel, in the source and in the destination.
        copyWords(destRow + 4 * static_cast<ptrdiff_t>(clipped.left), words, sourceRow + 4 * static_cast<ptrdiff_t>(px));
        destRow += destPitch;
        sourceRow += sourcePitch;
    }
}

}  // namespace tavrin
