/*
 * Enters a screen's critical section for one scope and leaves it on destruction; a null screen
 * skips both.
 */
#include "core/lock.h"
#include "screen/screen.h"

namespace tavrin {

ScreenLock::ScreenLock(Screen* lockedScreen) {
    if (lockedScreen != nullptr) EnterCriticalSection(lockedScreen->screenLock.get());
    screen = lockedScreen;
}

ScreenLock::~ScreenLock() {
    if (screen != nullptr) LeaveCriticalSection(screen->screenLock.get());
}

}  // namespace tavrin
