// The screen: two sprite planes, the back buffers, the transition between the
// planes, the frame handlers, and the render thread with its workers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/event.h"
#include "core/lock.h"
#include "core/thread.h"
#include "image/font.h"
#include "image/image.h"
#include "kernels/records.h"
#include "platform/types.h"
#include "screen/frame_job.h"
#include "screen/frame_pacer.h"
#include "screen/render_worker.h"
#include "screen/screen_drawer.h"
#include "screen/sprite.h"
#include "screen/sprite_manager.h"

namespace tavrin {

struct Plane {
    std::shared_ptr<SpriteManager> sprites;
    std::shared_ptr<ScreenDrawer> drawer;
};

class Screen;

// Runs once per frame period on the render thread, under the screen lock;
// returns true to be removed.
using FrameHandler = std::function<bool(Screen&)>;

class Screen {
public:
    // The render worker count comes from the program's build setting.
    Screen(HDC hdc, int width, int height);
    // workerCount 0: one per online processor; otherwise exactly that many.
    Screen(HDC hdc, int width, int height, uint32_t workerCount);
    // Stops the render thread and every worker before anything they use goes.
    virtual ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Render thread; called on the window thread.
    void start();
    void stop();

    // Called before start or with the screen lock held.
    std::shared_ptr<ISprite> createFillRectSprite(int id, const Rect& rect, int z, const Color& color);
    std::shared_ptr<ISprite> createImageSprite(int plane, int id, int x, int y, int z, std::shared_ptr<IImage> image);
    std::shared_ptr<ISprite> createTextSprite(int plane, int x, int y, int z, const char* text, unsigned length,
                                              IFont* font, const Color& color);
    std::shared_ptr<SpriteManager> getSpriteManager(int plane) { return planes[plane].sprites; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    void addFrameHandler(FrameHandler handler);
    void runFrameHandlers();
    void setTransitionMask(uint8_t softness, std::shared_ptr<IImage> mask);
    void setTransitionLevel(uint8_t level);
    uint8_t getTransitionLevel() const { return transitionLevel; }
    const FramePacer& getFramePacer() const { return pacer; }
    void invalidateAllPlanes();

    // The render thread's body.
    void run(ThreadNotifier& notifier);

    HDC hdc;
    int width;
    int height;
    Plane planes[2];
    uint8_t transitionLevel = 0;
    std::shared_ptr<IImage> transitionMask;
    uint8_t transitionSoftness = 255;
    std::shared_ptr<IImage> stagingBuffer;  // written by workers while a present runs
    std::shared_ptr<IImage> presentBuffer;  // the image that is presented
    std::vector<FrameHandler> activeHandlers;
    std::vector<FrameHandler> postedHandlers;
    Thread renderThread;
    CriticalSection screenLock;
    FrameJob job;
    std::vector<WorkerRecord> workers;
    Event presentIdle;  // set whenever no present runs, once the render thread runs
    FramePacer pacer;
    uint32_t workerCountSetting;  // 0: one per online processor
    PresentFunction present = &::StretchDIBits;

private:
    void initPlanes();
    void startFrame();
    void preparePlanes();
    void resetWorkerEvents();
    uint32_t workerCount() const;
    // Interrupts every worker, then joins each, then drops the records.
    void stopWorkers();
};

}  // namespace tavrin
