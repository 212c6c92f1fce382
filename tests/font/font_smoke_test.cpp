// The font on whatever Japanese-capable face the system offers.
#include "image/font.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavrin {
namespace {

// Scans each row of the glyph's Gray8 coverage up to the image width, stepping by the pitch so any
// row padding is skipped. It returns the largest byte found and holds the lock for the whole scan.
// The caller must pass a glyph whose coverage is not null.
int highestCoverage(const GlyphData& glyph) {
    IImage* image = glyph.coverage.get();
    ImageConstLock lock(image);
    int highest = 0;
    for (int y = 0; y < image->getHeight(); ++y) {
        const unsigned char* row = lock.data + y * image->getPitch();
        highest = std::max<int>(highest, *std::max_element(row, row + image->getWidth()));
    }
    return highest;
}

TEST(FontSmokeTest, PrintableAsciiRasterisesIntoTheLine) {
    Font font;
    for (unsigned code = 0x20; code <= 0x7E; ++code) {
        SCOPED_TRACE(static_cast<char>(code));
        const GlyphData glyph = font.getGlyphData(code);
        EXPECT_GT(glyph.advanceX, 0);
        EXPECT_LE(glyph.advanceX, 32);
        EXPECT_EQ(glyph.advanceY, 0);
        // Blank glyphs such as the space carry no coverage, so for them only the advances are
        // checked.
        if (glyph.coverage == nullptr) continue;
        EXPECT_EQ(glyph.coverage->getFormat(), Gray8);
        EXPECT_EQ(glyph.coverage->getWidth() % 4, 0);
        EXPECT_GT(glyph.coverage->getHeight(), 0);
        // Within the 32-pixel line, give or take what hinting adds.
        EXPECT_GE(glyph.originY, -2);
        EXPECT_LE(glyph.originY + glyph.coverage->getHeight(), 34);
    }
}

TEST(FontSmokeTest, LetterHasCoverageAndSpaceOnlyAdvances) {
    Font font;
    const GlyphData letter = font.getGlyphData('A');
    ASSERT_NE(letter.coverage, nullptr);
    EXPECT_GT(letter.originY, 0);  // capitals start below the top of the line
    EXPECT_GE(letter.coverage->getHeight(), 12);
    // A peak above 128 means at least one pixel is more than half covered, so the letter is not
    // just faint antialiased edges.
    EXPECT_GT(highestCoverage(letter), 128);

    const GlyphData space = font.getGlyphData(' ');
    EXPECT_EQ(space.coverage, nullptr);
    EXPECT_GT(space.advanceX, 0);
}

}  // namespace
}  // namespace tavrin
