// StretchDIBits and memory device contexts: what the presents of the screen
// leave in a bitmap.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/gdi.h"
#include "platform/kernel32.h"

namespace {

constexpr int kWidth = 1366;
constexpr int kHeight = 768;
// Every MemoryDc pixel starts as this value, so any pixel a call did not write still reads it.
constexpr uint32_t kUntouched = 0xDEADBEEFu;

// Every pixel different, with an unused byte that must not come through.
uint32_t sourcePixel(int x, int y) {
    // Blue is x, green is y and red is x*7+y, each taken mod 256, under a fourth byte of 0xA5: (1,
    // 2) gives 0xA5090201.
    return 0xA5000000u | (static_cast<uint32_t>((x * 7 + y) & 0xFF) << 16) |
           (static_cast<uint32_t>(y & 0xFF) << 8) | static_cast<uint32_t>(x & 0xFF);
}

// Row-major with row 0 first, like the top-down back buffer that presentRect takes.
std::vector<uint32_t> sourceImage(int width = kWidth, int height = kHeight) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] = sourcePixel(x, y);
    }
    return pixels;
}

// A 32-bit uncompressed header: a positive height describes a bottom-up bitmap and a negative one
// a top-down bitmap, and biSizeImage stays 0.
BITMAPINFO header(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// A memory context with a bitmap of the given size (negative height: top-down).
struct MemoryDc {
    MemoryDc(int width, int height) {
        dc = CreateCompatibleDC(nullptr);
        BITMAPINFO info = header(width, height);
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        pixels = static_cast<uint32_t*>(bits);
        count = static_cast<size_t>(width) * static_cast<size_t>(height < 0 ? -height : height);
        // Filled before the bitmap is selected, so the tests can tell written pixels from
        // untouched ones.
        for (size_t i = 0; i < count; ++i) pixels[i] = kUntouched;
        previous = SelectObject(dc, bitmap);
    }
    ~MemoryDc() {
        // The bitmap is unselected first, since DeleteObject refuses a bitmap that is still
        // selected into a context, as ASelectedBitmapCannotBeDeleted checks.
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;
    uint32_t* pixels;
    size_t count;
};

// The present of a changed rectangle of a top-down 32-bit back buffer.
int presentRect(HDC dc, const std::vector<uint32_t>& image, int width, int height, RECT r) {
    // The header gives a positive (bottom-up) height for a top-down buffer, and it is paired with
    // a mirrored source rectangle that starts at row r.bottom + 1 with height r.top - r.bottom;
    // the tests expect the rows to land unflipped. For r = {100, 200, 300, 250}, the source is x
    // 100, y 251, 200 wide and -50 high.
    BITMAPINFO info = header(width, height);
    // The whole buffer: 1366 * 4 * 768 = 4196352 bytes for the screen image.
    info.bmiHeader.biSizeImage = static_cast<DWORD>(width * 4 * height);
    return StretchDIBits(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, r.left,
                         r.bottom + 1, r.right - r.left, r.top - r.bottom, image.data(), &info,
                         DIB_RGB_COLORS, SRCCOPY);
}

// Half-open, like a RECT's right and bottom.
bool inside(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

class PresentRect : public testing::TestWithParam<RECT> {};

TEST_P(PresentRect, MemoryContextHoldsExactlyThoseRowsUnflipped) {
    const RECT r = GetParam();
    const std::vector<uint32_t> image = sourceImage();
    MemoryDc target(kWidth, -kHeight);
    ASSERT_NE(target.pixels, nullptr);
    // The return must equal the rectangle's height in rows.
    EXPECT_EQ(presentRect(target.dc, image, kWidth, kHeight, r), r.bottom - r.top);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t got = target.pixels[static_cast<size_t>(y) * kWidth + x];
            // Covered pixels lose the 0xA5 fourth byte, and every other pixel must keep
            // kUntouched.
            const uint32_t want = inside(r, x, y) ? (sourcePixel(x, y) & 0x00FFFFFFu) : kUntouched;
            ASSERT_EQ(got, want) << "at " << x << ", " << y;
        }
    }
}

// An inner rectangle, the whole screen, the first and the last pixel, the bottom 17 rows and a
// one-pixel column.
INSTANTIATE_TEST_SUITE_P(Rects, PresentRect,
                         testing::Values(RECT{100, 200, 300, 250}, RECT{0, 0, kWidth, kHeight},
                                         RECT{0, 0, 1, 1},
                                         RECT{kWidth - 1, kHeight - 1, kWidth, kHeight},
                                         RECT{0, kHeight - 17, kWidth, kHeight},
                                         RECT{5, 0, 6, kHeight}));

TEST(StretchDIBits, BottomUpBitmapReceivesTheRowsAsShown) {
    const std::vector<uint32_t> image = sourceImage();
    MemoryDc target(kWidth, kHeight);  // stored bottom row first
    const RECT r{100, 200, 300, 250};
    EXPECT_EQ(presentRect(target.dc, image, kWidth, kHeight, r), 50);
    for (int y = r.top; y < r.bottom; ++y) {
        // The bottom-up bitmap stores screen row y at kHeight - 1 - y.
        const uint32_t* row = target.pixels + static_cast<size_t>(kHeight - 1 - y) * kWidth;
        for (int x = r.left; x < r.right; ++x) ASSERT_EQ(row[x], sourcePixel(x, y) & 0x00FFFFFFu);
    }
    // The row just above the rectangle (199) and the row at its bottom edge (250) stay untouched.
    EXPECT_EQ(target.pixels[static_cast<size_t>(kHeight - 1 - 199) * kWidth + 150], kUntouched);
    EXPECT_EQ(target.pixels[static_cast<size_t>(kHeight - 1 - 250) * kWidth + 150], kUntouched);
}

TEST(StretchDIBits, TopDownSourceAndNearestEnlargement) {
    // 2 × 2 source shown at 4 × 4: each source pixel becomes a 2 × 2 block.
    const std::vector<uint32_t> image{0x010203u, 0x040506u, 0x070809u, 0x0A0B0Cu};
    BITMAPINFO info = header(2, -2);
    MemoryDc target(6, -6);
    // As in the other tests, the result is the number of destination rows drawn, here 4.
    EXPECT_EQ(StretchDIBits(target.dc, 1, 1, 4, 4, 0, 0, 2, 2, image.data(), &info, DIB_RGB_COLORS,
                            SRCCOPY),
              4);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool in = x >= 1 && x < 5 && y >= 1 && y < 5;
            const uint32_t want =
                in ? image[static_cast<size_t>((y - 1) / 2) * 2 + (x - 1) / 2] : kUntouched;
            EXPECT_EQ(target.pixels[y * 6 + x], want) << x << ", " << y;
        }
    }
}

