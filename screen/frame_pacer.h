// Paces the render thread at 60 periods a second on the multimedia timer: 60
// due times spread over each 1000 ms cycle, 16 or 17 ms apart.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace tavrin {

class FramePacer {
public:
    using SleepFunction = std::function<void(uint32_t)>;

    FramePacer();

    // Returns at the next due time, sleeping through sleep(1) in 1 ms steps and
    // spinning through the last millisecond. An exception from sleep leaves at
    // once, with base, last and index as they were.
    void wait(const SleepFunction& sleep);
    // Starts the schedule again from now.
    void restart();

    uint32_t base;  // start of the current one-second cycle, ms
    uint32_t last;  // when the last wait returned
    std::vector<uint32_t> due;  // offsets within a cycle: 16, 33, 50, …, 1000
    uint32_t index = 0;  // next entry of due
    bool frameStarted = false;  // a frame was started in this period

    static constexpr uint32_t kPeriods = 60;
    static constexpr uint32_t kStallLimit = 5000;  // this far behind, the schedule starts again
};

}  // namespace tavrin
