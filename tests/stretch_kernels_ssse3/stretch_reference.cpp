/*
 * Computes, per pixel and per byte, the destination an SSSE3 scaled-image kernel should leave.
 * expectStretch clips the draw, derives 16.16 steps, then for each destination pixel finds its
 * source position, samples it by the Nearest or Bilinear rules, applies the blend mode with
 * modeByte and weights the result against the old destination. The weighting formula depends on
 * whether kit::columnForms puts the column in the vector or scalar part of the row, so the
 * expectation follows the kernel's split of each row.
 */
#include "stretch_reference.h"

#include <algorithm>

namespace tavrin::stretch_test {
namespace {

using kit::Form;

uint32_t byteOf(uint32_t pixel, int k) { return (pixel >> (8 * k)) & 0xFF; }

// Per-byte blend with a 6-bit fraction f in 0..63; for bytes 100 and 200 with f 32: (100*32 +
// 200*32) / 64 = 150.
uint32_t lerp64(uint32_t p, uint32_t q, uint32_t f) {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) out |= ((byteOf(p, k) * (64 - f) + byteOf(q, k) * f) / 64) << (8 * k);
    return out;
}

bool hasAlpha(PixelFormat f) { return f == GrayAlpha16 || f == Bgra32; }

struct Geometry {
    uint32_t stepX;
    uint32_t stepY;
    uint32_t srcWidth;
};

// 16.16 source column of destination column x, measured from fullDst.left; for a 100-wide source
// over a 200-wide fullDst, stepX is 32768, so x - left = 3 gives 98304 plus src.left << 16: column
// src.left + 1 with fraction bits 32.
uint32_t positionX(const StretchDraw& draw, const Geometry& g, int x) {
    return static_cast<uint32_t>((uint64_t{static_cast<uint32_t>(x) - static_cast<uint32_t>(draw.fullDst.left)} *
                                      g.stepX +
                                  (uint64_t{static_cast<uint32_t>(draw.src.left)} << 16)) &
                                 0xFFFFFFFFu);
}

uint32_t positionY(const StretchDraw& draw, const Geometry& g, int y) {
    return static_cast<uint32_t>((uint64_t{static_cast<uint32_t>(y) - static_cast<uint32_t>(draw.fullDst.top)} *
                                      g.stepY +
                                  (uint64_t{static_cast<uint32_t>(draw.src.top)} << 16)) &
                                 0xFFFFFFFFu);
}

// Byte k of the mode result; the fourth byte follows the path's form.
uint32_t modeByte(BlendMode mode, uint32_t s, uint32_t d, int k, Form form) {
    // The three colour bytes go through kit::ref::blend; only the fourth byte depends on the form.
    if (k < 3) return kit::ref::blend(mode, s, d);
    switch (mode) {
        case Normal: return s;
        // Vector form saturates at 255 and scalar form wraps, e.g. 200 + 100 gives 255 or 44.
        case Add: return form == Form::Vector ? std::min(255u, d + s) : (d + s) & 0xFF;
        case Subtract: return form == Form::Vector ? (d > s ? d - s : 0) : (d - s) & 0xFF;
        default: return 0;
    }
}

}  // namespace

