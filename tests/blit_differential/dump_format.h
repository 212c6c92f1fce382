// The records of a same-size dump (file layout: differential/dump_file.h): a
// fixed list of same-size image draws, each with the destination it starts
// from and the destination after every dispatcher of the program's set drew
// it.
#pragma once

#include <cstdint>

#include "differential/dump_file.h"

namespace tavrin::blit_diff {

inline constexpr uint32_t kMagic = 0x31464442;   // "BDF1"

// Which dispatcher drew a run.
enum class Family : int32_t { Scalar = 0, Ssse3 = 1, Sse2 = 2 };

using diff::FileHeader;
using diff::RectRecord;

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
