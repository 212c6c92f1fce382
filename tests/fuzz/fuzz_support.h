// What both fuzz targets share: a seekable stream over the input, the
// allocation watch, and the rule about which exceptions are a clean refusal.
#pragma once

#include <sanitizer/allocator_interface.h>
#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "core/exception.h"
#include "core/stream.h"

namespace tavrin::fuzz {

// The input as a file-like stream. It does not copy the bytes, so the
// harness itself allocates nothing in proportion to the input.
class InputStream : public IStreamReader {
public:
    InputStream(const uint8_t* data, size_t size) : bytes(data), length(size) {}

protected:
    size_t readImpl(void* buffer, size_t count) override {
        const size_t n = std::min(count, length - position);
        if (n > 0) std::memcpy(buffer, bytes + position, n);
        position += n;
        return n;
    }
    size_t skipImpl(size_t count) override {
        const size_t n = std::min(count, length - position);
        position += n;
        return n;
    }
    bool isEofImpl() override { return position == length; }
    void seekImpl(int64_t offset, SeekOrigin origin) override {
        const int64_t base = origin == Begin ? 0 : origin == Current ? static_cast<int64_t>(position)
                                                                     : static_cast<int64_t>(length);
        const int64_t to = base + offset;
        if (to < 0 || to > static_cast<int64_t>(length)) throwIo(kInvalidSeekPosition, "tavrin::fuzz::InputStream");
        position = static_cast<size_t>(to);
    }
    int64_t getCursorImpl() override { return static_cast<int64_t>(position); }
    int64_t getLengthImpl() override { return static_cast<int64_t>(length); }

private:
    const uint8_t* bytes;
    size_t length;
    size_t position = 0;
};

// Ends the run at the first allocation on the fuzzing thread, while a watch
// is open, that is larger than the input can justify, with the stack of the
// allocating call. Another thread's allocations (an audio engine's mixer) are
// not the reader's doing and are not counted.
class AllocationWatch {
public:
    // allocationLimit: the largest allocation this input may cause; what lies
    // above it can only come from a size the input declares but does not hold.
    explicit AllocationWatch(size_t allocationLimit) {
        installHooks();
        limit = allocationLimit;
        watching = true;
    }
    ~AllocationWatch() { watching = false; }
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

private:
    static void onMalloc(const volatile void*, size_t size) {
        if (!watching || size <= limit) return;
        watching = false;
        // Through the sanitizer's report channel: the fuzzer may have closed stderr.
        char summary[160];
        std::snprintf(summary, sizeof summary, "allocation of %zu bytes, more than the %zu this input can justify",
                      size, limit);
        __sanitizer_print_stack_trace();
        __sanitizer_report_error_summary(summary);
        std::abort();
    }
    static void onFree(const volatile void*) {}
    static void installHooks() {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
        if (!installed) {
            __sanitizer_report_error_summary("cannot install the allocation hooks");
            std::abort();
        }
    }

    static inline thread_local bool watching = false;
    static inline thread_local size_t limit = 0;
};

// The refusals the loaders document for bad data: IoException ("Invalid file
// format"), and a plain Exception ("Out of memory", when a decoder cannot
// start). Anything else escapes, and the fuzzer reports it.
template <class... Allowed, class Body>
void expectCleanRefusal(Body&& body) {
    try {
        body();
    } catch (const IoException&) {
    } catch (const Exception& e) {
        if (typeid(e) == typeid(Exception)) return;
        if ((... || (dynamic_cast<const Allowed*>(&e) != nullptr))) return;
        throw;
    }
}

}  // namespace tavrin::fuzz