kit::PixelGrid expectStretch(const kit::GuardedImage& dest, const kit::GuardedImage& source, const StretchDraw& draw) {
    kit::PixelGrid grid = kit::capture(dest);
    const PixelFormat format = source.getFormat();
    // Draws only where the grid, clippedDst and fullDst overlap; an empty overlap returns the
    // captured destination unchanged.
    const int left = std::max({0, draw.clippedDst.left, draw.fullDst.left});
    const int top = std::max({0, draw.clippedDst.top, draw.fullDst.top});
    const int right = std::min({grid.width, draw.clippedDst.right, draw.fullDst.right});
    const int bottom = std::min({grid.height, draw.clippedDst.bottom, draw.fullDst.bottom});
    if (left >= right || top >= bottom) return grid;

    Geometry g;
    g.srcWidth = static_cast<uint32_t>(draw.src.right - draw.src.left);
    const auto span = [](int32_t low, int32_t high) {
        return static_cast<uint32_t>(high) - static_cast<uint32_t>(low);
    };
    // The fullDst width and height are divisors here, so fullDst must not be empty in either
    // direction.
    g.stepX = static_cast<uint32_t>((uint64_t{g.srcWidth} << 16) / span(draw.fullDst.left, draw.fullDst.right));
    g.stepY = static_cast<uint32_t>((uint64_t{span(draw.src.top, draw.src.bottom)} << 16) /
                                    span(draw.fullDst.top, draw.fullDst.bottom));
    const bool bilinear = draw.smooth != 0;
    // First column whose sample lies on the last source column.
    int edgeX = right;
    // Finds the first column whose sample has no source column to its right; from there on
    // Bilinear blends only vertically.
    if (bilinear) {
        for (int x = left; x < right; ++x) {
            const uint32_t relative = positionX(draw, g, x) - (static_cast<uint32_t>(draw.src.left) << 16);
            if ((relative >> 16) + 1 >= g.srcWidth) {
                edgeX = x;
                break;
            }
        }
    }
    const int alpha = static_cast<int>(kit::ref::weight256(draw.opacity));
    // On the last source row InverseMultiply samples the unaligned head of a wide run by Nearest.
    const bool nearestHeadOnLastRow = draw.mode == InverseMultiply;
    const auto pixel = [&](uint32_t column, uint32_t row) {
        return kit::expandSource(format, source.at(static_cast<int>(column), static_cast<int>(row)));
    };

    for (int y = top; y < bottom; ++y) {
        const uint32_t posY = positionY(draw, g, y);
        const uint32_t r = posY >> 16;
        // Top six bits of the 16-bit fraction, matching lerp64's 0..63 range.
        const uint32_t fy = (posY >> 10) & 63;
        // The last source row has no row below, so Bilinear blends only across.
        const bool lastRow = r + 1 == static_cast<uint32_t>(draw.src.bottom);
        // Forms are found only up to edgeX in Bilinear; later columns count as Scalar.
        const int end = bilinear ? edgeX : right;
        const kit::ColumnForms forms = kit::columnForms(dest.row(y), left, end);
        const bool wide = end - left > 7;
        for (int x = left; x < right; ++x) {
            const uint32_t posX = positionX(draw, g, x);
            const uint32_t c = posX >> 16;
            const uint32_t fx = (posX >> 10) & 63;
            const Form form = x < end ? forms.at(x) : Form::Scalar;
            uint32_t s;
            if (!bilinear) {
                s = pixel(c, r);
                // The Nearest body takes the 4 bytes starting at a Bgr24 pixel.
                if (format == Bgr24 && form == Form::Vector) {
                    // Fourth byte read past the three Bgr24 bytes, as the vector load takes it.
                    s |= uint32_t{source.at(static_cast<int>(c), static_cast<int>(r))[3]} << 24;
                }
            } else if (x >= edgeX) {
                s = lastRow ? pixel(c, r) : lerp64(pixel(c, r), pixel(c, r + 1), fy);
            } else if (lastRow) {
                const bool head = wide && x < forms.alignedX;
                s = head && nearestHeadOnLastRow ? pixel(c, r) : lerp64(pixel(c, r), pixel(c + 1, r), fx);
            } else {
                s = lerp64(lerp64(pixel(c, r), pixel(c + 1, r), fx), lerp64(pixel(c, r + 1), pixel(c + 1, r + 1), fx),
                           fy);
            }
            const uint32_t d = grid.at(x, y);
            const uint8_t a = static_cast<uint8_t>(s >> 24);
            uint32_t out = 0;
            for (int k = 0; k < 4; ++k) {
                const uint32_t sk = byteOf(s, k);
                const uint32_t dk = byteOf(d, k);
                const uint32_t rk = modeByte(draw.mode, sk, dk, k, form);
                uint32_t value;
                // Full opacity with no source alpha stores the mode result directly.
                if (alpha == 256 && !hasAlpha(format)) {
                    value = rk;
                } else if (form == Form::Scalar) {
                    const uint32_t alphaWeight = static_cast<uint32_t>(alpha);
                    const uint32_t w = !hasAlpha(format) ? alphaWeight
                                       : alpha == 256     ? kit::ref::weight256(a)
                                                          : kit::ref::combinedWeightScalar(a, alphaWeight);
                    // Scalar form writes the fourth byte as 0.
                    value = k < 3 ? kit::ref::lerpScalar(dk, rk, w) : 0;
                } else if (hasAlpha(format)) {
                    const uint32_t w = alpha == 256 ? kit::ref::weight256(a)
                                                    : kit::ref::combinedWeightVector(a, static_cast<uint32_t>(alpha));
                    value = kit::ref::lerpVector(dk, rk, w);
                } else if (alpha % 2 == 0) {
                    value = kit::ref::lerpEven(dk, rk, static_cast<uint32_t>(alpha));
                } else {
                    value = kit::ref::lerpOdd(dk, rk, static_cast<uint32_t>(alpha));
                }
                out |= value << (8 * k);
            }
            grid.at(x, y) = out;
        }
    }
    return grid;
}

}  // namespace tavrin::stretch_test
