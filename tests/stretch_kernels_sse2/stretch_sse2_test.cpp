// The SSE2 scaled-image kernels: every member against the per-pixel reference
// over random draws (all four bytes of every destination pixel), band splits,
// worked values of the sampling and the blend steps, rectangles outside the
// contract, large coordinates, and locking.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "kernels/stretch.h"
#include "kernels/vector_sse2.h"
#include "kit/kit.h"
#include "stretch_kernels_sse2/stretch_reference.h"

namespace tavrin {
namespace {

using namespace kit;
using stretch_test::Draw;
using stretch_test::drawSse2;
using stretch_test::describe;
using stretch_test::expectStretch;
using stretch_test::kStretchSpare;
using StretchCase = stretch_test::StretchCaseImages;

constexpr uint32_t kAllBytes = 0xFFFFFFFF;

::testing::AssertionResult drawMatchesReference(const Draw& draw, GuardedImage& dest, GuardedImage& source) {
    const PixelGrid expected = expectStretch(draw, dest, source);
    drawSse2(draw, &dest, &source);
    ::testing::AssertionResult result = matches(dest, expected, kAllBytes);
    if (!result) result << "\n  " << describe(draw);
    return result;
}

TEST(StretchSse2, RandomDrawsMatchTheReferenceInEveryByte) {
    CaseGenerator gen(20240514);
    for (int i = 0; i < 6000; ++i) {
        StretchCase c = stretch_test::randomStretchCase(gen);
        ASSERT_TRUE(drawMatchesReference(c.draw, *c.dest, *c.source)) << "case " << i;
    }
}

// Every member, with its own seed, so a fault in one member cannot hide
// behind the random choice of the others.
TEST(StretchSse2, EveryMemberMatchesTheReference) {
    for (int mode = Normal; mode <= InverseMultiply; ++mode) {
        for (int format = Gray8; format <= Bgrx32; ++format) {
            for (const bool opaque : {true, false}) {
                CaseGenerator gen(static_cast<uint32_t>(mode * 100 + format * 10 + opaque));
                for (int i = 0; i < 60; ++i) {
                    StretchCase c = stretch_test::randomStretchCase(gen, static_cast<PixelFormat>(format));
                    c.draw.mode = static_cast<BlendMode>(mode);
                    c.draw.opacity = opaque ? 255 : static_cast<uint8_t>(gen.uniform(1, 254));
                    c.draw.smooth = i % 2;
                    ASSERT_TRUE(drawMatchesReference(c.draw, *c.dest, *c.source));
                }
            }
        }
    }
}

// Rows drawn in horizontal bands, each call with the same full rectangle,
// give exactly the bytes of one call over the whole rectangle.
TEST(StretchSse2, BandSplitDrawEqualsTheUnsplitDraw) {
    CaseGenerator gen(77);
    for (int i = 0; i < 1500; ++i) {
        StretchCase c = stretch_test::randomStretchCase(gen);
        c.draw.clipped = c.draw.dst;
        const std::vector<unsigned char> before = c.dest->bytes();
        drawSse2(c.draw, c.dest.get(), c.source.get());
        const std::vector<unsigned char> whole = c.dest->bytes();

        std::memcpy(c.dest->data(), before.data(), before.size());
        Draw band = c.draw;
        for (int top = c.draw.dst.top; top < c.draw.dst.bottom;) {
            const int bottom = std::min(c.draw.dst.bottom, top + gen.uniform(1, 3));
            band.clipped.top = top;
            band.clipped.bottom = bottom;
            drawSse2(band, c.dest.get(), c.source.get());
            top = bottom;
        }
        ASSERT_TRUE(c.dest->bytes() == whole) << describe(c.draw);
    }
}

// ---------------------------------------------------------------- worked values

std::unique_ptr<GuardedImage> destination(int width, int height, int alignment, uint32_t fill) {
    GuardedLayout layout;
    layout.alignment = alignment;
    auto image = std::make_unique<GuardedImage>(width, height, Bgrx32, layout);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image->setPixel32(x, y, fill);
    }
    return image;
}

std::unique_ptr<GuardedImage> source(int width, int height, PixelFormat format, const std::vector<uint8_t>& bytes) {
    GuardedLayout layout;
    layout.spare = kStretchSpare;
    auto image = std::make_unique<GuardedImage>(width, height, format, layout);
    std::memset(image->data(), 0, image->readableSize());
    std::memcpy(image->data(), bytes.data(), bytes.size());
    return image;
}

std::vector<int> greysOfRow(const GuardedImage& image, int y) {
    std::vector<int> greys;
    for (int x = 0; x < image.getWidth(); ++x) greys.push_back(static_cast<int>(image.pixel32(x, y) & 0xFF));
    return greys;
}

TEST(StretchSse2, BilinearWorkedValues) {
    // 2 × 1 grey 10, 20 onto 4 pixels: stepX 32768, interpEnd 2.
    {
        auto dest = destination(4, 1, 0, 0);
        auto src = source(2, 1, Gray8, {10, 20});
        drawSse2(Draw{Normal, Gray8, 255, 1, {0, 0, 4, 1}, {0, 0, 4, 1}, {0, 0, 2, 1}}, dest.get(), src.get());
        EXPECT_EQ(greysOfRow(*dest, 0), (std::vector<int>{10, 15, 20, 20}));
    }
    // Halving: every fraction is 0, so bilinear gives the nearest pixels.
    {
        auto bilinear = destination(20, 3, 0, 0);
        auto nearest = destination(20, 3, 0, 0);
        std::vector<uint8_t> bytes(40 * 6);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
        auto src = source(40, 6, Gray8, bytes);
        const Draw draw{Normal, Gray8, 255, 1, {0, 0, 20, 3}, {0, 0, 20, 3}, {0, 0, 40, 6}};
        drawSse2(draw, bilinear.get(), src.get());
        Draw nearestDraw = draw;
        nearestDraw.smooth = 0;
        drawSse2(nearestDraw, nearest.get(), src.get());
        EXPECT_TRUE(matches(*bilinear, capture(*nearest), kColorBytes));
    }
    // A 1 × 1 source fills the rectangle under both filters.
    for (const int smooth : {0, 1}) {
        auto dest = destination(23, 3, 4, 0);
        auto src = source(1, 1, Bgr24, {10, 20, 30});
        drawSse2(Draw{Normal, Bgr24, 255, smooth, {1, 0, 22, 3}, {1, 0, 22, 3}, {0, 0, 1, 1}}, dest.get(), src.get());
        for (int x = 1; x < 22; ++x) EXPECT_EQ(dest->pixel32(x, 1) & kColorBytes, 0x1E140Au) << x;
    }
}

// A one-row source 200, 100, 200, ... of 10 pixels drawn 40 wide (stepX
// 16384, so fx = 16 × x mod 64 and interpEnd 36), into a row whose column 3
// is the first 16-byte aligned one: every row is the last source row.
TEST(StretchSse2, LastSourceRowRule) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 10; ++i) bytes.push_back(i % 2 == 0 ? 200 : 100);
    auto src = source(10, 1, Gray8, bytes);
    auto dest = destination(40, 2, 4, 0);
    drawSse2(Draw{Normal, Gray8, 255, 1, {0, 0, 40, 2}, {0, 0, 40, 2}, {0, 0, 10, 1}}, dest.get(), src.get());
    const std::vector<int> row = greysOfRow(*dest, 1);
    EXPECT_EQ(row[1], 200);   // head: the nearest pixel, not 175
    EXPECT_EQ(row[17], 175);  // body: (200 × 48 + 100 × 16) / 64
    EXPECT_EQ(row[35], 125);  // tail, interpolating source columns 8 and 9
    for (int x = 36; x < 40; ++x) EXPECT_EQ(row[x], 100) << x;   // from interpEnd on: column 9

    // A row too short to split interpolates horizontally from its first column.
    auto narrow = destination(7, 1, 4, 0);
    drawSse2(Draw{Normal, Gray8, 255, 1, {0, 0, 40, 1}, {0, 0, 7, 1}, {0, 0, 10, 1}}, narrow.get(), src.get());
    EXPECT_EQ(greysOfRow(*narrow, 0)[1], 175);
}

