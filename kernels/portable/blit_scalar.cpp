/*
 * Performs portable same-size image draws. blitImageScalar clips the draw to the band and to the
 * source, and turns the opacity byte into an alpha256 weight. It then selects a blitKernelScalar
 * instance by blend mode, by source format and by whether the weight is full, going through
 * blitInMode and blitInFormat. A draw that clips to nothing, or whose weight is zero, returns
 * before any kernel runs.
 */
#include "kernels/portable/blit_scalar.h"

#include "kernels/dispatch.h"

namespace tavrin {
namespace {

template <BlendMode M, PixelFormat F>
void blitInFormat(IImage* dest, const Rect& rect, IImage* source, const Point& point, int32_t alpha256) {
    // Only a weight of exactly 256 takes the opaque instance, and that instance receives no
    // opacity argument.
    if (alpha256 == 256) {
        blitKernelScalar<M, Opaque, F>(dest, rect, source, point);
    } else if (alpha256 % 2 != 0) {
        blitKernelScalar<M, Translucent, F>(dest, rect, source, point, makeScalarOpacity<F>(alpha256));
    } else {
        // The SIMD trees split by parity here; both halves of this tree share the leaf.
        blitKernelScalar<M, Translucent, F>(dest, rect, source, point, makeScalarOpacity<F>(alpha256));
    }
}

template <BlendMode M>
void blitInMode(IImage* dest, const Rect& rect, IImage* source, const Point& point, int32_t alpha256) {
    // The format is read once per draw, and a format outside these five cases draws nothing.
    switch (source->getFormat()) {
        case Gray8: blitInFormat<M, Gray8>(dest, rect, source, point, alpha256); break;
        case Bgr24: blitInFormat<M, Bgr24>(dest, rect, source, point, alpha256); break;
        case GrayAlpha16: blitInFormat<M, GrayAlpha16>(dest, rect, source, point, alpha256); break;
        case Bgra32: blitInFormat<M, Bgra32>(dest, rect, source, point, alpha256); break;
        case Bgrx32: blitInFormat<M, Bgrx32>(dest, rect, source, point, alpha256); break;
    }
}

}  // namespace

SameSizeClip clipSameSize(const DrawBand* band, const Rect& dst, const Point& srcPoint, int32_t sourceWidth,
                          int32_t sourceHeight) {
    Rect full{};
    const Rect clipped = applyBand(dst, band, &full);
    // The offset maps destination coordinates to source coordinates. With full.left 10 and
    // srcPoint.x 0 it is -10, so destination column 12 reads source column 2. The subtraction is
    // done in 64 bits so that extreme coordinates cannot overflow before clipToSource trims the
    // rectangle against the source size.
    const SourceClip inSource = clipToSource(clipped, int64_t{srcPoint.x} - full.left,
                                             int64_t{srcPoint.y} - full.top, sourceWidth, sourceHeight);
    return SameSizeClip{inSource.rect, inSource.point};
}

void blitImageScalar(IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst, const Point& srcPoint,
                     IImage* source, uint8_t opacity) {
    const SameSizeClip clip = clipSameSize(band, dst, srcPoint, source->getWidth(), source->getHeight());
    if (isEmpty(clip.rect)) return;
    // The weight is computed only after the clip is known to be non-empty, and a zero weight ends
    // the draw before any lock is taken.
    const int32_t weight = static_cast<int32_t>(alpha256(opacity));
    if (weight == 0) return;
    // A mode outside these five cases draws nothing.
    switch (mode) {
        case Normal: blitInMode<Normal>(dest, clip.rect, source, clip.sourcePoint, weight); break;
        case Add: blitInMode<Add>(dest, clip.rect, source, clip.sourcePoint, weight); break;
        case Subtract: blitInMode<Subtract>(dest, clip.rect, source, clip.sourcePoint, weight); break;
        case Multiply: blitInMode<Multiply>(dest, clip.rect, source, clip.sourcePoint, weight); break;
        case InverseMultiply: blitInMode<InverseMultiply>(dest, clip.rect, source, clip.sourcePoint, weight); break;
    }
}

}  // namespace tavrin
