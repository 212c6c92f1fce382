#include "kernels/copy.h"

#include <cstring>

#include "kernels/entries.h"

namespace tavrin {
namespace {

void copyWords(unsigned char* destination, size_t count, const unsigned char* source) {
#if TAVRIN_SIMD
    streamCopyWords(reinterpret_cast<uint32_t*>(destination), count, reinterpret_cast<const uint32_t*>(source));
#else
    std::memcpy(destination, source, count * 4u);
#endif
}

bool isDrawable(const Rect& r) { return r.left < r.right && r.top < r.bottom; }

Rect moved(const Rect& r, int32_t dx, int32_t dy) { return Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

}  // namespace

void copyImage(IImage* dest, const Rect& dst, const Point& srcPoint, IImage* source) {
    if (dst.left > dst.right || dst.top > dst.bottom) return;
    const int32_t dx = srcPoint.x - dst.left;
    const int32_t dy = srcPoint.y - dst.top;
    const Rect inSource = intersectRect(moved(dst, dx, dy), Rect{0, 0, source->getWidth(), source->getHeight()});
    const Rect back = moved(inSource, -dx, -dy);
    if (!isDrawable(back)) return;
    copyImageRect(dest, back, Point{inSource.left, inSource.top}, source);
}

void copyImageRect(IImage* dest, const Rect& rect, const Point& srcPoint, IImage* source) {
    const int32_t destWidth = dest->getWidth();
    const Rect clipped = intersectRect(Rect{0, 0, destWidth, dest->getHeight()}, rect);
    if (!isDrawable(clipped)) return;
    const int32_t px = srcPoint.x + (clipped.left - rect.left);
    const int32_t py = srcPoint.y + (clipped.top - rect.top);

    ImageLock destLock(dest);
    ImageConstLock sourceLock(source);
    const ptrdiff_t sourcePitch = source->getPitch();
    const ptrdiff_t destPitch = dest->getPitch();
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
        copyWords(destRow + 4 * static_cast<ptrdiff_t>(clipped.left), words, sourceRow + 4 * static_cast<ptrdiff_t>(px));
        destRow += destPitch;
        sourceRow += sourcePitch;
    }
}

}  // namespace tavrin
