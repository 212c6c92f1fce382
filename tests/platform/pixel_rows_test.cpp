// Whole-row pixel moves of the presents, against one pixel at a time: the
// copy into a 32-bit image, and the conversion into other TrueColor layouts
// checked against Xlib's own XPutPixel of each pixel.
// gtest first: Xlib's macros (None, Bool, …) would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <cstring>
#include <vector>

#include "platform/pixel_rows.h"

namespace {

using platform::copyPixelsSettingFourth;
using platform::RowConverter;

// Every byte varies, the fourth one too, so that a kept fourth byte shows.
std::vector<uint32_t> sourcePixels(size_t count) {
    // A fixed-seed linear congruential sequence with its high bits folded down by the shift, so
    // every run sees the same pixels.
    std::vector<uint32_t> pixels(count);
    uint32_t x = 12345;
    for (uint32_t& p : pixels) {
        x = x * 1103515245u + 12345u;
        p = x ^ (x >> 13);
    }
    return pixels;
}

TEST(CopyPixelsSettingFourth, EveryLengthAndAlignmentMatchesThePixelByPixelCopy) {
    constexpr size_t kGuard = 8;
    constexpr uint32_t kUntouched = 0xDEADBEEFu;
    const std::vector<uint32_t> source = sourcePixels(1400);
    std::vector<size_t> counts;
    // Every count up to 40 plus one 1366-pixel row, covering short runs, every remainder and a
    // long row.
    for (size_t n = 0; n <= 40; ++n) counts.push_back(n);
    counts.push_back(1366);
    for (uint32_t fourth : {0x00000000u, 0xFF000000u}) {
        for (size_t destOffset = 0; destOffset < 4; ++destOffset) {
            for (size_t sourceOffset = 0; sourceOffset < 4; ++sourceOffset) {
                for (size_t count : counts) {
                    SCOPED_TRACE(testing::Message() << "fourth " << std::hex << fourth << std::dec
                                                    << ", dest offset " << destOffset << ", source offset "
                                                    << sourceOffset << ", count " << count);
                    // Guards of 8 pixels on each side plus 4 more, enough room for a lead of up to
                    // 3 and an offset of up to 3.
                    std::vector<uint32_t> dest(count + 2 * kGuard + 4, kUntouched);
                    // Offsets from a 16-byte boundary, whatever the allocator gave.
                    const size_t lead = (16 - reinterpret_cast<uintptr_t>(dest.data()) % 16) % 16 / 4;
                    uint32_t* to = dest.data() + kGuard + lead + destOffset;
                    const uint32_t* from = source.data() + sourceOffset;
                    copyPixelsSettingFourth(to, from, count, fourth);
                    for (size_t i = 0; i < dest.size(); ++i) {
                        const uint32_t* at = dest.data() + i;
                        const bool written = at >= to && at < to + count;
                        // Inside the span, each pixel is the source's low three bytes with the
                        // given fourth byte; outside it, the guard must be untouched.
                        const uint32_t want = written ? (from[at - to] & 0x00FFFFFFu) | fourth : kUntouched;
                        ASSERT_EQ(dest[i], want) << "at " << i;
                    }
                }
            }
        }
    }
}

// The per-pixel placement of a channel's 8-bit value into a visual's mask.
unsigned long placeChannel(uint32_t value, unsigned long mask) {
    // Finds the mask's highest set bit, then shifts the 8-bit value so that its top bit lands
    // there, dropping low bits the mask has no room for. For red 0xF800, top is 15 and the shift
    // is 8, so 0x80 becomes 0x8000; blue 0x001F shifts right by 3.
    int top = 63;
    while (top > 0 && (mask & (1ul << top)) == 0) --top;
    const int shift = top - 7;
    const unsigned long v = value;
    return (shift >= 0 ? v << shift : v >> -shift) & mask;
}

struct Layout {
    const char* name;
    int bitsPerPixel;
    int depth;
    // An Xlib byte order, LSBFirst or MSBFirst.
    int byteOrder;
    unsigned long red, green, blue;
};

std::ostream& operator<<(std::ostream& out, const Layout& layout) { return out << layout.name; }

// An image of one row, as Xlib lays it out for the layout.
struct OneRowImage {
    // Room for 4 bytes a pixel plus 16 spare, all set to 0xA5 so that bytes nobody wrote show up.
    OneRowImage(const Layout& layout, int width) : bytes(static_cast<size_t>(width) * 4 + 16, 0xA5) {
        std::memset(&image, 0, sizeof image);
        image.width = width;
        image.height = 1;
        image.format = ZPixmap;
        image.data = reinterpret_cast<char*>(bytes.data());
        image.byte_order = layout.byteOrder;
        image.bitmap_unit = 32;
        image.bitmap_bit_order = layout.byteOrder;
        image.bitmap_pad = 32;
        image.depth = layout.depth;
        image.bits_per_pixel = layout.bitsPerPixel;
        image.bytes_per_line = 0;  // Xlib works it out
        image.red_mask = layout.red;
        image.green_mask = layout.green;
        image.blue_mask = layout.blue;
        // XInitImage returns nonzero on success, and the test stops if it did not.
        initialised = XInitImage(&image) != 0;
    }
    std::vector<unsigned char> bytes;
    XImage image;
    bool initialised = false;
};

class RowConversion : public testing::TestWithParam<Layout> {};

TEST_P(RowConversion, RowsMatchXlibPlacingEachPixel) {
    const Layout& layout = GetParam();
    // The converter takes the byte order as a flag that is true for MSBFirst.
    const RowConverter rows(layout.bitsPerPixel, layout.byteOrder == MSBFirst, layout.red, layout.green,
                            layout.blue);
    ASSERT_TRUE(rows.converts());
    // Whole bytes per pixel: 2 for the 16-bit layouts, 3 for packed 24-bit and 4 for 32-bit.
    ASSERT_EQ(rows.bytesPerPixel(), layout.bitsPerPixel / 8);

    // Random pixels, then every channel value alone in each channel.
    std::vector<uint32_t> source = sourcePixels(1366);
    // Each value 0..255 alone in red, in green and in blue, then as a grey under a set fourth
    // byte; the width comes to 1366 + 1024 = 2390.
    for (uint32_t v = 0; v < 256; ++v) {
        source.push_back(v << 16);
        source.push_back(v << 8);
        source.push_back(v);
        source.push_back(0xFF000000u | v * 0x010101u);
    }
    const int width = static_cast<int>(source.size());
    OneRowImage want(layout, width);
    ASSERT_TRUE(want.initialised);
    for (int x = 0; x < width; ++x) {
        const uint32_t p = source[static_cast<size_t>(x)];
        // The expected row, with each pixel placed by Xlib itself; the fourth source byte is never
        // used.
        XPutPixel(&want.image, x, 0,
                  placeChannel((p >> 16) & 0xFF, layout.red) | placeChannel((p >> 8) & 0xFF, layout.green) |
                      placeChannel(p & 0xFF, layout.blue));
    }
    const size_t bytes = static_cast<size_t>(rows.bytesPerPixel());
    // Whole rows and short runs starting anywhere: the groups and the tail.
    struct Run {
        size_t first, count;
    };
    std::vector<Run> runs{{0, source.size()}};
    // Starts 0 to 8, each with every count up to 19, besides the whole row.
    for (size_t first = 0; first < 9; ++first) {
        for (size_t count = 0; count < 20; ++count) runs.push_back({first, count});
    }
    for (const Run& run : runs) {
        SCOPED_TRACE(testing::Message() << "from " << run.first << ", " << run.count << " pixels");
        OneRowImage got(layout, width);
        // Converts into a fresh image at the run's byte offset, so its bytes line up with the
        // expected row's; every other byte must stay 0xA5.
        unsigned char* out = got.bytes.data() + run.first * bytes;
        rows.convert(source.data() + run.first, out, run.count);
        for (size_t i = 0; i < got.bytes.size(); ++i) {
            const bool written = i >= run.first * bytes && i < (run.first + run.count) * bytes;
            ASSERT_EQ(got.bytes[i], written ? want.bytes[i] : 0xA5) << "byte " << i;
        }
    }
}

// The lambda gives each generated test the layout's name as its suffix.
INSTANTIATE_TEST_SUITE_P(
    Layouts, RowConversion,
    testing::Values(Layout{"Rgb565", 16, 16, LSBFirst, 0xF800, 0x07E0, 0x001F},
                    Layout{"Rgb565MostSignificantFirst", 16, 16, MSBFirst, 0xF800, 0x07E0, 0x001F},
                    Layout{"Rgb555", 16, 15, LSBFirst, 0x7C00, 0x03E0, 0x001F},
                    Layout{"Rgb555MostSignificantFirst", 16, 15, MSBFirst, 0x7C00, 0x03E0, 0x001F},
                    Layout{"Bgr565", 16, 16, LSBFirst, 0x001F, 0x07E0, 0xF800},
                    Layout{"Rgb888In32MostSignificantFirst", 32, 24, MSBFirst, 0xFF0000, 0x00FF00, 0x0000FF},
                    Layout{"Bgr888In32", 32, 24, LSBFirst, 0x0000FF, 0x00FF00, 0xFF0000},
                    Layout{"Rgb101010", 32, 30, LSBFirst, 0x3FF00000, 0x000FFC00, 0x000003FF},
                    Layout{"Rgb888Packed", 24, 24, LSBFirst, 0xFF0000, 0x00FF00, 0x0000FF},
                    Layout{"Rgb888PackedMostSignificantFirst", 24, 24, MSBFirst, 0xFF0000, 0x00FF00, 0x0000FF}),
    [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

TEST(RowConversion, Rgb565KeepsTheTopBitsOfEachChannel) {
    const RowConverter rows(16, false, 0xF800, 0x07E0, 0x001F);
    struct Case {
        uint32_t source;
        uint32_t pixel;
    };
    // Each channel keeps its top bits and drops the rest, with no rounding, and the fourth byte is
    // ignored. 0x00808080 gives red 0x10 << 11, green 0x20 << 5 and blue 0x10, which is 0x8410;
    // 0x00080408 gives 0x0821, and 0x00070307 gives 0.
    for (const Case& c : {Case{0x00FFFFFFu, 0xFFFF}, Case{0xFFFF0000u, 0xF800}, Case{0x0000FF00u, 0x07E0},
                          Case{0x000000FFu, 0x001F}, Case{0x00808080u, 0x8410}, Case{0x00070307u, 0x0000},
                          Case{0x00080408u, 0x0821}}) {
        EXPECT_EQ(rows.pixel(c.source), c.pixel) << std::hex << c.source;
    }
}

TEST(RowConversion, LayoutsOutsideItsReachAreLeftToThePixelByPixelPath) {
    struct Case {
        int bitsPerPixel;
        unsigned long red, green, blue;
    };
    // 8 bits a pixel, a 16-bit pixel whose red mask reaches past 16 bits, a 24-bit pixel whose red
    // reaches past 24 bits, and 64 bits a pixel must each leave converts() false.
    for (const Case& c : {Case{8, 0xE0, 0x1C, 0x03}, Case{16, 0x1F0000, 0x07E0, 0x001F},
                          Case{24, 0xFF000000ul, 0x00FF00, 0x0000FF}, Case{64, 0xFF0000, 0x00FF00, 0x0000FF}}) {
        EXPECT_FALSE(RowConverter(c.bitsPerPixel, false, c.red, c.green, c.blue).converts())
            << c.bitsPerPixel << " bits, red " << std::hex << c.red;
    }
}

}  // namespace
