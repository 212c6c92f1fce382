/*
 * Tests ThreadNotifier and Thread together. ThreadNotifier.sleep and wait raise
 * InterruptedException once the notifier is set; wait returns true when the other Event is set and
 * false on timeout. Thread.start runs a body on a new thread and gives it the notifier. The
 * thread's exit code is 0 when the body returns and 0xFFFFFFFF when the body is empty or throws.
 * After interrupt and join, handle is null and the same Thread can start again. Destroying a
 * running Thread interrupts it and waits for the body to end.
 */
#include "core/thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/exception.h"

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPrompt = std::chrono::seconds(2);  // generous: "promptly", never a tight bound

TEST(NotifierTest, SleepZeroReturnsOrRaises) {
    ThreadNotifier notifier;
    EXPECT_NO_THROW(notifier.sleep(0));
    notifier.set();
    // Even with no time to wait, sleep checks the flag, so a set notifier raises at once.
    EXPECT_THROW(notifier.sleep(0), InterruptedException);
}

TEST(NotifierTest, SleepRunsItsTimeWhenLeftAlone) {
    ThreadNotifier notifier;
    const auto start = Clock::now();
    notifier.sleep(50);
    // The bound is 45 ms rather than 50, so a wake a little early on a coarse timer still passes.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(45));
}

TEST(NotifierTest, SleepEndsPromptlyOnInterrupt) {
    ThreadNotifier notifier;
    std::thread setter([&] {
        // Either order of set and sleep must end in the throw, because the flag stays set once
        // set.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        notifier.set();
    });
    const auto start = Clock::now();
    // Ending in under kPrompt of a 60-second sleep shows the set woke it, not the timeout.
    EXPECT_THROW(notifier.sleep(60000), InterruptedException);
    EXPECT_LT(Clock::now() - start, kPrompt);
    setter.join();
}

TEST(NotifierTest, WaitLooksAtCachedFlagsFirstNotifierWinning) {
    ThreadNotifier notifier;
    Event other;
    // With neither event set and a zero timeout, wait returns false without blocking.
    EXPECT_FALSE(notifier.wait(other, 0));
    other.set();
    EXPECT_TRUE(notifier.wait(other, 0));
    // Both flags are now set; the notifier's flag is checked first, so wait raises rather than
    // returning true.
    notifier.set();
    try {
        notifier.wait(other, 0);
        FAIL() << "the interruption must win when both are set";
    } catch (const InterruptedException& e) {
        EXPECT_STREQ(e.what(), "Thread interupted in tavrin::ThreadNotifier::wait method.");
    }
}

TEST(NotifierTest, InfiniteWaitEndsOnEitherEvent) {
    // The same scenario runs twice: once ended by the other event, once by the notifier.
    for (bool interrupt : {false, true}) {
        ThreadNotifier notifier;
        Event other;
        std::thread setter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (interrupt)
                notifier.set();
            else
                other.set();
        });
        const auto start = Clock::now();
        if (interrupt)
            EXPECT_THROW(notifier.wait(other, INFINITE), InterruptedException);
        else
            EXPECT_TRUE(notifier.wait(other, INFINITE));
        EXPECT_LT(Clock::now() - start, kPrompt);
        setter.join();
    }
}

TEST(NotifierTest, WaitTimesOut) {
    ThreadNotifier notifier;
    Event other;
    EXPECT_FALSE(notifier.wait(other, 20));
}

// Blocks on the raw handle until the thread ends, then reads its exit code; the handle must still
// be open, so call this before join.
DWORD exitCodeOf(Thread& thread) {
    EXPECT_EQ(WaitForSingleObject(thread.handle, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread.handle, &code));
    return code;
}

TEST(ThreadTest, ExitCodes) {
    Thread empty;
    // An empty Body still starts a thread, which ends with the same code as a throwing body.
    empty.start(Thread::Body());
    EXPECT_EQ(exitCodeOf(empty), 0xFFFFFFFFu);
    empty.join();

    Thread normal;
    std::atomic<int> ran{0};
    normal.start([&](ThreadNotifier&) { ran++; });
    EXPECT_EQ(exitCodeOf(normal), 0u);
    EXPECT_EQ(ran.load(), 1);
    normal.join();

    Thread throwing;
    throwing.start([](ThreadNotifier&) { throwIo(kInvalidFileFormat, "t::m"); });
    EXPECT_EQ(exitCodeOf(throwing), 0xFFFFFFFFu);
    throwing.join();
}

TEST(ThreadTest, RestartsAfterInterruptAndJoin) {
    Thread thread;
    std::atomic<int> rounds{0};
    auto body = [&](ThreadNotifier& notifier) {
        rounds++;
        // The body never returns by itself; only an interrupt makes sleep throw and end it.
        for (;;) notifier.sleep(1000);
    };
    for (int i = 0; i < 3; ++i) {
        thread.start(body);
        EXPECT_NE(thread.handle, nullptr);
        thread.interrupt();
        thread.join();
        // join resets handle to null, and the loop then calls start again on the same object.
        EXPECT_EQ(thread.handle, nullptr);
    }
    EXPECT_EQ(rounds.load(), 3);
}

TEST(ThreadTest, DestroyingARunningThreadStopsAndJoinsIt) {
    std::atomic<bool> finished{false};
    const auto start = Clock::now();
    {
        Thread thread;
        thread.start([&](ThreadNotifier& notifier) {
            try {
                notifier.sleep(60000);
            } catch (const InterruptedException&) {
                finished = true;
                // Rethrowing ends the body the way the destructor's interrupt asks; finished must
                // already be true when the destructor returns.
                throw;
            }
        });
    }
    EXPECT_TRUE(finished.load()) << "the destructor returned before the body ended";
    EXPECT_LT(Clock::now() - start, kPrompt);
}

TEST(ThreadTest, ABodyThatCannotBeAskedToStopIsStillWaitedFor) {
    std::atomic<bool> finished{false};
    {
        Thread thread;
        // The body does not listen to its notifier; it ends on its own a
        // little later, still using its own closure until the last moment.
        thread.start([&finished](ThreadNotifier&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            finished = true;
        });
        // The destructor's interrupt now fails.
        ASSERT_TRUE(CloseHandle(thread.notifier.handle));
    }
    EXPECT_TRUE(finished.load()) << "the destructor returned before the body ended";
}

TEST(ThreadTest, JoinAndDestroyWithoutStartDoNothing) {
    Thread thread;
    thread.join();
    EXPECT_EQ(thread.handle, nullptr);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// With no address space left for a stack the thread cannot start; the owner must hear of it.
TEST(ThreadDeathTest, FailedStartIsReported) {
    // The threadsafe style re-runs the test binary for the child, so the lowered limit and the
    // exhausted memory stay in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Thread thread;
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = 64u << 20;
            setrlimit(RLIMIT_AS, &limit);
            // Use up what is left below the limit so no thread stack can be mapped.
            void* volatile last = nullptr;
            do {
                // Takes 1 MiB blocks until malloc fails; volatile keeps the allocations from being
                // optimised away.
                last = std::malloc(1 << 20);
            } while (last != nullptr);
            try {
                thread.start([](ThreadNotifier&) {});
            } catch (const Win32Exception& e) {
                // Exits 0 only for a Win32Exception with this exact message and a null handle, 2
                // if either differs, and 1 if start did not throw.
                std::_Exit(std::string(e.what()) == "_beginthreadex API failed in tavrin::Thread::start method." &&
                                   thread.handle == nullptr
                               ? 0
                               : 2);
            }
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace tavrin
