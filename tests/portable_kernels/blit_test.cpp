// Same-size images through blitImage and drawImage, the portable same-size
// dispatcher and its kernels.
#include <gtest/gtest.h>

#include "cases.h"
#include "kernels/entries.h"
#include "kernels/portable/blit_scalar.h"

namespace tavrin {
namespace {

using namespace kit;
using namespace portable_test;

// One random draw: a destination of the given row width, a source of the given format placed to
// cover the target rectangle, and expected pixels from the per-pixel reference expectDraw,
// compared after drawing through blitImage or drawImage, chosen at random.
void checkBlit(CaseGenerator& cases, int width, BlendMode mode, PixelFormat format, uint8_t opacity) {
    DestinationCase target = cases.destination(width, cases.uniform(1, 3));
    // No spare bytes: the last pixel used often ends the source's buffer.
    SourceCase source = cases.sourceFor(target.rect, *target.image, format, kPortableSourceSpare);
    const Rect rect = target.rect;
    const Point point = source.point;
    // alpha256 turns the 0..255 opacity into the weight the rule uses; the last field says whether
    // the format's alpha byte takes part.
    const PixelRule rule{mode, static_cast<int>(alpha256(opacity)), hasAlpha(format)};
    const GuardedImage& pixels = *source.image;
    // Sometimes a band hides the first rows (no offset, so the rectangle stays put).
    const DrawBand band{Rect{0, rect.top + 1, target.image->getWidth(), target.image->getHeight()}, 0, 0};
    const DrawBand* maybeBand = cases.chance(30) ? &band : nullptr;
    const Rect drawn = maybeBand != nullptr ? intersectRect(rect, band.clip) : rect;
    PixelGrid expected = capture(*target.image);
    // An opacity of 0 or an empty drawn area must leave the destination as it was.
    if (opacity != 0 && !isEmpty(drawn)) {
        expected = expectDraw(*target.image, drawn, rule, [&](int x, int y) {
            // Destination (x, y) reads source (point.x + x - rect.left, point.y + y - rect.top);
            // with rect.left 5 and point.x 0, x = 7 reads source column 2.
            const uint32_t s = expandSource(format, pixels.at(point.x + x - rect.left, point.y + y - rect.top));
            return Sample{s, static_cast<uint8_t>(s >> 24)};
        });
    }
    if (cases.chance(50)) {
        blitImage(target.image.get(), maybeBand, mode, rect, point, source.image.get(), opacity);
    } else {
        // A source rectangle the size of the destination rectangle, so drawImage gets the same
        // mapping as blitImage.
        const Rect src{point.x, point.y, point.x + rect.right - rect.left, point.y + rect.bottom - rect.top};
        drawImage(target.image.get(), maybeBand, mode, rect, src, source.image.get(), opacity, 1);
    }
    EXPECT_TRUE(matches(*target.image, expected))
        << "mode " << mode << " format " << format << " opacity " << int{opacity} << " width " << width;
}

TEST(PortableBlit, EveryMemberEqualsThePerPixelLoop) {
    // A fixed seed keeps every run's cases the same, so a failure reproduces.
    CaseGenerator cases(7201);
    for (int width : kRowWidths) {
        for (BlendMode mode : kModes) {
            for (PixelFormat format : kFormats) {
                // 128 and 129 give an even and an odd translucent opacity.
                for (uint8_t opacity : {uint8_t{255}, uint8_t{128}, uint8_t{129}})
                    checkBlit(cases, width, mode, format, opacity);
            }
        }
    }
    // 600 more draws with every parameter random.
    for (int i = 0; i < 600; ++i) checkBlit(cases, cases.width(), cases.mode(), cases.format(), cases.opacity());
}

TEST(PortableBlit, WorkedExamples) {
    struct BlitExample {
        const char* what;
        PixelFormat format;
        std::vector<unsigned char> pixel;
        BlendMode mode;
        uint8_t opacity;
        uint32_t before;
        uint32_t after;
    };
    const uint32_t d = rgb(200, 100, 50);
    // Worked: "add saturates" adds red 90 to 200 and green 180 to 100, both clipped to 255, and
    // blue 100 to 50, giving 150; "subtract" gives 48-64 clamped to 0, 80-64 = 16 and 32-64
    // clamped to 0; "multiply grey" with 128 about halves each channel of d.
    const BlitExample examples[] = {
        {"gray", Gray8, {128}, Normal, 255, d, rgb(128, 128, 128)},
        {"bgr", Bgr24, {16, 32, 48}, Normal, 255, d, rgb(48, 32, 16)},
        {"bgrx copied", Bgrx32, {1, 2, 3, 4}, Normal, 255, d, 0x04030201},
        {"transparent bgra", Bgra32, {51, 34, 17, 0}, Normal, 255, d, d},
        {"opaque bgra", Bgra32, {51, 34, 17, 255}, Normal, 255, d, rgb(17, 34, 51)},
        {"add saturates", Bgrx32, {100, 180, 90, 0}, Add, 255, d, rgb(255, 255, 150)},
        {"subtract", Gray8, {64}, Subtract, 255, rgb(48, 80, 32), rgb(0, 16, 0)},
        {"multiply white", Gray8, {255}, Multiply, 255, d, d},
        {"multiply black", Gray8, {0}, Multiply, 255, d, 0},
        {"multiply grey", Gray8, {128}, Multiply, 255, d, rgb(100, 50, 25)},
        {"inverse multiply black", Gray8, {0}, InverseMultiply, 255, d, rgb(55, 155, 205)},
        {"inverse multiply white", Gray8, {255}, InverseMultiply, 255, d, 0},
        {"translucent gray", Gray8, {128}, Normal, 128, d, rgb(163, 114, 89)},
        {"gray alpha weight 255", GrayAlpha16, {200, 255}, Normal, 254, d, rgb(200, 199, 199)},
    };
    for (const BlitExample& example : examples) {
        // Each example is repeated on rows of 1, 8 and 13 identical pixels, and every pixel of
        // each row must match.
        for (int width : {1, 8, 13}) {
            GuardedImage source(width, 1, example.format);
            for (int x = 0; x < width; ++x) std::copy(example.pixel.begin(), example.pixel.end(), source.at(x, 0));
            GuardedImage dest(width, 1, Bgrx32);
            for (int x = 0; x < width; ++x) dest.setPixel32(x, 0, example.before);
            blitImage(&dest, nullptr, example.mode, Rect{0, 0, width, 1}, Point{0, 0}, &source, example.opacity);
            // Only a Normal copy from Bgrx32 is expected to carry the fourth byte over (0x04030201
            // keeps the 4); every other case compares the colour bytes alone.
            const uint32_t mask = example.format == Bgrx32 && example.mode == Normal ? 0xFFFFFFFFu : kColorBytes;
            for (int x = 0; x < width; ++x) EXPECT_EQ(dest.pixel32(x, 0) & mask, example.after & mask) << example.what;
        }
    }
}

// Checks clipSameSize against a table of clipped rectangles and source points, then draws the same
// call and compares every destination pixel.
TEST(PortableBlit, ClipChainPairsEveryDrawnPixelWithItsSourcePixel) {
    struct ClipCase {
        const char* what;
        bool banded;
        Rect dst;
        Point srcPoint;
        Rect rect;
        Point point;
    };
    const DrawBand band{Rect{0, 0, 100, 64}, 0, -64};
    // In "left of the source", a source x of -3 lies three columns outside the source, so the
    // rectangle loses its first three columns (left 10 becomes 13) and reading starts at source x
    // 0; in "touches the right edge", source x 100 equals the source width, so nothing is drawn.
    const ClipCase table[] = {
        {"left of the source", false, {10, 10, 20, 20}, {-3, 0}, {13, 10, 20, 20}, {0, 0}},
        {"past the bottom right", false, {0, 0, 50, 50}, {90, 95}, {0, 0, 10, 5}, {90, 95}},
        {"touches the right edge", false, {0, 0, 8, 8}, {100, 0}, {0, 0, 0, 0}, {0, 0}},
        {"band", true, {5, 60, 25, 80}, {0, 0}, {5, 0, 25, 16}, {0, 4}},
    };
    for (const ClipCase& c : table) {
        const int size = c.banded ? 20 : 100;
        const SameSizeClip clip = clipSameSize(c.banded ? &band : nullptr, c.dst, c.srcPoint, size, size);
        EXPECT_EQ(isEmpty(clip.rect), isEmpty(c.rect)) << c.what;
        if (!isEmpty(c.rect)) {
            EXPECT_EQ(clip.rect.left, c.rect.left) << c.what;
            EXPECT_EQ(clip.rect.top, c.rect.top) << c.what;
            EXPECT_EQ(clip.rect.right, c.rect.right) << c.what;
            EXPECT_EQ(clip.rect.bottom, c.rect.bottom) << c.what;
            EXPECT_EQ(clip.sourcePoint.x, c.point.x) << c.what;
            EXPECT_EQ(clip.sourcePoint.y, c.point.y) << c.what;
        }

        // The same call drawn: each drawn pixel holds its own source pixel.
        GuardedImage source(size, size, Bgrx32);
        for (int y = 0; y < size; ++y) {
            // Every source pixel holds a distinct non-zero value, so a 0 in the zero-filled
            // destination means untouched, and any other value names the one source pixel it came
            // from.
            for (int x = 0; x < size; ++x) source.setPixel32(x, y, static_cast<uint32_t>(0x10000 * x + y + 1));
        }
        GuardedImage destPixels(100, 100, Bgrx32);
        std::fill(destPixels.data(), destPixels.data() + destPixels.readableSize(), 0);
        AccessLog log;
        RecordingImage dest(&destPixels, &log);
        blitImage(&dest, c.banded ? &band : nullptr, Normal, c.dst, c.srcPoint, &source, 255);
        // The recording image logs destination accesses, and the log must be empty exactly when
        // the clipped rectangle is empty.
        EXPECT_EQ(log.empty(), isEmpty(c.rect)) << c.what;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                const bool inside = x >= c.rect.left && x < c.rect.right && y >= c.rect.top && y < c.rect.bottom;
                const uint32_t want =
                    inside ? source.pixel32(c.point.x + x - c.rect.left, c.point.y + y - c.rect.top) : 0;
                ASSERT_EQ(destPixels.pixel32(x, y), want) << c.what << " at " << x << ", " << y;
            }
        }
    }
}

// Opacities 126 to 129 and 254 put even and odd values side by side, once for a source with alpha
// (Bgra32) and once for one without (Gray8).
TEST(PortableBlit, EvenAndOddOpacityOfAnAlphaSourceShareTheTranslucentRule) {
    CaseGenerator cases(7202);
    for (uint8_t opacity : {uint8_t{126}, uint8_t{127}, uint8_t{128}, uint8_t{129}, uint8_t{254}}) {
        checkBlit(cases, 16, Multiply, Bgra32, opacity);
        checkBlit(cases, 16, Add, Gray8, opacity);
    }
}

}  // namespace
}  // namespace tavrin
