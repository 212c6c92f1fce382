// The draw entries over doubles of their dispatchers: which dispatcher each
// call reaches, with which arguments, and the calls that must draw nothing.
#include <gtest/gtest.h>

#include <functional>

#include "dispatch_doubles.h"
#include "kernels/entries.h"
#include "kit/kit.h"
#if TAVRIN_SIMD
#include "kernels/probe.h"
#endif

namespace tavrin {
namespace {

using namespace kit;
using doubles::calls;

#if TAVRIN_SIMD
// Must run before any test switches the flag.
TEST(Probe, StartUpInitializerMatchesTheProcessor) {
    // Compares the start-up value of the flag with what the compiler's CPU query reports.
    EXPECT_EQ(g_hasSsse3, __builtin_cpu_supports("ssse3") ? 1 : 0);
}

// Answer to leaf 0, as fakeCpuid returns it.
uint32_t g_highestLeaf;
// The ecx value returned for every leaf other than 0.
uint32_t g_leaf1Ecx;
// The leaves asked, in order, so a case can count the queries.
std::vector<uint32_t> g_leaves;

// Leaf 0 returns the highest leaf in the first register, and any other leaf returns g_leaf1Ecx as
// the third. The subleaf argument is ignored.
CpuidResult fakeCpuid(uint32_t leaf, uint32_t) {
    g_leaves.push_back(leaf);
    if (leaf == 0) return CpuidResult{g_highestLeaf, 0, 0, 0};
    return CpuidResult{0, 0, g_leaf1Ecx, 0};
}

TEST(Probe, SignedHighestLeafTestThenEcxBit9) {
    struct ProbeCase {
        uint32_t highestLeaf;
        uint32_t ecx;
        uint8_t flag;
        size_t leavesAsked;
    };
    // The flag is set only when the highest leaf, read as signed, is at least 2 and bit 9 of leaf
    // 1's ecx is set. A rejected leaf count stops after one query, and the other cases ask two.
    const ProbeCase cases[] = {
        {1, 1u << 9, 0, 1},           // reports only leaf 1: counts as without SSSE3
        {0, 1u << 9, 0, 1},
        {0x80000000u, 1u << 9, 0, 1}, // negative as a signed value
        {2, 1u << 9, 1, 2},
        {13, ~(1u << 9), 0, 2},
        {13, 1u << 9, 1, 2},
    };
    for (const ProbeCase& c : cases) {
        g_highestLeaf = c.highestLeaf;
        g_leaf1Ecx = c.ecx;
        g_leaves.clear();
        detectSsse3Using(fakeCpuid);
        EXPECT_EQ(g_hasSsse3, c.flag) << c.highestLeaf;
        EXPECT_EQ(g_leaves.size(), c.leavesAsked) << c.highestLeaf;
    }
    // Rederives the flag from the real processor so later tests see it unchanged.
    detectSsse3();
}

TEST(Probe, HighestLeafOneTakesTheSse2Set) {
    g_highestLeaf = 1;
    g_leaf1Ecx = 1u << 9;
    // Leaf count 1 with bit 9 set still leaves the flag 0, so both entries must choose the Sse2
    // dispatchers.
    detectSsse3Using(fakeCpuid);
    GuardedImage dest(4, 4, Bgrx32), source(4, 4, Bgrx32);
    calls.clear();
    blitImage(&dest, nullptr, Normal, Rect{0, 0, 4, 4}, Point{0, 0}, &source, 255);
    // An 8 by 8 destination from a 4 by 4 source differs in size, so it goes to stretch.
    drawImage(&dest, nullptr, Normal, Rect{0, 0, 8, 8}, Rect{0, 0, 4, 4}, &source, 255, 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "blitImageSse2");
    EXPECT_EQ(calls[1].name, "stretchImageSse2");
    // Restores the flag from the real processor.
    detectSsse3();
}
#endif

// Runs a test body once per instance set of this build: SSSE3 and SSE2 in the
// SIMD builds (by switching the flag), scalar in the portable builds.
void forEachTwin(const std::function<void(const std::string& suffix)>& body) {
#if TAVRIN_SIMD
    // The flag is saved and restored so the test leaves it as it found it. The SSSE3 pass runs
    // first.
    const uint8_t saved = g_hasSsse3;
    for (uint8_t flag : {uint8_t{1}, uint8_t{0}}) {
        g_hasSsse3 = flag;
        // Cleared per pass, so each body sees only its own calls from index 0.
        calls.clear();
        body(flag ? "Ssse3" : "Sse2");
    }
    g_hasSsse3 = saved;
#else
    calls.clear();
    body("Scalar");
#endif
}

// Compares the four edges one by one.
bool sameRect(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(Entries, DrawImageTakesSameSizeOrScaledPath) {
    GuardedImage dest(300, 200, Bgrx32), source(120, 60, Bgra32);
    const DrawBand band{Rect{0, 0, 300, 64}, 0, -64};
    forEachTwin([&](const std::string& suffix) {
        // The sizes are equal, 100 by 50, so this becomes a blit whose point is the source
        // rectangle's top-left.
        drawImage(&dest, &band, Add, Rect{10, 10, 110, 60}, Rect{0, 0, 100, 50}, &source, 77, 1);
        // 200 by 100 from 100 by 50 scales, so it stretches. band is nullptr, and smooth 3 passes
        // through.
        drawImage(&dest, nullptr, Multiply, Rect{10, 10, 210, 110}, Rect{0, 0, 100, 50}, &source, 99, 3);
        drawImage(&dest, nullptr, Normal, Rect{0, 0, 100, 51}, Rect{5, 6, 105, 56}, &source, 1, 0);
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0].name, "blitImage" + suffix);
        EXPECT_EQ(calls[0].band, &band);
        EXPECT_EQ(calls[0].mode, Add);
        EXPECT_TRUE(sameRect(calls[0].rect, Rect{10, 10, 110, 60}));
        EXPECT_EQ(calls[0].point.x, 0);
        EXPECT_EQ(calls[0].point.y, 0);
        EXPECT_EQ(calls[0].source, &source);
        EXPECT_EQ(calls[0].opacity, 77);
        EXPECT_EQ(calls[1].name, "stretchImage" + suffix);
        EXPECT_TRUE(sameRect(calls[1].src, Rect{0, 0, 100, 50}));
        EXPECT_TRUE(sameRect(calls[1].rect, Rect{10, 10, 210, 110}));
        EXPECT_EQ(calls[1].smooth, 3);
        EXPECT_EQ(calls[1].opacity, 99);
        EXPECT_EQ(calls[2].name, "stretchImage" + suffix);   // heights differ by one
    });
}

TEST(Entries, DrawImageScaledDrawsNothingForASourceRectOutsideItsImage) {
    GuardedImage dest(300, 200, Bgrx32), source(100, 50, Bgrx32);
    // Each rectangle reaches one past the source's edge, is empty or is reversed. None may reach a
    // dispatcher.
    const Rect bad[] = {{-1, 0, 10, 10}, {0, -1, 10, 10}, {0, 0, 101, 10}, {0, 0, 10, 51},
                        {0, 0, 0, 50},   {0, 5, 100, 5},  {10, 0, 0, 10},  {0, 10, 10, 0}};
    forEachTwin([&](const std::string&) {
        for (const Rect& src : bad) drawImage(&dest, nullptr, Normal, Rect{0, 0, 200, 100}, src, &source, 255, 1);
        EXPECT_TRUE(calls.empty());
        // The full source rectangle is accepted.
        drawImage(&dest, nullptr, Normal, Rect{0, 0, 200, 100}, Rect{0, 0, 100, 50}, &source, 255, 1);
        EXPECT_EQ(calls.size(), 1u);
    });
}

// An image too large to allocate; only its size is ever asked.
class HugeImage : public IImage {
public:
    // 70000 exceeds the largest accepted source coordinate. lock returns nullptr, and the scaled
    // path is rejected before any lock.
    int getWidth() const override { return 70000; }
    int getHeight() const override { return 70000; }
    PixelFormat getFormat() const override { return Gray8; }
    int getPitch() const override { return 70000; }
    unsigned char* lock() override { return nullptr; }
    const unsigned char* lockConst() override { return nullptr; }
    void unlock() override {}
    void unlockConst() override {}
};

TEST(Entries, DrawImageScaledKeepsSourceCoordinatesWithinFixedPointRange) {
    GuardedImage dest(8, 8, Bgrx32);
    HugeImage source;
    forEachTwin([&](const std::string&) {
        // A width of 65536, and a right edge of 65540, are rejected. A width of 65535 in the next
        // call passes.
        drawImage(&dest, nullptr, Normal, Rect{0, 0, 8, 8}, Rect{0, 0, 65536, 10}, &source, 255, 0);
        drawImage(&dest, nullptr, Normal, Rect{0, 0, 8, 8}, Rect{65530, 0, 65540, 10}, &source, 255, 0);
        EXPECT_TRUE(calls.empty());
        drawImage(&dest, nullptr, Normal, Rect{0, 0, 8, 8}, Rect{0, 0, 65535, 10}, &source, 255, 0);
        EXPECT_EQ(calls.size(), 1u);
    });
}

TEST(Entries, DrawTransitionAtFullProgressIsAnOpaqueBlitWithoutBand) {
    GuardedImage dest(50, 50, Bgrx32), incoming(50, 50, Gray8), mask(10, 10, Gray8);
    forEachTwin([&](const std::string& suffix) {
        const Rect dst{3, 4, 40, 45};
        // Full progress becomes a Normal blit at opacity 255 with no band. Progress 0 and 128 go
        // to the transition dispatcher.
        drawTransition(&dest, dst, &incoming, Point{1, 2}, &mask, Point{5, 6}, 64, 255);
        drawTransition(&dest, dst, &incoming, Point{1, 2}, &mask, Point{5, 6}, 64, 0);
        drawTransition(&dest, dst, &incoming, Point{1, 2}, &mask, Point{5, 6}, 64, 128);
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0].name, "blitImage" + suffix);
        EXPECT_EQ(calls[0].band, nullptr);
        EXPECT_EQ(calls[0].mode, Normal);
        EXPECT_TRUE(sameRect(calls[0].rect, dst));
        EXPECT_EQ(calls[0].point.x, 1);
        EXPECT_EQ(calls[0].source, &incoming);
        EXPECT_EQ(calls[0].opacity, 255);
        for (int i : {1, 2}) {
            EXPECT_EQ(calls[i].name, "drawTransition" + suffix);
            EXPECT_EQ(calls[i].mask, &mask);
            EXPECT_EQ(calls[i].maskPoint.y, 6);
            EXPECT_EQ(calls[i].softness, 64);
        }
        EXPECT_EQ(calls[1].opacity, 0);     // the dispatcher ends a call at progress 0
        EXPECT_EQ(calls[2].opacity, 128);   // progress256 129: through the mask
    });
}

