// The processor probe of the SIMD builds: g_hasSsse3 picks the SSSE3 or the
// SSE2 kernel set. It is set by a start-up initializer, before main and before
// any thread exists, and only read afterwards.
#pragma once

#include <cstdint>

#if !TAVRIN_SIMD
#error "the processor probe belongs to the SIMD kernel set"
#endif

namespace tavrin {

extern uint8_t g_hasSsse3;

struct CpuidResult {
    uint32_t eax;
    uint32_t ebx;
    uint32_t ecx;
    uint32_t edx;
};

using CpuidFunction = CpuidResult (*)(uint32_t leaf, uint32_t subleaf);

// The CPUID instruction.
CpuidResult executeCpuid(uint32_t leaf, uint32_t subleaf);

// Sets g_hasSsse3 from the processor.
void detectSsse3();

// Sets g_hasSsse3 from the given CPUID: 0 when leaf 0 reports a highest leaf of
// 1 or less (compared as signed), else bit 9 of ECX of leaf 1.
void detectSsse3Using(CpuidFunction cpuid);

}  // namespace tavrin
