// The glyph kernels of both families against the reference, the twins against
// each other, and text runs: placement, pen walk, band splits and colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "kernels/dispatch.h"
#include "kernels/glyph_kernels.h"
#include "kit/kit.h"
#include "kit/processor.h"

namespace tavrin {
namespace {

using namespace kit;

using GlyphKernelFunction = void (*)(IImage*, const Rect&, IImage*, const Point&, uint32_t, int32_t);

// Picks which kernel set member() hands back: Ssse3 gives the glyphKernel instantiations and Sse2
// gives the glyphKernelSse2 ones.
enum class Family { Ssse3, Sse2 };

// Turns the runtime opacity class into a template argument. Any class other than Opaque gets the
// Translucent instantiation.
template <BlendMode M>
GlyphKernelFunction member(Family family, OpacityClass opacityClass) {
    if (family == Family::Ssse3) return opacityClass == Opaque ? glyphKernel<M, Opaque> : glyphKernel<M, Translucent>;
    return opacityClass == Opaque ? glyphKernelSse2<M, Opaque> : glyphKernelSse2<M, Translucent>;
}

// Maps a runtime blend mode onto the template above, so one random mode reaches the matching
// instantiation. Any value outside the five named modes falls through to nullptr.
GlyphKernelFunction member(Family family, BlendMode mode, OpacityClass opacityClass) {
    switch (mode) {
        case Normal: return member<Normal>(family, opacityClass);
        case Add: return member<Add>(family, opacityClass);
        case Subtract: return member<Subtract>(family, opacityClass);
        case Multiply: return member<Multiply>(family, opacityClass);
        case InverseMultiply: return member<InverseMultiply>(family, opacityClass);
    }
    return nullptr;
}

// The bytes past the last coverage byte used that each family may read.
size_t coverageSpare(Family family) { return family == Family::Ssse3 ? kGlyphCoverageSpare : 0; }

// Two independent 16-bit draws, the first shifted into the high half, so all four bytes of the
// colour vary, including the byte above the colour channels.
uint32_t randomPixel(CaseGenerator& cases) {
    return static_cast<uint32_t>(cases.uniform(0, 0xFFFF)) << 16 | static_cast<uint32_t>(cases.uniform(0, 0xFFFF));
}

// Runs 3000 random rounds for one family and checks each draw against expectDraw's per-pixel
// reference. The coverage buffer gets exactly the spare bytes that family may read past the last
// used byte. Destination pixel (x, y) pairs with coverage byte (point.x + x - rect.left, point.y +
// y - rect.top).
void drawRandomMembers(Family family, uint32_t seed) {
    CaseGenerator cases(seed);
    for (int round = 0; round < 3000; ++round) {
        DestinationCase dest = cases.destination();
        SourceCase coverage = cases.sourceFor(dest.rect, *dest.image, Gray8, coverageSpare(family));
        const BlendMode mode = cases.mode();
        uint8_t opacity = cases.opacity();
        // A zero opacity becomes 255, so no round asks a member for a zero weight and the Opaque
        // member gets extra rounds.
        if (opacity == 0) opacity = 255;
        const int32_t weight = static_cast<int32_t>(alpha256(opacity));
        const uint32_t pixel = randomPixel(cases);
        const GuardedImage& source = *coverage.image;
        // The reference is computed from dest before the member draws into it. The sample is the
        // flat colour with the coverage byte as its alpha.
        const PixelGrid want = expectDraw(*dest.image, dest.rect, PixelRule{mode, weight, true}, [&](int x, int y) {
            return Sample{pixel, source.at(coverage.point.x + x - dest.rect.left, coverage.point.y + y - dest.rect.top)[0]};
        });
        // The Opaque member is used only when the weight is exactly 256; every smaller weight goes
        // to the Translucent one.
        member(family, mode, weight == 256 ? Opaque : Translucent)(dest.image.get(), dest.rect, coverage.image.get(),
                                                                     coverage.point, pixel, weight);
        // ASSERT stops at the first failing round, and the message names its mode, opacity and
        // column span.
        ASSERT_TRUE(matches(*dest.image, want)) << "round " << round << " mode " << mode << " opacity "
                                                << int(opacity) << " rect " << dest.rect.left << ".."
                                                << dest.rect.right;
    }
}

// Coverage buffers end kGlyphCoverageSpare bytes after the last byte used, the most an SSSE3
// member may read. The test is skipped on processors without SSSE3.
TEST(GlyphKernels, Ssse3MembersMatchTheReferenceWithinTwelveSpareBytes) {
    TAVRIN_SKIP_WITHOUT_SSSE3();
    drawRandomMembers(Family::Ssse3, 1061);
}

// Spare is 0 for this family, so the coverage buffer ends right after its last used byte.
TEST(GlyphKernels, Sse2MembersMatchTheReferenceReadingNothingPastTheCoverage) { drawRandomMembers(Family::Sse2, 1062); }

// Runs both families on identical inputs from identical starting bytes. SSE2 draws first, dest is
// restored from a snapshot, then SSSE3 draws.
TEST(GlyphKernels, TwinsWriteIdenticalPixels) {
    TAVRIN_SKIP_WITHOUT_SSSE3();
    CaseGenerator cases(1063);
    for (int round = 0; round < 1500; ++round) {
        DestinationCase dest = cases.destination();
        SourceCase coverage = cases.sourceFor(dest.rect, *dest.image, Gray8, kGlyphCoverageSpare);
        const BlendMode mode = cases.mode();
        uint8_t opacity = cases.opacity();
        // Zero opacity becomes 128 here rather than 255, so those rounds take the Translucent
        // members.
        if (opacity == 0) opacity = 128;
        const int32_t weight = static_cast<int32_t>(alpha256(opacity));
        const OpacityClass opacityClass = weight == 256 ? Opaque : Translucent;
        const uint32_t pixel = randomPixel(cases);
        // A snapshot of dest's bytes, used to put dest back between the two draws so the second
        // one does not blend over the first.
        const std::vector<unsigned char> before = dest.image->bytes();
        member(Family::Sse2, mode, opacityClass)(dest.image.get(), dest.rect, coverage.image.get(), coverage.point,
                                                 pixel, weight);
        const std::vector<unsigned char> sse2 = dest.image->bytes();
        std::copy(before.begin(), before.end(), dest.image->data());
        member(Family::Ssse3, mode, opacityClass)(dest.image.get(), dest.rect, coverage.image.get(), coverage.point,
                                                  pixel, weight);
        // Whole byte buffers are compared rather than colours through matches(), so the twins must
        // agree on every byte they touch.
        ASSERT_EQ(dest.image->bytes(), sse2) << "round " << round;
    }
}

// ---------------------------------------------------------------- text runs

using TextFunction = void (*)(IImage*, const DrawBand*, BlendMode, const Point&, const GlyphData*, uint32_t,
                              const Color&, uint8_t);
// SSSE3 comes first and SSE2 second. The band test picks from this array by index, and other tests
// loop over it and use leaveOutOnThisProcessor to drop the SSSE3 entry.
constexpr TextFunction kRuns[] = {drawTextSsse3, drawTextSse2};

// Gray8 coverage with kGlyphCoverageSpare bytes after it, so either family may read its spare
// without leaving the buffer.
std::shared_ptr<GuardedImage> coverageImage(int width, int height) {
    return std::make_shared<GuardedImage>(width, height, Gray8, GuardedLayout{0, kGlyphCoverageSpare, -1});
}

// advanceY defaults to 0 for purely horizontal runs. A null coverage makes a blank glyph that only
// moves the pen.
GlyphData glyph(std::shared_ptr<GuardedImage> coverage, int originX, int originY, int advanceX, int advanceY = 0) {
    GlyphData data;
    data.coverage = std::move(coverage);
    data.originX = originX;
    data.originY = originY;
    data.advanceX = advanceX;
    data.advanceY = advanceY;
    return data;
}

// The run drawn per pixel: each glyph at the pen plus its origin, moved by the
// band and clipped to the band and dest, each pixel by its column's form.
PixelGrid referenceRun(const GuardedImage& dest, const DrawBand* band, BlendMode mode, Point pen,
                       const std::vector<GlyphData>& glyphs, uint32_t pixel, uint8_t opacity) {
    // Starts from the current dest pixels, so glyphs drawn later blend over earlier ones in run
    // order.
    PixelGrid grid = capture(dest);
    // Opacity is scaled to a 0..256 weight: 255 gives 256, 128 gives 129 and 0 gives 0.
    const int weight = opacity * 129 / 128;
    // Zero weight leaves dest unchanged, and so does any mode outside 0..4. The unsigned cast
    // makes negative modes large, so they are rejected too.
    if (weight == 0 || static_cast<uint32_t>(mode) > 4) return grid;
    for (const GlyphData& g : glyphs) {
        const Point at{pen.x + g.originX, pen.y + g.originY};
        // The pen moves by the advance before the blank check, so blank glyphs still advance it.
        // The origin only offsets where this glyph lands and never carries into the pen.
        pen.x += g.advanceX;
        pen.y += g.advanceY;
        if (!g.coverage) continue;
        const auto& coverage = static_cast<const GuardedImage&>(*g.coverage);
        // The band offset moves screen coordinates into the band image. For example, pen y 18 in
        // band 2 with offsetY -16 lands on image row 2.
        const int left = at.x + (band ? band->offsetX : 0);
        const int top = at.y + (band ? band->offsetY : 0);
        // The drawn span is the glyph box clipped to the band clip and to dest. With top -6 and no
        // band clip, y0 is 0 and coverage is read from its row 6 onward.
        const int x0 = std::max({left, band ? band->clip.left : INT_MIN, 0});
        const int y0 = std::max({top, band ? band->clip.top : INT_MIN, 0});
        const int x1 = std::min({left + coverage.getWidth(), band ? band->clip.right : INT_MAX, dest.getWidth()});
        const int y1 = std::min({top + coverage.getHeight(), band ? band->clip.bottom : INT_MAX, dest.getHeight()});
        for (int y = y0; y < y1; ++y) {
            // Column forms are taken over this glyph's drawn span of the row only, so the same
            // pixel can get a different form when a glyph is clipped differently.
            const ColumnForms forms = columnForms(dest.row(y), x0, x1);
            for (int x = x0; x < x1; ++x) {
                // Coverage is indexed relative to the glyph's unclipped top-left, so clipping
                // skips coverage rows and columns rather than shifting them.
                const uint8_t a = coverage.at(x - left, y - top)[0];
                grid.at(x, y) = referencePixel(PixelRule{mode, weight, true}, grid.at(x, y), pixel, a, forms.at(x));
            }
        }
    }
    return grid;
}

// A run of glyphs that straddle bands and edges, with a blank among them.
std::vector<GlyphData> randomRun(CaseGenerator& cases, bool binaryCoverage) {
    // Makes 1 to 8 glyphs. Advances run from -2 to 16 across and -2 to 2 down, so the pen can step
    // backwards or upwards, and origins of -3..2 and -10..4 push boxes across band and dest edges.
    std::vector<GlyphData> glyphs;
    const int count = cases.uniform(1, 8);
    for (int i = 0; i < count; ++i) {
        // A chance(15) draw makes a blank glyph with no coverage that still moves the pen.
        if (cases.chance(15)) {
            glyphs.push_back(glyph(nullptr, 0, 0, cases.uniform(0, 9), cases.uniform(-1, 1)));
            continue;
        }
        auto coverage = coverageImage(cases.uniform(1, 20), cases.uniform(1, 12));
        coverage->fillRandom(cases.rng());
        if (binaryCoverage) {
            for (int y = 0; y < coverage->getHeight(); ++y) {
                // Binary coverage is thresholded at 128 to 0 or 255.
                for (int x = 0; x < coverage->getWidth(); ++x) *coverage->at(x, y) = *coverage->at(x, y) < 128 ? 0 : 255;
            }
        }
        glyphs.push_back(glyph(coverage, cases.uniform(-3, 2), cases.uniform(-10, 4), cases.uniform(-2, 16),
                               cases.uniform(-2, 2)));
    }
    return glyphs;
}

// Draws each run once over the whole 61x24 screen and once into each of three 8-row band images
// copied from the screen. The rounds go binary SSSE3, graded SSSE3, binary SSE2, graded SSE2, and
// repeat. Every draw is checked against referenceRun, and in binary rounds each band must also
// equal its screen rows on kColorBytes.
TEST(TextRuns, EveryBandMatchesTheReferenceAndStitchedBandsEqualTheUnsplitRun) {
    CaseGenerator cases(1064);
    constexpr int kWidth = 61;
    constexpr int kBandHeight = 8;
    constexpr int kBands = 3;
    for (int round = 0; round < 300; ++round) {
        const bool binary = round % 2 == 0;   // then forms cannot differ and the bands must stitch exactly
        const std::vector<GlyphData> glyphs = randomRun(cases, binary);
        const BlendMode mode = binary ? Normal : cases.mode();
        const uint8_t opacity = binary ? 255 : cases.opacity();
        // The colour's alpha is 0 and its kind is Rgb. The alpha test below checks that alpha is
        // ignored.
        const Color color{Rgb, static_cast<uint8_t>(cases.uniform(0, 255)), static_cast<uint8_t>(cases.uniform(0, 255)),
                          static_cast<uint8_t>(cases.uniform(0, 255)), 0};
        // The pen ranges over -6..40 across and -2..24 down, so runs start left of, inside and
        // below the screen.
        const Point pen{cases.uniform(-6, 40), cases.uniform(-2, kBandHeight * kBands)};
        const TextFunction run = kRuns[(round / 2) % 2];
        // SSSE3 rounds are dropped where leaveOutOnThisProcessor says so, and SSE2 rounds still
        // run.
        if (leaveOutOnThisProcessor(run == drawTextSsse3)) continue;

        GuardedImage screen(kWidth, kBandHeight * kBands, Bgrx32, GuardedLayout{0, 0, cases.alignment()});
        screen.fillRandom(cases.rng());
        std::vector<std::unique_ptr<GuardedImage>> bands;
        for (int b = 0; b < kBands; ++b) {
            bands.push_back(std::make_unique<GuardedImage>(kWidth, kBandHeight, Bgrx32,
                                                           GuardedLayout{0, 0, cases.alignment()}));
            for (int y = 0; y < kBandHeight; ++y) {
                // Bands are copied before anything is drawn, so each band starts equal to its
                // screen rows.
                for (int x = 0; x < kWidth; ++x) bands[b]->setPixel32(x, y, screen.pixel32(x, b * kBandHeight + y));
            }
        }

        const PixelGrid wantScreen = referenceRun(screen, nullptr, mode, pen, glyphs, color.toPixel(), opacity);
        run(&screen, nullptr, mode, pen, glyphs.data(), static_cast<uint32_t>(glyphs.size()), color, opacity);
        ASSERT_TRUE(matches(screen, wantScreen)) << "round " << round;
        for (int b = 0; b < kBands; ++b) {
            // The band clip covers the whole band image, and offsetY -8b maps screen row 8b + y
            // onto band row y. For b = 1, screen row 11 lands on row 3.
            const DrawBand band{Rect{0, 0, kWidth, kBandHeight}, 0, -b * kBandHeight};
            const PixelGrid want = referenceRun(*bands[b], &band, mode, pen, glyphs, color.toPixel(), opacity);
            run(bands[b].get(), &band, mode, pen, glyphs.data(), static_cast<uint32_t>(glyphs.size()), color, opacity);
            ASSERT_TRUE(matches(*bands[b], want)) << "round " << round << " band " << b;
            if (!binary) continue;
            for (int y = 0; y < kBandHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    // Only the bytes kept by kColorBytes are compared, and only in binary rounds.
                    // Graded coverage may differ where column forms differ between the screen span
                    // and a band span.
                    ASSERT_EQ(bands[b]->pixel32(x, y) & kColorBytes, screen.pixel32(x, b * kBandHeight + y) & kColorBytes)
                        << "round " << round << " band " << b << " at (" << x << ", " << y << ")";
                }
            }
        }
    }
}

// Trace: the first glyph inks columns 0..1 and advances 0. The blank moves the pen to 5. The glyph
// 500 rows down is outside the band and moves it to 8. The glyph at x -32 is off dest's left and
// moves it to 12. The last glyph inks columns 12..13.
TEST(TextRuns, BlankAndClippedGlyphsStillAdvanceThePen) {
    auto ink = coverageImage(2, 2);
    // All four coverage bytes are set to 255, so inked pixels take the colour exactly.
    for (int i = 0; i < 4; ++i) ink->data()[i] = 255;
    // Drawn at x 0; a blank moving 5; a glyph far outside the band moving 3;
    // a glyph outside dest's left edge moving 4; then one that lands at 12.
    const std::vector<GlyphData> glyphs = {glyph(ink, 0, 0, 0),  glyph(nullptr, 0, 0, 5), glyph(ink, 0, 500, 3),
                                           glyph(ink, -40, 0, 4), glyph(ink, 0, 0, 0)};
    for (TextFunction run : kRuns) {
        if (leaveOutOnThisProcessor(run == drawTextSsse3)) continue;
        GuardedImage dest(16, 2, Bgrx32);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 16; ++x) dest.setPixel32(x, y, 0);
        }
        const DrawBand band{Rect{0, 0, 16, 2}, 0, 0};
        const Point pen{0, 0};
        run(&dest, &band, Normal, pen, glyphs.data(), 5, Color{Rgb, 9, 9, 9, 0}, 255);
        // The pen is passed by const reference, and the caller's point must still be (0, 0) after
        // the run.
        EXPECT_EQ(pen.x, 0);
        for (int x = 0; x < 16; ++x) {
            const bool inked = x < 2 || x == 12 || x == 13;
            // Full coverage in Normal mode at opacity 255 over 0 gives exactly the colour's bytes,
            // 0x090909.
            EXPECT_EQ(dest.pixel32(x, 0) & kColorBytes, inked ? 0x090909u : 0u) << x;
        }
    }
}

