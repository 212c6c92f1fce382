/*
 * Implements five of the draw entries. fillRect, drawImage, blitImage and drawTransition first
 * drop reversed rectangles and any other call that cannot change a pixel. Each surviving call then
 * goes to one dispatcher: the SSSE3 or SSE2 twin chosen by g_hasSsse3 in SIMD builds, or the
 * scalar one in portable builds. drawImage becomes a plain blit when the two sizes agree.
 * drawTransition becomes a blit once progress is complete.
 */
#include "kernels/entries.h"

#include <cstdlib>

#include "kernels/dispatch.h"
#if TAVRIN_SIMD
#include "kernels/probe.h"
#endif

namespace tavrin {
namespace {

// Equal edges are empty but not reversed, so they pass this test; only left > right or top >
// bottom is rejected here.
bool isReversed(const Rect& r) { return r.left > r.right || r.top > r.bottom; }

// The difference is taken in 64 bits, so a span such as INT32_MAX - INT32_MIN cannot overflow.
int64_t absoluteWidth(const Rect& r) { return std::llabs(int64_t{r.right} - r.left); }
int64_t absoluteHeight(const Rect& r) { return std::llabs(int64_t{r.bottom} - r.top); }

// The scaled kernels' 16.16 positions hold source columns and rows below
// 65536, and their steps shift a size below 65536 by 16 bits in 32.
constexpr int32_t kScaledSourceLimit = 65536;

// The scaled kernels read every pixel of src without clipping it, so a src
// that is empty or reaches outside its image must not get that far.
bool isScalableSource(const Rect& src, IImage* source) {
    // The limits allow right and bottom up to 65536 but a width or height of at most 65535. For
    // example, {0, 0, 65536, 10} is rejected because its width is 65536.
    return src.left < src.right && src.top < src.bottom && src.left >= 0 && src.top >= 0 &&
           src.right <= source->getWidth() && src.bottom <= source->getHeight() &&
           src.right <= kScaledSourceLimit && src.bottom <= kScaledSourceLimit &&
           src.right - src.left < kScaledSourceLimit && src.bottom - src.top < kScaledSourceLimit;
}

// Shared by drawImage, blitImage and drawTransition, so all three reach the same blit dispatcher.
void blitTwin(IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst, const Point& srcPoint,
              IImage* source, uint8_t opacity) {
#if TAVRIN_SIMD
    if (g_hasSsse3) {
        blitImageSsse3(dest, band, mode, dst, srcPoint, source, opacity);
    } else {
        blitImageSse2(dest, band, mode, dst, srcPoint, source, opacity);
    }
#else
    blitImageScalar(dest, band, mode, dst, srcPoint, source, opacity);
#endif
}

}  // namespace

void fillRect(IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst, const Color& color,
              uint8_t opacity) {
    // The reversed test comes before the band is applied, so a reversed dst never reaches
    // applyBand.
    if (isReversed(dst)) return;
    const Rect rect = applyBand(dst, band, nullptr);
    if (isEmpty(rect)) return;
    const uint32_t pixel = color.toPixel();
    const uint8_t colorAlphaByte = colorAlpha(color);
    // The class comes from the colour's kind and alpha channel, not from colorAlphaByte. Any kind
    // other than GrayAlpha or Rgba is always OpaqueColor.
    const bool hasAlpha = (color.kind == GrayAlpha && color.c1 != 255) || (color.kind == Rgba && color.c3 != 255);
    const ColorClass colorClass = hasAlpha ? ColorAlpha : OpaqueColor;
    // A translucent colour whose alpha byte is 0 cannot change a pixel, so nothing is drawn.
    if (colorClass == ColorAlpha && colorAlphaByte == 0) return;
    // runFillRectKernel expects a weight of 1..256, so a zero weight stops the call here.
    const uint32_t weight = alpha256(opacity);
    if (weight == 0) return;
    // The cast to unsigned also turns any negative mode into a large value, so it is rejected too.
    if (static_cast<uint32_t>(mode) > InverseMultiply) return;
    runFillRectKernel(dest, rect, mode, colorClass, pixel, colorAlphaByte, static_cast<int32_t>(weight));
}

void drawText(IImage* dest, const DrawBand* band, BlendMode mode, const Point& pen, const GlyphData* glyphs,
              uint32_t count, const Color& color, uint8_t opacity) {
#if TAVRIN_SIMD
    if (g_hasSsse3) {
        drawTextSsse3(dest, band, mode, pen, glyphs, count, color, opacity);
    } else {
        drawTextSse2(dest, band, mode, pen, glyphs, count, color, opacity);
    }
#else
    drawTextScalar(dest, band, mode, pen, glyphs, count, color, opacity);
#endif
}

void drawImage(IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst, const Rect& src, IImage* source,
               uint8_t opacity, int32_t smooth) {
    if (isReversed(dst) || isReversed(src)) return;
    // Sizes are compared as absolute spans. When they match, src's top-left becomes the blit's
    // srcPoint, and isScalableSource is not applied on this path.
    if (absoluteWidth(dst) == absoluteWidth(src) && absoluteHeight(dst) == absoluteHeight(src)) {
        blitTwin(dest, band, mode, dst, Point{src.left, src.top}, source, opacity);
        return;
    }
    // A scaled call with an unusable src draws nothing rather than clamping.
    if (!isScalableSource(src, source)) return;
#if TAVRIN_SIMD
    if (g_hasSsse3) {
        stretchImageSsse3(dest, band, mode, dst, src, source, opacity, smooth);
    } else {
        stretchImageSse2(dest, band, mode, dst, src, source, opacity, smooth);
    }
#else
    stretchImageScalar(dest, band, mode, dst, src, source, opacity, smooth);
#endif
}

void blitImage(IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst, const Point& srcPoint,
               IImage* source, uint8_t opacity) {
    if (isReversed(dst)) return;
    blitTwin(dest, band, mode, dst, srcPoint, source, opacity);
}

void drawTransition(IImage* dest, const Rect& dst, IImage* incoming, const Point& srcPoint, IImage* mask,
                    const Point& maskPoint, uint8_t softness, uint8_t progress) {
    if (isReversed(dst)) return;
    // This path passes no band, Normal mode and progress as the opacity, and never reads the mask.
    if (alpha256(progress) == 256) {
        // A finished transition shows incoming alone, over the mask's bounds too.
        blitTwin(dest, nullptr, Normal, dst, srcPoint, incoming, progress);
        return;
    }
#if TAVRIN_SIMD
    if (g_hasSsse3) {
        drawTransitionSsse3(dest, dst, incoming, srcPoint, mask, maskPoint, softness, progress);
    } else {
        drawTransitionSse2(dest, dst, incoming, srcPoint, mask, maskPoint, softness, progress);
    }
#else
    drawTransitionScalar(dest, dst, incoming, srcPoint, mask, maskPoint, softness, progress);
#endif
}

}  // namespace tavrin
