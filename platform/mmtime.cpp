/*
 * timeGetTime reads a test clock installed through setTimeSource, or else CLOCK_MONOTONIC in
 * milliseconds cut to 32 bits; the period calls only check their argument.
 */
#include "platform/mmtime.h"

#include <time.h>

#include <atomic>

namespace platform {
namespace {
// Atomic so a test can swap clocks while other threads read the time.
std::atomic<TimeSource> timeSource{nullptr};
}

void setTimeSource(TimeSource clock) { timeSource.store(clock); }

}  // namespace platform

DWORD timeGetTime() {
    if (platform::TimeSource clock = platform::timeSource.load()) return clock();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Example: 5000 s plus 123456789 ns gives 5000123 ms before the cut to 32 bits.
    uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms);
}

MMRESULT timeBeginPeriod(UINT period) {
    return period >= 1 && period <= 1000 ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

MMRESULT timeEndPeriod(UINT period) {
    return period >= 1 && period <= 1000 ? TIMERR_NOERROR : TIMERR_NOCANDO;
}