// Each pair must draw the same pixels. Rgba draws like Rgb and GrayAlpha like Gray with alpha
// ignored, and the unknown kind 7 draws like black Rgb. This is checked at two opacities with
// graded coverage.
TEST(TextRuns, ColourAlphaIsIgnoredAndUnknownKindsDrawBlack) {
    auto coverage = coverageImage(20, 1);
    // Coverage rises by 13 per column, from 0 to 247 at column 19, so it stays within a byte and
    // covers graded values.
    for (int x = 0; x < 20; ++x) *coverage->at(x, 0) = static_cast<unsigned char>(x * 13);
    const std::vector<GlyphData> glyphs = {glyph(coverage, 0, 0, 20)};
    struct ColourCase {
        Color color;
        Color sameAs;
    };
    const ColourCase cases[] = {
        {Color{Rgba, 10, 200, 30, 0}, Color{Rgb, 10, 200, 30, 0}},
        {Color{GrayAlpha, 77, 0, 0, 0}, Color{Gray, 77, 0, 0, 0}},
        {Color{static_cast<ColorKind>(7), 10, 200, 30, 40}, Color{Rgb, 0, 0, 0, 0}},
    };
    for (TextFunction run : kRuns) {
        if (leaveOutOnThisProcessor(run == drawTextSsse3)) continue;
        for (const ColourCase& c : cases) {
            for (uint8_t opacity : {uint8_t{128}, uint8_t{255}}) {
                GuardedImage drawn(24, 1, Bgrx32);
                GuardedImage plain(24, 1, Bgrx32);
                // The comma operator fills both images with the same start colour in one
                // statement.
                for (int x = 0; x < 24; ++x) drawn.setPixel32(x, 0, 0x00A0B0C0), plain.setPixel32(x, 0, 0x00A0B0C0);
                run(&drawn, nullptr, Normal, Point{2, 0}, glyphs.data(), 1, c.color, opacity);
                run(&plain, nullptr, Normal, Point{2, 0}, glyphs.data(), 1, c.sameAs, opacity);
                // The draw is compared with the plain draw, not with a reference, so only equality
                // between the two colour forms is checked.
                EXPECT_TRUE(matches(drawn, capture(plain))) << c.color.kind;
            }
        }
    }
}

