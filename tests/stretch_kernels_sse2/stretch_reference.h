// A per-pixel reference of the SSE2 scaled-image kernels, written from their
// formulas one byte at a time, and the calls of the fifty members by
// (mode, opacity byte, format).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "image/image.h"
#include "kernels/records.h"
#include "kit/kit.h"

namespace tavrin::stretch_test {

struct Draw {
    BlendMode mode;
    PixelFormat format;
    uint8_t opacity;   // 1..255; 255 takes the Opaque member
    int32_t smooth;    // 0: Nearest, any other value: Bilinear
    Rect dst;          // full destination rectangle
    Rect clipped;      // its band-clipped part
    Rect src;
};

// The vector bodies read at most 6 bytes past the last pixel they use; the
// random sources keep exactly that many readable bytes after their last row.
inline constexpr size_t kStretchSpare = 6;

std::string describe(const Draw& draw);

// One random draw with its images: the destination rectangle may overhang
// the destination's edges, the clip is often a band of it, and the source
// rectangle often ends at the source image's last byte before the guard.
struct StretchCaseImages {
    Draw draw;
    std::unique_ptr<kit::GuardedImage> dest;
    std::unique_ptr<kit::GuardedImage> source;
};

// spare: readable bytes after the source's last row.
StretchCaseImages randomStretchCase(kit::CaseGenerator& gen, std::optional<PixelFormat> format = std::nullopt,
                                    size_t spare = kStretchSpare);

// Calls stretchKernelSse2<mode, class, format> as the dispatcher would: Opaque
// with 256, Translucent with alpha256 or an even or odd OpacityWeights record.
void drawSse2(const Draw& draw, IImage* dest, IImage* source);

// How a destination pixel is sampled. LastRowHead: a head pixel of a split
// bilinear row on the last source row, which takes the nearest pixel.
enum class Path { Nearest, Full, Horizontal, Vertical, LastRowHead };

// One drawn pixel: where it is, what it samples and in which form.
struct PixelVisit {
    int x;
    int y;
    Path path;
    kit::Form form;
    int column;     // source column c and row r
    int row;
    uint32_t fx;
    uint32_t fy;
};

// Visits every pixel the draw writes, row by row, left to right.
void forEachDrawnPixel(const Draw& draw, const kit::GuardedImage& dest,
                       const std::function<void(const PixelVisit&)>& visit);

// The destination after draw, predicted from its pixels now (all four bytes).
kit::PixelGrid expectStretch(const Draw& draw, const kit::GuardedImage& dest, const kit::GuardedImage& source);

}  // namespace tavrin::stretch_test
