// The fill kernels: every member against the reference over random cases, and
// the worked examples of colours, modes and the scalar / vector split.
#include <gtest/gtest.h>

#include "kernels/dispatch.h"
#include "kernels/fill_kernels.h"
#include "kit/kit.h"

namespace tavrin {
namespace {

using namespace kit;

TEST(FillKernels, EveryMemberMatchesTheReference) {
    // The fixed seed makes every round reproducible, so the round number in a failure message is
    // enough to replay it.
    CaseGenerator cases(105);
    // Half of the translucent colours take these alphas, at 1 and 2, around the 128 midpoint, and
    // at 254; the other half are uniform in 1..254.
    static constexpr uint8_t kColourAlphas[] = {1, 2, 127, 128, 129, 254};
    for (int round = 0; round < 4000; ++round) {
        DestinationCase dest = cases.destination();
        const BlendMode mode = cases.mode();
        const ColorClass colorClass = cases.chance(50) ? ColorAlpha : OpaqueColor;
        const uint8_t colorAlpha = colorClass == OpaqueColor ? 255
                                   : cases.chance(50)        ? kColourAlphas[cases.uniform(0, 5)]
                                                             : static_cast<uint8_t>(cases.uniform(1, 254));
        uint8_t opacity = cases.opacity();
        // Opacity 0 is never passed to the kernel here; it is replaced by 255.
        if (opacity == 0) opacity = 255;
        const int32_t weight = static_cast<int32_t>(alpha256(opacity));
        // uniform stops at 0x7FFFFFFF, so doubling the value and adding a random low bit covers
        // every 32-bit colour, the top bit included.
        const uint32_t pixel = static_cast<uint32_t>(cases.uniform(0, 0x7FFFFFFF)) * 2u + (cases.chance(50) ? 1 : 0);
        const PixelRule rule{mode, weight, colorClass == ColorAlpha};
        // The reference applies the same rule to every pixel of the rectangle, with a constant
        // sample of the colour and its alpha.
        const PixelGrid want =
            expectDraw(*dest.image, dest.rect, rule, [&](int, int) { return Sample{pixel, colorAlpha}; });
        runFillRectKernel(dest.image.get(), dest.rect, mode, colorClass, pixel, colorAlpha, weight);
        ASSERT_TRUE(matches(*dest.image, want))
            << "round " << round << " mode " << mode << " class " << colorClass << " alpha " << int(colorAlpha)
            << " opacity " << int(opacity) << " rect " << dest.rect.left << ".." << dest.rect.right;
    }
}

// One row of 16 pixels at a 16-byte boundary, filled over columns 1..14:
// scalar head 1..3, body 4..11, scalar tail 12..14; columns 0 and 15 untouched.
struct Row {
    // The 16 pixels start on a 16-byte boundary, which is what places the head, body and tail
    // where the comment above says.
    GuardedImage image{16, 1, Bgrx32, GuardedLayout{0, 0, 0}};
    explicit Row(uint32_t value) {
        for (int x = 0; x < 16; ++x) image.setPixel32(x, 0, value);
    }
    static bool isBody(int x) { return x >= 4 && x < 12; }
};

constexpr Rect kRowRect{1, 0, 15, 1};

// All of these run at weight 256, so each result comes from the mode alone. For Subtract, 0xFA -
// 0x32 = 0xC8, while 0x64 - 0x64 and 0x64 - 0xC8 both give 0, since the result cannot go below 0.
TEST(FillKernels, WorkedExamplesOfModesAtFullOpacity) {
    struct ModeCase {
        BlendMode mode;
        uint32_t colour;
        uint32_t destination;
        uint32_t want;
    };
    const ModeCase cases[] = {
        {Normal, 0x00123456, 0x00ABCDEF, 0x00123456},
        {Add, 0x003264C8, 0x00FA6464, 0x00FFC8FF},             // (200, 100, 50) onto (100, 100, 250)
        {Subtract, 0x003264C8, 0x00FA6464, 0x00C80000},
        {Multiply, 0x00FFFFFF, 0x00813F07, 0x00813F07},        // white keeps the destination
        {Multiply, 0x00000000, 0x00813F07, 0x00000000},        // black clears it
        {InverseMultiply, 0x00000000, 0x00813F07, 0x007EC0F8}, // black: 255 minus each channel
        {InverseMultiply, 0x00FFFFFF, 0x00813F07, 0x00000000}, // white clears it
    };
    for (const ModeCase& c : cases) {
        Row row(c.destination);
        runFillRectKernel(&row.image, kRowRect, c.mode, OpaqueColor, c.colour, 255, 256);
        for (int x = 0; x < 16; ++x) {
            // Columns 0 and 15 lie outside kRowRect and must keep the destination; the comparison
            // goes through kColorBytes.
            const uint32_t want = x == 0 || x == 15 ? c.destination : c.want;
            EXPECT_EQ(row.image.pixel32(x, 0) & kColorBytes, want) << "mode " << c.mode << " x " << x;
        }
    }
}

TEST(FillKernels, ScalarAndBodyPixelsOfOneRowDifferAsTheirFormsDo) {
    struct SplitCase {
        ColorClass colorClass;
        uint8_t colorAlpha;
        int32_t alpha256;
        uint32_t colour;
        uint32_t destination;
        uint32_t scalarWant;
        uint32_t bodyWant;
    };
    const SplitCase cases[] = {
        // White at opacity 128 over white: lerpScalar keeps 255, lerpVector gives 254.
        {OpaqueColor, 255, 129, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FEFEFE},
        // Opacity 254 (alpha256 255): white over black gives 254 in both forms.
        {OpaqueColor, 255, 255, 0x00FFFFFF, 0x00000000, 0x00FEFEFE, 0x00FEFEFE},
        // Colour alpha 128 at opacity 128: weight 64 in scalar pixels, 65 in the body.
        {ColorAlpha, 128, 129, 0x00FFFFFF, 0x00000000, 0x003F3F3F, 0x00404040},
    };
    for (const SplitCase& c : cases) {
        Row row(c.destination);
        runFillRectKernel(&row.image, kRowRect, Normal, c.colorClass, c.colour, c.colorAlpha, c.alpha256);
        // Only the filled columns are checked; each must match the form (scalar or body) that drew
        // it.
        for (int x = 1; x < 15; ++x) {
            EXPECT_EQ(row.image.pixel32(x, 0) & kColorBytes, Row::isBody(x) ? c.bodyWant : c.scalarWant)
                << "alpha256 " << c.alpha256 << " x " << x;
        }
    }
}

// The row covers 7 pixels, 4..10, and each must be 255. In the split case, white over white at
// alpha256 129 gives 255 in scalar form but 254 in the body, so a single 255 proves that no body
// pixel was drawn.
TEST(FillKernels, NarrowRowsAreAllScalar) {
    Row row(0x00FFFFFF);
    runFillRectKernel(&row.image, Rect{4, 0, 11, 1}, Normal, OpaqueColor, 0x00FFFFFF, 255, 129);
    for (int x = 4; x < 11; ++x) EXPECT_EQ(row.image.pixel32(x, 0) & kColorBytes, 0x00FFFFFFu) << x;
}

TEST(FillKernels, MembersAreCalledByTheirAxisValues) {
    // The named member and the front end's choice give the same pixels.
    Row byName(0x00102030);
    Row byFrontEnd(0x00102030);
    // The kernel is called by its mode, colour class and opacity class, and every pixel must match
    // what the front end gives for the same values.
    fillRectKernel<Add, ColorAlpha, Translucent>(&byName.image, kRowRect, 0x00808080, 200, 77);
    runFillRectKernel(&byFrontEnd.image, kRowRect, Add, ColorAlpha, 0x00808080, 200, 77);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(byName.image.pixel32(x, 0), byFrontEnd.image.pixel32(x, 0)) << x;
}

TEST(FillKernels, NothingIsLockedWhenTheRectangleMissesTheDestination) {
    GuardedImage pixels(8, 2, Bgrx32);
    AccessLog log;
    RecordingImage dest(&pixels, &log);
    // Each rectangle only touches the image: it starts at the right edge, ends at the left edge,
    // or starts at the bottom. Since the log stays empty, the kernel does not even lock the image.
    for (const Rect& rect : {Rect{8, 0, 12, 2}, Rect{-5, 0, 0, 2}, Rect{0, 2, 8, 4}}) {
        runFillRectKernel(&dest, rect, Normal, OpaqueColor, 0, 255, 256);
    }
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace tavrin
