// The screen: its bookkeeping, and real frames drawn by the render thread and
// its workers into a memory device context.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/memory.h"
#include "helpers.h"
#include "kernels/entries.h"
#include "screen/screen.h"

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const Color kWhite{Rgb, 255, 255, 255, 0};
const Color kTeal{Rgba, 0, 128, 128, 160};
const Color kYellow{Rgb, 250, 240, 20, 0};

// Rows on 16-byte boundaries like the screen's own buffers, so the SIMD
// kernels split the rows of the reference exactly as they split band rows.
std::shared_ptr<Image> alignedImage(int width, int height) {
    return std::make_shared<Image>(width, height, Bgrx32, width * 4,
                                   MemoryHelper::allocate(static_cast<size_t>(width) * 4 * height));
}

template <typename Predicate>
bool waitFor(Predicate predicate) {
    const auto deadline = Clock::now() + 30s;
    while (!predicate()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// ---------------------------------------------------------------- bookkeeping

TEST(ScreenTest, PlanesFactoriesAndBands) {
    Screen screen(nullptr, 1366, 768, 1);
    EXPECT_EQ(screen.getWidth(), 1366);
    EXPECT_EQ(screen.getHeight(), 768);
    for (const Plane& plane : screen.planes) {
        EXPECT_EQ(plane.drawer->bandHeight, 17u);
        EXPECT_EQ(plane.drawer->bandCount, 46u);
    }
    EXPECT_EQ(screen.stagingBuffer->getPitch(), 1366 * 4);
    EXPECT_EQ(screen.presentBuffer->getFormat(), Bgrx32);

    test::FakeFont font;
    auto fill = screen.createFillRectSprite(3, Rect{0, 0, 5, 5}, 0, kWhite);
    auto image = screen.createImageSprite(1, 4, 0, 0, 0, test::makeImage(2, 2));
    auto text0 = screen.createTextSprite(0, 0, 0, 0, "a", 1, &font, kWhite);
    auto text1 = screen.createTextSprite(1, 0, 0, 0, "bc", 2, &font, kWhite);
    EXPECT_EQ(screen.getSpriteManager(0)->find(3), fill) << "fill rectangles always go to plane 0";
    EXPECT_EQ(screen.getSpriteManager(1)->find(4), image);
    EXPECT_EQ(text0->getId(), 10000);
    EXPECT_EQ(text1->getId(), 10000);
    EXPECT_EQ(screen.getSpriteManager(1)->find(10000), text1);
    EXPECT_FALSE(fill->isVisible());
    EXPECT_FALSE(screen.planes[0].drawer->current.dirty) << "new sprites are hidden and mark nothing";
}

TEST(ScreenTest, FrameHandlerPasses) {
    Screen screen(nullptr, 64, 32, 1);
    std::vector<std::string> calls;
    int bCalls = 0;
    screen.addFrameHandler([&](Screen&) {
        calls.push_back("a");
        return false;
    });
    screen.addFrameHandler([&](Screen& s) {
        calls.push_back("b");
        if (++bCalls == 1) {
            s.addFrameHandler([&](Screen&) {
                calls.push_back("c");
                return true;
            });
        }
        return bCalls == 2;
    });
    screen.runFrameHandlers();
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"})) << "a handler posted during a pass waits for the next";
    calls.clear();
    screen.runFrameHandlers();
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c"}));
    calls.clear();
    screen.runFrameHandlers();
    EXPECT_EQ(calls, (std::vector<std::string>{"a"}));
}

TEST(ScreenTest, HandlerThatThrowsEndsThePassAndStays) {
    Screen screen(nullptr, 64, 32, 1);
    std::vector<std::string> calls;
    bool throwNow = true;
    screen.addFrameHandler([&](Screen&) {
        calls.push_back("done");
        return true;
    });
    screen.addFrameHandler([&](Screen&) {
        calls.push_back("thrower");
        if (throwNow) throw std::runtime_error("handler");
        return false;
    });
    screen.addFrameHandler([&](Screen&) {
        calls.push_back("after");
        return false;
    });
    EXPECT_THROW(screen.runFrameHandlers(), std::runtime_error);
    EXPECT_EQ(calls, (std::vector<std::string>{"done", "thrower"}));
    EXPECT_EQ(screen.activeHandlers.size(), 2u);
    calls.clear();
    throwNow = false;
    screen.runFrameHandlers();
    EXPECT_EQ(calls, (std::vector<std::string>{"thrower", "after"}));
}

TEST(ScreenTest, TransitionChangesMarkBothPlanesWhenTheyShow) {
    Screen screen(nullptr, 64, 40, 1);
    auto dirty = [&] { return screen.planes[0].drawer->current.dirty && screen.planes[1].drawer->current.dirty; };
    auto clear = [&] {
        for (Plane& plane : screen.planes) {
            plane.drawer->beginFrame();
            plane.drawer->endFrame();
        }
    };
    auto mask = test::makeImage(64, 40, Gray8);
    screen.setTransitionMask(10, mask);
    EXPECT_FALSE(dirty()) << "level 0: stored without marks";
    EXPECT_EQ(screen.transitionMask, mask);
    EXPECT_EQ(screen.transitionSoftness, 10);
    screen.setTransitionLevel(0);
    EXPECT_FALSE(dirty());
    screen.setTransitionLevel(255);
    EXPECT_TRUE(dirty());
    EXPECT_EQ(screen.planes[0].drawer->current.spans[0].x1, 64);
    clear();
    screen.setTransitionMask(20, mask);
    EXPECT_FALSE(dirty());
    screen.setTransitionLevel(128);
    clear();
    screen.setTransitionMask(20, mask);
    EXPECT_FALSE(dirty()) << "the same mask and softness";
    screen.setTransitionMask(20, nullptr);
    EXPECT_TRUE(dirty());
    clear();
    screen.setTransitionLevel(0);
    EXPECT_TRUE(dirty());
}

// ---------------------------------------------------------------- frames

// A persistent frame handler: runs the scene's steps for the first periods,
// then reports whether everything has been drawn and presented.
struct Monitor {
    explicit Monitor(int stepCount, std::function<void(Screen&, int)> stepFunction = nullptr)
        : steps(stepCount), step(std::move(stepFunction)) {}

    void install(Screen& screen) {
        screen.addFrameHandler([this](Screen& s) { return tick(s); });
    }

    bool tick(Screen& s) {
        const int p = periods.load();
        if (s.getFramePacer().frameStarted) ++frames;
        if (p < steps && step) step(s, p);
        const uint8_t level = s.getTransitionLevel();
        bool done = p >= steps && s.presentIdle.isSignaled();
        if (level != 255 && s.planes[0].drawer->current.dirty) done = false;
        if (level != 0 && s.planes[1].drawer->current.dirty) done = false;
        {
            std::lock_guard<std::mutex> guard(threadsLock);
            workerThreads.clear();
            for (const WorkerRecord& worker : s.workers) {
                if (!worker.doneEvent->isSignaled()) done = false;
                workerThreads.push_back(worker.thread);
            }
        }
        quiet = done;
        periods = p + 1;
        return false;
    }

    // Waits until a few periods from now have passed, frames have started
    // beyond minFrames, and everything is drawn and presented.
    bool waitQuiet(int minFrames = 1) {
        const int from = periods.load();
        const auto deadline = Clock::now() + 60s;
        while (Clock::now() < deadline) {
            if (periods.load() >= from + 3 && frames.load() >= minFrames && quiet.load()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    std::vector<std::weak_ptr<Thread>> threads() {
        std::lock_guard<std::mutex> guard(threadsLock);
        return workerThreads;
    }

    int steps;
    std::function<void(Screen&, int)> step;
    std::atomic<int> periods{0};
    std::atomic<int> frames{0};
    std::atomic<bool> quiet{false};
    std::mutex threadsLock;
    std::vector<std::weak_ptr<Thread>> workerThreads;
};

constexpr int kWidth = 1024;  // 24-row bands: 10 bands of 240 rows
constexpr int kHeight = 240;

// Glyph boxes of 8 × 10 pixels right at the pen, advancing by 16: with pens on
// multiples of eight, a text's bounds stay on multiples of eight too.
class AlignedFont : public IFont {
protected:
    GlyphData getGlyphDataImpl(unsigned int code) override {
        GlyphData glyph;
        glyph.originX = 0;
        glyph.originY = 2;
        glyph.advanceX = 16;
        glyph.advanceY = 0;
        if (code != ' ') {
            auto coverage = std::make_shared<Image>(8, 10, Gray8);
            for (int i = 0; i < coverage->getPitch() * coverage->getHeight(); ++i) {
                coverage->lock()[i] = static_cast<unsigned char>(40 + i * 11 + code);
            }
            glyph.coverage = coverage;
        }
        return glyph;
    }
};

// Sprites of every kind on both planes, with full-screen backgrounds, and
// steps that move some of them, swap a text and remove a sprite. Every sprite
// edge stays on a multiple of eight pixels, so every dirty span starts and
// ends on the 8-pixel grid of 16-byte aligned rows: the SIMD kernels then split
// each row into the same scalar head, vector body and scalar tail as in the
// whole-frame reference, and the two pictures agree to the bit in both sets.
struct Scene {
    explicit Scene(Screen& screen) {
        screen.createFillRectSprite(1, Rect{0, 0, kWidth, kHeight}, 0, kWhite)->show();
        mover = screen.createImageSprite(0, 2, 48, 30, 2, test::makePattern(200, 100, Bgrx32, 1));
        mover->show();
        auto stretched = screen.createImageSprite(0, 3, 400, 60, 3, test::makePattern(64, 48, Gray8, 2));
        static_cast<ImageSprite&>(*stretched).setSize(304, 120);
        static_cast<ImageSprite&>(*stretched).setSmooth(1);
        stretched->show();
        screen.createFillRectSprite(4, Rect{96, 100, 704, 180}, 4, kTeal)->show();
        screen.createTextSprite(0, 600, 150, 5, "Frame 60", 8, &font, kYellow)->show();
        screen.createImageSprite(0, 6, 896, 200, 1, test::makePattern(32, 30, GrayAlpha16, 3))->show();

        screen.createImageSprite(1, 20, 0, 0, 0, test::makePattern(kWidth, kHeight, Bgr24, 4))->show();
        floater = screen.createImageSprite(1, 21, 704, 100, 1, test::makePattern(120, 90, Bgra32, 5));
        floater->setOpacity(200);
        floater->show();
        auto added = screen.createImageSprite(1, 22, 16, 10, 2, test::makePattern(56, 40, Bgrx32, 6));
        added->setBlendMode(Add);
        added->show();
    }

    // Runs on the render thread.
    void step(Screen& screen, int period) {
        mover->setPosition(48 + 40 * period, 30 + 5 * period);
        floater->setPosition(704 - 24 * period, 100 - 9 * period);
        screen.getSpriteManager(0)->remove(10000);
        const std::string text = "Frame " + std::to_string(period);
        screen.createTextSprite(0, 600 - 8 * period, 150, 5, text.c_str(), static_cast<unsigned>(text.size()), &font,
                                kYellow)
            ->show();
        if (period == 3) screen.getSpriteManager(1)->remove(22);
    }

    AlignedFont font;
    std::shared_ptr<ISprite> mover;
    std::shared_ptr<ISprite> floater;
};

// The screen's picture composed directly with the entries.
std::shared_ptr<Image> reference(Screen& screen) {
    return test::composedFrame(screen, [&screen] { return alignedImage(screen.width, screen.height); });
}

// Colour bytes of every pixel of the context against the image.
::testing::AssertionResult samePicture(const test::MemoryDc& dc, IImage& image) {
    for (int y = 0; y < dc.height; ++y) {
        for (int x = 0; x < dc.width; ++x) {
            const uint32_t want = test::pixelAt(image, x, y) & 0xFFFFFFu;
            const uint32_t got = dc.pixel(x, y) & 0xFFFFFFu;
            if (got != want) {
                return ::testing::AssertionFailure()
                       << "pixel " << x << ", " << y << ": " << std::hex << got << " instead of " << want;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

struct FrameCase {
    const char* name;
    uint8_t level;
    bool mask;
};

// Runs the scene on a screen with that many workers; returns the presented picture.
std::vector<uint32_t> runScene(const FrameCase& c, uint32_t workers) {
    test::MemoryDc dc(kWidth, kHeight);
    Screen screen(dc.dc, kWidth, kHeight, workers);
    Scene scene(screen);
    if (c.mask) screen.setTransitionMask(60, test::makePattern(kWidth, kHeight, Gray8, 9));
    screen.setTransitionLevel(c.level);
    Monitor monitor(8, [&](Screen& s, int period) { scene.step(s, period); });
    monitor.install(screen);
    screen.start();
    EXPECT_TRUE(monitor.waitQuiet(2));
    screen.stop();
    EXPECT_TRUE(samePicture(dc, *reference(screen)));
    return std::vector<uint32_t>(dc.pixels, dc.pixels + kWidth * kHeight);
}

TEST(ScreenFrameTest, PresentedPixelsEqualTheReferenceWithOneAndEightWorkers) {
    const FrameCase cases[] = {
        {"plane 0 alone", 0, false},
        {"plane 1 alone", 255, false},
        {"cross-fade", 100, false},
        {"mask", 140, true},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> one = runScene(c, 1);
        const std::vector<uint32_t> eight = runScene(c, 8);
        EXPECT_TRUE(one == eight);
    }
}

// A repaint marks planes wholly dirty after the period's build, when their
// collecting sets hold no commands; the frame must still draw every sprite.
TEST(ScreenFrameTest, RepaintAfterTheBuildIsDrawnInFull) {
    test::MemoryDc dc(kWidth, kHeight);
    Screen screen(dc.dc, kWidth, kHeight, 2);
    Scene scene(screen);
    Monitor monitor(0);
    monitor.install(screen);
    screen.start();
    ASSERT_TRUE(monitor.waitQuiet(1));
    for (int repaint = 0; repaint < 5; ++repaint) {
        for (int i = 0; i < kWidth * kHeight; ++i) dc.pixels[i] = test::kUntouched;  // what a repaint shows
        const int frames = monitor.frames.load();
        {
            ScreenLock lock(&screen);
            screen.invalidateAllPlanes();
        }
        ASSERT_TRUE(monitor.waitQuiet(frames + 1));
    }
    screen.stop();
    EXPECT_TRUE(samePicture(dc, *reference(screen)));
}

// A frame handler that throws skips the period's end step, where the two
// planes' spans are merged. The next frame start must still compose both
// planes over the same columns, whatever each plane had marked on its own.
struct ThrowCase {
    const char* name;
    bool movePlane0;
    bool movePlane1;
};

TEST(ScreenFrameTest, HandlerThatThrowsMidTransitionStillComposesBothPlanes) {
    constexpr int kW = 256;
    constexpr int kH = 64;
    const ThrowCase cases[] = {
        {"plane 0 marked alone", true, false},
        {"plane 1 marked alone", false, true},
        {"both marked, different spans", true, true},
    };
    for (const bool withMask : {false, true}) {
        for (const ThrowCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withMask ? ", mask" : ", cross-fade"));
            test::MemoryDc dc(kW, kH);
            Screen screen(dc.dc, kW, kH, 2);
            screen.createFillRectSprite(1, Rect{0, 0, kW, kH}, 0, kWhite)->show();
            auto red = screen.createFillRectSprite(2, Rect{16, 8, 64, 40}, 1, Color{Rgb, 255, 0, 0, 0});
            red->show();
            auto blue = test::makeImage(kW, kH);
            test::fillImage(*blue, 0x000000FFu);
            screen.createImageSprite(1, 1, 0, 0, 0, blue)->show();
            auto floater = screen.createImageSprite(1, 2, 176, 16, 1, test::makePattern(48, 32, Bgrx32, 3));
            floater->show();
            if (withMask) screen.setTransitionMask(60, test::makePattern(kW, kH, Gray8, 9));
            screen.setTransitionLevel(128);

            Monitor monitor(0);
            monitor.install(screen);
            std::atomic<bool> armed{false};
            std::atomic<bool> thrown{false};
            screen.addFrameHandler([&](Screen&) {
                if (!armed.load() || thrown.load()) return false;
                if (c.movePlane0) red->setPosition(120, 16);
                if (c.movePlane1) floater->setPosition(200, 24);
                thrown = true;
                throw std::runtime_error("handler");
            });
            screen.start();
            ASSERT_TRUE(monitor.waitQuiet(1));
            armed = true;
            ASSERT_TRUE(waitFor([&] { return thrown.load(); }));
            ASSERT_TRUE(monitor.waitQuiet(monitor.frames.load() + 1));
            screen.stop();
            EXPECT_TRUE(samePicture(dc, *reference(screen)));
        }
    }
}

// ---------------------------------------------------------------- stopping

// An image whose pixel reads take a while, so a worker can be caught drawing.
class SlowImage : public Image {
public:
    SlowImage() : Image(32, 32, Bgrx32) {}
    const unsigned char* lockConst() override {
        reading = true;
        if (slowReads.fetch_add(1) < 64) std::this_thread::sleep_for(20ms);
        return Image::lockConst();
    }
    std::atomic<bool> reading{false};
    std::atomic<int> slowReads{0};
};

std::atomic<bool> g_presenting{false};

int slowPresent(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    g_presenting = true;
    std::this_thread::sleep_for(300ms);
    return StretchDIBits(dc, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight, bits, info, usage,
                         rop);
}

void expectPromptStop(Screen& screen, Monitor& monitor) {
    const auto threads = monitor.threads();
    EXPECT_FALSE(threads.empty());
    const auto before = Clock::now();
    screen.stop();
    EXPECT_LT(Clock::now() - before, 10s);
    EXPECT_EQ(screen.renderThread.handle, nullptr);
    EXPECT_TRUE(screen.workers.empty());
    for (const auto& thread : threads) EXPECT_TRUE(thread.expired()) << "every worker joined and released";
    for (const Plane& plane : screen.planes) EXPECT_FALSE(plane.drawer->inFlight);
}

TEST(ScreenStopTest, WhileIdle) {
    test::MemoryDc dc(kWidth, kHeight);
    Screen screen(dc.dc, kWidth, kHeight, 4);
    Scene scene(screen);
    Monitor monitor(0);
    monitor.install(screen);
    screen.start();
    ASSERT_TRUE(monitor.waitQuiet(1));
    expectPromptStop(screen, monitor);
}

TEST(ScreenStopTest, WhileDrawing) {
    test::MemoryDc dc(kWidth, kHeight);
    Screen screen(dc.dc, kWidth, kHeight, 4);
    Scene scene(screen);
    auto slow = std::make_shared<SlowImage>();
    // Stretched across every band, so each band reads it.
    auto sprite = screen.createImageSprite(0, 30, 0, 0, 9, slow);
    static_cast<ImageSprite&>(*sprite).setSize(kWidth, kHeight);
    sprite->show();
    Monitor monitor(0);
    monitor.install(screen);
    screen.start();
    ASSERT_TRUE(waitFor([&] { return slow->reading.load() && monitor.periods.load() > 0; }));
    expectPromptStop(screen, monitor);
}

TEST(ScreenStopTest, WhilePresenting) {
    test::MemoryDc dc(kWidth, kHeight);
    Screen screen(dc.dc, kWidth, kHeight, 4);
    screen.present = &slowPresent;
    Scene scene(screen);
    Monitor monitor(0);
    monitor.install(screen);
    g_presenting = false;
    screen.start();
    ASSERT_TRUE(waitFor([&] { return g_presenting.load() && monitor.periods.load() > 0; }));
    expectPromptStop(screen, monitor);
    EXPECT_TRUE(screen.presentIdle.isSignaled()) << "the present ran to its end";
}

TEST(ScreenStopTest, StopThenStartRecreatesTheWorkers) {
    test::MemoryDc dc(kWidth, kHeight);
    Screen screen(dc.dc, kWidth, kHeight, 3);
    Scene scene(screen);
    Monitor monitor(0);
    monitor.install(screen);
    screen.start();
    ASSERT_TRUE(monitor.waitQuiet(1));
    const auto first = monitor.threads();
    ASSERT_EQ(first.size(), 3u);
    screen.stop();
    for (const auto& thread : first) EXPECT_TRUE(thread.expired());

    scene.mover->setPosition(320, 123);  // the render thread is stopped: nothing else touches sprites
    screen.start();
    ASSERT_TRUE(monitor.waitQuiet(monitor.frames.load() + 1));
    EXPECT_EQ(monitor.threads().size(), 3u);
    screen.stop();
    EXPECT_TRUE(samePicture(dc, *reference(screen)));
}

// ---------------------------------------------------------------- one worker by hand

struct PresentRecord {
    Rect rect;
    std::vector<uint32_t> rows;  // the presented rect's pixels, as the image held them
};
std::mutex g_recordLock;
std::vector<PresentRecord> g_presents;

int recordingPresent(HDC, int xDest, int yDest, int destWidth, int destHeight, int, int, int, int, const void* bits,
                     const BITMAPINFO* info, UINT, DWORD) {
    PresentRecord record{Rect{xDest, yDest, xDest + destWidth, yDest + destHeight}, {}};
    const auto* pixels = static_cast<const uint32_t*>(bits);
    for (int y = yDest; y < yDest + destHeight; ++y) {
        for (int x = xDest; x < xDest + destWidth; ++x) record.rows.push_back(pixels[y * info->bmiHeader.biWidth + x]);
    }
    std::lock_guard<std::mutex> guard(g_recordLock);
    g_presents.push_back(std::move(record));
    return destHeight;
}

size_t presentCount() {
    std::lock_guard<std::mutex> guard(g_recordLock);
    return g_presents.size();
}

// A screen that is never started, with one worker the test drives itself,
// doing what the render thread's frame start does.
struct WorkerFixture : ::testing::Test {
    void SetUp() override {
        {
            std::lock_guard<std::mutex> guard(g_recordLock);
            g_presents.clear();
        }
        screen = std::make_unique<Screen>(nullptr, 256, 200, 1);  // bands of 96 rows: three bands
        screen->present = &recordingPresent;
        worker = WorkerRecord{std::make_shared<Thread>(), std::make_shared<Event>(), std::make_shared<Event>()};
        screen->workers.push_back(worker);
        worker.thread->start(makeWorkerBody(screen.get(), worker.startEvent, worker.doneEvent));
    }

    void startFrame(std::shared_ptr<ScreenDrawer> drawer0) {
        ScreenDrawer& drawer = *screen->planes[0].drawer;
        drawer.buildCommands();
        if (drawer.inFlight) drawer.endFrame();
        drawer.beginFrame();
        screen->job.begin(1, 0, 255, std::move(drawer0), nullptr, nullptr);
        worker.doneEvent->reset();
        worker.startEvent->set();
    }

    bool lastWorkerWaiting() {
        return waitFor([&] {
            ScopedLock guard(screen->job.jobLock);
            return screen->job.activeWorkers == 0;
        });
    }

    std::unique_ptr<Screen> screen;
    WorkerRecord worker;
};

// While a present runs, bands go to the staging buffer; the frame's last
// worker copies them across after that present and shows them with its own.
TEST_F(WorkerFixture, StagedBandsReachTheirOwnFramesPresent) {
    Screen& s = *screen;
    s.createFillRectSprite(1, Rect{0, 0, 256, 200}, 0, kWhite)->show();
    s.createImageSprite(0, 2, 10, 5, 1, test::makePattern(100, 50, Bgrx32, 7))->show();
    s.createFillRectSprite(3, Rect{150, 40, 250, 160}, 2, kTeal)->show();
    test::fillImage(*s.presentBuffer, 0x01010101u);
    s.presentIdle.reset();  // a present is running
    startFrame(s.planes[0].drawer);
    ASSERT_TRUE(lastWorkerWaiting());
    {
        ScopedLock guard(s.job.jobLock);
        ASSERT_EQ(s.job.pendingRects.size(), 1u) << "the bands' rects merge";
        EXPECT_EQ(s.job.pendingRects[0].right, 256);
        EXPECT_EQ(s.job.pendingRects[0].bottom, 200);
    }
    EXPECT_EQ(test::pixelAt(*s.presentBuffer, 20, 10), 0x01010101u) << "the running present's buffer is untouched";
    EXPECT_EQ(presentCount(), 0u);
    EXPECT_FALSE(worker.doneEvent->isSignaled());

    s.presentIdle.set();  // the running present ends
    ASSERT_TRUE(waitFor([&] { return presentCount() == 1 && s.presentIdle.isSignaled(); }));
    EXPECT_TRUE(worker.doneEvent->isSignaled());
    auto expected = alignedImage(256, 200);
    const DrawBand whole{Rect{0, 0, 256, 200}, 0, 0};
    for (const DrawCommand& command : s.planes[0].drawer->inFlightSet.commands) {
        executeDrawCommand(command, expected.get(), &whole);
    }
    std::lock_guard<std::mutex> guard(g_recordLock);
    const PresentRecord& present = g_presents[0];
    EXPECT_EQ(present.rect.left, 0);
    EXPECT_EQ(present.rect.right, 256);
    EXPECT_EQ(present.rect.bottom, 200);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 256; ++x) {
            ASSERT_EQ(present.rows[y * 256 + x] & 0xFFFFFFu, test::pixelAt(*expected, x, y) & 0xFFFFFFu)
                << x << ", " << y;
        }
    }
}

TEST_F(WorkerFixture, FrameWithNothingToCopyPresentsNothing) {
    Screen& s = *screen;
    s.presentIdle.set();
    startFrame(s.planes[0].drawer);  // nothing was marked
    ASSERT_TRUE(waitFor([&] { return worker.doneEvent->isSignaled(); }));
    ASSERT_TRUE(waitFor([&] { return s.presentIdle.isSignaled(); }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(presentCount(), 0u);
    EXPECT_TRUE(s.presentIdle.isSignaled());
}

// A render thread that failed while creating its workers leaves them
// waiting on the screen's job, presentIdle and events: the destructor must
// stop and join them before any of those goes.
TEST_F(WorkerFixture, DestructorStopsWorkersBeforeTheirEvents) {
    startFrame(nullptr);  // the worker ends up waiting for presentIdle, which nobody sets
    ASSERT_TRUE(lastWorkerWaiting());
    std::this_thread::sleep_for(10ms);
    std::weak_ptr<Thread> thread = worker.thread;
    worker = WorkerRecord{};
    screen.reset();
    EXPECT_TRUE(thread.expired());
}

// ---------------------------------------------------------------- worker failures

enum class OnRead { Nothing, Throw, EndPresent };

// An image whose pixel reads can fail, as a kernel's source would, or end the
// present that is running (the stand-in sets presentIdle). Reads are counted
// from the moment it is armed; from read number fromRead on, the hook runs.
class HookedImage : public Image {
public:
    HookedImage(IImage& content, Event* presentIdle)
        : Image(content.getWidth(), content.getHeight(), content.getFormat(), content.getWidth() * 4,
                MemoryHelper::allocate(static_cast<size_t>(content.getWidth()) * 4 * content.getHeight())),
          idle(presentIdle) {
        const int rowBytes = content.getWidth() * bytesPerPixel(content.getFormat());
        for (int y = 0; y < content.getHeight(); ++y) {
            std::memcpy(lock() + y * getPitch(), content.lockConst() + y * content.getPitch(), rowBytes);
        }
    }
    void arm(OnRead what, int fromRead) {
        reads = 0;
        from = fromRead;
        action = what;
    }
    const unsigned char* lockConst() override {
        const int n = reads.fetch_add(1);
        const OnRead what = action.load();
        if (n >= from) {
            if (what == OnRead::Throw) throw std::runtime_error("pixels cannot be read");
            if (what == OnRead::EndPresent) idle->set();
        }
        return Image::lockConst();
    }

private:
    Event* idle;
    std::atomic<OnRead> action{OnRead::Nothing};
    std::atomic<int> reads{0};
    std::atomic<int> from{0};
};

std::atomic<int> g_failedPresents{0};

int throwingPresent(HDC, int, int, int, int, int, int, int, int, const void*, const BITMAPINFO*, UINT, DWORD) {
    ++g_failedPresents;
    throw std::runtime_error("present");
}

struct FailureCase {
    const char* name;
    uint32_t workers;
    uint8_t level;          // 0: plane 0 alone; otherwise composed through the mask
    OnRead spriteRead;      // the image sprite that lies in band 1 alone
    int maskFailsFromRead;  // -1: the mask reads fine
    bool stagingFails;      // reading the staging buffer back throws
    bool presentFails;
    bool presentRunning;  // a present runs as the frame starts; the test ends it unless a read does
    // What the frame leaves:
    bool bandsInPresented[3];  // band drawn into the presented buffer (else untouched)
    bool presents;
    std::vector<Rect> pending;
};

// Frames driven by hand on an unstarted 256 x 200 screen (three bands of 96
// rows) whose workers find failures at chosen points: after each, the
// workers must be back at their start waits, presentIdle set, and the next
// frame drawn and presented in full.
TEST(WorkerFailureTest, LostBandsFailedPresentsAndAPresentEndingMidFrame) {
    constexpr int kW = 256;
    constexpr int kH = 200;
    constexpr uint32_t kStale = 0x01010101u;
    const Rect whole{0, 0, kW, kH};
    const FailureCase cases[] = {
        {"a band's source cannot be read: the other worker draws the rest, nobody presents", 2, 0, OnRead::Throw, -1,
         false, false, false, {true, false, true}, false, {}},
        {"the composition of band 1 fails: the only worker stops there, nobody presents", 1, 128, OnRead::Nothing, 1,
         false, false, false, {true, false, false}, false, {}},
        {"the staged bands cannot be read back after the present duty was taken: it still presents", 1, 0,
         OnRead::Nothing, -1, true, false, true, {false, false, false}, true, {whole}},
        {"the present throws", 1, 0, OnRead::Nothing, -1, false, true, false, {true, true, true}, true, {}},
        {"the running present ends while band 1 is drawn: band 0 staged, the others direct", 1, 0,
         OnRead::EndPresent, -1, false, false, true, {true, true, true}, true, {Rect{0, 0, kW, 96}}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> guard(g_recordLock);
            g_presents.clear();
        }
        g_failedPresents = 0;
        Screen screen(nullptr, kW, kH, c.workers);
        screen.present = c.presentFails ? &throwingPresent : &recordingPresent;
        auto staging = std::make_shared<HookedImage>(*alignedImage(kW, kH), &screen.presentIdle);
        screen.stagingBuffer = staging;
        auto source = std::make_shared<HookedImage>(*test::makePattern(128, 80, Bgrx32, 5), &screen.presentIdle);
        auto mask = std::make_shared<HookedImage>(*test::makePattern(kW, kH, Gray8, 9), &screen.presentIdle);

        screen.createFillRectSprite(1, whole, 0, kWhite)->show();
        screen.createImageSprite(0, 2, 16, 8, 1, test::makePattern(96, 48, Bgrx32, 7))->show();
        screen.createImageSprite(0, 3, 64, 104, 2, source)->show();  // rows 104 to 183: band 1
        screen.createFillRectSprite(4, Rect{8, 176, 248, 200}, 3, kTeal)->show();
        screen.createImageSprite(1, 5, 0, 0, 0, test::makePattern(kW, kH, Bgrx32, 4))->show();
        screen.setTransitionMask(60, mask);
        screen.setTransitionLevel(c.level);
        screen.invalidateAllPlanes();

        for (uint32_t i = 0; i < c.workers; ++i) {
            WorkerRecord record{std::make_shared<Thread>(), std::make_shared<Event>(), std::make_shared<Event>()};
            screen.workers.push_back(record);
            record.thread->start(makeWorkerBody(&screen, record.startEvent, record.doneEvent));
            record.doneEvent->set();
        }
        auto allDone = [&] {
            for (const WorkerRecord& worker : screen.workers) {
                if (!worker.doneEvent->isSignaled()) return false;
            }
            return true;
        };
        // The render thread's frame start, with both planes prepared as the
        // period's end step leaves them.
        auto startFrame = [&] {
            Screen& s = screen;
            if (s.transitionLevel != 0) ScreenDrawer::mergeSpans(*s.planes[0].drawer, *s.planes[1].drawer);
            for (Plane& plane : s.planes) plane.drawer->buildCommands();
            s.job.begin(c.workers, s.transitionLevel, s.transitionSoftness, s.planes[0].drawer,
                        s.transitionLevel != 0 ? s.planes[1].drawer : nullptr, s.transitionMask);
            for (Plane& plane : s.planes) {
                if (plane.drawer->inFlight) plane.drawer->endFrame();
                plane.drawer->beginFrame();
            }
            for (WorkerRecord& worker : s.workers) {
                worker.doneEvent->reset();
                worker.startEvent->set();
            }
        };

        test::fillImage(*screen.presentBuffer, kStale);
        if (c.presentRunning) screen.presentIdle.reset();
        else screen.presentIdle.set();
        source->arm(c.spriteRead, 0);
        if (c.maskFailsFromRead >= 0) mask->arm(OnRead::Throw, c.maskFailsFromRead);
        if (c.stagingFails) staging->arm(OnRead::Throw, 0);
        startFrame();
        if (c.presentRunning && c.spriteRead != OnRead::EndPresent) {
            ASSERT_TRUE(waitFor([&] {
                ScopedLock guard(screen.job.jobLock);
                return screen.job.activeWorkers == 0;
            })) << "the last worker waits for the running present";
            screen.presentIdle.set();
        }
        ASSERT_TRUE(waitFor(allDone));
        // A frame's present duty is taken before its last done event is set,
        // and presentIdle is reset until that present has ended.
        ASSERT_TRUE(waitFor([&] { return screen.presentIdle.isSignaled(); })) << "presentIdle is left set";
        EXPECT_EQ(presentCount() + static_cast<size_t>(g_failedPresents.load()), c.presents ? 1u : 0u);
        {
            ScopedLock guard(screen.job.jobLock);
            EXPECT_EQ(screen.job.activeWorkers, c.presents ? 0 : 1) << "a failed worker does not count itself done";
            EXPECT_EQ(screen.job.pendingRects.size(), c.pending.size());
            for (size_t i = 0; i < c.pending.size() && i < screen.job.pendingRects.size(); ++i) {
                const Rect& got = screen.job.pendingRects[i];
                EXPECT_TRUE(got.left == c.pending[i].left && got.top == c.pending[i].top &&
                            got.right == c.pending[i].right && got.bottom == c.pending[i].bottom)
                    << "pending rect " << i << ": " << got.left << ", " << got.top << ", " << got.right << ", "
                    << got.bottom;
            }
        }
        if (!c.presentFails && c.presents) {
            std::lock_guard<std::mutex> guard(g_recordLock);
            ASSERT_EQ(g_presents.size(), 1u);
            const Rect& r = g_presents[0].rect;
            EXPECT_TRUE(r.left == 0 && r.top == 0 && r.right == kW && r.bottom == kH) << "the frame's whole rect";
        }

        source->arm(OnRead::Nothing, 0);
        mask->arm(OnRead::Nothing, 0);
        staging->arm(OnRead::Nothing, 0);
        const auto expected = reference(screen);
        for (int band = 0; band < 3; ++band) {
            for (int y = band * 96; y < std::min(kH, band * 96 + 96); ++y) {
                for (int x = 0; x < kW; ++x) {
                    const uint32_t got = test::pixelAt(*screen.presentBuffer, x, y);
                    if (c.bandsInPresented[band]) {
                        ASSERT_EQ(got & 0xFFFFFFu, test::pixelAt(*expected, x, y) & 0xFFFFFFu)
                            << "band " << band << " at " << x << ", " << y;
                    } else {
                        ASSERT_EQ(got, kStale) << "band " << band << " at " << x << ", " << y;
                    }
                }
            }
        }

        // The next frame starts and shows everything.
        {
            std::lock_guard<std::mutex> guard(g_recordLock);
            g_presents.clear();
        }
        screen.present = &recordingPresent;
        screen.invalidateAllPlanes();
        startFrame();
        ASSERT_TRUE(waitFor([&] { return allDone() && presentCount() == 1 && screen.presentIdle.isSignaled(); }));
        std::lock_guard<std::mutex> guard(g_recordLock);
        const PresentRecord& next = g_presents[0];
        ASSERT_EQ(next.rows.size(), static_cast<size_t>(kW * kH));
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                ASSERT_EQ(next.rows[y * kW + x] & 0xFFFFFFu, test::pixelAt(*expected, x, y) & 0xFFFFFFu)
                    << "next frame at " << x << ", " << y;
            }
        }
    }
}

}  // namespace
}  // namespace tavrin
