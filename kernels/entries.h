// The six draw entries: the only way the rest of the system changes pixels.
// None reports an error; a call that cannot change a pixel draws nothing, and
// rectangles whose left exceeds their right (or top their bottom) count as
// empty. Destinations are 32-bit images.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "kernels/records.h"

namespace tavrin {

struct GlyphData;

// Fills dst (moved and clipped by band when given) with one colour in mode at opacity.
void fillRect(IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst, const Color& color,
              uint8_t opacity);

// Draws count glyphs from the pen position, each tinted with color.
void drawText(IImage* dest, const DrawBand* band, BlendMode mode, const Point& pen, const GlyphData* glyphs,
              uint32_t count, const Color& color, uint8_t opacity);

// Draws the src rectangle of source into dst: at its own size when the sizes
// agree, else scaled (smooth 0: nearest, otherwise bilinear).
void drawImage(IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst, const Rect& src, IImage* source,
               uint8_t opacity, int32_t smooth);

// Draws source at its own size, srcPoint landing on dst's top-left corner.
void blitImage(IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst, const Point& srcPoint,
               IImage* source, uint8_t opacity);

// Copies 32-bit pixels of source unchanged, srcPoint landing on dst's top-left corner.
void copyImage(IImage* dest, const Rect& dst, const Point& srcPoint, IImage* source);

// Composes incoming over dest through mask, by progress (0: nothing, 255: incoming alone).
void drawTransition(IImage* dest, const Rect& dst, IImage* incoming, const Point& srcPoint, IImage* mask,
                    const Point& maskPoint, uint8_t softness, uint8_t progress);

}  // namespace tavrin
