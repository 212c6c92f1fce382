// GDI text calls over the installed fonts. Nothing here depends on which face
// fontconfig picks, only on it being an ordinary Latin-capable face, except
// that a proportional Japanese Gothic (VL PGothic, from fonts-vlgothic) is
// installed.
#include "platform/gdi_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/gdi_internal.h"
#include "platform/kernel32.h"

namespace {

constexpr char kFaceName[] = "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";

// Only the integer parts of the two diagonal entries are set to 1. Value-initialisation leaves the
// fractions and off-diagonal entries at zero. FailuresReturnGdiError shows that any other matrix
// is refused.
MAT2 identity() {
    MAT2 matrix{};
    matrix.eM11.value = 1;
    matrix.eM22.value = 1;
    return matrix;
}

// A positive height asks for the cell height and a negative one for the em height, as the two
// height tests check. Width 0 leaves the width to the font mapper.
HFONT makeFont(int height, LPCSTR faceName = kFaceName) {
    return CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, faceName);
}

// A memory DC with a font selected, released in reverse.
class FontDc {
public:
    // The font is selected only when both the DC and the font were created. Otherwise previous
    // stays null and ok() reports failure, so each test asserts ok() before touching dc.
    explicit FontDc(int height = 32, LPCSTR faceName = kFaceName)
        : dc(CreateCompatibleDC(nullptr)), font(makeFont(height, faceName)) {
        if (dc != nullptr && font != nullptr) previous = SelectObject(dc, font);
    }
    // The original object is put back before the font is deleted, so the deleted font is never the
    // one selected. The null checks let a half-built FontDc release only what it made.
    ~FontDc() {
        if (previous != nullptr) SelectObject(dc, previous);
        if (font != nullptr) DeleteObject(font);
        if (dc != nullptr) DeleteDC(dc);
    }
    bool ok() const { return previous != nullptr; }

    HDC dc;
    HFONT font;
    HGDIOBJ previous = nullptr;
};

struct Outline {
    DWORD size = 0;
    GLYPHMETRICS gm{};
    std::vector<BYTE> bits;
};

// Uses the two-call protocol: the first call, with no buffer, returns the byte size and the
// metrics; the second fills a buffer of exactly that size. The 0xAA prefill leaves any byte the
// call skips visible to later checks. The second call must return the same size and byte-identical
// metrics. On an error or a blank glyph the result comes back with empty bits.
Outline outline(HDC dc, UINT code) {
    const MAT2 matrix = identity();
    Outline result;
    result.size = GetGlyphOutlineW(dc, code, GGO_GRAY8_BITMAP, &result.gm, 0, nullptr, &matrix);
    if (result.size == GDI_ERROR || result.size == 0) return result;
    result.bits.assign(result.size, 0xAA);
    GLYPHMETRICS again{};
    EXPECT_EQ(GetGlyphOutlineW(dc, code, GGO_GRAY8_BITMAP, &again, result.size, result.bits.data(), &matrix),
              result.size);
    EXPECT_EQ(std::memcmp(&again, &result.gm, sizeof again), 0);
    return result;
}

TEST(GdiTextTest, PositiveHeightIsTheCellHeight) {
    FontDc text;
    ASSERT_TRUE(text.ok());
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(text.dc, &tm));
    EXPECT_EQ(tm.tmHeight, 32);
    // A positive height fixes the cell, so ascent and descent must split exactly 32 pixels between
    // them.
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, 32);
    EXPECT_GT(tm.tmAscent, 16);
    EXPECT_GT(tm.tmDescent, 0);
    EXPECT_GE(tm.tmInternalLeading, 0);
    EXPECT_LT(tm.tmInternalLeading, 16);
    EXPECT_GT(tm.tmMaxCharWidth, 0);
}

