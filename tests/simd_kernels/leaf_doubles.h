// Doubles of the same-size leaves (blitKernel, blitKernelSse2) and of the
// scaled dispatchers, for the front-end program only: each records its call
// and draws nothing.
#pragma once

#include <string>
#include <vector>

#include "kernels/records.h"
#include "image/image.h"

namespace tavrin::doubles {

struct LeafCall {
    std::string family;   // "blitKernel", "blitKernelSse2" or a dispatcher's name
    BlendMode mode = Normal;
    OpacityClass opacityClass = Opaque;
    PixelFormat format = Gray8;
    IImage* dest = nullptr;
    Rect rect{};
    IImage* source = nullptr;
    Point point{};
    int alpha256 = 0;          // the int argument, or the record's alpha256
    bool gotRecord = false;    // received an OpacityWeights record
    int destinationWeight = -1, sourceWeight = -1;   // the record's first pair
    bool pairsAllEqual = false;
};

extern std::vector<LeafCall> leafCalls;

}  // namespace tavrin::doubles
