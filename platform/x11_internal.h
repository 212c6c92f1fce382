// Internal: the X connections shared by the windowing and presentation code.
// Not for subsystem code.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/gdi_internal.h"

struct _XDisplay;

namespace platform {
namespace x11 {

// One Xlib connection, opened on first use (from DISPLAY) and kept for the
// life of the process. Whoever uses `display` holds `mutex`. Three of them
// keep the threads apart: the window thread's events, the presents of the
// workers, and the cursor queries of any thread; none waits for another.
struct Connection {
    std::mutex mutex;
    _XDisplay* display = nullptr;
    // With mutex held: the display, opened now if need be; null when none
    // can be opened (tried again on the next call).
    _XDisplay* open();
    // With mutex held: waits until the server has handled every request sent
    // so far and tells whether any of them failed since the last check.
    bool syncSucceeded();
};

// Used by the window thread only, which waits for events on it unlocked.
Connection& eventConnection();
Connection& presentConnection();
Connection& queryConnection();

// What a window's device contexts present into. `alive` turns false when the
// window is destroyed; presents are dropped from then on.
std::shared_ptr<PresentTarget> makeWindowTarget(unsigned long window, int width, int height,
                                                std::shared_ptr<std::atomic<bool>> alive);

// The X window of a window handle; 0 for unknown handles.
unsigned long nativeWindow(HWND window);

// For tests: false makes new targets use plain image transfers even where
// the server offers shared memory.
void allowSharedMemory(bool allowed);
// Whether the target of a window DC presents through shared memory (false
// before its first present).
bool usesSharedMemory(HDC dc);

}  // namespace x11
}  // namespace platform
