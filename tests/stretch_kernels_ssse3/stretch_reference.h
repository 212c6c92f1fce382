// The scaled draw written per pixel and per byte in plain C++, after the
// formulas of the SSSE3 scaled-image kernels: 16.16 positions from the full
// rectangle, Nearest and Bilinear sampling with their edge rules, the mode
// result and the class's weighting, all four bytes of every stored pixel.
#pragma once

#include <cstdint>

#include "kit/kit.h"

namespace tavrin::stretch_test {

struct StretchDraw {
    Rect fullDst;
    Rect src;
    Rect clippedDst;
    BlendMode mode;
    uint8_t opacity;   // 1..255
    int32_t smooth;
};

// The destination after a member of the SSSE3 set draws `draw` from source.
kit::PixelGrid expectStretch(const kit::GuardedImage& dest, const kit::GuardedImage& source, const StretchDraw& draw);

}  // namespace tavrin::stretch_test
