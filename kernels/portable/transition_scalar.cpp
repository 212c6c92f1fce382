#include "kernels/portable/transition_scalar.h"

#include "kernels/dispatch.h"

namespace tavrin {

void drawTransitionScalar(IImage* dest, const Rect& dst, IImage* incoming, const Point& srcPoint, IImage* mask,
                          const Point& maskPoint, uint8_t softness, uint8_t progress) {
    // Every clip only removes pixels: destination pixel (x, y) always pairs
    // with incoming (x + dx, y + dy) and mask level (x + mdx, y + mdy).
    const int32_t dx = srcPoint.x - dst.left;
    const int32_t dy = srcPoint.y - dst.top;
    const int32_t mdx = maskPoint.x - dst.left;
    const int32_t mdy = maskPoint.y - dst.top;
    Rect r = intersectRect(offsetRect(dst, dx, dy), Rect{0, 0, incoming->getWidth(), incoming->getHeight()});
    const Rect inIncoming = intersectRect(dst, offsetRect(r, -dx, -dy));
    r = intersectRect(offsetRect(inIncoming, mdx, mdy), Rect{0, 0, mask->getWidth(), mask->getHeight()});
    const Rect rect = intersectRect(inIncoming, offsetRect(r, -mdx, -mdy));
    if (isEmpty(rect)) return;
    const int32_t progress256 = static_cast<int32_t>(alpha256(progress));
    if (progress256 == 0) return;

    const Point incomingPoint{rect.left + dx, rect.top + dy};
    const Point maskAt{rect.left + mdx, rect.top + mdy};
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
