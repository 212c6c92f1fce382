/*
 * Draws portable glyphs and text. drawTextScalar builds one GlyphStep around a local 64-bit pen
 * and calls drawGlyphScalar for each glyph in order. Each call moves the pen through the step's
 * references, clips the glyph's coverage rectangle to the band and to the coverage image, and
 * picks a glyphKernelScalar member by blend mode and by whether the weight is full. A glyph with
 * no coverage only moves the pen.
 */
#include "kernels/portable/text_scalar.h"

#include "image/font.h"
#include "kernels/dispatch.h"

namespace tavrin {
namespace {

template <BlendMode M>
void drawGlyphInMode(const GlyphStep& step, const Rect& rect, IImage* coverage, const Point& position,
                     uint32_t weight) {
    // At full weight the Opaque member is used, and coverage alone weights each pixel.
    if (weight == 256)
        glyphKernelScalar<M, Opaque>(step.dest, rect, coverage, position, step.pixel);
    else
        glyphKernelScalar<M, Translucent>(step.dest, rect, coverage, position, step.pixel,
                                          static_cast<int32_t>(weight));
}

}  // namespace

void drawGlyphScalar(const GlyphStep& step, const GlyphData& glyph) {
    IImage* coverage = glyph.coverage.get();
    // A glyph without a coverage image still advances the pen, so the following glyphs keep their
    // places.
    if (coverage == nullptr) {
        step.penX += glyph.advanceX;
        step.penY += glyph.advanceY;
        return;
    }
    // The origin is taken from the pen before the advance. The advance happens before any
    // clipping, so every early return below still leaves the pen moved.
    const int64_t x0 = step.penX + glyph.originX;
    const int64_t y0 = step.penY + glyph.originY;
    step.penX += glyph.advanceX;
    step.penY += glyph.advanceY;

    const int32_t width = coverage->getWidth();
    const int32_t height = coverage->getHeight();
    // A glyph placed outside 32-bit coordinates lies outside every image and
    // comes back empty.
    Rect full = narrowRect(WideRect{x0, y0, x0 + width, y0 + height});
    // full is passed both in and out: the coverage offset below is measured from the value
    // applyBand leaves in it.
    const Rect clipped = applyBand(full, step.band, &full);
    // The negated corner maps destination coordinates to coverage coordinates. A glyph whose
    // full.left is 40, drawn from column 42, starts at coverage column 2.
    const SourceClip inCoverage = clipToSource(clipped, -int64_t{full.left}, -int64_t{full.top}, width, height);
    const Rect& drawn = inCoverage.rect;
    if (isEmpty(drawn)) return;

    // The opacity byte becomes a 0..256 weight. A zero weight draws nothing, but by then the pen
    // has already moved.
    const uint32_t weight = alpha256(step.opacity);
    if (weight == 0) return;
    const Point& position = inCoverage.point;
    switch (step.mode) {
        case Normal: drawGlyphInMode<Normal>(step, drawn, coverage, position, weight); break;
        case Add: drawGlyphInMode<Add>(step, drawn, coverage, position, weight); break;
        case Subtract: drawGlyphInMode<Subtract>(step, drawn, coverage, position, weight); break;
        case Multiply: drawGlyphInMode<Multiply>(step, drawn, coverage, position, weight); break;
        case InverseMultiply: drawGlyphInMode<InverseMultiply>(step, drawn, coverage, position, weight); break;
    }
}

void drawTextScalar(IImage* dest, const DrawBand* band, BlendMode mode, const Point& pen, const GlyphData* glyphs,
                    uint32_t count, const Color& color, uint8_t opacity) {
    // The command's pen is never written: every band starts the walk from it.
    // The pen walks in 64 bits: no run of 32-bit advances can overflow it.
    int64_t penX = pen.x;
    int64_t penY = pen.y;
    // step holds references to penX and penY, so each drawGlyphScalar call advances this local
    // pen, and the next glyph starts where the last one left off.
    const GlyphStep step{dest, band, mode, penX, penY, color.toPixel(), opacity};
    for (uint32_t i = 0; i < count; ++i) drawGlyphScalar(step, glyphs[i]);
}

}  // namespace tavrin
