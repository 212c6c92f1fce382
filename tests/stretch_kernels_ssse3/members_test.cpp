// The SSSE3 scaled-image kernels against the per-pixel reference, reached
// through stretchImageSsse3 and, for the rectangles no dispatcher passes,
// called directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "kernels/dispatch.h"
#include "kernels/stretch.h"
#include "kernels/stretch/stretch_frame.h"
#include "kit/kit.h"
#include "stretch_reference.h"

namespace tavrin {
namespace {

using kit::GuardedImage;
using kit::GuardedLayout;
using stretch_test::StretchDraw;

// The most any member may read past the last row of its source.
constexpr size_t kAllowedOverRead = 7;
// A mask that compares all four bytes of a pixel, unlike kit::kColorBytes.
constexpr uint32_t kAllBytes = 0xFFFFFFFF;

class StretchSsse3 : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips the whole fixture at run time on processors without SSSE3, using the GCC/Clang
        // builtin.
        if (!__builtin_cpu_supports("ssse3")) GTEST_SKIP() << "the processor has no SSSE3";
    }
};

std::unique_ptr<GuardedImage> makeSource(kit::CaseGenerator& gen, PixelFormat format, int width, int height,
                                         Rect* src) {
    // Half the time the source rect ends at the image's last column and row, so any read past the
    // rect lands in the spare bytes before the guard.
    const bool lastAtEnd = gen.chance(50);
    const int extraLeft = gen.chance(50) ? 0 : gen.uniform(1, 4);
    const int extraTop = gen.chance(50) ? 0 : gen.uniform(1, 2);
    // Otherwise up to three extra columns and two extra rows follow the rect inside the image.
    const int imageWidth = width + extraLeft + (lastAtEnd ? 0 : gen.uniform(0, 3));
    const int imageHeight = height + extraTop + (lastAtEnd ? 0 : gen.uniform(0, 2));
    GuardedLayout layout;
    layout.spare = kAllowedOverRead;
    // A padded pitch of 1 to 7 extra bytes is used only when the rect does not end the image, so
    // row ends are not always packed.
    if (!lastAtEnd && gen.chance(30)) layout.pitch = imageWidth * bytesPerPixel(format) + gen.uniform(1, 7);
    auto image = std::make_unique<GuardedImage>(imageWidth, imageHeight, format, layout);
    image->fillRandom(gen.rng());
    *src = Rect{extraLeft, extraTop, extraLeft + width, extraTop + height};
    return image;
}

int pickSize(kit::CaseGenerator& gen, int destSize) {
    // Case 0 gives a one-pixel source. Case 1 gives twice the destination size, case 2 half of it,
    // and the remaining cases a random size of 1 to 24.
    switch (gen.uniform(0, 4)) {
        case 0: return 1;
        case 1: return std::max(1, destSize * 2);            // halving
        case 2: return std::max(1, destSize / 2);            // doubling
        default: return gen.uniform(1, 24);
    }
}

// Random draws of every member through the dispatcher: enlargements,
// reductions, band offsets and clips, rects overhanging the destination.
TEST_F(StretchSsse3, EveryMemberMatchesTheReference) {
    // Widths around multiples of 4 and 8, so that heads, vector bodies and tails of every length
    // occur.
    static constexpr int kFullWidths[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 16, 17, 24, 31, 33, 40};
    // Opacities on both sides of each class and parity boundary. 255 is the opaque case; 128 →
    // alpha 129 and 129 → alpha 130 change parity.
    static constexpr uint8_t kOpacities[] = {1, 2, 100, 126, 127, 128, 129, 253, 254, 255};
    kit::CaseGenerator gen(1301);
    for (int mode = Normal; mode <= InverseMultiply; ++mode) {
        for (int format = Gray8; format <= Bgrx32; ++format) {
            for (uint8_t opacity : kOpacities) {
                for (int round = 0; round < 10; ++round) {
                    // The fixed seed of the generator makes every round reproducible.
                    const int fullWidth = kFullWidths[gen.uniform(0, std::size(kFullWidths) - 1)];
                    const int fullHeight = gen.uniform(1, 6);
                    kit::DestinationCase destCase = gen.destination(fullWidth, fullHeight);
                    GuardedImage& dest = *destCase.image;
                    const Rect fullDst = destCase.rect;
                    Rect src;
                    auto source = makeSource(gen, static_cast<PixelFormat>(format), pickSize(gen, fullWidth),
                                             pickSize(gen, fullHeight), &src);
                    // 40% of the draws cut the clip. Each bound moves by less than the remaining
                    // size, so at least one column and one row stay.
                    Rect clipped = fullDst;
                    if (gen.chance(40)) {
                        clipped.left += gen.uniform(0, fullWidth - 1);
                        clipped.right -= gen.uniform(0, clipped.right - clipped.left - 1);
                        clipped.top += gen.uniform(0, fullHeight - 1);
                        clipped.bottom -= gen.uniform(0, clipped.bottom - clipped.top - 1);
                    }
                    // A nonzero smooth other than 1 is also passed, alongside 0 and 1.
                    const int32_t smooth = gen.chance(50) ? 0 : (gen.chance(50) ? 1 : -7);
                    const StretchDraw draw{fullDst, src, clipped, static_cast<BlendMode>(mode), opacity, smooth};
                    // The reference result is computed before the draw, because the draw changes
                    // dest in place.
                    const kit::PixelGrid expected = stretch_test::expectStretch(dest, *source, draw);

                    // The band moves a rect given in other coordinates onto fullDst.
                    const int32_t offsetX = gen.uniform(-5, 5);
                    const int32_t offsetY = gen.uniform(-5, 5);
                    const DrawBand band{clipped, offsetX, offsetY};
                    // The dispatcher adds the band's offset back, so dst plus (offsetX, offsetY)
                    // equals fullDst.
                    const Rect dst = offsetRect(fullDst, -offsetX, -offsetY);
                    // Without a band the dispatcher draws the whole of fullDst.
                    const bool banded = clipped.left != fullDst.left || clipped.right != fullDst.right ||
                                        clipped.top != fullDst.top || clipped.bottom != fullDst.bottom ||
                                        gen.chance(50);
                    // Unbanded draws must pass fullDst itself, since no clip or offset applies.
                    stretchImageSsse3(&dest, banded ? &band : nullptr, static_cast<BlendMode>(mode),
                                      banded ? dst : fullDst, src, source.get(), opacity, smooth);
                    // All four bytes are compared, and the message gives every value needed to
                    // replay a failing draw.
                    ASSERT_TRUE(kit::matches(dest, expected, kAllBytes))
                        << "mode " << mode << " format " << format << " opacity " << int{opacity} << " smooth "
                        << smooth << " full " << fullDst.left << "," << fullDst.top << "," << fullDst.right << ","
                        << fullDst.bottom << " src " << src.left << "," << src.top << "," << src.right << ","
                        << src.bottom << " clipped " << clipped.left << "," << clipped.top << "," << clipped.right
                        << "," << clipped.bottom << (banded ? " banded" : "");
                }
            }
        }
    }
}


