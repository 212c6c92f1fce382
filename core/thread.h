// Threads that run a function object and are asked to stop through a notifier.
#pragma once

#include <cstdint>
#include <functional>

#include "core/event.h"

namespace tavrin {

// Set to ask its thread to stop; the thread sleeps and waits through it so that
// a stop request surfaces as InterruptedException.
class ThreadNotifier : public Event {
public:
    void sleep(uint32_t ms);
    bool wait(Event& other, uint32_t ms);
};

class Thread {
public:
    using Body = std::function<void(ThreadNotifier&)>;

    Thread();
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void start(Body newBody);
    void interrupt();
    void join();

    static unsigned threadProc(void* thread);

    HANDLE handle;
    ThreadNotifier notifier;
    Body body;
};

}  // namespace tavrin