// Corners 255, 0 over 0, 255 at fx = fy = 32: the scalar sample is 127, the
// vector sample 126. A flat 1 at fx = fy = 1: scalar 1, vector 0.
TEST(StretchSse2, VectorAndScalarBilinearSamplesDiffer) {
    struct Case {
        std::vector<uint8_t> corners;   // 2 × 2, row by row
        int scale;                      // destination pixels per source pixel; the fractions of column 1 and row 1
        int scalar;
        int vector;
    };
    const Case cases[] = {{{255, 0, 0, 255}, 2, 127, 126}, {{1, 1, 1, 1}, 64, 1, 0}};
    for (const Case& c : cases) {
        // Source columns repeat the corner pair, so every destination column
        // with fraction 1/scale sees the same four pixels.
        std::vector<uint8_t> bytes;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 12; ++x) bytes.push_back(c.corners[(y % 2) * 2 + x % 2]);
        }
        auto src = source(12, 3, Gray8, bytes);
        const int width = 12 * c.scale;
        auto dest = destination(width, 3 * c.scale, 0, 0);
        // Column x = scale × k + 1 (k even) and row 1 sample corners (k, 0)
        // with fx = fy = 64 / scale; column 1 is in the head, 1 + 2 × scale in the body.
        drawSse2(Draw{Normal, Gray8, 255, 1, {0, 0, width, 3 * c.scale}, {1, 0, width, 3 * c.scale}, {0, 0, 12, 3}},
                 dest.get(), src.get());
        EXPECT_EQ(static_cast<int>(dest->pixel32(1, 1) & 0xFF), c.scalar);
        EXPECT_EQ(static_cast<int>(dest->pixel32(1 + 2 * c.scale, 1) & 0xFF), c.vector);
    }
}