// ---------------------------------------------------------------- helpers

// A source of width × height pixels of format with the given bytes, row by
// row, packed, ending kAllowedOverRead bytes before the guard.
std::unique_ptr<GuardedImage> sourceFrom(PixelFormat format, int width, int height,
                                         const std::vector<uint8_t>& bytes) {
    GuardedLayout layout;
    layout.spare = kAllowedOverRead;
    auto image = std::make_unique<GuardedImage>(width, height, format, layout);
    // The readable area first gets a fixed filler, so the spare bytes a kernel may read past the
    // rows are defined.
    std::memset(image->data(), 0x5A, image->readableSize());
    // Copies at most the readable size, so a longer byte list cannot write past the image.
    std::memcpy(image->data(), bytes.data(), std::min(bytes.size(), image->readableSize()));
    return image;
}

// A source whose every pixel has the given bytes.
std::unique_ptr<GuardedImage> uniformSource(PixelFormat format, int width, int height,
                                            const std::vector<uint8_t>& pixel) {
    std::vector<uint8_t> bytes;
    // Repeats the pixel's bytes width × height times, row after row with no padding, as sourceFrom
    // expects.
    for (int i = 0; i < width * height; ++i) bytes.insert(bytes.end(), pixel.begin(), pixel.end());
    return sourceFrom(format, width, height, bytes);
}

// A Bgrx32 destination whose pixel start lies `alignment` bytes past a
// 16-byte boundary, every pixel set to value.
std::unique_ptr<GuardedImage> uniformDest(int width, int height, uint32_t value, int alignment = 0) {
    // The alignment places the first pixel off a 16-byte boundary, which moves the split between
    // scalar head pixels and vector body pixels.
    GuardedLayout layout;
    layout.alignment = alignment;
    auto image = std::make_unique<GuardedImage>(width, height, Bgrx32, layout);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image->setPixel32(x, y, value);
    }
    return image;
}

// The member of (M, C, F) called directly, its opacity argument made from the
// opacity byte as the dispatcher makes it.
template <BlendMode M, OpacityClass C, PixelFormat F>
void callMember(const Rect& fullDst, const Rect& src, IImage* dest, const Rect& clippedDst, IImage* source,
                int32_t smooth, uint8_t opacity) {
    // StretchOpacity picks the argument type from the class and format: an OpacityWeights block or
    // a plain int32 alpha.
    StretchOpacity<C, F> argument{};
    if constexpr (std::is_same_v<StretchOpacity<C, F>, OpacityWeights>) {
        // Weighted members get the even or odd weights by the parity of alpha256, as the dispatch
        // tests expect of the dispatcher.
        argument = alpha256(opacity) % 2 == 0 ? makeEvenOpacityWeights(opacity) : makeOddOpacityWeights(opacity);
    } else {
        // Every other member takes alpha256 itself as its opacity argument.
        argument = static_cast<int32_t>(alpha256(opacity));
    }
    stretchKernel<M, C, F>(fullDst, src, dest, clippedDst, source, smooth, argument);
}

using MemberCall = void (*)(const Rect&, const Rect&, IImage*, const Rect&, IImage*, int32_t, uint8_t);

// A directly callable member, with the source format, opacity byte and mode that the reference
// needs to reproduce it.
struct NamedMember {
    const char* name;
    MemberCall call;
    PixelFormat format;
    uint8_t opacity;
    BlendMode mode;
};

