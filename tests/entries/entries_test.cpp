// Every entry through the real dispatchers of the kernel set: calls that
// cannot change a pixel lock nothing and change nothing, and drawing calls
// lock in order. The SIMD set runs each case on both of its instruction sets.
#include "kernels/entries.h"

#include <gtest/gtest.h>

#include <functional>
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
    const auto saved = g_hasSsse3;
    if (saved) body("ssse3");
    g_hasSsse3 = 0;
    body("sse2");
    g_hasSsse3 = saved;
#else
    body("scalar");
#endif
}

TEST(Entries, CallsThatCannotDrawLockNothing) {
    GuardedImage destPixels(40, 40, Bgrx32), sourcePixels(40, 40, Bgrx32), maskPixels(40, 40, Gray8);
    std::mt19937 rng(7501);
    destPixels.fillRandom(rng);
    sourcePixels.fillRandom(rng);
    maskPixels.fillRandom(rng);
    AccessLog log;
    RecordingImage dest(&destPixels, &log), source(&sourcePixels, &log), mask(&maskPixels, &log);
    RecordingImage oddSource(&sourcePixels, &log);
    oddSource.reportFormat(static_cast<PixelFormat>(5));
    auto coverage = std::make_shared<GuardedImage>(9, 9, Gray8);
    std::fill(coverage->data(), coverage->data() + coverage->readableSize(), 255);
    GlyphData glyph;
    glyph.coverage = coverage;
    glyph.advanceX = 9;
    const GlyphData run[] = {glyph, glyph};

    const DrawBand missing{Rect{0, 0, 40, 8}, 0, -20};  // moves rows 0..10 to -20..-10
    const Rect dst{2, 0, 30, 10};
    const Rect scaled{0, 0, 5, 5};
    const Color white{Rgb, 255, 255, 255, 0};
    const BlendMode mode5 = static_cast<BlendMode>(5);
    const BlendMode modeMinus1 = static_cast<BlendMode>(-1);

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
             blitImage(&dest, nullptr, Normal, dst, Point{0, 0}, &oddSource, 255);
         }},
        {"blit band misses",
         [&] {
             blitImage(&dest, &missing, Normal, dst, Point{0, 0}, &source, 255);
         }},
        {"blit outside source",
         [&] {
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
             drawImage(&dest, nullptr, Normal, Rect{-20, 0, -1, 9}, scaled, &source, 255, 1);
         }},
        {"transition progress 0",
         [&] {
             drawTransition(&dest, dst, &source, Point{0, 0}, &mask, Point{0, 0}, 0, 0);
         }},
        {"transition format 5",
         [&] {
             drawTransition(&dest, dst, &oddSource, Point{0, 0}, &mask, Point{0, 0}, 0, 128);
         }},
        {"transition outside incoming",
         [&] {
             drawTransition(&dest, dst, &source, Point{40, 0}, &mask, Point{0, 0}, 0, 128);
         }},
        {"transition outside mask",
         [&] {
             drawTransition(&dest, dst, &source, Point{0, 0}, &mask, Point{0, 40}, 0, 128);
         }},
        {"copy outside source",
         [&] {
             copyImage(&dest, dst, Point{40, 0}, &source);
         }},
    };
    const std::vector<unsigned char> before = destPixels.bytes();
    forEachDispatcherSet([&](const char* set) {
        for (const NothingCase& c : cases) {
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
    forEachDispatcherSet([](const char* set) {
        SCOPED_TRACE(set);
        GuardedImage destPixels(20, 20, Bgrx32), sourcePixels(20, 20, Bgr24), maskPixels(20, 20, Gray8);
        AccessLog log;
        RecordingImage dest(&destPixels, &log), source(&sourcePixels, &log), mask(&maskPixels, &log);
        const Rect dst{0, 0, 10, 10};
        using E = AccessEvent;
        log.clear();
        drawTransition(&dest, dst, &source, Point{0, 0}, &mask, Point{0, 0}, 10, 100);
        EXPECT_EQ(log.events, (std::vector<E>{{&dest, Access::Lock},
                                              {&source, Access::LockConst},
                                              {&mask, Access::LockConst},
                                              {&mask, Access::UnlockConst},
                                              {&source, Access::UnlockConst},
                                              {&dest, Access::Unlock}}));
        for (const std::function<void()>& call : std::vector<std::function<void()>>{
                 [&] {
                     blitImage(&dest, nullptr, Add, dst, Point{0, 0}, &source, 100);
                 },
                 [&] {
                     drawImage(&dest, nullptr, Add, dst, Rect{0, 0, 3, 4}, &source, 100, 1);
                 }}) {
            log.clear();
            call();
            EXPECT_EQ(log.events, (std::vector<E>{{&dest, Access::Lock},
                                                  {&source, Access::LockConst},
                                                  {&source, Access::UnlockConst},
                                                  {&dest, Access::Unlock}}));
            source.throwOn(Access::LockConst);
            log.clear();
            EXPECT_THROW(call(), std::runtime_error);
            EXPECT_EQ(log.events, (std::vector<E>{{&dest, Access::Lock}, {&dest, Access::Unlock}}));
            source = RecordingImage(&sourcePixels, &log);
        }
    });
}

// A fill is moved by the band's offset, then clipped to the band's clip; the
// clips here cut the moved rectangle on the left, where a fill that forgot the
// horizontal offset would start elsewhere.
TEST(Entries, FillMovesByTheBandThenClipsToIt) {
    struct BandFillCase {
        DrawBand band;
        Rect dst;     // screen coordinates
        Rect drawn;   // band image coordinates
    };
    const BandFillCase cases[] = {
        {{{7, 0, 40, 16}, 5, -96}, {0, 100, 30, 110}, {7, 4, 35, 14}},
        {{{9, 2, 44, 16}, -4, 0}, {6, 0, 41, 9}, {9, 2, 37, 9}},
        {{{3, 0, 48, 11}, 0, -16}, {-5, 12, 21, 40}, {3, 0, 21, 11}},
        {{{11, 0, 30, 16}, 3, -8}, {2, 3, 50, 13}, {11, 0, 30, 5}},
    };
    const Color colour{Rgb, 200, 30, 90, 0};
    CaseGenerator generator(7502);
    for (const BandFillCase& c : cases) {
        GuardedImage dest(48, 16, Bgrx32, GuardedLayout{0, 0, generator.alignment()});
        dest.fillRandom(generator.rng());
        const PixelGrid want = expectDraw(dest, c.drawn, PixelRule{Add, 201, false},
                                          [&](int, int) { return Sample{colour.toPixel(), 255}; });
        fillRect(&dest, &c.band, Add, c.dst, colour, 200);
        EXPECT_TRUE(matches(dest, want)) << "offset (" << c.band.offsetX << ", " << c.band.offsetY << ")";
    }
}

}  // namespace
}  // namespace tavrin
