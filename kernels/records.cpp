/*
 * Implements the record helpers: colour packing and the rectangle rule. The 32-bit and 64-bit
 * intersections share one rule, narrowRect turns any out-of-range 64-bit rectangle into the empty
 * one, and applyBand and clipToSource chain widen, offsetWide, intersectWide and narrowRect so
 * that every move is taken in 64 bits.
 */
#include "kernels/records.h"

#include <algorithm>
#include <limits>

namespace tavrin {

uint32_t Color::toPixel() const {
    switch (kind) {
        // Gray repeats c0 in all three channels: c0 = 0x40 gives 0x00404040.
        case Gray: return (uint32_t{c0} << 16) | (uint32_t{c0} << 8) | c0;
        case Rgb: return (uint32_t{c0} << 16) | (uint32_t{c1} << 8) | c2;
        case GrayAlpha: return (uint32_t{c1} << 24) | (uint32_t{c0} << 16) | (uint32_t{c0} << 8) | c0;
        case Rgba: return (uint32_t{c3} << 24) | (uint32_t{c0} << 16) | (uint32_t{c1} << 8) | c2;
        default: return 0;
    }
}

uint8_t colorAlpha(const Color& color) {
    switch (color.kind) {
        case GrayAlpha: return color.c1;
        case Rgba: return color.c3;
        default: return 255;
    }
}

Rect intersectRect(const Rect& a, const Rect& b) {
    // An empty operand comes back unchanged rather than as {0, 0, 0, 0}, so an empty result can
    // keep nonzero coordinates; test it with isEmpty.
    if (isEmpty(a)) return a;
    if (isEmpty(b)) return b;
    // Rectangles that only touch (a.left == b.right) pass this test, and max/min then give a
    // zero-width, still empty, rectangle.
    if (a.left > b.right || a.right < b.left || a.top > b.bottom || a.bottom < b.top) return Rect{0, 0, 0, 0};
    return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

WideRect intersectWide(const WideRect& a, const WideRect& b) {
    if (a.left == a.right || a.top == a.bottom) return a;
    if (b.left == b.right || b.top == b.bottom) return b;
    if (a.left > b.right || a.right < b.left || a.top > b.bottom || a.bottom < b.top) return WideRect{0, 0, 0, 0};
    return WideRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
}

Rect narrowRect(const WideRect& r) {
    constexpr int64_t low = std::numeric_limits<int32_t>::min();
    constexpr int64_t high = std::numeric_limits<int32_t>::max();
    for (const int64_t v : {r.left, r.top, r.right, r.bottom}) {
        // One coordinate out of range empties the whole rectangle; nothing is clamped.
        if (v < low || v > high) return Rect{0, 0, 0, 0};
    }
    return Rect{static_cast<int32_t>(r.left), static_cast<int32_t>(r.top), static_cast<int32_t>(r.right),
                static_cast<int32_t>(r.bottom)};
}

Rect applyBand(const Rect& dst, const DrawBand* band, Rect* moved) {
    if (band == nullptr) {
        if (moved != nullptr) *moved = dst;
        return dst;
    }
    // A dst.left of INT32_MAX - 1 moved by offsetX 10 leaves 32 bits and narrows to empty.
    const Rect r = narrowRect(offsetWide(widen(dst), band->offsetX, band->offsetY));
    if (moved != nullptr) *moved = r;
    // An unrepresentable move came back as the empty rectangle.
    return intersectRect(r, band->clip);
}

SourceClip clipToSource(const Rect& rect, int64_t dx, int64_t dy, int32_t sourceWidth, int32_t sourceHeight) {
    // Example: rect {10, 10, 20, 20}, dx = -15, source width 8: columns -5..5 meet 0..8 as 0..5,
    // back to 15..20, with point.x 0.
    const WideRect inSource =
        intersectWide(offsetWide(widen(rect), dx, dy), WideRect{0, 0, sourceWidth, sourceHeight});
    // What pairs lies inside both rect and the source, so it fits in 32 bits;
    // anything else is empty.
    const Rect drawn = narrowRect(offsetWide(inSource, -dx, -dy));
    const Rect point = narrowRect(inSource);
    return SourceClip{drawn, Point{point.left, point.top}};
}

}  // namespace tavrin
