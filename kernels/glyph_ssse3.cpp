/*
 * Builds the SSSE3 glyph kernels. Each glyphKernel instance runs drawGlyphPixels with a
 * single-pshufb fetch that widens four coverage bytes into four 32-bit lanes. Ssse3Family hands
 * these instances to drawGlyph through drawGlyphSsse3. drawTextSsse3 passes that per-glyph step to
 * drawTextRun for a whole run.
 */
#include <tmmintrin.h>

#include "kernels/dispatch.h"
#include "kernels/text_run.h"
#include "kernels/vector_ssse3.h"

namespace tavrin {
namespace {

// One unaligned 16-byte load and one pshufb: four coverage bytes to four lanes.
// Reads 12 bytes past the four it uses.
struct ShuffleFetch {
    static __m128i lanes(const unsigned char* q) {
        // An index of -1 has its high bit set, so pshufb zeroes that byte. Source byte k lands in
        // byte 4k, and the other three bytes of each lane are zero. For example, coverage bytes 10
        // 20 30 40 become the lanes 10, 20, 30 and 40.
        const __m128i spread = _mm_setr_epi8(0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1);
        return _mm_shuffle_epi8(loadUnaligned(q), spread);
    }
};

// The family type given to drawGlyph. Its kernel template forwards its arguments unchanged to
// glyphKernel of the same mode and opacity class.
struct Ssse3Family {
    template <BlendMode M, OpacityClass O>
    static void kernel(IImage* dest, const Rect& rect, IImage* coverage, const Point& coveragePoint, uint32_t pixel,
                       int32_t alpha256) {
        glyphKernel<M, O>(dest, rect, coverage, coveragePoint, pixel, alpha256);
    }
};

}  // namespace

template <BlendMode M, OpacityClass O>
void glyphKernel(IImage* dest, const Rect& rect, IImage* coverage, const Point& coveragePoint, uint32_t pixel,
                 int32_t alpha256) {
    drawGlyphPixels<M, O, ShuffleFetch>(dest, rect, coverage, coveragePoint, pixel, alpha256);
}

// Explicit instantiations of the Translucent and Opaque members for each mode listed below. Other
// units can link against glyphKernel without seeing its template definition.
#define TAVRIN_GLYPH_MEMBERS(M)                                                                         \
    template void glyphKernel<M, Translucent>(IImage*, const Rect&, IImage*, const Point&, uint32_t, int32_t); \
    template void glyphKernel<M, Opaque>(IImage*, const Rect&, IImage*, const Point&, uint32_t, int32_t);

TAVRIN_GLYPH_MEMBERS(Normal)
TAVRIN_GLYPH_MEMBERS(Add)
TAVRIN_GLYPH_MEMBERS(Subtract)
TAVRIN_GLYPH_MEMBERS(Multiply)
TAVRIN_GLYPH_MEMBERS(InverseMultiply)

#undef TAVRIN_GLYPH_MEMBERS

void drawGlyphSsse3(const GlyphRunState& state, const GlyphData& glyph) { drawGlyph<Ssse3Family>(state, glyph); }

// drawTextRun walks the glyphs, and this function only supplies drawGlyphSsse3 as the per-glyph
// step.
void drawTextSsse3(IImage* dest, const DrawBand* band, BlendMode mode, const Point& pen, const GlyphData* glyphs,
                   uint32_t count, const Color& color, uint8_t opacity) {
    drawTextRun(drawGlyphSsse3, dest, band, mode, pen, glyphs, count, color, opacity);
}

}  // namespace tavrin
