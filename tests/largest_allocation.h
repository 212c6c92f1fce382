// The largest single allocation made on this thread while a watch lives.
// Only the sanitizer's allocator lets a test see allocations, so outside a
// sanitizer build a watch sees nothing and reports size 0.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own entry (GCC ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                          void (*onFree)(const volatile void*));
#endif

namespace tavrin::test {

#if defined(__SANITIZE_ADDRESS__)

class LargestAllocation {
public:
    LargestAllocation() {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
        hooked = installed;
        largest = 0;
        watching = true;
    }
    ~LargestAllocation() { watching = false; }
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;

    bool installed() const { return hooked; }
    size_t size() const { return largest; }

private:
    static void onMalloc(const volatile void*, size_t size) {
        if (watching && size > largest) largest = size;
    }
    static void onFree(const volatile void*) {}

    bool hooked = false;
    static inline thread_local bool watching = false;
    static inline thread_local size_t largest = 0;
};
#else

class LargestAllocation {
public:
    bool installed() const { return true; }
    size_t size() const { return 0; }
};
#endif

}  // namespace tavrin::test
