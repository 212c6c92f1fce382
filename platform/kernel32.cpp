/*
 * Implements Win32 kernel calls on POSIX: a per-thread last error, handles that are the addresses
 * of registered kernel objects, read-only files over descriptors, events and waits, critical
 * sections over recursive mutexes, detached pthreads and system info. Objects are reference
 * counted: lookup adds a reference for the caller, and CloseHandle erases the object from the
 * registry and drops the handle's reference, so an object lives until its last user releases it.
 * Event and thread state changes happen under one shared wait mutex and are announced on one
 * shared condition variable, which waitFor sleeps on. Failures set the calling thread's last
 * error, mostly through fail.
 */
#include "platform/kernel32.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>

#include "platform/handles.h"

namespace platform {

namespace {
// Each thread sees only its own code, starting at ERROR_SUCCESS, so one thread's failure never
// overwrites another's.
thread_local DWORD lastError = ERROR_SUCCESS;

// Held by lookup and CloseHandle alike, so a handle cannot be erased between the membership check
// and the retain of the same object.
std::mutex registryMutex;
std::unordered_set<KernelObject*>& registry() {
    // Allocated once and never freed, so the set stays usable even if handles are used or closed
    // while other statics are being destroyed.
    static auto* objects = new std::unordered_set<KernelObject*>();
    return *objects;
}

// Owns the descriptor, which is closed only when the last reference to the object goes.
struct FileObject : KernelObject {
    explicit FileObject(int descriptor) : KernelObject(Kind::File), fd(descriptor) {}
    ~FileObject() override { ::close(fd); }
    int fd;
};

// signalled is read and written under waitMutex; consume clears it for an auto-reset event when a
// wait takes the signal.
struct EventObject : KernelObject {
    EventObject(bool manual, bool initial)
        : KernelObject(Kind::Event), manualReset(manual), signalled(initial) {}
    bool isSignalled() const override { return signalled; }
    bool manualReset;
    bool signalled;
};

// threadEntry sets finished and exitCode together under waitMutex; until then exitCode stays
// STILL_ACTIVE.
struct ThreadObject : KernelObject {
    ThreadObject() : KernelObject(Kind::Thread) {}
    bool isSignalled() const override { return finished; }
    unsigned (*start)(void*) = nullptr;
    void* argument = nullptr;
    bool finished = false;
    DWORD exitCode = STILL_ACTIVE;
};

// Any errno not listed becomes ERROR_GEN_FAILURE; EAGAIN, which pthread_create returns when
// resources run short, counts as a memory shortage.
DWORD errorFromErrno(int e) {
    switch (e) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS: return ERROR_ACCESS_DENIED;
        case EBADF: return ERROR_INVALID_HANDLE;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM:
        case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        default: return ERROR_GEN_FAILURE;
    }
}

// Windows tells a missing file (2) from a missing folder on the way to it (3).
DWORD missingPathError(const char* name) {
    // Examples: for "/data/x.wav" with an existing /data directory the result is 2; for
    // "/nodir/x.wav" it is 3; "x.wav" and "/x.wav" have no parent to check and give 2.
    std::string path(name);
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
    struct stat st;
    const std::string parent = path.substr(0, slash);
    // A parent that exists but is not a directory also yields ERROR_PATH_NOT_FOUND.
    if (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
    return ERROR_PATH_NOT_FOUND;
}


// Returns FALSE so a BOOL call can end with return fail(code) in one step.
BOOL fail(DWORD error) {
    lastError = error;
    return FALSE;
}

// Runs the start routine, publishes its result, then drops the reference that belongs to the
// running thread; if the handle was already closed, the object is deleted here.
void* threadEntry(void* raw) {
    auto* thread = static_cast<ThreadObject*>(raw);
    const unsigned code = thread->start(thread->argument);
    {
        // waitFor checks isSignalled under this same mutex; without it a waiter could check, miss
        // the change and sleep through the notification.
        std::lock_guard<std::mutex> lock(waitMutex());
        thread->exitCode = code;
        thread->finished = true;
    }
    waitCondition().notify_all();
    release(thread);
    return nullptr;
}
}  // namespace

// Never freed, like the registry, so waits and thread exits still find it late in process
// shutdown.
std::mutex& waitMutex() {
    static auto* m = new std::mutex();
    return *m;
}

std::condition_variable& waitCondition() {
    static auto* c = new std::condition_variable();
    return *c;
}

// A relaxed increment is enough because the caller already holds a reference or the registry lock,
// so the object cannot vanish meanwhile.
void retain(KernelObject* object) { object->references.fetch_add(1, std::memory_order_relaxed); }

void release(KernelObject* object) {
    // Only the caller that takes the count from 1 to 0 deletes; acq_rel makes every other holder's
    // writes visible before the delete.
    if (object->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

// The handle is the object's address; membership in the set is what makes it valid for lookup and
// CloseHandle.
HANDLE registerObject(KernelObject* object) {
    std::lock_guard<std::mutex> lock(registryMutex);
    registry().insert(object);
    return object;
}

KernelObject* lookup(HANDLE handle) {
    // Null, INVALID_HANDLE_VALUE and addresses not in the set (closed or never issued) all give
    // null; otherwise the caller receives an extra reference it must release.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    auto* object = static_cast<KernelObject*>(handle);
    std::lock_guard<std::mutex> lock(registryMutex);
    if (registry().count(object) == 0) return nullptr;
    retain(object);
    return object;
}

}  // namespace platform

using namespace platform;

DWORD GetLastError() { return platform::lastError; }

void SetLastError(DWORD error) { platform::lastError = error; }

// Erasing under the lock means a second close of the same handle fails with ERROR_INVALID_HANDLE;
// the release happens after the lock so a destructor never runs while it is held.
BOOL CloseHandle(HANDLE handle) {
    KernelObject* object = nullptr;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            auto* candidate = static_cast<KernelObject*>(handle);
            if (registry().erase(candidate) != 0) object = candidate;
        }
    }
    if (object == nullptr) return fail(ERROR_INVALID_HANDLE);
    release(object);
    return TRUE;
}