// A RecordingImage logs every access to dest. An empty log after all four calls for each family
// shows that zero opacity, mode 5, mode -1 and a zero glyph count are all turned away before dest
// is touched.
TEST(TextRuns, NothingIsDrawnForZeroOpacityInvalidModesOrNoGlyphs) {
    auto coverage = coverageImage(10, 2);
    std::memset(coverage->data(), 255, 20);
    const std::vector<GlyphData> glyphs = {glyph(coverage, 0, 0, 10)};
    GuardedImage pixels(12, 2, Bgrx32);
    AccessLog log;
    RecordingImage dest(&pixels, &log);
    for (TextFunction run : kRuns) {
        if (leaveOutOnThisProcessor(run == drawTextSsse3)) continue;
        run(&dest, nullptr, Normal, Point{0, 0}, glyphs.data(), 1, Color{Rgb, 1, 2, 3, 0}, 0);
        run(&dest, nullptr, static_cast<BlendMode>(5), Point{0, 0}, glyphs.data(), 1, Color{Rgb, 1, 2, 3, 0}, 255);
        run(&dest, nullptr, static_cast<BlendMode>(-1), Point{0, 0}, glyphs.data(), 1, Color{Rgb, 1, 2, 3, 0}, 255);
        run(&dest, nullptr, Normal, Point{0, 0}, glyphs.data(), 0, Color{Rgb, 1, 2, 3, 0}, 255);
    }
    EXPECT_TRUE(log.empty());
}

