/*
 * Owns two sprite planes, each with a drawer that tracks dirty bands, plus two screen-sized back
 * buffers. The render thread started by start runs run: it creates the workers, then once per
 * pacer period, under the screen lock, starts a frame when the previous one is done and something
 * is dirty, runs the frame handlers and rebuilds the plane commands. Transition level and mask
 * choose which planes a frame draws and how plane 1 is mixed over plane 0.
 */
#include "screen/screen.h"

#include <exception>

#include "core/memory.h"
#include "platform/kernel32.h"

namespace tavrin {
namespace {

constexpr uint32_t kBandBytes = 0x18000;
constexpr int kTextSpriteId = 10000;

std::shared_ptr<IImage> makeBackBuffer(int width, int height) {
    // Four bytes per pixel in Bgrx32, rows packed with no padding.
    const int pitch = width * 4;
    return std::make_shared<Image>(width, height, Bgrx32, pitch,
                                   MemoryHelper::allocate(static_cast<size_t>(pitch) * static_cast<size_t>(height)));
}

}  // namespace

Screen::Screen(HDC dc, int screenWidth, int screenHeight, uint32_t workerCount)
    : hdc(dc),
      width(screenWidth),
      height(screenHeight),
      stagingBuffer(makeBackBuffer(screenWidth, screenHeight)),
      presentBuffer(makeBackBuffer(screenWidth, screenHeight)),
      workerCountSetting(workerCount) {
    initPlanes();
}

Screen::~Screen() {
    try {
        renderThread.interrupt();
    } catch (...) {
    }
    try {
        renderThread.join();
    } catch (...) {
    }
    // Workers left behind by a render thread that failed while creating them
    // still wait on the job, presentIdle and their events: they must end
    // before any member goes.
    try {
        stopWorkers();
    } catch (...) {
    }
}

void Screen::initPlanes() {
    // Rows per band: the rows of 4-byte pixels that fit in kBandBytes, e.g. width 640 gives 98304
    // / 2560 = 38.
    const uint32_t bandHint = kBandBytes / (static_cast<uint32_t>(width) * 4u);
    for (Plane& plane : planes) {
        plane.sprites = std::make_shared<SpriteManager>();
        plane.drawer = std::make_shared<ScreenDrawer>(width, height, bandHint, plane.sprites);
    }
}

// ---------------------------------------------------------------- sprites and handlers

std::shared_ptr<ISprite> Screen::createFillRectSprite(int id, const Rect& rect, int z, const Color& color) {
    // Fill sprites always go on plane 0.
    Plane& plane = planes[0];
    std::shared_ptr<ISprite> sprite = std::make_shared<FillRectSprite>(plane.sprites, plane.drawer, id, rect, z, color);
    plane.sprites->add(sprite);
    return sprite;
}

std::shared_ptr<ISprite> Screen::createImageSprite(int planeIndex, int id, int x, int y, int z,
                                                   std::shared_ptr<IImage> image) {
    Plane& plane = planes[planeIndex];
    std::shared_ptr<ISprite> sprite =
        std::make_shared<ImageSprite>(plane.sprites, plane.drawer, id, x, y, z, std::move(image));
    plane.sprites->add(sprite);
    return sprite;
}

std::shared_ptr<ISprite> Screen::createTextSprite(int planeIndex, int x, int y, int z, const char* text,
                                                  unsigned length, IFont* font, const Color& color) {
    Plane& plane = planes[planeIndex];
    std::shared_ptr<ISprite> sprite =
        std::make_shared<TextSprite>(kTextSpriteId, x, y, z, text, length, font, color, plane.sprites, plane.drawer);
    plane.sprites->add(sprite);
    return sprite;
}

void Screen::addFrameHandler(FrameHandler handler) { postedHandlers.push_back(std::move(handler)); }

void Screen::runFrameHandlers() {
    if (!postedHandlers.empty()) {
        // Handlers posted since the last call join now; one posted while handlers run lands in
        // postedHandlers, so activeHandlers is not resized under the loop and the new handler
        // first runs on the next call.
        for (FrameHandler& handler : postedHandlers) activeHandlers.push_back(std::move(handler));
        postedHandlers.clear();
    }
    std::vector<bool> finished(activeHandlers.size(), false);
    const auto dropFinished = [&] {
        // Compacts in place, keeping the order of the handlers that stay.
        size_t kept = 0;
        for (size_t i = 0; i < activeHandlers.size(); ++i) {
            if (finished[i]) continue;
            if (kept != i) activeHandlers[kept] = std::move(activeHandlers[i]);
            ++kept;
        }
        activeHandlers.resize(kept);
    };
    try {
        // If a handler throws, those before it that returned true are still dropped, while it and
        // the ones after it stay for the next call.
        for (size_t i = 0; i < finished.size(); ++i) finished[i] = activeHandlers[i](*this);
    } catch (...) {
        dropFinished();
        throw;
    }
    dropFinished();
}

// ---------------------------------------------------------------- transition

void Screen::setTransitionMask(uint8_t softness, std::shared_ptr<IImage> mask) {
    if (mask == transitionMask && softness == transitionSoftness) return;
    transitionMask = std::move(mask);
    transitionSoftness = softness;
    // Mask and softness only matter while the level lies strictly between 0 and 255, when both
    // planes are composed.
    if (transitionLevel > 0 && transitionLevel < 255) invalidateAllPlanes();
}

void Screen::setTransitionLevel(uint8_t level) {
    if (level == transitionLevel) return;
    transitionLevel = level;
    invalidateAllPlanes();
}

void Screen::invalidateAllPlanes() {
    for (Plane& plane : planes) plane.drawer->invalidate(Rect{0, 0, plane.drawer->width, plane.drawer->height});
}

// ---------------------------------------------------------------- render thread

void Screen::start() {
    if (renderThread.handle != nullptr) stop();
    renderThread.start([this](ThreadNotifier& notifier) { run(notifier); });
}

void Screen::stop() {
    renderThread.interrupt();
    renderThread.join();
}

uint32_t Screen::workerCount() const {
    if (workerCountSetting != 0) return workerCountSetting;
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

void Screen::run(ThreadNotifier& notifier) {
    const uint32_t count = workerCount();
    workers.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        WorkerRecord record{std::make_shared<Thread>(), std::make_shared<Event>(), std::make_shared<Event>()};
        // Each record is stored before its thread starts, so stopWorkers, here or in the
        // destructor, reaches every worker created.
        workers.push_back(record);
        record.thread->start(makeWorkerBody(this, record.startEvent, record.doneEvent));
    }
    pacer.restart();
    // Done events start set so startFrame sees every worker idle for the first frame.
    resetWorkerEvents();
    presentIdle.set();
    {
        ScreenLock lock(this);
        preparePlanes();
    }

    const FramePacer::SleepFunction sleep = [&notifier](uint32_t ms) { notifier.sleep(ms); };
    for (;;) {
        if (notifier.isSignaled()) break;
        try {
            ScreenLock lock(this);
            // At most one frame starts per period: wait clears frameStarted, and a period whose
            // start was refused, because workers were busy or nothing was dirty, tries again on
            // the next pass.
            if (!pacer.frameStarted) startFrame();
            runFrameHandlers();
            // Commands are built after the handlers so the next frame sees the sprites they
            // changed.
            preparePlanes();
        } catch (const std::exception&) {
            // The next period tries again.
        }
        try {
            pacer.wait(sleep);
        } catch (const std::exception&) {
            // Any failure of the wait ends the loop.
            break;
        }
    }

    stopWorkers();
    for (Plane& plane : planes) {
        // Once the workers are gone, sets still in flight are cleared, dropping the resources
        // their commands held.
        if (plane.drawer->inFlight) plane.drawer->endFrame();
    }
}

void Screen::stopWorkers() {
    for (WorkerRecord& worker : workers) worker.thread->interrupt();
    for (WorkerRecord& worker : workers) worker.thread->join();
    workers.clear();
}

void Screen::resetWorkerEvents() {
    for (WorkerRecord& worker : workers) {
        worker.startEvent->reset();
        worker.doneEvent->set();
    }
}

void Screen::startFrame() {
    ScreenLock lock(this);
    const uint8_t level = transitionLevel;
    const std::shared_ptr<ScreenDrawer>& plane0 = planes[0].drawer;
    const std::shared_ptr<ScreenDrawer>& plane1 = planes[1].drawer;
    // Normally the period's end step has merged the spans already; a frame
    // handler that threw skipped it, and a plane marked alone would then fly
    // uncomposed, or two different spans be composed only where they overlap.
    if (level > 0 && level < 255) ScreenDrawer::mergeSpans(*plane0, *plane1);
    // Level 255 draws only plane 1 and level 0 only plane 0; a plane flies only when it has marks.
    std::shared_ptr<ScreenDrawer> drawer0 = level != 255 && plane0->current.dirty ? plane0 : nullptr;
    std::shared_ptr<ScreenDrawer> drawer1 = level != 0 && plane1->current.dirty ? plane1 : nullptr;
    if (!drawer0 && !drawer1) return;
    for (const WorkerRecord& worker : workers) {
        // A frame still being drawn holds the job, so this period starts none.
        if (!worker.doneEvent->isSignaled()) return;
    }
    // Marks made after this period's build (a repaint of a plane that was
    // clean then) come with no commands yet: build them before they fly.
    for (const std::shared_ptr<ScreenDrawer>& drawer : {drawer0, drawer1}) {
        if (drawer && drawer->needsBuild()) drawer->buildCommands();
    }
    // begin is reached only after every worker has set done, as it requires.
    job.begin(static_cast<uint32_t>(workers.size()), level, transitionSoftness, drawer0, drawer1, transitionMask);
    for (Plane& plane : planes) {
        // The previous in-flight set is cleared only now, since its workers are done; beginFrame
        // then swaps the built set in flight and leaves current clean.
        if (plane.drawer->inFlight) plane.drawer->endFrame();
        plane.drawer->beginFrame();
    }
    for (WorkerRecord& worker : workers) {
        // Done is reset before start is set, so a worker cannot report this frame done before it
        // was marked busy.
        worker.doneEvent->reset();
        worker.startEvent->set();
    }
    pacer.frameStarted = true;
}

void Screen::preparePlanes() {
    // While planes are mixed both must redraw the same spans, since the workers compose only where
    // both bands changed.
    if (transitionLevel > 0 && transitionLevel < 255) ScreenDrawer::mergeSpans(*planes[0].drawer, *planes[1].drawer);
    planes[0].drawer->buildCommands();
    planes[1].drawer->buildCommands();
}

}  // namespace tavrin
