// What every benchmark program shares: the two destinations (a whole frame and
// one band of it), the operation names the report lines up across programs,
// and deterministic pixel contents.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

namespace bench {

constexpr int kFrameWidth = 1366;
constexpr int kFrameHeight = 768;
constexpr int kBandHeight = 17;
constexpr int kBandTop = 400;  // the band drawn in the band benchmarks: frame rows 400..416

// The scaled-image source, drawn to 1366 × 1024 (clipped to the destination).
constexpr int kScaleSourceWidth = 400;
constexpr int kScaleSourceHeight = 300;
constexpr int kScaledHeight = 1024;

constexpr uint8_t kEvenOpacity = 128;
constexpr uint8_t kOddOpacity = 127;
constexpr uint8_t kHalfOpacity = 128;

struct Target {
    const char* name;
    int height;  // of the destination image
    int top;     // frame row of the destination's first row
};

constexpr Target kTargets[] = {{"frame", kFrameHeight, 0}, {"band", kBandHeight, kBandTop}};

// Benchmark names are "<set>/<operation>/<target>": the report matches the
// same operation and target across our sets, pixman and the memory figures.
inline std::string benchName(const char* set, const std::string& operation, const Target& target) {
    return std::string(set) + "/" + operation + "/" + target.name;
}

// Fills count bytes with a fixed pseudo-random sequence (xorshift32).
inline void fillRandom(unsigned char* bytes, size_t count, uint32_t seed) {
    uint32_t x = seed != 0 ? seed : 1u;
    for (size_t i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<unsigned char>(x >> 24);
    }
}

// Where a benchmark's images live. Each role has one page-aligned buffer for
// the whole program, refilled by every benchmark: all sets, and pixman, draw
// on the same memory, so that neither the allocator's placement of a fresh
// block nor its first-touch page faults differ between them.
enum class Role { Destination = 0, Source = 1, Extra = 2 };

inline unsigned char* roleBuffer(Role role, size_t bytes) {
    struct Block {
        unsigned char* data = nullptr;
        size_t size = 0;
    };
    static Block blocks[3];
    Block& block = blocks[static_cast<int>(role)];
    if (block.size < bytes) {
        std::free(block.data);
        block.size = (bytes + 4095) & ~size_t{4095};
        block.data = static_cast<unsigned char*>(std::aligned_alloc(4096, block.size));
        if (block.data == nullptr) throw std::bad_alloc();
    }
    return block.data;
}

// Items are pixels, so Google Benchmark reports pixels per second.
inline void countPixels(benchmark::State& state, int64_t pixelsPerIteration) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pixelsPerIteration);
}

}  // namespace bench
