// The SSSE3 forms (weight pairs and pshufb expansions). This unit alone is
// compiled for SSSE3; it skips itself on a processor without it.
#include <gtest/gtest.h>

#include <random>

#include "kernels/vector_ssse3.h"
#include "kit/kit.h"

namespace tavrin {
namespace {

using namespace kit;

struct alignas(16) Pixels4 {
    uint32_t p[4];
};
__m128i load(const Pixels4& v) { return _mm_load_si128(reinterpret_cast<const __m128i*>(v.p)); }
Pixels4 store(__m128i v) {
    Pixels4 out;
    _mm_store_si128(reinterpret_cast<__m128i*>(out.p), v);
    return out;
}
uint32_t byteOf(const Pixels4& v, int i) { return (v.p[i / 4] >> (8 * (i % 4))) & 0xFF; }
// Same layout as the SSE2 test's helper: byte k is (first + step * k) & 0xFF.
Pixels4 bytes16(uint32_t first, uint32_t step) {
    Pixels4 v{};
    for (int i = 0; i < 16; ++i) v.p[i / 4] |= ((first + step * i) & 0xFF) << (8 * (i % 4));
    return v;
}

// SetUp skips each test before its body runs, so no SSSE3 instruction executes on a processor
// without it.
class Ssse3Arithmetic : public ::testing::Test {
protected:
    void SetUp() override {
        if (!__builtin_cpu_supports("ssse3")) GTEST_SKIP() << "processor without SSSE3";
    }
};

// Weight 200 maps back to opacity 199, whose weight is 200. Odd weights build odd records and even
// weights build even ones.
OpacityWeights recordFor(uint32_t alpha256) {
    // The opacity byte whose weight is alpha256 (128 has no byte: 129 is 128's).
    const uint8_t opacity = static_cast<uint8_t>(alpha256 < 128 ? alpha256 : alpha256 - 1);
    return alpha256 % 2 ? makeOddOpacityWeights(opacity) : makeEvenOpacityWeights(opacity);
}

TEST_F(Ssse3Arithmetic, PairLerpsDifferFromScalarOnlyWhereAllowed) {
    for (uint32_t alpha = 1; alpha < 256; ++alpha) {
        // No opacity produces weight 128, so there is no record for it.
        if (alpha == 128) continue;
        const OpacityWeights record = recordFor(alpha);
        // Guards the inverse mapping before the lerp is checked against this weight.
        ASSERT_EQ(static_cast<uint32_t>(record.alpha256), alpha);
        for (uint32_t d = 0; d < 256; ++d) {
            const Pixels4 dv = bytes16(d, 0);
            for (uint32_t s = 0; s < 256; s += 16) {
                const Pixels4 sv = bytes16(s, 1);
                const Pixels4 out = store(alpha % 2 ? lerpOdd(load(dv), load(sv), record)
                                                    : lerpEven(load(dv), load(sv), record));
                for (int i = 0; i < 16; ++i) {
                    const uint32_t sb = byteOf(sv, i);
                    const uint32_t scalar = ref::lerpScalar(d, sb, alpha);
                    const uint32_t got = byteOf(out, i);
                    bool allowed;
                    // Even pairs must equal the scalar lerp exactly. Odd pairs may be one above
                    // it, but only where d + s is odd, as in d 0, s 127 at weight 129.
                    if (alpha % 2 == 0) {
                        allowed = got == scalar && got == ref::lerpEven(d, sb, alpha);
                    } else {
                        allowed = got == ref::lerpOdd(d, sb, alpha) &&
                                  (got == scalar || (got == scalar + 1 && (d + sb) % 2 == 1));
                    }
                    if (!allowed) FAIL() << "alpha256 " << alpha << " d " << d << " s " << sb << " got " << got;
                }
            }
        }
    }
}

TEST_F(Ssse3Arithmetic, WorkedPairExamples) {
    // alpha256 129, d 0, s 127: the odd pairs give 64 where the scalar lerp gives 63.
    EXPECT_EQ(byteOf(store(lerpOdd(_mm_setzero_si128(), _mm_set1_epi8(127), makeOddOpacityWeights(128))), 0), 64u);
    EXPECT_EQ(ref::lerpScalar(0, 127, 129), 63u);
    // Opacity 254: r 255 over d 0 gives 254 in the body and in scalar pixels.
    EXPECT_EQ(byteOf(store(lerpOdd(_mm_setzero_si128(), _mm_set1_epi8(-1), makeOddOpacityWeights(254))), 0), 254u);
    // Opacity 254 has weight 255. Here d 1, s 2 gives 2.
    EXPECT_EQ(byteOf(store(lerpOdd(_mm_set1_epi8(1), _mm_set1_epi8(2), makeOddOpacityWeights(254))), 0), 2u);
}

// Opacity 1 to 254 keeps the weight below 256. Even weights check only the inverse-multiply even
// form; odd weights check multiply and inverse multiply. The fourth byte lerps toward 0.
TEST_F(Ssse3Arithmetic, PairOperationsComposeModeAndLerp) {
    std::mt19937 rng(13);
    for (int round = 0; round < 20000; ++round) {
        Pixels4 d, s;
        for (int i = 0; i < 4; ++i) {
            d.p[i] = rng();
            s.p[i] = rng();
        }
        const uint8_t opacity = static_cast<uint8_t>(rng() % 254 + 1);
        const uint32_t alpha = alpha256(opacity);
        const OpacityWeights even = makeEvenOpacityWeights(opacity);
        const OpacityWeights odd = makeOddOpacityWeights(opacity);
        const Pixels4 multiplyOdd = store(multiplyPixels4WithOddWeights(load(d), load(s), odd));
        const Pixels4 inverseEven = store(inverseMultiplyPixels4WithEvenWeights(load(d), load(s), even));
        const Pixels4 inverseOdd = store(inverseMultiplyPixels4WithOddWeights(load(d), load(s), odd));
        for (int i = 0; i < 16; ++i) {
            const uint32_t db = byteOf(d, i), sb = byteOf(s, i);
            const bool fourth = i % 4 == 3;
            const uint32_t product = fourth ? 0 : ref::blend(Multiply, sb, db);
            const uint32_t inverse = fourth ? 0 : ref::blend(InverseMultiply, sb, db);
            if (alpha % 2) {
                ASSERT_EQ(byteOf(multiplyOdd, i), ref::lerpOdd(db, product, alpha));
                ASSERT_EQ(byteOf(inverseOdd, i), ref::lerpOdd(db, inverse, alpha));
            } else {
                ASSERT_EQ(byteOf(inverseEven, i), ref::lerpEven(db, inverse, alpha));
            }
        }
    }
}

// Unlike the SSE2 forms, these leave each pixel's fourth byte 0. The x2 and x1 variants fill only
// the first two or one pixels and zero the remaining lanes.
TEST_F(Ssse3Arithmetic, ShuffleExpansionsLeaveFourthByteZero) {
    std::mt19937 rng(17);
    for (int round = 0; round < 2000; ++round) {
        alignas(16) unsigned char bytes[16];
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(rng());
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
        const Pixels4 gray4 = store(expandGray8Ssse3(v)), gray2 = store(expandGray8x2Ssse3(v)),
                      gray1 = store(expandGray8x1Ssse3(v)), bgr4 = store(expandBgr24Ssse3(v)),
                      bgr2 = store(expandBgr24x2Ssse3(v));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(gray4.p[i], expandGray8(bytes[i]));
            EXPECT_EQ(bgr4.p[i], expandBgr24(bytes + 3 * i));
            EXPECT_EQ(gray2.p[i], i < 2 ? expandGray8(bytes[i]) : 0u);
            EXPECT_EQ(bgr2.p[i], i < 2 ? expandBgr24(bytes + 3 * i) : 0u);
            EXPECT_EQ(gray1.p[i], i < 1 ? expandGray8(bytes[i]) : 0u);
        }
    }
}

}  // namespace
}  // namespace tavrin
