// Worked examples of the same-size members on uniform rows, where head, body
// and tail pixels see equal inputs and differ only by the path that drew them,
// and the bounds of what a member reads of its source.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

#include "blit_kernels/members.h"
#include "kernels/probe.h"
#include "kit/kit.h"

namespace tavrin::blit_test {
namespace {

using namespace kit;

constexpr Family kSsse3 = Family::BlitKernel;
constexpr Family kSse2 = Family::BlitKernelSse2;

// blitImageSse2's leaf when the family is the SSE2 one, else the blitKernel member.
const Member& memberOf(Family family, BlendMode mode, OpacityClass opacityClass, PixelFormat format) {
    if (family == kSse2) return sse2Leaf(mode, opacityClass, format);
    const Member* found = findMember(family, mode, opacityClass, format);
    if (!found) throw std::logic_error("no such member");
    return *found;
}

bool runnable(const Member& m) { return !m.needsSsse3() || g_hasSsse3; }

// One row of 24 pixels starting 4 bytes past a 16-byte boundary: head 0..2,
// body 3..18, tail 19..23.
constexpr int kRowWidth = 24;
enum class Path { Head, Body, Tail };
Path pathOf(int x) { return x < 3 ? Path::Head : x < 19 ? Path::Body : Path::Tail; }

struct Row {
    std::vector<uint32_t> pixels;
    uint32_t at(int x) const { return pixels[static_cast<size_t>(x)]; }
};

// Draws a row of width pixels with every destination pixel destPixel and
// source pixel x given by setSource (its bytes in memory order).
Row drawRow(const Member& m, uint32_t destPixel, const std::function<void(unsigned char*, int)>& setSource,
            uint8_t opacity, int width = kRowWidth) {
    GuardedImage dest(width, 1, Bgrx32, GuardedLayout{0, 0, 4});
    GuardedImage source(width, 1, m.format, GuardedLayout{0, kSimdSourceSpare, -1});
    std::mt19937 rng(7);
    source.fillRandom(rng);
    for (int x = 0; x < width; ++x) {
        dest.setPixel32(x, 0, destPixel);
        setSource(source.at(x, 0), x);
    }
    const ColumnForms forms = columnForms(dest.row(0), 0, width);
    if (width == kRowWidth && (forms.alignedX != 3 || forms.bodyEnd != 19)) throw std::logic_error("row layout");
    m.draw(Point{0, 0}, &dest, Rect{0, 0, width, 1}, &source, opacity);
    Row row;
    for (int x = 0; x < width; ++x) row.pixels.push_back(dest.pixel32(x, 0));
    return row;
}

std::function<void(unsigned char*, int)> uniform(std::vector<unsigned char> bytes) {
    return [bytes](unsigned char* p, int) { std::memcpy(p, bytes.data(), bytes.size()); };
}

// Skips the test when the member needs SSSE3 and the processor lacks it.
#define REQUIRE_RUNNABLE(m) \
    if (!runnable(m)) GTEST_SKIP() << (m).name() << " needs SSSE3"

TEST(BlitExamples, OddPairsRoundUpWhereTheScalarLerpTruncates) {
    // Opacity 254: alpha256 255, pair (0, 127). Grey 2 over colour bytes 1.
    const Member& m = memberOf(kSsse3, Normal, TranslucentOdd, Gray8);
    REQUIRE_RUNNABLE(m);
    const Row row = drawRow(m, 0x77010101, uniform({2}), 254);
    for (int x = 0; x < kRowWidth; ++x) {
        EXPECT_EQ(row.at(x) & kColorBytes, pathOf(x) == Path::Body ? 0x020202u : 0x010101u) << x;
    }
    // Eight pixels 4 bytes past a boundary: 3 head, no body, 5 tail.
    const Row narrow = drawRow(m, 0x77010101, uniform({2}), 254, 8);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(narrow.at(x), 0x00010101u) << x;
}

TEST(BlitExamples, OpacityWeightsOfWhiteOverBlack) {
    // 254 → alpha256 255 gives 254 everywhere; 128 → 129 gives 128 everywhere.
    struct Case {
        Family family;
        OpacityClass opacityClass;
        uint8_t opacity;
        uint32_t value;
    };
    const Case cases[] = {{kSsse3, TranslucentOdd, 254, 254},
                          {kSse2, Translucent, 254, 254},
                          {kSsse3, TranslucentOdd, 128, 128},
                          {kSse2, Translucent, 128, 128}};
    for (const Case& c : cases) {
        const Member& m = memberOf(c.family, Normal, c.opacityClass, Gray8);
        if (!runnable(m)) continue;
        const Row row = drawRow(m, 0, uniform({255}), c.opacity);
        for (int x = 0; x < kRowWidth; ++x) EXPECT_EQ(row.at(x) & kColorBytes, c.value * 0x010101u) << m.name() << x;
    }
}

TEST(BlitExamples, EvenPairsEqualTheScalarLerpAndLerpTheFourthByte) {
    const Member& m = memberOf(kSsse3, Normal, TranslucentEven, Bgr24);
    REQUIRE_RUNNABLE(m);
    for (const uint8_t opacity : {2, 100, 129, 201}) {   // alpha256 2, 100, 130, 202
        const uint32_t h = alpha256(opacity) / 2;
        const uint32_t d = 0xC8402010;
        const Row row = drawRow(m, d, uniform({200, 100, 50}), opacity);
        for (int x = 0; x < kRowWidth; ++x) {
            EXPECT_EQ(row.at(x) & kColorBytes, row.at(0) & kColorBytes) << int{opacity} << " " << x;
            const uint32_t fourth = pathOf(x) == Path::Body ? (0xC8 * (128 - h)) >> 7 : 0;
            EXPECT_EQ(row.at(x) >> 24, fourth) << int{opacity} << " " << x;
        }
    }
}

TEST(BlitExamples, VectorLerpTruncatesTwice) {
    // alpha256 3: 20 over 10 is 9 in the SSE2 body, 10 in head and tail.
    const Member& m = memberOf(kSse2, Normal, Translucent, Gray8);
    const Row row = drawRow(m, 0x000A0A0A, uniform({20}), 3);
    for (int x = 0; x < kRowWidth; ++x) {
        EXPECT_EQ(row.at(x) & kColorBytes, pathOf(x) == Path::Body ? 0x090909u : 0x0A0A0Au) << x;
    }
}

TEST(BlitExamples, OpaqueAddOfWhiteGray) {
    // SSSE3: the shuffle's fourth byte is 0, so the destination's stays. SSE2:
    // the unpacked fourth byte is 255 and saturates the body's.
    for (const Family family : {kSsse3, kSse2}) {
        const Member& m = memberOf(family, Add, Opaque, Gray8);
        if (!runnable(m)) continue;
        const Row row = drawRow(m, 0x5A102030, uniform({255}), 255);
        for (int x = 0; x < kRowWidth; ++x) {
            const uint32_t fourth = family == kSse2 && pathOf(x) == Path::Body ? 0xFF : 0x5A;
            EXPECT_EQ(row.at(x), fourth << 24 | 0xFFFFFF) << m.name() << " " << x;
        }
    }
}

TEST(BlitExamples, OpaqueNormalFourthBytes) {
    struct Case {
        Family family;
        PixelFormat format;
    };
    for (const Case c : {Case{kSsse3, Gray8}, Case{kSse2, Gray8}, Case{kSsse3, Bgr24}, Case{kSse2, Bgr24}}) {
        const Member& m = memberOf(c.family, Normal, Opaque, c.format);
        if (!runnable(m)) continue;
        // Pixel x: grey 10 + x, or B = 10 + x, G = 100, R = 200.
        const auto setSource = [&](unsigned char* p, int x) {
            p[0] = static_cast<unsigned char>(10 + x);
            if (c.format == Bgr24) {
                p[1] = 100;
                p[2] = 200;
            }
        };
        const Row row = drawRow(m, 0xEEEEEEEE, setSource, 255);
        for (int x = 0; x < kRowWidth; ++x) {
            const uint32_t v = static_cast<uint32_t>(10 + x);
            const uint32_t colour = c.format == Gray8 ? v * 0x010101u : 0xC86400u | v;
            // SSE2 bodies: the grey value, or the next source pixel's B.
            uint32_t fourth = 0;
            if (c.family == kSse2 && pathOf(x) == Path::Body) fourth = c.format == Gray8 ? v : v + 1;
            EXPECT_EQ(row.at(x), fourth << 24 | colour) << m.name() << " " << x;
        }
    }
}

TEST(BlitExamples, OpaqueBgrx32Modes) {
    struct Case {
        BlendMode mode;
        uint32_t dest;
        uint32_t source;
        uint32_t body;
        uint32_t scalar;
    };
    const Case cases[] = {
        // Subtract: the body saturates the fourth byte, the scalar pixels wrap it.
        {Subtract, 0x00806040, 0x01102030, 0x00704010, 0xFF704010},
        // Multiply: white keeps the colour bytes, blue keeps only blue; fourth byte 0.
        {Multiply, 0x7F806040, 0xFFFFFFFF, 0x00806040, 0x00806040},
        {Multiply, 0x7F806040, 0x000000FF, 0x00000040, 0x00000040},
        // InverseMultiply: black over black is white, white over anything black.
        {InverseMultiply, 0x00000000, 0x00000000, 0x00FFFFFF, 0x00FFFFFF},
        {InverseMultiply, 0x33806040, 0x00FFFFFF, 0x00000000, 0x00000000},
        // Normal: an exact copy, fourth byte included.
        {Normal, 0x11223344, 0x9A0BCDEF, 0x9A0BCDEF, 0x9A0BCDEF},
    };
    for (const Case& c : cases) {
        for (const Family family : {kSsse3, kSse2}) {
            const Member& m = memberOf(family, c.mode, Opaque, Bgrx32);
            if (!runnable(m)) continue;
            const unsigned char bytes[4] = {
                static_cast<unsigned char>(c.source), static_cast<unsigned char>(c.source >> 8),
                static_cast<unsigned char>(c.source >> 16), static_cast<unsigned char>(c.source >> 24)};
            const Row row = drawRow(m, c.dest, uniform({bytes[0], bytes[1], bytes[2], bytes[3]}), 255);
            for (int x = 0; x < kRowWidth; ++x) {
                EXPECT_EQ(row.at(x), pathOf(x) == Path::Body ? c.body : c.scalar) << m.name() << " " << x;
            }
        }
    }
}

TEST(BlitExamples, SourceAlphaWeights) {
    const uint32_t d = 0x55204060;
    for (const Family family : {kSsse3, kSse2}) {
        // Translucent, alpha 0: the colour bytes stay.
        const Member& translucent = memberOf(family, Normal, Translucent, Bgra32);
        if (runnable(translucent)) {
            const Row clear = drawRow(translucent, d, uniform({200, 150, 100, 0}), 254);
            for (int x = 0; x < kRowWidth; ++x) EXPECT_EQ(clear.at(x) & kColorBytes, d & kColorBytes) << x;
            // Alpha 255 under alpha256 255: weight 255 in both paths.
            const Row full = drawRow(translucent, d, uniform({200, 150, 100, 255}), 254);
            for (int x = 0; x < kRowWidth; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const uint32_t dc = (d >> (8 * c)) & 0xFF, sc = uint32_t{std::array<uint32_t, 3>{200, 150, 100}[c]};
                    const uint32_t want =
                        pathOf(x) == Path::Body ? ref::lerpVector(dc, sc, 255) : ref::lerpScalar(dc, sc, 255);
                    EXPECT_EQ((full.at(x) >> (8 * c)) & 0xFF, want) << x << " " << c;
                }
            }
        }
        // Alpha 3 under alpha256 255: weight 2 and one truncation in head and
        // tail, weight 3 and two truncations in the body; 50 over 175 gives 174
        // and 172, two apart.
        if (runnable(translucent)) {
            const Row faint = drawRow(translucent, 0x00AFAFAF, uniform({50, 50, 50, 3}), 254);
            for (int x = 0; x < kRowWidth; ++x) {
                EXPECT_EQ(faint.at(x), pathOf(x) == Path::Body ? 0x00ACACACu : 0x00AEAEAEu) << x;
            }
        }
        // Opaque, alpha 255: the body stores the pixel exactly, head and tail
        // its colour bytes with fourth byte 0.
        const Member& opaque = memberOf(family, Normal, Opaque, Bgra32);
        const Row exact = drawRow(opaque, d, uniform({200, 150, 100, 255}), 255);
        for (int x = 0; x < kRowWidth; ++x) {
            EXPECT_EQ(exact.at(x), pathOf(x) == Path::Body ? 0xFF6496C8u : 0x006496C8u) << x;
        }
    }
}

TEST(BlitExamples, Sse2TranslucentMultiplyByWhiteStaysOrDropsOne) {
    const Member& m = memberOf(kSse2, Multiply, Translucent, Bgrx32);
    const uint32_t d = 0x00FF8001;
    for (int opacity = 1; opacity < 255; ++opacity) {
        const Row row = drawRow(m, d, uniform({255, 255, 255, 255}), static_cast<uint8_t>(opacity));
        for (int x = 0; x < kRowWidth; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int got = static_cast<int>((row.at(x) >> (8 * c)) & 0xFF);
                const int was = static_cast<int>((d >> (8 * c)) & 0xFF);
                if (pathOf(x) == Path::Body) {
                    EXPECT_TRUE(got == was || got == was - 1) << opacity << " " << x << " " << c;
                } else {
                    EXPECT_EQ(got, was) << opacity << " " << x << " " << c;
                }
            }
        }
    }
}