// One member of each mode, class and format, with an opacity of its class.
const std::vector<NamedMember>& sampleMembers() {
    // The opacities fit each class. 129 → alpha 130 is even and 254 → 255 is odd, while 1 and 2
    // give alpha 1 and 2. 100 is a translucent value for the alpha formats.
    static const std::vector<NamedMember> members = {
        {"Normal Opaque Gray8", callMember<Normal, Opaque, Gray8>, Gray8, 255, Normal},
        {"Normal TranslucentEven Bgrx32", callMember<Normal, TranslucentEven, Bgrx32>, Bgrx32, 129, Normal},
        {"Add Opaque Bgr24", callMember<Add, Opaque, Bgr24>, Bgr24, 255, Add},
        {"Add Translucent Bgra32", callMember<Add, Translucent, Bgra32>, Bgra32, 100, Add},
        {"Subtract TranslucentOdd Bgr24", callMember<Subtract, TranslucentOdd, Bgr24>, Bgr24, 254, Subtract},
        {"Subtract Opaque GrayAlpha16", callMember<Subtract, Opaque, GrayAlpha16>, GrayAlpha16, 255, Subtract},
        {"Multiply TranslucentOdd Gray8", callMember<Multiply, TranslucentOdd, Gray8>, Gray8, 1, Multiply},
        {"Multiply Translucent GrayAlpha16", callMember<Multiply, Translucent, GrayAlpha16>, GrayAlpha16, 2,
         Multiply},
        {"InverseMultiply TranslucentEven Gray8", callMember<InverseMultiply, TranslucentEven, Gray8>, Gray8, 2,
         InverseMultiply},
        {"InverseMultiply Opaque Bgra32", callMember<InverseMultiply, Opaque, Bgra32>, Bgra32, 255,
         InverseMultiply},
    };
    return members;
}

// An image with the layout and pixels of a destination case, so that every row
// starts at the same offset from a 16-byte boundary.
std::unique_ptr<GuardedImage> copyOf(const GuardedImage& image) {
    // The offset of the original's data from a 16-byte boundary, reused for the copy.
    const int alignment = static_cast<int>(reinterpret_cast<uintptr_t>(image.data()) % 16);
    // The layout fields are pitch, spare and alignment. The copy keeps the pitch and offset, so
    // its rows split into head, body and tail exactly as the original's do.
    auto copy = std::make_unique<GuardedImage>(image.getWidth(), image.getHeight(), Bgrx32,
                                               GuardedLayout{image.getPitch(), 0, alignment});
    // Pixels are copied so that both images start from identical contents.
    std::memcpy(copy->data(), image.data(), copy->readableSize());
    return copy;
}

// ---------------------------------------------------------------- worked examples

TEST_F(StretchSsse3, TwoGreyPixelsStretchedBilinearToFour) {
    auto source = sourceFrom(Gray8, 2, 1, {10, 20});
    auto dest = uniformDest(4, 1, 0x12345678);
    // Opaque Normal with smooth 1, a 2 → 4 bilinear enlargement.
    stretchImageSsse3(dest.get(), nullptr, Normal, Rect{0, 0, 4, 1}, Rect{0, 0, 2, 1}, source.get(), 255, 1);
    // Column 1 sits halfway between 10 and 20. Columns 2 and 3 lie past the last source pixel and
    // keep 20.
    const uint32_t expected[] = {10, 15, 20, 20};
    // The whole 32-bit pixel is compared, so the old destination bytes must all be replaced and
    // the fourth byte must be zero.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dest->pixel32(x, 0), expected[x] * 0x010101u) << "column " << x;
}

TEST_F(StretchSsse3, GeometryOfTheWorkedExamples) {
    struct Case {
        Rect fullDst;
        Rect src;
        bool bilinear;
        uint32_t stepX;
        int32_t edgeX;
    };
    // stepX is source width · 65536 / full width, truncated. 2/4 gives 32768, 3/2 gives 98304 and
    // 1/3 gives 21845. 3/7 gives 196608 / 7 = 28086.
    static const Case kCases[] = {
        {{0, 0, 4, 1}, {0, 0, 2, 1}, true, 32768, 2},      // edge part: the last two pixels
        {{0, 0, 2, 1}, {0, 0, 3, 1}, false, 98304, 2},     // 3 → 2
        {{0, 0, 3, 1}, {0, 0, 1, 1}, true, 21845, 0},      // 1 → 3: all in the edge part
        {{0, 0, 40, 1}, {0, 0, 10, 1}, true, 16384, 36},   // 10 → 40
        {{0, 0, 4, 1}, {0, 0, 8, 1}, true, 131072, 4},     // halving: no pixel reaches column 7
        {{0, 0, 7, 1}, {0, 0, 3, 1}, true, 28086, 5},      // truncated step
    };
    auto dest = uniformDest(48, 1, 0);
    for (const Case& c : kCases) {
        StretchGeometry geometry;
        // prepareStretch is called with the full rect as the clip and must succeed for every case.
        // edgeX is only checked for bilinear geometry.
        ASSERT_TRUE(prepareStretch(c.fullDst, c.src, dest.get(), c.fullDst, c.bilinear, geometry));
        EXPECT_EQ(geometry.stepX, c.stepX);
        if (c.bilinear) {
            EXPECT_EQ(geometry.edgeX, c.edgeX) << "step " << c.stepX;
        }
    }
    // 1 → 3: the third pixel lies at twice the truncated step, below 65536.
    StretchGeometry geometry;
    // Clipping to column 2 alone starts at 2 × 21845 = 43690.
    ASSERT_TRUE(prepareStretch(Rect{0, 0, 3, 1}, Rect{0, 0, 1, 1}, dest.get(), Rect{2, 0, 3, 1}, true, geometry));
    EXPECT_EQ(geometry.startX, 43690u);
    // The expected 42 equals 43690 >> 10.
    EXPECT_EQ(fraction6(geometry.startX), 42u);
}

