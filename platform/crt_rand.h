// The C runtime's random numbers as the program expects them: one generator
// per thread, seeded with 1 and never reseeded, so a thread's sequence is the
// same on every run (41, 18467, 6334, 26500, …).
//
// glibc's rand() is a different generator and shared by all threads, so this
// one is platform::rand(). Code that calls rand() unqualified while a
// `using namespace platform` is in force does not compile (the call is
// ambiguous with the C library's), rather than quietly getting glibc's.
#pragma once

#define CRT_RAND_MAX 0x7FFF

namespace platform {
// 0 … 32767: x = x × 214013 + 2531011 (mod 2^32), result (x >> 16) & 0x7FFF.
int rand();
}  // namespace platform