TEST(GdiTextTest, ProportionalGothicNameGetsProportionalLatinInTheCell) {
    for (LPCSTR name : {kFaceName, "MS PGothic"}) {
        SCOPED_TRACE(name);
        FontDc text(32, name);
        ASSERT_TRUE(text.ok());
        TEXTMETRICW tm{};
        ASSERT_TRUE(GetTextMetricsW(text.dc, &tm));
        EXPECT_EQ(tm.tmHeight, 32);
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, 32);
        const Outline narrow = outline(text.dc, 'i');
        const Outline wide = outline(text.dc, 'W');
        ASSERT_NE(narrow.size, GDI_ERROR);
        ASSERT_NE(wide.size, GDI_ERROR);
        // Only a proportional face gives 'i' and 'W' different advances; a fixed-pitch fallback
        // would make them equal.
        EXPECT_LT(narrow.gm.gmCellIncX, wide.gm.gmCellIncX);
    }
}

// By these cases, full-width letters, an ideographic space and letter case do not matter. The
// match fails for another family word, a P inside a word, a missing or doubled space, an empty or
// incomplete name, and a multibyte sequence cut short.
TEST(GdiTextTest, NamesAskingForTheProportionalGothic) {
    const struct {
        const char* name;
        bool proportionalGothic;
    } cases[] = {
        {"ＭＳ Ｐゴシック", true},
        {"ＭＳ　Ｐゴシック", true},  // ideographic space
        {"MS PGothic", true},
        {"ＭＳ ＰＧＯＴＨＩＣ", true},
        {"VL Pゴシック", true},
        {"IPAPGothic", true},
        {"UmePlus P Gothic", true},
        {"ＭＳ ゴシック", false},
        {"MS Gothic", false},
        {"VL Gothic", false},
        {"ＭＳ Ｐ明朝", false},
        {"MS PMincho", false},
        {"Top Gothic", false},
        {"P  Gothic", false},
        {"", false},
        {"P", false},
        {"P ", false},
        {"P\xEF\xBC", false},  // cut short inside a full-width letter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::asksForProportionalGothic(c.name), c.proportionalGothic);
    }
}

TEST(GdiTextTest, NegativeHeightIsTheEmHeight) {
    FontDc text(-32);
    ASSERT_TRUE(text.ok());
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(text.dc, &tm));
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    // A negative height sets the em, so the cell height minus internal leading must come back as
    // 32, give or take one pixel of rounding.
    EXPECT_NEAR(tm.tmHeight - tm.tmInternalLeading, 32, 1);
}

TEST(GdiTextTest, UnreadableOrMissingFaceNameStillGivesAFont) {
    // An unreadable one-byte name, a null pointer and an unknown name must each still map to some
    // font of the requested cell height.
    for (LPCSTR name : {static_cast<LPCSTR>("\x82"), static_cast<LPCSTR>(nullptr), "No Such Face"}) {
        FontDc text(32, name);
        ASSERT_TRUE(text.ok());
        TEXTMETRICW tm{};
        ASSERT_TRUE(GetTextMetricsW(text.dc, &tm));
        EXPECT_EQ(tm.tmHeight, 32);
    }
}

TEST(GdiTextTest, BitmapRowsArePaddedToFourBytesWithLevelsUpTo64) {
    FontDc text;
    ASSERT_TRUE(text.ok());
    for (UINT code : {u'A', u'g', u'W', u'i', u'.'}) {
        SCOPED_TRACE(static_cast<char>(code));
        const Outline glyph = outline(text.dc, code);
        ASSERT_NE(glyph.size, GDI_ERROR);
        ASSERT_GT(glyph.size, 0u);
        // Rows are padded to a multiple of four bytes. A black box 13 pixels wide gives (13 + 3) &
        // ~3 = 16 bytes per row, so the size must be 16 times the height.
        const UINT rowBytes = (glyph.gm.gmBlackBoxX + 3) & ~3u;
        EXPECT_EQ(glyph.size, rowBytes * glyph.gm.gmBlackBoxY);
        BYTE highest = 0;
        for (UINT y = 0; y < glyph.gm.gmBlackBoxY; ++y) {
            for (UINT x = 0; x < rowBytes; ++x) {
                const BYTE level = glyph.bits[y * rowBytes + x];
                // Filler bytes past the black box must be written as zero; if they were skipped,
                // the 0xAA prefill from outline would show through.
                if (x >= glyph.gm.gmBlackBoxX) {
                    EXPECT_EQ(level, 0) << "filler column " << x;
                }
                // This format has 65 levels, 0 to 64, not 0 to 255.
                EXPECT_LE(level, 64);
                highest = std::max(highest, level);
            }
        }
        EXPECT_GT(highest, 32);
    }
}