TEST(BlitExamples, NegativeLeftEdgeShowsTheSourceItWouldShow) {
    for (const Family family : {kSsse3, kSse2}) {
        for (const PixelFormat format : {Gray8, Bgrx32}) {
            const Member& m = memberOf(family, Normal, Opaque, format);
            if (!runnable(m)) continue;
            GuardedImage dest(16, 1, Bgrx32, GuardedLayout{0, 0, 0});
            GuardedImage source(24, 1, format, GuardedLayout{0, kSimdSourceSpare, -1});
            for (int x = 0; x < 24; ++x) {
                unsigned char* p = source.at(x, 0);
                std::memset(p, x, static_cast<size_t>(bytesPerPixel(format)));
            }
            m.draw(Point{5, 0}, &dest, Rect{-3, 0, 13, 1}, &source, 255);
            // Column 0 shows source column 5 + 3 = 8, and so on.
            for (int x = 0; x < 13; ++x)
                EXPECT_EQ(dest.pixel32(x, 0) & 0xFF, static_cast<uint32_t>(8 + x)) << m.name() << x;
        }
    }
}

// Gray8 and Bgr24 bodies read 4 bytes past their last pixel, 32-bit and
// GrayAlpha16 sources nothing: a source whose used pixels end its buffer needs
// just that many readable bytes after it (a guard page follows).
TEST(BlitExamples, SourceReadsStayWithinFourBytesPastTheLastPixel) {
    for (const Member& m : allMembers()) {
        if (!runnable(m)) continue;
        const size_t past = m.format == Gray8 || m.format == Bgr24 ? 4 : 0;
        for (int width = 8; width <= 40; ++width) {
            for (int alignment = 0; alignment < 16; alignment += 4) {
                GuardedImage dest(width, 2, Bgrx32, GuardedLayout{0, 0, alignment});
                GuardedImage source(width, 2, m.format, GuardedLayout{0, past, -1});
                std::mt19937 rng(static_cast<uint32_t>(width));
                source.fillRandom(rng);
                m.draw(Point{0, 0}, &dest, Rect{0, 0, width, 2}, &source, m.opacityClass == Opaque ? 255 : 1);
            }
        }
    }
}

}  // namespace
}  // namespace tavrin::blit_test
