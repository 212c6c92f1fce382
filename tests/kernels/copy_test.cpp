// Pixel copies: the word split of the streaming copy, source and destination
// clips, the pairing of pixels, and whole rows of equal pitch in one call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "kernels/copy.h"
#include "kernels/entries.h"
#include "kit/kit.h"

namespace tavrin {
namespace {

using namespace kit;

#if TAVRIN_SIMD
struct PlanCase {
    uintptr_t offset;
    size_t count;
    StreamCopyPlan plan;
};

TEST(StreamCopy, WordSplit) {
    const PlanCase cases[] = {
        {0, 31, {31, 0, 0, 0}},  {4, 31, {31, 0, 0, 0}}, {0, 32, {0, 1, 0, 0}}, {0, 40, {0, 1, 2, 0}},
        {4, 35, {3, 1, 0, 0}},   {12, 33, {1, 1, 0, 0}}, {8, 45, {2, 1, 2, 3}}, {0, 0, {0, 0, 0, 0}},
    };
    for (const PlanCase& c : cases) {
        const StreamCopyPlan plan = planStreamCopy(0x1000 + c.offset, c.count);
        EXPECT_EQ(plan.leadingWords, c.plan.leadingWords) << c.offset << " " << c.count;
        EXPECT_EQ(plan.blocks, c.plan.blocks) << c.offset << " " << c.count;
        EXPECT_EQ(plan.pieces, c.plan.pieces) << c.offset << " " << c.count;
        EXPECT_EQ(plan.trailingWords, c.plan.trailingWords) << c.offset << " " << c.count;
    }
}

TEST(StreamCopy, CopiesExactlyTheWordsForEveryAlignment) {
    std::mt19937 rng(21);
    for (size_t count = 0; count <= 140; ++count) {
        for (int destOffset : kAlignments) {
            for (int sourceOffset : {-1, 0, 4, 8, 12}) {
                // The source buffer ends at the guard page; the 16 bytes after
                // the destination's words must stay as they were.
                GuardedImage source(static_cast<int>(count), 1, Bgrx32, GuardedLayout{0, 0, sourceOffset});
                GuardedImage dest(static_cast<int>(count), 1, Bgrx32, GuardedLayout{0, 16, destOffset});
                source.fillRandom(rng);
                std::memset(dest.data(), 0x5A, dest.readableSize());
                streamCopyWords(reinterpret_cast<uint32_t*>(dest.data()), count,
                                reinterpret_cast<const uint32_t*>(source.data()));
                const std::vector<unsigned char> after = dest.bytes();
                ASSERT_EQ(std::count(after.begin() + static_cast<ptrdiff_t>(count * 4), after.end(), 0x5A), 16);
                ASSERT_EQ(std::memcmp(dest.data(), source.data(), count * 4), 0) << count;
            }
        }
    }
}
#endif

// A 32-bit image of distinct pixel values.
std::unique_ptr<GuardedImage> numbered(int width, int height, uint32_t base, int pitch = 0) {
    auto image = std::make_unique<GuardedImage>(width, height, Bgrx32, GuardedLayout{pitch, 0, -1});
    std::memset(image->data(), 0xEE, image->readableSize());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image->setPixel32(x, y, base + static_cast<uint32_t>(y * 1000 + x));
    }
    return image;
}

// What a copy must leave: source pixel (x + dx, y + dy) wherever that and
// (x, y) both lie inside their images and inside dst; the rest unchanged.
PixelGrid expectedCopy(const GuardedImage& dest, const Rect& dst, const Point& srcPoint, const GuardedImage& source) {
    PixelGrid grid = capture(dest);
    const int dx = srcPoint.x - dst.left, dy = srcPoint.y - dst.top;
    for (int y = std::max(0, dst.top); y < std::min(dst.bottom, grid.height); ++y) {
        for (int x = std::max(0, dst.left); x < std::min(dst.right, grid.width); ++x) {
            const int sx = x + dx, sy = y + dy;
            if (sx >= 0 && sy >= 0 && sx < source.getWidth() && sy < source.getHeight()) {
                grid.at(x, y) = source.pixel32(sx, sy);
            }
        }
    }
    return grid;
}

struct CopyCase {
    Rect dst;
    Point srcPoint;
};

TEST(CopyImage, PairsPixelsThroughEveryClip) {
    const CopyCase cases[] = {
        {{10, 0, 30, 10}, {-5, 0}},     // destination columns 15.. get source columns 0..
        {{-3, -2, 12, 6}, {0, 0}},      // overhangs the destination's top-left
        {{20, 5, 60, 30}, {3, 2}},      // overhangs the destination's bottom-right
        {{0, 0, 40, 20}, {30, 15}},     // overhangs the source's bottom-right
        {{5, 3, 25, 9}, {-2, -4}},      // source point above and left of the source
        {{0, 0, 10, 10}, {100, 0}},     // wholly outside the source
        {{0, 0, 0, 10}, {0, 0}},        // empty
    };
    for (const CopyCase& c : cases) {
        auto dest = numbered(40, 24, 0x10000000);
        auto source = numbered(37, 19, 0x20000000);
        const PixelGrid want = expectedCopy(*dest, c.dst, c.srcPoint, *source);
        copyImage(dest.get(), c.dst, c.srcPoint, source.get());
        EXPECT_TRUE(matches(*dest, want, 0xFFFFFFFF)) << c.dst.left << "," << c.dst.top;
    }
    auto dest = numbered(40, 10, 0x10000000);
    auto source = numbered(15, 10, 0x20000000);
    copyImage(dest.get(), Rect{10, 0, 30, 10}, Point{-5, 0}, source.get());
    EXPECT_EQ(dest->pixel32(14, 3), 0x10000000u + 3014);
    EXPECT_EQ(dest->pixel32(15, 3), 0x20000000u + 3000);
    EXPECT_EQ(dest->pixel32(29, 3), 0x20000000u + 3014);
}

TEST(CopyImage, RandomCasesAgainstThePairingRule) {
    CaseGenerator cases(31);
    for (int round = 0; round < 300; ++round) {
        DestinationCase dest = cases.destination(cases.width() + cases.uniform(0, 40), cases.uniform(1, 4));
        auto source = std::make_unique<GuardedImage>(cases.uniform(1, 60), cases.uniform(1, 6), Bgrx32);
        source->fillRandom(cases.rng());
        const Point srcPoint{cases.uniform(-8, 30), cases.uniform(-3, 4)};
        const PixelGrid want = expectedCopy(*dest.image, dest.rect, srcPoint, *source);
        copyImage(dest.image.get(), dest.rect, srcPoint, source.get());
        ASSERT_TRUE(matches(*dest.image, want, 0xFFFFFFFF)) << round;
    }
}

TEST(CopyImage, WholeRowsOfEqualPitchAreOneCopyIncludingPadding) {
    struct PitchCase {
        int destPitch;
        int sourcePitch;
        Rect dst;
        Point srcPoint;
        bool paddingCopied;
        int sourceWidth = 16;
    };
    const PitchCase cases[] = {
        {72, 72, {0, 1, 16, 4}, {0, 2}, true},     // full width, equal pitches: one call
        {72, 80, {0, 1, 16, 4}, {0, 2}, false},    // different pitches: row by row
        {72, 72, {0, 1, 15, 4}, {0, 2}, false},    // not the full width
        {72, 72, {0, 1, 16, 4}, {1, 2}, false},    // source point off column 0
        {72, 72, {0, 1, 16, 4}, {0, 2}, false, 17},   // source wider: its column 16 is not padding
    };
    for (const PitchCase& c : cases) {
        auto dest = numbered(16, 6, 0x10000000, c.destPitch);
        auto source = numbered(c.sourceWidth, 6, 0x20000000, c.sourcePitch);
        for (int y = 0; y < 6; ++y) std::memset(source->row(y) + 64, 0x77, static_cast<size_t>(c.sourcePitch - 64));
        copyImage(dest.get(), c.dst, c.srcPoint, source.get());
        const unsigned char* padding = dest->row(2) + 64;
        EXPECT_EQ(padding[0], c.paddingCopied ? 0x77 : 0xEE) << c.sourcePitch << " " << c.dst.right;
        EXPECT_EQ(dest->pixel32(5, 1), source->pixel32(5 + c.srcPoint.x, 2));
        EXPECT_EQ(dest->row(0)[64], 0xEE);   // rows outside dst keep their padding
    }
}

TEST(CopyImage, LocksDestinationThenSourceAndReleasesOnThrow) {
    auto destPixels = numbered(8, 4, 0);
    auto sourcePixels = numbered(8, 4, 1);
    AccessLog log;
    RecordingImage dest(destPixels.get(), &log);
    RecordingImage source(sourcePixels.get(), &log);
    copyImage(&dest, Rect{0, 0, 8, 4}, Point{0, 0}, &source);
    const std::vector<AccessEvent> order{{&dest, Access::Lock},
                                         {&source, Access::LockConst},
                                         {&source, Access::UnlockConst},
                                         {&dest, Access::Unlock}};
    EXPECT_EQ(log.events, order);

    log.clear();
    source.throwOn(Access::LockConst);
    EXPECT_THROW(copyImage(&dest, Rect{0, 0, 8, 4}, Point{0, 0}, &source), std::runtime_error);
    const std::vector<AccessEvent> released{{&dest, Access::Lock}, {&dest, Access::Unlock}};
    EXPECT_EQ(log.events, released);

    log.clear();
    copyImage(&dest, Rect{0, 0, 8, 4}, Point{8, 0}, &source);    // only touches the source's edge
    copyImage(&dest, Rect{-9, 0, -1, 4}, Point{0, 0}, &source);  // left of the destination
    copyImage(&dest, Rect{5, 0, 2, 4}, Point{0, 0}, &source);    // reversed
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace tavrin
