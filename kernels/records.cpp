#include "kernels/records.h"

#include <algorithm>

namespace tavrin {

uint32_t Color::toPixel() const {
    switch (kind) {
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
    if (isEmpty(a)) return a;
    if (isEmpty(b)) return b;
    if (a.left > b.right || a.right < b.left || a.top > b.bottom || a.bottom < b.top) return Rect{0, 0, 0, 0};
    return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

}  // namespace tavrin
