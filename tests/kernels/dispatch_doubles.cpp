/*
 * Stands in for the dispatchers and for runFillRectKernel: each call is appended as a Call record
 * to the shared calls vector, and nothing is drawn or locked. Four helpers (text, blit, stretch,
 * transition) fill only the fields that kind of call carries and leave the rest at the defaults
 * declared in Call. TAVRIN_SIMD decides whether the Ssse3 and Sse2 twins or the Scalar forms are
 * defined, and each passes its own name so a test can tell which one the entry chose. Nothing here
 * clears calls, so tests must clear it before the calls they inspect.
 */
#include "dispatch_doubles.h"

namespace tavrin {
namespace doubles {

// Only ever appended to here, in call order. Indices in a test count from its last clear.
std::vector<Call> calls;

namespace {

// The colour is ignored, and the glyph pointer and count are stored as given without being read,
// so any pointer value may be passed.
void text(const char* name, IImage* dest, const DrawBand* band, BlendMode mode, const Point& pen,
          const GlyphData* glyphs, uint32_t count, const Color&, uint8_t opacity) {
    Call call;
    call.name = name;
    call.dest = dest;
    call.band = band;
    call.mode = mode;
    call.point = pen;
    call.glyphs = glyphs;
    call.count = count;
    call.opacity = opacity;
    calls.push_back(call);
}

// The source point is stored in point, the same field text uses for the pen.
void blit(const char* name, IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst,
          const Point& srcPoint, IImage* source, uint8_t opacity) {
    Call call;
    call.name = name;
    call.dest = dest;
    call.band = band;
    call.mode = mode;
    call.rect = dst;
    call.point = srcPoint;
    call.source = source;
    call.opacity = opacity;
    calls.push_back(call);
}

// The destination rectangle goes in rect and the source rectangle in src. smooth is stored
// unchanged.
void stretch(const char* name, IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst, const Rect& src,
             IImage* source, uint8_t opacity, int32_t smooth) {
    Call call;
    call.name = name;
    call.dest = dest;
    call.band = band;
    call.mode = mode;
    call.rect = dst;
    call.src = src;
    call.source = source;
    call.opacity = opacity;
    call.smooth = smooth;
    calls.push_back(call);
}

// Progress is stored in the opacity field and the incoming image in source. band and mode are not
// set, so they stay nullptr and 0.
void transition(const char* name, IImage* dest, const Rect& dst, IImage* incoming, const Point& srcPoint,
                IImage* mask, const Point& maskPoint, uint8_t softness, uint8_t progress) {
    Call call;
    call.name = name;
    call.dest = dest;
    call.rect = dst;
    call.source = incoming;
    call.point = srcPoint;
    call.mask = mask;
    call.maskPoint = maskPoint;
    call.softness = softness;
    call.opacity = progress;
    calls.push_back(call);
}

}  // namespace
}  // namespace doubles

using namespace doubles;

// Defined in both builds under one name. It records the colour as already sorted by the caller:
// class, packed pixel, colour alpha and weight.
void runFillRectKernel(IImage* dest, const Rect& rect, BlendMode mode, ColorClass colorClass, uint32_t pixel,
                       uint8_t colorAlpha, int32_t alpha256) {
    Call call;
    call.name = "runFillRectKernel";
    call.dest = dest;
    call.rect = rect;
    call.mode = mode;
    call.colorClass = colorClass;
    call.pixel = pixel;
    call.colorAlpha = colorAlpha;
    call.alpha256 = alpha256;
    calls.push_back(call);
}

#if TAVRIN_SIMD
// Each twin below differs only in the name it records.
void drawTextSsse3(IImage* d, const DrawBand* b, BlendMode m, const Point& p, const GlyphData* g, uint32_t n,
                   const Color& c, uint8_t o) {
    text("drawTextSsse3", d, b, m, p, g, n, c, o);
}
void drawTextSse2(IImage* d, const DrawBand* b, BlendMode m, const Point& p, const GlyphData* g, uint32_t n,
                  const Color& c, uint8_t o) {
    text("drawTextSse2", d, b, m, p, g, n, c, o);
}
void blitImageSsse3(IImage* d, const DrawBand* b, BlendMode m, const Rect& r, const Point& p, IImage* s, uint8_t o) {
    blit("blitImageSsse3", d, b, m, r, p, s, o);
}
void blitImageSse2(IImage* d, const DrawBand* b, BlendMode m, const Rect& r, const Point& p, IImage* s, uint8_t o) {
    blit("blitImageSse2", d, b, m, r, p, s, o);
}
void stretchImageSsse3(IImage* d, const DrawBand* b, BlendMode m, const Rect& r, const Rect& src, IImage* s,
                       uint8_t o, int32_t smooth) {
    stretch("stretchImageSsse3", d, b, m, r, src, s, o, smooth);
}
void stretchImageSse2(IImage* d, const DrawBand* b, BlendMode m, const Rect& r, const Rect& src, IImage* s,
                      uint8_t o, int32_t smooth) {
    stretch("stretchImageSse2", d, b, m, r, src, s, o, smooth);
}
void drawTransitionSsse3(IImage* d, const Rect& r, IImage* in, const Point& p, IImage* mask, const Point& mp,
                         uint8_t softness, uint8_t progress) {
    transition("drawTransitionSsse3", d, r, in, p, mask, mp, softness, progress);
}
void drawTransitionSse2(IImage* d, const Rect& r, IImage* in, const Point& p, IImage* mask, const Point& mp,
                        uint8_t softness, uint8_t progress) {
    transition("drawTransitionSse2", d, r, in, p, mask, mp, softness, progress);
}
#else
// The portable build defines only these Scalar forms, so entry tests there expect the suffix
// Scalar.
void drawTextScalar(IImage* d, const DrawBand* b, BlendMode m, const Point& p, const GlyphData* g, uint32_t n,
                    const Color& c, uint8_t o) {
    text("drawTextScalar", d, b, m, p, g, n, c, o);
}
void blitImageScalar(IImage* d, const DrawBand* b, BlendMode m, const Rect& r, const Point& p, IImage* s, uint8_t o) {
    blit("blitImageScalar", d, b, m, r, p, s, o);
}
void stretchImageScalar(IImage* d, const DrawBand* b, BlendMode m, const Rect& r, const Rect& src, IImage* s,
                        uint8_t o, int32_t smooth) {
    stretch("stretchImageScalar", d, b, m, r, src, s, o, smooth);
}
void drawTransitionScalar(IImage* d, const Rect& r, IImage* in, const Point& p, IImage* mask, const Point& mp,
                          uint8_t softness, uint8_t progress) {
    transition("drawTransitionScalar", d, r, in, p, mask, mp, softness, progress);
}
#endif

}  // namespace tavrin
