// The dispatchers behind the draw entries. Each resolves the blend mode,
// opacity class and source format of one call once and runs exactly one kernel
// instance. The SIMD builds have an SSSE3 and an SSE2 twin of each (chosen by
// g_hasSsse3), the portable builds one scalar dispatcher.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "kernels/records.h"

namespace tavrin {

struct GlyphData;

// The colour class of a fill: ColorAlpha when a GrayAlpha or Rgba colour's
// alpha is not 255, OpaqueColor otherwise.
enum ColorClass : int32_t { ColorAlpha = 0, OpaqueColor = 1 };

// The leaf step of fillRect once every test has passed: runs the fill kernel
// member of (mode, colorClass, Opaque when alpha256 is 256 else Translucent)
// on rect (band-clipped, not yet clipped to dest). mode is 0..4, alpha256
// 1..256, colorAlpha 1..255 for ColorAlpha. The fillRectKernel family serves
// the SIMD builds, fillRectKernelScalar the portable builds.
void runFillRectKernel(IImage* dest, const Rect& rect, BlendMode mode, ColorClass colorClass, uint32_t pixel,
                       uint8_t colorAlpha, int32_t alpha256);

#if TAVRIN_SIMD

void drawTextSsse3(IImage* dest, const DrawBand* band, BlendMode mode, const Point& pen, const GlyphData* glyphs,
                   uint32_t count, const Color& color, uint8_t opacity);
void drawTextSse2(IImage* dest, const DrawBand* band, BlendMode mode, const Point& pen, const GlyphData* glyphs,
                  uint32_t count, const Color& color, uint8_t opacity);

void blitImageSsse3(IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst, const Point& srcPoint,
                    IImage* source, uint8_t opacity);
void blitImageSse2(IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst, const Point& srcPoint,
                   IImage* source, uint8_t opacity);

// src lies inside source and is not empty (drawImage makes sure of it).
void stretchImageSsse3(IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst, const Rect& src,
                       IImage* source, uint8_t opacity, int32_t smooth);
void stretchImageSse2(IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst, const Rect& src,
                      IImage* source, uint8_t opacity, int32_t smooth);

void drawTransitionSsse3(IImage* dest, const Rect& dst, IImage* incoming, const Point& srcPoint, IImage* mask,
                         const Point& maskPoint, uint8_t softness, uint8_t progress);
void drawTransitionSse2(IImage* dest, const Rect& dst, IImage* incoming, const Point& srcPoint, IImage* mask,
                        const Point& maskPoint, uint8_t softness, uint8_t progress);

#else

void drawTextScalar(IImage* dest, const DrawBand* band, BlendMode mode, const Point& pen, const GlyphData* glyphs,
                    uint32_t count, const Color& color, uint8_t opacity);

void blitImageScalar(IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst, const Point& srcPoint,
                     IImage* source, uint8_t opacity);

// src lies inside source and is not empty (drawImage makes sure of it).
void stretchImageScalar(IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst, const Rect& src,
                        IImage* source, uint8_t opacity, int32_t smooth);

void drawTransitionScalar(IImage* dest, const Rect& dst, IImage* incoming, const Point& srcPoint, IImage* mask,
                          const Point& maskPoint, uint8_t softness, uint8_t progress);

#endif

}  // namespace tavrin
