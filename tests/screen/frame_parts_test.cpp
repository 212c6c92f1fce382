// The frame pacer against a fake clock, the frame job's rect bookkeeping and
// the present call.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "helpers.h"
#include "platform/mmtime.h"
#include "screen/frame_job.h"
#include "screen/frame_pacer.h"
#include "screen/render_worker.h"

namespace tavrin {
namespace {

// ---------------------------------------------------------------- pacer

// Time moves only by sleeping, or by 1 ms when the clock is read twice in a
// row (a spin step in between).
struct FakeClock {
    uint32_t now = 0;
    // Set by each read and cleared by each sleep; a read that finds it already set is a spin step
    // and costs 1 ms.
    bool lastWasRead = false;
    int sleeps = 0;
    int spins = 0;
};
// Global because the time source is a plain function with no context to carry the clock.
FakeClock g_clock;

// A second read with no sleep in between advances the clock 1 ms and counts as a spin, so a pacer
// that busy-waits on the clock still reaches its target.
DWORD readFakeClock() {
    if (g_clock.lastWasRead) {
        ++g_clock.now;
        ++g_clock.spins;
    }
    g_clock.lastWasRead = true;
    return g_clock.now;
}

struct PacerTest : ::testing::Test {
    void SetUp() override {
        g_clock = FakeClock{};
        platform::setTimeSource(&readFakeClock);
    }
    void TearDown() override { platform::setTimeSource(nullptr); }

    // Puts the clock at time and waits once.
    void waitAt(FramePacer& pacer, uint32_t time) {
        // Clearing lastWasRead keeps the pacer's first read from counting as a spin.
        g_clock.now = time;
        g_clock.lastWasRead = false;
        g_clock.sleeps = 0;
        g_clock.spins = 0;
        pacer.wait(sleep);
    }

    // The pacer must only ask for 1 ms sleeps; each one moves the clock by its length and ends the
    // run of reads.
    FramePacer::SleepFunction sleep = [](uint32_t ms) {
        EXPECT_EQ(ms, 1u);
        g_clock.now += ms;
        g_clock.lastWasRead = false;
        ++g_clock.sleeps;
    };
};

TEST_F(PacerTest, DueTimes) {
    g_clock.now = 1000;
    FramePacer pacer;
    // The due offsets are (i + 1) × 1000 / 60 rounded down: 16.67 → 16, 33.3 → 33, 66.67 → 66,
    // 983.3 → 983, and exactly 1000 for the last.
    ASSERT_EQ(pacer.due.size(), 60u);
    EXPECT_EQ(pacer.due[0], 16u);
    EXPECT_EQ(pacer.due[1], 33u);
    EXPECT_EQ(pacer.due[3], 66u);
    EXPECT_EQ(pacer.due[58], 983u);
    EXPECT_EQ(pacer.due[59], 1000u);
    EXPECT_EQ(pacer.base, 1000u);
    EXPECT_EQ(pacer.last, 1000u);
    EXPECT_EQ(pacer.index, 0u);
}

// From 1000 the target is 1016: 15 sleeps of 1 ms reach 1015, then one spin reaches 1016, and last
// records the return time. The 60th wait ends at base + due[59] = 2000; the 61st re-bases on 2000
// and starts the offsets again, clearing frameStarted on the way.
TEST_F(PacerTest, FirstWaitEndsAtBasePlus16AndThe61stAtBasePlus1016) {
    g_clock.now = 1000;
    FramePacer pacer;
    pacer.frameStarted = true;
    waitAt(pacer, 1000);
    EXPECT_FALSE(pacer.frameStarted);
    EXPECT_EQ(pacer.last, 1016u);
    EXPECT_EQ(g_clock.sleeps, 15);
    EXPECT_EQ(g_clock.spins, 1);
    EXPECT_EQ(pacer.index, 1u);
    for (int i = 1; i < 60; ++i) pacer.wait(sleep);
    EXPECT_EQ(pacer.last, 2000u);
    EXPECT_EQ(pacer.index, 60u);
    pacer.wait(sleep);
    EXPECT_EQ(pacer.last, 2016u);
    EXPECT_EQ(pacer.base, 2000u);
    EXPECT_EQ(pacer.index, 1u);
}

TEST_F(PacerTest, SleepsWhileTwoOrMoreMillisecondsRemainAndSpinsTheLast) {
    struct Case {
        uint32_t start;
        int sleeps, spins;
        uint32_t last;
    };
    // From 1013, 3 ms remain: sleep to 1014, sleep to 1015, spin to 1016. From 1015 one spin is
    // enough; from 1016 nothing is needed. A late start returns at once and records the clock, not
    // the target, as last.
    const Case cases[] = {
        {1000, 15, 1, 1016}, {1013, 2, 1, 1016}, {1014, 1, 1, 1016},
        {1015, 0, 1, 1016},  {1016, 0, 0, 1016}, {1030, 0, 0, 1030},  // late: at once
        {5999, 0, 0, 5999},                                           // 4999 behind: still no re-base
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start));
        g_clock.now = 1000;
        g_clock.lastWasRead = false;
        FramePacer pacer;
        waitAt(pacer, c.start);
        EXPECT_EQ(g_clock.sleeps, c.sleeps);
        EXPECT_EQ(g_clock.spins, c.spins);
        EXPECT_EQ(pacer.last, c.last);
        EXPECT_EQ(pacer.base, 1000u);
        EXPECT_EQ(pacer.index, 1u);
    }
}