// Share mode, security, flags and template are ignored; failure returns INVALID_HANDLE_VALUE with
// the reason in the last error.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                   SECURITY_ATTRIBUTES* /*securityAttributes*/, DWORD creationDisposition,
                   DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
    if (fileName == nullptr || fileName[0] == '\0') {
        lastError = ERROR_PATH_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    // Only what the system uses: opening an existing file for reading.
    if (creationDisposition != OPEN_EXISTING || (desiredAccess & ~GENERIC_READ) != 0) {
        // Example: GENERIC_READ | GENERIC_WRITE or CREATE_ALWAYS ends here, while a desiredAccess
        // of 0 passes.
        lastError = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    int fd;
    // A signal interrupting open is retried, not reported.
    do {
        fd = ::open(fileName, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int e = errno;
        // Only ENOENT is split further, into a missing file or a missing folder.
        lastError = (e == ENOENT) ? missingPathError(fileName) : errorFromErrno(e);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // A failing fstat is also reported as ERROR_ACCESS_DENIED.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // Windows refuses to open a directory as a file.
        ::close(fd);
        lastError = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    auto* file = new (std::nothrow) FileObject(fd);
    if (file == nullptr) {
        ::close(fd);
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return INVALID_HANDLE_VALUE;
    }
    // Success clears any earlier error of this thread.
    lastError = ERROR_SUCCESS;
    return registerObject(file);
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD count, DWORD* numberRead, OVERLAPPED* overlapped) {
    // Zeroed first so the count is defined on every failure path once numberRead is given;
    // overlapped reads are refused.
    if (numberRead != nullptr) *numberRead = 0;
    if (overlapped != nullptr || (numberRead == nullptr)) return fail(ERROR_INVALID_PARAMETER);
    ObjectRef ref(handle);
    auto* file = ref.as<FileObject>(KernelObject::Kind::File);
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    // A zero count with a null buffer is allowed and succeeds with 0 bytes read.
    if (count != 0 && buffer == nullptr) return fail(ERROR_INVALID_PARAMETER);
    // A regular file delivers the whole count unless the end comes first, as on Windows.
    DWORD total = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    // Loops because read may return fewer bytes than asked; EINTR retries, and 0 stops early, so
    // at end of file the call succeeds with fewer bytes, or 0, which is how a caller detects the
    // end.
    while (total < count) {
        const size_t chunk = count - total;
        // The request is capped at SSIZE_MAX so read's result always fits its signed return type.
        const ssize_t n = ::read(file->fd, out + total, chunk > SSIZE_MAX ? SSIZE_MAX : chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            *numberRead = total;
            // The bytes already read are reported in numberRead before the error is returned.
            return fail(errorFromErrno(errno));
        }
        if (n == 0) break;
        total += static_cast<DWORD>(n);
    }
    *numberRead = total;
    return TRUE;
}

// Example: a 100-byte file with FILE_END and distance -150 gives target -50, so the call fails
// with ERROR_NEGATIVE_SEEK and the position is unchanged; targets past the end are allowed.
BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPointer, DWORD method) {
    ObjectRef ref(handle);
    auto* file = ref.as<FileObject>(KernelObject::Kind::File);
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    int whence;
    switch (method) {
        case FILE_BEGIN: whence = SEEK_SET; break;
        case FILE_CURRENT: whence = SEEK_CUR; break;
        case FILE_END: whence = SEEK_END; break;
        default: return fail(ERROR_INVALID_PARAMETER);
    }
    // Work out the target first: Windows refuses a position before the start
    // with its own code, and lseek would only say EINVAL.
    int64_t base = 0;
    // FILE_BEGIN keeps base 0; the other methods take the current position or the size from fstat.
    if (whence == SEEK_CUR) {
        const off_t current = ::lseek(file->fd, 0, SEEK_CUR);
        if (current < 0) return fail(errorFromErrno(errno));
        base = current;
    } else if (whence == SEEK_END) {
        struct stat st;
        if (::fstat(file->fd, &st) != 0) return fail(errorFromErrno(errno));
        base = st.st_size;
    }
    int64_t target;
    if (__builtin_add_overflow(base, distance.QuadPart, &target)) return fail(ERROR_INVALID_PARAMETER);
    if (target < 0) return fail(ERROR_NEGATIVE_SEEK);
    const off_t result = ::lseek(file->fd, static_cast<off_t>(target), SEEK_SET);
    if (result < 0) return fail(errorFromErrno(errno));
    // newPointer is optional; the reported value is lseek's result.
    if (newPointer != nullptr) newPointer->QuadPart = result;
    return TRUE;
}

// Reads the size with fstat, so the file position does not matter and the size is current at the
// time of the call.
BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER* size) {
    ObjectRef ref(handle);
    auto* file = ref.as<FileObject>(KernelObject::Kind::File);
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    if (size == nullptr) return fail(ERROR_INVALID_PARAMETER);
    struct stat st;
    if (::fstat(file->fd, &st) != 0) return fail(errorFromErrno(errno));
    size->QuadPart = st.st_size;
    return TRUE;
}

// Failure returns null, not INVALID_HANDLE_VALUE; any nonzero BOOL counts as true for both flags.
HANDLE CreateEventW(SECURITY_ATTRIBUTES* /*securityAttributes*/, BOOL manualReset, BOOL initialState,
                    LPCWSTR name) {
    if (name != nullptr) {
        // Named events are not part of this system.
        lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    auto* event = new (std::nothrow) EventObject(manualReset != FALSE, initialState != FALSE);
    if (event == nullptr) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    return registerObject(event);
}

namespace {
// The state changes under waitMutex; only setting notifies, since a reset cannot satisfy any wait.
BOOL setEventState(HANDLE handle, bool state) {
    ObjectRef ref(handle);
    auto* event = ref.as<EventObject>(KernelObject::Kind::Event);
    if (event == nullptr) return fail(ERROR_INVALID_HANDLE);
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        event->signalled = state;
    }
    if (state) waitCondition().notify_all();
    return TRUE;
}

// Takes what a satisfied wait consumes (an auto-reset event's signal).
void consume(KernelObject* object) {
    if (object->kind == KernelObject::Kind::Event) {
        auto* event = static_cast<EventObject*>(object);
        // Called with waitMutex held; manual-reset events and threads keep their state, so one
        // SetEvent on an auto-reset event releases one waiting call.
        if (!event->manualReset) event->signalled = false;
    }
}

// Takes references to every object first, then loops under waitMutex: check, consume on success,
// otherwise sleep on the shared condition until notified or the deadline passes.
DWORD waitFor(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        lastError = ERROR_INVALID_PARAMETER;
        return WAIT_FAILED;
    }
    KernelObject* objects[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < count; ++i) {
        // The reference keeps the object alive even if its handle is closed meanwhile.
        objects[i] = lookup(handles[i]);
        // Files cannot be waited on; j runs through i so every reference taken so far, including
        // this one if present, is released.
        if (objects[i] == nullptr || objects[i]->kind == KernelObject::Kind::File) {
            for (DWORD j = 0; j <= i; ++j)
                if (objects[j] != nullptr) release(objects[j]);
            lastError = ERROR_INVALID_HANDLE;
            return WAIT_FAILED;
        }
    }
    // Computed once, so spurious wakeups and notifications for other objects never lengthen the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    DWORD result = WAIT_TIMEOUT;
    {
        std::unique_lock<std::mutex> lock(waitMutex());
        for (;;) {
            if (waitAll) {
                bool all = true;
                // Nothing is consumed unless every object is signalled at once, so a partial match
                // takes no auto-reset signal.
                for (DWORD i = 0; i < count && all; ++i) all = objects[i]->isSignalled();
                if (all) {
                    for (DWORD i = 0; i < count; ++i) consume(objects[i]);
                    result = WAIT_OBJECT_0;
                    break;
                }
            } else {
                bool found = false;
                // The lowest index wins: with objects 0 and 2 signalled, the result is
                // WAIT_OBJECT_0 and only object 0 is consumed.
                for (DWORD i = 0; i < count; ++i) {
                    if (objects[i]->isSignalled()) {
                        consume(objects[i]);
                        result = WAIT_OBJECT_0 + i;
                        found = true;
                        break;
                    }
                }
                if (found) break;
            }
            // A zero timeout is a poll: one check, then WAIT_TIMEOUT.
            if (milliseconds == 0) break;
            if (milliseconds == INFINITE) {
                // notify_all wakes every waiter for any change, so the loop always rechecks its
                // own objects after waking.
                waitCondition().wait(lock);
            } else if (waitCondition().wait_until(lock, deadline) == std::cv_status::timeout &&
                       std::chrono::steady_clock::now() >= deadline) {
                // One last look happens at the top of the loop before giving up.
                milliseconds = 0;
            }
        }
    }
    // Released after the lock is dropped, since a release may delete the object.
    for (DWORD i = 0; i < count; ++i) release(objects[i]);
    return result;
}
}  // namespace

