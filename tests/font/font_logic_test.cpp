// The font's own logic over a stand-in for GDI: handles, metrics and glyph
// bitmaps come from FakeGdi, which logs every call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/exception.h"
#include "image/font.h"
#include "platform/kernel32.h"

namespace tavrin {
namespace {

// Only the values matter: the fakes compare these handles and never use them as pointers.
HDC fakeDc(uintptr_t value) { return reinterpret_cast<HDC>(value); }
HGDIOBJ fakeObject(uintptr_t value) { return reinterpret_cast<HGDIOBJ>(value); }

// Four distinct values let the fakes tell the screen DC, the memory DC, the font and the stock
// font apart.
const HDC kScreen = fakeDc(0x100);
const HDC kMemoryDc = fakeDc(0x200);
const HGDIOBJ kFont = fakeObject(0x300);
const HGDIOBJ kStockFont = fakeObject(0x400);
// The ascent the fake metrics report; the glyph tests expect originY to be kAscent minus the glyph
// origin's y.
constexpr LONG kAscent = 26;
// The error every failing fake sets, checked against the exception's error field.
constexpr DWORD kError = 1234;

// One glyph as the fake outline call returns it: its metrics and its coverage rows.
struct FakeGlyph {
    GLYPHMETRICS gm;
    std::vector<BYTE> bits;  // GDI's rows, padded to 4 bytes
};

// The fake's state, reset per test by the fixture or by assigning a new FakeGdi.
struct FakeGdi {
    std::vector<std::string> log;
    // Compared to the name each fakeable call passes to fails, which then sets the error and
    // reports failure.
    std::string failingCall;  // the constructor call that fails, if any
    std::map<UINT, FakeGlyph> glyphs;
    // Each rasterisation starts with one size query, so the tests read this count as how often
    // Font rasterised a code.
    std::map<UINT, int> rasterised;  // size queries per code
    // With failingCodeCall 0 neither call of any code fails, so code 0 is safe as the default.
    UINT failingCode = 0;
    int failingCodeCall = 0;  // 1: the size query fails, 2: the bitmap call
    std::string faceName;
    std::vector<int> fontArguments;

