// The same-size dispatchers over doubles of their leaves (clip chain, tests in
// order, opacity and parity routing), and the entries over the real fill,
// glyph and transition front end: the calls that reach a kernel or none.
#include <gtest/gtest.h>

#include <utility>

#include "kernels/dispatch.h"
#include "image/font.h"
#include "kernels/entries.h"
#include "kernels/probe.h"
#include "kit/kit.h"
#include "kit/processor.h"
#include "leaf_doubles.h"

namespace tavrin {
namespace {

using namespace kit;
using doubles::LeafCall;
using doubles::leafCalls;

using BlitFunction = void (*)(IImage*, const DrawBand*, BlendMode, const Rect&, const Point&, IImage*, uint8_t);
// Both dispatchers run every case, and the name tells in a failure message which one failed.
constexpr std::pair<const char*, BlitFunction> kBlitTwins[] = {{"Ssse3", blitImageSsse3}, {"Sse2", blitImageSse2}};

// Stands for a source: only its size and format are asked for.
class SizedImage : public IImage {
public:
    // Only the size and the format are read from this image. Locking it fails the test, so a
    // dispatcher must leave all pixel access to the leaf it calls.
    SizedImage(int width, int height, PixelFormat format) : width(width), height(height), format(format) {}
    int getWidth() const override { return width; }
    int getHeight() const override { return height; }
    PixelFormat getFormat() const override { return format; }
    int getPitch() const override { return 0; }
    unsigned char* lock() override { ADD_FAILURE() << "a dispatcher locked an image"; return nullptr; }
    const unsigned char* lockConst() override { ADD_FAILURE() << "a dispatcher locked an image"; return nullptr; }
    void unlock() override {}
    void unlockConst() override {}

private:
    int width;
    int height;
    PixelFormat format;
};

bool sameRect(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(BlitDispatch, ClipTable) {
    struct ClipCase {
        Rect dst;
        bool hasBand;
        DrawBand band;
        Point srcPoint;
        int sourceWidth;
        int sourceHeight;
        bool draws;
        Rect rect;
        Point point;
    };
    const DrawBand noBand{};
    // For example, in case 4 the band offsets move the rectangle to {5, -4, 25, 16}, and the
    // band's top edge at 0 cuts off 4 rows, so the source starts 4 rows down. A source point past
    // the edge, or a source with zero width or height, gives no call.
    const ClipCase cases[] = {
        {{10, 10, 20, 20}, false, noBand, {-3, 0}, 100, 100, true, {13, 10, 20, 20}, {0, 0}},
        {{0, 0, 50, 50}, false, noBand, {90, 95}, 100, 100, true, {0, 0, 10, 5}, {90, 95}},
        {{0, 0, 8, 8}, false, noBand, {100, 0}, 100, 100, false, {}, {}},   // only touches the right edge
        {{5, 60, 25, 80}, true, {{0, 0, 100, 64}, 0, -64}, {0, 0}, 20, 20, true, {5, 0, 25, 16}, {0, 4}},
        {{5, 60, 25, 80}, true, {{0, 0, 100, 64}, 0, 0}, {0, 0}, 20, 20, true, {5, 60, 25, 64}, {0, 0}},
        {{5, 60, 25, 80}, true, {{0, 0, 100, 50}, 0, 0}, {0, 0}, 20, 20, false, {}, {}},   // band misses
        {{0, 0, 8, 8}, false, noBand, {0, 0}, 0, 100, false, {}, {}},
        {{0, 0, 8, 8}, false, noBand, {0, 0}, 100, 0, false, {}, {}},
        {{-4, -6, 8, 8}, false, noBand, {2, 3}, 5, 5, true, {-4, -6, -1, -4}, {2, 3}},   // dest bounds are the leaf's
        // The clip cuts the moved rectangle {12, 4, 32, 14} on the left: the source
        // position still counts from the moved left edge, not the clipped one.
        {{10, 100, 30, 110}, true, {{15, 0, 100, 20}, 2, -96}, {0, 0}, 100, 100, true, {15, 4, 32, 14}, {3, 0}},
    };
    // The destination is null throughout: clipping uses only the band and the source, and clipping
    // against the destination is left to the leaf.
    for (const auto& [name, twin] : kBlitTwins) {
        for (const ClipCase& c : cases) {
            SizedImage source(c.sourceWidth, c.sourceHeight, Bgrx32);
            leafCalls.clear();
            // The double records each leaf call in leafCalls, so clearing the list first leaves
            // only this call's record.
            twin(nullptr, c.hasBand ? &c.band : nullptr, Add, c.dst, c.srcPoint, &source, 255);
            ASSERT_EQ(leafCalls.size(), c.draws ? 1u : 0u) << name << " dst " << c.dst.left << "," << c.dst.top;
            if (!c.draws) continue;
            const LeafCall& call = leafCalls[0];
            EXPECT_TRUE(sameRect(call.rect, c.rect))
                << name << " got " << call.rect.left << "," << call.rect.top << "," << call.rect.right << ","
                << call.rect.bottom;
            EXPECT_EQ(call.point.x, c.point.x) << name;
            EXPECT_EQ(call.point.y, c.point.y) << name;
            EXPECT_EQ(call.source, &source);
            EXPECT_EQ(call.mode, Add);
        }
    }
}

// The ten Opaque members the SSE2 tree borrows from the SSSE3 family.
bool borrowedBySse2(BlendMode mode, PixelFormat format) {
    // At full opacity, the SSE2 dispatcher sends these mode and format pairs to the blitKernel
    // family and sends every other pair to blitKernelSse2.
    const std::pair<BlendMode, PixelFormat> shared[] = {
        {Normal, GrayAlpha16},   {Normal, Bgra32},   {Normal, Bgrx32},          {Add, GrayAlpha16},
        {Add, Bgrx32},           {Subtract, GrayAlpha16}, {Multiply, GrayAlpha16}, {Multiply, Bgra32},
        {InverseMultiply, GrayAlpha16}, {InverseMultiply, Bgrx32},
    };
    for (const auto& pair : shared) {
        if (pair.first == mode && pair.second == format) return true;
    }
    return false;
}

TEST(BlitDispatch, OpacityAndFormatChooseTheLeaf) {
    struct OpacityCase {
        uint8_t opacity;
        int alpha256;
    };
    // These pairs follow opacity * 129 / 128: 255 gives 256, 254 gives 255, 129 gives 130, 126
    // gives 126, and 1 gives 1.
    const OpacityCase opacities[] = {{255, 256}, {254, 255}, {128, 129}, {126, 126}, {129, 130}, {1, 1}, {2, 2}};
    int ssse3Leaves = 0, sse2Leaves = 0;
    for (const OpacityCase& o : opacities) {
        // These loops assume that the mode and format enumerators form unbroken ranges.
        for (int mode = Normal; mode <= InverseMultiply; ++mode) {
            for (int f = Gray8; f <= Bgrx32; ++f) {
                const auto format = static_cast<PixelFormat>(f);
                const auto blendMode = static_cast<BlendMode>(mode);
                const bool pixelAlpha = format == GrayAlpha16 || format == Bgra32;
                SizedImage source(10, 10, format);
                const std::string at = "opacity " + std::to_string(o.opacity) + " mode " + std::to_string(mode) +
                                       " format " + std::to_string(f);
                for (const auto& [name, twin] : kBlitTwins) {
                    leafCalls.clear();
                    twin(nullptr, nullptr, blendMode, Rect{0, 0, 4, 4}, Point{0, 0}, &source, o.opacity);
                    ASSERT_EQ(leafCalls.size(), 1u) << name << " " << at;
                    const LeafCall& call = leafCalls[0];
                    EXPECT_EQ(call.mode, blendMode) << at;
                    EXPECT_EQ(call.format, format) << at;
                    const bool ssse3 = std::string(name) == "Ssse3";
                    (ssse3 ? ssse3Leaves : sse2Leaves)++;
                    // Full opacity always gives the Opaque class and no record, whatever the
                    // format.
                    if (o.alpha256 == 256) {
                        EXPECT_EQ(call.opacityClass, Opaque) << at;
                        EXPECT_FALSE(call.gotRecord) << at;
                        const bool borrowed = !ssse3 && borrowedBySse2(blendMode, format);
                        EXPECT_EQ(call.family, ssse3 || borrowed ? "blitKernel" : "blitKernelSse2") << name << " " << at;
                        continue;
                    }
                    EXPECT_EQ(call.family, ssse3 ? "blitKernel" : "blitKernelSse2") << at;
                    EXPECT_EQ(call.alpha256, o.alpha256) << name << " " << at;
                    // Formats with an alpha channel per pixel take Translucent with no record from
                    // both dispatchers.
                    if (pixelAlpha) {
                        EXPECT_EQ(call.opacityClass, Translucent) << name << " " << at;
                        EXPECT_FALSE(call.gotRecord) << name << " " << at;
                        continue;
                    }
                    EXPECT_TRUE(call.gotRecord) << name << " " << at;
                    // Other formats get a record. SSSE3 splits by parity: for 129, h = 64 gives a
                    // destination weight of 127 - 64 = 63 and a source weight of 64, and for 126,
                    // h = 63 gives 128 - 63 = 65 and 63.
                    EXPECT_EQ(call.opacityClass, !ssse3 ? Translucent : o.alpha256 % 2 ? TranslucentOdd : TranslucentEven)
                        << name << " " << at;
                    if (ssse3) {
                        const int h = o.alpha256 / 2;
                        EXPECT_EQ(call.destinationWeight, (o.alpha256 % 2 ? 127 : 128) - h) << at;
                        EXPECT_EQ(call.sourceWeight, h) << at;
                        EXPECT_TRUE(call.pairsAllEqual) << at;
                    }
                }
            }
        }
    }
    // These counters show that each dispatcher reached a leaf at least once.
    EXPECT_GT(ssse3Leaves, 0);
    EXPECT_GT(sse2Leaves, 0);
}

TEST(BlitDispatch, NothingIsCalledForZeroOpacityOrValuesOutOfRange) {
    for (const auto& [name, twin] : kBlitTwins) {
        SizedImage source(10, 10, Bgra32);
        SizedImage unknown(10, 10, static_cast<PixelFormat>(5));
        SizedImage negative(10, 10, static_cast<PixelFormat>(-1));
        leafCalls.clear();
        // Zero opacity and modes or formats outside their ranges, 5 or -1, must all return before
        // any leaf is called.
        twin(nullptr, nullptr, Normal, Rect{0, 0, 4, 4}, Point{0, 0}, &source, 0);
        twin(nullptr, nullptr, static_cast<BlendMode>(5), Rect{0, 0, 4, 4}, Point{0, 0}, &source, 255);
        twin(nullptr, nullptr, static_cast<BlendMode>(-1), Rect{0, 0, 4, 4}, Point{0, 0}, &source, 255);
        twin(nullptr, nullptr, Normal, Rect{0, 0, 4, 4}, Point{0, 0}, &unknown, 255);
        twin(nullptr, nullptr, Normal, Rect{0, 0, 4, 4}, Point{0, 0}, &negative, 128);
        EXPECT_TRUE(leafCalls.empty()) << name;
    }
}

// ---------------------------------------------------------------- entries over the real front end

class WithProcessor : public ::testing::Test {
protected:
    // Tests here overwrite g_hasSsse3, and TearDown runs detectSsse3 after each one.
    void TearDown() override { detectSsse3(); }
};

TEST_F(WithProcessor, FinishedTransitionIsAnOpaqueNormalBlitOverTheMasksBoundsToo) {
    SizedImage incoming(30, 30, Gray8);
    GuardedImage mask(2, 2, Gray8);   // far smaller than dst
    GuardedImage dest(40, 40, Bgrx32);
    for (uint8_t flag : {uint8_t{1}, uint8_t{0}}) {
        for (PixelFormat format : {Gray8, Bgra32}) {
            SizedImage source(30, 30, format);
            g_hasSsse3 = flag;
            leafCalls.clear();
            // With 255 as its last value the transition counts as finished, so it is one opaque
            // Normal blit; the 2 × 2 mask at (7, 7) does not limit it.
            drawTransition(&dest, Rect{-5, 2, 35, 12}, &source, Point{0, 0}, &mask, Point{7, 7}, 64, 255);
            ASSERT_EQ(leafCalls.size(), 1u);
            const LeafCall& call = leafCalls[0];
            EXPECT_EQ(call.mode, Normal);
            EXPECT_EQ(call.opacityClass, Opaque);
            // Without SSSE3, a Gray8 source takes the SSE2 family, but a Bgra32 source takes
            // blitKernel because the SSE2 tree borrows the Normal/Bgra32 pair.
            EXPECT_EQ(call.family, flag || format == Bgra32 ? "blitKernel" : "blitKernelSse2");
            // Clipped by incoming only; dest's bounds are the leaf's to clip.
            EXPECT_TRUE(sameRect(call.rect, Rect{-5, 2, 25, 12}));
            EXPECT_EQ(call.point.x, 0);
            EXPECT_EQ(call.point.y, 0);
        }
    }
    (void)incoming;
}

TEST_F(WithProcessor, UnfinishedTransitionsDrawThroughTheMaskOnBothProcessors) {
    GuardedImage incoming(8, 1, Bgrx32);
    GuardedImage mask(8, 1, Gray8);
    for (int x = 0; x < 8; ++x) {
        incoming.setPixel32(x, 0, 0x00FFFFFF);
        mask.data()[x] = x < 4 ? 0 : 255;
    }
    for (uint8_t flag : {uint8_t{1}, uint8_t{0}}) {
        // A processor setting that cannot run on this machine is skipped.
        if (leaveOutOnThisProcessor(flag == 1)) continue;
        g_hasSsse3 = flag;
        GuardedImage dest(8, 1, Bgrx32);
        for (int x = 0; x < 8; ++x) dest.setPixel32(x, 0, 0);
        leafCalls.clear();
        // At 128 the transition is unfinished and goes through the mask without calling any blit
        // leaf. Mask 0 leaves the black destination, and mask 255 gives the white incoming pixel
        // exactly.
        drawTransition(&dest, Rect{0, 0, 8, 1}, &incoming, Point{0, 0}, &mask, Point{0, 0}, 0, 128);
        EXPECT_TRUE(leafCalls.empty());
        for (int x = 0; x < 8; ++x) EXPECT_EQ(dest.pixel32(x, 0) & kColorBytes, x < 4 ? 0u : 0xFFFFFFu) << x;
    }
}

TEST(FillEntry, UnknownColourKindsFillBlack) {
    GuardedImage dest(20, 2, Bgrx32, GuardedLayout{0, 0, 4});
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 20; ++x) dest.setPixel32(x, y, 0x00FFFFFF);
    }
    // Colour kind 7 is outside the known kinds; the fill still runs, in black, over columns 1..18
    // on both rows, and columns 0 and 19 stay white.
    fillRect(&dest, nullptr, Normal, Rect{1, 0, 19, 2}, Color{static_cast<ColorKind>(7), 9, 9, 9, 9}, 255);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 20; ++x) {
            EXPECT_EQ(dest.pixel32(x, y) & kColorBytes, x == 0 || x == 19 ? 0x00FFFFFFu : 0u) << x << " " << y;
        }
    }
}

