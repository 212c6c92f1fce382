// Scaled images through drawImage, the portable scaled dispatcher and kernels.
#include <gtest/gtest.h>

#include <vector>

#include "cases.h"
#include "kernels/dispatch.h"
#include "kernels/entries.h"

namespace tavrin {
namespace {

using namespace kit;
using namespace portable_test;

// p toward q by f/64, each of the four bytes truncated on its own.
uint32_t lerp64(uint32_t p, uint32_t q, uint32_t f) {
    // Each of the four bytes, alpha included, is blended on its own and truncated: p = 0, q = 255,
    // f = 32 gives 8160 / 64 = 127. With f = 0 the result is p exactly.
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) out |= ((channel(p, k) * (64 - f) + channel(q, k) * f) / 64) << (8 * k);
    return out;
}

// The sample at 16.16 position (posX, posY) of src.
uint32_t referenceSample(const GuardedImage& source, const Rect& src, uint32_t posX, uint32_t posY, bool smooth) {
    // The integer halves of the 16.16 positions pick the source column and row.
    const int c = static_cast<int>(posX >> 16);
    const int row = static_cast<int>(posY >> 16);
    const auto p = [&](int x, int y) { return expandSource(source.getFormat(), source.at(x, y)); };
    if (!smooth) return p(c, row);
    // Bits 10 to 15 keep six fraction bits, 0 to 63, matching lerp64's 64 steps; half a pixel,
    // 0x8000, gives 32.
    const uint32_t fx = (posX >> 10) & 63;
    const uint32_t fy = (posY >> 10) & 63;
    // At src's last row or column there is no neighbour inside src. Blending then collapses to one
    // axis, or to the bare pixel in the corner, so the edge pixel repeats instead of reading past
    // src.
    const bool lastRow = row + 1 == src.bottom;
    const bool lastColumn = c + 1 == src.right;
    if (lastRow && lastColumn) return p(c, row);
    if (lastRow) return lerp64(p(c, row), p(c + 1, row), fx);
    if (lastColumn) return lerp64(p(c, row), p(c, row + 1), fy);
    // Horizontal pairs are blended first, then the two results vertically; each step truncates.
    return lerp64(lerp64(p(c, row), p(c + 1, row), fx), lerp64(p(c, row + 1), p(c + 1, row + 1), fx), fy);
}

// One scaled draw's arguments; a null band means dst is in the image's own coordinates.
struct StretchCall {
    BlendMode mode;
    Rect dst;
    Rect src;
    uint8_t opacity;
    int smooth;
    const DrawBand* band;
};

// The band offset moves dst to full and the band clip cuts it to drawn. Steps and positions still
// come from full, so clipping never shifts the sampling.
PixelGrid expectStretch(const GuardedImage& dest, const GuardedImage& source, const StretchCall& call) {
    Rect full = call.dst;
    Rect drawn = call.dst;
    if (call.band != nullptr) {
        full = offsetRect(call.dst, call.band->offsetX, call.band->offsetY);
        drawn = intersectRect(full, call.band->clip);
    }
    // When nothing is drawn or the weight is zero, the expected grid is the untouched image.
    if (isEmpty(drawn) || alpha256(call.opacity) == 0) return capture(dest);
    // Source size over destination size in 16.16, truncated. Two columns to six: 131072 / 6 =
    // 21845, so pixel 3 sits at 65535, still column 0, and pixel 4 at 87380 reaches column 1.
    const uint32_t stepX = (static_cast<uint32_t>(call.src.right - call.src.left) << 16) /
                           static_cast<uint32_t>(full.right - full.left);
    const uint32_t stepY = (static_cast<uint32_t>(call.src.bottom - call.src.top) << 16) /
                           static_cast<uint32_t>(full.bottom - full.top);
    // Only GrayAlpha16 and Bgra32 sources let their alpha weigh.
    const PixelRule rule{call.mode, static_cast<int>(alpha256(call.opacity)), hasAlpha(source.getFormat())};
    return expectDraw(dest, drawn, rule, [&](int x, int y) {
        const uint32_t posX =
            static_cast<uint32_t>(x - full.left) * stepX + (static_cast<uint32_t>(call.src.left) << 16);
        const uint32_t posY = static_cast<uint32_t>(y - full.top) * stepY + (static_cast<uint32_t>(call.src.top) << 16);
        const uint32_t s = referenceSample(source, call.src, posX, posY, call.smooth != 0);
        // The top byte of the expanded, possibly blended sample is its alpha.
        return Sample{s, static_cast<uint8_t>(s >> 24)};
    });
}

void checkStretch(CaseGenerator& cases, int width, BlendMode mode, PixelFormat format, uint8_t opacity, int smooth) {
    DestinationCase target = cases.destination(width, cases.uniform(1, 6));
    // No spare bytes; src often reaches the image's last row and column.
    GuardedImage source(cases.uniform(1, 12), cases.uniform(1, 8), format);
    source.fillRandom(cases.rng());
    Rect src{0, 0, source.getWidth(), source.getHeight()};
    // Two times in five, src becomes a random sub-rectangle at least one pixel wide and high.
    if (cases.chance(40)) {
        src.left = cases.uniform(0, src.right - 1);
        src.top = cases.uniform(0, src.bottom - 1);
        src.right = cases.uniform(src.left + 1, src.right);
        src.bottom = cases.uniform(src.top + 1, src.bottom);
    }
    // The clip starts up to three columns and two rows in, with offsets of -2 to 2.
    const DrawBand band{
        Rect{cases.uniform(0, 3), cases.uniform(0, 2), target.image->getWidth(), target.image->getHeight()},
        cases.uniform(-2, 2), cases.uniform(-2, 2)};
    const StretchCall call{mode, target.rect, src, opacity, smooth, cases.chance(40) ? &band : nullptr};
    const PixelGrid expected = expectStretch(*target.image, source, call);
    // Calls the portable scalar kernel directly, not through drawImage.
    stretchImageScalar(target.image.get(), call.band, mode, call.dst, src, &source, opacity, smooth);
    EXPECT_TRUE(matches(*target.image, expected)) << "mode " << mode << " format " << format << " opacity "
                                                  << int{opacity} << " width " << width << " smooth " << smooth;
}

// 9 widths × 5 modes × 5 formats × 3 opacities × 2 smooth flags give 1350 fixed calls.
TEST(PortableStretch, EveryMemberEqualsThePerPixelLoop) {
    CaseGenerator cases(7301);
    for (int width : kRowWidths) {
        for (BlendMode mode : kModes) {
            for (PixelFormat format : kFormats) {
                for (uint8_t opacity : {uint8_t{255}, uint8_t{128}, uint8_t{129}}) {
                    for (int smooth : {0, 1}) checkStretch(cases, width, mode, format, opacity, smooth);
                }
            }
        }
    }
    for (int i = 0; i < 600; ++i) {
        // Smooth flags are -1, 0 and 1; the reference treats any nonzero flag as smooth.
        checkStretch(cases, cases.width(), cases.mode(), cases.format(), cases.opacity(), cases.uniform(0, 2) - 1);
    }
}

// Draws a Gray8 source of the given rows into a zero destination and returns
// the destination's blue bytes.
std::vector<std::vector<int>> stretchGray(const std::vector<std::vector<int>>& rows, int width, int height,
                                          int smooth) {
    GuardedImage source(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), Gray8);
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size(); ++x) *source.at(static_cast<int>(x), static_cast<int>(y)) =
            static_cast<unsigned char>(rows[y][x]);
    }
    GuardedImage dest(width, height, Bgrx32);
    // The destination is zeroed, so at full opacity the blue byte is exactly what was drawn.
    std::fill(dest.data(), dest.data() + dest.readableSize(), 0);
    drawImage(&dest, nullptr, Normal, Rect{0, 0, width, height}, Rect{0, 0, source.getWidth(), source.getHeight()},
              &source, 255, smooth);
    std::vector<std::vector<int>> out(height, std::vector<int>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) out[y][x] = static_cast<int>(channel(dest.pixel32(x, y), 0));
    }
    return out;
}