    // Codes without a glyph of their own get a 2 × 2 block of full coverage.
    FakeGlyph glyphFor(UINT code) const {
        auto found = glyphs.find(code);
        if (found != glyphs.end()) return found->second;
        FakeGlyph glyph{};
        glyph.gm.gmBlackBoxX = 2;
        glyph.gm.gmBlackBoxY = 2;
        glyph.gm.gmptGlyphOrigin = {1, 20};
        glyph.gm.gmCellIncX = 12;
        glyph.bits = {64, 64, 0, 0, 64, 64, 0, 0};
        return glyph;
    }
};

// The fake calls are plain functions that cannot capture, so they reach the current FakeGdi
// through this pointer set by the fixture.
FakeGdi* fake = nullptr;

// Logs the call first, so a failing call is also in the log where the failure test looks for it.
bool fails(const char* call) {
    fake->log.push_back(call);
    if (fake->failingCall != call) return false;
    SetLastError(kError);
    return true;
}

HDC fakeGetDC(HWND window) {
    fake->log.push_back(window == nullptr ? "GetDC(NULL)" : "GetDC(window)");
    return kScreen;
}
int fakeReleaseDC(HWND window, HDC dc) {
    fake->log.push_back(window == nullptr && dc == kScreen ? "ReleaseDC(screen)" : "ReleaseDC(?)");
    return 1;
}
// Fails before checking its argument, so the failure case needs no particular DC.
HDC fakeCreateCompatibleDC(HDC dc) {
    if (fails("CreateCompatibleDC")) return nullptr;
    EXPECT_EQ(dc, kScreen);
    return kMemoryDc;
}
BOOL fakeDeleteDC(HDC dc) {
    fake->log.push_back(dc == kMemoryDc ? "DeleteDC(dc)" : "DeleteDC(?)");
    return TRUE;
}
// The arguments and face name are recorded before the failure check, so they are kept even when
// creation fails.
HFONT fakeCreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                      DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                      DWORD quality, DWORD pitchAndFamily, LPCSTR faceName) {
    fake->fontArguments = {height,
                           width,
                           escapement,
                           orientation,
                           weight,
                           static_cast<int>(italic),
                           static_cast<int>(underline),
                           static_cast<int>(strikeOut),
                           static_cast<int>(charSet),
                           static_cast<int>(outPrecision),
                           static_cast<int>(clipPrecision),
                           static_cast<int>(quality),
                           static_cast<int>(pitchAndFamily)};
    fake->faceName = faceName != nullptr ? faceName : "";
    return fails("CreateFontA") ? nullptr : kFont;
}
// Selecting the font hands back the stock font as the old object; any other selection is logged as
// putting the old object back.
HGDIOBJ fakeSelectObject(HDC dc, HGDIOBJ object) {
    EXPECT_EQ(dc, kMemoryDc);
    if (object == kFont) return fails("SelectObject(font)") ? nullptr : kStockFont;
    fake->log.push_back(object == kStockFont ? "SelectObject(old)" : "SelectObject(?)");
    return kFont;
}
BOOL fakeDeleteObject(HGDIOBJ object) {
    fake->log.push_back(object == kFont ? "DeleteObject(font)" : "DeleteObject(?)");
    return TRUE;
}
// Height 32, ascent 26 and descent 6; the zeroing leaves every other field 0.
BOOL fakeGetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
    EXPECT_EQ(dc, kMemoryDc);
    if (fails("GetTextMetricsW")) return FALSE;
    *metrics = TEXTMETRICW{};
    metrics->tmHeight = 32;
    metrics->tmAscent = kAscent;
    metrics->tmDescent = 6;
    return TRUE;
}
DWORD fakeGetGlyphOutlineW(HDC dc, UINT code, UINT format, GLYPHMETRICS* gm, DWORD bufferSize, LPVOID buffer,
                           const MAT2* matrix) {
    // Font must ask with its memory DC, format 6 and an identity matrix.
    EXPECT_EQ(dc, kMemoryDc);
    EXPECT_EQ(format, 6u);
    EXPECT_EQ(matrix->eM11.value, 1);
    EXPECT_EQ(matrix->eM11.fract, 0);
    EXPECT_EQ(matrix->eM22.value, 1);
    EXPECT_EQ(matrix->eM22.fract, 0);
    EXPECT_EQ(matrix->eM12.value | matrix->eM12.fract | matrix->eM21.value | matrix->eM21.fract, 0);
    // A null buffer marks the first of the two calls, the one that asks for the size.
    const bool sizeQuery = buffer == nullptr;
    if (sizeQuery) ++fake->rasterised[code];
    // failingCodeCall picks which of the two calls fails for failingCode.
    if (code == fake->failingCode && fake->failingCodeCall == (sizeQuery ? 1 : 2)) {
        SetLastError(kError);
        return GDI_ERROR;
    }
    const FakeGlyph glyph = fake->glyphFor(code);
    *gm = glyph.gm;
    const auto size = static_cast<DWORD>(glyph.bits.size());
    if (!sizeQuery) {
        // The bitmap call must pass exactly the size the size query returned.
        EXPECT_EQ(bufferSize, size);
        std::memcpy(buffer, glyph.bits.data(), size);
    }
    return size;
}

// The table Font's constructor takes, filled with the fakes.
FontGdiCalls fakeCalls() {
    FontGdiCalls calls;
    calls.GetDC = fakeGetDC;
    calls.ReleaseDC = fakeReleaseDC;
    calls.CreateCompatibleDC = fakeCreateCompatibleDC;
    calls.DeleteDC = fakeDeleteDC;
    calls.CreateFontA = fakeCreateFontA;
    calls.SelectObject = fakeSelectObject;
    calls.DeleteObject = fakeDeleteObject;
    calls.GetTextMetricsW = fakeGetTextMetricsW;
    calls.GetGlyphOutlineW = fakeGetGlyphOutlineW;
    return calls;
}

