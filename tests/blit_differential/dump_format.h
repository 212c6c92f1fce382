// The file a same-size dump program writes: a fixed list of same-size image
// draws, each with the destination it starts from and the destination after
// every dispatcher of the program's set drew it. The dump programs of both
// kernel sets and the comparator are built by the same compiler, so records
// are written as they lie in memory.
//
// File: FileHeader, then per case a CaseRecord, the initial destination
// (destWidth × destHeight 32-bit pixels, row by row, no padding) and
// runCount times { int32_t family; the destination after that run }.
#pragma once

#include <cstdint>

namespace tavrin::blit_diff {

inline constexpr uint32_t kMagic = 0x31464442;   // "BDF1"

// Which dispatcher drew a run.
enum class Family : int32_t { Scalar = 0, Ssse3 = 1, Sse2 = 2 };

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

struct CaseRecord {
    int32_t mode;        // BlendMode 0..4
    int32_t format;      // PixelFormat 0..4
    int32_t opacity;     // 1..255; 255 is the Opaque class
    RectRecord dst;      // as handed to the dispatcher
    int32_t srcX;        // srcPoint
    int32_t srcY;
    int32_t hasBand;
    RectRecord bandClip;
    int32_t bandOffsetX;
    int32_t bandOffsetY;
    int32_t sourceWidth;
    int32_t sourceHeight;
    int32_t destWidth;
    int32_t destHeight;
    int32_t destPitch;      // bytes
    int32_t destAlignment;  // address of pixel (0, 0) modulo 16
    uint64_t sourceHash;    // of every readable source byte
    int32_t runCount;
};

}  // namespace tavrin::blit_diff