TEST(PortableStretch, SamplingTables) {
    using Grid = std::vector<std::vector<int>>;
    EXPECT_EQ(stretchGray({{10, 20}}, 6, 1, 0), (Grid{{10, 10, 10, 10, 20, 20}}));
    // Three columns to two: the step is 1.5, so pixel 1 samples column 1 and column 2 is skipped.
    EXPECT_EQ(stretchGray({{10, 20, 30}}, 2, 1, 0), (Grid{{10, 20}}));
    // Four columns to three, smooth, with step 87381. Pixel 1 has fraction 21: (20 × 43 + 30 × 21)
    // / 64 = 23. Pixel 2 has fraction 42 between 30 and 40, giving 36.
    EXPECT_EQ(stretchGray({{10, 20, 30, 40}}, 3, 1, 1), (Grid{{10, 23, 36}}));
    // A half step from 0 toward 255 truncates to 127. Pixels 2 and 3 fall on the last column and
    // repeat 255 instead of blending.
    EXPECT_EQ(stretchGray({{0, 255}}, 4, 1, 1), (Grid{{0, 127, 255, 255}}));
    EXPECT_EQ(stretchGray({{0}, {255}}, 1, 4, 1), (Grid{{0}, {127}, {255}, {255}}));
    EXPECT_EQ(stretchGray({{0, 255}, {255, 0}}, 4, 4, 1),
              (Grid{{0, 127, 255, 255}, {127, 127, 127, 127}, {255, 127, 0, 0}, {255, 127, 0, 0}}));
    // Whole-number reductions have no fractions: bilinear equals nearest.
    const Grid big{{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {13, 14, 15, 16, 17, 18}, {19, 20, 21, 22, 23, 24}};
    // Six to three and four to two give whole steps of 2, which pick columns 0, 2, 4 and rows 0,
    // 2.
    EXPECT_EQ(stretchGray(big, 3, 2, 1), stretchGray(big, 3, 2, 0));
    EXPECT_EQ(stretchGray(big, 3, 2, 0), (Grid{{1, 3, 5}, {13, 15, 17}}));
}

TEST(PortableStretch, AlphaSourcesWeighTheirInterpolatedAlpha) {
    GuardedImage source(2, 1, Bgra32);
    source.setPixel32(0, 0, 0xFFFFFFFF);   // opaque white
    source.setPixel32(1, 0, 0x00000000);   // transparent black
    GuardedImage dest(4, 1, Bgrx32);
    std::fill(dest.data(), dest.data() + dest.readableSize(), 0);
    drawImage(&dest, nullptr, Normal, Rect{0, 0, 4, 1}, Rect{0, 0, 2, 1}, &source, 255, 1);
    // Pixel 1 lies half-way, so colour and alpha both interpolate to 127, and 127 weighed by 127
    // over black gives 63. Pixels 2 and 3 repeat the transparent last column.
    const uint32_t want[] = {255, 63, 0, 0};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dest.pixel32(x, 0) & kColorBytes, want[x] * 0x010101u) << x;

    // Nearest, translucent: combinedWeight(255, 129) = 129.
    GuardedImage one(1, 1, Bgra32);
    one.setPixel32(0, 0, 0xFF000000u | rgb(50, 100, 200));
    GuardedImage target(3, 2, Bgrx32);
    std::fill(target.data(), target.data() + target.readableSize(), 0);
    drawImage(&target, nullptr, Normal, Rect{0, 0, 3, 2}, Rect{0, 0, 1, 1}, &one, 128, 0);
    // Opacity 128 weighs 129/256, so 50, 100 and 200 truncate to 25, 50 and 100.
    for (int x = 0; x < 3; ++x) EXPECT_EQ(target.pixel32(x, 1) & kColorBytes, rgb(25, 50, 100)) << x;
}

