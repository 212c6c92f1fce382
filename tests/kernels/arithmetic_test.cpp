// The scalar forms against the per-channel reference, exhaustively where cheap.
#include <gtest/gtest.h>

#include <random>

#include "kernels/arithmetic.h"
#include "kit/kit.h"

namespace tavrin {
namespace {

using namespace kit;

// Takes byte c of a packed pixel, counting from the lowest byte, so channelOf(0x3264C8, 1) is
// 0x64, which is 100.
uint32_t channelOf(uint32_t pixel, int c) { return (pixel >> (8 * c)) & 0xFF; }

// Three channel pairs that cover (d, s) in B and other pairs in G and R, so a
// carry or a product spilling into a neighbour shows.
struct ChannelPairs {
    // The packed destination word whose channels feed each kernel as d.
    uint32_t d;
    // The packed source word, with its channels in the opposite arrangement.
    uint32_t s;
};
// The d word holds d, s, 255 - d and fourth from the low byte up, and the s word holds s, d, 255 -
// s and the low byte of fourth * 7. For example d 10, s 200 and fourth 0xA5 give 0xA5F5C80A and
// 0x83370AC8, since 0xA5 * 7 is 0x483.
ChannelPairs pairsFor(uint32_t d, uint32_t s, uint32_t fourth) {
    return ChannelPairs{d | (s << 8) | ((255 - d) << 16) | (fourth << 24),
                        s | (d << 8) | ((255 - s) << 16) | ((fourth * 7) << 24)};
}

// The spot checks pin 127 to 127, 128 to 129, 254 to 255 and 255 to 256, so weights run over
// 0..256 and full opacity is exactly 256.
TEST(ScalarArithmetic, Weight256MatchesReferenceForEveryByte) {
    for (uint32_t x = 0; x < 256; ++x) EXPECT_EQ(weight256(x), ref::weight256(x)) << x;
    EXPECT_EQ(weight256(0), 0u);
    EXPECT_EQ(weight256(127), 127u);
    EXPECT_EQ(weight256(128), 129u);
    EXPECT_EQ(weight256(254), 255u);
    EXPECT_EQ(weight256(255), 256u);
    // alpha256 of an opacity byte must agree with weight256 for all 256 bytes.
    for (uint32_t o = 0; o < 256; ++o) EXPECT_EQ(alpha256(static_cast<uint8_t>(o)), weight256(o));
}

TEST(ScalarArithmetic, CombinedWeightMatchesReferenceEverywhere) {
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t alpha = 1; alpha < 256; ++alpha) {
            // ASSERT stops at the first mismatch instead of reporting up to 65280 failures. Alpha
            // 0 is left out of the sweep.
            ASSERT_EQ(combinedWeight(a, alpha), ref::combinedWeightScalar(a, alpha)) << a << " " << alpha;
        }
    }
    // Worked values: half of a 129 weight gives 64, 255 with 255 stays 255, and any a with alpha 1
    // gives 0.
    EXPECT_EQ(combinedWeight(128, 129), 64u);
    EXPECT_EQ(combinedWeight(255, 255), 255u);
    EXPECT_EQ(combinedWeight(255, 1), 0u);
}

TEST(ScalarArithmetic, LerpScalarIsOneTruncationPerChannelWithZeroFourthByte) {
    // w runs to 256 inclusive, so 257 * 65536 calls. FAIL ends the test at the first bad channel.
    for (uint32_t w = 0; w <= 256; ++w) {
        for (uint32_t d = 0; d < 256; ++d) {
            for (uint32_t s = 0; s < 256; ++s) {
                const ChannelPairs p = pairsFor(d, s, 0xA5);
                const uint32_t out = lerpScalar(p.d, p.s, w);
                for (int c = 0; c < 3; ++c) {
                    if (channelOf(out, c) != ref::lerpScalar(channelOf(p.d, c), channelOf(p.s, c), w)) {
                        FAIL() << "d " << d << " s " << s << " w " << w << " channel " << c;
                    }
                }
                // The fourth byte must come out 0 even though both inputs carry nonzero bytes
                // there.
                if ((out >> 24) != 0) FAIL() << "fourth byte " << (out >> 24);
            }
        }
    }
    // Weight 256 yields the source and weight 0 the destination, with the fourth byte cleared.
    EXPECT_EQ(lerpScalar(0x10203, 0xFFFFFF, 256), 0xFFFFFFu);
    EXPECT_EQ(lerpScalar(0x10203, 0xFFFFFF, 0), 0x10203u);
    EXPECT_EQ(lerpScalar(0x010101, 0x010101, 129), 0x010101u);
    // Weight 255 stops short of the source: 0 toward 255 gives 254, and weight 1 from 255 toward 0
    // also gives 254.
    EXPECT_EQ(lerpScalar(0, 0xFF, 255) & 0xFF, 254u);
    EXPECT_EQ(lerpScalar(0xFF, 0, 1) & 0xFF, 254u);
}

TEST(ScalarArithmetic, BlendModesMatchPerChannelRulesForEveryPair) {
    for (uint32_t d = 0; d < 256; ++d) {
        for (uint32_t s = 0; s < 256; ++s) {
            // Four fourth-byte values check that the top byte never leaks into the low three
            // channels.
            for (uint32_t fourth : {0u, 1u, 0x80u, 0xFFu}) {
                const ChannelPairs p = pairsFor(d, s, fourth);
                // Each kernel takes the source first, and results follows the order of modes
                // below.
                const uint32_t results[] = {addScalar(p.s, p.d), subtractScalar(p.s, p.d), multiplyScalar(p.s, p.d),
                                            inverseMultiplyScalar(p.s, p.d)};
                const BlendMode modes[] = {Add, Subtract, Multiply, InverseMultiply};
                for (int m = 0; m < 4; ++m) {
                    for (int c = 0; c < 3; ++c) {
                        if (channelOf(results[m], c) != ref::blend(modes[m], channelOf(p.s, c), channelOf(p.d, c))) {
                            FAIL() << "mode " << modes[m] << " d " << d << " s " << s << " channel " << c;
                        }
                    }
                }
            }
        }
    }
}

