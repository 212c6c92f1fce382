// Both scaled-image dispatchers over doubles of their kernel families: the
// tests in their order, the member each combination reaches and the
// arguments it receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernels/dispatch.h"
#include "stretch_doubles.h"

namespace tavrin {
namespace {

using stretch_doubles::calls;
using stretch_doubles::KernelCall;

// A source that only reports its format and counts how often it is asked.
class FormatSource : public IImage {
public:
    explicit FormatSource(int32_t format) : format(format) {}
    int getWidth() const override { return 64; }
    int getHeight() const override { return 64; }
    // getFormat is const, so the counter is mutable; the rejection test reads it to tell whether a
    // call ended before or after the dispatcher asked for the format.
    PixelFormat getFormat() const override {
        ++formatQueries;
        return static_cast<PixelFormat>(format);
    }
    int getPitch() const override { return 64; }
    // Both lock calls return null, so nothing here can supply pixels; the tests only look at the
    // calls that stretch_doubles records.
    unsigned char* lock() override { return nullptr; }
    const unsigned char* lockConst() override { return nullptr; }
    void unlock() override {}
    void unlockConst() override {}

    // Kept as a raw int32_t so that out-of-range values such as -1, 5 and 9 can be cast to
    // PixelFormat and fed to the dispatcher.
    int32_t format;
    mutable int formatQueries = 0;
};

using Dispatcher = void (*)(IImage*, const DrawBand*, BlendMode, const Rect&, const Rect&, IImage*, uint8_t, int32_t);

// One dispatcher under test, the kernel family name its recorded calls must carry, and whether its
// translucent class is split by parity.
struct Twin {
    const char* name;
    Dispatcher dispatch;
    const char* family;
    bool splitsParity;   // TranslucentEven / TranslucentOdd members for sources without alpha
};

// The SSSE3 dispatcher reports TranslucentEven or TranslucentOdd for sources without alpha. The
// SSE2 dispatcher reports plain Translucent for every non-opaque draw.
const Twin kTwins[] = {
    {"stretchImageSsse3", stretchImageSsse3, "stretchKernel", true},
    {"stretchImageSse2", stretchImageSse2, "stretchKernelSse2", false},
};

// The two formats with an alpha byte. Their translucent draws get plain Translucent and no weights
// from either dispatcher.
bool hasAlpha(int format) { return format == GrayAlpha16 || format == Bgra32; }

class StretchDispatch : public ::testing::TestWithParam<Twin> {
protected:
    // calls is a shared record that outlives each test, so it is emptied before every test.
    void SetUp() override { calls.clear(); }
};

// Every mode, opacity and format reaches the member of the table, once, with
// the opacity argument of its class.
TEST_P(StretchDispatch, EachCombinationReachesItsMember) {
    const Twin twin = GetParam();
    // Only the address of this int is used as the destination. The dispatch is checked by pointer
    // identity, never through the image.
    int dest = 0;
    const Rect dst{2, 3, 30, 9};
    const Rect src{0, 0, 5, 4};
    for (int mode = Normal; mode <= InverseMultiply; ++mode) {
        for (int opacity = 1; opacity <= 255; ++opacity) {
            for (int format = Gray8; format <= Bgrx32; ++format) {
                // Cleared and rebuilt for every combination, so that calls.size() and
                // formatQueries count this one dispatch only.
                calls.clear();
                FormatSource source(format);
                twin.dispatch(reinterpret_cast<IImage*>(&dest), nullptr, static_cast<BlendMode>(mode), dst, src,
                              &source, static_cast<uint8_t>(opacity), 1);
                ASSERT_EQ(calls.size(), 1u);
                EXPECT_EQ(source.formatQueries, 1);
                const KernelCall& call = calls.front();
                // The expected alpha256. Opacity 255 gives 32895 >> 7 = 256, the opaque case.
                // Opacity 128 gives 16512 >> 7 = 129, and opacity 1 gives 129 >> 7 = 1.
                const int32_t alpha = static_cast<int32_t>((opacity * 129) >> 7);
                OpacityClass expected = Opaque;
                // Only alpha 256 is Opaque. Otherwise alpha formats, and a twin that does not
                // split by parity, expect Translucent. The rest take the parity of alpha.
                if (alpha != 256) {
                    expected = hasAlpha(format) || !twin.splitsParity ? Translucent
                               : alpha % 2 == 0                       ? TranslucentEven
                                                                      : TranslucentOdd;
                }
                SCOPED_TRACE(std::string(twin.name) + " mode " + std::to_string(mode) + " opacity " +
                             std::to_string(opacity) + " format " + std::to_string(format));
                EXPECT_EQ(call.family, twin.family);
                EXPECT_EQ(call.mode, mode);
                EXPECT_EQ(call.format, format);
                EXPECT_EQ(call.opacityClass, expected);
                EXPECT_EQ(call.alpha256, alpha);
                // Weights are expected exactly when the draw is not opaque and the source has no
                // alpha. This holds for both twins, including the SSE2 one with its plain
                // Translucent class.
                const bool weights = alpha != 256 && !hasAlpha(format);
                EXPECT_EQ(call.hasWeights, weights);
                if (weights) {
                    // The eight weight pairs are (base - h, h). Alpha 130 gives h = 65 and base
                    // 128, so the pair is (63, 65). Alpha 255 gives h = 127 and base 127, so the
                    // pair is (0, 127).
                    const int h = alpha >> 1;
                    const int base = alpha % 2 == 0 ? 128 : 127;
                    for (int i = 0; i < 16; i += 2) {
                        ASSERT_EQ(call.weights[i], base - h);
                        ASSERT_EQ(call.weights[i + 1], h);
                    }
                }
            }
        }
    }
}

// Boundary opacities, one Bgrx32 draw each, checking the class, alpha256 and the first weight pair
// against hand-worked values.
TEST_P(StretchDispatch, OpacityClassesOfTheOpacityBytes) {
    const Twin twin = GetParam();
    struct Case {
        uint8_t opacity;
        int32_t alpha256;
        OpacityClass ssse3Class;
        int8_t destinationWeight;
        int8_t sourceWeight;
    };
    // Each row holds opacity, alpha256, SSSE3 class and the weight pair. For example, 129 →
    // (129·129) >> 7 = 130, which is even, giving weights 128 − 65 and 65.
    static const Case kCases[] = {
        {1, 1, TranslucentOdd, 127, 0},    {2, 2, TranslucentEven, 127, 1}, {127, 127, TranslucentOdd, 64, 63},
        {128, 129, TranslucentOdd, 63, 64}, {129, 130, TranslucentEven, 63, 65}, {254, 255, TranslucentOdd, 0, 127},
    };
    int dest = 0;
    for (const Case& c : kCases) {
        calls.clear();
        FormatSource source(Bgrx32);
        twin.dispatch(reinterpret_cast<IImage*>(&dest), nullptr, Normal, Rect{0, 0, 9, 9}, Rect{0, 0, 3, 3},
                      &source, c.opacity, 0);
        ASSERT_EQ(calls.size(), 1u);
        // The SSE2 twin still receives the same alpha and weights; only the reported class
        // collapses to Translucent.
        EXPECT_EQ(calls[0].opacityClass, twin.splitsParity ? c.ssse3Class : Translucent) << int{c.opacity};
        EXPECT_EQ(calls[0].alpha256, c.alpha256);
        EXPECT_EQ(calls[0].weights[0], c.destinationWeight) << int{c.opacity};
        EXPECT_EQ(calls[0].weights[1], c.sourceWeight) << int{c.opacity};
    }
}

// The band moves dst into fullDst and its clip cuts clippedDst; src, the
// images and smooth pass unchanged.
TEST_P(StretchDispatch, PassesTheMovedAndClippedRectangles) {
    const Twin twin = GetParam();
    int dest = 0;
    FormatSource source(Bgra32);
    const Rect dst{10, 20, 50, 40};
    const Rect src{1, 2, 7, 9};
    // The band's clip is {0,0,30,8} and its offset is (-5,-25). dst {10,20,50,40} moves to
    // {5,-5,45,15}, and cutting that by the clip gives {5,0,30,8}.
    const DrawBand band{Rect{0, 0, 30, 8}, -5, -25};
    twin.dispatch(reinterpret_cast<IImage*>(&dest), &band, Subtract, dst, src, &source, 200, -7);
    ASSERT_EQ(calls.size(), 1u);
    const KernelCall& call = calls[0];
    EXPECT_EQ(call.fullDst.left, 5);
    EXPECT_EQ(call.fullDst.top, -5);
    EXPECT_EQ(call.fullDst.right, 45);
    EXPECT_EQ(call.fullDst.bottom, 15);
    EXPECT_EQ(call.clippedDst.left, 5);
    EXPECT_EQ(call.clippedDst.top, 0);
    EXPECT_EQ(call.clippedDst.right, 30);
    EXPECT_EQ(call.clippedDst.bottom, 8);
    // The source rect reaches the kernel as the very object the caller passed, so the test
    // compares its address.
    EXPECT_EQ(call.src, &src);
    EXPECT_EQ(call.dest, reinterpret_cast<IImage*>(&dest));
    EXPECT_EQ(call.source, &source);
    EXPECT_EQ(call.smooth, -7);

    calls.clear();
    // Without a band, both the full and the clipped rectangle equal dst unchanged.
    twin.dispatch(reinterpret_cast<IImage*>(&dest), nullptr, Subtract, dst, src, &source, 200, 0);
    ASSERT_EQ(calls.size(), 1u);
    for (const Rect& r : {calls[0].fullDst, calls[0].clippedDst}) {
        EXPECT_EQ(r.left, dst.left);
        EXPECT_EQ(r.top, dst.top);
        EXPECT_EQ(r.right, dst.right);
        EXPECT_EQ(r.bottom, dst.bottom);
    }
}

// Each rejection ends the call before the later tests: empty clipped rect,
// opacity 0, blend mode, then the source's format (the only one asked).
TEST_P(StretchDispatch, RejectsInTheOrderOfItsTests) {
    const Twin twin = GetParam();
    struct Case {
        const char* what;
        Rect dst;
        const DrawBand* band;
        int mode;
        uint8_t opacity;
        int32_t format;
        int formatQueries;
    };
    // kMissing lies wholly outside dst. kTouching shares only the edge x = 20, so the intersection
    // has zero width.
    static const DrawBand kMissing{Rect{100, 100, 200, 200}, 0, 0};
    static const DrawBand kTouching{Rect{20, 0, 40, 10}, 0, 0};
    // The first case has everything invalid at once (empty rect, opacity 0, mode 9, format 9). It
    // must still end at the rect test, with no format query. Only the format cases reach
    // getFormat, once each.
    static const Case kCases[] = {
        {"empty dst", {5, 5, 5, 9}, nullptr, 9, 0, 9, 0},
        {"band clip misses", {0, 0, 20, 10}, &kMissing, Normal, 255, Gray8, 0},
        {"band clip only touches", {0, 0, 20, 10}, &kTouching, Normal, 255, Gray8, 0},
        {"opacity 0 before mode and format", {0, 0, 20, 10}, nullptr, 9, 0, 9, 0},
        {"opacity 0", {0, 0, 20, 10}, nullptr, Normal, 0, Gray8, 0},
        {"mode 5 before format", {0, 0, 20, 10}, nullptr, 5, 255, 9, 0},
        {"mode -1", {0, 0, 20, 10}, nullptr, -1, 128, Gray8, 0},
        {"format 5", {0, 0, 20, 10}, nullptr, Add, 255, 5, 1},
        {"format -1", {0, 0, 20, 10}, nullptr, Add, 100, -1, 1},
    };
    int dest = 0;
    for (const Case& c : kCases) {
        calls.clear();
        FormatSource source(c.format);
        twin.dispatch(reinterpret_cast<IImage*>(&dest), c.band, static_cast<BlendMode>(c.mode), c.dst,
                      Rect{0, 0, 3, 3}, &source, c.opacity, 1);
        EXPECT_TRUE(calls.empty()) << twin.name << ": " << c.what;
        EXPECT_EQ(source.formatQueries, c.formatQueries) << twin.name << ": " << c.what;
    }
}

// Runs every test once per twin and names each instance after the dispatcher.
INSTANTIATE_TEST_SUITE_P(Twins, StretchDispatch, ::testing::ValuesIn(kTwins),
                         [](const ::testing::TestParamInfo<Twin>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrin
