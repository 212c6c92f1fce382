// The SSSE3 scaled-image kernels against the per-pixel reference, reached
// through stretchImageSsse3 and, for the rectangles no dispatcher passes,
// called directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "kernels/dispatch.h"
#include "kernels/stretch.h"
#include "kernels/stretch/stretch_frame.h"
#include "kit/kit.h"
#include "stretch_reference.h"

namespace tavrin {
namespace {

using kit::GuardedImage;
using kit::GuardedLayout;
using stretch_test::StretchDraw;

// The most any member may read past the last row of its source.
constexpr size_t kAllowedOverRead = 7;
constexpr uint32_t kAllBytes = 0xFFFFFFFF;

class StretchSsse3 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!__builtin_cpu_supports("ssse3")) GTEST_SKIP() << "the processor has no SSSE3";
    }
};

std::unique_ptr<GuardedImage> makeSource(kit::CaseGenerator& gen, PixelFormat format, int width, int height,
                                         Rect* src) {
    const bool lastAtEnd = gen.chance(50);
    const int extraLeft = gen.chance(50) ? 0 : gen.uniform(1, 4);
    const int extraTop = gen.chance(50) ? 0 : gen.uniform(1, 2);
    const int imageWidth = width + extraLeft + (lastAtEnd ? 0 : gen.uniform(0, 3));
    const int imageHeight = height + extraTop + (lastAtEnd ? 0 : gen.uniform(0, 2));
    GuardedLayout layout;
    layout.spare = kAllowedOverRead;
    if (!lastAtEnd && gen.chance(30)) layout.pitch = imageWidth * bytesPerPixel(format) + gen.uniform(1, 7);
    auto image = std::make_unique<GuardedImage>(imageWidth, imageHeight, format, layout);
    image->fillRandom(gen.rng());
    *src = Rect{extraLeft, extraTop, extraLeft + width, extraTop + height};
    return image;
}

int pickSize(kit::CaseGenerator& gen, int destSize) {
    switch (gen.uniform(0, 4)) {
        case 0: return 1;
        case 1: return std::max(1, destSize * 2);            // halving
        case 2: return std::max(1, destSize / 2);            // doubling
        default: return gen.uniform(1, 24);
    }
}

// Random draws of every member through the dispatcher: enlargements,
// reductions, band offsets and clips, rects overhanging the destination.
TEST_F(StretchSsse3, EveryMemberMatchesTheReference) {
    static constexpr int kFullWidths[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 16, 17, 24, 31, 33, 40};
    static constexpr uint8_t kOpacities[] = {1, 2, 100, 126, 127, 128, 129, 253, 254, 255};
    kit::CaseGenerator gen(1301);
    for (int mode = Normal; mode <= InverseMultiply; ++mode) {
        for (int format = Gray8; format <= Bgrx32; ++format) {
            for (uint8_t opacity : kOpacities) {
                for (int round = 0; round < 10; ++round) {
                    const int fullWidth = kFullWidths[gen.uniform(0, std::size(kFullWidths) - 1)];
                    const int fullHeight = gen.uniform(1, 6);
                    kit::DestinationCase destCase = gen.destination(fullWidth, fullHeight);
                    GuardedImage& dest = *destCase.image;
                    const Rect fullDst = destCase.rect;
                    Rect src;
                    auto source = makeSource(gen, static_cast<PixelFormat>(format), pickSize(gen, fullWidth),
                                             pickSize(gen, fullHeight), &src);
                    Rect clipped = fullDst;
                    if (gen.chance(40)) {
                        clipped.left += gen.uniform(0, fullWidth - 1);
                        clipped.right -= gen.uniform(0, clipped.right - clipped.left - 1);
                        clipped.top += gen.uniform(0, fullHeight - 1);
                        clipped.bottom -= gen.uniform(0, clipped.bottom - clipped.top - 1);
                    }
                    const int32_t smooth = gen.chance(50) ? 0 : (gen.chance(50) ? 1 : -7);
                    const StretchDraw draw{fullDst, src, clipped, static_cast<BlendMode>(mode), opacity, smooth};
                    const kit::PixelGrid expected = stretch_test::expectStretch(dest, *source, draw);

                    // The band moves a rect given in other coordinates onto fullDst.
                    const int32_t offsetX = gen.uniform(-5, 5);
                    const int32_t offsetY = gen.uniform(-5, 5);
                    const DrawBand band{clipped, offsetX, offsetY};
                    const Rect dst = offsetRect(fullDst, -offsetX, -offsetY);
                    // Without a band the dispatcher draws the whole of fullDst.
                    const bool banded = clipped.left != fullDst.left || clipped.right != fullDst.right ||
                                        clipped.top != fullDst.top || clipped.bottom != fullDst.bottom ||
                                        gen.chance(50);
                    stretchImageSsse3(&dest, banded ? &band : nullptr, static_cast<BlendMode>(mode),
                                      banded ? dst : fullDst, src, source.get(), opacity, smooth);
                    ASSERT_TRUE(kit::matches(dest, expected, kAllBytes))
                        << "mode " << mode << " format " << format << " opacity " << int{opacity} << " smooth "
                        << smooth << " full " << fullDst.left << "," << fullDst.top << "," << fullDst.right << ","
                        << fullDst.bottom << " src " << src.left << "," << src.top << "," << src.right << ","
                        << src.bottom << " clipped " << clipped.left << "," << clipped.top << "," << clipped.right
                        << "," << clipped.bottom << (banded ? " banded" : "");
                }
            }
        }
    }
}

}  // namespace
}  // namespace tavrin