TEST(ScalarArithmetic, WorkedBlendExamples) {
    EXPECT_EQ(addScalar(0x3264C8, 0xFA6464), 0xFFC8FFu);  // (B 200, G 100, R 50) onto (100, 100, 250)
    // Only the three colour bytes are compared. Each channel saturates at 255 here, because 100 +
    // 200 exceeds it.
    EXPECT_EQ(addScalar(0x646464, 0xC8C8C8) & kColorBytes, 0xFFFFFFu);
    // Subtract takes source from destination per channel and floors at 0, so 0x32 - 0x64 gives 0.
    EXPECT_EQ(subtractScalar(0x646464, 0x323232), 0u);
    EXPECT_EQ(subtractScalar(0x3264C8, 0xFA6464), 0xC80000u);   // (100, 100, 250) - (200, 100, 50)
    EXPECT_EQ(multiplyScalar(0xFF, 200), 200u);
    // 128 halves 200 to 100, and 255 leaves 200 unchanged.
    EXPECT_EQ(multiplyScalar(128, 200), 100u);
    EXPECT_EQ(multiplyScalar(0, 200), 0u);
    // The result is 255 only when both inputs are 0, and 0 when either is 255.
    EXPECT_EQ(inverseMultiplyScalar(0, 0) & 0xFF, 255u);
    EXPECT_EQ(inverseMultiplyScalar(255, 0) & 0xFF, 0u);
    EXPECT_EQ(inverseMultiplyScalar(0, 255) & 0xFF, 0u);
    EXPECT_EQ(inverseMultiplyScalar(128, 100) & 0xFF, 76u);
    // Normal returns the source word unchanged.
    EXPECT_EQ(blendScalar<Normal>(0x123456, 0xABCDEF), 0x123456u);
}

TEST(ScalarArithmetic, ExpansionsGiveTheStoredChannels) {
    // The fixed seed makes the 1000 random byte quadruples repeat from run to run. Four bytes
    // cover the widest format read.
    std::mt19937 rng(7);
    for (int i = 0; i < 1000; ++i) {
        unsigned char bytes[4];
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(rng());
        EXPECT_EQ(expandScalar<Gray8>(bytes), expandSource(Gray8, bytes));
        EXPECT_EQ(expandScalar<Bgr24>(bytes), expandSource(Bgr24, bytes));
        EXPECT_EQ(expandScalar<GrayAlpha16>(bytes), expandSource(GrayAlpha16, bytes));
        EXPECT_EQ(expandScalar<Bgra32>(bytes), expandSource(Bgra32, bytes));
        EXPECT_EQ(expandScalar<Bgrx32>(bytes), expandSource(Bgrx32, bytes));
    }
    const unsigned char grayAlpha[] = {64, 128};
    // Gray 64 is repeated into three channels and alpha 128 goes to the top byte.
    EXPECT_EQ(expandGrayAlpha16(grayAlpha), 0x80404040u);
}

struct PairsCase {
    bool odd;
    uint8_t opacity;
    int32_t alpha256;
    int8_t destinationWeight;
    int8_t sourceWeight;
};

// Passing by value must land the pairs on an aligned address in the copy.
__attribute__((noinline)) uintptr_t pairsAddressOfCopy(OpacityWeights copy) {
    // The address is read from the by-value parameter, so this checks where the copy landed.
    return reinterpret_cast<uintptr_t>(copy.weights);
}

TEST(OpacityWeightsTest, BuildersFillAlignedPairs) {
    // The source weight is alpha256 halved and rounded down, and the destination weight takes the
    // rest of 127 (odd) or 128 (even). For example, 128 gives 129, which splits as 64 and 63.
    const PairsCase cases[] = {
        {true, 254, 255, 0, 127}, {true, 1, 1, 127, 0},   {false, 2, 2, 127, 1},
        {true, 128, 129, 63, 64}, {false, 129, 130, 63, 65}, {true, 127, 127, 64, 63},
    };
    for (const PairsCase& c : cases) {
        const OpacityWeights record = c.odd ? makeOddOpacityWeights(c.opacity) : makeEvenOpacityWeights(c.opacity);
        EXPECT_EQ(record.alpha256, c.alpha256);
        // All 16 bytes hold the same (destination, source) pair eight times.
        for (int i = 0; i < 16; i += 2) {
            EXPECT_EQ(record.weights[i], c.destinationWeight) << int{c.opacity};
            EXPECT_EQ(record.weights[i + 1], c.sourceWeight) << int{c.opacity};
        }
    }
    EXPECT_EQ(alignof(OpacityWeights), 16u);
    EXPECT_EQ(pairsAddressOfCopy(makeOddOpacityWeights(77)) % 16, 0u);
    // The builder is chosen by the parity of the weight, as a caller would. Neither signed byte
    // may go negative, and each pair sums to 127 or 128.
    for (int o = 1; o < 255; ++o) {
        const uint32_t weight = alpha256(static_cast<uint8_t>(o));
        const OpacityWeights record = weight % 2 ? makeOddOpacityWeights(static_cast<uint8_t>(o))
                                                 : makeEvenOpacityWeights(static_cast<uint8_t>(o));
        EXPECT_GE(record.weights[0], 0);
        EXPECT_GE(record.weights[1], 0);
        EXPECT_EQ(record.weights[0] + record.weights[1], weight % 2 ? 127 : 128);
    }
}

}  // namespace
}  // namespace tavrin