TEST(GdiTextTest, BitmapCallWritesNoFurtherThanTheSize) {
    FontDc text;
    ASSERT_TRUE(text.ok());
    const MAT2 matrix = identity();
    GLYPHMETRICS gm{};
    const DWORD size = GetGlyphOutlineW(text.dc, 'M', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &matrix);
    ASSERT_GT(size, 0u);
    ASSERT_NE(size, GDI_ERROR);
    // Sixteen guard bytes past the reported size catch any write beyond it, even though a larger
    // buffer is offered.
    std::vector<BYTE> buffer(size + 16, 0xAA);
    EXPECT_EQ(GetGlyphOutlineW(text.dc, 'M', GGO_GRAY8_BITMAP, &gm, static_cast<DWORD>(buffer.size()), buffer.data(),
                               &matrix),
              size);
    EXPECT_TRUE(std::all_of(buffer.begin() + size, buffer.end(), [](BYTE b) { return b == 0xAA; }));
}

TEST(GdiTextTest, BlankGlyphHasSizeZeroAndAdvances) {
    FontDc text;
    ASSERT_TRUE(text.ok());
    const MAT2 matrix = identity();
    GLYPHMETRICS gm{};
    EXPECT_EQ(GetGlyphOutlineW(text.dc, ' ', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &matrix), 0u);
    // A blank glyph returns size 0 yet still reports a 1-by-1 black box, so callers must check the
    // size before trusting the box.
    EXPECT_EQ(gm.gmBlackBoxX, 1u);
    EXPECT_EQ(gm.gmBlackBoxY, 1u);
    EXPECT_GT(gm.gmCellIncX, 0);
    EXPECT_EQ(gm.gmCellIncY, 0);
}

TEST(GdiTextTest, PrintableGlyphsSitInTheCell) {
    FontDc text;
    ASSERT_TRUE(text.ok());
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(text.dc, &tm));
    for (UINT code = 0x21; code <= 0x7E; ++code) {
        SCOPED_TRACE(static_cast<char>(code));
        const Outline glyph = outline(text.dc, code);
        ASSERT_NE(glyph.size, GDI_ERROR);
        EXPECT_GT(glyph.gm.gmCellIncX, 0);
        EXPECT_LE(glyph.gm.gmCellIncX, 32);
        EXPECT_EQ(glyph.gm.gmCellIncY, 0);
        if (glyph.size == 0) continue;
        // Hinting may push an outline a pixel or two past the font's own extents.
        EXPECT_LE(glyph.gm.gmptGlyphOrigin.y, tm.tmAscent + 2);
        EXPECT_GE(glyph.gm.gmptGlyphOrigin.y - static_cast<LONG>(glyph.gm.gmBlackBoxY), -tm.tmDescent - 2);
        EXPECT_LE(glyph.gm.gmBlackBoxX, 40u);
    }
}

