/*
 * Builds the weight records of the SSSE3 translucent kernels, one per parity of alpha256, which
 * differ only in the destination base.
 */
#include "kernels/arithmetic.h"

namespace tavrin {
namespace {

OpacityWeights makeOpacityWeights(uint8_t opacity, int32_t destinationBase) {
    OpacityWeights record;
    record.alpha256 = static_cast<int32_t>(alpha256(opacity));
    // With alpha256 129, h is 64, and base 127 gives the pairs (63, 64).
    const int32_t h = record.alpha256 >> 1;
    for (int i = 0; i < 16; i += 2) {
        record.weights[i] = static_cast<int8_t>(destinationBase - h);
        record.weights[i + 1] = static_cast<int8_t>(h);
    }
    return record;
}

}  // namespace

OpacityWeights makeEvenOpacityWeights(uint8_t opacity) { return makeOpacityWeights(opacity, 128); }

OpacityWeights makeOddOpacityWeights(uint8_t opacity) { return makeOpacityWeights(opacity, 127); }

}  // namespace tavrin