// An exact 2:1 reduction drawn both ways must give the same colour bytes in every mode, format and
// opacity class.
TEST_F(StretchSsse3, HalvingBilinearEqualsNearest) {
    kit::CaseGenerator gen(77);
    for (int mode = Normal; mode <= InverseMultiply; ++mode) {
        for (int format = Gray8; format <= Bgrx32; ++format) {
            for (uint8_t opacity : {255, 254, 130}) {
                GuardedLayout layout;
                layout.spare = kAllowedOverRead;
                GuardedImage source(32, 8, static_cast<PixelFormat>(format), layout);
                source.fillRandom(gen.rng());
                kit::DestinationCase nearest = gen.destination(16, 4);
                // The bilinear target is a copy made before any draw, so both draws start from the
                // same pixels and row alignment.
                auto bilinearCopy = copyOf(*nearest.image);
                GuardedImage& bilinear = *bilinearCopy;
                const Rect src{0, 0, 32, 8};
                stretchImageSsse3(nearest.image.get(), nullptr, static_cast<BlendMode>(mode), nearest.rect, src,
                                  &source, opacity, 0);
                stretchImageSsse3(&bilinear, nullptr, static_cast<BlendMode>(mode), nearest.rect, src, &source,
                                  opacity, 1);
                // Colour bytes: the Nearest body of Bgr24 carries another fourth byte.
                EXPECT_TRUE(kit::matches(bilinear, kit::capture(*nearest.image)))
                    << "mode " << mode << " format " << format << " opacity " << int{opacity};
            }
        }
    }
}

TEST_F(StretchSsse3, OnePixelSourceFillsTheRect) {
    // Opaque alpha for the formats that have it (second byte of GrayAlpha16).
    static const std::vector<uint8_t> kPixel = {30, 255, 90, 255};
    for (int format = Gray8; format <= Bgrx32; ++format) {
        const PixelFormat f = static_cast<PixelFormat>(format);
        // Each format takes the first bytesPerPixel bytes of kPixel, so the alpha formats get an
        // opaque alpha.
        auto source = uniformSource(f, 1, 1, std::vector<uint8_t>(kPixel.begin(), kPixel.begin() + bytesPerPixel(f)));
        // The expected colour is the source pixel expanded to a destination pixel; only the colour
        // bytes are compared.
        const uint32_t expected = kit::expandSource(f, source->data()) & kit::kColorBytes;
        for (int32_t smooth : {0, 1}) {
            // A 21 × 3 destination offset by 4 bytes, so every row has head, body and tail columns
            // to fill.
            auto dest = uniformDest(21, 3, 0x80808080, 4);
            stretchImageSsse3(dest.get(), nullptr, Normal, Rect{0, 0, 21, 3}, Rect{0, 0, 1, 1}, source.get(), 255,
                              smooth);
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < 21; ++x) {
                    ASSERT_EQ(dest->pixel32(x, y) & kit::kColorBytes, expected)
                        << "format " << format << " smooth " << smooth << " at " << x << "," << y;
                }
            }
        }
    }
}

// ---------------------------------------------------------------- numeric fixtures

