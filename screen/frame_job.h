// The frame in flight, shared by every render worker, and one worker's record.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/event.h"
#include "core/lock.h"
#include "core/thread.h"
#include "image/image.h"
#include "kernels/records.h"

namespace tavrin {

class ScreenDrawer;

struct WorkerRecord {
    std::shared_ptr<Thread> thread;
    std::shared_ptr<Event> startEvent;  // set by the render thread, reset by the worker when it wakes
    std::shared_ptr<Event> doneEvent;   // reset by the render thread, set by the worker when it has drawn the frame
};

class FrameJob {
public:
    // Only while every worker is done: the workers read the drawers, level,
    // mask and softness without the lock.
    void begin(uint32_t workerCount, uint8_t frameLevel, uint8_t frameSoftness, std::shared_ptr<ScreenDrawer> plane0,
               std::shared_ptr<ScreenDrawer> plane1, std::shared_ptr<IImage> frameMask);
    // Records a rect copied into a back buffer; pending when it went to the
    // staging buffer. Staged rects that continue one another vertically with
    // the same columns grow into one.
    void addDirtyRect(const Rect& rect, bool pending);

    std::shared_ptr<ScreenDrawer> drawer0;  // empty when plane 0 is not drawn in this frame
    std::shared_ptr<ScreenDrawer> drawer1;  // empty when plane 1 is not drawn
    uint32_t nextBand = 0;
    CriticalSection jobLock;  // nextBand, presentRect, pendingRects, activeWorkers
    Rect presentRect{0, 0, 0, 0};
    std::vector<Rect> pendingRects;
    int activeWorkers = 0;
    uint8_t level = 0;
    std::shared_ptr<IImage> mask;
    uint8_t softness = 255;
};

}  // namespace tavrin
