#include <emmintrin.h>

#include "kernels/arithmetic.h"
#include "kernels/copy.h"

namespace tavrin {
namespace {

template <bool AlignedSource>
__m128i loadPiece(const uint32_t* source) {
    if constexpr (AlignedSource) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(source));
    } else {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    }
}

// Blocks of 128 bytes (eight loads, then eight non-temporal stores), then
// 16-byte pieces. destination is 16-byte aligned.
template <bool AlignedSource>
void streamBlocks(uint32_t*& destination, const uint32_t*& source, size_t blocks, size_t pieces) {
    for (; blocks != 0; --blocks) {
        __m128i block[8];
        for (int i = 0; i < 8; ++i) block[i] = loadPiece<AlignedSource>(source + 4 * i);
        for (int i = 0; i < 8; ++i) _mm_stream_si128(reinterpret_cast<__m128i*>(destination + 4 * i), block[i]);
        destination += 32;
        source += 32;
    }
    for (; pieces != 0; --pieces) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(destination), loadPiece<AlignedSource>(source));
        destination += 4;
        source += 4;
    }
}

void streamWords(uint32_t*& destination, const uint32_t*& source, size_t count) {
    for (; count != 0; --count) _mm_stream_si32(reinterpret_cast<int*>(destination++), static_cast<int>(loadPixel32(source++)));
}

}  // namespace

void streamCopyWords(uint32_t* destination, size_t count, const uint32_t* source) {
    const StreamCopyPlan plan = planStreamCopy(reinterpret_cast<uintptr_t>(destination), count);
    streamWords(destination, source, plan.leadingWords);
    if ((reinterpret_cast<uintptr_t>(source) & 15u) == 0) {
        streamBlocks<true>(destination, source, plan.blocks, plan.pieces);
    } else {
        streamBlocks<false>(destination, source, plan.blocks, plan.pieces);
    }
    streamWords(destination, source, plan.trailingWords);
    // Non-temporal stores are weakly ordered: without the fence a thread that
    // later presents the buffer could still read older contents.
    _mm_sfence();
}

}  // namespace tavrin