// A uniform source drawn over a uniform destination row of 40 pixels that
// starts 4 bytes past a 16-byte boundary: columns 0..2 are head pixels, 3..34
// body pixels, 35..39 tail pixels (for Bilinear the tail ends at the edge
// part, which is scalar as well).
TEST_F(StretchSsse3, NumericFixturesOfTheMembers) {
    struct Fixture {
        const char* what;
        BlendMode mode;
        PixelFormat format;
        std::vector<uint8_t> source;
        uint32_t dest;
        uint8_t opacity;
        // scalar is the expected value in head and tail columns and body in vector columns. mask
        // selects the bytes that are compared.
        uint32_t scalar;
        uint32_t body;
        uint32_t mask;
    };
    // Most fixtures compare colour bytes only. Those with kAllBytes also fix the fourth byte.
    const uint32_t colour = kit::kColorBytes;
    // In "Add opaque Bgrx32" the colour bytes FA+0A, 05+14 and 05+1E give FF, 19 and 23. The
    // fourth byte, 64+C8, is expected as 0x2C in scalar columns and 0xFF in body columns.
    const std::vector<Fixture> fixtures = {
        {"Add even 126: 100 over 200", Add, Gray8, {100}, 0x00C8C8C8, 126, 0xE3E3E3, 0xE3E3E3, colour},
        {"Add opaque Bgrx32", Add, Bgrx32, {10, 20, 30, 200}, 0x640505FA, 255, 0x2C2319FF, 0xFF2319FF, kAllBytes},
        {"Add odd 254: 1 over 1", Add, Gray8, {1}, 0x00010101, 254, 0x010101, 0x020202, colour},
        {"Add GrayAlpha16 at 101 over black", Add, GrayAlpha16, {255, 255}, 0, 101, 0x636363, 0x646464, colour},
        {"Subtract opaque Bgrx32", Subtract, Bgrx32, {10, 20, 30, 200}, 0x640505FA, 255, 0x9C0000F0, 0x000000F0,
         kAllBytes},
        {"Subtract even 126: 200 over 100", Subtract, Gray8, {200}, 0x00646464, 126, 0x323232, 0x323232, colour},
        {"Subtract even 126: 100 over 200", Subtract, Gray8, {100}, 0x00C8C8C8, 126, 0x969696, 0x969696, colour},
        {"Subtract odd 254: 255 over 255", Subtract, Gray8, {255}, 0x00FFFFFF, 254, 0x000000, 0x010101, colour},
        {"Subtract GrayAlpha16 at 101 over white", Subtract, GrayAlpha16, {255, 255}, 0xFFFFFFFF, 101, 0x9B9B9B,
         0x9A9A9A, colour},
        {"Normal odd 254: 2 over 1", Normal, Gray8, {2}, 0x00010101, 254, 0x010101, 0x020202, colour},
        {"Multiply 128 over 200,100,50", Multiply, Gray8, {128}, 0x003264C8, 255, 0x00193264, 0x00193264,
         kAllBytes},
        {"Multiply Bgr24 255,0,128 over 200", Multiply, Bgr24, {255, 0, 128}, 0x00C8C8C8, 255, 0x006400C8,
         0x006400C8, kAllBytes},
        {"Multiply odd 128: 128 over 200", Multiply, Gray8, {128}, 0x00C8C8C8, 128, 0x959595, 0x959595, colour},
        {"Multiply even 129: 128 over 200", Multiply, Gray8, {128}, 0x00C8C8C8, 129, 0x959595, 0x959595, colour},
        {"Multiply odd 254: black over 255", Multiply, Gray8, {0}, 0x00FFFFFF, 254, 0x000000, 0x010101, colour},
        {"Multiply odd 254: 128 over 200", Multiply, Gray8, {128}, 0x00C8C8C8, 254, 0x646464, 0x646464, colour},
        {"InverseMultiply 0 over 10,20,30", InverseMultiply, Gray8, {0}, 0x001E140A, 255, 0x00E1EBF5, 0x00E1EBF5,
         kAllBytes},
        {"InverseMultiply odd 1: 92 over 100", InverseMultiply, Gray8, {92}, 0x00646464, 1, 0x636363, 0x646464,
         colour},
        {"InverseMultiply odd 254: white over 255", InverseMultiply, Gray8, {255}, 0xFFFFFFFF, 254, 0x00000000,
         0x01010101, kAllBytes},
        {"InverseMultiply even 2: 0 over 0", InverseMultiply, Gray8, {0}, 0, 2, 0x010101, 0x010101, colour},
        {"InverseMultiply Bgra32 A 128: 253 over 1", InverseMultiply, Bgra32, {253, 253, 253, 128}, 0x00010101,
         255, 0x010101, 0x000000, colour},
        {"InverseMultiply GrayAlpha16 at 2", InverseMultiply, GrayAlpha16, {0, 255}, 0, 2, 0x00000000, 0x00010101,
         kAllBytes},
    };
    for (const Fixture& fixture : fixtures) {
        for (int32_t smooth : {0, 1}) {
            // A 13 × 3 source stretched to 40 × 2. The source is uniform, so every sample, nearest
            // or bilinear, sees the same pixel.
            auto source = uniformSource(fixture.format, 13, 3, fixture.source);
            // The 4-byte offset gives three head pixels before the 16-byte boundary, then 32 body
            // pixels (eight groups of four), then a five-pixel tail.
            auto dest = uniformDest(40, 2, fixture.dest, 4);
            stretchImageSsse3(dest.get(), nullptr, fixture.mode, Rect{0, 0, 40, 2}, Rect{0, 0, 13, 3},
                              source.get(), fixture.opacity, smooth);
            for (int y = 0; y < 2; ++y) {
                // Columns 0 and 2 are head pixels; 3, 20 and 34 are the first, a middle and the
                // last body pixel.
                for (int x : {0, 2, 3, 20, 34}) {
                    const uint32_t want = x < 3 ? fixture.scalar : fixture.body;
                    EXPECT_EQ(dest->pixel32(x, y) & fixture.mask, want & fixture.mask)
                        << fixture.what << ", smooth " << smooth << ", column " << x << ", row " << y;
                }
                // Column 39 is a tail pixel and must match the scalar value.
                EXPECT_EQ(dest->pixel32(39, y) & fixture.mask, fixture.scalar & fixture.mask)
                    << fixture.what << ", smooth " << smooth << ", last column";
            }
        }
    }
}

