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
// TAVRIN_DUMP_EMULATOR, when set, is a command put before the SIMD dump (an
// emulated processor without SSSE3); the dump's own probe must then report
// no SSSE3 and only the SSE2 dispatcher is compared.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "blit_differential/dump_format.h"

namespace tavrin::blit_diff {
namespace {

// ---------------------------------------------------------------- reading the dumps

struct CaseData {
    CaseRecord record{};
    std::vector<uint32_t> initial;
    std::map<Family, std::vector<uint32_t>> runs;
};

struct Dump {
    FileHeader header{};
    std::vector<CaseData> cases;
};

class Reader {
public:
    explicit Reader(const std::string& path) : file(std::fopen(path.c_str(), "rb")) {}
    ~Reader() {
        if (file) std::fclose(file);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool good() const { return file != nullptr && ok; }
    template <class T>
    void get(T& value) {
        ok = ok && file && std::fread(&value, sizeof value, 1, file) == 1;
    }
    void getPixels(std::vector<uint32_t>& pixels, size_t count) {
        pixels.resize(count);
        ok = ok && file && std::fread(pixels.data(), sizeof(uint32_t), count, file) == count;
    }
    bool atEnd() { return file && std::fgetc(file) == EOF; }

private:
    std::FILE* file;
    bool ok = true;
};

::testing::AssertionResult readDump(const std::string& path, Dump& dump) {
    Reader in(path);
    in.get(dump.header);
    if (!in.good() || dump.header.magic != kMagic) return ::testing::AssertionFailure() << path << ": no dump";
    if (dump.header.caseCount <= 0 || dump.header.caseCount > 100000) {
        return ::testing::AssertionFailure() << path << ": case count " << dump.header.caseCount;
    }
    dump.cases.resize(static_cast<size_t>(dump.header.caseCount));
    for (CaseData& c : dump.cases) {
        in.get(c.record);
        const CaseRecord& r = c.record;
        if (!in.good() || r.destWidth <= 0 || r.destHeight <= 0 || r.destWidth > 4096 || r.destHeight > 4096 ||
            r.mode < 0 || r.mode > 4 || r.format < 0 || r.format > 4 || r.runCount < 1 || r.runCount > 2) {
            return ::testing::AssertionFailure() << path << ": bad case record";
        }
        const size_t count = static_cast<size_t>(r.destWidth) * static_cast<size_t>(r.destHeight);
        in.getPixels(c.initial, count);
        for (int i = 0; i < r.runCount; ++i) {
            int32_t family = -1;
            in.get(family);
            in.getPixels(c.runs[static_cast<Family>(family)], count);
        }
    }
    if (!in.good()) return ::testing::AssertionFailure() << path << ": truncated";
    if (!in.atEnd()) return ::testing::AssertionFailure() << path << ": bytes after the last case";
    return ::testing::AssertionSuccess();
}

// Runs one dump program (behind the emulator command, if any) and reads its file.
::testing::AssertionResult runDump(const std::string& program, const std::string& launcher, const char* name,
                                   Dump& dump) {
    const std::string path = "blit_differential_" + std::to_string(getpid()) + "_" + name + ".bin";
    const std::string command = launcher + (launcher.empty() ? "" : " ") + "'" + program + "' '" + path + "'";
    const int status = std::system(command.c_str());
    if (status != 0) {
        std::remove(path.c_str());
        return ::testing::AssertionFailure() << command << " ended with status " << status;
    }
    ::testing::AssertionResult result = readDump(path, dump);
    std::remove(path.c_str());
    return result;
}

std::string emulator() {
    const char* value = std::getenv("TAVRIN_DUMP_EMULATOR");
    return value ? value : "";
}

std::string describe(const CaseRecord& c) {
    static const char* const kModes[] = {"Normal", "Add", "Subtract", "Multiply", "InverseMultiply"};
    static const char* const kFormats[] = {"Gray8", "Bgr24", "GrayAlpha16", "Bgra32", "Bgrx32"};
    const auto rect = [](const RectRecord& r) {
        std::ostringstream out;
        out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
        return out.str();
    };
    std::ostringstream out;
    out << kModes[c.mode] << " " << kFormats[c.format] << " opacity " << c.opacity << " dst " << rect(c.dst)
        << " from (" << c.srcX << ", " << c.srcY << ") of " << c.sourceWidth << "x" << c.sourceHeight;
    if (c.hasBand) out << " band " << rect(c.bandClip) << " moved " << c.bandOffsetX << ", " << c.bandOffsetY;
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

// How a body pixel weights the mode result r into the destination.
enum class Weighting {
    Store,          // Opaque, no per-pixel alpha: r stored
    PixelAlpha,     // Opaque, GrayAlpha16 and Bgra32: w = weight256(a)
    OpacityEven,    // SSSE3 TranslucentEven body: even-pair lerp
    OpacityOdd,     // SSSE3 TranslucentOdd body: odd-pair lerp
    OpacityVector,  // SSE2 Translucent body, no per-pixel alpha: vector lerp by alpha256
    OpacityAlpha,   // Translucent, GrayAlpha16 and Bgra32: vector weight and vector lerp
};
constexpr int kWeightingCount = 6;
const char* const kWeightingNames[kWeightingCount] = {"store", "pixel alpha", "even pairs", "odd pairs",
                                                      "opacity vector lerp", "opacity and alpha"};

Weighting weightingOf(const CaseRecord& c, Family family) {
    const bool alpha = c.format == 2 || c.format == 3;
    const uint32_t alpha256 = (static_cast<uint32_t>(c.opacity) * 129u) >> 7;
    if (alpha256 == 256) return alpha ? Weighting::PixelAlpha : Weighting::Store;
    if (alpha) return Weighting::OpacityAlpha;
    if (family == Family::Sse2) return Weighting::OpacityVector;
    return alpha256 % 2 == 0 ? Weighting::OpacityEven : Weighting::OpacityOdd;
}

struct Range {
    int low;
    int high;
};

// The allowed range of (SIMD - portable) in each colour byte of a body pixel.
// Same sample, same mode result (the vector and scalar mode forms agree in B,
// G and R); only the weighting differs from the portable scalar lerp:
//   - store: r itself.
//   - pixel alpha: the same w, vector lerp against scalar lerp.
//   - even pairs: (d(128 - h) + r h) >> 7 is the scalar lerp by 2h.
//   - odd pairs: the scalar lerp, or one more when d + r is odd.
//   - opacity vector lerp: vector lerp against scalar lerp, same w.
//   - opacity and alpha: the vector weight is the scalar weight or one more,
//     and then the vector lerp against the scalar lerp.
// The test below finds each range as the exact extremes of the formulas.
Range allowedDifference(Path path, Weighting weighting) {
    if (path != Path::Body) return Range{0, 0};
    switch (weighting) {
        case Weighting::Store: return Range{0, 0};
        case Weighting::PixelAlpha: return Range{-1, 0};
        case Weighting::OpacityEven: return Range{0, 0};
        case Weighting::OpacityOdd: return Range{0, 1};
        case Weighting::OpacityVector: return Range{-1, 0};
        case Weighting::OpacityAlpha: return Range{-2, 1};
    }
    return Range{0, 0};
}

namespace formulas {
int lerpScalar(int d, int r, int w) { return (d * (256 - w) + r * w) >> 8; }
int lerpVector(int d, int r, int w) { return ((r * w) >> 8) + ((d * (256 - w)) >> 8); }
int weight256(int a) { return (a * 129) >> 7; }
int weightScalar(int a, int alpha256) { return weight256(((a * alpha256) >> 8) & 0xff); }
int weightVector(int a, int alpha256) { return (a * alpha256 * 258) >> 16; }
}  // namespace formulas

TEST(BlitDifferentialBounds, BodyBoundsAreTheExactExtremesOfTheFormulas) {
    using namespace formulas;
    struct Extremes {
        int low = 1000;
        int high = -1000;
        void add(int difference) {
            low = std::min(low, difference);
            high = std::max(high, difference);
        }
    };
    Extremes pixelAlpha, even, odd, vectorLerp, opacityAlpha;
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
            for (int alpha256 = 1; alpha256 <= 255; ++alpha256) {
                const int h = alpha256 >> 1;
                const int reference = lerpScalar(d, r, alpha256);
                if (alpha256 % 2 == 0) {
                    even.add(((d * (128 - h) + r * h) >> 7) - reference);
                } else {
                    odd.add(((d * (127 - h) + r * h + ((d + r + 1) >> 1)) >> 7) - reference);
                }
                vectorLerp.add(lerpVector(d, r, alpha256) - reference);
            }
            for (const auto& [scalarWeight, vectorWeight] : weightPairs) {
                opacityAlpha.add(lerpVector(d, r, vectorWeight) - lerpScalar(d, r, scalarWeight));
            }
        }
    }
    const auto expectRange = [](const Extremes& found, Weighting weighting) {
        const Range range = allowedDifference(Path::Body, weighting);
        EXPECT_EQ(found.low, range.low) << kWeightingNames[static_cast<int>(weighting)];
        EXPECT_EQ(found.high, range.high) << kWeightingNames[static_cast<int>(weighting)];
    };
    expectRange(pixelAlpha, Weighting::PixelAlpha);
    expectRange(even, Weighting::OpacityEven);
    expectRange(odd, Weighting::OpacityOdd);
    expectRange(vectorLerp, Weighting::OpacityVector);
    expectRange(opacityAlpha, Weighting::OpacityAlpha);
}

// ---------------------------------------------------------------- the dumps

class BlitDifferential : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        simd = new Dump;
        portable = new Dump;
        ::testing::AssertionResult simdRun = runDump(TAVRIN_SIMD_DUMP, emulator(), "simd", *simd);
        ::testing::AssertionResult portableRun = runDump(TAVRIN_PORTABLE_DUMP, "", "portable", *portable);
        loadError = new std::string;
        if (!simdRun) *loadError += simdRun.message();
        if (!portableRun) *loadError += std::string(" ") + portableRun.message();
    }
    static void TearDownTestSuite() {
        delete simd;
        delete portable;
        delete loadError;
    }
    void SetUp() override { ASSERT_TRUE(loadError->empty()) << *loadError; }