// 6000 is 5000 ms after the base, where 5999 kept it: the schedule restarts from the current time,
// so the wait targets 6000 + 16.
TEST_F(PacerTest, StallOf5000MillisecondsRebases) {
    g_clock.now = 1000;
    FramePacer pacer;
    waitAt(pacer, 6000);
    EXPECT_EQ(pacer.base, 6000u);
    EXPECT_EQ(pacer.last, 6016u);
    EXPECT_EQ(pacer.index, 1u);
}

// 0xFFFFFFF8 + 16 wraps to 8, below the clock's value, so the wait returns without sleeping.
TEST_F(PacerTest, ReturnsAtOnceWhenTheTargetWrapsBeforeTheClock) {
    g_clock.now = 0xFFFFFFF8u;
    FramePacer pacer;
    waitAt(pacer, 0xFFFFFFF8u);
    EXPECT_EQ(g_clock.sleeps, 0);
    EXPECT_EQ(pacer.last, 0xFFFFFFF8u);
}

// The second wait starts at 1016 with 17 ms left to due[1] = 1033, so it sleeps and the sleep
// throws. frameStarted is still cleared, while base, last and index keep their values, so the
// failed wait takes no slot.
TEST_F(PacerTest, ExceptionFromSleepKeepsTheSchedule) {
    g_clock.now = 1000;
    FramePacer pacer;
    waitAt(pacer, 1000);
    pacer.frameStarted = true;
    g_clock.lastWasRead = false;
    EXPECT_THROW(pacer.wait([](uint32_t) { throw std::runtime_error("stop"); }), std::runtime_error);
    EXPECT_FALSE(pacer.frameStarted);
    EXPECT_EQ(pacer.base, 1000u);
    EXPECT_EQ(pacer.last, 1016u);
    EXPECT_EQ(pacer.index, 1u);
}

// restart takes the current clock as base and last and sets index to 0, so the next wait targets
// 9000 + 16.
TEST_F(PacerTest, RestartStartsTheScheduleFromNow) {
    g_clock.now = 1000;
    FramePacer pacer;
    waitAt(pacer, 1000);
    g_clock.now = 9000;
    g_clock.lastWasRead = false;
    pacer.restart();
    EXPECT_EQ(pacer.base, 9000u);
    EXPECT_EQ(pacer.last, 9000u);
    EXPECT_EQ(pacer.index, 0u);
}

// ---------------------------------------------------------------- frame job