// A Bgra32 source whose alpha bytes are all zero must leave the destination as it was, in every
// mode, opacity and smoothing.
TEST_F(StretchSsse3, TransparentBgra32SourceLeavesColourBytesInEveryMode) {
    kit::CaseGenerator gen(5);
    for (int mode = Normal; mode <= InverseMultiply; ++mode) {
        for (uint8_t opacity : {255, 254, 128, 1}) {
            for (int32_t smooth : {0, 1}) {
                GuardedImage source(9, 4, Bgra32, GuardedLayout{0, kAllowedOverRead, -1});
                source.fillRandom(gen.rng());
                for (int y = 0; y < 4; ++y) {
                    // Only the alpha byte of each random pixel is cleared; the colour bytes stay
                    // random.
                    for (int x = 0; x < 9; ++x) source.at(x, y)[3] = 0;
                }
                kit::DestinationCase destCase = gen.destination(33, 3);
                // The destination captured before the draw is the expected result.
                const kit::PixelGrid before = kit::capture(*destCase.image);
                stretchImageSsse3(destCase.image.get(), nullptr, static_cast<BlendMode>(mode), destCase.rect,
                                  Rect{0, 0, 9, 4}, &source, opacity, smooth);
                EXPECT_TRUE(kit::matches(*destCase.image, before))
                    << "mode " << mode << " opacity " << int{opacity} << " smooth " << smooth;
            }
        }
    }
}

// ---------------------------------------------------------------- bands

// Horizontal bands keep every row's address and column split, so a draw in
// bands equals the unsplit draw in every byte, for every member.
TEST_F(StretchSsse3, BandSplitDrawEqualsUnsplitDraw) {
    // A fixed seed, so the random bands and sizes repeat from run to run.
    kit::CaseGenerator gen(4242);
    for (int mode = Normal; mode <= InverseMultiply; ++mode) {
        for (int format = Gray8; format <= Bgrx32; ++format) {
            for (uint8_t opacity : {255, 254, 130, 77}) {
                for (int32_t smooth : {0, 1}) {
                    Rect src;
                    auto source = makeSource(gen, static_cast<PixelFormat>(format), gen.uniform(1, 12),
                                             gen.uniform(1, 5), &src);
                    kit::DestinationCase whole = gen.destination(gen.uniform(9, 40), gen.uniform(4, 9));
                    // The split draw goes into a copy made before the whole draw, with the same
                    // row alignment.
                    auto splitCopy = copyOf(*whole.image);
                    GuardedImage& split = *splitCopy;
                    const BlendMode m = static_cast<BlendMode>(mode);
                    stretchImageSsse3(whole.image.get(), nullptr, m, whole.rect, src, source.get(), opacity, smooth);
                    // Bands of 1 to 3 rows cover the rect from top to bottom, each drawn with the
                    // same full rect.
                    for (int top = whole.rect.top; top < whole.rect.bottom;) {
                        const int bottom = std::min(whole.rect.bottom, top + gen.uniform(1, 3));
                        // Each band spans far wider than any destination, so it cuts rows only and
                        // its zero offset leaves the rect in place.
                        const DrawBand band{Rect{-100, top, 100000, bottom}, 0, 0};
                        stretchImageSsse3(&split, &band, m, whole.rect, src, source.get(), opacity, smooth);
                        top = bottom;
                    }
                    EXPECT_TRUE(kit::matches(split, kit::capture(*whole.image), kAllBytes))
                        << "mode " << mode << " format " << format << " opacity " << int{opacity} << " smooth "
                        << smooth;
                }
            }
        }
    }
}

// A band image further down the screen: the band's offset moves the rect, and
// its pixels sample the same source positions as the unsplit draw.
TEST_F(StretchSsse3, BandImageSamplesTheUnsplitGrid) {
    kit::CaseGenerator gen(8);
    for (int format : {Gray8, Bgr24, Bgrx32}) {
        for (int32_t smooth : {0, 1}) {
            Rect src;
            auto source = makeSource(gen, static_cast<PixelFormat>(format), 7, 5, &src);
            auto screen = uniformDest(40, 12, 0);
            // The draw covers screen rows 1 to 11, so screen rows 4 to 7 lie inside it.
            const Rect dst{3, 1, 37, 12};
            stretchImageSsse3(screen.get(), nullptr, Normal, dst, src, source.get(), 255, smooth);
            // Rows 4..7 of the screen drawn into a band image of their own.
            auto bandImage = uniformDest(40, 4, 0);
            // The offset of -4 moves dst to {3,-3,37,8}. The band image's rows 0 to 3 then take
            // screen rows 4 to 7.
            const DrawBand band{Rect{0, 0, 40, 4}, 0, -4};
            stretchImageSsse3(bandImage.get(), &band, Normal, dst, src, source.get(), 255, smooth);
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 40; ++x) {
                    // With nearest sampling the band image must equal those screen rows in every
                    // colour byte.
                    if (smooth == 0) {
                        ASSERT_EQ(bandImage->pixel32(x, y) & kit::kColorBytes,
                                  screen->pixel32(x, y + 4) & kit::kColorBytes)
                            << "format " << format << " at " << x << "," << y;
                    }
                }
            }
            if (smooth != 0) {
                // With smoothing the band image is checked against the reference for the moved
                // rect, drawn into a fresh black image.
                const StretchDraw draw{offsetRect(dst, 0, -4), src, Rect{0, 0, 40, 4}, Normal, 255, smooth};
                auto fresh = uniformDest(40, 4, 0);
                EXPECT_TRUE(kit::matches(*bandImage, stretch_test::expectStretch(*fresh, *source, draw), kAllBytes));
            }
        }
    }
}

