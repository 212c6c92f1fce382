/*
 * Wraps a manual-reset Win32 event and mirrors its state in an atomic flag. set and reset update
 * that flag under a lock, only after their system call succeeds. Waits block on the kernel object
 * itself, and any failing call throws with the Win32 error code.
 */
#include "core/event.h"

#include <vector>

#include "core/exception.h"

namespace tavrin {

Event::Event() : handle(nullptr), signaled(false) {
    // A manual-reset event that starts unsignalled, matching the flag's initial false.
    handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (handle == nullptr) {
        const DWORD error = GetLastError();
        throwWin32(error, "CreateEvent API failed in %s method.", "tavrin::Event::Event");
    }
}

Event::~Event() { CloseHandle(handle); }

void Event::set() {
    ScopedLock guard(stateLock_);
    if (!SetEvent(handle)) {
        const DWORD error = GetLastError();
        throwWin32(error, "SetEvent API failed in %s method.", "tavrin::Event::set");
    }
    // The flag is stored only after SetEvent succeeds; a failure throws first and leaves the flag
    // unchanged.
    signaled.store(true, std::memory_order_release);
}

void Event::reset() {
    ScopedLock guard(stateLock_);
    if (!ResetEvent(handle)) {
        const DWORD error = GetLastError();
        throwWin32(error, "ResetEvent API failed in %s method.", "tavrin::Event::reset");
    }
    signaled.store(false, std::memory_order_release);
}

bool Event::waitDeep(uint32_t ms) {
    const DWORD result = WaitForSingleObject(handle, ms);
    switch (result) {
        case WAIT_OBJECT_0:
        // An abandoned wait is counted as success, the same as a signalled one.
        case WAIT_ABANDONED: return true;
        case WAIT_TIMEOUT: return false;
        case WAIT_FAILED: {
            const DWORD error = GetLastError();
            throwWin32(error, "WaitForSingleObject API failed in %s method.", "tavrin::Event::waitDeep");
        }
        default: return false;
    }
}

int32_t Event::waitDeep(Event* const* first, Event* const* last, uint32_t ms) {
    const size_t count = static_cast<size_t>(last - first);
    // The common case (a notifier and one other event) needs no heap.
    constexpr size_t kStackHandles = 16;
    HANDLE stackHandles[kStackHandles];
    std::vector<HANDLE> heapHandles;
    const HANDLE* handles = stackHandles;
    // Up to 15 handles fit on the stack; 16 or more are copied into a vector.
    if (count < kStackHandles) {
        for (size_t i = 0; i < count; ++i) stackHandles[i] = first[i]->handle;
    } else {
        heapHandles.reserve(count);
        for (size_t i = 0; i < count; ++i) heapHandles.push_back(first[i]->handle);
        handles = heapHandles.data();
    }
    const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(count), handles, FALSE, ms);
    if (r == WAIT_TIMEOUT) return -1;
    if (r == WAIT_FAILED) {
        const DWORD error = GetLastError();
        throwWin32(error, "WaitForSingleObject API failed in %s method.", "tavrin::Event::waitDeep");
    }
    // With several events set, WaitForMultipleObjects reports the lowest position among them.
    if (r < count) return static_cast<int32_t>(r);
    if (r >= WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + count) return static_cast<int32_t>(r - WAIT_ABANDONED_0);
    return 0;
}

}  // namespace tavrin
