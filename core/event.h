// Manual-reset events with a cached state that other threads poll without a system call.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/lock.h"
#include "platform/kernel32.h"

namespace tavrin {

class Event {
public:
    Event();
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();

    // The cached state. A thread that reads true also sees everything the
    // setter wrote before its set().
    bool isSignaled() const { return signaled.load(std::memory_order_acquire); }

    // Waits on the event itself; does not read or change the cached flag.
    bool waitDeep(uint32_t ms);
    // Waits until one event of [first, last) is set: its position, or -1 on time-out.
    static int32_t waitDeep(Event* const* first, Event* const* last, uint32_t ms);

    HANDLE handle;
    std::atomic<bool> signaled;

private:
    // Makes the system call and the flag store one step, so that concurrent
    // set and reset can never leave the flag disagreeing with the event.
    CriticalSection stateLock_;
};

}  // namespace tavrin