TEST(StretchDIBits, ClipsToTheBitmapAndTheSource) {
    // A present larger than the target bitmap writes only what lies inside it.
    const std::vector<uint32_t> image = sourceImage();
    MemoryDc small(200, -100);
    // Only x 150..199 and y 50..99 lie inside the 200 × 100 bitmap, so 50 of the 200 requested
    // rows land and 50 is returned.
    EXPECT_EQ(presentRect(small.dc, image, kWidth, kHeight, RECT{150, 50, 300, 250}), 50);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            const uint32_t want =
                x >= 150 && y >= 50 ? (sourcePixel(x, y) & 0x00FFFFFFu) : kUntouched;
            ASSERT_EQ(small.pixels[y * 200 + x], want) << x << ", " << y;
        }
    }
    // Source rows and columns beyond the source bitmap are skipped.
    const std::vector<uint32_t> tiny = sourceImage(4, 4);
    BITMAPINFO info = header(4, -4);
    MemoryDc target(8, -8);
    // An 8 × 8 source rectangle over a 4 × 4 image at scale 1: only the 4 rows and 4 columns that
    // exist are copied.
    EXPECT_EQ(StretchDIBits(target.dc, 0, 0, 8, 8, 0, 0, 8, 8, tiny.data(), &info, DIB_RGB_COLORS,
                            SRCCOPY),
              4);
    EXPECT_EQ(target.pixels[3 * 8 + 3], sourcePixel(3, 3) & 0x00FFFFFFu);
    EXPECT_EQ(target.pixels[3 * 8 + 4], kUntouched);
    EXPECT_EQ(target.pixels[4 * 8 + 3], kUntouched);
}