// A uniform source over a uniform destination row: column 1 is a scalar head
// pixel, column 9 a vector body pixel (rows start on a 16-byte boundary).
struct BlendCase {
    const char* name;
    BlendMode mode;
    PixelFormat format;
    uint8_t opacity;
    std::vector<uint8_t> sourcePixel;
    uint32_t destPixel;
    uint32_t vector;
    uint32_t scalar;
    uint32_t mask;
};

TEST(StretchSse2, BlendWorkedValues) {
    const BlendCase cases[] = {
        {"Add fourth byte saturates in vector form, wraps in scalar", Add, Bgrx32, 255, {0, 0, 0, 128}, 0xC0000000,
         0xFF000000, 0x40000000, kAllBytes},
        {"Add saturates each channel alone", Add, Bgrx32, 255, {1, 56, 20, 0}, 0x00C8C8FF, 0x00DCFFFF, 0x00DCFFFF,
         kAllBytes},
        {"Subtract fourth byte stops at 0 in vector form, wraps in scalar", Subtract, Bgrx32, 255, {0, 0, 0, 32},
         0x10203040, 0x00203040, 0xF0203040, kAllBytes},
        {"Subtract never borrows", Subtract, Bgr24, 255, {32, 16, 32}, 0x00102030, 0x00001010, 0x00001010, kAllBytes},
        {"Multiply translucent lerps twice in vector form", Multiply, Gray8, 128, {64}, 0x000C0C0C, 0x00060606,
         0x00070707, kColorBytes},
        {"Multiply by white keeps the destination, fourth byte 0", Multiply, Gray8, 255, {255}, 0x7F10C8FE,
         0x0010C8FE, 0x0010C8FE, kAllBytes},
        {"InverseMultiply translucent", InverseMultiply, Gray8, 128, {0}, 0x00070707, 0x007F7F7F, 0x00808080,
         kColorBytes},
        {"InverseMultiply of a red source over black", InverseMultiply, Bgr24, 255, {0, 0, 255}, 0x00000000,
         0x0000FFFF, 0x0000FFFF, kAllBytes},
        {"Normal translucent white over white", Normal, Gray8, 128, {255}, 0x00FFFFFF, 0x00FEFEFE, 0x00FFFFFF,
         kColorBytes},
        {"Add translucent black over white", Add, Bgrx32, 128, {0, 0, 0, 0}, 0x00FFFFFF, 0x00FEFEFE, 0x00FFFFFF,
         kColorBytes},
        {"Normal opaque alpha 255 stores the sample", Normal, Bgra32, 255, {10, 20, 30, 255}, 0x55667788, 0xFF1E140A,
         0x001E140A, kAllBytes},
        {"Normal opaque alpha 0 keeps the destination", Normal, Bgra32, 255, {10, 20, 30, 0}, 0x55667788, 0x55667788,
         0x00667788, kAllBytes},
        {"Multiply weighs by the source alpha, not r", Multiply, Bgra32, 255, {0, 0, 0, 255}, 0x11223344, 0x00000000,
         0x00000000, kAllBytes},
        {"InverseMultiply of opaque black alpha complements", InverseMultiply, GrayAlpha16, 255, {0, 255}, 0x00102030,
         0x00EFDFCF, 0x00EFDFCF, kAllBytes},
        {"translucent alpha weights: 1 in vector form, 0 in scalar", Normal, Bgra32, 254, {0, 0, 0, 1}, 0x00FFFFFF,
         0x00FEFEFE, 0x00FFFFFF, kColorBytes},
    };
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.sourcePixel;
        bytes.insert(bytes.end(), c.sourcePixel.begin(), c.sourcePixel.end());
        auto src = source(2, 1, c.format, bytes);
        auto dest = destination(24, 1, 0, c.destPixel);
        drawSse2(Draw{c.mode, c.format, c.opacity, 0, {1, 0, 23, 1}, {1, 0, 23, 1}, {0, 0, 2, 1}}, dest.get(),
                 src.get());
        EXPECT_EQ(dest->pixel32(1, 0) & c.mask, c.scalar & c.mask);
        EXPECT_EQ(dest->pixel32(9, 0) & c.mask, c.vector & c.mask);
        EXPECT_EQ(dest->pixel32(0, 0), c.destPixel);
        EXPECT_EQ(dest->pixel32(23, 0), c.destPixel);
    }
}

