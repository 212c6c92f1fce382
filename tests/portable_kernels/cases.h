// Shared by the portable kernel tests.
#pragma once

#include <cstdint>

#include "kit/kit.h"

namespace tavrin::portable_test {

// Row widths around the groups of eight pixels.
inline constexpr int kRowWidths[] = {1, 7, 8, 9, 13, 15, 16, 17, 21};
inline constexpr BlendMode kModes[] = {Normal, Add, Subtract, Multiply, InverseMultiply};
inline constexpr PixelFormat kFormats[] = {Gray8, Bgr24, GrayAlpha16, Bgra32, Bgrx32};

inline bool hasAlpha(PixelFormat format) { return format == GrayAlpha16 || format == Bgra32; }

inline uint32_t channel(uint32_t pixel, int index) { return (pixel >> (8 * index)) & 0xFFu; }

inline uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

}  // namespace tavrin::portable_test
