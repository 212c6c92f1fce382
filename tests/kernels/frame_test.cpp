// The kernel frame: its split table, source positions under the clip, lock
// order and release, and over-reads that stay inside the promised spare bytes.
#include <gtest/gtest.h>

#include <stdexcept>

#include "kernels/frame.h"
#include "kernels/vector_sse2.h"
#include "kit/kit.h"

namespace tavrin {
namespace {

using namespace kit;

// The marks sit in the fourth byte, outside kColorBytes, so each written pixel shows whether the
// scalar or the body path produced it.
constexpr uint32_t kScalarMark = 0x01000000;
constexpr uint32_t kBodyMark = 0x02000000;

// Copies the source pixel into the destination with a mark of the path taken.
// Body steps read the source as the Gray8 and Bgr24 kernels do (whole 8- or
// 16-byte loads that run past the last pixel used) and store aligned.
template <PixelFormat F>
struct MarkingPixels {
    // Counts scalar calls.
    int scalarPixels = 0;
    void scalar(uint32_t* destination, const SourceCursors<1>& sources) {
        *destination = expandScalar<F>(sources[0]) | kScalarMark;
        ++scalarPixels;
    }
    // Each call fills 8 destination pixels, four from each load. The second load starts 4 pixels
    // in, so the reads run 4 bytes past pixel 7. For Bgr24, the second load covers bytes 12..27,
    // while pixel 7 ends at byte 23.
    void body(uint32_t* destination, const SourceCursors<1>& sources) {
        __m128i first, second;
        if constexpr (F == Gray8) {
            first = expandGray8Sse2(loadLow64(sources[0]));
            second = expandGray8Sse2(loadLow64(sources[0] + 4));
        } else {
            first = expandBgr24Sse2(loadUnaligned(sources[0]));
            second = expandBgr24Sse2(loadUnaligned(sources[0] + 12));
        }
        // Keeps B, G and R and replaces the fourth byte with the body mark.
        const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
        const __m128i mark = _mm_set1_epi32(static_cast<int>(kBodyMark));
        __m128i* out = reinterpret_cast<__m128i*>(destination);   // faults unless aligned
        _mm_store_si128(out, _mm_or_si128(_mm_and_si128(first, colour), mark));
        _mm_store_si128(out + 1, _mm_or_si128(_mm_and_si128(second, colour), mark));
    }
};

// The head, body and tail are the pixel counts this row is expected to split into. In every case
// the body is a multiple of 8.
struct SplitCase {
    int offset;   // of the row start from a 16-byte boundary
    int left;
    int right;
    int head;
    int body;
    int tail;
};

TEST(KernelFrame, SplitTable) {
    // Aligned so that row + offset lies exactly offset bytes past a 16-byte boundary.
    alignas(16) static unsigned char row[4096];
    // Take {4, 10, 25}: pixel x starts at byte 4 + 4x, so pixel 11 is the first aligned one. That
    // gives 1 head pixel, 8 body pixels up to 19, and 6 tail pixels because 6 < 8. The 7-pixel row
    // {0, 0, 7} is expected to be all head.
    const SplitCase cases[] = {
        {0, 0, 7, 7, 0, 0},  {4, 0, 8, 3, 0, 5},   {0, 0, 100, 0, 96, 4}, {0, 3, 40, 1, 32, 4},
        {8, 0, 8, 2, 0, 6},  {12, 0, 9, 1, 8, 0},  {0, 0, 8, 0, 8, 0},    {4, 10, 25, 1, 8, 6},
    };
    for (const SplitCase& c : cases) {
        const RowSplit split = splitRow(row + c.offset, c.left, c.right);
        EXPECT_EQ(split.alignedX - c.left, c.head) << c.offset << " " << c.left << " " << c.right;
        EXPECT_EQ(split.bodyEnd - split.alignedX, c.body) << c.offset << " " << c.left << " " << c.right;
        EXPECT_EQ(c.right - split.bodyEnd, c.tail) << c.offset << " " << c.left << " " << c.right;
    }
    // Checks splitRow against the kit's columnForms for every offset, left 0..19 and width 0..49,
    // empty rows included.
    for (int offset = 0; offset < 16; offset += 4) {
        for (int left = 0; left < 20; ++left) {
            for (int right = left; right < left + 50; ++right) {
                const RowSplit split = splitRow(row + offset, left, right);
                const ColumnForms forms = columnForms(row + offset, left, right);
                ASSERT_EQ(split.alignedX, forms.alignedX);
                ASSERT_EQ(split.bodyEnd, forms.bodyEnd);
            }
        }
    }
}

// Runs 400 random draws. Each pixel inside the rect must equal the expanded source colour plus the
// mark of its column's form. Each pixel outside must equal its old 32-bit value.
template <PixelFormat F>
void drawRandomCases(uint32_t seed) {
    CaseGenerator cases(seed);
    for (int round = 0; round < 400; ++round) {
        DestinationCase dest = cases.destination();
        // The source gets exactly kSimdSourceSpare readable bytes after its last row, so any body
        // load reaching further faults.
        SourceCase source = cases.sourceFor(dest.rect, *dest.image, F, kSimdSourceSpare);
        const PixelGrid before = capture(*dest.image);
        const int bpp = bytesPerPixel(F);
        MarkingPixels<F> pixels;
        runFrame(FrameRequest<1>{dest.image.get(), dest.rect, {FrameSource{source.image.get(), source.point, bpp}}},
                 pixels);
        for (int y = 0; y < before.height; ++y) {
            // The forms are taken per row from that row's own address, with the rect clipped to
            // the image, because rows start at different offsets from a 16-byte boundary.
            const ColumnForms forms = columnForms(dest.image->row(y), std::max(dest.rect.left, 0),
                                                  std::min(dest.rect.right, before.width));
            for (int x = 0; x < before.width; ++x) {
                const bool inside = x >= dest.rect.left && x < dest.rect.right && y >= dest.rect.top &&
                                    y < dest.rect.bottom;
                uint32_t want = before.at(x, y);
                if (inside) {
                    // Maps the destination pixel to its source pixel: source.point is the source
                    // pixel under the rect's top-left corner, plus the pixel's offset inside the
                    // rect.
                    const int sx = source.point.x + x - dest.rect.left, sy = source.point.y + y - dest.rect.top;
                    want = expandSource(F, source.image->at(sx, sy)) & kColorBytes;
                    want |= forms.at(x) == Form::Vector ? kBodyMark : kScalarMark;
                }
                // Compares all 32 bits, so both the mark and every untouched pixel are checked
                // exactly.
                ASSERT_EQ(dest.image->pixel32(x, y), want)
                    << "round " << round << " at (" << x << ", " << y << ") rect " << dest.rect.left << ".."
                    << dest.rect.right;
            }
        }
    }
}

TEST(KernelFrame, DrawsEverySourcePixelOnceByItsColumnsFormWithinTheSpareBytes) {
    drawRandomCases<Gray8>(1);
    drawRandomCases<Bgr24>(2);
}

// The rect starts 5 pixels left of the image, so destination x 0 is rect offset 5 and reads source
// x 2 + 5 = 7. Source pixel x holds the gray value x.
TEST(KernelFrame, ClippedLeftEdgeMovesTheSource) {
    GuardedImage dest(20, 2, Bgrx32);
    GuardedImage source(30, 2, Gray8, GuardedLayout{0, kSimdSourceSpare, -1});
    for (int x = 0; x < 30; ++x) source.at(x, 0)[0] = source.at(x, 1)[0] = static_cast<unsigned char>(x);
    MarkingPixels<Gray8> pixels;
    runFrame(FrameRequest<1>{&dest, Rect{-5, 0, 10, 1}, {FrameSource{&source, Point{2, 0}, 1}}}, pixels);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(dest.pixel32(x, 0) & 0xFF, uint32_t(x + 7)) << x;
}

// All three images write to one log, so the order of locks across images is recorded.
struct Images {
    GuardedImage destPixels{16, 4, Bgrx32};
    GuardedImage firstPixels{16, 4, Gray8, GuardedLayout{0, kSimdSourceSpare, -1}};
    GuardedImage secondPixels{16, 4, Gray8, GuardedLayout{0, kSimdSourceSpare, -1}};
    AccessLog log;
    RecordingImage dest{&destPixels, &log};
    RecordingImage first{&firstPixels, &log};
    RecordingImage second{&secondPixels, &log};