    void compareFamily(Family family);

    static Dump* simd;
    static Dump* portable;
    static std::string* loadError;
};

Dump* BlitDifferential::simd = nullptr;
Dump* BlitDifferential::portable = nullptr;
std::string* BlitDifferential::loadError = nullptr;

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
    ASSERT_EQ(simd->header.simd, 1);
    ASSERT_EQ(portable->header.simd, 0);
    if (!emulator().empty()) {
        EXPECT_EQ(simd->header.hasSsse3, 0) << "the emulated processor has no SSSE3";
    } else {
        EXPECT_EQ(simd->header.hasSsse3, __builtin_cpu_supports("ssse3") ? 1 : 0);
    }
    ASSERT_EQ(simd->cases.size(), portable->cases.size());
    for (size_t i = 0; i < simd->cases.size(); ++i) {
        const CaseData& s = simd->cases[i];
        const CaseData& p = portable->cases[i];
        ASSERT_TRUE(sameCase(s.record, p.record)) << "case " << i << ": " << describe(s.record) << " / "
                                                  << describe(p.record);
        ASSERT_EQ(s.initial, p.initial) << "case " << i;
        EXPECT_EQ(s.runs.count(Family::Sse2), 1u);
        EXPECT_EQ(s.runs.count(Family::Ssse3), simd->header.hasSsse3 ? 1u : 0u);
        EXPECT_EQ(p.runs.count(Family::Scalar), 1u);
    }
}

