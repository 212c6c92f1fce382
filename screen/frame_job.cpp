/*
 * Holds the state of one frame for the workers: begin resets it before the workers are started,
 * and addDirtyRect, under jobLock, collects what each worker copied into a back buffer.
 */
#include "screen/frame_job.h"

#include "screen/draw_command.h"
#include "screen/screen_drawer.h"

namespace tavrin {

void FrameJob::begin(uint32_t workerCount, uint8_t frameLevel, uint8_t frameSoftness,
                     std::shared_ptr<ScreenDrawer> plane0, std::shared_ptr<ScreenDrawer> plane1,
                     std::shared_ptr<IImage> frameMask) {
    drawer0 = std::move(plane0);
    drawer1 = std::move(plane1);
    presentRect = Rect{0, 0, 0, 0};
    nextBand = 0;
    pendingRects.clear();
    activeWorkers = static_cast<int>(workerCount);
    level = frameLevel;
    mask = std::move(frameMask);
    softness = frameSoftness;
}

void FrameJob::addDirtyRect(const Rect& r, bool pending) {
    ScopedLock guard(jobLock);
    if (pending) {
        bool merged = false;
        for (Rect& p : pendingRects) {
            // Only the first match merges: same columns and r directly above or below p, e.g. p
            // {0,0,100,38} and r {0,38,100,76} become {0,0,100,76}.
            if (p.left == r.left && p.right == r.right && (r.top == p.bottom || r.bottom == p.top)) {
                p = unionRect(p, r);
                merged = true;
                break;
            }
        }
        if (!merged) pendingRects.push_back(r);
    }
    // Every rect, staged or not, widens the area the frame's present shows.
    presentRect = unionRect(presentRect, r);
}

}  // namespace tavrin
