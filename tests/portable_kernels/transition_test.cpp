// Transitions through drawTransition, the portable transition dispatcher and kernels.
#include <gtest/gtest.h>

#include <array>

#include "cases.h"
#include "kernels/entries.h"
#include "kernels/transition_ramp.h"

namespace tavrin {
namespace {

using namespace kit;
using namespace portable_test;

// The share of the incoming picture at mask level m, from its definition.
int referenceRamp(int softness, int progress256, int m) {
    // t0 climbs from -256 toward softness as progress grows. With softness 64 and progress weight
    // 129: 320 × 129 / 256 = 161 and t0 = -95. Level 95 then gives 0, level 96 gives 255 / 64 = 3,
    // and level 159 reaches 64 and gives 255.
    const int t0 = (softness + 256) * progress256 / 256 - 256;
    const int i = t0 + m;
    if (i < 0) return 0;
    // With softness 0 every i of 0 or more returns 255 here, so the division below never sees 0.
    if (i >= softness) return 255;
    return i * 255 / softness;
}

// Fixed points at the ends of the ramp, for hard edges, softness 64 and the extreme progress
// values.
TEST(PortableTransition, RampTable) {
    struct RampCase {
        int softness;
        int progress;
        int level;
        int value;
    };
    const RampCase table[] = {
        {0, 128, 126, 0},   {0, 128, 127, 255}, {0, 1, 254, 0},     {0, 1, 255, 255},
        {0, 254, 0, 0},     {0, 254, 1, 255},   {64, 128, 95, 0},   {64, 128, 96, 3},
        {64, 128, 158, 251}, {64, 128, 159, 255}, {64, 254, 0, 247}, {64, 254, 1, 251},
        {64, 254, 2, 255},  {64, 1, 255, 0},    {1, 1, 255, 0},
    };
    for (const RampCase& c : table) {
        uint8_t ramp[256];
        buildTransitionRamp(ramp, static_cast<uint8_t>(c.softness), static_cast<int32_t>(alpha256(c.progress)));
        EXPECT_EQ(ramp[c.level], c.value) << "softness " << c.softness << " progress " << c.progress << " level "
                                          << c.level;
    }
    // Every progress from 1 to 254 for six softness values, compared at all 256 levels.
    for (int softness : {0, 1, 2, 64, 200, 255}) {
        for (int progress = 1; progress < 255; ++progress) {
            uint8_t ramp[256];
            const int progress256 = static_cast<int>(alpha256(static_cast<uint8_t>(progress)));
            buildTransitionRamp(ramp, static_cast<uint8_t>(softness), progress256);
            for (int m = 0; m < 256; ++m) ASSERT_EQ(ramp[m], referenceRamp(softness, progress256, m));
        }
    }
}

struct TransitionCase {
    Rect dst;
    Point srcPoint;
    Point maskPoint;
    uint8_t softness;
    uint8_t progress;
};

// Destination pixel (x, y) pairs with incoming (x + dx, y + dy) and mask
// (x + mdx, y + mdy); pixels outside any of the three images stay.
PixelGrid expectTransition(const GuardedImage& dest, const GuardedImage& incoming, const GuardedImage& mask,
                           const TransitionCase& c) {
    PixelGrid grid = capture(dest);
    const int progress256 = static_cast<int>(alpha256(c.progress));
    // A zero progress weight changes nothing.
    if (progress256 == 0) return grid;
    // Offsets are measured from dst's top-left, so an overhanging dst keeps the same pairing; only
    // the bounds test drops pixels.
    const int dx = c.srcPoint.x - c.dst.left, dy = c.srcPoint.y - c.dst.top;
    const int mdx = c.maskPoint.x - c.dst.left, mdy = c.maskPoint.y - c.dst.top;
    for (int y = c.dst.top; y < c.dst.bottom; ++y) {
        for (int x = c.dst.left; x < c.dst.right; ++x) {
            const bool inside = x >= 0 && y >= 0 && x < grid.width && y < grid.height && x + dx >= 0 &&
                                y + dy >= 0 && x + dx < incoming.getWidth() && y + dy < incoming.getHeight() &&
                                x + mdx >= 0 && y + mdy >= 0 && x + mdx < mask.getWidth() &&
                                y + mdy < mask.getHeight();
            if (!inside) continue;
            const int level = mask.row(y + mdy)[x + mdx];   // one byte per pixel, whatever the mask's format
            // The ramp value for this mask level becomes the mix weight.
            const uint32_t w = ref::weight256(static_cast<uint32_t>(referenceRamp(c.softness, progress256, level)));
            const uint32_t s = expandSource(incoming.getFormat(), incoming.at(x + dx, y + dy));
            uint32_t out = 0;
            // Only the three colour bytes mix from destination toward incoming. The incoming alpha
            // takes no part, and the result's top byte is 0.
            for (int k = 0; k < 3; ++k) out |= ref::lerpScalar(channel(grid.at(x, y), k), channel(s, k), w) << (8 * k);
            grid.at(x, y) = out;
        }
    }
    return grid;
}

void checkTransition(CaseGenerator& cases, int width, PixelFormat format, uint8_t softness, uint8_t progress) {
    DestinationCase target = cases.destination(width, cases.uniform(1, 4));
    SourceCase incoming = cases.sourceFor(target.rect, *target.image, format, kPortableSourceSpare);
    // The mask is read as bytes whatever its format; its own clip uses its width.
    const PixelFormat maskFormat = cases.chance(80) ? Gray8 : cases.format();
    SourceCase mask = cases.sourceFor(target.rect, *target.image, maskFormat, kPortableSourceSpare);
    const TransitionCase c{target.rect, incoming.point, mask.point, softness, progress};
    const PixelGrid expected = expectTransition(*target.image, *incoming.image, *mask.image, c);
    drawTransition(target.image.get(), c.dst, incoming.image.get(), c.srcPoint, mask.image.get(), c.maskPoint,
                   softness, progress);
    EXPECT_TRUE(matches(*target.image, expected)) << "format " << format << " softness " << int{softness}
                                                  << " progress " << int{progress} << " width " << width;
}

// 9 widths × 5 formats × 4 softness values × 4 progress values give 720 fixed calls. The 500
// random calls that follow reach progress 0 but never 255.
TEST(PortableTransition, EveryMemberEqualsThePerPixelLoop) {
    CaseGenerator cases(7401);
    for (int width : kRowWidths) {
        for (PixelFormat format : kFormats) {
            for (uint8_t softness : {uint8_t{0}, uint8_t{1}, uint8_t{64}, uint8_t{255}}) {
                for (uint8_t progress : {uint8_t{1}, uint8_t{128}, uint8_t{200}, uint8_t{254}}) {
                    checkTransition(cases, width, format, softness, progress);
                }
            }
        }
    }
    for (int i = 0; i < 500; ++i) {
        checkTransition(cases, cases.width(), cases.format(), static_cast<uint8_t>(cases.uniform(0, 255)),
                        static_cast<uint8_t>(cases.uniform(0, 254)));
    }
}

// Masks are mostly smaller than dst, and rectangles reach past the images' edges. Each destination
// pixel must still keep its incoming and mask partners.
TEST(PortableTransition, SmallMaskAndOverhangingRectangleKeepThePairing) {
    CaseGenerator cases(7402);
    for (int i = 0; i < 200; ++i) {
        GuardedImage dest(cases.uniform(5, 30), cases.uniform(3, 12), Bgrx32);
        dest.fillRandom(cases.rng());
        GuardedImage incoming(cases.uniform(3, 30), cases.uniform(2, 12), cases.format());
        incoming.fillRandom(cases.rng());
        GuardedImage mask(cases.uniform(1, 9), cases.uniform(1, 5), Gray8);   // smaller than most rectangles
        mask.fillRandom(cases.rng());
        const Rect dst{cases.uniform(-6, 4), cases.uniform(-4, 3), cases.uniform(5, 36), cases.uniform(3, 16)};
        const TransitionCase c{dst, Point{cases.uniform(-5, 5), cases.uniform(-3, 3)},
                               Point{cases.uniform(-5, 3), cases.uniform(-3, 2)},
                               static_cast<uint8_t>(cases.uniform(0, 80)), static_cast<uint8_t>(cases.uniform(1, 254))};
        const PixelGrid expected = expectTransition(dest, incoming, mask, c);
        drawTransition(&dest, c.dst, &incoming, c.srcPoint, &mask, c.maskPoint, c.softness, c.progress);
        ASSERT_TRUE(matches(dest, expected)) << "case " << i;
    }
}

// Progress 255 with a zero 2×2 mask must still copy the whole 12×3 incoming image. Full progress
// therefore ignores both the mask's levels and its size.
TEST(PortableTransition, FullProgressIsAnOpaqueBlitAlsoOutsideTheMask) {
    GuardedImage dest(12, 3, Bgrx32), incoming(12, 3, Bgrx32), mask(2, 2, Gray8);
    std::fill(dest.data(), dest.data() + dest.readableSize(), 0);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 12; ++x) incoming.setPixel32(x, y, static_cast<uint32_t>(x * 16 + y + 1));
    }
    std::fill(mask.data(), mask.data() + mask.readableSize(), 0);
    drawTransition(&dest, Rect{0, 0, 12, 3}, &incoming, Point{0, 0}, &mask, Point{0, 0}, 64, 255);
    EXPECT_TRUE(matches(dest, capture(incoming), 0xFFFFFFFFu));
}

// A mask of 255 at softness 0 and progress 128 gives ramp value 255, a full mix. The result must
// be the incoming 200 even though that pixel's alpha is 0.
TEST(PortableTransition, IncomingAlphaNeverWeighs) {
    for (PixelFormat format : {GrayAlpha16, Bgra32}) {
        GuardedImage dest(9, 1, Bgrx32), incoming(9, 1, format), mask(9, 1, Gray8);
        std::fill(dest.data(), dest.data() + dest.readableSize(), 0);
        std::fill(incoming.data(), incoming.data() + incoming.readableSize(), 0);
        for (int x = 0; x < 9; ++x) *incoming.at(x, 0) = 200;   // grey or blue 200, alpha 0
        std::fill(mask.data(), mask.data() + mask.readableSize(), 255);
        drawTransition(&dest, Rect{0, 0, 9, 1}, &incoming, Point{0, 0}, &mask, Point{0, 0}, 0, 128);
        // Channel 0 is the blue byte of the Bgrx32 destination.
        for (int x = 0; x < 9; ++x) EXPECT_EQ(channel(dest.pixel32(x, 0), 0), 200u) << format;
    }
}

}  // namespace
}  // namespace tavrin
