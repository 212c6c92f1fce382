/*
 * Tests two platform shims: the per-thread pseudo-random generator behind platform::rand, and the
 * millisecond clock behind timeGetTime with its period calls and replaceable time source. The rand
 * tests always draw inside a thread that was just started, so each run sees the sequence from its
 * starting state and not whatever earlier draws left behind. The clock tests check timeGetTime
 * against std::chrono::steady_clock, and restore the real source after swapping in a fake one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/crt_rand.h"
#include "platform/mmtime.h"

namespace {

// The lambda captures values by reference; join() returns before values is read, so the vector is
// complete and no longer shared when it is returned.
std::vector<int> drawInFreshThread(int count) {
    std::vector<int> values;
    std::thread([&] {
        for (int i = 0; i < count; ++i) values.push_back(platform::rand());
    }).join();
    return values;
}

TEST(CrtRand, FreshThreadStartsWithTheSeedOneSequence) {
    // First draw traced: x = 1*214013 + 2531011 = 2745024, and 2745024 >> 16 = 41, which the
    // 0x7FFF mask leaves unchanged.
    EXPECT_EQ(drawInFreshThread(5), (std::vector<int>{41, 18467, 6334, 26500, 19169}));
}

TEST(CrtRand, FollowsTheLinearCongruentialFormula) {
    std::vector<int> values = drawInFreshThread(100000);
    uint32_t x = 1;
    for (size_t i = 0; i < values.size(); ++i) {
        x = x * 214013u + 2531011u;
        // Only bits 16 to 30 of the state are returned, so each value fits 15 bits; the two bound
        // checks tie that range to CRT_RAND_MAX.
        ASSERT_EQ(values[i], static_cast<int>((x >> 16) & 0x7FFF)) << "draw " << i;
        ASSERT_GE(values[i], 0);
        ASSERT_LE(values[i], CRT_RAND_MAX);
    }
}

TEST(CrtRand, EachThreadHasItsOwnSequence) {
    // The window thread's snow layout must not depend on what the render
    // thread draws meanwhile.
    std::vector<int> expected = drawInFreshThread(1000);
    std::vector<int> mine;
    std::vector<int> other;
    // The outer thread and the drawer draw at the same time; both matching expected shows that
    // neither thread's draws advance the other's state.
    std::thread([&] {
        std::thread drawer([&] {
            for (int i = 0; i < 1000; ++i) other.push_back(platform::rand());
        });
        for (int i = 0; i < 1000; ++i) mine.push_back(platform::rand());
        drawer.join();
    }).join();
    EXPECT_EQ(mine, expected);
    EXPECT_EQ(other, expected);
}

TEST(MultimediaTime, IsMonotonicAndCountsMilliseconds) {
    DWORD previous = timeGetTime();
    for (int i = 0; i < 10000; ++i) {
        DWORD now = timeGetTime();
        // DWORD subtraction wraps, so a step backwards becomes a huge difference and fails the
        // bound, as does a jump of a second or more.
        ASSERT_LT(static_cast<DWORD>(now - previous), 1000u) << "went backwards or jumped";
        previous = now;
    }
    const DWORD start = timeGetTime();
    const auto steadyStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const DWORD elapsed = timeGetTime() - start;
    const auto steadyElapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - steadyStart)
                                   .count();
    EXPECT_GE(elapsed, 59u);
    // Allows 2 ms of slack, because the two clocks start and end their readings at slightly
    // different moments.
    EXPECT_LE(elapsed, static_cast<DWORD>(steadyElapsed) + 2);
}

TEST(MultimediaTime, PeriodsOfOneMillisecondAreGranted) {
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    // A period of 0 is refused by both calls.
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    EXPECT_EQ(timeEndPeriod(0), TIMERR_NOCANDO);
}

DWORD fakeClock() { return 0xFFFFFFF0u; }

TEST(MultimediaTime, TestsCanSupplyTheClock) {
    platform::setTimeSource(fakeClock);
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
    // Passing nullptr goes back to the real clock; the check after it holds as long as the real
    // clock is not at the fake value.
    platform::setTimeSource(nullptr);
    EXPECT_NE(timeGetTime(), 0xFFFFFFF0u);
}

}  // namespace
