/*
 * Advances the calling thread's own state and returns its bits 16 to 30.
 */
#include "platform/crt_rand.h"

#include <cstdint>

namespace platform {

int rand() {
    thread_local uint32_t state = 1;
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFFu);
}

}  // namespace platform