    FrameRequest<2> request(const Rect& rect) {
        return FrameRequest<2>{&dest, rect, {FrameSource{&first, Point{0, 0}, 1}, FrameSource{&second, Point{0, 0}, 1}}};
    }
};

struct CountingPixels {
    int pixels = 0;
    int throwAt = -1;
    void scalar(uint32_t*, const SourceCursors<2>&) { count(); }
    void body(uint32_t*, const SourceCursors<2>&) { count(); }
    void count() {
        // Compares before incrementing, so throwAt n throws on the call numbered n from 0. With -1
        // it does not throw.
        if (pixels++ == throwAt) throw std::runtime_error("kernel failed");
    }
};

TEST(KernelFrame, LocksDestinationThenSourcesAndReleasesInReverse) {
    Images images;
    CountingPixels pixels;
    runFrame(images.request(Rect{0, 0, 16, 4}), pixels);
    // The expected order is destination first, then the sources in request order, then the unlocks
    // in reverse order.
    const std::vector<AccessEvent> want{{&images.dest, Access::Lock},         {&images.first, Access::LockConst},
                                        {&images.second, Access::LockConst},  {&images.second, Access::UnlockConst},
                                        {&images.first, Access::UnlockConst}, {&images.dest, Access::Unlock}};
    EXPECT_EQ(images.log.events, want);
}

TEST(KernelFrame, ReleasesWhatItTookWhenSomethingThrows) {
    struct ThrowCase {
        int image;   // 0 dest, 1 first source, 2 second source, -1 the kernel itself
        Access access;
        std::vector<int> released;   // images unlocked afterwards, in order
    };
    // A failed call logs nothing. A failed destination lock leaves nothing to release. The pitch
    // cases expect the first source's pitch to be asked before the second source is locked, and
    // the destination's pitch to be asked after all three are locked.
    const ThrowCase cases[] = {
        {0, Access::Lock, {}},
        {2, Access::LockConst, {1, 0}},
        {1, Access::GetPitch, {1, 0}},
        {0, Access::GetPitch, {2, 1, 0}},
        {-1, Access::Lock, {2, 1, 0}},
    };
    for (const ThrowCase& c : cases) {
        Images images;
        RecordingImage* all[] = {&images.dest, &images.first, &images.second};
        if (c.image >= 0) all[c.image]->throwOn(c.access);
        CountingPixels pixels;
        // The kernel case throws on the sixth pixel call, after all three images are locked.
        pixels.throwAt = c.image < 0 ? 5 : -1;
        EXPECT_THROW(runFrame(images.request(Rect{0, 0, 16, 4}), pixels), std::runtime_error);
        std::vector<int> released;
        // Counts logged locks minus unlocks, so it ends at 0 only if every lock taken was
        // released.
        int held = 0;
        for (const AccessEvent& event : images.log.events) {
            const int index = event.image == &images.dest ? 0 : event.image == &images.first ? 1 : 2;
            if (event.access == Access::Unlock || event.access == Access::UnlockConst) {
                released.push_back(index);
                --held;
            } else {
                ++held;
            }
        }
        EXPECT_EQ(released, c.released) << c.image;
        EXPECT_EQ(held, 0) << c.image;
    }
}

TEST(KernelFrame, NothingIsLockedWhenTheRectangleMissesTheDestination) {
    // Against a 16 by 4 destination, these rects lie right, left, below and above it, then one has
    // zero width and one is inverted.
    const Rect misses[] = {{16, 0, 20, 4}, {-4, 0, 0, 4}, {0, 4, 16, 9}, {0, -3, 16, 0}, {3, 1, 3, 4}, {9, 0, 5, 4}};
    for (const Rect& rect : misses) {
        Images images;
        CountingPixels pixels;
        runFrame(images.request(rect), pixels);
        EXPECT_TRUE(images.log.empty());
        EXPECT_EQ(pixels.pixels, 0);
    }
}

}  // namespace
}  // namespace tavrin
