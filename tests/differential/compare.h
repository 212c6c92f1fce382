// The comparing side of a differential test: reading the two dump files,
// running the dump programs (the SIMD one behind an optional emulator
// command), and what both tests know of how a SIMD body weights the mode
// result into the destination against the portable scalar forms.
//
// TAVRIN_DUMP_EMULATOR, when set, is a command put before the SIMD dump (an
// emulated processor without SSSE3); the dump's own probe must then report
// no SSSE3.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "differential/dump_file.h"

namespace tavrin::diff {

// ---------------------------------------------------------------- reading the dumps

template <class Record, class Family>
struct CaseData {
    Record record{};
    std::vector<uint32_t> initial;
    std::map<Family, std::vector<uint32_t>> runs;
};

template <class Record, class Family>
struct Dump {
    FileHeader header{};
    std::vector<CaseData<Record, Family>> cases;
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

// What a test tells the shared reader about its file: the magic, a stem for
// the names of the dump files, and which records it accepts beyond a sane
// destination size.
template <class Record>
struct Format {
    uint32_t magic;
    const char* stem;
    bool (*validRecord)(const Record&);
};

template <class Record, class Family>
::testing::AssertionResult readDump(const std::string& path, const Format<Record>& format,
                                    Dump<Record, Family>& dump) {
    Reader in(path);
    in.get(dump.header);
    if (!in.good() || dump.header.magic != format.magic) return ::testing::AssertionFailure() << path << ": no dump";
    if (dump.header.caseCount <= 0 || dump.header.caseCount > 100000) {
        return ::testing::AssertionFailure() << path << ": case count " << dump.header.caseCount;
    }
    dump.cases.resize(static_cast<size_t>(dump.header.caseCount));
    for (CaseData<Record, Family>& c : dump.cases) {
        in.get(c.record);
        const Record& r = c.record;
        if (!in.good() || r.destWidth <= 0 || r.destHeight <= 0 || r.destWidth > 4096 || r.destHeight > 4096 ||
            !format.validRecord(r)) {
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
template <class Record, class Family>
::testing::AssertionResult runDump(const std::string& program, const std::string& launcher, const char* name,
                                   const Format<Record>& format, Dump<Record, Family>& dump) {
    const std::string path = std::string(format.stem) + "_" + std::to_string(getpid()) + "_" + name + ".bin";
    const std::string command = launcher + (launcher.empty() ? "" : " ") + "'" + program + "' '" + path + "'";
    const int status = std::system(command.c_str());
    if (status != 0) {
        std::remove(path.c_str());
        return ::testing::AssertionFailure() << command << " ended with status " << status;
    }
    ::testing::AssertionResult result = readDump(path, format, dump);
    std::remove(path.c_str());
    return result;
}

inline std::string emulator() {
    const char* value = std::getenv("TAVRIN_DUMP_EMULATOR");
    return value ? value : "";
}

// ---------------------------------------------------------------- describing cases

inline const char* const kModeNames[] = {"Normal", "Add", "Subtract", "Multiply", "InverseMultiply"};
inline const char* const kFormatNames[] = {"Gray8", "Bgr24", "GrayAlpha16", "Bgra32", "Bgrx32"};

inline std::string rectText(const RectRecord& r) {
    std::ostringstream out;
    out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
    return out.str();
}

// ---------------------------------------------------------------- weighting and bounds

// How a member weights the mode result r into the destination.
enum class Weighting {
    Store,          // Opaque, no per-pixel alpha: r stored
    PixelAlpha,     // Opaque, GrayAlpha16 and Bgra32: w = weight256(a)
    OpacityEven,    // SSSE3 TranslucentEven body: even-pair lerp
    OpacityOdd,     // SSSE3 TranslucentOdd body: odd-pair lerp
    OpacityVector,  // SSE2 Translucent body, no per-pixel alpha: lerpVector by alpha256
    OpacityAlpha,   // Translucent, GrayAlpha16 and Bgra32: vector weight and vector lerp
};
inline constexpr int kWeightingCount = 6;
inline const char* const kWeightingNames[kWeightingCount] = {"store", "pixel alpha", "even pairs", "odd pairs",
                                                             "opacity vector lerp", "opacity and alpha"};

template <class Record>
Weighting weightingOf(const Record& c, bool sse2) {
    const bool alpha = c.format == 2 || c.format == 3;
    const uint32_t alpha256 = (static_cast<uint32_t>(c.opacity) * 129u) >> 7;
    if (alpha256 == 256) return alpha ? Weighting::PixelAlpha : Weighting::Store;
    if (alpha) return Weighting::OpacityAlpha;
    if (sse2) return Weighting::OpacityVector;
    return alpha256 % 2 == 0 ? Weighting::OpacityEven : Weighting::OpacityOdd;
}

// The weightings the members of a family have.
inline std::vector<Weighting> weightingsOf(bool sse2) {
    return sse2 ? std::vector<Weighting>{Weighting::Store, Weighting::PixelAlpha, Weighting::OpacityVector,
                                         Weighting::OpacityAlpha}
                : std::vector<Weighting>{Weighting::Store, Weighting::PixelAlpha, Weighting::OpacityEven,
                                         Weighting::OpacityOdd, Weighting::OpacityAlpha};
}

struct Range {
    int low;
    int high;
};

// The allowed range of (SIMD - portable) in each colour byte of a body pixel
// that has the same sample and so the same mode result as the portable
// scalar path (the vector and scalar mode forms agree in B, G and R); only
// the weighting differs from the portable scalar lerp:
//   - store: r itself.
//   - pixel alpha: the same w = weight256(a), vector lerp against scalar lerp.
//   - even pairs: (d(128 - h) + r h) >> 7 is the scalar lerp by 2h.
//   - odd pairs: (T + ((d + r) & 1)) >> 8: the scalar lerp, or one more.
//   - opacity vector lerp: vector lerp against scalar lerp, same w.
//   - opacity and alpha: the vector weight (a A 258) >> 16 is the scalar
//     weight weight256((a A) >> 8) or one more; one more weight moves the
//     scalar lerp by -1..1, and then the vector lerp against the scalar lerp.
// Each test checks these against the exact extremes of the formulas.
inline Range sameSampleDifference(Weighting weighting) {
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
inline int lerpScalar(int d, int r, int w) { return (d * (256 - w) + r * w) >> 8; }
inline int lerpVector(int d, int r, int w) { return ((r * w) >> 8) + ((d * (256 - w)) >> 8); }
inline int weight256(int a) { return (a * 129) >> 7; }
inline int weightScalar(int a, int alpha256) { return weight256(((a * alpha256) >> 8) & 0xff); }
inline int weightVector(int a, int alpha256) { return (a * alpha256 * 258) >> 16; }
}  // namespace formulas

struct Extremes {
    int low = 1000;
    int high = -1000;
    void add(int difference) {
        low = std::min(low, difference);
        high = std::max(high, difference);
    }
};

// The differences of the opacity-only weightings from the scalar lerp by
// alpha256, over every translucent alpha256, for one d and r.
inline void addOpacityLerps(int d, int r, Extremes& even, Extremes& odd, Extremes& vectorLerp) {
    using namespace formulas;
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
}

// The extremes found for each weighting of a same-sample body.
struct SameSampleExtremes {
    Extremes pixelAlpha, even, odd, vectorLerp, opacityAlpha;

    // Expects each to be exactly rangeOf(weighting).
    template <class RangeOf>
    void expectExactly(RangeOf rangeOf) const {
        const auto expectRange = [&rangeOf](const Extremes& found, Weighting weighting) {
            const Range range = rangeOf(weighting);
            EXPECT_EQ(found.low, range.low) << kWeightingNames[static_cast<int>(weighting)];
            EXPECT_EQ(found.high, range.high) << kWeightingNames[static_cast<int>(weighting)];
        };
        expectRange(pixelAlpha, Weighting::PixelAlpha);
        expectRange(even, Weighting::OpacityEven);
        expectRange(odd, Weighting::OpacityOdd);
        expectRange(vectorLerp, Weighting::OpacityVector);
        expectRange(opacityAlpha, Weighting::OpacityAlpha);
    }
};

// ---------------------------------------------------------------- comparing pixels

// Checks the bytes of drawn that mask selects against expected, each within
// range; reports the first ten faults of a comparison (where() names the
// pixel) and counts them all in failures.
template <class Where>
void checkBytes(uint32_t drawn, uint32_t expected, uint32_t mask, const Range& range, int& failures, Where where) {
    for (int k = 0; k < 4; ++k) {
        if (((mask >> (8 * k)) & 0xFF) == 0) continue;
        const int got = static_cast<int>((drawn >> (8 * k)) & 0xFF);
        const int want = static_cast<int>((expected >> (8 * k)) & 0xFF);
        if ((got - want < range.low || got - want > range.high) && failures++ < 10) {
            ADD_FAILURE() << where() << ", byte " << k << ": " << got << " against " << want << ", allowed "
                          << range.low << ".." << range.high;
        }
    }
}

// ---------------------------------------------------------------- the dumps

// The dumps of both sets, made once for the whole suite by the programs the
// test program is told of (TAVRIN_SIMD_DUMP, TAVRIN_PORTABLE_DUMP). Family
// has Scalar, Ssse3 and Sse2.
template <class Record, class Family, const Format<Record>& kFormat>
class DumpPairTest : public ::testing::Test {
public:
    using Case = CaseData<Record, Family>;

protected:
    static void SetUpTestSuite() {
        simd = new Dump<Record, Family>;
        portable = new Dump<Record, Family>;
        ::testing::AssertionResult simdRun = runDump(TAVRIN_SIMD_DUMP, emulator(), "simd", kFormat, *simd);
        ::testing::AssertionResult portableRun = runDump(TAVRIN_PORTABLE_DUMP, "", "portable", kFormat, *portable);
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

    // Which set wrote which file, the SIMD probe's answer (no SSSE3 on the
    // emulator, the real processor's answer otherwise), and case by case the
    // same record and initial destination in both files, with the runs each
    // set must have drawn; more(portable case) adds a test's own.
    template <class SameCase, class Describe, class More>
    void expectSameCases(SameCase sameCase, Describe describe, More more) {
        ASSERT_EQ(simd->header.simd, 1);
        ASSERT_EQ(portable->header.simd, 0);
        if (!emulator().empty()) {
            EXPECT_EQ(simd->header.hasSsse3, 0) << "the emulated processor has no SSSE3";
        } else {
            EXPECT_EQ(simd->header.hasSsse3, __builtin_cpu_supports("ssse3") ? 1 : 0);
        }
        ASSERT_EQ(simd->cases.size(), portable->cases.size());
        for (size_t i = 0; i < simd->cases.size(); ++i) {
            const Case& s = simd->cases[i];
            const Case& p = portable->cases[i];
            ASSERT_TRUE(sameCase(s.record, p.record))
                << "case " << i << ": " << describe(s.record) << " / " << describe(p.record);
            ASSERT_EQ(s.initial, p.initial) << "case " << i;
            EXPECT_EQ(s.runs.count(Family::Sse2), 1u);
            EXPECT_EQ(s.runs.count(Family::Ssse3), simd->header.hasSsse3 ? 1u : 0u);
            EXPECT_EQ(p.runs.count(Family::Scalar), 1u);
            more(p);
        }
    }

    // Compares what family drew with the portable set, case by case and pixel
    // by pixel. paths(record) gives the path of every pixel: Path::Outside
    // pixels must be untouched by both sets, in all four bytes; the colour
    // bytes of the others must lie within allowed(record, path, weighting) of
    // portableRun(portable case, path). Counts in seen the pixels of every
    // (mode, path, weighting).
    template <class Path, int kPaths, class SameCase, class Describe, class PathsOf, class Allowed, class PortableRun>
    void comparePixels(Family family, const char* const (&pathNames)[kPaths], const char* portableName,
                       SameCase sameCase, Describe describe, PathsOf paths, Allowed allowed, PortableRun portableRun,
                       int (&seen)[5][kPaths][kWeightingCount]) {
        ASSERT_EQ(simd->cases.size(), portable->cases.size());
        int failures = 0;
        for (size_t i = 0; i < simd->cases.size(); ++i) {
            const Case& s = simd->cases[i];
            const Case& p = portable->cases[i];
            const Record& c = s.record;
            ASSERT_TRUE(sameCase(c, p.record)) << "case " << i;
            ASSERT_EQ(s.runs.count(family), 1u) << "case " << i;
            const std::vector<uint32_t>& drawn = s.runs.at(family);
            const std::vector<uint32_t>& scalar = p.runs.at(Family::Scalar);
            const std::vector<Path> pathOf = paths(c);
            const Weighting weighting = weightingOf(c, family == Family::Sse2);
            for (int y = 0; y < c.destHeight; ++y) {
                for (int x = 0; x < c.destWidth; ++x) {
                    const size_t at =
                        static_cast<size_t>(y) * static_cast<size_t>(c.destWidth) + static_cast<size_t>(x);
                    const Path path = pathOf[at];
                    ++seen[c.mode][static_cast<int>(path)][static_cast<int>(weighting)];
                    uint32_t expected = 0;
                    uint32_t mask = 0xFFFFFFu;
                    if (path == Path::Outside) {
                        expected = s.initial[at];
                        mask = 0xFFFFFFFFu;
                        if (scalar[at] != expected && failures++ < 10) {
                            ADD_FAILURE() << "case " << i << " " << describe(c) << ": the " << portableName
                                          << " changed (" << x << ", " << y << ") outside the drawn rectangle";
                        }
                    } else {
                        expected = portableRun(p, path)[at];
                    }
                    checkBytes(drawn[at], expected, mask, allowed(c, path, weighting), failures, [&] {
                        std::ostringstream where;
                        where << "case " << i << " " << describe(c) << ": pixel (" << x << ", " << y << ") "
                              << pathNames[static_cast<int>(path)] << ", "
                              << kWeightingNames[static_cast<int>(weighting)];
                        return where.str();
                    });
                }
            }
        }
        EXPECT_EQ(failures, 0) << "bytes outside their bounds";
    }

    static inline Dump<Record, Family>* simd = nullptr;
    static inline Dump<Record, Family>* portable = nullptr;
    static inline std::string* loadError = nullptr;
};

}  // namespace tavrin::diff
