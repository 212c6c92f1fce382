// Internal: the kernel objects behind HANDLE values. Not for subsystem code.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/types.h"

namespace platform {

// Every waitable object shares one lock and one condition variable. Waits are
// rare and short-lived (a handful of threads), so one wake-up channel keeps
// waits over several objects simple and race-free.
std::mutex& waitMutex();
std::condition_variable& waitCondition();

struct KernelObject {
    enum class Kind { File, Event, Thread };
    explicit KernelObject(Kind k) : kind(k) {}
    virtual ~KernelObject() = default;
    const Kind kind;
    std::atomic<int> references{1};
    // Waitable objects: called with waitMutex() held.
    virtual bool isSignalled() const { return false; }
};

void retain(KernelObject* object);
void release(KernelObject* object);

// Looks a handle up and takes a reference on the object (release it with
// release); null for null, INVALID_HANDLE_VALUE and unknown handles.
KernelObject* lookup(HANDLE handle);
HANDLE registerObject(KernelObject* object);

// Holds a looked-up object for one call.
class ObjectRef {
public:
    explicit ObjectRef(HANDLE handle) : object_(lookup(handle)) {}
    ~ObjectRef() {
        if (object_ != nullptr) release(object_);
    }
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    KernelObject* get() const { return object_; }
    template <class T>
    T* as(KernelObject::Kind kind) const {
        return object_ != nullptr && object_->kind == kind ? static_cast<T*>(object_) : nullptr;
    }

private:
    KernelObject* object_;
};

}  // namespace platform
