// The figures ours are read against: pixman doing the operations it has an
// equivalent for, on buffers of the same size, format and contents, and
// memcpy / memset of the same destinations as the memory-bandwidth limit.
// Operation names match bench/kernels.cpp.
#include <pixman.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/common.h"

namespace {

// A pixman image over the role's buffer, filled with fixed pseudo-random bytes.
struct Buffer {
    // Row layout shared by the pixman image and the raw memory loops.
    int width;
    int height;
    int pitch;
    uint32_t* words;
    size_t wordCount;
    pixman_image_t* image = nullptr;

    // The pitch is rounded up to 4 bytes because pixman row strides must be whole 32-bit words:
    // width 101 at 3 bytes per pixel gives 303, rounded up to 304.
    Buffer(bench::Role role, int w, int h, int bytesPerPixel, pixman_format_code_t format, uint32_t seed)
        : width(w), height(h), pitch((w * bytesPerPixel + 3) & ~3), wordCount(static_cast<size_t>(pitch / 4) * h) {
        // The role buffer owns the memory, and the destructor releases only the pixman image.
        words = reinterpret_cast<uint32_t*>(bench::roleBuffer(role, wordCount * 4));
        bench::fillRandom(reinterpret_cast<unsigned char*>(words), wordCount * 4, seed);
        // Only a8r8g8b8 has an alpha that pixman reads; the x8 and 24-bit formats keep their
        // random bytes as they are.
        if (format == PIXMAN_a8r8g8b8) premultiply();
        image = pixman_image_create_bits(format, w, h, words, pitch);
    }
    ~Buffer() { pixman_image_unref(image); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // pixman reads a8r8g8b8 as premultiplied: keep every channel within alpha.
    void premultiply() {
        for (size_t i = 0; i < wordCount; ++i) {
            const uint32_t p = words[i];
            const uint32_t a = p >> 24;
            uint32_t out = a << 24;
            // Each colour channel is scaled by alpha with integer division: with alpha 128,
            // channel 255 becomes 128 and channel 64 becomes 32.
            for (int shift = 0; shift < 24; shift += 8) out |= (((p >> shift) & 255u) * a / 255u) << shift;
            words[i] = out;
        }
    }
};

pixman_image_t* solid(uint8_t alpha, uint8_t r, uint8_t g, uint8_t b) {
    // pixman colours are 16-bit and premultiplied.
    const auto channel = [alpha](uint8_t c) { return static_cast<uint16_t>(c * alpha / 255 * 257); };
    const pixman_color_t color{channel(r), channel(g), channel(b), static_cast<uint16_t>(alpha * 257)};
    return pixman_image_create_solid_fill(&color);
}

pixman_image_t* constantMask(uint8_t opacity) {
    // Only the alpha of a mask matters, so the colour channels are 0; opacity 128 gives 32896.
    const pixman_color_t color{0, 0, 0, static_cast<uint16_t>(opacity * 257)};
    return pixman_image_create_solid_fill(&color);
}

template <typename Body>
void add(const std::string& set, const std::string& operation, const bench::Target& target, Body body) {
    // The prefix is "pixman" or "memory" instead of a kernel set, so these names sort with the
    // matching kernels.cpp names.
    benchmark::RegisterBenchmark(bench::benchName(set.c_str(), operation, target).c_str(),
                                 [target, body](benchmark::State& state) {
                                     // The destination is x8r8g8b8 with seed 7, like the Bgrx32
                                     // destination in bench/kernels.cpp, and is rebuilt on every
                                     // run.
                                     Buffer dest(bench::Role::Destination, bench::kFrameWidth, target.height, 4,
                                                 PIXMAN_x8r8g8b8, 7);
                                     body(state, dest);
                                     bench::countPixels(state, static_cast<int64_t>(dest.width) * dest.height);
                                 });
}

struct Mode {
    const char* name;
    pixman_op_t op;
};

// Only these three modes are registered, so Subtract and InverseMultiply have no pixman figure.
const Mode kModes[] = {{"Normal", PIXMAN_OP_OVER}, {"Add", PIXMAN_OP_ADD}, {"Multiply", PIXMAN_OP_MULTIPLY}};

void registerFills(const bench::Target& target) {
    add("pixman", "fillRect-opaque-Normal", target, [](benchmark::State& state, Buffer& dest) {
        for (auto _ : state)
            pixman_fill(dest.words, dest.pitch / 4, 32, 0, 0, dest.width, dest.height, 0xFF28A0DCu);
    });
    for (const Mode& mode : kModes) {
        for (uint8_t alpha : {uint8_t{255}, bench::kHalfOpacity}) {
            // This combination is already registered as the pixman_fill benchmark, so it is
            // skipped here to avoid a duplicate name.
            if (mode.op == PIXMAN_OP_OVER && alpha == 255) continue;  // that is pixman_fill above
            const std::string name =
                std::string("fillRect-") + (alpha == 255 ? "opaque-" : "translucent-") + mode.name;
            const pixman_op_t op = mode.op;
            add("pixman", name, target, [op, alpha](benchmark::State& state, Buffer& dest) {
                pixman_image_t* source = solid(alpha, 40, 160, 220);
                for (auto _ : state)
                    pixman_image_composite32(op, source, nullptr, dest.image, 0, 0, 0, 0, 0, 0, dest.width,
                                             dest.height);
                pixman_image_unref(source);
            });
        }
    }
}

void registerBlits(const bench::Target& target) {
    struct Format {
        const char* name;
        pixman_format_code_t code;
        int bytesPerPixel;
    };
    // Gray8 and GrayAlpha16 have no pixman counterpart (a8 is coverage, not grey).
    const Format formats[] = {
        {"Bgr24", PIXMAN_r8g8b8, 3}, {"Bgra32", PIXMAN_a8r8g8b8, 4}, {"Bgrx32", PIXMAN_x8r8g8b8, 4}};
    struct Opacity {
        const char* name;
        uint8_t value;
    };
    const Opacity opacities[] = {{"opaque", 255}, {"even", bench::kEvenOpacity}, {"odd", bench::kOddOpacity}};
    for (const Format& format : formats) {
        for (const Opacity& opacity : opacities) {
            for (const Mode& mode : kModes) {
                const std::string name =
                    std::string("blitImage-") + format.name + "-" + opacity.name + "-" + mode.name;
                // An opaque source drawn Normal at full opacity is a plain copy.
                const bool copy = mode.op == PIXMAN_OP_OVER && opacity.value == 255 && format.code != PIXMAN_a8r8g8b8;
                const pixman_op_t op = copy ? PIXMAN_OP_SRC : mode.op;
                const Format f = format;
                const uint8_t value = opacity.value;
                add("pixman", name, target, [=](benchmark::State& state, Buffer& dest) {
                    Buffer source(bench::Role::Source, bench::kFrameWidth, bench::kFrameHeight, f.bytesPerPixel,
                                  f.code, 11);
                    pixman_image_t* mask = value == 255 ? nullptr : constantMask(value);
                    for (auto _ : state)
                        pixman_image_composite32(op, source.image, mask, dest.image, 0, target.top, 0, 0, 0, 0,
                                                 dest.width, dest.height);
                    if (mask != nullptr) pixman_image_unref(mask);
                });
            }
        }
    }
}

void registerScaled(const bench::Target& target) {
    for (bool smooth : {false, true}) {
        for (uint8_t opacity : {uint8_t{255}, bench::kHalfOpacity}) {
            const std::string name = std::string("drawImage-") + (smooth ? "Bilinear-" : "Nearest-") +
                                     (opacity == 255 ? "opaque" : "translucent");
            add("pixman", name, target, [=](benchmark::State& state, Buffer& dest) {
                Buffer source(bench::Role::Source, bench::kScaleSourceWidth, bench::kScaleSourceHeight, 4,
                              PIXMAN_x8r8g8b8, 13);
                pixman_transform_t transform;
                // pixman's transform maps destination to source, so the factors are source size
                // over destination size: a 480-pixel width over 1920 gives 0.25.
                pixman_transform_init_scale(
                    &transform, pixman_double_to_fixed(double(bench::kScaleSourceWidth) / bench::kFrameWidth),
                    pixman_double_to_fixed(double(bench::kScaleSourceHeight) / bench::kScaledHeight));
                pixman_image_set_transform(source.image, &transform);
                pixman_image_set_filter(source.image, smooth ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST,
                                        nullptr, 0);
                // Padding repeats the edge pixels for any destination pixel whose sample falls
                // outside the source.
                pixman_image_set_repeat(source.image, PIXMAN_REPEAT_PAD);
                pixman_image_t* mask = opacity == 255 ? nullptr : constantMask(opacity);
                // An opaque x8 source needs no blending, so it uses SRC; the translucent case uses
                // OVER with the constant mask.
                const pixman_op_t op = opacity == 255 ? PIXMAN_OP_SRC : PIXMAN_OP_OVER;
                for (auto _ : state)
                    pixman_image_composite32(op, source.image, mask, dest.image, 0, target.top, 0, 0, 0, 0,
                                             dest.width, dest.height);
                if (mask != nullptr) pixman_image_unref(mask);
            });
        }
    }
}

void registerCopy(const bench::Target& target) {
    add("pixman", "copyImage", target, [=](benchmark::State& state, Buffer& dest) {
        Buffer source(bench::Role::Source, bench::kFrameWidth, target.height, 4, PIXMAN_x8r8g8b8, 23);
        for (auto _ : state)
            pixman_image_composite32(PIXMAN_OP_SRC, source.image, nullptr, dest.image, 0, 0, 0, 0, 0, 0, dest.width,
                                     dest.height);
    });
}

void registerMemory(const bench::Target& target) {
    add("memory", "memcpy", target, [=](benchmark::State& state, Buffer& dest) {
        Buffer source(bench::Role::Source, bench::kFrameWidth, target.height, 4, PIXMAN_x8r8g8b8, 23);
        const size_t bytes = dest.wordCount * 4;
        for (auto _ : state) {
            std::memcpy(dest.words, source.words, bytes);
            // ClobberMemory keeps the compiler from dropping the copy as unused.
            benchmark::ClobberMemory();
        }
        // Reporting bytes makes the benchmark library print a bandwidth figure next to the time.
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    });
    add("memory", "memset", target, [=](benchmark::State& state, Buffer& dest) {
        const size_t bytes = dest.wordCount * 4;
        for (auto _ : state) {
            std::memset(dest.words, 0x5A, bytes);
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    });
}

// Each target gets the memory limits first, then the pixman operations.
const bool registered = [] {
    for (const bench::Target& target : bench::kTargets) {
        registerMemory(target);
        registerFills(target);
        registerBlits(target);
        registerScaled(target);
        registerCopy(target);
    }
    return true;
}();

}  // namespace
