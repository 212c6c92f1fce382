// The text run, the glyph step and the glyph kernels' per-pixel work, shared by
// the SSSE3 and the SSE2 units. A unit supplies its coverage fetch and its
// kernel family; the rest is the same code.
#pragma once

#include <emmintrin.h>

#include "kernels/frame.h"
#include "kernels/glyph_kernels.h"
#include "kernels/vector_sse2.h"

namespace tavrin {
inline namespace TAVRIN_ISA {

// Fetch::lanes(q) returns coverage bytes q[0..3] in the low byte of four
// 32-bit lanes, the other bytes zero.
template <BlendMode M, OpacityClass O, class Fetch>
struct GlyphPixels {
    uint32_t colour;
    __m128i colours;
    int32_t alpha256;

    uint32_t weightOf(uint32_t a) const {
        if constexpr (O == Opaque) {
            return weight256(a);
        } else {
            return combinedWeight(a, static_cast<uint32_t>(alpha256));
        }
    }

    void scalar(uint32_t* destination, const SourceCursors<1>& coverage) const {
        const uint32_t d = *destination;
        *destination = lerpScalar(d, blendScalar<M>(colour, d), weightOf(*coverage[0]));
    }

    __m128i group(__m128i d, __m128i alphas) const {
        const __m128i r = blendVector<M>(colours, d);
        if constexpr (O == Opaque) {
            return lerpVector(d, r, weight256(alphas));
        } else {
            return blendPixels4WithOpacity(d, r, alphas, alpha256);
        }
    }

    void body(uint32_t* destination, const SourceCursors<1>& coverage) const {
        __m128i* out = reinterpret_cast<__m128i*>(destination);
        _mm_store_si128(out, group(_mm_load_si128(out), Fetch::lanes(coverage[0])));
        _mm_store_si128(out + 1, group(_mm_load_si128(out + 1), Fetch::lanes(coverage[0] + 4)));
    }
};

template <BlendMode M, OpacityClass O, class Fetch>
void drawGlyphPixels(IImage* dest, const Rect& rect, IImage* coverage, const Point& coveragePoint, uint32_t pixel,
                     int32_t alpha256) {
    const GlyphPixels<M, O, Fetch> pixels{pixel, _mm_set1_epi32(static_cast<int>(pixel)), alpha256};
    runFrame(FrameRequest<1>{dest, rect, {FrameSource{coverage, coveragePoint, 1}}}, pixels);
}

// Family::kernel<M, O>(dest, rect, coverage, coveragePoint, pixel, alpha256)
// runs one member of the unit's kernel family.
template <class Family, BlendMode M>
void drawGlyphOfMode(const GlyphRunState& state, const Rect& rect, IImage* coverage, const Point& coveragePoint,
                     int32_t alpha256) {
    if (alpha256 == 256) {
        Family::template kernel<M, Opaque>(state.dest, rect, coverage, coveragePoint, state.pixel, alpha256);
    } else {
        Family::template kernel<M, Translucent>(state.dest, rect, coverage, coveragePoint, state.pixel, alpha256);
    }
}

template <class Family>
void drawGlyph(const GlyphRunState& state, const GlyphData& glyph) {
    IImage* coverage = glyph.coverage.get();
    if (coverage == nullptr) {
        state.penX += glyph.advanceX;
        state.penY += glyph.advanceY;
        return;
    }
    const int64_t x0 = state.penX + glyph.originX;
    const int64_t y0 = state.penY + glyph.originY;
    // Whether the glyph is drawn never changes where the next one goes.
    state.penX += glyph.advanceX;
    state.penY += glyph.advanceY;

    const int32_t width = coverage->getWidth();
    const int32_t height = coverage->getHeight();
    // A glyph placed outside 32-bit coordinates lies outside every image and
    // comes back empty.
    Rect full = narrowRect(WideRect{x0, y0, x0 + width, y0 + height});
    const Rect clipped = applyBand(full, state.band, &full);
    const SourceClip covered = clipToSource(clipped, -int64_t{full.left}, -int64_t{full.top}, width, height);
    const Rect& drawn = covered.rect;
    if (isEmpty(drawn)) return;
    const Point& coveragePoint = covered.point;

    const int32_t weight = static_cast<int32_t>(alpha256(state.opacity));
    if (weight == 0) return;
    switch (state.mode) {
        case Normal: return drawGlyphOfMode<Family, Normal>(state, drawn, coverage, coveragePoint, weight);
        case Add: return drawGlyphOfMode<Family, Add>(state, drawn, coverage, coveragePoint, weight);
        case Subtract: return drawGlyphOfMode<Family, Subtract>(state, drawn, coverage, coveragePoint, weight);
        case Multiply: return drawGlyphOfMode<Family, Multiply>(state, drawn, coverage, coveragePoint, weight);
        case InverseMultiply:
            return drawGlyphOfMode<Family, InverseMultiply>(state, drawn, coverage, coveragePoint, weight);
    }
}

// The run: the colour is converted once, the pen copied, and every glyph
// stepped in order. The caller's pen is never written, so every band of a
// command starts from the same place.
template <class Step>
void drawTextRun(Step step, IImage* dest, const DrawBand* band, BlendMode mode, const Point& pen,
                 const GlyphData* glyphs, uint32_t count, const Color& color, uint8_t opacity) {
    // The pen walks in 64 bits: no run of 32-bit advances can overflow it.
    int64_t penX = pen.x;
    int64_t penY = pen.y;
    const GlyphRunState state{dest, band, mode, penX, penY, color.toPixel(), opacity};
    for (uint32_t i = 0; i != count; ++i) step(state, glyphs[i]);
}

}  // namespace TAVRIN_ISA
}  // namespace tavrin