// Copies each row's first getWidth() bytes, skipping any padding between width and pitch.
std::vector<BYTE> pixels(const GlyphData& glyph) {
    IImage* image = glyph.coverage.get();
    ImageConstLock lock(image);
    std::vector<BYTE> out;
    for (int y = 0; y < image->getHeight(); ++y) {
        const BYTE* row = lock.data + y * image->getPitch();
        out.insert(out.end(), row, row + image->getWidth());
    }
    return out;
}

class FontLogicTest : public ::testing::Test {
protected:
    // Points the fake calls at this test's gdi; TearDown clears it so no fake outlives its test.
    void SetUp() override { fake = &gdi; }
    void TearDown() override { fake = nullptr; }

    // Builds glyph metrics for a fake glyph; cellIncY defaults to 0.
    GLYPHMETRICS metrics(UINT blackBoxX, UINT blackBoxY, LONG originX, LONG originY, short cellIncX,
                         short cellIncY = 0) {
        GLYPHMETRICS gm{};
        gm.gmBlackBoxX = blackBoxX;
        gm.gmBlackBoxY = blackBoxY;
        gm.gmptGlyphOrigin = {originX, originY};
        gm.gmCellIncX = cellIncX;
        gm.gmCellIncY = cellIncY;
        return gm;
    }

    FakeGdi gdi;
};

