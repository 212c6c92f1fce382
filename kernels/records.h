// The plain records every drawing operation exchanges, and the rectangle rule.
#pragma once

#include <cstdint>

namespace tavrin {

// Half-open: columns left..right-1, rows top..bottom-1.
struct Rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

inline bool isEmpty(const Rect& r) { return r.left == r.right || r.top == r.bottom; }

struct Point {
    int32_t x;
    int32_t y;
};

enum ColorKind : int32_t { Gray = 0, Rgb = 1, GrayAlpha = 2, Rgba = 3 };

struct Color {
    ColorKind kind;
    uint8_t c0;
    uint8_t c1;
    uint8_t c2;
    uint8_t c3;

    // 0xAARRGGBB; the alpha byte is 0 for the kinds without alpha.
    uint32_t toPixel() const;
};

// c1 for GrayAlpha, c3 for Rgba, 255 otherwise.
uint8_t colorAlpha(const Color& color);

struct DrawBand {
    Rect clip;
    int32_t offsetX;
    int32_t offsetY;
};

enum BlendMode : int32_t { Normal = 0, Add = 1, Subtract = 2, Multiply = 3, InverseMultiply = 4 };

enum OpacityClass : int32_t { Opaque = 0, Translucent = 1, TranslucentEven = 2, TranslucentOdd = 3 };

// The weight of an opacity byte: 0..256, 255 → 256, 128 → 129.
inline uint32_t alpha256(uint8_t opacity) { return (static_cast<uint32_t>(opacity) * 129u) >> 7; }

Rect intersectRect(const Rect& a, const Rect& b);

inline Rect offsetRect(const Rect& r, int32_t dx, int32_t dy) {
    return Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// The moves of the rectangle rule (band offsets, source positions) are taken
// in 64 bits: coordinates near the 32-bit limits then neither overflow nor
// wrap around into a rectangle far from the one meant. Whatever reaches a
// kernel has been clipped back inside 32-bit coordinates first.
struct WideRect {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;
};

inline WideRect widen(const Rect& r) { return WideRect{r.left, r.top, r.right, r.bottom}; }

inline WideRect offsetWide(const WideRect& r, int64_t dx, int64_t dy) {
    return WideRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// intersectRect's rules in 64 bits.
WideRect intersectWide(const WideRect& a, const WideRect& b);

// r when all four coordinates fit in 32 bits; otherwise the empty {0, 0, 0, 0}.
Rect narrowRect(const WideRect& r);

// Moves a screen rectangle into the band image's coordinates and clips it to
// the band. `moved` receives the whole moved rectangle: source positions and
// scaling are taken from it, so clipping never shifts the source. Without a
// band both are dst itself. An empty result means there is nothing to draw.
// A moved rectangle that leaves 32-bit coordinates is not drawn at all, even
// where part of it would overlap the clip: its source positions and scaling
// could not be taken from it.
Rect applyBand(const Rect& dst, const DrawBand* band, Rect* moved);

// Where a draw pairs destination pixel (x, y) with pixel (x + dx, y + dy) of a
// source of the given size: the part of rect whose source pixels exist, and
// the source pixel of its top-left corner. Empty when nothing pairs.
struct SourceClip {
    Rect rect;
    Point point;
};
SourceClip clipToSource(const Rect& rect, int64_t dx, int64_t dy, int32_t sourceWidth, int32_t sourceHeight);

}  // namespace tavrin
