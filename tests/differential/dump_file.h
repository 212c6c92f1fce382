// What the dump files of the differential tests have in common. A dump
// program of each kernel set draws a fixed list of cases and writes, per
// case, a record, the destination it starts from and the destination after
// every run; the comparator reads both files. The dump programs and the
// comparator are built by the same compiler, so records are written as they
// lie in memory.
//
// File: FileHeader, then per case the test's own record, the initial
// destination (destWidth × destHeight 32-bit pixels, row by row, no padding)
// and runCount times { int32_t family; the destination after that run }.
#pragma once

#include <cstdint>

namespace tavrin::diff {

struct RectRecord {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct FileHeader {
    uint32_t magic;
    int32_t simd;        // 1: the SIMD set drew the runs, 0: the portable set
    int32_t hasSsse3;    // the processor probe's answer (SIMD set only)
    int32_t caseCount;
};

}  // namespace tavrin::diff