TEST(FillEntry, TransparentColoursChangeNothingInAnyModeOrOpacity) {
    GuardedImage pixels(20, 2, Bgrx32);
    AccessLog log;
    RecordingImage dest(&pixels, &log);
    for (int mode = Normal; mode <= InverseMultiply; ++mode) {
        for (uint8_t opacity : kOpacities) {
            // An alpha colour whose alpha is 0 returns before any lock, whatever the mode or the
            // opacity.
            fillRect(&dest, nullptr, static_cast<BlendMode>(mode), Rect{0, 0, 20, 2}, Color{Rgba, 255, 255, 255, 0},
                     opacity);
            fillRect(&dest, nullptr, static_cast<BlendMode>(mode), Rect{0, 0, 20, 2}, Color{GrayAlpha, 200, 0, 0, 0},
                     opacity);
        }
    }
    EXPECT_TRUE(log.empty());
}

TEST(FillEntry, EveryCallReachesTheMemberOfItsAxisValues) {
    // The entry's pixels for random colours, modes and opacities equal the
    // reference of the member its class picks.
    CaseGenerator cases(1091);
    for (int round = 0; round < 1500; ++round) {
        DestinationCase dest = cases.destination();
        const BlendMode mode = cases.mode();
        const uint8_t opacity = cases.opacity();
        // Kinds 0..3 are drawn at random, and the weight byte is used for two of the channels.
        const auto kind = static_cast<ColorKind>(cases.uniform(0, 3));
        const Color color{kind, static_cast<uint8_t>(cases.uniform(0, 255)), cases.weightByte(),
                          static_cast<uint8_t>(cases.uniform(0, 255)), cases.weightByte()};
        const uint8_t colourAlpha = colorAlpha(color);
        // Only the alpha kinds count as translucent, and only when their alpha is below 255.
        const bool hasAlpha = (kind == GrayAlpha || kind == Rgba) && colourAlpha != 255;
        // For example, opacity 128 gives weight 129, and opacity 0 gives weight 0, which draws
        // nothing.
        const int weight = opacity * 129 / 128;
        const bool draws = weight != 0 && !(hasAlpha && colourAlpha == 0);
        // When nothing is drawn, the expected grid is the image as it is now, so any write shows
        // up as a mismatch.
        const PixelGrid want = draws ? expectDraw(*dest.image, dest.rect, PixelRule{mode, weight, hasAlpha},
                                                  [&](int, int) { return Sample{color.toPixel(), colourAlpha}; })
                                     : capture(*dest.image);
        fillRect(dest.image.get(), nullptr, mode, dest.rect, color, opacity);
        ASSERT_TRUE(matches(*dest.image, want)) << "round " << round;
    }
}

