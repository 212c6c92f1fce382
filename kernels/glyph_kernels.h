// The glyph kernels and glyph steps of the SIMD builds. The SSSE3 family
// (glyphKernel) and the SSE2 family (glyphKernelSse2) give identical pixels;
// they differ only in how a body step fetches its coverage bytes.
#pragma once

#include <cstdint>

#include "image/font.h"
#include "image/image.h"
#include "kernels/records.h"

#if !TAVRIN_SIMD
#error "the SIMD glyph kernels belong to the SIMD builds only"
#endif

namespace tavrin {

// Blends pixel into rect (not yet clipped to dest) by the coverage byte of
// each pixel; coveragePoint is the coverage pixel under rect's top-left
// corner. Translucent members also weigh by alpha256 (1..255), Opaque members
// ignore it. The SSSE3 family reads up to 12 bytes past the last coverage byte
// it uses, so every coverage image it gets keeps 12 readable bytes after its
// last row.
template <BlendMode M, OpacityClass O>
void glyphKernel(IImage* dest, const Rect& rect, IImage* coverage, const Point& coveragePoint, uint32_t pixel,
                 int32_t alpha256);
template <BlendMode M, OpacityClass O>
void glyphKernelSse2(IImage* dest, const Rect& rect, IImage* coverage, const Point& coveragePoint,
                     uint32_t pixel, int32_t alpha256);

// What a text run hands its glyph step: the pen is the run's own copy, which
// every step advances.
struct GlyphRunState {
    IImage* dest;
    const DrawBand* band;
    BlendMode mode;
    int64_t& penX;
    int64_t& penY;
    uint32_t pixel;
    uint8_t opacity;
};

// Places one glyph at the pen, advances the pen (also for blank glyphs and
// glyphs that are not drawn), clips it and runs one kernel member.
void drawGlyphSsse3(const GlyphRunState& state, const GlyphData& glyph);
void drawGlyphSse2(const GlyphRunState& state, const GlyphData& glyph);

}  // namespace tavrin
