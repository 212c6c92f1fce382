// The kit itself: guarded images fault past their promise, and a kernel built
// from the frame and the arithmetic is predicted exactly by expectDraw.
#include <gtest/gtest.h>

#include "kernels/frame.h"
#include "kernels/vector_sse2.h"
#include "kit/kit.h"

namespace tavrin {
namespace {

using namespace kit;

// Bgr24 at 5 by 3 packs 45 bytes per... 3 rows of 15 bytes, giving 45 readable pixel bytes plus 15
// spare, 60 in total. The first byte past them is the guard page.
TEST(KitGuardedImage, ReadingPastTheSpareBytesFaults) {
    GuardedImage image(5, 3, Bgr24, GuardedLayout{0, kSimdSourceSpare, -1});
    EXPECT_EQ(image.readableSize(), 5u * 3u * 3u + 15u);
    volatile const unsigned char* last = image.data() + image.readableSize() - 1;
    // The volatile read makes the last readable byte actually be loaded.
    EXPECT_EQ(*last, *last);
    EXPECT_DEATH({ (void)*(last + 1); }, "");
    // Each alignment offset must put data() exactly that many bytes past a 16-byte boundary.
    for (int offset : kAlignments) {
        GuardedImage aligned(13, 2, Bgrx32, GuardedLayout{0, 0, offset});
        EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned.data()) % 16, static_cast<uintptr_t>(offset));
    }
}

// Translucent Bgra32 draw with per-pixel alpha: the combined weight, scalar
// in head and tail, vector in the body.
struct AlphaBlend {
    // The opacity on a 256 scale, drawn from 1..255 in the test below.
    int32_t alpha256;
    // Takes the pixel's own alpha from its top byte and combines it with the opacity into one
    // weight.
    void scalar(uint32_t* d, const SourceCursors<1>& s) {
        const uint32_t pixel = loadPixel32(s[0]);
        *d = lerpScalar(*d, pixel, combinedWeight(pixel >> 24, static_cast<uint32_t>(alpha256)));
    }
    // Blends 8 pixels as two groups of four. Each 16-byte load is exactly four Bgra32 pixels, and
    // the destination is read and stored aligned.
    void body(uint32_t* d, const SourceCursors<1>& s) {
        __m128i* out = reinterpret_cast<__m128i*>(d);
        for (int half = 0; half < 2; ++half) {
            const __m128i source = loadUnaligned(s[0] + 16 * half);
            _mm_store_si128(out + half, blendPixels4WithOpacity(_mm_load_si128(out + half), source,
                                                                alphasOf(source), alpha256));
        }
    }
};

TEST(KitReference, PredictsAFrameKernelExactly) {
    CaseGenerator cases(41);
    for (int round = 0; round < 500; ++round) {
        DestinationCase dest = cases.destination();
        SourceCase source = cases.sourceFor(dest.rect, *dest.image, Bgra32);
        const int alpha = cases.uniform(1, 255);
        const PixelRule rule{Normal, alpha, true};
        const GuardedImage& src = *source.image;
        const Rect rect = dest.rect;
        const Point point = source.point;
        // Predicted from the destination before the draw, with the source alpha as the per-pixel
        // weight byte.
        const PixelGrid want = expectDraw(*dest.image, rect, rule, [&](int x, int y) {
            const uint32_t s = expandSource(Bgra32, src.at(point.x + x - rect.left, point.y + y - rect.top));
            return Sample{s, static_cast<uint8_t>(s >> 24)};
        });
        AlphaBlend pixels{alpha};
        runFrame(FrameRequest<1>{dest.image.get(), rect, {FrameSource{source.image.get(), point, 4}}}, pixels);
        ASSERT_TRUE(matches(*dest.image, want)) << "round " << round;
    }
}

}  // namespace
}  // namespace tavrin
