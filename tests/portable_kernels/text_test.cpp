// Text runs through the drawText entry, the portable glyph step and kernels.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cases.h"
#include "image/font.h"
#include "kernels/entries.h"

namespace tavrin {
namespace {

using namespace kit;
using namespace portable_test;

// Gray8 coverage filled with random levels; three times in ten each row is padded past the width
// by 1 to 5 bytes.
std::shared_ptr<GuardedImage> coverageImage(CaseGenerator& cases, int width, int height) {
    GuardedLayout layout;   // no spare bytes: the last coverage byte ends the buffer
    if (cases.chance(30)) layout.pitch = width + cases.uniform(1, 5);
    auto image = std::make_shared<GuardedImage>(width, height, Gray8, layout);
    image->fillRandom(cases.rng());
    return image;
}

// Origins and advances are small, some negative, and widths come from all nine row widths.
std::vector<GlyphData> randomRun(CaseGenerator& cases, int count) {
    std::vector<GlyphData> glyphs;
    for (int i = 0; i < count; ++i) {
        GlyphData glyph;
        glyph.originX = cases.uniform(-3, 3);
        glyph.originY = cases.uniform(-4, 6);
        glyph.advanceX = cases.uniform(0, 12);
        glyph.advanceY = cases.uniform(-1, 1);
        // About one glyph in seven has no coverage but still advances the pen.
        if (!cases.chance(15)) {
            glyph.coverage = coverageImage(cases, kRowWidths[cases.uniform(0, 8)], cases.uniform(1, 5));
        }
        glyphs.push_back(glyph);
    }
    return glyphs;
}

// The run written per pixel: each glyph's coverage pixel (cx, cy) lands on
// screen pixel (pen + origin + (cx, cy)), which the band moves into its image.
void referenceRun(PixelGrid& grid, const DrawBand* band, BlendMode mode, Point pen,
                  const std::vector<GlyphData>& glyphs, const Color& color, uint8_t opacity) {
    // A zero weight, or a mode numbered above 4, leaves the grid unchanged.
    const int weight = static_cast<int>(alpha256(opacity));
    if (weight == 0 || static_cast<uint32_t>(mode) > 4) return;
    // The third field is true, so each coverage byte weighs the colour.
    const PixelRule rule{mode, weight, true};
    // The colour's alpha is never read; the colour is drawn through its pixel alone.
    const uint32_t s = color.toPixel();
    for (const GlyphData& glyph : glyphs) {
        // The position is taken from the pen before the advance, so a glyph's own advance moves
        // only the glyphs after it.
        const Point at{pen.x + glyph.originX, pen.y + glyph.originY};
        pen.x += glyph.advanceX;
        pen.y += glyph.advanceY;
        if (!glyph.coverage) continue;
        const auto* coverage = static_cast<const GuardedImage*>(glyph.coverage.get());
        for (int cy = 0; cy < coverage->getHeight(); ++cy) {
            for (int cx = 0; cx < coverage->getWidth(); ++cx) {
                int x = at.x + cx;
                int y = at.y + cy;
                // The band offset comes first, then the band clip in band coordinates, then the
                // image bounds. A pixel that fails any of them is skipped, not clamped.
                if (band != nullptr) {
                    x += band->offsetX;
                    y += band->offsetY;
                    if (x < band->clip.left || x >= band->clip.right || y < band->clip.top || y >= band->clip.bottom)
                        continue;
                }
                if (x < 0 || y < 0 || x >= grid.width || y >= grid.height) continue;
                grid.at(x, y) = referencePixel(rule, grid.at(x, y), s, *coverage->at(cx, cy), Form::Scalar);
            }
        }
    }
}

TEST(PortableText, RunsEqualThePerPixelLoop) {
    CaseGenerator cases(7101);
    for (int i = 0; i < 300; ++i) {
        DestinationCase target = cases.destination(30, 12);
        // Runs of 0 to 6 glyphs, the empty run included.
        const std::vector<GlyphData> glyphs = randomRun(cases, cases.uniform(0, 6));
        const Point pen{target.rect.left, target.rect.top + 2};
        const BlendMode mode = cases.mode();
        const uint8_t opacity = cases.opacity();
        const Color color{Rgba, static_cast<uint8_t>(cases.uniform(0, 255)),
                          static_cast<uint8_t>(cases.uniform(0, 255)), static_cast<uint8_t>(cases.uniform(0, 255)),
                          cases.weightByte()};
        // The clip is inset by up to five columns on each side and three rows at the top, with
        // offsets of -2 to 2 across and -4 to 4 down.
        const DrawBand band{Rect{cases.uniform(0, 5), cases.uniform(0, 3),
                                 target.image->getWidth() - cases.uniform(0, 5), target.image->getHeight()},
                            cases.uniform(-2, 2), cases.uniform(-4, 4)};
        const DrawBand* maybeBand = cases.chance(50) ? &band : nullptr;
        PixelGrid expected = capture(*target.image);
        referenceRun(expected, maybeBand, mode, pen, glyphs, color, opacity);
        drawText(target.image.get(), maybeBand, mode, pen, glyphs.data(), static_cast<uint32_t>(glyphs.size()), color,
                 opacity);
        ASSERT_TRUE(matches(*target.image, expected)) << "case " << i;
    }
}

// Draws the run once unsplit, then in 7-row bands whose clip starts at spanLeft. Pixels left of
// spanLeft must keep their starting colour and the rest must equal the unsplit draw.
TEST(PortableText, RunSplitOverBandsEqualsTheUnsplitRun) {
    CaseGenerator cases(7102);
    const int width = 60, height = 40, bandHeight = 7;
    for (int i = 0; i < 40; ++i) {
        const std::vector<GlyphData> glyphs = randomRun(cases, 8);
        const BlendMode mode = cases.mode();
        const uint8_t opacity = cases.opacity();
        // An Rgb colour with alpha byte 0 still draws, since a run ignores colour alpha.
        const Color color{Rgb, 250, 30, 90, 0};
        const Point pen{cases.uniform(-4, 10), cases.uniform(-3, 30)};
        GuardedImage whole(width, height, Bgrx32);
        whole.fillRandom(cases.rng());
        const PixelGrid before = capture(whole);
        drawText(&whole, nullptr, mode, pen, glyphs.data(), 8, color, opacity);
        for (int top = 0; top < height; top += bandHeight) {
            // A height of 40 leaves a last band of 5 rows.
            const int rows = std::min(bandHeight, height - top);
            GuardedImage bandImage(width, rows, Bgrx32);
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < width; ++x) bandImage.setPixel32(x, y, before.at(x, top + y));
            }
            // A dirty span narrower than the band image, as the screen's drawer makes them.
            const int spanLeft = cases.uniform(0, 10);
            const DrawBand band{Rect{spanLeft, 0, width, rows}, 0, -top};
            drawText(&bandImage, &band, mode, pen, glyphs.data(), 8, color, opacity);
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < width; ++x) {
                    const uint32_t want = x < spanLeft ? before.at(x, top + y) : whole.pixel32(x, top + y);
                    ASSERT_EQ(bandImage.pixel32(x, y) & kColorBytes, want & kColorBytes)
                        << "case " << i << " band " << top << " at " << x << ", " << y;
                }
            }
        }
    }
}

