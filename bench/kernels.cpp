// The six draw entries on a whole frame and on one band of it. Built once per
// kernel set: the SIMD program runs every benchmark with the SSSE3 and with the
// SSE2 kernels (switching the processor probe's answer), the portable program
// with the scalar kernels.
#include <memory>
#include <string>
#include <vector>

#include "bench/common.h"
#include "image/font.h"
#include "image/image.h"
#include "kernels/entries.h"
#include "kernels/records.h"
#if TAVRIN_SIMD
#include "kernels/probe.h"
#endif

using namespace tavrin;

namespace {

// A name for the benchmark prefix paired with the probe value that selects the set's kernels.
struct KernelSet {
    const char* name;
    uint8_t hasSsse3;  // the probe's answer while the set runs (SIMD builds)
};

#if TAVRIN_SIMD
// Each operation is registered once per entry, so SIMD builds get an ssse3 and an sse2 benchmark
// side by side for every operation.
constexpr KernelSet kSets[] = {{"ssse3", 1}, {"sse2", 0}};
#else
constexpr KernelSet kSets[] = {{"scalar", 0}};
#endif

// Makes the set's kernels the ones the dispatchers pick from now on; false
// when this processor cannot run them.
bool selectSet(const KernelSet& set) {
#if TAVRIN_SIMD
    // A static local is initialised only on the first call, so later calls still see the
    // processor's real answer after an sse2 run has written 0 into g_hasSsse3; without it, every
    // ssse3 run after an sse2 run would be skipped.
    static const uint8_t processorHasSsse3 = g_hasSsse3;  // first read after the start-up probe
    // Only the SSSE3 set can be refused; a set whose hasSsse3 is 0 passes on any processor.
    if (set.hasSsse3 != 0 && processorHasSsse3 == 0) return false;
    g_hasSsse3 = set.hasSsse3;
#else
    (void)set;
#endif
    return true;
}

// An image over the role's buffer (with the spare bytes owning images keep),
// filled with fixed pseudo-random bytes.
std::shared_ptr<Image> makeImage(bench::Role role, int width, int height, PixelFormat format, uint32_t seed) {
    // The pitch is the exact row size with no padding: a format of 3 bytes per pixel at width 101
    // gives a pitch of 303.
    const int pitch = width * bytesPerPixel(format);
    const size_t bytes = static_cast<size_t>(pitch) * static_cast<size_t>(height);
    // The spare bytes are requested and filled along with the pixels, so they hold fixed contents
    // too.
    unsigned char* data = bench::roleBuffer(role, bytes + kImageSpareBytes);
    // A fixed seed per call gives the same bytes on every run; the seeds match the ones
    // bench/reference.cpp uses for the same roles.
    bench::fillRandom(data, bytes + kImageSpareBytes, seed);
    // The deleter does nothing: the role buffer keeps the memory, and the image only borrows it.
    return std::make_shared<Image>(width, height, format, pitch,
                                   std::shared_ptr<unsigned char>(data, [](unsigned char*) {}));
}

// A destination, and the band that moves frame coordinates into it (none for
// the whole frame).
struct Destination {
    std::shared_ptr<Image> image;
    DrawBand band;
    const DrawBand* bandOrNull;
    // The pixel count reported per iteration: frame width times the target's height.
    int64_t pixels;
};

Destination makeDestination(const bench::Target& target) {
    Destination d;
    d.image = makeImage(bench::Role::Destination, bench::kFrameWidth, target.height, Bgrx32, 7);
    // The last two values shift frame coordinates by (0, -target.top); for a band starting at
    // frame row 200, frame row 200 lands on the destination's row 0.
    d.band = DrawBand{Rect{0, 0, bench::kFrameWidth, target.height}, 0, -target.top};
    // A target starting at row 0 passes no band, so the kernels are called with frame coordinates
    // unchanged.
    d.bandOrNull = target.top != 0 ? &d.band : nullptr;
    d.pixels = static_cast<int64_t>(bench::kFrameWidth) * target.height;
    return d;
}

// Every fill and blit is given the whole frame's rectangle, even on a band target.
const Rect kFrameRect{0, 0, bench::kFrameWidth, bench::kFrameHeight};

// Indexed by the enum value, so the order must follow BlendMode's declaration order.
const char* modeName(BlendMode mode) {
    static const char* const names[] = {"Normal", "Add", "Subtract", "Multiply", "InverseMultiply"};
    return names[mode];
}

// Indexed by the enum value, so the order must follow PixelFormat's declaration order.
const char* formatName(PixelFormat format) {
    static const char* const names[] = {"Gray8", "Bgr24", "GrayAlpha16", "Bgra32", "Bgrx32"};
    return names[format];
}

// Registers the operation once per set, the sets next to each other, so that
// they run at nearly the same time.
template <typename Body>
void add(const std::string& operation, const bench::Target& target, Body body) {
    // Names differ only in the set prefix, which places each set's result next to the other's.
    for (const KernelSet& set : kSets) {
        benchmark::RegisterBenchmark(bench::benchName(set.name, operation, target).c_str(),
                                     [set, body](benchmark::State& state) {
                                         // The set is selected when the benchmark runs, not when
                                         // it is registered, so each run writes its own probe
                                         // value before its body starts.
                                         if (!selectSet(set)) {
                                             state.SkipWithError("this processor has no SSSE3");
                                             return;
                                         }
                                         body(state);
                                     });
    }
}

void registerFills(const bench::Target& target) {
    // The same red, green and blue that bench/reference.cpp passes to solid(), so both libraries
    // fill with the same colour.
    const Color color{Rgb, 40, 160, 220, 0};
    for (BlendMode mode : {Normal, Add, Subtract, Multiply, InverseMultiply}) {
        for (uint8_t opacity : {uint8_t{255}, bench::kHalfOpacity}) {
            const std::string name =
                std::string("fillRect-") + (opacity == 255 ? "opaque-" : "translucent-") + modeName(mode);
            add(name, target, [=](benchmark::State& state) {
                // The destination is made inside the run, so the buffer is filled again before
                // each benchmark.
                Destination d = makeDestination(target);
                for (auto _ : state) fillRect(d.image.get(), d.bandOrNull, mode, kFrameRect, color, opacity);
                bench::countPixels(state, d.pixels);
            });
        }
    }
}

void registerText(const bench::Target& target) {
    add("drawText", target, [=](benchmark::State& state) {
        std::vector<GlyphData> glyphs;
        try {
            Font font;
            // Glyphs are looked up once, outside the timed loop; a Font that cannot be built makes
            // the benchmark skip.
            for (const char* c = "60.000 fps : screen(1)"; *c != '\0'; ++c)
                glyphs.push_back(font.getGlyphData(static_cast<unsigned char>(*c)));
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        Destination d = makeDestination(target);
        // On a band the pen sits 8 rows above the band's top in frame coordinates, so the text
        // straddles the band's upper edge; the whole frame draws at row 16.
        const Point pen{16, target.top != 0 ? target.top - 8 : 16};
        // Pixels: the coverage images' areas inside the destination.
        const Rect visible{0, target.top, bench::kFrameWidth, target.top + target.height};
        int64_t pixels = 0;
        int x = pen.x;
        for (const GlyphData& g : glyphs) {
            if (g.coverage) {
                // A glyph's box is the pen plus its origin offsets, sized by its coverage image:
                // pen x 16, originX 1 and width 7 give columns 17 to 24.
                const Rect r{x + g.originX, pen.y + g.originY, x + g.originX + g.coverage->getWidth(),
                             pen.y + g.originY + g.coverage->getHeight()};
                const Rect inside = intersectRect(r, visible);
                // A glyph wholly outside the target adds nothing.
                if (inside.right > inside.left && inside.bottom > inside.top)
                    pixels += static_cast<int64_t>(inside.right - inside.left) * (inside.bottom - inside.top);
            }
            // The pen advances even for glyphs without coverage, such as the spaces.
            x += g.advanceX;
        }
        const Color white{Rgb, 255, 255, 255, 0};
        for (auto _ : state) {
            drawText(d.image.get(), d.bandOrNull, Normal, pen, glyphs.data(), static_cast<uint32_t>(glyphs.size()),
                     white, 255);
        }
        bench::countPixels(state, pixels);
    });
}

void registerBlits(const bench::Target& target) {
    struct Opacity {
        const char* name;
        uint8_t value;
    };
    const Opacity opacities[] = {{"opaque", 255}, {"even", bench::kEvenOpacity}, {"odd", bench::kOddOpacity}};
    // 5 formats, 3 opacities and 3 modes give 45 blit benchmarks per target and set.
    for (PixelFormat format : {Gray8, Bgr24, GrayAlpha16, Bgra32, Bgrx32}) {
        for (const Opacity& opacity : opacities) {
            for (BlendMode mode : {Normal, Add, Multiply}) {
                const std::string name = std::string("blitImage-") + formatName(format) + "-" + opacity.name + "-" +
                                         modeName(mode);
                const uint8_t value = opacity.value;
                add(name, target, [=](benchmark::State& state) {
                    Destination d = makeDestination(target);
                    // The source always has the full frame's height, and the band decides which of
                    // its rows reach the destination.
                    auto source = makeImage(bench::Role::Source, bench::kFrameWidth, bench::kFrameHeight, format, 11);
                    for (auto _ : state)
                        blitImage(d.image.get(), d.bandOrNull, mode, kFrameRect, Point{0, 0}, source.get(), value);
                    bench::countPixels(state, d.pixels);
                });
            }
        }
    }
}

void registerScaled(const bench::Target& target) {
    for (int32_t smooth : {0, 1}) {
        for (uint8_t opacity : {uint8_t{255}, bench::kHalfOpacity}) {
            const std::string name = std::string("drawImage-") + (smooth != 0 ? "Bilinear-" : "Nearest-") +
                                     (opacity == 255 ? "opaque" : "translucent");
            add(name, target, [=](benchmark::State& state) {
                Destination d = makeDestination(target);
                auto source =
                    makeImage(bench::Role::Source, bench::kScaleSourceWidth, bench::kScaleSourceHeight, Bgrx32, 13);
                // The scaled image covers only kScaledHeight rows of the frame, while pixels are
                // still counted over the whole destination.
                const Rect dst{0, 0, bench::kFrameWidth, bench::kScaledHeight};
                const Rect src{0, 0, bench::kScaleSourceWidth, bench::kScaleSourceHeight};
                for (auto _ : state)
                    drawImage(d.image.get(), d.bandOrNull, Normal, dst, src, source.get(), opacity, smooth);
                bench::countPixels(state, d.pixels);
            });
        }
    }
}

void registerTransitionAndCopy(const bench::Target& target) {
    add("drawTransition", target, [=](benchmark::State& state) {
        Destination d = makeDestination(target);
        // The incoming image has only the target's rows and is read from (0, 0), while the mask
        // covers the whole frame and is read from (0, target.top). This lines the mask rows up
        // with the band's frame rows.
        auto incoming = makeImage(bench::Role::Source, bench::kFrameWidth, target.height, Bgrx32, 17);
        auto mask = makeImage(bench::Role::Extra, bench::kFrameWidth, bench::kFrameHeight, Gray8, 19);
        const Rect dst{0, 0, bench::kFrameWidth, target.height};
        // 64 and 128 are the same values that bench/frame.cpp uses for its mask softness and mid
        // level.
        for (auto _ : state)
            drawTransition(d.image.get(), dst, incoming.get(), Point{0, 0}, mask.get(), Point{0, target.top}, 64,
                           128);
        bench::countPixels(state, d.pixels);
    });
    add("copyImage", target, [=](benchmark::State& state) {
        Destination d = makeDestination(target);
        auto source = makeImage(bench::Role::Source, bench::kFrameWidth, target.height, Bgrx32, 23);
        const Rect dst{0, 0, bench::kFrameWidth, target.height};
        // copyImage takes no band and no blend mode, so destination and source have the same size.
        for (auto _ : state) copyImage(d.image.get(), dst, Point{0, 0}, source.get());
        bench::countPixels(state, d.pixels);
    });
}

// Registration runs during static initialisation, before the benchmark library reads its command
// line.
const bool registered = [] {
    for (const bench::Target& target : bench::kTargets) {
        registerFills(target);
        registerText(target);
        registerBlits(target);
        registerScaled(target);
        registerTransitionAndCopy(target);
    }
    return true;
}();

}  // namespace