// The vector full sample of the bodies (sampleBilinear2x2) stays within one of
// the scalar full sample (horizontal, then vertical, each pass truncating),
// which is also the portable kernels' sample, in either direction.
TEST(StretchSse2, VectorFullSampleWithinOneOfTheScalarSample) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> fraction(0, 63);
    int below = 0;
    int above = 0;
    for (int round = 0; round < 200000; ++round) {
        uint8_t corners[4];
        // Every third round takes corners of 0 and 255 only.
        for (uint8_t& corner : corners) {
            corner = static_cast<uint8_t>(round % 3 == 0 ? (byte(rng) & 1) * 255 : byte(rng));
        }
        const uint32_t fx = static_cast<uint32_t>(fraction(rng));
        const uint32_t fy = static_cast<uint32_t>(fraction(rng));
        const auto grey = [](uint8_t v) { return static_cast<int>(v * 0x01010101u); };
        const __m128i top = _mm_setr_epi32(grey(corners[0]), grey(corners[1]), 0, 0);
        const __m128i bottom = _mm_setr_epi32(grey(corners[2]), grey(corners[3]), 0, 0);
        const int vector = _mm_cvtsi128_si32(sampleBilinear2x2(top, bottom, fx, fy)) & 0xFF;
        const uint32_t upper = (corners[0] * (64 - fx) + corners[1] * fx) / 64;
        const uint32_t lower = (corners[2] * (64 - fx) + corners[3] * fx) / 64;
        const int scalar = static_cast<int>((upper * (64 - fy) + lower * fy) / 64);
        ASSERT_LE(std::abs(vector - scalar), 1) << int{corners[0]} << " " << int{corners[1]} << " / "
                                                << int{corners[2]} << " " << int{corners[3]} << " fx " << fx
                                                << " fy " << fy;
        below += vector < scalar;
        above += vector > scalar;
    }
    EXPECT_GT(below, 0);
    EXPECT_GT(above, 0);
}

// ---------------------------------------------------------------- outside the contract

