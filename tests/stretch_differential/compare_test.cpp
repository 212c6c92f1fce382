// The SIMD scaled-image members (SSSE3 and SSE2 families) against the
// portable scalar members, pixel by pixel and path by path. The two kernel
// sets cannot be linked into one program, so this test runs the dump program
// of each set (dump.cpp, built twice), reads the destinations they wrote and
// compares them. It links no kernel code itself: which path a SIMD pixel took
// (scalar head, tail, edge or narrow row; vector body; Nearest, full bilinear
// or last-source-row bilinear) is worked out here from the case and the
// destination's row addresses, by the rules of the kernel frame.
//
// On an emulated processor without SSSE3 (differential/compare.h) only the
// SSE2 family is compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "differential/compare.h"
#include "stretch_differential/dump_format.h"

namespace tavrin::stretch_diff {
namespace {

using diff::Range;
using diff::Weighting;
using diff::kWeightingCount;
using diff::kWeightingNames;

// ---------------------------------------------------------------- reading the dumps

bool validRecord(const CaseRecord& r) {
    return r.clipCount >= 1 && r.clipCount <= kMaxClips && r.runCount >= 1 && r.runCount <= 4;
}

const diff::Format<CaseRecord> kFormat{kMagic, "stretch_differential", &validRecord};
using CaseData = diff::CaseData<CaseRecord, Family>;

std::string describe(const CaseRecord& c) {
    using diff::rectText;
    std::ostringstream out;
    out << diff::kModeNames[c.mode] << " " << diff::kFormatNames[c.format] << " opacity " << c.opacity << " smooth "
        << c.smooth << " full " << rectText(c.full) << " src " << rectText(c.src) << " clips";
    for (int i = 0; i < c.clipCount; ++i) out << " " << rectText(c.clips[i]);
    out << " dest " << c.destWidth << "x" << c.destHeight << " pitch " << c.destPitch << " at 16n+"
        << c.destAlignment;
    return out.str();
}

// ---------------------------------------------------------------- paths

// How a SIMD member computed a destination pixel.
enum class Path {
    Outside,          // not drawn
    Scalar,           // head, tail, right-edge part or narrow row: the scalar forms
    NearestHead,      // head of a split Bilinear row on the last source row that takes the nearest pixel
    BodyNearest,      // vector body, Nearest
    BodyFull,         // vector body, Bilinear with the next source row
    BodyHorizontal,   // vector body, Bilinear on the last source row
};
constexpr int kPathCount = 6;
const char* const kPathNames[kPathCount] = {"outside", "scalar", "nearest head", "nearest body", "full bilinear body",
                                            "last-row bilinear body"};

bool isBilinear(const CaseRecord& c) { return c.smooth != 0; }

// The head of a split last-source-row row samples the nearest pixel in the
// SSE2 members and the SSSE3 InverseMultiply members (their frame moves the
// head rule with the clip); the other SSSE3 members interpolate it
// horizontally, like the rest of the row and like the scalar members.
bool nearestHead(Family family, const CaseRecord& c) {
    return family == Family::Sse2 || (family == Family::Ssse3 && c.mode == 4);
}

// The path of every destination pixel, from the frame's rules: the drawn
// rectangle of a call is its clip inside the destination; Bilinear rows end
// their interpolated part at the first column that samples the last source
// column (edgeX); a row whose part up to E (the row's end for Nearest, edgeX
// for Bilinear) has at most 7 pixels is all scalar, else its head runs to the
// first 16-byte aligned column a, its body from a to a + ((E - a) & ~7), and
// the rest is scalar.
std::vector<Path> pathsOf(const CaseRecord& c, Family family) {
    std::vector<Path> paths(static_cast<size_t>(c.destWidth) * static_cast<size_t>(c.destHeight), Path::Outside);
    const uint32_t srcWidth = static_cast<uint32_t>(c.src.right - c.src.left);
    const uint32_t stepX = (srcWidth << 16) / static_cast<uint32_t>(c.full.right - c.full.left);
    const uint32_t stepY =
        (static_cast<uint32_t>(c.src.bottom - c.src.top) << 16) / static_cast<uint32_t>(c.full.bottom - c.full.top);
    const bool bilinear = isBilinear(c);
    for (int i = 0; i < c.clipCount; ++i) {
        const RectRecord& clip = c.clips[i];
        const int left = std::max({clip.left, c.full.left, 0});
        const int top = std::max({clip.top, c.full.top, 0});
        const int right = std::min({clip.right, c.full.right, c.destWidth});
        const int bottom = std::min({clip.bottom, c.full.bottom, c.destHeight});
        if (left >= right || top >= bottom) continue;
        int edgeX = right;
        while (bilinear && edgeX != left &&
               ((static_cast<uint32_t>(edgeX - 1 - c.full.left) * stepX) >> 16) + 1 >= srcWidth) {
            --edgeX;
        }
        const int end = bilinear ? edgeX : right;
        for (int y = top; y < bottom; ++y) {
            const uint32_t posY =
                static_cast<uint32_t>(y - c.full.top) * stepY + (static_cast<uint32_t>(c.src.top) << 16);
            const bool lastRow = (posY >> 16) + 1 == static_cast<uint32_t>(c.src.bottom);
            Path* row = &paths[static_cast<size_t>(y) * static_cast<size_t>(c.destWidth)];
            for (int x = left; x < right; ++x) row[x] = Path::Scalar;
            if (end - left <= 7) continue;
            const int64_t rowAddress = int64_t{c.destAlignment} + int64_t{y} * c.destPitch;
            int aligned = left;
            while ((rowAddress + 4 * int64_t{aligned}) % 16 != 0) ++aligned;
            const int bodyEnd = aligned + ((end - aligned) & ~7);
            if (bilinear && lastRow && nearestHead(family, c)) {
                for (int x = left; x < aligned; ++x) row[x] = Path::NearestHead;
            }
            const Path body = !bilinear ? Path::BodyNearest : lastRow ? Path::BodyHorizontal : Path::BodyFull;
            for (int x = aligned; x < bodyEnd; ++x) row[x] = body;
        }
    }
    return paths;
}

// ---------------------------------------------------------------- bounds

// The allowed range of (SIMD - scalar) in each colour byte (B, G, R) of a
// pixel drawn by a vector body; every scalar pixel of the SIMD members uses
// the same scalar forms on the same sample as the portable members, so its
// colour bytes are equal (for a NearestHead pixel: equal to the portable
// draw of the case with Nearest sampling). The fourth byte of a computed
// pixel is free in the portable set and is not compared.
//
// Derivation, per colour byte, with d the destination, r the mode result, w
// a weight, T = d(256 - w) + r w; scalar lerp L = T >> 8, vector lerp
// V = (r w >> 8) + (d(256 - w) >> 8):
//
// 1. The sample. Nearest bodies read the same pixel as the scalar path. The
//    SSSE3 bilinear bodies (and every last-row bilinear body: (p0(256 - 4fx)
//    + p1 4fx) >> 8 equals the scalar (p0(64 - fx) + p1 fx) >> 6) give the
//    scalar sample bit for bit: δ = 0. The SSE2 full bilinear body
//    (sampleBilinear2x2) gives ⌊H0(64 - fy)/4096⌋ + ⌊H1 fy/4096⌋ with the
//    exact horizontal sums H0, H1; with X = (H0(64 - fy) + H1 fy)/4096 that
//    is ⌊X⌋ or ⌊X⌋ - 1, while the scalar sample ⌊X - E/4096⌋ (E the two
//    horizontal remainders weighted, 0 ≤ E ≤ 4032) is ⌊X⌋ or ⌊X⌋ - 1 too:
//    δ = sample difference in -1..1, in every byte (the alpha byte too).
// 2. The mode result from a sample δ apart, same d: Normal, Add and Subtract
//    move r by at most |δ| (k = 1); Multiply and InverseMultiply scale d by
//    (s × 129) >> 7, which moves by 1 or 2 per unit of s, so r = (s' d) >> 8
//    moves by at most ⌈2 × 255 / 256⌉ = 2 (k = 2). With δ = 0, r is equal
//    (the vector and scalar mode forms agree in B, G and R).
// 3. δ = 0, by weighting:
//    - store: r itself: 0.
//    - pixel alpha: the same w = weight256(a) in both; V - L is -1..0.
//    - even pairs: (d(128 - h) + r h) >> 7 = (d(256 - 2h) + r 2h) >> 8 = L: 0.
//    - odd pairs: (T + ((d + r) & 1)) >> 8: L or L + 1: 0..+1.
//    - opacity vector lerp: V - L is -1..0.
//    - opacity and alpha: the vector weight (a A 258) >> 16 is the scalar
//      weight weight256((a A) >> 8) or one more; one more weight moves L by
//      ⌊(T + r - d)/256⌋ - ⌊T/256⌋, -1..1 as |r - d| ≤ 255; then V - L is
//      -1..0: -2..+1.
// 4. δ in -1..1 (SSE2 full bilinear body), k from step 2:
//    - store: -k..k.
//    - opacity vector lerp (w = alpha256 ≤ 255 in both): T moves by at most
//      255k < 256k, so L moves by -k..k; V - L adds -1..0: -k-1..k.
//    - pixel alpha: a moves by 1 at most, so weight256(a) by 2 at most; the
//      exact lerp (d(256 - w) + r w)/256 moves by (Δr w' + (r - d) Δw)/256,
//      at most (256k + 510)/256 < k + 2, so L moves by -(k+2)..k+2 and with
//      V - L: -(k+3)..k+2.
//    - opacity and alpha (A = alpha256): the vector weight (a A 258) >> 16
//      grows by 0 or 1 per unit of a (A × 258 < 65536 for A ≤ 254; for
//      A = 255, a × 65790 / 65536 = a + a × 254 / 65536, whose fraction stays
//      below 1 - 254 / 65536 for a ≤ 255), so the vector weight of a ± 1
//      against the scalar weight of a is -1..+2; with w' ≤ 255 the move is at
//      most (255k + 510)/256 < k + 2: the same -(k+3)..k+2.
// The same-sample bounds of step 3 are the exact extremes of their formulas
// (checked below). Those of step 4 compose a sample one apart with each
// later step's own extreme; no single input need reach them all at once.
Range allowedDifference(Family family, Path path, int mode, Weighting weighting) {
    if (path == Path::Scalar || path == Path::NearestHead || path == Path::Outside) return Range{0, 0};
    const bool sampleDiffers = family == Family::Sse2 && path == Path::BodyFull;
    if (!sampleDiffers) return diff::sameSampleDifference(weighting);
    const int k = mode == 3 || mode == 4 ? 2 : 1;
    switch (weighting) {
        case Weighting::Store: return Range{-k, k};
        case Weighting::OpacityVector: return Range{-k - 1, k};
        case Weighting::PixelAlpha:
        case Weighting::OpacityAlpha: return Range{-(k + 3), k + 2};
        case Weighting::OpacityEven:
        case Weighting::OpacityOdd: break;   // no SSE2 member has pairs
    }
    return Range{0, 0};
}

// The bounds of the vector bodies that sample like the scalar path are the
// exact extremes of their formulas, one colour byte at a time: the table is
// neither looser nor tighter than the arithmetic.
TEST(StretchDifferentialBounds, SameSampleBoundsAreTheExtremesOfTheFormulas) {
    using namespace diff::formulas;
    diff::SameSampleExtremes found;
    auto& [pixelAlpha, even, odd, vectorLerp, opacityAlpha] = found;
    for (int d = 0; d < 256; ++d) {
        for (int r = 0; r < 256; ++r) {
            for (int w = 0; w <= 256; ++w) pixelAlpha.add(lerpVector(d, r, w) - lerpScalar(d, r, w));
            diff::addOpacityLerps(d, r, even, odd, vectorLerp);
        }
    }
    // a, alpha256, d and r together are too many to walk; a seeded sample of
    // them, with the values at the ends of each range, finds both extremes.
    uint32_t state = 12345;
    const auto next = [&state](int span) {
        state = state * 1664525u + 1013904223u;
        const int value = static_cast<int>((state >> 8) % static_cast<uint32_t>(span + 8));
        return value < span ? value : (value - span) % 2 == 0 ? 0 : span - 1;
    };
    for (int i = 0; i < 4000000; ++i) {
        const int a = next(256), alpha256 = 1 + next(255), d = next(256), r = next(256);
        opacityAlpha.add(lerpVector(d, r, weightVector(a, alpha256)) - lerpScalar(d, r, weightScalar(a, alpha256)));
    }
    found.expectExactly(
        [](Weighting weighting) { return allowedDifference(Family::Ssse3, Path::BodyNearest, 0, weighting); });
}

// ---------------------------------------------------------------- the dumps

class StretchDifferential : public diff::DumpPairTest<CaseRecord, Family, kFormat> {
protected:
    void compareFamily(Family family);
};

bool sameCase(const CaseRecord& a, const CaseRecord& b) {
    const auto rect = [](const RectRecord& r) { return std::make_tuple(r.left, r.top, r.right, r.bottom); };
    if (std::make_tuple(a.mode, a.format, a.opacity, a.smooth, rect(a.full), rect(a.src), a.clipCount, a.destWidth,
                        a.destHeight, a.destPitch, a.destAlignment, a.sourceHash) !=
        std::make_tuple(b.mode, b.format, b.opacity, b.smooth, rect(b.full), rect(b.src), b.clipCount, b.destWidth,
                        b.destHeight, b.destPitch, b.destAlignment, b.sourceHash)) {
        return false;
    }
    for (int i = 0; i < a.clipCount; ++i) {
        if (rect(a.clips[i]) != rect(b.clips[i])) return false;
    }
    return true;
}

TEST_F(StretchDifferential, BothSetsDrawTheSameCasesWithTheirFamilies) {
    expectSameCases(sameCase, describe, [](const CaseData& p) {
        EXPECT_EQ(p.runs.count(Family::ScalarNearest), isBilinear(p.record) ? 1u : 0u);
    });
}

void StretchDifferential::compareFamily(Family family) {
    // Pixels seen per (mode, path, weighting), to show that the cases reach
    // every vector path of every member kind.
    int seen[5][kPathCount][kWeightingCount] = {};
    ASSERT_NO_FATAL_FAILURE(comparePixels<Path>(
        family, kPathNames, "scalar members", sameCase, describe,
        [family](const CaseRecord& c) { return pathsOf(c, family); },
        [family](const CaseRecord& c, Path path, Weighting weighting) {
            return allowedDifference(family, path, c.mode, weighting);
        },
        // A NearestHead pixel holds the portable draw of the case with Nearest sampling.
        [](const CaseData& p, Path path) -> const std::vector<uint32_t>& {
            return p.runs.at(path == Path::NearestHead ? Family::ScalarNearest : Family::Scalar);
        },
        seen));

    for (int mode = 0; mode < 5; ++mode) {
        for (Weighting w : diff::weightingsOf(family == Family::Sse2)) {
            for (Path path : {Path::Scalar, Path::BodyNearest, Path::BodyFull, Path::BodyHorizontal}) {
                EXPECT_GT(seen[mode][static_cast<int>(path)][static_cast<int>(w)], 0)
                    << "no " << kPathNames[static_cast<int>(path)] << " pixel of mode " << mode << ", "
                    << kWeightingNames[static_cast<int>(w)];
            }
            CaseRecord ofMode{};
            ofMode.mode = mode;
            if (nearestHead(family, ofMode)) {
                EXPECT_GT(seen[mode][static_cast<int>(Path::NearestHead)][static_cast<int>(w)], 0)
                    << "no nearest head pixel of mode " << mode << ", " << kWeightingNames[static_cast<int>(w)];
            }
        }
    }
}

TEST_F(StretchDifferential, Ssse3MembersAgainstScalarMembers) {
    if (!simd->header.hasSsse3) GTEST_SKIP() << "the processor has no SSSE3";
    compareFamily(Family::Ssse3);
}

TEST_F(StretchDifferential, Sse2MembersAgainstScalarMembers) { compareFamily(Family::Sse2); }

}  // namespace
}  // namespace tavrin::stretch_diff