TEST_F(WithProcessor, TextEntryGivesTheSamePixelsOnBothProcessors) {
    TAVRIN_SKIP_WITHOUT_SSSE3();
    // Both glyphs share one random coverage image; the second glyph is shifted one row down, and
    // the first glyph's advance of 9 places it.
    auto coverage = std::make_shared<GuardedImage>(23, 3, Gray8, GuardedLayout{0, kGlyphCoverageSpare, -1});
    std::mt19937 rng(7);
    coverage->fillRandom(rng);
    GlyphData glyphs[2];
    glyphs[0].coverage = coverage;
    glyphs[0].advanceX = 9;
    glyphs[1].coverage = coverage;
    glyphs[1].originY = 1;
    GuardedImage first(40, 5, Bgrx32, GuardedLayout{0, 0, 8});
    first.fillRandom(rng);
    GuardedImage second(40, 5, Bgrx32, GuardedLayout{0, 0, 8});
    // The second destination is a byte-for-byte copy of the first, so the two processor paths
    // start from the same pixels.
    std::copy(first.data(), first.data() + 40 * 5 * 4, second.data());
    const DrawBand band{Rect{0, 0, 40, 5}, 1, 0};
    g_hasSsse3 = 1;
    drawText(&first, &band, Subtract, Point{2, 0}, glyphs, 2, Color{Rgb, 90, 40, 200, 0}, 200);
    g_hasSsse3 = 0;
    drawText(&second, &band, Subtract, Point{2, 0}, glyphs, 2, Color{Rgb, 90, 40, 200, 0}, 200);
    // The mask 0xFFFFFFFF makes the comparison cover all 32 bits of each pixel.
    EXPECT_TRUE(matches(first, capture(second), 0xFFFFFFFF));
}

}  // namespace
}  // namespace tavrin