// Draws once into the whole image, then into 8-row band images seeded from the same start and
// shifted by -top. Every band row must match the whole draw.
TEST(PortableStretch, BandSplitEqualsTheUnsplitDraw) {
    CaseGenerator cases(7302);
    const int width = 37, height = 30, bandHeight = 8;
    for (int i = 0; i < 30; ++i) {
        const PixelFormat format = cases.format();
        GuardedImage source(cases.uniform(1, 9), cases.uniform(1, 9), format);
        source.fillRandom(cases.rng());
        const Rect src{0, 0, source.getWidth(), source.getHeight()};
        // dst may start left of or above the image and end past it.
        const Rect dst{cases.uniform(-5, 5), cases.uniform(-5, 5), cases.uniform(20, 40), cases.uniform(15, 35)};
        const BlendMode mode = cases.mode();
        const uint8_t opacity = cases.opacity();
        const int smooth = cases.uniform(0, 1);
        GuardedImage whole(width, height, Bgrx32);
        whole.fillRandom(cases.rng());
        const PixelGrid before = capture(whole);
        drawImage(&whole, nullptr, mode, dst, src, &source, opacity, smooth);
        for (int top = 0; top < height; top += bandHeight) {
            // The last band has 30 − 24 = 6 rows.
            const int rows = std::min(bandHeight, height - top);
            GuardedImage bandImage(width, rows, Bgrx32);
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < width; ++x) bandImage.setPixel32(x, y, before.at(x, top + y));
            }
            // Offset -top maps screen row top to band row 0.
            const DrawBand band{Rect{0, 0, width, rows}, 0, -top};
            drawImage(&bandImage, &band, mode, dst, src, &source, opacity, smooth);
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < width; ++x) {
                    ASSERT_EQ(bandImage.pixel32(x, y) & kColorBytes, whole.pixel32(x, top + y) & kColorBytes)
                        << "case " << i << " at " << x << ", " << top + y;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tavrin
