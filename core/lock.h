// Critical sections and the scope guards that hold them.
#pragma once

#include "platform/kernel32.h"

namespace tavrin {

class Screen;

// Re-entrant for the thread that holds it.
class CriticalSection {
public:
    CriticalSection() { InitializeCriticalSection(&section); }
    ~CriticalSection() { DeleteCriticalSection(&section); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    CRITICAL_SECTION* get() { return &section; }

    CRITICAL_SECTION section;
};

class ScopedLock {
public:
    explicit ScopedLock(CRITICAL_SECTION* criticalSection) {
        if (criticalSection != nullptr) EnterCriticalSection(criticalSection);
        section = criticalSection;
    }
    explicit ScopedLock(CriticalSection& criticalSection) : ScopedLock(criticalSection.get()) {}
    ~ScopedLock() {
        if (section != nullptr) LeaveCriticalSection(section);
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    CRITICAL_SECTION* section;
};

// Holds a screen's screen lock for one scope.
class ScreenLock {
public:
    explicit ScreenLock(Screen* lockedScreen);
    ~ScreenLock();
    ScreenLock(const ScreenLock&) = delete;
    ScreenLock& operator=(const ScreenLock&) = delete;

    Screen* screen;
};

}  // namespace tavrin
