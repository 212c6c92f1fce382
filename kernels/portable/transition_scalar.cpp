#include "kernels/portable/transition_scalar.h"

#include "kernels/dispatch.h"

namespace tavrin {

void drawTransitionScalar(IImage* dest, const Rect& dst, IImage* incoming, const Point& srcPoint, IImage* mask,
                          const Point& maskPoint, uint8_t softness, uint8_t progress) {
    // Every clip only removes pixels: destination pixel (x, y) always pairs
    // with incoming (x + dx, y + dy) and mask level (x + mdx, y + mdy).
    const int64_t dx = int64_t{srcPoint.x} - dst.left;
    const int64_t dy = int64_t{srcPoint.y} - dst.top;
    const SourceClip inIncoming = clipToSource(dst, dx, dy, incoming->getWidth(), incoming->getHeight());
    if (isEmpty(inIncoming.rect)) return;
    const SourceClip inMask = clipToSource(inIncoming.rect, int64_t{maskPoint.x} - dst.left,
                                           int64_t{maskPoint.y} - dst.top, mask->getWidth(), mask->getHeight());
    const Rect& rect = inMask.rect;
    if (isEmpty(rect)) return;
    const int32_t progress256 = static_cast<int32_t>(alpha256(progress));
    if (progress256 == 0) return;

    // rect lies inside inIncoming.rect, whose pixels pair with incoming pixels: the sum fits.
    const Point incomingPoint{static_cast<int32_t>(rect.left + dx), static_cast<int32_t>(rect.top + dy)};
    const Point& maskAt = inMask.point;
    switch (incoming->getFormat()) {
        case Gray8:
            transitionKernelScalar<Gray8>(dest, rect, incoming, incomingPoint, mask, maskAt, softness, progress256);
            break;
        case Bgr24:
            transitionKernelScalar<Bgr24>(dest, rect, incoming, incomingPoint, mask, maskAt, softness, progress256);
            break;
        case GrayAlpha16:
            transitionKernelScalar<GrayAlpha16>(dest, rect, incoming, incomingPoint, mask, maskAt, softness,
                                                progress256);
            break;
        case Bgra32:
        case Bgrx32:
            transitionKernelScalar<Bgra32>(dest, rect, incoming, incomingPoint, mask, maskAt, softness, progress256);
            break;
    }
}

}  // namespace tavrin