// The glyph is 14 columns of full coverage drawn from pen x 1, so columns 1..14 change and columns
// 0 and 15 must keep 0x00813F07.
TEST(TextRuns, WorkedExamplesOfModesUnderFullCoverage) {
    auto coverage = coverageImage(14, 1);
    std::memset(coverage->data(), 255, 14);
    const std::vector<GlyphData> glyphs = {glyph(coverage, 0, 0, 14)};
    struct ModeCase {
        BlendMode mode;
        Color color;
        uint32_t want;   // over 0x00813F07
    };
    const ModeCase cases[] = {
        {Multiply, Color{Gray, 255, 0, 0, 0}, 0x00813F07},
        {InverseMultiply, Color{Gray, 0, 0, 0, 0}, 0x007EC0F8},
        {InverseMultiply, Color{Gray, 255, 0, 0, 0}, 0x00000000},
        {Add, Color{Rgb, 50, 100, 200, 0}, 0x00B3A3CF},   // Rgb holds R, G, B
    };
    for (TextFunction run : kRuns) {
        if (leaveOutOnThisProcessor(run == drawTextSsse3)) continue;
        for (const ModeCase& c : cases) {
            GuardedImage dest(16, 1, Bgrx32, GuardedLayout{0, 0, 0});
            for (int x = 0; x < 16; ++x) dest.setPixel32(x, 0, 0x00813F07);
            run(&dest, nullptr, c.mode, Point{1, 0}, glyphs.data(), 1, c.color, 255);
            for (int x = 1; x < 15; ++x) EXPECT_EQ(dest.pixel32(x, 0) & kColorBytes, c.want) << c.mode << " " << x;
            EXPECT_EQ(dest.pixel32(0, 0) & kColorBytes, 0x00813F07u);
            EXPECT_EQ(dest.pixel32(15, 0) & kColorBytes, 0x00813F07u);
        }
    }
}

