/*
 * Exercises Event, a manual-reset event that keeps a cached isSignaled flag beside its handle, and
 * the two lock guards. The tests cover single waits, multi-waits over a pointer range, error paths
 * and races. The error tests close the public handle directly so that each Win32 call fails, then
 * clear it so the destructor has nothing to close. The lock tests check that ScreenLock re-enters
 * for its own thread while blocking others, and that ScopedLock nests and accepts null.
 */
#include "core/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/exception.h"
#include "core/lock.h"
#include "screen/screen.h"

namespace tavrin {
namespace {

// waitDeep(0) polls: it returns at once, telling whether the event is signalled.
TEST(EventTest, FreshSetResetAndPoll) {
    Event event;
    EXPECT_FALSE(event.isSignaled());
    EXPECT_FALSE(event.waitDeep(0));
    event.set();
    EXPECT_TRUE(event.isSignaled());
    EXPECT_TRUE(event.waitDeep(0));
    EXPECT_TRUE(event.waitDeep(0)) << "a wait must not clear a manual-reset event";
    event.reset();
    EXPECT_FALSE(event.isSignaled());
    EXPECT_FALSE(event.waitDeep(0));
}

// After CloseHandle, each call fails with ERROR_INVALID_HANDLE and the cached flag must keep its
// old value. Reset on a set event throws and isSignaled stays true; set on a clear one throws and
// it stays false.
TEST(EventTest, ACallOnAClosedHandleThrowsAndKeepsTheCachedFlag) {
    struct Case {
        const char* name;
        bool setFirst;  // the cached flag before the failing call
        void (*call)(Event&);
        const char* message;
    };
    const Case cases[] = {
        {"set", false, [](Event& e) { e.set(); }, "SetEvent API failed in tavrin::Event::set method."},
        {"reset", true, [](Event& e) { e.reset(); }, "ResetEvent API failed in tavrin::Event::reset method."},
        {"wait on a set event", true, [](Event& e) { e.waitDeep(0); },
         "WaitForSingleObject API failed in tavrin::Event::waitDeep method."},
        {"wait on a clear event", false, [](Event& e) { e.waitDeep(0); },
         "WaitForSingleObject API failed in tavrin::Event::waitDeep method."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Event event;
        if (c.setFirst) event.set();
        ASSERT_TRUE(CloseHandle(event.handle));
        try {
            c.call(event);
            ADD_FAILURE() << "no exception";
        } catch (const Win32Exception& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.error, ERROR_INVALID_HANDLE);
        }
        EXPECT_EQ(event.isSignaled(), c.setFirst);
        // Nothing left for the destructor to close.
        event.handle = nullptr;
    }
}

// The 20 ms delay usually lets the main thread enter the INFINITE wait first, so the other
// thread's set must end the wait.
TEST(EventTest, WaitEndsWhenAnotherThreadSets) {
    Event event;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event.set();
    });
    EXPECT_TRUE(event.waitDeep(INFINITE));
    setter.join();
}

// Owns n events and keeps their raw pointers in one contiguous vector, which is the [begin, end)
// range the multi-wait takes.
struct Events {
    explicit Events(size_t n) {
        for (size_t i = 0; i < n; ++i) owned.push_back(std::make_unique<Event>());
        for (auto& e : owned) pointers.push_back(e.get());
    }
    // Returns the position of the signalled event, or -1 when ms pass with none signalled.
    int32_t wait(uint32_t ms) { return Event::waitDeep(pointers.data(), pointers.data() + pointers.size(), ms); }
    std::vector<std::unique_ptr<Event>> owned;
    std::vector<Event*> pointers;
};

// 15 events use the stack handle array, 16 and more the heap vector.
class MultiWaitTest : public ::testing::TestWithParam<size_t> {};