void BlitDifferential::compareFamily(Family family) {
    ASSERT_EQ(simd->cases.size(), portable->cases.size());
    // Pixels seen per (mode, path, weighting), to show that the cases reach
    // the scalar and body pixels of every member kind.
    int seen[5][kPathCount][kWeightingCount] = {};
    int failures = 0;
    for (size_t i = 0; i < simd->cases.size(); ++i) {
        const CaseData& s = simd->cases[i];
        const CaseData& p = portable->cases[i];
        const CaseRecord& c = s.record;
        ASSERT_TRUE(sameCase(c, p.record)) << "case " << i;
        ASSERT_EQ(s.runs.count(family), 1u) << "case " << i;
        const std::vector<uint32_t>& drawn = s.runs.at(family);
        const std::vector<uint32_t>& scalar = p.runs.at(Family::Scalar);
        const std::vector<Path> paths = pathsOf(c);
        const Weighting weighting = weightingOf(c, family);
        for (int y = 0; y < c.destHeight; ++y) {
            for (int x = 0; x < c.destWidth; ++x) {
                const size_t at = static_cast<size_t>(y) * static_cast<size_t>(c.destWidth) + static_cast<size_t>(x);
                const Path path = paths[at];
                ++seen[c.mode][static_cast<int>(path)][static_cast<int>(weighting)];
                uint32_t expected = scalar[at];
                uint32_t mask = 0xFFFFFFu;
                if (path == Path::Outside) {
                    // Untouched by both sets, all four bytes.
                    expected = s.initial[at];
                    mask = 0xFFFFFFFFu;
                    if (scalar[at] != expected && failures++ < 10) {
                        ADD_FAILURE() << "case " << i << " " << describe(c) << ": the portable set changed (" << x
                                      << ", " << y << ") outside the drawn rectangle";
                    }
                }
                const Range range = allowedDifference(path, weighting);
                for (int k = 0; k < 4; ++k) {
                    if (((mask >> (8 * k)) & 0xFF) == 0) continue;
                    const int got = static_cast<int>((drawn[at] >> (8 * k)) & 0xFF);
                    const int want = static_cast<int>((expected >> (8 * k)) & 0xFF);
                    if ((got - want < range.low || got - want > range.high) && failures++ < 10) {
                        ADD_FAILURE() << "case " << i << " " << describe(c) << ": pixel (" << x << ", " << y << ") "
                                      << kPathNames[static_cast<int>(path)] << ", "
                                      << kWeightingNames[static_cast<int>(weighting)] << ", byte " << k << ": "
                                      << got << " against " << want << ", allowed " << range.low << ".."
                                      << range.high;
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0) << "bytes outside their bounds";

    const std::vector<Weighting> weightings =
        family == Family::Sse2
            ? std::vector<Weighting>{Weighting::Store, Weighting::PixelAlpha, Weighting::OpacityVector,
                                     Weighting::OpacityAlpha}
            : std::vector<Weighting>{Weighting::Store, Weighting::PixelAlpha, Weighting::OpacityEven,
                                     Weighting::OpacityOdd, Weighting::OpacityAlpha};
    for (int mode = 0; mode < 5; ++mode) {
        for (Weighting w : weightings) {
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