BOOL SetEvent(HANDLE event) { return setEventState(event, true); }

BOOL ResetEvent(HANDLE event) { return setEventState(event, false); }

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return waitFor(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    return waitFor(count, handles, waitAll, milliseconds);
}

// The mutex is recursive, so the owning thread may enter again; each Enter needs a matching Leave
// before DeleteCriticalSection frees it.
void InitializeCriticalSection(CRITICAL_SECTION* section) {
    section->impl = new std::recursive_mutex();
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
    static_cast<std::recursive_mutex*>(section->impl)->lock();
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
    static_cast<std::recursive_mutex*>(section->impl)->unlock();
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
    delete static_cast<std::recursive_mutex*>(section->impl);
    section->impl = nullptr;
}

// Returns 0 and sets both errno and the last error on failure; the thread is detached, so
// completion is seen only through the handle.
uintptr_t _beginthreadex(void* /*security*/, unsigned stackSize, unsigned (*startAddress)(void*),
                         void* argList, unsigned initFlag, unsigned* threadId) {
    if (startAddress == nullptr || initFlag != 0) {
        // Suspended creation is not part of this system.
        errno = EINVAL;
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    auto* thread = new (std::nothrow) ThreadObject();
    if (thread == nullptr) {
        errno = ENOMEM;
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    thread->start = startAddress;
    thread->argument = argList;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // Example: a request of 4096 bytes below PTHREAD_STACK_MIN is raised to PTHREAD_STACK_MIN; 0
    // keeps the default stack.
    if (stackSize != 0) pthread_attr_setstacksize(&attributes, stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackSize);
    // One reference for the handle, one for the running thread.
    retain(thread);
    // The object is registered before the thread starts, so the handle is valid even if the thread
    // finishes at once.
    HANDLE handle = registerObject(thread);
    pthread_t id;
    const int rc = pthread_create(&id, &attributes, threadEntry, thread);
    pthread_attr_destroy(&attributes);
    // On failure the thread's reference is dropped first, then CloseHandle drops the handle's,
    // which deletes the object.
    if (rc != 0) {
        release(thread);
        CloseHandle(handle);
        errno = rc;
        lastError = errorFromErrno(rc);
        return 0;
    }
    if (threadId != nullptr) *threadId = static_cast<unsigned>(reinterpret_cast<uintptr_t>(thread));
    // The caller converts this back to a HANDLE, can wait on it and must close it.
    return reinterpret_cast<uintptr_t>(handle);
}

// Reading under waitMutex pairs with threadEntry's write; while the thread runs the result is
// STILL_ACTIVE.
BOOL GetExitCodeThread(HANDLE handle, DWORD* exitCode) {
    ObjectRef ref(handle);
    auto* thread = ref.as<ThreadObject>(KernelObject::Kind::Thread);
    if (thread == nullptr || exitCode == nullptr) return fail(ERROR_INVALID_HANDLE);
    std::lock_guard<std::mutex> lock(waitMutex());
    *exitCode = thread->exitCode;
    return TRUE;
}

void GetSystemInfo(SYSTEM_INFO* info) {
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    // If sysconf fails or reports nothing usable, 4096 bytes and one processor are assumed.
    info->dwPageSize = pageSize > 0 ? static_cast<DWORD>(pageSize) : 4096u;
    info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1u;
}
