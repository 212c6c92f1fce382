/*
 * Predicts, channel by channel, what a blend draw leaves in an image, so that tests can compare a
 * kernel's output with it. The ref functions hold the arithmetic in two roundings: a scalar form
 * that divides once, and a vector form that truncates each term or scales by 258/65536. expectDraw
 * captures the destination and clips the rectangle to it. For the SIMD set it asks columnForms for
 * each row's aligned span, then rewrites each covered pixel with referencePixel. matches then
 * compares the image with that grid under a mask.
 */
#include <algorithm>
#include <sstream>

#include "kit/kit.h"

namespace tavrin::kit {
namespace ref {

// Stretches 0..255 onto 0..256 so that 255 gives full weight: 255*129/128 = 256, 128 gives 129,
// and 0 stays 0.
uint32_t weight256(uint32_t x) { return x * 129 / 128; }

uint32_t combinedWeightScalar(uint32_t a, uint32_t alpha256) { return weight256((a * alpha256 / 256) % 256); }

// Rounds differently from the scalar form: a = 255 and alpha256 = 128 give 255*128*258/65536 = 128
// here, but weight256(127) = 127 there.
uint32_t combinedWeightVector(uint32_t a, uint32_t alpha256) { return a * alpha256 * 258 / 65536; }

uint32_t lerpScalar(uint32_t d, uint32_t s, uint32_t w) { return (d * (256 - w) + s * w) / 256; }

// Truncates each term on its own, so it can fall one below lerpScalar: d = s = 1 with w = 128
// gives 0 here and 1 there.
uint32_t lerpVector(uint32_t d, uint32_t s, uint32_t w) { return s * w / 256 + d * (256 - w) / 256; }

uint32_t lerpEven(uint32_t d, uint32_t s, uint32_t alpha256) {
    const uint32_t h = alpha256 / 2;
    return (d * (128 - h) + s * h) / 128;
}

// For odd alpha256 = 2h+1, the spare half step is shared out as the rounded mean of d and s, so d
// weighs 127.5-h and s weighs h+0.5 in 128ths: alpha256 = 129, d = 0, s = 255 gives (16320 +
// 128)/128 = 128.
uint32_t lerpOdd(uint32_t d, uint32_t s, uint32_t alpha256) {
    const uint32_t h = alpha256 / 2;
    return (d * (127 - h) + s * h + (d + s + 1) / 2) / 128;
}

uint32_t blend(BlendMode mode, uint32_t s, uint32_t d) {
    switch (mode) {
        case Normal: return s;
        case Add: return std::min(255u, d + s);
        case Subtract: return d > s ? d - s : 0;
        case Multiply: return weight256(s) * d / 256;
        case InverseMultiply: return weight256(255 - s) * (255 - d) / 256;
    }
    return d;
}

}  // namespace ref

namespace {

uint32_t channel(uint32_t pixel, int index) { return (pixel >> (8 * index)) & 0xFF; }

}  // namespace

uint32_t expandSource(PixelFormat format, const unsigned char* p) {
    switch (format) {
        // Gray is copied into all three colour bytes; only GrayAlpha16, Bgra32 and Bgrx32 set the
        // fourth byte.
        case Gray8: return p[0] * 0x010101u;
        case Bgr24: return p[0] | (p[1] << 8) | (p[2] << 16);
        case GrayAlpha16: return p[0] * 0x010101u | (uint32_t{p[1]} << 24);
        case Bgra32:
        case Bgrx32: return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
    }
    return 0;
}

int referenceWeight(const PixelRule& rule, uint8_t a, Form form) {
    if (rule.perPixelWeight) {
        if (rule.alpha256 == 256) return static_cast<int>(ref::weight256(a));
        return static_cast<int>(form == Form::Scalar ? ref::combinedWeightScalar(a, rule.alpha256)
                                                     : ref::combinedWeightVector(a, rule.alpha256));
    }
    // -1 means no mixing, so the blend result replaces the channel outright.
    return rule.alpha256 == 256 ? -1 : rule.alpha256;
}

uint32_t referencePixel(const PixelRule& rule, uint32_t d, uint32_t s, uint8_t a, Form form) {
    const int w = referenceWeight(rule, a, form);
    uint32_t out = 0;
    // Only the three colour bytes are computed; the fourth byte of the result is left 0.
    for (int c = 0; c < 3; ++c) {
        const uint32_t dc = channel(d, c);
        const uint32_t r = ref::blend(rule.mode, channel(s, c), dc);
        uint32_t value;
        if (w < 0) {
            value = r;
        } else if (form == Form::Scalar) {
            value = ref::lerpScalar(dc, r, static_cast<uint32_t>(w));
        } else if (!rule.perPixelWeight && rule.bodyLerp == BodyLerp::Pairs) {
            // A uniform weight with the Pairs body lerp uses the halved-alpha arithmetic, picked
            // by whether alpha256 is even.
            value = rule.alpha256 % 2 == 0 ? ref::lerpEven(dc, r, rule.alpha256) : ref::lerpOdd(dc, r, rule.alpha256);
        } else {
            value = ref::lerpVector(dc, r, static_cast<uint32_t>(w));
        }
        out |= value << (8 * c);
    }
    return out;
}

ColumnForms columnForms(const void* rowStart, int left, int right) {
    if (right - left < 8) return ColumnForms{right, right};
    int alignedX = left;
    while ((reinterpret_cast<uintptr_t>(rowStart) + 4 * static_cast<intptr_t>(alignedX)) % 16 != 0) ++alignedX;
    const int bodyPixels = (right - alignedX) / 8 * 8;
    return ColumnForms{alignedX, alignedX + bodyPixels};
}

PixelGrid capture(const GuardedImage& image) {
    PixelGrid grid;
    grid.width = image.getWidth();
    grid.height = image.getHeight();
    grid.pixels.resize(static_cast<size_t>(grid.width) * grid.height);
    for (int y = 0; y < grid.height; ++y) {
        for (int x = 0; x < grid.width; ++x) grid.at(x, y) = image.pixel32(x, y);
    }
    return grid;
}

PixelGrid expectDraw(const GuardedImage& dest, const Rect& rect, const PixelRule& rule, const SampleAt& sample,
                     KernelSet set) {
    PixelGrid grid = capture(dest);
    const int left = std::max(rect.left, 0);
    const int top = std::max(rect.top, 0);
    const int right = std::min(rect.right, grid.width);
    const int bottom = std::min(rect.bottom, grid.height);
    for (int y = top; y < bottom; ++y) {
        // The span depends on each row's own address, so it is worked out row by row.
        const ColumnForms forms = set == KernelSet::Simd ? columnForms(dest.row(y), left, right)
                                                         : ColumnForms{right, right};
        for (int x = left; x < right; ++x) {
            const Sample at = sample(x, y);
            grid.at(x, y) = referencePixel(rule, grid.at(x, y), at.s, at.a, forms.at(x));
        }
    }
    return grid;
}

::testing::AssertionResult matches(const GuardedImage& dest, const PixelGrid& expected, uint32_t mask) {
    std::ostringstream failures;
    int count = 0;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            const uint32_t actual = dest.pixel32(x, y);
            if (((actual ^ expected.at(x, y)) & mask) == 0) continue;
            // Every differing pixel is counted, but only the first 8 are listed.
            if (count++ < 8) {
                failures << " (" << x << ", " << y << "): got 0x" << std::hex << (actual & mask) << " want 0x"
                         << (expected.at(x, y) & mask) << std::dec << ";";
            }
        }
    }
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " pixels differ:" << failures.str();
}

}  // namespace tavrin::kit