TEST(StretchSse2, EmptyOrReversedRectanglesDrawNothing) {
    struct Case {
        const char* name;
        Rect dst;
        Rect clipped;
        Rect src;
        bool locks;   // whether the clipped rectangle leaves anything to lock
    };
    const Case cases[] = {
        {"clipped outside dest", {-20, 0, -4, 4}, {-20, 0, -4, 4}, {0, 0, 4, 4}, false},
        {"clipped touching dest", {-8, 0, 0, 4}, {-8, 0, 0, 4}, {0, 0, 4, 4}, false},
        {"clipped empty", {0, 0, 8, 4}, {3, 1, 3, 4}, {0, 0, 4, 4}, false},
        {"clipped reversed", {0, 0, 8, 4}, {6, 0, 2, 4}, {0, 0, 4, 4}, false},
        {"clipped upside down", {0, 0, 8, 4}, {0, 3, 8, 1}, {0, 0, 4, 4}, false},
        {"dst empty", {2, 0, 2, 4}, {0, 0, 8, 4}, {0, 0, 4, 4}, true},
        {"dst reversed", {8, 0, 0, 4}, {0, 0, 8, 4}, {0, 0, 4, 4}, true},
        {"src empty", {0, 0, 8, 4}, {0, 0, 8, 4}, {1, 0, 1, 4}, true},
        {"src reversed", {0, 0, 8, 4}, {0, 0, 8, 4}, {4, 0, 0, 4}, true},
        {"src upside down", {0, 0, 8, 4}, {0, 0, 8, 4}, {0, 4, 4, 0}, true},
    };
    CaseGenerator gen(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int smooth : {0, 1}) {
            GuardedImage dest(16, 4, Bgrx32);
            dest.fillRandom(gen.rng());
            GuardedImage src(4, 4, Bgra32, GuardedLayout{0, kStretchSpare, -1});
            src.fillRandom(gen.rng());
            const std::vector<unsigned char> before = dest.bytes();
            AccessLog log;
            RecordingImage recordedDest(&dest, &log);
            RecordingImage recordedSource(&src, &log);
            drawSse2(Draw{Add, Bgra32, 200, smooth, c.dst, c.clipped, c.src}, &recordedDest, &recordedSource);
            EXPECT_TRUE(dest.bytes() == before);
            if (!c.locks) {
                EXPECT_TRUE(log.empty());
            }
        }
    }
}

// Source coordinates from 32768 up and a full rectangle whose positions pass
// 2^31 are worked out in unsigned 32-bit arithmetic (the sanitizer build
// reports any signed overflow).
TEST(StretchSse2, LargeCoordinatesUseUnsignedPositions) {
    CaseGenerator gen(9);
    struct Case {
        Rect dst;
        Rect clipped;
        Rect src;
        int sourceWidth;
    };
    const Case cases[] = {
        {{0, 0, 30, 2}, {0, 0, 30, 2}, {40000, 0, 40010, 2}, 40010},
        {{-99990, 0, 10, 2}, {-4, 0, 10, 2}, {0, 0, 60000, 2}, 60000},
        {{-30, -99990, 30, 10}, {-30, -3, 30, 10}, {65000, 0, 65530, 2}, 65530},
    };
    for (const Case& c : cases) {
        for (const PixelFormat format : {Gray8, Bgra32}) {
            for (const int smooth : {0, 1}) {
                GuardedImage dest(40, 12, Bgrx32);
                dest.fillRandom(gen.rng());
                GuardedImage src(c.sourceWidth, 2, format, GuardedLayout{0, kStretchSpare, -1});
                src.fillRandom(gen.rng());
                const Draw draw{Normal, format, 200, smooth, c.dst, c.clipped, c.src};
                EXPECT_TRUE(drawMatchesReference(draw, dest, src));
            }
        }
    }
}

// ---------------------------------------------------------------- locking

TEST(StretchSse2, LocksDestinationThenSourceAndReleasesInReverse) {
    GuardedImage dest(16, 4, Bgrx32);
    GuardedImage src(4, 4, Gray8, GuardedLayout{0, kStretchSpare, -1});
    std::memset(src.data(), 0, src.readableSize());
    AccessLog log;
    RecordingImage recordedDest(&dest, &log);
    RecordingImage recordedSource(&src, &log);
    const Draw draw{Multiply, Gray8, 100, 1, {0, 0, 16, 4}, {0, 0, 16, 4}, {0, 0, 4, 4}};
    const std::vector<AccessEvent> inOrder = {{&recordedDest, Access::Lock},
                                              {&recordedSource, Access::LockConst},
                                              {&recordedSource, Access::UnlockConst},
                                              {&recordedDest, Access::Unlock}};
    drawSse2(draw, &recordedDest, &recordedSource);
    EXPECT_EQ(log.events, inOrder);

    // A source whose pitch cannot be read: both locks are still released, in
    // the same order, and the exception reaches the caller.
    log.clear();
    recordedSource.throwOn(Access::GetPitch);
    EXPECT_THROW(drawSse2(draw, &recordedDest, &recordedSource), std::runtime_error);
    EXPECT_EQ(log.events, inOrder);
}

}  // namespace
}  // namespace tavrin
