/*
 * SSE2 glyph family. ByteFetch gives drawGlyphPixels its coverage lanes. Sse2Family lets drawGlyph
 * reach glyphKernelSse2. drawTextSse2 runs drawTextRun with drawGlyphSse2 for each glyph.
 */
#include <emmintrin.h>

#include "kernels/dispatch.h"
#include "kernels/text_run.h"

namespace tavrin {
namespace {

// The four coverage bytes loaded one at a time and put into lanes with movd
// and punpckldq; nothing past them is read.
struct ByteFetch {
    // Each byte is zero-extended into its own 32-bit lane, with q[0] in the lowest lane. Exactly
    // four bytes are read, so coverage images need no readable slack after their last row.
    static __m128i lanes(const unsigned char* q) {
        const __m128i low = _mm_unpacklo_epi32(_mm_cvtsi32_si128(q[0]), _mm_cvtsi32_si128(q[1]));
        const __m128i high = _mm_unpacklo_epi32(_mm_cvtsi32_si128(q[2]), _mm_cvtsi32_si128(q[3]));
        return _mm_unpacklo_epi64(low, high);
    }
};

// drawGlyph calls kernel<M, O> through this type to reach the SSE2 members.
struct Sse2Family {
    template <BlendMode M, OpacityClass O>
    static void kernel(IImage* dest, const Rect& rect, IImage* coverage, const Point& coveragePoint, uint32_t pixel,
                       int32_t alpha256) {
        glyphKernelSse2<M, O>(dest, rect, coverage, coveragePoint, pixel, alpha256);
    }
};

}  // namespace

template <BlendMode M, OpacityClass O>
void glyphKernelSse2(IImage* dest, const Rect& rect, IImage* coverage, const Point& coveragePoint,
                     uint32_t pixel, int32_t alpha256) {
    drawGlyphPixels<M, O, ByteFetch>(dest, rect, coverage, coveragePoint, pixel, alpha256);
}

// Instantiates both opacity classes of a mode, ten members in all, since the template is defined
// only in this file.
#define TAVRIN_GLYPH_MEMBERS(M)                                                                                \
    template void glyphKernelSse2<M, Translucent>(IImage*, const Rect&, IImage*, const Point&, uint32_t, int32_t); \
    template void glyphKernelSse2<M, Opaque>(IImage*, const Rect&, IImage*, const Point&, uint32_t, int32_t);

TAVRIN_GLYPH_MEMBERS(Normal)
TAVRIN_GLYPH_MEMBERS(Add)
TAVRIN_GLYPH_MEMBERS(Subtract)
TAVRIN_GLYPH_MEMBERS(Multiply)
TAVRIN_GLYPH_MEMBERS(InverseMultiply)

#undef TAVRIN_GLYPH_MEMBERS

void drawGlyphSse2(const GlyphRunState& state, const GlyphData& glyph) { drawGlyph<Sse2Family>(state, glyph); }

void drawTextSse2(IImage* dest, const DrawBand* band, BlendMode mode, const Point& pen, const GlyphData* glyphs,
                  uint32_t count, const Color& color, uint8_t opacity) {
    drawTextRun(drawGlyphSse2, dest, band, mode, pen, glyphs, count, color, opacity);
}

}  // namespace tavrin