TEST(PortableText, BlankAndClippedGlyphsStillAdvanceThePen) {
    // Two fully covered pixels, shared by both inked glyphs.
    auto ink = std::make_shared<GuardedImage>(2, 1, Gray8);
    *ink->at(0, 0) = 255;
    *ink->at(1, 0) = 255;
    GlyphData blank;
    blank.advanceX = 5;
    GlyphData outside;   // lies above the band: drawn nowhere
    outside.coverage = ink;
    // Pen row 1 minus 20 puts this glyph at row -19, above the band, yet its advance of 3 across
    // and 1 down still applies.
    outside.originY = -20;
    outside.advanceX = 3;
    outside.advanceY = 1;
    GlyphData inked;
    inked.coverage = ink;
    inked.advanceX = 2;
    const std::vector<GlyphData> run{blank, outside, inked};
    GuardedImage dest(20, 4, Bgrx32);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 20; ++x) dest.setPixel32(x, y, 0);
    }
    const DrawBand band{Rect{0, 0, 20, 4}, 0, 0};
    drawText(&dest, &band, Normal, Point{1, 1}, run.data(), 3, Color{Gray, 200, 0, 0, 0}, 255);
    // Pen 1 + 5 + 3 = 9, row 1 + 1 = 2.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 20; ++x) {
            // Only the last glyph's two pixels, (9, 2) and (10, 2), may change.
            const bool drawn = y == 2 && (x == 9 || x == 10);
            EXPECT_EQ(dest.pixel32(x, y) & kColorBytes, drawn ? rgb(200, 200, 200) : 0u) << x << ", " << y;
        }
    }
}

// a and b differ only in the colour's alpha, 0 against 255, and must match. c has kind 7 and alpha
// 9 and must match plain black.
TEST(PortableText, ColourAlphaIsIgnoredAndKind7IsBlack) {
    CaseGenerator cases(7103);
    const std::vector<GlyphData> glyphs = randomRun(cases, 5);
    for (BlendMode mode : kModes) {
        GuardedImage a(40, 12, Bgrx32), b(40, 12, Bgrx32), c(40, 12, Bgrx32), black(40, 12, Bgrx32);
        a.fillRandom(cases.rng());
        const std::vector<unsigned char> start = a.bytes();
        // All four images start from a's random bytes.
        for (GuardedImage* image : {&b, &c, &black}) std::copy(start.begin(), start.end(), image->data());
        drawText(&a, nullptr, mode, Point{2, 3}, glyphs.data(), 5, Color{Rgba, 10, 200, 90, 0}, 200);
        drawText(&b, nullptr, mode, Point{2, 3}, glyphs.data(), 5, Color{Rgba, 10, 200, 90, 255}, 200);
        drawText(&c, nullptr, mode, Point{2, 3}, glyphs.data(), 5, Color{static_cast<ColorKind>(7), 10, 200, 90, 9},
                 200);
        drawText(&black, nullptr, mode, Point{2, 3}, glyphs.data(), 5, Color{Rgb, 0, 0, 0, 0}, 200);
        EXPECT_TRUE(matches(a, capture(b))) << mode;
        EXPECT_TRUE(matches(c, capture(black))) << mode;
    }
}

}  // namespace
}  // namespace tavrin
