// The share of the incoming picture at every mask level, for one transition draw.
#pragma once

#include <cstdint>

namespace tavrin {

// Entry m is 0..255. The turn of one level is spread over `softness` levels, so
// the highest levels turn first; softness 0 gives a hard threshold (no division).
// progress256 is 1..255 in every kernel call.
inline void buildTransitionRamp(uint8_t ramp[256], uint8_t softness, int32_t progress256) {
    const int32_t t0 = (((softness + 256) * progress256) >> 8) - 256;
    for (int32_t m = 0; m < 256; ++m) {
        const int32_t i = t0 + m;
        if (i < 0)
            ramp[m] = 0;
        else if (i >= softness)
            ramp[m] = 255;
        else
            ramp[m] = static_cast<uint8_t>((i * 255) / softness);
    }
}

}  // namespace tavrin
