/*
 * Paces the render thread against the multimedia clock: wait picks the next due offset, rolling
 * into a new one-second cycle after the last one, and returns once the clock reaches it.
 */
#include "screen/frame_pacer.h"

#include "platform/mmtime.h"

namespace tavrin {
namespace {

inline void spinStep() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

FramePacer::FramePacer() : base(timeGetTime()), last(base) {
    due.reserve(kPeriods);
    for (uint32_t k = 0; k < kPeriods; ++k) due.push_back((k + 1) * 1000 / kPeriods);
}

void FramePacer::restart() {
    base = timeGetTime();
    last = base;
    index = 0;
}

void FramePacer::wait(const SleepFunction& sleep) {
    frameStarted = false;
    uint32_t cycleBase = base;
    uint32_t next = index;
    if (next == due.size()) {
        cycleBase += due.back();
        next = 0;
    }
    uint32_t now = timeGetTime();
    uint32_t target = cycleBase + due[next];
    for (;;) {
        // Falling kStallLimit or more behind drops the missed periods and schedules one period
        // from now.
        if (now - cycleBase >= kStallLimit) {
            cycleBase = now;
            next = 0;
            target = now + due[0];
        }
        if (target <= now) break;
        // With one millisecond left, e.g. target 100 and now 99, it spins instead of sleeping.
        if (target == now + 1) {
            spinStep();
        } else {
            sleep(1);
        }
        now = timeGetTime();
    }
    base = cycleBase;
    last = now;
    index = next + 1;
}

}  // namespace tavrin
