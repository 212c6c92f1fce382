/*
 * Each worker loops: it waits for its start event, claims band indices one at a time from the
 * shared job, draws and composes each into its own band images, and copies the changed area into
 * the present buffer when no present runs, or into the staging buffer otherwise. The worker that
 * brings activeWorkers to zero waits for the earlier present to finish, copies the staged rects
 * across, sets its done event and then presents, so the render thread may start the next frame
 * while that present runs.
 */
#include "screen/render_worker.h"

#include <cstring>
#include <exception>

#include "core/memory.h"
#include "kernels/entries.h"
#include "screen/screen.h"

namespace tavrin {
namespace {

constexpr uint32_t kNoTimeout = 0xFFFFFFFFu;

// Draws band index of the frame's planes; returns the area to copy (empty
// when nothing changed) and which band image holds it.
Rect drawAndCompose(WorkerContext& context, const FrameJob& job, uint32_t index, uint32_t bandHeight,
                    IImage** copySource) {
    IImage* band0 = context.bands[0].get();
    IImage* band1 = context.bands[1].get();
    Rect r1{0, 0, 0, 0};
    // Plane 1 is drawn first into band1, so with no plane 0 the result and its image come from
    // plane 1 alone.
    if (job.drawer1) r1 = job.drawer1->drawBand(band1, index);
    if (!job.drawer0) {
        *copySource = band1;
        return r1;
    }
    const Rect r0 = job.drawer0->drawBand(band0, index);
    *copySource = band0;
    if (!job.drawer1) return r0;
    // Both planes redraw the same (merged) spans, so the intersection is the span.
    const Rect r = intersectRect(r1, r0);
    if (isEmpty(r)) return r;
    // Plane rows become band rows: e.g. index 2 with bandHeight 38 gives t 76, so plane row 80 is
    // band row 4.
    const int32_t t = static_cast<int32_t>(index * bandHeight);
    const Rect dst{r.left, r.top - t, r.right, r.bottom - t};
    const Point srcPoint{r.left, r.top - t};
    if (job.mask) {
        // Plane 1 is laid over plane 0 inside band0, which the caller then copies; the mask is
        // read at plane coordinates.
        drawTransition(band0, dst, band1, srcPoint, job.mask.get(), Point{r.left, r.top}, job.softness, job.level);
    } else {
        blitImage(band0, nullptr, Normal, dst, srcPoint, band1, job.level);
    }
    return r;
}

}  // namespace

std::function<void(ThreadNotifier&)> makeWorkerBody(Screen* screen, std::shared_ptr<Event> start,
                                                    std::shared_ptr<Event> done) {
    IImage* staging = screen->stagingBuffer.get();
    const int pitch = staging->getPitch();
    const PixelFormat format = staging->getFormat();
    const ScreenDrawer& drawer0 = *screen->planes[0].drawer;
    const ScreenDrawer& drawer1 = *screen->planes[1].drawer;
    // Each worker gets one block holding two bands at the staging buffer's pitch, plane 0's in the
    // first half and plane 1's in the second.
    const size_t half = static_cast<size_t>(pitch) * drawer0.bandHeight;
    std::shared_ptr<unsigned char> block = MemoryHelper::allocate(2 * half);

    auto context = std::make_shared<WorkerContext>();
    context->screen = screen;
    context->startEvent = std::move(start);
    context->doneEvent = std::move(done);
    context->bands[0] =
        std::make_shared<Image>(drawer0.width, static_cast<int>(drawer0.bandHeight), format, pitch, block);
    // The second half shares the block's ownership.
    context->bands[1] = std::make_shared<Image>(drawer1.width, static_cast<int>(drawer1.bandHeight), format, pitch,
                                                std::shared_ptr<unsigned char>(block, block.get() + half));
    // The lambda holds the context, so the band images live as long as the thread body.
    return [context](ThreadNotifier& notifier) { renderWorkerMain(*context, notifier); };
}

void renderWorkerMain(WorkerContext& context, ThreadNotifier& notifier) {
    Screen& screen = *context.screen;
    FrameJob& job = screen.job;
    for (;;) {
        notifier.wait(*context.startEvent, kNoTimeout);
        context.startEvent->reset();
        bool presents = false;
        Rect presentRect{0, 0, 0, 0};

        const uint32_t bandHeight = screen.planes[0].drawer->bandHeight;
        const uint32_t bandCount = screen.planes[0].drawer->bandCount;
        IImage* staging = screen.stagingBuffer.get();
        IImage* presented = screen.presentBuffer.get();
        try {
            for (;;) {
                uint32_t index;
                {
                    ScopedLock guard(job.jobLock);
                    // Taking and advancing nextBand under the lock hands each band to exactly one
                    // worker; indices past bandCount end this worker's share.
                    index = job.nextBand++;
                }
                if (index >= bandCount) break;
                IImage* source = nullptr;
                const Rect r = drawAndCompose(context, job, index, bandHeight, &source);
                if (isEmpty(r)) continue;
                const Point srcPoint{r.left, r.top - static_cast<int32_t>(index * bandHeight)};
                // A zero timeout only polls: presentIdle set means no present reads the present
                // buffer, so the band goes there directly.
                if (notifier.wait(screen.presentIdle, 0)) {
                    copyImage(presented, r, srcPoint, source);
                    job.addDirtyRect(r, false);
                } else {
                    copyImage(staging, r, srcPoint, source);
                    job.addDirtyRect(r, true);
                }
            }
            bool last;
            {
                ScopedLock guard(job.jobLock);
                // Only the worker that drops the count to zero takes the present.
                last = --job.activeWorkers == 0;
            }
            if (last) {
                // Waits out a present of an earlier frame, then resets presentIdle so workers of
                // the next frame stage their bands while this present runs.
                notifier.wait(screen.presentIdle, kNoTimeout);
                screen.presentIdle.reset();
                presentRect = job.presentRect;
                presents = true;
                copyPendingRects(job.pendingRects, presented, staging);
            }
        } catch (const std::exception&) {
            // The band in hand is lost; the other workers draw the rest. Without
            // the last decrement nobody presents this frame: a later present
            // that covers its rects shows them.
        }
        // Done is set before presenting so the render thread can start another frame during the
        // present.
        context.doneEvent->set();
        if (presents) {
            try {
                if (!isEmpty(presentRect)) presentImage(presented, presentRect, screen.hdc, screen.present);
            } catch (const std::exception&) {
            }
            // Set even after a failed present; otherwise the next last worker would wait here
            // forever.
            screen.presentIdle.set();
        }
    }
}

void copyPendingRects(const std::vector<Rect>& rects, IImage* dest, IImage* source) {
    for (const Rect& r : rects) copyImage(dest, r, Point{r.left, r.top}, source);
}

void presentImage(IImage* image, const Rect& rect, HDC hdc, PresentFunction present) {
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = image->getWidth();
    // Positive: a bottom-up header over rows stored top-down. The source rows
    // are therefore counted from the bottom (rect.bottom + 1) with a negative
    // height, which shows them the right way up.
    info.bmiHeader.biHeight = image->getHeight();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(image->getPitch()) * static_cast<DWORD>(image->getHeight());
    ImageLock lock(image);
    const int width = rect.right - rect.left;
    present(hdc, rect.left, rect.top, width, rect.bottom - rect.top, rect.left, rect.bottom + 1, width,
            rect.top - rect.bottom, lock.data, &info, DIB_RGB_COLORS, SRCCOPY);
}

}  // namespace tavrin
