// The SIMD same-size dispatchers (SSSE3 and SSE2) against the portable one,
// pixel by pixel. The two kernel sets cannot be linked into one program, so
// this test runs the dump program of each set (dump.cpp, built twice), reads
// the destinations they wrote and compares them. It links no kernel code
// itself: which pixels a draw covers (band move and clip, source bounds,
// destination bounds) and which of them a vector body computed are worked
// out here from the case and the destination's row addresses.
//
// Both sets read the same source pixel for a destination pixel, so they may
// differ only where the forms of the arithmetic do: a scalar pixel of the
// SIMD members uses the portable set's forms and equals it in B, G and R; a
// body pixel may differ by the last bits of its weighting, no more.
//
// On an emulated processor without SSSE3 (differential/compare.h) only the
// SSE2 dispatcher is compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "blit_differential/dump_format.h"
#include "differential/compare.h"

namespace tavrin::blit_diff {
namespace {

using diff::Range;
using diff::Weighting;
using diff::kWeightingCount;
using diff::kWeightingNames;

// ---------------------------------------------------------------- reading the dumps

bool validRecord(const CaseRecord& r) {
    return r.mode >= 0 && r.mode <= 4 && r.format >= 0 && r.format <= 4 && r.runCount >= 1 && r.runCount <= 2;
}

const diff::Format<CaseRecord> kFormat{kMagic, "blit_differential", &validRecord};
using CaseData = diff::CaseData<CaseRecord, Family>;

std::string describe(const CaseRecord& c) {
    using diff::rectText;
    std::ostringstream out;
    out << diff::kModeNames[c.mode] << " " << diff::kFormatNames[c.format] << " opacity " << c.opacity << " dst "
        << rectText(c.dst) << " from (" << c.srcX << ", " << c.srcY << ") of " << c.sourceWidth << "x" << c.sourceHeight;
    if (c.hasBand) out << " band " << rectText(c.bandClip) << " moved " << c.bandOffsetX << ", " << c.bandOffsetY;
    out << " dest " << c.destWidth << "x" << c.destHeight << " pitch " << c.destPitch << " at 16n+"
        << c.destAlignment;
    return out.str();
}

// ---------------------------------------------------------------- paths

enum class Path { Outside, Scalar, Body };
constexpr int kPathCount = 3;
const char* const kPathNames[kPathCount] = {"outside", "scalar", "body"};

// The path of every destination pixel. The drawn rectangle is the caller's
// rectangle moved by the band offset and cut by the band clip, cut to where
// its source lies inside the source image (measured from the moved, uncut
// rectangle), and cut to the destination. In each drawn row of at least 8
// pixels the body runs from the first 16-byte aligned column a over
// (right - a) & ~7 pixels; everything else is scalar.
std::vector<Path> pathsOf(const CaseRecord& c) {
    std::vector<Path> paths(static_cast<size_t>(c.destWidth) * static_cast<size_t>(c.destHeight), Path::Outside);
    const int64_t moveX = c.hasBand ? c.bandOffsetX : 0;
    const int64_t moveY = c.hasBand ? c.bandOffsetY : 0;
    const int64_t fullLeft = c.dst.left + moveX;
    const int64_t fullTop = c.dst.top + moveY;
    int64_t left = std::max<int64_t>({fullLeft, fullLeft - c.srcX, 0});
    int64_t top = std::max<int64_t>({fullTop, fullTop - c.srcY, 0});
    int64_t right = std::min<int64_t>({c.dst.right + moveX, fullLeft - c.srcX + c.sourceWidth, c.destWidth});
    int64_t bottom = std::min<int64_t>({c.dst.bottom + moveY, fullTop - c.srcY + c.sourceHeight, c.destHeight});
    if (c.hasBand) {
        left = std::max<int64_t>(left, c.bandClip.left);
        top = std::max<int64_t>(top, c.bandClip.top);
        right = std::min<int64_t>(right, c.bandClip.right);
        bottom = std::min<int64_t>(bottom, c.bandClip.bottom);
    }
    for (int64_t y = top; y < bottom; ++y) {
        Path* row = &paths[static_cast<size_t>(y) * static_cast<size_t>(c.destWidth)];
        for (int64_t x = left; x < right; ++x) row[x] = Path::Scalar;
        if (right - left < 8) continue;
        const int64_t rowAddress = int64_t{c.destAlignment} + y * c.destPitch;
        int64_t aligned = left;
        while ((rowAddress + 4 * aligned) % 16 != 0) ++aligned;
        const int64_t bodyEnd = aligned + ((right - aligned) & ~int64_t{7});
        for (int64_t x = aligned; x < bodyEnd; ++x) row[x] = Path::Body;
    }
    return paths;
}

// ---------------------------------------------------------------- bounds

// The allowed range of (SIMD - portable) in each colour byte: none outside a
// body, where the scalar forms of the SIMD members give the portable bytes;
// in a body, only the weighting differs, as the sample is the same.
Range allowedDifference(Path path, Weighting weighting) {
    if (path != Path::Body) return Range{0, 0};
    return diff::sameSampleDifference(weighting);
}

TEST(BlitDifferentialBounds, BodyBoundsAreTheExactExtremesOfTheFormulas) {
    using namespace diff::formulas;
    diff::SameSampleExtremes found;
    auto& [pixelAlpha, even, odd, vectorLerp, opacityAlpha] = found;
    // Every pair of (scalar, vector) weights that some a and alpha256 give.
    std::set<std::pair<int, int>> weightPairs;
    for (int a = 0; a < 256; ++a) {
        for (int alpha256 = 1; alpha256 <= 255; ++alpha256) {
            weightPairs.insert({weightScalar(a, alpha256), weightVector(a, alpha256)});
        }
    }
    for (int d = 0; d < 256; ++d) {
        for (int r = 0; r < 256; ++r) {
            for (int a = 0; a < 256; ++a) pixelAlpha.add(lerpVector(d, r, weight256(a)) - lerpScalar(d, r, weight256(a)));
            diff::addOpacityLerps(d, r, even, odd, vectorLerp);
            for (const auto& [scalarWeight, vectorWeight] : weightPairs) {
                opacityAlpha.add(lerpVector(d, r, vectorWeight) - lerpScalar(d, r, scalarWeight));
            }
        }
    }
    found.expectExactly([](Weighting weighting) { return allowedDifference(Path::Body, weighting); });
}

// ---------------------------------------------------------------- the dumps

class BlitDifferential : public diff::DumpPairTest<CaseRecord, Family, kFormat> {
protected:
    void compareFamily(Family family);
};

bool sameCase(const CaseRecord& a, const CaseRecord& b) {
    const auto rect = [](const RectRecord& r) { return std::make_tuple(r.left, r.top, r.right, r.bottom); };
    return std::make_tuple(a.mode, a.format, a.opacity, rect(a.dst), a.srcX, a.srcY, a.hasBand, rect(a.bandClip),
                           a.bandOffsetX, a.bandOffsetY, a.sourceWidth, a.sourceHeight, a.destWidth, a.destHeight,
                           a.destPitch, a.destAlignment, a.sourceHash) ==
           std::make_tuple(b.mode, b.format, b.opacity, rect(b.dst), b.srcX, b.srcY, b.hasBand, rect(b.bandClip),
                           b.bandOffsetX, b.bandOffsetY, b.sourceWidth, b.sourceHeight, b.destWidth, b.destHeight,
                           b.destPitch, b.destAlignment, b.sourceHash);
}

TEST_F(BlitDifferential, BothSetsDrawTheSameCasesWithTheirDispatchers) {
    expectSameCases(sameCase, describe, [](const CaseData&) {});
}

void BlitDifferential::compareFamily(Family family) {
    // Pixels seen per (mode, path, weighting), to show that the cases reach
    // the scalar and body pixels of every member kind.
    int seen[5][kPathCount][kWeightingCount] = {};
    ASSERT_NO_FATAL_FAILURE(comparePixels<Path>(
        family, kPathNames, "portable set", sameCase, describe, pathsOf,
        [](const CaseRecord&, Path path, Weighting weighting) { return allowedDifference(path, weighting); },
        [](const CaseData& p, Path) -> const std::vector<uint32_t>& { return p.runs.at(Family::Scalar); }, seen));

    for (int mode = 0; mode < 5; ++mode) {
        for (Weighting w : diff::weightingsOf(family == Family::Sse2)) {
            for (Path path : {Path::Outside, Path::Scalar, Path::Body}) {
                EXPECT_GT(seen[mode][static_cast<int>(path)][static_cast<int>(w)], 0)
                    << "no " << kPathNames[static_cast<int>(path)] << " pixel of mode " << mode << ", "
                    << kWeightingNames[static_cast<int>(w)];
            }
        }
    }
}

TEST_F(BlitDifferential, Ssse3DispatcherAgainstThePortableOne) {
    if (!simd->header.hasSsse3) GTEST_SKIP() << "the processor has no SSSE3";
    compareFamily(Family::Ssse3);
}

TEST_F(BlitDifferential, Sse2DispatcherAgainstThePortableOne) { compareFamily(Family::Sse2); }

}  // namespace
}  // namespace tavrin::blit_diff
