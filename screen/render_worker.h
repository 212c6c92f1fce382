// The render workers: each draws bands of the frame in flight into its own two
// band images, composes plane 1 over plane 0, copies the result into the
// presented back buffer (or the staging buffer while a present runs), and the
// worker that finishes a frame last presents it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/event.h"
#include "core/thread.h"
#include "image/image.h"
#include "kernels/records.h"
#include "platform/gdi.h"

namespace tavrin {

class Screen;

// The GDI call a present makes; a screen can be given a stand-in for tests.
using PresentFunction = decltype(&::StretchDIBits);

struct WorkerContext {
    Screen* screen;  // outlives its workers
    std::shared_ptr<Event> startEvent;
    std::shared_ptr<Event> doneEvent;
    std::shared_ptr<IImage> bands[2];  // plane 0's band, plane 1's band
};

// Allocates the worker's band images and returns its thread body.
std::function<void(ThreadNotifier&)> makeWorkerBody(Screen* screen, std::shared_ptr<Event> start,
                                                    std::shared_ptr<Event> done);

// The worker loop; ends only with the InterruptedException of a stop request.
void renderWorkerMain(WorkerContext& context, ThreadNotifier& notifier);

// Copies every rect of rects from source to the same place in dest.
void copyPendingRects(const std::vector<Rect>& rects, IImage* dest, IImage* source);

// Shows rect of a top-down 32-bit image at the same place of hdc.
void presentImage(IImage* image, const Rect& rect, HDC hdc, PresentFunction present = &::StretchDIBits);

}  // namespace tavrin