TEST(FrameJobTest, PendingRectsMergeWithTheFirstMatchingOne) {
    struct Case {
        const char* name;
        std::vector<Rect> added;
        std::vector<Rect> pending;
    };
    // A rect merges into the first pending rect with the same columns that it meets edge to edge,
    // above or below; a one-row gap or another left edge keeps them apart. In the last case [17,
    // 34) touches both pending rects but joins only the first, leaving [34, 51) alone. presentRect
    // bounds every rect added.
    const Case cases[] = {
        {"below", {{10, 0, 20, 17}, {10, 17, 20, 34}}, {{10, 0, 20, 34}}},
        {"above", {{10, 17, 20, 34}, {10, 0, 20, 17}}, {{10, 0, 20, 34}}},
        {"other columns", {{10, 0, 20, 17}, {11, 17, 20, 34}}, {{10, 0, 20, 17}, {11, 17, 20, 34}}},
        {"a gap", {{10, 0, 20, 17}, {10, 18, 20, 34}}, {{10, 0, 20, 17}, {10, 18, 20, 34}}},
        {"first match only",
         {{10, 0, 20, 17}, {10, 34, 20, 51}, {10, 17, 20, 34}},
         {{10, 0, 20, 34}, {10, 34, 20, 51}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameJob job;
        Rect bounds{0, 0, 0, 0};
        for (const Rect& r : c.added) {
            job.addDirtyRect(r, true);
            bounds = unionRect(bounds, r);
        }
        ASSERT_EQ(job.pendingRects.size(), c.pending.size());
        for (size_t i = 0; i < c.pending.size(); ++i) {
            EXPECT_EQ(job.pendingRects[i].top, c.pending[i].top);
            EXPECT_EQ(job.pendingRects[i].bottom, c.pending[i].bottom);
            EXPECT_EQ(job.pendingRects[i].left, c.pending[i].left);
        }
        EXPECT_EQ(job.presentRect.left, bounds.left);
        EXPECT_EQ(job.presentRect.top, bounds.top);
        EXPECT_EQ(job.presentRect.right, bounds.right);
        EXPECT_EQ(job.presentRect.bottom, bounds.bottom);
    }
}

TEST(FrameJobTest, DirectCopiesOnlyGrowThePresentRectAndBeginClearsEverything) {
    FrameJob job;
    // With false, a rect only grows presentRect: {5, 5, 10, 10} ∪ {50, 0, 60, 3} = {5, 0, 60, 10},
    // while pendingRects holds just the second rect.
    job.addDirtyRect(Rect{5, 5, 10, 10}, false);
    job.addDirtyRect(Rect{50, 0, 60, 3}, true);
    EXPECT_EQ(job.pendingRects.size(), 1u);
    EXPECT_EQ(job.presentRect.right, 60);
    EXPECT_EQ(job.presentRect.bottom, 10);
    job.nextBand = 9;
    // The arguments are the worker count, the transition level and softness, then the two drawers
    // and the mask, here absent.
    job.begin(3, 128, 40, nullptr, nullptr, nullptr);
    EXPECT_TRUE(job.pendingRects.empty());
    EXPECT_TRUE(isEmpty(job.presentRect));
    EXPECT_EQ(job.nextBand, 0u);
    EXPECT_EQ(job.activeWorkers, 3);
    EXPECT_EQ(job.level, 128);
    EXPECT_EQ(job.softness, 40);
}

// ---------------------------------------------------------------- present

struct PresentCall {
    HDC dc;
    int args[8];
    const void* bits;
    BITMAPINFOHEADER header;
    UINT usage;
    DWORD rop;
};
std::vector<PresentCall> g_calls;

// Has the same signature as StretchDIBits, so presentImage takes it in its place; it records the
// call and then forwards it, so the memory context receives the pixels.
int recordPresent(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    g_calls.push_back(PresentCall{dc, {xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight}, bits,
                                  info->bmiHeader, usage, rop});
    return StretchDIBits(dc, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight, bits, info, usage,
                         rop);
}

TEST(PresentTest, PresentsTheRowsOfTheRectUnflipped) {
    const int width = 400, height = 300;
    auto image = test::makeImage(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Unique per pixel: x < 4096 fits the low 12 bits and y << 12 the bits above; the 0xAB
            // top byte lies outside the compared colour bytes.
            const uint32_t value = 0xAB000000u | static_cast<uint32_t>(y) << 12 | static_cast<uint32_t>(x);
            std::memcpy(image->lock() + y * image->getPitch() + x * 4, &value, 4);
        }
    }
    test::MemoryDc dc(width, height);
    g_calls.clear();
    presentImage(image.get(), Rect{100, 200, 300, 250}, dc.dc, &recordPresent);

    ASSERT_EQ(g_calls.size(), 1u);
    const PresentCall& call = g_calls[0];
    EXPECT_EQ(call.dc, dc.dc);
    // Destination 100, 200 and size 200 × 50 come from the rect. The source starts at row 251 =
    // bottom + 1 with height −50, which, with the header's positive height over rows stored top
    // first, presents the rows in their own order, as the pixel loop checks.
    const int expected[8] = {100, 200, 200, 50, 100, 251, 200, -50};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(call.args[i], expected[i]) << "argument " << i;
    EXPECT_EQ(call.bits, image->lock());
    EXPECT_EQ(call.header.biSize, 40u);
    EXPECT_EQ(call.header.biWidth, width);
    EXPECT_EQ(call.header.biHeight, height);
    EXPECT_EQ(call.header.biPlanes, 1);
    EXPECT_EQ(call.header.biBitCount, 32);
    EXPECT_EQ(call.header.biCompression, BI_RGB);
    EXPECT_EQ(call.header.biSizeImage, static_cast<DWORD>(width * 4 * height));
    EXPECT_EQ(call.usage, DIB_RGB_COLORS);
    EXPECT_EQ(call.rop, SRCCOPY);

    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= 100 && x < 300 && y >= 200 && y < 250;
            const uint32_t want = inside ? (test::pixelAt(*image, x, y) & 0xFFFFFFu) : test::kUntouched;
            // Inside the rect only the colour bytes must match; outside it, every word must still
            // hold kUntouched, so the call writes nothing beyond the rect.
            ASSERT_EQ(dc.pixel(x, y) & (inside ? 0xFFFFFFu : 0xFFFFFFFFu), want) << x << ", " << y;
        }
    }
}

TEST(PresentTest, CopyPendingRectsCopiesEachRectInPlace) {
    auto source = test::makePattern(64, 40, Bgrx32, 3);
    auto dest = test::makeImage(64, 40);
    test::fillImage(*dest, 0);
    // Each rect is copied to the same coordinates in dest; the second reaches the right edge at
    // 64.
    copyPendingRects({Rect{1, 2, 10, 20}, Rect{30, 0, 64, 5}}, dest.get(), source.get());
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool inside = (x >= 1 && x < 10 && y >= 2 && y < 20) || (x >= 30 && y < 5);
            ASSERT_EQ(test::pixelAt(*dest, x, y), inside ? test::pixelAt(*source, x, y) : 0u) << x << ", " << y;
        }
    }
}

}  // namespace
}  // namespace tavrin