TEST_F(FontLogicTest, ConstructorMakesTheFontAndReleasesTheScreenDc) {
    {
        Font font(fakeCalls());
        // The screen DC is released before the constructor returns, not kept with the font.
        EXPECT_EQ(gdi.log, (std::vector<std::string>{"GetDC(NULL)", "CreateCompatibleDC", "CreateFontA",
                                                     "SelectObject(font)", "GetTextMetricsW", "ReleaseDC(screen)"}));
        gdi.log.clear();
    }
    // The font is deselected before it is deleted.
    EXPECT_EQ(gdi.log, (std::vector<std::string>{"SelectObject(old)", "DeleteObject(font)", "DeleteDC(dc)"}));
    // The constructor must ask for these exact values, among them height 32 and weight 400.
    EXPECT_EQ(gdi.fontArguments, (std::vector<int>{32, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(gdi.faceName, "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E");
}

// Each case makes one constructor call fail and checks the message, the error, and that everything
// made before it is released.
TEST_F(FontLogicTest, ConstructorFailureThrowsAndReleasesWhatWasMade) {
    struct Case {
        const char* failingCall;
        const char* message;
        std::vector<std::string> releases;  // after the failing call
    };
    const Case cases[] = {
        {"CreateCompatibleDC", "CreateCompatibleDC API failed in tavrin::Font::Font method.", {"ReleaseDC(screen)"}},
        {"CreateFontA", "CreateFontA API failed in tavrin::Font::Font method.", {"ReleaseDC(screen)", "DeleteDC(dc)"}},
        {"SelectObject(font)",
         "SelectObject API failed in tavrin::Font::Font method.",
         {"ReleaseDC(screen)", "DeleteObject(font)", "DeleteDC(dc)"}},
        {"GetTextMetricsW",
         "GetTextMetrics API failed in tavrin::Font::Font method.",
         {"ReleaseDC(screen)", "SelectObject(old)", "DeleteObject(font)", "DeleteDC(dc)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingCall);
        // Assigning in place resets log and failure while fake still points at this same gdi.
        gdi = FakeGdi();
        gdi.failingCall = c.failingCall;
        try {
            Font font(fakeCalls());
            ADD_FAILURE() << "no exception";
        } catch (const Win32Exception& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.error, kError);
        }
        // Only the calls after the failing one are compared, which are the releases.
        auto failed = std::find(gdi.log.begin(), gdi.log.end(), c.failingCall);
        ASSERT_NE(failed, gdi.log.end());
        EXPECT_EQ(std::vector<std::string>(failed + 1, gdi.log.end()), c.releases);
    }
}

TEST_F(FontLogicTest, BlankGlyphHasNoCoverageButKeepsOriginAndAdvances) {
    // A 1 × 1 black box with no bits: Font makes no coverage but keeps the metrics.
    gdi.glyphs[' '] = {metrics(1, 1, 2, 3, 9, 1), {}};
    Font font(fakeCalls());
    const GlyphData glyph = font.getGlyphData(' ');
    EXPECT_EQ(glyph.coverage, nullptr);
    EXPECT_EQ(glyph.originX, 2);
    // 26 - 3 = 23: the origin is measured down from the ascent.
    EXPECT_EQ(glyph.originY, kAscent - 3);
    EXPECT_EQ(glyph.advanceX, 9);
    EXPECT_EQ(glyph.advanceY, 1);
}

TEST_F(FontLogicTest, PaddedRowsBecomeCoverageColumns) {
    // A 5 × 7 black box in rows of 8 bytes; each row's levels count up from its row number.
    std::vector<BYTE> bits(56, 0);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 5; ++x) bits[y * 8 + x] = static_cast<BYTE>(y * 8 + x);
    }
    // Five columns round up to rows of 8 bytes, so the bits are 7 rows of 8.
    gdi.glyphs['A'] = {metrics(5, 7, -1, 24, 17, 0), bits};
    Font font(fakeCalls());
    const GlyphData glyph = font.getGlyphData('A');
    ASSERT_NE(glyph.coverage, nullptr);
    // The coverage keeps the padded width 8, not the black box width 5.
    EXPECT_EQ(glyph.coverage->getWidth(), 8);
    EXPECT_EQ(glyph.coverage->getHeight(), 7);
    EXPECT_EQ(glyph.coverage->getFormat(), Gray8);
    EXPECT_EQ(glyph.coverage->getPitch(), 8);
    EXPECT_EQ(glyph.originX, -1);
    EXPECT_EQ(glyph.originY, kAscent - 24);
    EXPECT_EQ(glyph.advanceX, 17);
    EXPECT_EQ(glyph.advanceY, 0);
    std::vector<BYTE> expected(56);
    // Integer scaling of level by 255 / 64: level 13 gives 3315 / 64 = 51.
    for (size_t i = 0; i < bits.size(); ++i) expected[i] = static_cast<BYTE>(bits[i] * 255 / 64);
    EXPECT_EQ(pixels(glyph), expected);
}

TEST_F(FontLogicTest, LevelsMapToFullBytesAndOverlargeLevelsClamp) {
    const struct {
        BYTE level;
        BYTE coverage;
    } cases[] = {{0, 0}, {1, 3}, {32, 127}, {63, 251}, {64, 255}, {65, 255}, {128, 255}, {255, 255}};
    std::vector<BYTE> bits;
    std::vector<BYTE> expected;
    for (const auto& c : cases) {
        bits.push_back(c.level);
        expected.push_back(c.coverage);
    }
    // Eight levels fill one row of 8 bytes, already a multiple of 4.
    gdi.glyphs['x'] = {metrics(8, 1, 0, 10, 8), bits};
    Font font(fakeCalls());
    EXPECT_EQ(pixels(font.getGlyphData('x')), expected);
}

TEST_F(FontLogicTest, SecondRequestSharesTheCachedGlyph) {
    Font font(fakeCalls());
    const GlyphData first = font.getGlyphData(0x3042);
    const GlyphData second = font.getGlyphData(0x3042);
    // One size query for two requests: the second came from the cache.
    EXPECT_EQ(gdi.rasterised[0x3042], 1);
    ASSERT_NE(first.coverage, nullptr);
    EXPECT_EQ(first.coverage, second.coverage);
    EXPECT_EQ(second.originX, first.originX);
    EXPECT_EQ(second.originY, first.originY);
    EXPECT_EQ(second.advanceX, first.advanceX);
}

TEST_F(FontLogicTest, FullCacheIsDroppedWholeForANewCode) {
    Font font(fakeCalls());
    const GlyphData kept = font.getGlyphData(0);
    // Codes 0..2047 fill all 2048 places; asking again for 2047 finds it cached.
    for (UINT code = 1; code < 2048; ++code) font.getGlyphData(code);
    font.getGlyphData(2047);
    EXPECT_EQ(gdi.rasterised[0], 1);
    EXPECT_EQ(gdi.rasterised[2047], 1);

    // A new code with the cache full drops every entry, so code 0 must be rasterised again below.
    font.getGlyphData(2048);  // the 2049th distinct code
    font.getGlyphData(2048);
    EXPECT_EQ(gdi.rasterised[2048], 1);
    const GlyphData again = font.getGlyphData(0);
    EXPECT_EQ(gdi.rasterised[0], 2);
    // Glyphs handed out before the drop keep their coverage.
    ASSERT_NE(kept.coverage, nullptr);
    // The old coverage stays alive through kept and is a different image with the same pixels.
    EXPECT_NE(kept.coverage, again.coverage);
    EXPECT_EQ(pixels(kept), pixels(again));
}

TEST_F(FontLogicTest, RasteriserFailureThrowsAndCachesNothing) {
    // The size query and the bitmap call each fail in turn.
    for (int failingCall : {1, 2}) {
        SCOPED_TRACE(failingCall);
        // A fresh gdi and font per pass keeps the rasterise counts to one pass.
        gdi = FakeGdi();
        Font font(fakeCalls());
        const GlyphData before = font.getGlyphData('a');
        gdi.failingCode = 'b';
        gdi.failingCodeCall = failingCall;
        try {
            font.getGlyphData('b');
            ADD_FAILURE() << "no exception";
        } catch (const Win32Exception& e) {
            EXPECT_STREQ(e.what(), "GetGlyphOutline API failed in tavrin::Font::getGlyphDataImpl method.");
            EXPECT_EQ(e.error, kError);
        }
        gdi.failingCode = 0;
        font.getGlyphData('b');
        // Two size queries: the failed attempt counted one in both passes, and the retry the
        // other.
        EXPECT_EQ(gdi.rasterised['b'], 2);
        // The failure left 'a' cached, still without a second rasterisation.
        EXPECT_EQ(font.getGlyphData('a').coverage, before.coverage);
        EXPECT_EQ(gdi.rasterised['a'], 1);
    }
}

// Each call makes a new 1 × 1 coverage, so entries can be told apart by pointer.
GlyphData glyphWithAdvance(int advance) {
    GlyphData glyph;
    glyph.advanceX = advance;
    glyph.coverage = std::make_shared<Image>(1, 1, Gray8);
    return glyph;
}

TEST(FontCacheTest, PutOfAPresentCodeOverwritesWithoutCounting) {
    FontCache cache;
    cache.put(7, glyphWithAdvance(1));
    const GlyphData replacement = glyphWithAdvance(2);
    cache.put(7, replacement);
    // Replacing a present code keeps the count at 1.
    EXPECT_EQ(cache.count, 1);
    ASSERT_EQ(cache.glyphs.size(), 1u);
    EXPECT_EQ(cache.glyphs[7].advanceX, 2);
    EXPECT_EQ(cache.glyphs[7].coverage, replacement.coverage);
}

TEST(FontCacheTest, NewCodeIntoAFullCacheBecomesItsOnlyEntry) {
    FontCache cache;
    EXPECT_EQ(cache.capacity, 2048);
    for (unsigned code = 0; code < 2048; ++code) cache.put(code, glyphWithAdvance(1));
    EXPECT_EQ(cache.count, 2048);
    // Code 5 is present, so the full cache is not dropped.
    cache.put(5, glyphWithAdvance(3));  // present: no drop
    EXPECT_EQ(cache.glyphs.size(), 2048u);
    // A new code into the full cache leaves it as the only entry with count 1.
    cache.put(4096, glyphWithAdvance(2));
    EXPECT_EQ(cache.count, 1);
    ASSERT_EQ(cache.glyphs.size(), 1u);
    EXPECT_EQ(cache.glyphs.begin()->first, 4096u);
}

}  // namespace
}  // namespace tavrin