// Events stay set, so each step adds a lower signalled position and the result must move down to
// it. For n = 16 the waits return 15, 8, then 0.
TEST_P(MultiWaitTest, LowestSignalledPositionWins) {
    Events events(GetParam());
    const size_t n = GetParam();
    EXPECT_EQ(events.wait(0), -1);
    events.owned[n - 1]->set();
    EXPECT_EQ(events.wait(0), static_cast<int32_t>(n - 1));
    events.owned[n / 2]->set();
    EXPECT_EQ(events.wait(0), static_cast<int32_t>(n / 2));
    events.owned[0]->set();
    EXPECT_EQ(events.wait(INFINITE), 0);
}

// 2 and 15 take the stack path, 16 and 64 the heap one. 64 is the largest count that succeeds,
// since 65 is refused below.
INSTANTIATE_TEST_SUITE_P(StackAndHeapPaths, MultiWaitTest, ::testing::Values(2, 15, 16, 64));

TEST(EventTest, MultiWaitTimesOut) {
    Events events(2);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(events.wait(30), -1);
    // The 25 ms lower bound leaves some slack below the 30 ms timeout asked for.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
}

// Both an empty range and 65 events must fail with ERROR_INVALID_PARAMETER.
TEST(EventTest, MultiWaitOverNoneOrTooManyEventsFails) {
    for (size_t n : {size_t{0}, size_t{65}}) {
        Events events(n);
        try {
            events.wait(0);
            FAIL() << n << " events did not fail";
        } catch (const Win32Exception& e) {
            EXPECT_STREQ(e.what(), "WaitForSingleObject API failed in tavrin::Event::waitDeep method.");
            EXPECT_EQ(e.error, ERROR_INVALID_PARAMETER);
        }
    }
}

// set and reset racing from two threads must leave the cached flag equal to
// the event's real state once both have returned.
TEST(EventTest, FlagAgreesWithStateAfterConcurrentSetAndReset) {
    Event event;
    // Both threads spin on go, so set and reset start as close together as possible. 2000 rounds
    // give many interleavings a chance to occur.
    for (int round = 0; round < 2000; ++round) {
        std::atomic<bool> go{false};
        std::thread a([&] {
            while (!go.load()) {
            }
            event.set();
        });
        std::thread b([&] {
            while (!go.load()) {
            }
            event.reset();
        });
        go.store(true);
        a.join();
        b.join();
        // waitDeep(0) reads the real state, and the cached flag is checked against it.
        ASSERT_EQ(event.isSignaled(), event.waitDeep(0)) << "round " << round;
    }
}

TEST(EventTest, SetPublishesEarlierWrites) {
    Event ready;
    int payload = 0;
    std::thread writer([&] {
        payload = 42;
        ready.set();
    });
    // Spins on the cached flag alone. payload reads as 42 only if a true isSignaled makes the
    // writes done before set visible.
    while (!ready.isSignaled()) {
    }
    EXPECT_EQ(payload, 42);
    writer.join();
}

// The inner guard re-enters on the owning thread. The other thread stays blocked until the outer
// guard is gone too, and the 30 ms sleeps give it time to try.
TEST(LockTest, ScreenLockIsReenteredByItsOwnerAndBlocksOthers) {
    Screen screen(nullptr, 16, 16, 1);
    std::atomic<bool> otherHasLock{false};
    std::thread other;
    {
        ScreenLock outer(&screen);
        {
            ScreenLock inner(&screen);  // must not deadlock
            other = std::thread([&] {
                ScreenLock lock(&screen);
                otherHasLock.store(true);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_FALSE(otherHasLock.load());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(otherHasLock.load()) << "released after the inner guard only";
    }
    // The outer guard is gone, so the other thread can now take the lock and finish.
    other.join();
    EXPECT_TRUE(otherHasLock.load());
}

// Two guards on one bare section nest on the same thread. A null section is stored as null.
TEST(LockTest, ScopedLockWorksOnBareSectionAndNull) {
    CRITICAL_SECTION bare;
    InitializeCriticalSection(&bare);
    {
        ScopedLock a(&bare);
        ScopedLock b(&bare);
        EXPECT_EQ(a.section, &bare);
    }
    DeleteCriticalSection(&bare);
    ScopedLock none(static_cast<CRITICAL_SECTION*>(nullptr));
    EXPECT_EQ(none.section, nullptr);
}

}  // namespace
}  // namespace tavrin
