// Every entry through the real dispatchers of the kernel set: calls that
// cannot change a pixel lock nothing and change nothing, and drawing calls
// lock in order. The SIMD set runs each case on both of its instruction sets.
#include "kernels/entries.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <iterator>
#include <memory>
#include <random>

#include "image/font.h"
#include "kit/kit.h"
#if TAVRIN_SIMD
#include "kernels/probe.h"
#endif

namespace tavrin {
namespace {

using namespace kit;

// Runs body once per dispatcher set this build has; the SSSE3 set only where
// the processor probe found SSSE3 (an emulated processor without it faults).
void forEachDispatcherSet(const std::function<void(const char*)>& body) {
#if TAVRIN_SIMD
    // The probed value is kept so it can be put back after both passes; the SSSE3 pass runs first,
    // while the flag still holds what the probe found.
    const auto saved = g_hasSsse3;
    if (saved) body("ssse3");
    // Clearing the flag makes the dispatchers choose their SSE2 kernels for the second pass.
    g_hasSsse3 = 0;
    body("sse2");
    // Restoring the probed value leaves later tests with the dispatchers the processor really
    // supports.
    g_hasSsse3 = saved;
#else
    // A build without SIMD has only the scalar dispatchers, so each body runs once.
    body("scalar");
#endif
}

// Each case gives an entry arguments that leave nothing to draw, and the entry must return before
// locking any image: the shared log stays empty and the destination bytes stay as they were.
TEST(Entries, CallsThatCannotDrawLockNothing) {
    // All images are 40 × 40, so every rectangle below is judged against column and row limits of
    // 40.
    GuardedImage destPixels(40, 40, Bgrx32), sourcePixels(40, 40, Bgrx32), maskPixels(40, 40, Gray8);
    // A fixed seed gives the same random pixels on every run, so a failure can be repeated.
    std::mt19937 rng(7501);
    destPixels.fillRandom(rng);
    sourcePixels.fillRandom(rng);
    maskPixels.fillRandom(rng);
    AccessLog log;
    // The three wrappers share one log, so a lock taken on any of them shows up in the same check.
    RecordingImage dest(&destPixels, &log), source(&sourcePixels, &log), mask(&maskPixels, &log);
    // oddSource reads the same pixels as source but reports format value 5; the format cases use
    // it so that only the format can stop the call.
    RecordingImage oddSource(&sourcePixels, &log);
    oddSource.reportFormat(static_cast<PixelFormat>(5));
    // Every coverage byte is 255, so a glyph would change pixels wherever it landed; an empty log
    // in the text cases must come from the entry rejecting the call, not from a blank glyph.
    auto coverage = std::make_shared<GuardedImage>(9, 9, Gray8);
    std::fill(coverage->data(), coverage->data() + coverage->readableSize(), 255);
    GlyphData glyph;
    glyph.coverage = coverage;
    // With an advance of 9 the second glyph of the run starts 9 columns right of the first.
    glyph.advanceX = 9;
    const GlyphData run[] = {glyph, glyph};

    // Rows -20..-10 lie wholly above the clip's rows 0..8, so the band leaves nothing of any
    // rectangle or pen used here.
    const DrawBand missing{Rect{0, 0, 40, 8}, 0, -20};  // moves rows 0..10 to -20..-10
    // A rectangle inside the 40 × 40 destination from column 2 to 30 and row 0 to 10, so only the
    // argument under test can stop a case.
    const Rect dst{2, 0, 30, 10};
    // A 5 × 5 source rectangle against the 28 × 10 dst makes drawImage take its scaled path in the
    // "scaled" cases.
    const Rect scaled{0, 0, 5, 5};
    const Color white{Rgb, 255, 255, 255, 0};
    // Both modes are cast from plain numbers; the cases expect every entry to draw nothing for
    // them.
    const BlendMode mode5 = static_cast<BlendMode>(5);
    const BlendMode modeMinus1 = static_cast<BlendMode>(-1);

    // A label for the failure message paired with the call that must do nothing.
    struct NothingCase {
        const char* what;
        std::function<void()> call;
    };
    const NothingCase cases[] = {
        {"fill opacity 0", [&] { fillRect(&dest, nullptr, Normal, dst, white, 0); }},
        {"fill mode 5", [&] { fillRect(&dest, nullptr, mode5, dst, white, 255); }},
        {"fill mode -1", [&] { fillRect(&dest, nullptr, modeMinus1, dst, white, 255); }},
        {"fill band misses", [&] { fillRect(&dest, &missing, Normal, dst, white, 255); }},
        {"fill outside dest",
         [&] {
             // Column 40 is the first column past the 40-wide destination, so the rectangle meets
             // no pixel.
             fillRect(&dest, nullptr, Normal, Rect{40, 0, 50, 5}, white, 255);
         }},
        {"text opacity 0",
         [&] {
             drawText(&dest, nullptr, Normal, Point{0, 0}, run, 2, white, 0);
         }},
        {"text mode 5",
         [&] {
             drawText(&dest, nullptr, mode5, Point{0, 0}, run, 2, white, 255);
         }},
        {"text mode -1",
         [&] {
             drawText(&dest, nullptr, modeMinus1, Point{0, 0}, run, 2, white, 255);
         }},
        {"text band misses",
         [&] {
             drawText(&dest, &missing, Normal, Point{0, 0}, run, 2, white, 255);
         }},
        {"text outside dest",
         [&] {
             // With the pen at column 40 the glyphs would start at or past the destination's right
             // edge.
             drawText(&dest, nullptr, Normal, Point{40, 0}, run, 2, white, 255);
         }},
        {"blit opacity 0",
         [&] {
             blitImage(&dest, nullptr, Normal, dst, Point{0, 0}, &source, 0);
         }},
        {"blit mode 5",
         [&] {
             blitImage(&dest, nullptr, mode5, dst, Point{0, 0}, &source, 255);
         }},
        {"blit format 5",
         [&] {
             // Opacity 255 and mode Normal would draw, so only the reported format 5 can stop this
             // blit.
             blitImage(&dest, nullptr, Normal, dst, Point{0, 0}, &oddSource, 255);
         }},
        {"blit band misses",
         [&] {
             blitImage(&dest, &missing, Normal, dst, Point{0, 0}, &source, 255);
         }},
        {"blit outside source",
         [&] {
             // The source is 40 wide, so a source point at column 40 leaves no source pixel to
             // read.
             blitImage(&dest, nullptr, Normal, dst, Point{40, 0}, &source, 255);
         }},
        {"image opacity 0", [&] { drawImage(&dest, nullptr, Normal, dst, dst, &source, 0, 0); }},
        {"image mode 5", [&] { drawImage(&dest, nullptr, mode5, dst, dst, &source, 255, 0); }},
        {"image format 5", [&] { drawImage(&dest, nullptr, Normal, dst, dst, &oddSource, 9, 1); }},
        {"image band misses", [&] { drawImage(&dest, &missing, Normal, dst, dst, &source, 255, 0); }},
        {"scaled opacity 0", [&] { drawImage(&dest, nullptr, Normal, dst, scaled, &source, 0, 1); }},
        {"scaled mode 5", [&] { drawImage(&dest, nullptr, mode5, dst, scaled, &source, 255, 1); }},
        {"scaled format 5", [&] { drawImage(&dest, nullptr, Normal, dst, scaled, &oddSource, 9, 1); }},
        {"scaled band misses", [&] { drawImage(&dest, &missing, Normal, dst, scaled, &source, 255, 0); }},
        {"scaled outside dest",
         [&] {
             // The rectangle ends at column -1, wholly left of column 0.
             drawImage(&dest, nullptr, Normal, Rect{-20, 0, -1, 9}, scaled, &source, 255, 1);
         }},
        {"transition progress 0",
         [&] {
             // Progress 0 shows none of the incoming image, so the destination cannot change.
             drawTransition(&dest, dst, &source, Point{0, 0}, &mask, Point{0, 0}, 0, 0);
         }},
        {"transition format 5",
         [&] {
             drawTransition(&dest, dst, &oddSource, Point{0, 0}, &mask, Point{0, 0}, 0, 128);
         }},
        {"transition outside incoming",
         [&] {
             // The incoming image is 40 wide; its point at column 40 leaves nothing to read.
             drawTransition(&dest, dst, &source, Point{40, 0}, &mask, Point{0, 0}, 0, 128);
         }},
        {"transition outside mask",
         [&] {
             // The mask is 40 rows high; a mask point at row 40 is past its bottom.
             drawTransition(&dest, dst, &source, Point{0, 0}, &mask, Point{0, 40}, 0, 128);
         }},
        {"copy outside source",
         [&] {
             copyImage(&dest, dst, Point{40, 0}, &source);
         }},
    };
    // No case may change the destination, so one snapshot taken before all cases serves every case
    // on both dispatcher sets.
    const std::vector<unsigned char> before = destPixels.bytes();
    forEachDispatcherSet([&](const char* set) {
        for (const NothingCase& c : cases) {
            // Clearing before each call makes a logged access belong to the case named in the
            // message.
            log.clear();
            c.call();
            EXPECT_TRUE(log.empty()) << c.what << " (" << set << ")";
            EXPECT_EQ(destPixels.bytes(), before) << c.what << " (" << set << ")";
        }
    });
}

// What a drawing call locks: the destination first, then its sources in
// order, released in reverse; an access that throws still releases the rest.
TEST(Entries, LocksInOrderAndReleasesOnFailure) {
    // Images are made inside the body so each dispatcher set starts with fresh wrappers and an
    // empty log.
    forEachDispatcherSet([](const char* set) {
        SCOPED_TRACE(set);
        // A Bgr24 source against a Bgrx32 destination; every call below is expected to lock it, so
        // the entries accept that pair.
        GuardedImage destPixels(20, 20, Bgrx32), sourcePixels(20, 20, Bgr24), maskPixels(20, 20, Gray8);
        AccessLog log;
        RecordingImage dest(&destPixels, &log), source(&sourcePixels, &log), mask(&maskPixels, &log);
        const Rect dst{0, 0, 10, 10};
        using E = AccessEvent;
        log.clear();
        // Progress 100 is between nothing and finished, so all three images are needed and locked.
        drawTransition(&dest, dst, &source, Point{0, 0}, &mask, Point{0, 0}, 10, 100);
        EXPECT_EQ(log.events, (std::vector<E>{{&dest, Access::Lock},
                                              {&source, Access::LockConst},
                                              {&mask, Access::LockConst},
                                              {&mask, Access::UnlockConst},
                                              {&source, Access::UnlockConst},
                                              {&dest, Access::Unlock}}));
        // A blit and a scaled draw each lock only the destination and one source.
        for (const std::function<void()>& call : std::vector<std::function<void()>>{
                 [&] {
                     blitImage(&dest, nullptr, Add, dst, Point{0, 0}, &source, 100);
                 },
                 [&] {
                     // A 3 × 4 source rectangle onto the 10 × 10 dst makes this the scaled path.
                     drawImage(&dest, nullptr, Add, dst, Rect{0, 0, 3, 4}, &source, 100, 1);
                 }}) {
            log.clear();
            call();
            EXPECT_EQ(log.events, (std::vector<E>{{&dest, Access::Lock},
                                                  {&source, Access::LockConst},
                                                  {&source, Access::UnlockConst},
                                                  {&dest, Access::Unlock}}));
            // From here the source's const lock throws std::runtime_error, which EXPECT_THROW
            // below relies on.
            source.throwOn(Access::LockConst);
            log.clear();
            EXPECT_THROW(call(), std::runtime_error);
            // The source never got its lock, so no source unlock is expected; the destination lock
            // taken before it must still be released.
            EXPECT_EQ(log.events, (std::vector<E>{{&dest, Access::Lock}, {&dest, Access::Unlock}}));
            // The fresh wrapper drops the throwing setting before the next call; the lambdas hold
            // source by reference, so they and the expected &source still name this same object.
            source = RecordingImage(&sourcePixels, &log);
        }
    });
}

// A fill is moved by the band's offset, then clipped to the band's clip; the
// clips here cut the moved rectangle on the left, where a fill that forgot the
// horizontal offset would start elsewhere.
TEST(Entries, FillMovesByTheBandThenClipsToIt) {
    // One band, a fill rectangle in screen coordinates, and the rectangle expected to change in
    // the band's image.
    struct BandFillCase {
        DrawBand band;
        Rect dst;     // screen coordinates
        Rect drawn;   // band image coordinates
    };
    // Worked first case: dst {0,100,30,110} moved by (5, -96) is {5,4,35,14}; the clip {7,0,40,16}
    // cuts its left to give {7,4,35,14}. The last case moves {2,3,50,13} by (3, -8) to
    // {5,-5,53,5}, clipped to {11,0,30,5}.
    const BandFillCase cases[] = {
        {{{7, 0, 40, 16}, 5, -96}, {0, 100, 30, 110}, {7, 4, 35, 14}},
        {{{9, 2, 44, 16}, -4, 0}, {6, 0, 41, 9}, {9, 2, 37, 9}},
        {{{3, 0, 48, 11}, 0, -16}, {-5, 12, 21, 40}, {3, 0, 21, 11}},
        {{{11, 0, 30, 16}, 3, -8}, {2, 3, 50, 13}, {11, 0, 30, 5}},
    };
    const Color colour{Rgb, 200, 30, 90, 0};
    // The generator seeds both the layout alignment of each image and its random fill, so the
    // cases run over varied row alignments.
    CaseGenerator generator(7502);
    for (const BandFillCase& c : cases) {
        // At 48 × 16 the image holds every band clip in the table, so the expected rectangles are
        // cut only by the clips.
        GuardedImage dest(48, 16, Bgrx32, GuardedLayout{0, 0, generator.alignment()});
        dest.fillRandom(generator.rng());
        // The expected grid is built from the starting pixels before the fill runs, with every
        // pixel inside c.drawn given the Add rule with the fill colour.
        const PixelGrid want = expectDraw(dest, c.drawn, PixelRule{Add, 201, false},
                                          [&](int, int) { return Sample{colour.toPixel(), 255}; });
        fillRect(&dest, &c.band, Add, c.dst, colour, 200);
        // The message names the offset, since that is what tells the cases apart.
        EXPECT_TRUE(matches(dest, want)) << "offset (" << c.band.offsetX << ", " << c.band.offsetY << ")";
    }
}

// Rectangles, points, pens and band offsets near the 32-bit limits, through
// every entry. A call draws what the rectangle rule gives when its moves are
// taken exactly, shown by an equivalent call with small coordinates, or
// nothing; and it never reads or writes outside an image (the guard pages and
// the sanitizer build watch that).
TEST(Entries, CoordinatesNearThe32BitLimitsDrawTheRuleOrNothing) {
    constexpr int32_t kMax = INT32_MAX;
    constexpr int32_t kMin = INT32_MIN;
    // Source and mask share this layout, so both have the same spare bytes and guard page
    // placement.
    const GuardedLayout sourceLayout{0, kSourceSpare, -1};
    GuardedImage source(16, 4, Bgrx32, sourceLayout), mask(16, 4, Gray8, sourceLayout);
    std::mt19937 rng(7503);
    source.fillRandom(rng);
    mask.fillRandom(rng);
    // A 6 × 3 coverage with random levels, shared by every glyph the lambda makes.
    auto coverage = std::make_shared<GuardedImage>(6, 3, Gray8, GuardedLayout{0, kGlyphCoverageSpare, -1});
    coverage->fillRandom(rng);
    // originX and originY default to 0, so most glyphs sit exactly at the pen.
    const auto glyphAdvancing = [&](int32_t advanceX, int32_t originX = 0, int32_t originY = 0) {
        GlyphData glyph;
        glyph.coverage = coverage;
        glyph.originX = originX;
        glyph.originY = originY;
        glyph.advanceX = advanceX;
        return glyph;
    };
    // The pen passes the 32-bit limits and comes back to -3 for the last glyph.
    const GlyphData wrappingRun[] = {glyphAdvancing(kMax), glyphAdvancing(kMin), glyphAdvancing(kMin),
                                     glyphAdvancing(0)};
    // Taken exactly, the wrapping run's pens are kMax - 1, then 2^32 - 3, then 2^31 - 3, then -3;
    // only the last glyph lands on the 24-wide image, at columns -3..2, which is what this
    // one-glyph run draws.
    const GlyphData lastOfRun[] = {glyphAdvancing(0)};
    // An origin of kMin in both directions; with the pen also at (kMin, kMin) the case expects
    // nothing drawn.
    const GlyphData farOrigin[] = {glyphAdvancing(0, kMin, kMin)};
    const Color colour{Rgb, 30, 200, 90, 0};
    // Left and top at kMin, right and bottom at kMax: the widest rectangle 32-bit coordinates can
    // hold.
    const Rect everything{kMin, kMin, kMax, kMax};
    // Its width kMax - kMin is 2^32 - 1, which does not fit a signed 32-bit width.
    const Rect wide{kMin, 0, kMax, 6};
    const DrawBand plain{Rect{0, 0, 24, 6}, 0, 0};
    // Moving x = kMax - 10 right by 20 gives kMax + 10 exactly, past the 32-bit limit.
    const DrawBand pastRight{Rect{0, 0, 24, 6}, 20, 0};
    // A move of -5 takes kMin below the 32-bit limit.
    const DrawBand pastLeft{Rect{0, 0, 24, 6}, -5, 0};
    // Rows move by -100 as well, so the cases' rows 100..106 land on rows 0..6.
    const DrawBand fromFarRight{Rect{3, 0, 24, 6}, kMin + 21, -100};   // screen column kMax - 20 to column 0
    // The same clip as fromFarRight with no move, for the small-coordinate equivalents.
    const DrawBand clippedAt3{Rect{3, 0, 24, 6}, 0, 0};
    const DrawBand textBand{Rect{0, 0, 24, 6}, kMin + 13, -50};         // screen column kMax - 10 to column 2

    // Draws: the call must match its equivalent, which must change something. Nothing: bytes stay
    // the same. DrawsOrNothing: either is accepted. StaysInside: only the guard pages and the
    // sanitizer judge the call.
    enum class Outcome { Draws, Nothing, DrawsOrNothing, StaysInside };
    using Call = std::function<void(IImage*)>;
    // A labelled call on the destination, the outcome it must give, and for drawing outcomes a
    // call with small coordinates that draws the same.
    struct LimitCase {
        const char* what;
        Call call;
        Outcome outcome;
        Call equivalent;   // for Draws and DrawsOrNothing
    };
    const LimitCase cases[] = {
        {"fill everything", [&](IImage* d) { fillRect(d, nullptr, Add, everything, colour, 200); }, Outcome::Draws,
         [&](IImage* d) { fillRect(d, nullptr, Add, Rect{0, 0, 24, 6}, colour, 200); }},
        {"fill moved past the right limit",
         [&](IImage* d) { fillRect(d, &pastRight, Add, Rect{kMax - 10, 0, kMax, 6}, colour, 200); }, Outcome::Nothing,
         nullptr},
        {"fill moved below the left limit",
         [&](IImage* d) { fillRect(d, &pastLeft, Add, wide, colour, 200); }, Outcome::DrawsOrNothing,
         [&](IImage* d) { fillRect(d, nullptr, Add, Rect{0, 0, 24, 6}, colour, 200); }},
        {"fill moved from the far right",
         [&](IImage* d) { fillRect(d, &fromFarRight, Add, Rect{kMax - 20, 100, kMax - 10, 106}, colour, 200); },
         Outcome::Draws, [&](IImage* d) { fillRect(d, &clippedAt3, Add, Rect{0, 0, 10, 6}, colour, 200); }},

        {"text pen around the limits",
         [&](IImage* d) { drawText(d, nullptr, Subtract, Point{kMax - 1, 0}, wrappingRun, 4, colour, 180); },
         Outcome::Draws, [&](IImage* d) { drawText(d, nullptr, Subtract, Point{-3, 0}, lastOfRun, 1, colour, 180); }},
        {"text band from the far right",
         [&](IImage* d) { drawText(d, &textBand, Normal, Point{kMax - 10, 51}, lastOfRun, 1, colour, 255); },
         Outcome::Draws, [&](IImage* d) { drawText(d, &plain, Normal, Point{2, 1}, lastOfRun, 1, colour, 255); }},
        {"text origin at the limit",
         [&](IImage* d) { drawText(d, nullptr, Normal, Point{kMin, kMin}, farOrigin, 1, colour, 255); },
         Outcome::Nothing, nullptr},
        {"text moved past the right limit",
         [&](IImage* d) { drawText(d, &pastRight, Normal, Point{kMax - 4, 0}, lastOfRun, 1, colour, 255); },
         Outcome::Nothing, nullptr},

        {"blit wider than 2^31 - 1",
         [&](IImage* d) { blitImage(d, nullptr, Add, wide, Point{0, 0}, &source, 200); }, Outcome::Nothing, nullptr},
        {"blit wide, source point at its left edge",
         [&](IImage* d) { blitImage(d, nullptr, Add, Rect{kMin + 10, 0, 8, 6}, Point{kMin + 10, 0}, &source, 200); },
         Outcome::Draws, [&](IImage* d) { blitImage(d, nullptr, Add, Rect{0, 0, 8, 6}, Point{0, 0}, &source, 200); }},
        {"blit everything",
         [&](IImage* d) { blitImage(d, nullptr, Multiply, everything, Point{kMin + 3, kMin + 1}, &source, 77); },
         Outcome::Draws,
         [&](IImage* d) { blitImage(d, nullptr, Multiply, Rect{-3, -1, 13, 3}, Point{0, 0}, &source, 77); }},
        {"blit source point at the right limit",
         [&](IImage* d) { blitImage(d, nullptr, Add, Rect{-5, 0, kMax, 6}, Point{kMax - 3, 0}, &source, 255); },
         Outcome::Nothing, nullptr},
        {"blit source point at the left limit",
         [&](IImage* d) { blitImage(d, nullptr, Add, Rect{5, 1, 15, 6}, Point{kMin + 2, 0}, &source, 255); },
         Outcome::Nothing, nullptr},
        {"blit far right, source point at the left limit",
         [&](IImage* d) { blitImage(d, nullptr, Add, Rect{kMax - 20, 0, kMax, 6}, Point{kMin, 0}, &source, 255); },
         Outcome::Nothing, nullptr},
        {"blit moved past the right limit",
         [&](IImage* d) { blitImage(d, &pastRight, Add, Rect{kMax - 10, 0, kMax, 6}, Point{0, 0}, &source, 255); },
         Outcome::Nothing, nullptr},
        {"blit moved below the left limit",
         [&](IImage* d) { blitImage(d, &pastLeft, Add, Rect{kMin, 0, 10, 6}, Point{0, 0}, &source, 255); },
         Outcome::Nothing, nullptr},
        {"blit moved from the far right",
         [&](IImage* d) {
             // Moved exactly, {kMax - 20, 100, kMax, 106} becomes {0, 0, 20, 6}; the clip starts
             // at column 3, leaving columns 3..20 as in the clippedAt3 equivalent.
             blitImage(d, &fromFarRight, Add, Rect{kMax - 20, 100, kMax, 106}, Point{0, 0}, &source, 140);
         },
         Outcome::Draws,
         [&](IImage* d) { blitImage(d, &clippedAt3, Add, Rect{0, 0, 20, 6}, Point{0, 0}, &source, 140); }},
        {"blit moved from the far right, source point at the left limit",
         [&](IImage* d) {
             // The same clipped columns would read source columns from kMin + 8 on, all far left
             // of the 16-wide source's column 0, so nothing is drawn.
             blitImage(d, &fromFarRight, Add, Rect{kMax - 20, 100, kMax, 106}, Point{kMin + 5, 0}, &source, 140);
         },
         Outcome::Nothing, nullptr},

        {"same-size image wider than 2^31 - 1",
         [&](IImage* d) { drawImage(d, nullptr, Normal, wide, wide, &source, 255, 1); }, Outcome::Draws,
         [&](IImage* d) { blitImage(d, nullptr, Normal, Rect{0, 0, 16, 4}, Point{0, 0}, &source, 255); }},
        {"scaled image wider than 2^31 - 1",
         [&](IImage* d) { drawImage(d, nullptr, Add, wide, Rect{0, 0, 3, 2}, &source, 255, 1); },
         Outcome::StaysInside, nullptr},
        {"scaled image over everything",
         [&](IImage* d) { drawImage(d, nullptr, Normal, everything, Rect{1, 1, 16, 4}, &source, 99, 0); },
         Outcome::StaysInside, nullptr},
        {"scaled image moved below the left limit",
         [&](IImage* d) { drawImage(d, &pastLeft, Add, wide, Rect{0, 0, 3, 2}, &source, 255, 1); },
         Outcome::StaysInside, nullptr},
        {"scaled image moved past the right limit",
         [&](IImage* d) {
             // Moved exactly the rectangle starts at kMax + 10, past the 32-bit limit, so the
             // scaled draw has no pixel to change.
             drawImage(d, &pastRight, Add, Rect{kMax - 10, 0, kMax, 6}, Rect{0, 0, 3, 2}, &source, 255, 1);
         },
         Outcome::Nothing, nullptr},

        {"copy wider than 2^31 - 1", [&](IImage* d) { copyImage(d, wide, Point{0, 0}, &source); }, Outcome::Nothing,
         nullptr},
        {"copy everything", [&](IImage* d) { copyImage(d, everything, Point{kMin + 3, kMin + 1}, &source); },
         Outcome::Draws, [&](IImage* d) { copyImage(d, Rect{-3, -1, 13, 3}, Point{0, 0}, &source); }},
        {"copy source point at the left limit",
         [&](IImage* d) { copyImage(d, Rect{5, 1, 15, 6}, Point{kMin + 2, 0}, &source); }, Outcome::Nothing, nullptr},

        {"finished transition wider than 2^31 - 1",
         [&](IImage* d) { drawTransition(d, wide, &source, Point{0, 0}, &mask, Point{0, 0}, 30, 255); },
         Outcome::Nothing, nullptr},
        {"finished transition over everything",
         [&](IImage* d) {
             // Progress 255 is a finished transition, drawn like a full-opacity Normal blit; dest
             // column kMin takes source column kMin + 3, so source column 0 falls at dest column
             // -3 and the 16 × 4 source covers {-3, -1, 13, 3}.
             drawTransition(d, everything, &source, Point{kMin + 3, kMin + 1}, &mask, Point{0, 0}, 30, 255);
         },
         Outcome::Draws,
         [&](IImage* d) { blitImage(d, nullptr, Normal, Rect{-3, -1, 13, 3}, Point{0, 0}, &source, 255); }},
        {"transition wider than 2^31 - 1",
         [&](IImage* d) { drawTransition(d, wide, &source, Point{0, 0}, &mask, Point{0, 0}, 30, 128); },
         Outcome::Nothing, nullptr},
        {"transition over everything",
         [&](IImage* d) {
             // Dest column kMin takes mask column kMin + 2 and dest row kMin takes mask row kMin,
             // so dest (-3, -1) meets mask (-1, -1), the mask point of the equivalent.
             drawTransition(d, everything, &source, Point{kMin + 3, kMin + 1}, &mask, Point{kMin + 2, kMin}, 30, 128);
         },
         Outcome::Draws,
         [&](IImage* d) {
             // The mask's column -1 and row -1 lie outside it, so the equivalent is itself clipped
             // by the mask.
             drawTransition(d, Rect{-3, -1, 13, 3}, &source, Point{0, 0}, &mask, Point{-1, -1}, 30, 128);
         }},
        {"transition mask point at the right limit",
         [&](IImage* d) {
             // The 15 dest columns would read mask columns kMax..kMax + 14, none inside the
             // 16-wide mask.
             drawTransition(d, Rect{-5, 0, 10, 6}, &source, Point{0, 0}, &mask, Point{kMax, 0}, 30, 128);
         },
         Outcome::Nothing, nullptr},
    };

    forEachDispatcherSet([&](const char* set) {
        for (const LimitCase& c : cases) {
            // A 24 × 6 destination matches the bands' clips; fresh images per case keep one case's
            // drawing out of the next.
            GuardedImage drawn(24, 6, Bgrx32, GuardedLayout{0, 0, 4});
            GuardedImage want(24, 6, Bgrx32, GuardedLayout{0, 0, 4});
            drawn.fillRandom(rng);
            // Both images start with the same bytes, so any difference comes only from the two
            // calls.
            std::copy(drawn.data(), drawn.data() + drawn.readableSize(), want.data());
            const std::vector<unsigned char> before = drawn.bytes();
            c.call(&drawn);
            if (c.equivalent) c.equivalent(&want);
            switch (c.outcome) {
                case Outcome::Draws:
                    // A Draws case whose equivalent changes nothing would pass against an
                    // untouched image, so the equivalent must change something.
                    EXPECT_NE(want.bytes(), before) << c.what << " (" << set << "): the equivalent draws nothing";
                    // capture takes want's pixels as the expected grid for the drawn image.
                    EXPECT_TRUE(matches(drawn, capture(want))) << c.what << " (" << set << ")";
                    break;
                case Outcome::Nothing: EXPECT_EQ(drawn.bytes(), before) << c.what << " (" << set << ")"; break;
                case Outcome::DrawsOrNothing:
                    // Either no change at all or exactly the equivalent's result; anything else
                    // fails.
                    EXPECT_TRUE(drawn.bytes() == before || matches(drawn, capture(want)))
                        << c.what << " (" << set << ")";
                    break;
                // No pixel check: the case passes as long as no access leaves an image.
                case Outcome::StaysInside: break;
            }
        }
    });
}

// The scaled kernels hold source coordinates below 65536, so a source
// rectangle may end at 65536 as long as it is narrower than 65536.
TEST(Entries, ScaledSourceMayEndAtCoordinate65536) {
    // 65536 columns, so the last source column is 65535; row 0 holds each column's own index and
    // row 1 one constant colour.
    GuardedImage source(65536, 2, Bgrx32, GuardedLayout{0, kSourceSpare, -1});
    for (int x = 0; x < 65536; ++x) {
        // Column x stores the value x, so a drawn pixel's colour bytes tell which source column it
        // was read from.
        source.setPixel32(x, 0, static_cast<uint32_t>(x));
        source.setPixel32(x, 1, 0x00ABCDEFu);
    }
    forEachDispatcherSet([&](const char* set) {
        // A fresh destination per dispatcher set keeps the second set's check independent of the
        // first.
        GuardedImage dest(4, 2, Bgrx32);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 4; ++x) dest.setPixel32(x, y, 0x00111111);
        }
        // Six source columns onto three: every second one, the last read being 65534.
        drawImage(&dest, nullptr, Normal, Rect{0, 0, 3, 1}, Rect{65530, 0, 65536, 1}, &source, 255, 0);
        // Every second source column from 65530: dest columns 0, 1 and 2 get 65530, 65532 and
        // 65534.
        for (int x = 0; x < 3; ++x) EXPECT_EQ(dest.pixel32(x, 0) & kColorBytes, 65530u + 2 * x) << set << " " << x;
        // The dst ends at column 3, so that column must keep its starting colour.
        EXPECT_EQ(dest.pixel32(3, 0) & kColorBytes, 0x00111111u) << set;
        // A source rectangle 65536 wide does not fit the 16.16 steps: nothing.
        drawImage(&dest, nullptr, Normal, Rect{0, 1, 3, 2}, Rect{0, 0, 65536, 1}, &source, 255, 0);
        // The whole of row 1 keeps its colour, showing the 65536-wide call drew nothing at all.
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dest.pixel32(x, 1) & kColorBytes, 0x00111111u) << set << " " << x;
    });
}

