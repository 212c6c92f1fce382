#include "kernels/probe.h"

#include <cpuid.h>

namespace tavrin {

uint8_t g_hasSsse3 = 0;

CpuidResult executeCpuid(uint32_t leaf, uint32_t subleaf) {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid_count(leaf, subleaf, eax, ebx, ecx, edx);
    return CpuidResult{eax, ebx, ecx, edx};
}

void detectSsse3Using(CpuidFunction cpuid) {
    const CpuidResult highest = cpuid(0, 0);
    if (static_cast<int32_t>(highest.eax) <= 1) {
        g_hasSsse3 = 0;
        return;
    }
    g_hasSsse3 = static_cast<uint8_t>((cpuid(1, 0).ecx >> 9) & 1u);
}

void detectSsse3() { detectSsse3Using(executeCpuid); }

namespace {

// Runs the probe during static initialization, before main and before any
// thread exists. It lives in the unit that defines g_hasSsse3, so every program
// that reads the flag links it.
struct Ssse3Probe {
    Ssse3Probe() { detectSsse3(); }
};
const Ssse3Probe probeAtStartUp;

}  // namespace
}  // namespace tavrin