TEST(StretchDIBits, RefusesWhatItCannotDraw) {
    const std::vector<uint32_t> image = sourceImage(8, 8);
    MemoryDc target(8, -8);
    struct Case {
        const char* name;
        BITMAPINFO info;
        UINT usage;
        DWORD rop;
        int destWidth;
        bool nullBits;
    };
    BITMAPINFO rgb24 = header(8, -8);
    rgb24.bmiHeader.biBitCount = 24;
    BITMAPINFO bitfields = header(8, -8);
    bitfields.bmiHeader.biCompression = 3;
    BITMAPINFO shortHeader = header(8, -8);
    shortHeader.bmiHeader.biSize = 12;
    const Case cases[] = {
        {"24 bits", rgb24, DIB_RGB_COLORS, SRCCOPY, 8, false},
        {"bit fields", bitfields, DIB_RGB_COLORS, SRCCOPY, 8, false},
        {"short header", shortHeader, DIB_RGB_COLORS, SRCCOPY, 8, false},
        {"palette usage", header(8, -8), 1, SRCCOPY, 8, false},
        {"other raster operation", header(8, -8), DIB_RGB_COLORS, 0x00EE0086u, 8, false},
        {"no width", header(8, -8), DIB_RGB_COLORS, SRCCOPY, 0, false},
        {"no pixels", header(8, -8), DIB_RGB_COLORS, SRCCOPY, 8, true},
    };
    for (const Case& c : cases) {
        // Cleared first, so that an error code left by an earlier case cannot satisfy the check.
        SetLastError(0);
        EXPECT_EQ(StretchDIBits(target.dc, 0, 0, c.destWidth, 8, 0, 0, 8, 8,
                                c.nullBits ? nullptr : image.data(), &c.info, c.usage, c.rop),
                  0)
            << c.name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.name;
    }
    BITMAPINFO info = header(8, -8);
    // A pointer that is no context handle at all gets ERROR_INVALID_HANDLE rather than
    // ERROR_INVALID_PARAMETER.
    EXPECT_EQ(StretchDIBits(reinterpret_cast<HDC>(&info), 0, 0, 8, 8, 0, 0, 8, 8, image.data(),
                            &info, DIB_RGB_COLORS, SRCCOPY),
              0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // None of the refused calls may have written a pixel.
    for (size_t i = 0; i < target.count; ++i) ASSERT_EQ(target.pixels[i], kUntouched);
}

TEST(StretchDIBits, ConcurrentPresentsIntoOneMemoryContext) {
    // Workers present whichever rectangle they finished; each must land whole.
    constexpr int kThreads = 8;
    // 768 / 8 = 96 rows a strip, so the 8 strips cover all 768 rows.
    constexpr int kStrip = kHeight / kThreads;
    MemoryDc target(kWidth, -kHeight);
    std::vector<std::vector<uint32_t>> images;
    for (int t = 0; t < kThreads; ++t) {
        // Each worker's image is one grey (worker 2 fills 0x303030), so a strip that mixes two
        // workers' pixels shows up.
        images.emplace_back(static_cast<size_t>(kWidth) * kHeight,
                            0x00101010u * static_cast<uint32_t>(t + 1));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 30; ++round) {
                presentRect(target.dc, images[t], kWidth, kHeight,
                            RECT{0, t * kStrip, kWidth, (t + 1) * kStrip});
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int y = 0; y < kThreads * kStrip; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Row y must hold the grey of worker y / 96; row 200, for example, holds 0x303030.
            ASSERT_EQ(target.pixels[static_cast<size_t>(y) * kWidth + x],
                      0x00101010u * static_cast<uint32_t>(y / kStrip + 1));
        }
    }
}

TEST(MemoryContext, FreshContextDrawsIntoItsOneByOneBitmap) {
    HDC dc = CreateCompatibleDC(nullptr);
    const std::vector<uint32_t> image = sourceImage(4, 4);
    BITMAPINFO info = header(4, -4);
    EXPECT_EQ(
        StretchDIBits(dc, 0, 0, 4, 4, 0, 0, 4, 4, image.data(), &info, DIB_RGB_COLORS, SRCCOPY), 1);
    EXPECT_TRUE(DeleteDC(dc));
}

TEST(MemoryContext, ASelectedBitmapCannotBeDeleted) {
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info = header(4, -4);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(bits, nullptr);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    ASSERT_NE(previous, nullptr);
    // A bitmap still selected cannot be deleted; once the previous object is selected back,
    // SelectObject returns the bitmap and deleting it succeeds.
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(SelectObject(dc, previous), bitmap);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(dc));
}

TEST(MemoryContext, CreateDibSectionTakesOnly32BitRgb) {
    BITMAPINFO rgb24 = header(4, 4);
    rgb24.bmiHeader.biBitCount = 24;
    // A non-null sentinel shows that the failing call clears the out pointer.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, &rgb24, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A zero width and a null header fail as well.
    BITMAPINFO empty = header(0, 4);
    EXPECT_EQ(CreateDIBSection(nullptr, &empty, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST(StockObjects, WhiteBrushIsAStockObject) {
    HGDIOBJ brush = GetStockObject(WHITE_BRUSH);
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(GetStockObject(WHITE_BRUSH), brush);
    EXPECT_TRUE(DeleteObject(brush));  // stock objects survive deletion
    EXPECT_EQ(GetStockObject(WHITE_BRUSH), brush);
    // An index with no stock object gives null.
    EXPECT_EQ(GetStockObject(12345), nullptr);
}

}  // namespace
