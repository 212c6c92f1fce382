/*
 * Runs a function object on a thread from _beginthreadex and stops it cooperatively. interrupt
 * sets the notifier event, and the body's own sleep and wait calls on that notifier throw
 * InterruptedException once it is set. join waits for the thread and closes its handle. The
 * destructor interrupts and joins, so the body and notifier outlive the running thread.
 */
#include "core/thread.h"

#include "core/exception.h"

namespace tavrin {

void ThreadNotifier::sleep(uint32_t ms) {
    if (isSignaled()) throwInterrupted("tavrin::ThreadNotifier::sleep");
    if (ms == 0) return;
    if (waitDeep(ms)) throwInterrupted("tavrin::ThreadNotifier::sleep");
}

bool ThreadNotifier::wait(Event& other, uint32_t ms) {
    Event* pair[2] = {this, &other};
    int32_t position = -1;
    // The notifier is checked before other, so when both are already set the interrupt wins.
    if (pair[0]->isSignaled()) {
        position = 0;
    } else if (pair[1]->isSignaled()) {
        position = 1;
    } else if (ms != 0) {
        position = Event::waitDeep(pair, pair + 2, ms);
    }
    if (position == 0) throwInterrupted("tavrin::ThreadNotifier::wait");
    return position == 1;
}

Thread::Thread() : handle(nullptr) { notifier.reset(); }

Thread::~Thread() {
    if (handle != nullptr) {
        try {
            interrupt();
        } catch (...) {
        }
        // Join even when the interrupt failed: the thread still uses the body
        // and the notifier, which are destroyed right after.
        try {
            join();
        } catch (...) {
        }
    }
}

void Thread::start(Body newBody) {
    body = std::move(newBody);
    notifier.reset();
    const uintptr_t created = _beginthreadex(nullptr, 0, &Thread::threadProc, this, 0, nullptr);
    if (created == 0) {
        // A silently missing thread would leave its owner waiting for good.
        const DWORD error = GetLastError();
        throwWin32(error, "_beginthreadex API failed in %s method.", "tavrin::Thread::start");
    }
    handle = reinterpret_cast<HANDLE>(created);
}

unsigned Thread::threadProc(void* thread) {
    auto* self = static_cast<Thread*>(thread);
    try {
        // A std::exception escaping the body, including the one for an empty body, ends the thread
        // with exit code 0xFFFFFFFF instead of leaving the thread function.
        if (!self->body) throw std::bad_function_call();
        self->body(self->notifier);
        return 0;
    } catch (const std::exception&) {
        return 0xFFFFFFFFu;
    }
}

void Thread::interrupt() { notifier.set(); }

void Thread::join() {
    if (handle == nullptr) return;
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
    handle = nullptr;
}

}  // namespace tavrin