// ---------------------------------------------------------------- faults

// Rectangles no dispatcher passes reach a member directly: nothing is drawn,
// nothing locked, nothing read, no division by zero.
TEST_F(StretchSsse3, EmptyOrReversedRectanglesDrawNothing) {
    struct Case {
        const char* what;
        Rect fullDst;
        Rect src;
        Rect clipped;
    };
    // Each case has a zero-size or reversed rectangle, or a clip that misses the 16 × 2
    // destination.
    static const Case kCases[] = {
        {"empty src width", {0, 0, 8, 2}, {2, 0, 2, 2}, {0, 0, 8, 2}},
        {"empty src height", {0, 0, 8, 2}, {0, 1, 3, 1}, {0, 0, 8, 2}},
        {"reversed src columns", {0, 0, 8, 2}, {3, 0, 1, 2}, {0, 0, 8, 2}},
        {"reversed src rows", {0, 0, 8, 2}, {0, 2, 3, 0}, {0, 0, 8, 2}},
        {"empty full width", {4, 0, 4, 2}, {0, 0, 3, 2}, {0, 0, 8, 2}},
        {"empty full height", {0, 1, 8, 1}, {0, 0, 3, 2}, {0, 0, 8, 2}},
        {"reversed full rect", {8, 2, 0, 0}, {0, 0, 3, 2}, {0, 0, 8, 2}},
        {"empty clipped rect", {0, 0, 8, 2}, {0, 0, 3, 2}, {2, 0, 2, 2}},
        {"clipped outside the destination", {0, 0, 8, 2}, {0, 0, 3, 2}, {20, 0, 28, 2}},
    };
    kit::CaseGenerator gen(3);
    for (const NamedMember& member : sampleMembers()) {
        for (const Case& c : kCases) {
            for (int32_t smooth : {0, 1}) {
                GuardedImage sourceImage(3, 2, member.format, GuardedLayout{0, kAllowedOverRead, -1});
                sourceImage.fillRandom(gen.rng());
                auto destImage = uniformDest(16, 2, 0x11223344);
                kit::AccessLog log;
                // Both images are wrapped so that every lock and unlock is logged. An empty log
                // means neither image was locked.
                kit::RecordingImage dest(destImage.get(), &log);
                kit::RecordingImage source(&sourceImage, &log);
                member.call(c.fullDst, c.src, &dest, c.clipped, &source, smooth, member.opacity);
                EXPECT_TRUE(log.empty()) << member.name << ": " << c.what;
                for (int y = 0; y < 2; ++y) {
                    for (int x = 0; x < 16; ++x) {
                        // The destination must keep its fill value in all four bytes.
                        ASSERT_EQ(destImage->pixel32(x, y), 0x11223344u) << member.name << ": " << c.what;
                    }
                }
            }
        }
    }
}

// A clipped rect that strays outside the full rect (no dispatcher passes one)
// draws only the pixels inside both.
TEST_F(StretchSsse3, ClippedRectOutsideTheFullRectIsCutToIt) {
    kit::CaseGenerator gen(31);
    for (const NamedMember& member : sampleMembers()) {
        for (int32_t smooth : {0, 1}) {
            GuardedImage source(4, 3, member.format, GuardedLayout{0, kAllowedOverRead, -1});
            source.fillRandom(gen.rng());
            kit::DestinationCase destCase = gen.destination(30, 4);
            // The full rect lies inside the destination, while the clip covers the whole
            // destination and so reaches past the full rect on every side.
            const Rect fullDst{5, 1, 25, 3};
            const Rect clipped{0, 0, 30, 4};
            const StretchDraw draw{fullDst, Rect{0, 0, 4, 3}, clipped, member.mode, member.opacity, smooth};
            // The reference receives the same oversized clip, so only pixels inside both rects may
            // change.
            const kit::PixelGrid expected = stretch_test::expectStretch(*destCase.image, source, draw);
            member.call(fullDst, draw.src, destCase.image.get(), clipped, &source, smooth, member.opacity);
            EXPECT_TRUE(kit::matches(*destCase.image, expected, kAllBytes)) << member.name;
        }
    }
}