TEST(GdiTextTest, FailuresReturnGdiError) {
    FontDc text;
    ASSERT_TRUE(text.ok());
    // Nothing is selected into this DC, so it keeps its stock font. The cases expect the call to
    // fail on it with ERROR_INVALID_HANDLE, and GetTextMetricsW to fail on it too.
    const HDC stockFontDc = CreateCompatibleDC(nullptr);
    const MAT2 matrix = identity();
    MAT2 doubled = identity();
    doubled.eM11.value = 2;
    GLYPHMETRICS gm{};
    BYTE small[4];
    // Each case breaks exactly one input and gives the last error the failing call must leave. The
    // small-buffer case offers 4 bytes, less than 'W' needs.
    const struct {
        const char* name;
        HDC dc;
        UINT format;
        GLYPHMETRICS* metrics;
        DWORD size;
        void* buffer;
        const MAT2* matrix;
        DWORD error;
    } cases[] = {
        {"null dc", nullptr, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &matrix, ERROR_INVALID_HANDLE},
        {"unknown dc", reinterpret_cast<HDC>(&gm), GGO_GRAY8_BITMAP, &gm, 0, nullptr, &matrix, ERROR_INVALID_HANDLE},
        {"dc with the stock font", stockFontDc, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &matrix, ERROR_INVALID_HANDLE},
        {"no metrics", text.dc, GGO_GRAY8_BITMAP, nullptr, 0, nullptr, &matrix, ERROR_INVALID_PARAMETER},
        {"no matrix", text.dc, GGO_GRAY8_BITMAP, &gm, 0, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {"other matrix", text.dc, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &doubled, ERROR_INVALID_PARAMETER},
        {"other format", text.dc, 1, &gm, 0, nullptr, &matrix, ERROR_INVALID_PARAMETER},
        {"buffer too small", text.dc, GGO_GRAY8_BITMAP, &gm, sizeof small, small, &matrix, 122},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the last error first proves that the failing call itself set it.
        SetLastError(0);
        EXPECT_EQ(GetGlyphOutlineW(c.dc, 'W', c.format, c.metrics, c.size, c.buffer, c.matrix), GDI_ERROR);
        EXPECT_EQ(GetLastError(), c.error);
    }
    TEXTMETRICW tm{};
    EXPECT_FALSE(GetTextMetricsW(stockFontDc, &tm));
    EXPECT_FALSE(GetTextMetricsW(nullptr, &tm));
    DeleteDC(stockFontDc);
}

TEST(GdiTextTest, FontsRasteriseConcurrently) {
    // The reference outlines are built on one thread in their own scope, so that DC is released
    // before any worker starts.
    std::vector<Outline> expected;
    {
        FontDc text;
        ASSERT_TRUE(text.ok());
        for (UINT code = 0x21; code <= 0x7E; ++code) expected.push_back(outline(text.dc, code));
    }
    std::vector<std::thread> threads;
    // -1 marks a thread whose FontDc failed, so an early return still fails the final comparison.
    std::vector<int> mismatches(4, -1);
    for (int& result : mismatches) {
        threads.emplace_back([&expected, &result] {
            FontDc text;
            if (!text.ok()) return;
            int wrong = 0;
            for (int round = 0; round < 5; ++round) {
                for (UINT code = 0x21; code <= 0x7E; ++code) {
                    const Outline glyph = outline(text.dc, code);
                    const Outline& want = expected[code - 0x21];
                    // Only the size and the bitmap bytes are compared: each thread checks all 94
                    // printable codes in each of five rounds.
                    if (glyph.size != want.size || glyph.bits != want.bits) ++wrong;
                }
            }
            result = wrong;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(GdiTextTest, DeletedFontCanNoLongerBeSelected) {
    const HDC dc = CreateCompatibleDC(nullptr);
    const HFONT font = makeFont(32);
    ASSERT_NE(font, nullptr);
    const HGDIOBJ previous = SelectObject(dc, font);
    ASSERT_NE(previous, nullptr);
    // Getting the font back when previous is reselected proves it was selected. The font is then
    // deleted while it is not selected.
    EXPECT_EQ(SelectObject(dc, previous), font);
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_EQ(SelectObject(dc, font), nullptr);
    DeleteDC(dc);
}

}  // namespace
