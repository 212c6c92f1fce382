// What the processor running a test can execute. The SIMD set's SSSE3 twins
// fault on a processor without SSSE3 (CI runs every SIMD test program on
// qemu's qemu64 model too), so cases that force them leave them out there and
// say so. The probe's flag is not asked: tests set it to force either twin.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>

namespace tavrin::kit {

inline bool processorHasSsse3() { return __builtin_cpu_supports("ssse3"); }

// For a case that runs both twins: true when the twin at hand needs SSSE3 and
// the processor has none, so the case goes on with the SSE2 twin alone. The
// first time in each test it prints a note and records it in the XML output.
inline bool leaveOutOnThisProcessor(bool needsSsse3) {
    if (!needsSsse3 || processorHasSsse3()) return false;
    static const ::testing::TestInfo* noted = nullptr;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test != noted) {
        noted = test;
        std::printf("[     NOTE ] the SSSE3 twin is left out: the processor has no SSSE3\n");
        ::testing::Test::RecordProperty("left_out", "SSSE3 twin: the processor has no SSSE3");
    }
    return true;
}

}  // namespace tavrin::kit

// For a case that only checks SSSE3 code.
#define TAVRIN_SKIP_WITHOUT_SSSE3() \
    if (!::tavrin::kit::processorHasSsse3()) GTEST_SKIP() << "the processor has no SSSE3"