TEST(Entries, BlitImageAndDrawTextPassTheirArgumentsToTheTwin) {
    GuardedImage dest(20, 20, Bgrx32), source(20, 20, Bgr24);
    const DrawBand band{Rect{0, 0, 20, 10}, 0, -10};
    forEachTwin([&](const std::string& suffix) {
        blitImage(&dest, &band, Subtract, Rect{1, 2, 3, 4}, Point{-3, 7}, &source, 200);
        // The band's address serves as a glyph pointer, since the double only stores and compares
        // it.
        const GlyphData* glyphs = reinterpret_cast<const GlyphData*>(&band);
        drawText(&dest, &band, InverseMultiply, Point{5, 6}, glyphs, 3, Color{Rgb, 1, 2, 3, 4}, 12);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].name, "blitImage" + suffix);
        EXPECT_EQ(calls[0].point.x, -3);
        EXPECT_EQ(calls[0].opacity, 200);
        EXPECT_EQ(calls[1].name, "drawText" + suffix);
        EXPECT_EQ(calls[1].glyphs, glyphs);
        EXPECT_EQ(calls[1].count, 3u);
        EXPECT_EQ(calls[1].point.y, 6);
    });
}

TEST(Entries, FillRectSortsColourAndOpacity) {
    struct FillCase {
        Color color;
        uint8_t opacity;
        ColorClass colorClass;
        uint32_t pixel;
        int colorAlpha;
        int alpha256;
    };
    // Opacity maps to alpha256 as weight256 does (255 to 256, 254 to 255, 129 to 130). A colour
    // whose alpha is 255 counts as opaque. An unknown kind gives pixel 0, and gray repeats its
    // value into three channels.
    const FillCase cases[] = {
        {{Rgb, 10, 20, 30, 0}, 255, OpaqueColor, 0x0A141E, 255, 256},
        {{GrayAlpha, 64, 255, 0, 0}, 254, OpaqueColor, 0xFF404040, 255, 255},
        {{GrayAlpha, 64, 128, 0, 0}, 128, ColorAlpha, 0x80404040, 128, 129},
        {{Rgba, 1, 2, 3, 128}, 1, ColorAlpha, 0x80010203, 128, 1},
        {{Rgba, 1, 2, 3, 255}, 2, OpaqueColor, 0xFF010203, 255, 2},
        {{static_cast<ColorKind>(7), 1, 2, 3, 4}, 255, OpaqueColor, 0, 255, 256},
        {{Gray, 9, 0, 0, 0}, 129, OpaqueColor, 0x090909, 255, 130},
    };
    GuardedImage dest(200, 200, Bgrx32);
    const DrawBand band{Rect{0, 0, 200, 32}, 0, -96};
    for (const FillCase& c : cases) {
        calls.clear();
        fillRect(&dest, &band, Multiply, Rect{5, 100, 25, 110}, c.color, c.opacity);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].name, "runFillRectKernel");
        // The band's -96 offset moves rows 100..110 to 4..14.
        EXPECT_TRUE(sameRect(calls[0].rect, Rect{5, 4, 25, 14}));
        EXPECT_EQ(calls[0].mode, Multiply);
        EXPECT_EQ(calls[0].colorClass, c.colorClass);
        EXPECT_EQ(calls[0].pixel, c.pixel);
        // Colour alpha is compared only for the ColorAlpha class.
        if (c.colorClass == ColorAlpha) {
            EXPECT_EQ(calls[0].colorAlpha, c.colorAlpha);
        }
        EXPECT_EQ(calls[0].alpha256, c.alpha256);
    }
}

