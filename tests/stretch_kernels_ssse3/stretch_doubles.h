// Doubles of both scaled-image kernel families, for the dispatcher tests
// only: each member records its call and draws nothing.
#pragma once

#include <string>
#include <vector>

#include "kernels/stretch.h"

namespace tavrin::stretch_doubles {

struct KernelCall {
    std::string family;   // "stretchKernel" or "stretchKernelSse2"
    BlendMode mode;
    OpacityClass opacityClass;
    PixelFormat format;
    Rect fullDst;
    const Rect* src;
    IImage* dest;
    Rect clippedDst;
    IImage* source;
    int32_t smooth;
    bool hasWeights;      // the opacity argument was an OpacityWeights record
    int32_t alpha256;     // the record's alpha256, or the integer argument
    int8_t weights[16];   // the record's pairs
};

extern std::vector<KernelCall> calls;

}  // namespace tavrin::stretch_doubles