// A destination whose rows are shorter than its 32-bit pixels could be
// written past its buffer by the last rows: no entry draws into it.
TEST(Entries, DestinationsWithRowsShorterThanTheirPixelsAreNotDrawn) {
    const GuardedLayout sourceLayout{0, kSourceSpare, -1};
    // Two-row source and mask, as large as the 10 × 2 destination.
    GuardedImage source(10, 2, Bgrx32, sourceLayout), mask(10, 2, Gray8, sourceLayout);
    std::mt19937 rng(7504);
    source.fillRandom(rng);
    mask.fillRandom(rng);
    auto coverage = std::make_shared<GuardedImage>(10, 2, Gray8, GuardedLayout{0, kGlyphCoverageSpare, -1});
    // Full coverage, so the text call would change pixels if it drew.
    std::fill(coverage->data(), coverage->data() + coverage->readableSize(), 255);
    GlyphData glyph;
    glyph.coverage = coverage;
    // The dst covers the whole destination, so any call that drew would reach the last rows.
    const Rect dst{0, 0, 10, 2};
    const Color white{Rgb, 255, 255, 255, 0};
    const std::function<void(IImage*)> calls[] = {
        [&](IImage* d) { fillRect(d, nullptr, Normal, dst, white, 255); },
        [&](IImage* d) { drawText(d, nullptr, Normal, Point{0, 0}, &glyph, 1, white, 255); },
        [&](IImage* d) { blitImage(d, nullptr, Normal, dst, Point{0, 0}, &source, 255); },
        [&](IImage* d) { drawImage(d, nullptr, Normal, dst, Rect{0, 0, 5, 1}, &source, 255, 1); },
        [&](IImage* d) { copyImage(d, dst, Point{0, 0}, &source); },
        [&](IImage* d) { drawTransition(d, dst, &source, Point{0, 0}, &mask, Point{0, 0}, 0, 128); },
    };
    forEachDispatcherSet([&](const char* set) {
        for (size_t i = 0; i != std::size(calls); ++i) {
            // Pitch 10 for 10 pixels: 20 bytes in all, ending at the guard page.
            GuardedImage dest(10, 2, Bgrx32, GuardedLayout{10, 0, -1});
            dest.fillRandom(rng);
            const std::vector<unsigned char> before = dest.bytes();
            calls[i](&dest);
            // The message names the call by its index in calls.
            EXPECT_EQ(dest.bytes(), before) << "call " << i << " (" << set << ")";
        }
    });
}

}  // namespace
}  // namespace tavrin
