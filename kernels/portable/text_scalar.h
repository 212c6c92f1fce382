// The portable text run: the glyph step and the glyph kernels, one member per
// blend mode and opacity class, weighting the colour by each coverage byte.
#pragma once

#include <cstdint>
#include <type_traits>

#include "image/image.h"
#include "kernels/portable/frame_scalar.h"
#include "kernels/records.h"

#if TAVRIN_SIMD
#error "the portable kernels belong to the portable builds only"
#endif

namespace tavrin {

struct GlyphData;

namespace glyph_detail {

template <BlendMode M, OpacityClass O>
struct GlyphPixels {
    uint32_t color;
    uint32_t alpha256;

    void pixel(unsigned char* destination, const SourceCursors<1>& coverage) const {
        const uint32_t a = *coverage[0];
        const uint32_t w = O == Opaque ? weight256(a) : combinedWeight(a, alpha256);
        const uint32_t d = loadPixel32(destination);
        storePixel32(destination, lerpScalar(d, blendScalar<M>(color, d), w));
    }
};

template <BlendMode M, OpacityClass O>
void drawGlyph(IImage* dest, const Rect& rect, IImage* coverage, const Point& position, uint32_t pixel,
               uint32_t alpha256) {
    // Coverage is one byte per pixel whatever format the image reports.
    runScalarFrame(FrameRequest<1>{dest, rect, {FrameSource{coverage, position, 1}}},
                   GlyphPixels<M, O>{pixel, alpha256});
}

}  // namespace glyph_detail

// glyphKernelScalar<M, Opaque>: lerp toward the mode's result by weight256 of the coverage.
template <BlendMode M, OpacityClass O, std::enable_if_t<O == Opaque, int> = 0>
void glyphKernelScalar(IImage* dest, const Rect& rect, IImage* coverage, const Point& position, uint32_t pixel) {
    glyph_detail::drawGlyph<M, O>(dest, rect, coverage, position, pixel, 256);
}

// glyphKernelScalar<M, Translucent>: by the scalar combined weight of coverage and alpha256.
template <BlendMode M, OpacityClass O, std::enable_if_t<O == Translucent, int> = 0>
void glyphKernelScalar(IImage* dest, const Rect& rect, IImage* coverage, const Point& position, uint32_t pixel,
                       int32_t alpha256) {
    glyph_detail::drawGlyph<M, O>(dest, rect, coverage, position, pixel, static_cast<uint32_t>(alpha256));
}

// What the glyph step of one run carries from glyph to glyph. The pen lives in
// the run; the step moves it by each glyph's advance.
struct GlyphStep {
    IImage* dest;
    const DrawBand* band;
    BlendMode mode;
    int64_t& penX;
    int64_t& penY;
    uint32_t pixel;
    uint8_t opacity;
};

// Places one glyph at the pen, advances the pen (also when the glyph draws
// nothing) and draws the part of the glyph inside the band and its coverage.
void drawGlyphScalar(const GlyphStep& step, const GlyphData& glyph);

}  // namespace tavrin
