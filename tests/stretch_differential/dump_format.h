// The records of a scaled-image dump (file layout: differential/dump_file.h):
// a fixed list of scaled-image draws, each with the destination it starts
// from and the destination after every kernel family of the program's set
// drew it.
#pragma once

#include <cstdint>

#include "differential/dump_file.h"

namespace tavrin::stretch_diff {

inline constexpr uint32_t kMagic = 0x31464453;   // "SDF1"
inline constexpr int kMaxClips = 3;

// Which family drew a run. ScalarNearest is the portable draw of a Bilinear
// case with Nearest sampling: what the head pixels of a split last-source-row
// row must show where a family takes the nearest pixel there.
enum class Family : int32_t { Scalar = 0, ScalarNearest = 1, Ssse3 = 2, Sse2 = 3 };

using diff::FileHeader;
using diff::RectRecord;

struct CaseRecord {
    int32_t mode;        // BlendMode 0..4
    int32_t format;      // PixelFormat 0..4
    int32_t opacity;     // 1..255; 255 is the Opaque class
    int32_t smooth;      // 0: Nearest, other: Bilinear
    RectRecord full;     // full destination rectangle (sampling grid)
    RectRecord src;
    int32_t clipCount;   // disjoint parts of full, each drawn by its own call
    RectRecord clips[kMaxClips];
    int32_t destWidth;
    int32_t destHeight;
    int32_t destPitch;      // bytes
    int32_t destAlignment;  // address of pixel (0, 0) modulo 16
    uint64_t sourceHash;    // of every readable source byte
    int32_t runCount;
};

}  // namespace tavrin::stretch_diff
