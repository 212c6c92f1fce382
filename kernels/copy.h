// Pixel copies: 32-bit pixels moved unchanged between two different images.
// copyImage (entries.h) clips against the source, copyImageRect against the
// destination; the rows go through the streaming word copy in the SIMD builds
// and a plain memory copy in the portable builds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/image.h"
#include "kernels/records.h"

namespace tavrin {

// rect, moved by (srcPoint - rect's top-left), lies inside source; srcPoint is
// the source pixel of rect's top-left corner.
void copyImageRect(IImage* dest, const Rect& rect, const Point& srcPoint, IImage* source);

// How the streaming copy splits count words for a destination address: single
// words (all of them below 32 words), then leading words up to a 16-byte
// boundary, 128-byte blocks, 16-byte pieces and the last 0..3 words.
struct StreamCopyPlan {
    size_t leadingWords;
    size_t blocks;
    size_t pieces;
    size_t trailingWords;
};

inline StreamCopyPlan planStreamCopy(uintptr_t destinationAddress, size_t count) {
    if (count <= 31) return StreamCopyPlan{count, 0, 0, 0};
    const size_t leading = ((16u - (destinationAddress & 15u)) & 15u) / 4u;
    const size_t rest = count - leading;
    return StreamCopyPlan{leading, rest / 32u, (rest % 32u) / 4u, rest % 4u};
}

#if TAVRIN_SIMD
// Copies count 32-bit words with non-temporal stores, low addresses first, and
// ends with a store fence so the words are ordered before any later store
// (whoever presents the buffer then sees them). destination is 4-byte aligned.
void streamCopyWords(uint32_t* destination, size_t count, const uint32_t* source);
#endif

}  // namespace tavrin