// Coverage whose image reports another format: a glyph's coverage is one byte
// a pixel whatever its image says.
class ReportedCoverage : public GuardedImage {
public:
    // Stores one byte per pixel as Gray8 but reports another format through getFormat. Glyph draws
    // must read it as coverage bytes regardless of the format it reports.
    ReportedCoverage(int width, int height, PixelFormat reported)
        : GuardedImage(width, height, Gray8, GuardedLayout{0, kGlyphCoverageSpare, -1}), reported(reported) {}
    PixelFormat getFormat() const override { return reported; }

private:
    // Returned by getFormat in place of the real Gray8.
    PixelFormat reported;
};

// Bands as the running program makes them, and then some: clips narrower than
// the band image (dirty column spans), offsets in both directions, coverage
// reporting a format other than Gray8. Each band against the reference.
void drawBandTable(TextFunction run, uint32_t seed) {
    // Five fixed bands, each run for 40 random rounds against referenceRun. For the first, a glyph
    // at screen (10, 12) lands on image (13, 4), and only image columns 7..28 may change. The last
    // two feed coverage that reports Bgra32.
    struct BandCase {
        DrawBand band;
        PixelFormat coverageFormat;
    };
    constexpr int kWidth = 48;
    constexpr int kHeight = 16;
    const BandCase bandCases[] = {
        {{{7, 0, 29, kHeight}, 3, -8}, Gray8},
        {{{0, 2, 21, kHeight}, -4, 0}, Gray8},
        {{{13, 0, kWidth, 11}, 0, -16}, Gray8},
        {{{5, 0, 40, kHeight}, 3, -8}, Bgra32},
        {{{9, 3, 30, 14}, -4, 0}, Bgra32},
    };
    CaseGenerator cases(seed);
    for (const BandCase& c : bandCases) {
        for (int round = 0; round < 40; ++round) {
            std::vector<GlyphData> glyphs;
            const int count = cases.uniform(1, 6);
            for (int i = 0; i < count; ++i) {
                auto coverage =
                    std::make_shared<ReportedCoverage>(cases.uniform(1, 20), cases.uniform(1, 12), c.coverageFormat);
                coverage->fillRandom(cases.rng());
                glyphs.push_back(glyph(coverage, cases.uniform(-3, 2), cases.uniform(-10, 4), cases.uniform(-2, 16),
                                       cases.uniform(-2, 2)));
            }
            const BlendMode mode = cases.mode();
            uint8_t opacity = cases.opacity();
            // Zero opacity becomes 255, so every round draws with a nonzero weight.
            if (opacity == 0) opacity = 255;
            const Color color{Rgb, static_cast<uint8_t>(cases.uniform(0, 255)),
                              static_cast<uint8_t>(cases.uniform(0, 255)), static_cast<uint8_t>(cases.uniform(0, 255)),
                              0};
            // Screen coordinates: the band's offset brings them into its image.
            const Point pen{cases.uniform(-6, kWidth), cases.uniform(-2, 2 * kHeight + 4)};
            GuardedImage dest(kWidth, kHeight, Bgrx32, GuardedLayout{0, 0, cases.alignment()});
            dest.fillRandom(cases.rng());
            // The reference reads dest before run draws into it.
            const PixelGrid want = referenceRun(dest, &c.band, mode, pen, glyphs, color.toPixel(), opacity);
            run(&dest, &c.band, mode, pen, glyphs.data(), static_cast<uint32_t>(glyphs.size()), color, opacity);
            ASSERT_TRUE(matches(dest, want)) << "offset (" << c.band.offsetX << ", " << c.band.offsetY << ") clip "
                                             << c.band.clip.left << ".." << c.band.clip.right << " coverage format "
                                             << c.coverageFormat << " round " << round;
        }
    }
}

TEST(TextRuns, Ssse3BandsWithOffsetsAndNarrowClipsMatchTheReference) {
    TAVRIN_SKIP_WITHOUT_SSSE3();
    drawBandTable(drawTextSsse3, 1065);
}

TEST(TextRuns, Sse2BandsWithOffsetsAndNarrowClipsMatchTheReference) { drawBandTable(drawTextSse2, 1066); }

}  // namespace
}  // namespace tavrin
