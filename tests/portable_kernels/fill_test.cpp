// Fills through the fillRect entry and the portable fill kernels.
#include <gtest/gtest.h>

#include "cases.h"
#include "kernels/entries.h"
#include "kernels/portable/frame_scalar.h"

namespace tavrin {
namespace {

using namespace kit;
using namespace portable_test;

// Destination (200, 100, 50) and source (90, 180, 100) at opacity 128, about half weight. Add
// clamps red to 255 and lands half-way: 200 + 55 / 2 = 227. Subtract clamps green 100 − 180 to 0
// and halves it to 50. Masking with kColorBytes compares only the colour bytes.
TEST(PortablePixelOperations, OneOperationPerModeWithOpacity) {
    const uint32_t d = rgb(200, 100, 50);
    const uint32_t s = rgb(90, 180, 100);
    const OpacityWeights opacity = scalarOpacity(128);
    EXPECT_EQ(addPixelWithOpacity(s, d, opacity) & kColorBytes, rgb(227, 177, 100));
    EXPECT_EQ(subtractPixelWithOpacity(s, d, opacity) & kColorBytes, rgb(155, 50, 25));
    EXPECT_EQ(multiplyPixelWithOpacity(s, d, opacity) & kColorBytes, rgb(135, 85, 34));
    EXPECT_EQ(inverseMultiplyPixelWithOpacity(s, d, opacity) & kColorBytes, rgb(117, 72, 87));
}

// Pins the weight product at its ends and middle: full by full stays 255, the smallest first
// argument drops to 0 at alpha 255, and 128 with 129 truncates to 64.
TEST(PortablePixelOperations, CoverageOneAtAlpha255WeighsNothing) {
    EXPECT_EQ(combinedWeight(1, 255), 0u);
    EXPECT_EQ(combinedWeight(255, 255), 255u);
    EXPECT_EQ(combinedWeight(128, 129), 64u);
}

// Picks Rgba or GrayAlpha with even odds; GrayAlpha keeps its alpha in the third field, where Rgba
// keeps green. The alpha stays 255 unless withAlpha asks for a random weight byte.
Color colorWithAlpha(CaseGenerator& cases, bool withAlpha) {
    const uint8_t alpha = withAlpha ? cases.weightByte() : 255;
    if (cases.chance(50)) {
        return Color{Rgba, static_cast<uint8_t>(cases.uniform(0, 255)), static_cast<uint8_t>(cases.uniform(0, 255)),
                     static_cast<uint8_t>(cases.uniform(0, 255)), alpha};
    }
    return Color{GrayAlpha, static_cast<uint8_t>(cases.uniform(0, 255)), alpha, 0, 0};
}

// Builds the expected grid with the per-pixel reference before calling fillRect, then compares the
// whole image, so pixels outside the rectangle must stay too.
void checkFill(CaseGenerator& cases, int width, const Color& color, BlendMode mode, uint8_t opacity) {
    DestinationCase target = cases.destination(width, cases.uniform(1, 3));
    const uint8_t a = colorAlpha(color);
    // Only kinds that carry alpha let it weigh; an Rgb colour with alpha byte 0 still draws fully,
    // as the worked examples rely on.
    const bool colourWeighs = (color.kind == GrayAlpha || color.kind == Rgba) && a != 255;
    const PixelRule rule{mode, static_cast<int>(alpha256(opacity)), colourWeighs};
    PixelGrid expected = capture(*target.image);
    // A colour of alpha 0, or an opacity whose weight is 0, must leave the image as captured.
    if (!(colourWeighs && a == 0) && alpha256(opacity) != 0) {
        const uint32_t pixel = color.toPixel();
        expected = expectDraw(*target.image, target.rect, rule, [&](int, int) { return Sample{pixel, a}; });
    }
    fillRect(target.image.get(), nullptr, mode, target.rect, color, opacity);
    EXPECT_TRUE(matches(*target.image, expected))
        << "mode " << mode << " kind " << color.kind << " alpha " << int{a} << " opacity " << int{opacity}
        << " width " << width;
}

TEST(PortableFill, EveryMemberEqualsThePerPixelLoop) {
    CaseGenerator cases(7001);
    for (int width : kRowWidths) {
        for (BlendMode mode : kModes) {
            // Full opacity and one below it, the two sides of the midpoint, and the faintest
            // nonzero opacity.
            for (uint8_t opacity : {uint8_t{255}, uint8_t{254}, uint8_t{128}, uint8_t{129}, uint8_t{1}}) {
                for (bool withAlpha : {false, true})
                    checkFill(cases, width, colorWithAlpha(cases, withAlpha), mode, opacity);
            }
        }
    }
    // After the 450 fixed calls, random widths, modes, opacities and colours reach cases the grid
    // misses.
    for (int i = 0; i < 400; ++i) {
        checkFill(cases, cases.width(), colorWithAlpha(cases, cases.chance(50)), cases.mode(), cases.opacity());
    }
}

TEST(PortableFill, WorkedExamples) {
    struct FillExample {
        const char* what;
        Color color;
        BlendMode mode;
        uint8_t opacity;
        uint32_t before;
        uint32_t after;
    };
    // Kind 7 is no listed kind and draws black. Opacity 254 over black gives 254, so it is not
    // rounded up to full. Add clamps each channel: 250 + 50 = 300 becomes 255. Subtract takes
    // source from destination and clamps at 0, so 100 − 200 gives 0.
    const FillExample examples[] = {
        {"kind 7 draws black", {static_cast<ColorKind>(7), 200, 100, 50, 255}, Normal, 255, rgb(9, 9, 9), 0},
        {"white at 128 over white", {Rgb, 255, 255, 255, 0}, Normal, 128, rgb(255, 255, 255), rgb(255, 255, 255)},
        {"white at 254 over black", {Rgb, 255, 255, 255, 0}, Normal, 254, 0, rgb(254, 254, 254)},
        // weight 64: (100 × 192 + 200 × 64) >> 8 = 125
        {"alpha 128 at 128", {GrayAlpha, 200, 128, 0, 0}, Normal, 128, rgb(100, 100, 100), rgb(125, 125, 125)},
        {"multiply white", {Rgb, 255, 255, 255, 0}, Multiply, 255, rgb(12, 130, 250), rgb(12, 130, 250)},
        {"multiply black", {Rgb, 0, 0, 0, 0}, Multiply, 255, rgb(12, 130, 250), 0},
        {"inverse multiply black", {Rgb, 0, 0, 0, 0}, InverseMultiply, 255, rgb(12, 130, 250), rgb(243, 125, 5)},
        {"inverse multiply white", {Rgb, 255, 255, 255, 0}, InverseMultiply, 255, rgb(12, 130, 250), 0},
        {"add", {Rgb, 50, 100, 200, 0}, Add, 255, rgb(250, 100, 100), rgb(255, 200, 255)},
        {"subtract", {Rgb, 50, 100, 200, 0}, Subtract, 255, rgb(250, 100, 100), rgb(200, 0, 0)},
    };
    for (const FillExample& example : examples) {
        // Widths below, at and past one group of eight pixels.
        for (int width : {7, 8, 21}) {
            // Two extra columns leave an untouched guard pixel on each side of the filled span.
            GuardedImage dest(width + 2, 2, Bgrx32);
            for (int x = 0; x < width + 2; ++x) {
                for (int y = 0; y < 2; ++y) dest.setPixel32(x, y, example.before);
            }
            fillRect(&dest, nullptr, example.mode, Rect{1, 0, width + 1, 2}, example.color, example.opacity);
            EXPECT_EQ(dest.pixel32(0, 0), example.before) << example.what;
            EXPECT_EQ(dest.pixel32(width + 1, 1), example.before) << example.what;
            for (int x = 1; x <= width; ++x) {
                EXPECT_EQ(dest.pixel32(x, 1) & kColorBytes, example.after) << example.what << " x " << x;
            }
        }
    }
}

// Both alpha-carrying kinds at alpha 0 must leave every byte as it was, in every mode and at every
// opacity.
TEST(PortableFill, TransparentColourDrawsNothingInAnyMode) {
    CaseGenerator cases(7002);
    for (BlendMode mode : kModes) {
        for (uint8_t opacity : kOpacities) {
            for (const Color& color : {Color{Rgba, 255, 255, 255, 0}, Color{GrayAlpha, 0, 0, 0, 0}}) {
                DestinationCase target = cases.destination(13, 2);
                const std::vector<unsigned char> before = target.image->bytes();
                fillRect(target.image.get(), nullptr, mode, target.rect, color, opacity);
                EXPECT_EQ(target.image->bytes(), before) << mode;
            }
        }
    }
}

}  // namespace
}  // namespace tavrin
