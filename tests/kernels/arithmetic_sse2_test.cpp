// The SSE2 vector forms against the reference and against the scalar forms,
// with exactly the last-bit differences the two paths are allowed.
#include <gtest/gtest.h>

#include <random>

#include "kernels/vector_sse2.h"
#include "kit/kit.h"

namespace tavrin {
namespace {

using namespace kit;

// The aligned _mm_load_si128 and _mm_store_si128 need 16-byte alignment.
struct alignas(16) Pixels4 {
    uint32_t p[4];
};

__m128i load(const Pixels4& v) { return _mm_load_si128(reinterpret_cast<const __m128i*>(v.p)); }
Pixels4 store(__m128i v) {
    Pixels4 out;
    _mm_store_si128(reinterpret_cast<__m128i*>(out.p), v);
    return out;
}
// Byte i is byte i % 4 of pixel i / 4, which is the order _mm_store_si128 lays the register out in
// memory.
uint32_t byteOf(const Pixels4& v, int i) { return (v.p[i / 4] >> (8 * (i % 4))) & 0xFF; }

// 16 bytes of d and s: d fixed per call, s running through 16 values.
Pixels4 bytes16(uint32_t first, uint32_t step) {
    Pixels4 v;
    for (int i = 0; i < 4; ++i) {
        v.p[i] = 0;
        // Byte k holds (first + step * k) & 0xFF. Step 0 fills all 16 bytes with first; step 1
        // with first 240 gives 240 to 255.
        for (int b = 0; b < 4; ++b) v.p[i] |= ((first + step * (4 * i + b)) & 0xFF) << (8 * b);
    }
    return v;
}

// Each 32-bit lane gets its own weight, so w = 255 gives lanes 255, 256, 0, 1. Mixing lanes up
// would pick the wrong weight. Every weight 0 to 256 meets every d and s, and each byte must equal
// ref::lerpVector exactly and be the scalar result or one below it.
TEST(VectorArithmetic, LerpVectorIsTwoTruncationsInEveryByte) {
    for (uint32_t w = 0; w <= 256; ++w) {
        const __m128i weights = _mm_setr_epi32(static_cast<int>(w), static_cast<int>((w + 1) % 257),
                                               static_cast<int>((w + 2) % 257), static_cast<int>((w + 3) % 257));
        for (uint32_t d = 0; d < 256; ++d) {
            const Pixels4 dv = bytes16(d, 0);
            for (uint32_t s = 0; s < 256; s += 16) {
                const Pixels4 sv = bytes16(s, 1);
                const Pixels4 out = store(lerpVector(load(dv), load(sv), weights));
                for (int i = 0; i < 16; ++i) {
                    // Byte i lies in lane i / 4, so it was lerped with that lane's weight.
                    const uint32_t wi = (w + static_cast<uint32_t>(i / 4)) % 257;
                    const uint32_t got = byteOf(out, i);
                    const uint32_t scalar = ref::lerpScalar(d, byteOf(sv, i), wi);
                    if (got != ref::lerpVector(d, byteOf(sv, i), wi) || !(got == scalar || got + 1 == scalar)) {
                        FAIL() << "d " << d << " s " << byteOf(sv, i) << " w " << wi << " got " << got;
                    }
                }
            }
        }
    }
    // All bytes 1 at weight 129: the vector form gives 0 where the scalar form keeps 1, the
    // one-below case the loop allows.
    const Pixels4 ones{{0x01010101, 0x01010101, 0x01010101, 0x01010101}};
    EXPECT_EQ(store(lerpVector(load(ones), load(ones), 129)).p[0], 0u);
    EXPECT_EQ(lerpScalar(0x010101, 0x010101, 129), 0x010101u);
}

// Every alpha 0 to 255 goes through four lanes at a time. The combined weight must match
// ref::combinedWeightVector exactly and may be one above the scalar combinedWeight, never below
// it.
TEST(VectorArithmetic, WeightsPerLane) {
    for (uint32_t a = 0; a < 256; a += 4) {
        const __m128i alphas = _mm_setr_epi32(static_cast<int>(a), static_cast<int>(a + 1), static_cast<int>(a + 2),
                                              static_cast<int>(a + 3));
        const Pixels4 w = store(weight256(alphas));
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(w.p[i], ref::weight256(a + i));
        for (uint32_t alpha = 1; alpha < 256; ++alpha) {
            const Pixels4 combined = store(combinedWeight(alphas, static_cast<int32_t>(alpha)));
            for (uint32_t i = 0; i < 4; ++i) {
                const uint32_t scalar = combinedWeight(a + i, alpha);
                ASSERT_EQ(combined.p[i], ref::combinedWeightVector(a + i, alpha));
                ASSERT_TRUE(combined.p[i] == scalar || combined.p[i] == scalar + 1) << a + i << " " << alpha;
            }
        }
    }
    // Worked values: alpha 128 with 129 gives 65, 255 with 255 gives 255, and 255 with 1 gives 1.
    EXPECT_EQ(store(combinedWeight(_mm_set1_epi32(128), 129)).p[0], 65u);
    EXPECT_EQ(store(combinedWeight(_mm_set1_epi32(255), 255)).p[0], 255u);
    EXPECT_EQ(store(combinedWeight(_mm_set1_epi32(255), 1)).p[0], 1u);
}

TEST(VectorArithmetic, BlendModesMatchScalarColourBytesForEveryPair) {
    const BlendMode modes[] = {Add, Subtract, Multiply, InverseMultiply};
    for (uint32_t d = 0; d < 256; ++d) {
        const Pixels4 dv = bytes16(d, 0);
        for (uint32_t s = 0; s < 256; s += 16) {
            const Pixels4 sv = bytes16(s, 1);
            // The vector forms take the source first, matching ref::blend(mode, source,
            // destination).
            const Pixels4 results[] = {store(addVector(load(sv), load(dv))), store(subtractVector(load(sv), load(dv))),
                                       store(multiplyVector(load(sv), load(dv))),
                                       store(inverseMultiplyVector(load(sv), load(dv)))};
            for (int m = 0; m < 4; ++m) {
                for (int i = 0; i < 16; ++i) {
                    // The fourth byte of Multiply and InverseMultiply is 0.
                    const uint32_t want = (i % 4 == 3 && m >= 2) ? 0 : ref::blend(modes[m], byteOf(sv, i), d);
                    if (byteOf(results[m], i) != want) FAIL() << "mode " << modes[m] << " d " << d << " byte " << i;
                }
            }
        }
    }
}

// A fixed seed makes failures repeat. Alphas are one byte per pixel, and the opacity runs 1 to
// 255. Multiply and InverseMultiply lerp from d toward the mode result, with alpha itself as the
// weight and 0 as the target for the fourth byte.
TEST(VectorArithmetic, FourPixelOperationsComposeTheForms) {
    std::mt19937 rng(11);
    for (int round = 0; round < 20000; ++round) {
        Pixels4 d, s, a;
        for (int i = 0; i < 4; ++i) {
            d.p[i] = rng();
            s.p[i] = rng();
            a.p[i] = rng() & 0xFF;
        }
        const int32_t alpha = static_cast<int32_t>(rng() % 255 + 1);
        // Value-initialised so every other field is zero; only alpha256 is filled in.
        OpacityWeights record{};
        record.alpha256 = alpha;
        const Pixels4 blended = store(blendPixels4(load(d), load(s), load(a)));
        const Pixels4 withOpacity = store(blendPixels4WithOpacity(load(d), load(s), load(a), alpha));
        const Pixels4 multiplied = store(multiplyPixels4WithOpacity(load(d), load(s), record));
        const Pixels4 inverse = store(inverseMultiplyPixels4WithOpacity(load(d), load(s), record));
        for (int i = 0; i < 16; ++i) {
            const int pixel = i / 4;
            const uint32_t db = byteOf(d, i), sb = byteOf(s, i);
            const uint32_t ap = a.p[pixel];
            ASSERT_EQ(byteOf(blended, i), ref::lerpVector(db, sb, ref::weight256(ap)));
            ASSERT_EQ(byteOf(withOpacity, i), ref::lerpVector(db, sb, ref::combinedWeightVector(ap, alpha)));
            const bool fourth = i % 4 == 3;
            ASSERT_EQ(byteOf(multiplied, i),
                      ref::lerpVector(db, fourth ? 0 : ref::blend(Multiply, sb, db), static_cast<uint32_t>(alpha)));
            ASSERT_EQ(byteOf(inverse, i), ref::lerpVector(db, fourth ? 0 : ref::blend(InverseMultiply, sb, db),
                                                          static_cast<uint32_t>(alpha)));
        }
    }
}

// Puts the 2x2 neighbourhood in lanes 0 and 1 of two rows, fills the unused lanes with all-ones,
// and returns lane 0. fx and fy run 0 to 63 and weigh 4 * fx out of 256.
uint32_t sample(uint32_t p0, uint32_t p1, uint32_t q0, uint32_t q1, uint32_t fx, uint32_t fy) {
    const __m128i top = _mm_setr_epi32(static_cast<int>(p0), static_cast<int>(p1), -1, -1);
    const __m128i bottom = _mm_setr_epi32(static_cast<int>(q0), static_cast<int>(q1), -1, -1);
    return store(sampleBilinear2x2(top, bottom, fx, fy)).p[0];
}

TEST(VectorArithmetic, BilinearSampleTruncatesTwiceVertically) {
    // All 255 at fx = fy = 63: each row is 65280, and the vertical terms truncate to 3 and 251,
    // giving 254 (0xFE) rather than 255.
    EXPECT_EQ(sample(~0u, ~0u, ~0u, ~0u, 63, 63), 0xFEFEFEFEu);
    EXPECT_EQ(sample(~0u, ~0u, ~0u, ~0u, 63, 0), 0xFFFFFFFFu);
    // 0 and 255 at fx 32 make a row of 32640. With fy 0 that gives 127; with fy 32 each half
    // truncates to 63, giving 126.
    EXPECT_EQ(sample(0, ~0u, 0, ~0u, 32, 0), 0x7F7F7F7Fu);
    EXPECT_EQ(sample(0, ~0u, 0, ~0u, 32, 32), 0x7E7E7E7Eu);
    std::mt19937 rng(5);
    for (int round = 0; round < 20000; ++round) {
        const uint32_t p0 = rng(), p1 = rng(), q0 = rng(), q1 = rng(), fx = rng() % 64, fy = rng() % 64;
        const uint32_t out = sample(p0, p1, q0, q1, fx, fy);
        for (int b = 0; b < 4; ++b) {
            const auto at = [b](uint32_t v) { return (v >> (8 * b)) & 0xFF; };
            const uint32_t upper = at(p0) * (256 - 4 * fx) + at(p1) * 4 * fx;
            const uint32_t lower = at(q0) * (256 - 4 * fx) + at(q1) * 4 * fx;
            // Each vertical term is shifted down on its own before the sum, which is where the
            // extra loss comes from.
            ASSERT_EQ(at(out), (upper * (256 - 4 * fy) >> 16) + (lower * 4 * fy >> 16));
        }
    }
}

// The SSE2 gray and BGR expansions fill the fourth byte from the input: gray repeats its byte, and
// BGR takes the next triple's first byte (bytes[3i+3], up to byte 12). Gray-alpha pairs must match
// the scalar form exactly.
TEST(VectorArithmetic, Sse2ExpansionsKeepColourBytes) {
    std::mt19937 rng(3);
    for (int round = 0; round < 2000; ++round) {
        alignas(16) unsigned char bytes[16];
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(rng());
        const Pixels4 gray = store(expandGray8Sse2(_mm_cvtsi32_si128(static_cast<int>(loadPixel32(bytes)))));
        const Pixels4 bgr = store(expandBgr24Sse2(loadUnaligned(bytes)));
        const Pixels4 grayAlpha = store(expandGrayAlpha16x4(bytes));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(gray.p[i], expandGray8(bytes[i]) | (uint32_t{bytes[i]} << 24));
            EXPECT_EQ(bgr.p[i], expandBgr24(bytes + 3 * i) | (uint32_t{bytes[3 * i + 3]} << 24));
            EXPECT_EQ(grayAlpha.p[i], expandGrayAlpha16(bytes + 2 * i));
        }
    }
}

}  // namespace
}  // namespace tavrin