// Positions are unsigned 32-bit values: source coordinates from 32768 on and
// full rects wider than 2^31 columns step without overflow.
TEST_F(StretchSsse3, LargeCoordinatesStepAsUnsignedValues) {
    kit::CaseGenerator gen(9);
    struct Case {
        const char* what;
        Rect fullDst;
        Rect src;
        int sourceWidth;
    };
    // Source columns from 32768, and a rect ending at the 65535th column. The full-rect cases have
    // widths of 2^31 + 16 and INT32_MAX columns, which fit only as unsigned values.
    const Case cases[] = {
        {"source at 32768", {0, 0, 17, 5}, {32768, 0, 32771, 2}, 32772},
        {"source near 65535", {0, 0, 20, 3}, {65530, 0, 65535, 2}, 65535},
        {"full rect from far left", {INT32_MIN + 8, 0, 24, 3}, {0, 0, 5, 2}, 5},
        {"full rect to far right", {0, 0, INT32_MAX, 2}, {1, 0, 6, 2}, 6},
    };
    for (const NamedMember& member : sampleMembers()) {
        for (const Case& c : cases) {
            for (int32_t smooth : {0, 1}) {
                // Each source is exactly as wide as its last case column, plus the spare bytes.
                GuardedImage source(c.sourceWidth, 2, member.format, GuardedLayout{0, kAllowedOverRead, -1});
                source.fillRandom(gen.rng());
                // The destination is offset 8 bytes from a 16-byte boundary, and the clip keeps
                // drawing within its 24 × 3 pixels.
                auto dest = uniformDest(24, 3, 0x01020304, 8);
                const Rect clipped{0, 0, 24, 3};
                const StretchDraw draw{c.fullDst, c.src, clipped, member.mode, member.opacity, smooth};
                const kit::PixelGrid expected = stretch_test::expectStretch(*dest, source, draw);
                member.call(c.fullDst, c.src, dest.get(), clipped, &source, smooth, member.opacity);
                EXPECT_TRUE(kit::matches(*dest, expected, kAllBytes)) << member.name << ": " << c.what;
            }
        }
    }
}

// ---------------------------------------------------------------- over-read and locks

// The whole source drawn so that the vector body reaches its last pixels:
// the loads past them stay within the bytes a source image keeps readable.
TEST_F(StretchSsse3, BodyLoadsStayWithinTheSpareBytes) {
    // Every mode, format and opacity class, with sources one, two and five pixels wide and no
    // columns beyond the drawn rect.
    kit::CaseGenerator gen(15);
    for (int mode = Normal; mode <= InverseMultiply; ++mode) {
        for (int format = Gray8; format <= Bgrx32; ++format) {
            for (uint8_t opacity : {255, 254, 2}) {
                for (int32_t smooth : {0, 1}) {
                    for (int width : {1, 2, 5}) {
                        GuardedImage source(width, 3, static_cast<PixelFormat>(format),
                                            GuardedLayout{0, kAllowedOverRead, -1});
                        source.fillRandom(gen.rng());
                        for (int destWidth : {16, 32}) {
                            // Widths of 16 and 32 columns give the vector body work that reaches
                            // the last source pixels.
                            auto dest = uniformDest(destWidth, 6, 0x40404040);
                            const StretchDraw draw{Rect{0, 0, destWidth, 6}, Rect{0, 0, width, 3},
                                                   Rect{0, 0, destWidth, 6}, static_cast<BlendMode>(mode), opacity,
                                                   smooth};
                            // The reference is taken first; the whole source is then drawn and
                            // must match it byte for byte.
                            const kit::PixelGrid expected = stretch_test::expectStretch(*dest, source, draw);
                            stretchImageSsse3(dest.get(), nullptr, draw.mode, draw.fullDst, draw.src, &source,
                                              opacity, smooth);
                            ASSERT_TRUE(kit::matches(*dest, expected, kAllBytes));
                        }
                    }
                }
            }
        }
    }
}

TEST_F(StretchSsse3, LocksDestinationThenSourceAndReleasesInReverse) {
    auto destImage = uniformDest(16, 2, 0);
    GuardedImage sourceImage(4, 2, Bgra32, GuardedLayout{0, kAllowedOverRead, -1});
    for (const NamedMember& member : sampleMembers()) {
        // A source of the member's own format, wrapped with the destination in one shared log, so
        // the order of all four calls can be checked.
        GuardedImage memberSource(4, 2, member.format, GuardedLayout{0, kAllowedOverRead, -1});
        kit::AccessLog log;
        kit::RecordingImage dest(destImage.get(), &log);
        kit::RecordingImage source(&memberSource, &log);
        member.call(Rect{0, 0, 16, 2}, Rect{0, 0, 4, 2}, &dest, Rect{0, 0, 16, 2}, &source, 1, member.opacity);
        // The destination is locked before the source and unlocked after it.
        const std::vector<kit::AccessEvent> expected = {{&dest, kit::Access::Lock},
                                                        {&source, kit::Access::LockConst},
                                                        {&source, kit::Access::UnlockConst},
                                                        {&dest, kit::Access::Unlock}};
        EXPECT_EQ(log.events, expected) << member.name;
    }
    // An exception from the source's lock passes through, the destination released.
    kit::AccessLog log;
    kit::RecordingImage dest(destImage.get(), &log);
    kit::RecordingImage source(&sourceImage, &log);
    // The source's lockConst throws, after the destination is already locked.
    source.throwOn(kit::Access::LockConst);
    EXPECT_THROW(stretchImageSsse3(&dest, nullptr, Add, Rect{0, 0, 16, 2}, Rect{0, 0, 4, 2}, &source, 255, 0),
                 std::runtime_error);
    // The destination's lock is released, and the source is never unlocked because it was never
    // locked.
    const std::vector<kit::AccessEvent> expected = {{&dest, kit::Access::Lock}, {&dest, kit::Access::Unlock}};
    EXPECT_EQ(log.events, expected);
}

}  // namespace
}  // namespace tavrin
