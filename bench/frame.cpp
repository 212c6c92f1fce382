// Whole frames of the demo's own scene, rendered offscreen: the scene is built
// by the application's own code on a screen whose render thread never runs;
// the benchmark does the render thread's frame start itself, with both planes
// wholly dirty, at a mid transition level through a mask, and waits for the
// workers to draw, compose, copy and present the frame into a bitmap selected
// into a memory device context. Milliseconds per frame with one worker and
// with one worker per processor.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/handlers.h"
#include "app/mouse.h"
#include "app/scene.h"
#include "bench/common.h"
#include "platform/gdi.h"
#include "platform/kernel32.h"
#include "screen/screen.h"
#if TAVRIN_SIMD
#include "kernels/probe.h"
#endif

using namespace tavrin;

namespace {

constexpr uint8_t kMidLevel = 128;
constexpr uint8_t kMaskSoftness = 64;  // the transition handler's
constexpr DWORD kNoTimeout = 0xFFFFFFFFu;

// A top-down 32-bit bitmap selected into a memory device context.
class OffscreenTarget {
public:
    OffscreenTarget(int width, int height) : dc(CreateCompatibleDC(nullptr)) {
        BITMAPINFO info;
        std::memset(&info, 0, sizeof info);
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (dc != nullptr && bitmap != nullptr) oldBitmap = SelectObject(dc, bitmap);
    }
    ~OffscreenTarget() {
        if (oldBitmap != nullptr) SelectObject(dc, oldBitmap);
        if (bitmap != nullptr) DeleteObject(bitmap);
        if (dc != nullptr) DeleteDC(dc);
    }
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;

    bool ready() const { return oldBitmap != nullptr; }

    HDC dc;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;
};

// The scene on an unstarted screen with workerCount workers of its own.
class FrameRig {
public:
    FrameRig(HDC dc, uint32_t workerCount)
        : screen(std::make_shared<Screen>(dc, bench::kFrameWidth, bench::kFrameHeight, workerCount)) {
        mouse.x = bench::kFrameWidth / 2;
        mouse.y = bench::kFrameHeight / 2;
        buildScene(screen.get(), mouse);
        // The first mask the transition handler would pick after its cross-fade.
        const std::vector<std::shared_ptr<IImage>> masks = loadTransitionMasks();
        if (masks.size() < 2) throw std::runtime_error("no transition mask (trans0.png)");
        screen->setTransitionMask(kMaskSoftness, masks[1]);
        screen->setTransitionLevel(kMidLevel);
        // What the render thread does as it starts.
        for (uint32_t i = 0; i < workerCount; ++i) {
            WorkerRecord record{std::make_shared<Thread>(), std::make_shared<Event>(), std::make_shared<Event>()};
            screen->workers.push_back(record);
            record.thread->start(makeWorkerBody(screen.get(), record.startEvent, record.doneEvent));
            record.startEvent->reset();
            record.doneEvent->set();
        }
        screen->presentIdle.set();
    }

    // One whole frame: everything dirty, the commands built, the workers
    // started, and back once the frame has been presented. The screen's
    // destructor stops the workers.
    void frame() {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        Screen& s = *screen;
        s.invalidateAllPlanes();
        ScreenDrawer& plane0 = *s.planes[0].drawer;
        ScreenDrawer& plane1 = *s.planes[1].drawer;
        ScreenDrawer::mergeSpans(plane0, plane1);
        plane0.buildCommands();
        plane1.buildCommands();
        s.job.begin(static_cast<uint32_t>(s.workers.size()), s.transitionLevel, s.transitionSoftness,
                    s.planes[0].drawer, s.planes[1].drawer, s.transitionMask);
        for (Plane& plane : s.planes) {
            if (plane.drawer->inFlight) plane.drawer->endFrame();
            plane.drawer->beginFrame();
        }
        const Clock::time_point started = Clock::now();
        for (WorkerRecord& worker : s.workers) {
            worker.doneEvent->reset();
            worker.startEvent->set();
        }
        for (WorkerRecord& worker : s.workers) worker.doneEvent->waitDeep(kNoTimeout);
        const Clock::time_point drawn = Clock::now();
        // The last worker took presentIdle before it reported done.
        s.presentIdle.waitDeep(kNoTimeout);
        const Clock::time_point presented = Clock::now();
        prepareSeconds += std::chrono::duration<double>(started - start).count();
        drawSeconds += std::chrono::duration<double>(drawn - started).count();
        presentSeconds += std::chrono::duration<double>(presented - drawn).count();
    }

    // Where the time of the frames so far went: the frame start on the
    // calling thread, the workers' bands, and the present after them.
    double prepareSeconds = 0;
    double drawSeconds = 0;
    double presentSeconds = 0;

    Mouse mouse;
    std::shared_ptr<Screen> screen;
};

uint32_t processorCount() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

struct KernelSet {
    const char* name;
    uint8_t hasSsse3;
};

#if TAVRIN_SIMD
constexpr KernelSet kSets[] = {{"ssse3", 1}, {"sse2", 0}};
#else
constexpr KernelSet kSets[] = {{"scalar", 0}};
#endif

void wholeFrame(benchmark::State& state, KernelSet set, uint32_t workers) {
#if TAVRIN_SIMD
    static const uint8_t processorHasSsse3 = g_hasSsse3;
    if (set.hasSsse3 != 0 && processorHasSsse3 == 0) {
        state.SkipWithError("this processor has no SSSE3");
        return;
    }
    g_hasSsse3 = set.hasSsse3;  // no worker runs yet
#else
    (void)set;
#endif
    OffscreenTarget target(bench::kFrameWidth, bench::kFrameHeight);
    if (!target.ready()) {
        state.SkipWithError("no memory device context with a bitmap");
        return;
    }
    try {
        std::filesystem::current_path(TAVRIN_DATA_DIR);  // the scene reads its files from there
        FrameRig rig(target.dc, workers);
        rig.frame();  // the first frame sorts the planes and fills the caches
        rig.prepareSeconds = rig.drawSeconds = rig.presentSeconds = 0;
        for (auto _ : state) rig.frame();
        const double frames = static_cast<double>(state.iterations());
        state.counters["workers"] = workers;
        state.counters["prepare_ms"] = 1e3 * rig.prepareSeconds / frames;
        state.counters["bands_ms"] = 1e3 * rig.drawSeconds / frames;
        state.counters["present_ms"] = 1e3 * rig.presentSeconds / frames;
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

const bool registered = [] {
    std::vector<uint32_t> counts{1};
    if (processorCount() > 1) counts.push_back(processorCount());
    for (const KernelSet& set : kSets) {
        for (uint32_t workers : counts) {
            const std::string name = std::string(set.name) + "/wholeFrame/workers:" + std::to_string(workers);
            benchmark::RegisterBenchmark(name.c_str(),
                                         [set, workers](benchmark::State& state) { wholeFrame(state, set, workers); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    return true;
}();

}  // namespace