// Calls that cannot change a pixel. Those the entry itself rejects reach no
// dispatcher; the others reach their dispatcher unchanged, which rejects them
// (the dispatchers' own tests cover that). Either way no image is locked here.
TEST(Entries, CallsThatCannotDrawLockNothingAndReachNoKernel) {
    // Every image is wrapped so that any lock or unlock lands in the shared log.
    GuardedImage destPixels(40, 40, Bgrx32), sourcePixels(40, 40, Bgrx32), maskPixels(40, 40, Gray8);
    AccessLog log;
    RecordingImage dest(&destPixels, &log), source(&sourcePixels, &log), mask(&maskPixels, &log);
    // Shares the source's pixels but reports format 5.
    RecordingImage oddSource(&sourcePixels, &log);
    oddSource.reportFormat(static_cast<PixelFormat>(5));
    const DrawBand missing{Rect{0, 0, 40, 8}, 0, -20};   // moves rows 0..10 to -20..-10
    const Rect dst{2, 0, 30, 10};
    const Rect reversed{30, 0, 2, 10};
    const Color white{Rgb, 255, 255, 255, 0};
    // Values just outside the blend modes that the entries accept.
    const BlendMode mode5 = static_cast<BlendMode>(5);
    const BlendMode modeMinus1 = static_cast<BlendMode>(-1);

    struct NothingCase {
        const char* what;
        std::function<void()> call;
        bool reachesDispatcher;
    };
    // reachesDispatcher is false where the entry itself rejects the call, and true where the call
    // is forwarded unchanged and the dispatcher must reject it.
    const NothingCase cases[] = {
        {"fill opacity 0", [&] { fillRect(&dest, nullptr, Normal, dst, white, 0); }, false},
        {"fill mode 5", [&] { fillRect(&dest, nullptr, mode5, dst, white, 255); }, false},
        {"fill mode -1", [&] { fillRect(&dest, nullptr, modeMinus1, dst, white, 255); }, false},
        {"fill band misses", [&] { fillRect(&dest, &missing, Normal, dst, white, 255); }, false},
        {"fill alpha 0", [&] { fillRect(&dest, nullptr, Normal, dst, Color{Rgba, 1, 2, 3, 0}, 255); }, false},
        {"fill reversed", [&] { fillRect(&dest, nullptr, Normal, reversed, white, 255); }, false},
        {"copy outside source", [&] { copyImage(&dest, dst, Point{40, 0}, &source); }, false},
        {"copy outside dest", [&] { copyImage(&dest, Rect{40, 0, 50, 10}, Point{0, 0}, &source); }, false},
        {"copy reversed", [&] { copyImage(&dest, reversed, Point{0, 0}, &source); }, false},
        {"blit reversed", [&] { blitImage(&dest, nullptr, Normal, reversed, Point{0, 0}, &source, 255); }, false},
        {"image reversed", [&] { drawImage(&dest, nullptr, Normal, reversed, dst, &source, 255, 0); }, false},
        {"transition reversed",
         [&] { drawTransition(&dest, reversed, &source, Point{0, 0}, &mask, Point{0, 0}, 0, 128); }, false},
        {"blit opacity 0", [&] { blitImage(&dest, nullptr, Normal, dst, Point{0, 0}, &source, 0); }, true},
        {"blit mode 5", [&] { blitImage(&dest, nullptr, mode5, dst, Point{0, 0}, &source, 255); }, true},
        {"blit format 5", [&] { blitImage(&dest, nullptr, Normal, dst, Point{0, 0}, &oddSource, 255); }, true},
        {"blit band misses", [&] { blitImage(&dest, &missing, Normal, dst, Point{0, 0}, &source, 255); }, true},
        {"image opacity 0", [&] { drawImage(&dest, nullptr, Normal, dst, dst, &source, 0, 0); }, true},
        {"image mode 5", [&] { drawImage(&dest, nullptr, mode5, dst, Rect{0, 0, 5, 5}, &source, 255, 0); }, true},
        {"image format 5", [&] { drawImage(&dest, nullptr, Normal, dst, Rect{0, 0, 5, 5}, &oddSource, 9, 1); }, true},
        {"image band misses", [&] { drawImage(&dest, &missing, Normal, dst, dst, &source, 255, 0); }, true},
        {"text opacity 0", [&] { drawText(&dest, nullptr, Normal, Point{0, 0}, nullptr, 0, white, 0); }, true},
        {"text mode 5", [&] { drawText(&dest, nullptr, mode5, Point{0, 0}, nullptr, 0, white, 255); }, true},
        {"transition progress 0",
         [&] { drawTransition(&dest, dst, &source, Point{0, 0}, &mask, Point{0, 0}, 0, 0); }, true},
        {"transition format 5",
         [&] { drawTransition(&dest, dst, &oddSource, Point{0, 0}, &mask, Point{0, 0}, 0, 128); }, true},
    };
    // A snapshot that every case must leave byte for byte unchanged.
    const std::vector<unsigned char> before = destPixels.bytes();
    // Runs all cases once per twin, so each dispatcher set is checked.
    forEachTwin([&](const std::string&) {
        for (const NothingCase& c : cases) {
            calls.clear();
            log.clear();
            c.call();
            // An empty log means no image was locked by the entry or by the double.
            EXPECT_TRUE(log.empty()) << c.what;
            EXPECT_EQ(calls.size(), c.reachesDispatcher ? 1u : 0u) << c.what;
            EXPECT_EQ(destPixels.bytes(), before) << c.what;
        }
    });
}

}  // namespace
}  // namespace tavrin
