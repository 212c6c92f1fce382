// Draws a fixed, seeded list of scaled-image cases with every kernel family
// of the kernel set this program is built for, calling the members directly
// (SIMD set: the SSSE3 family when the processor has SSSE3, and the SSE2
// family; portable set: the scalar family), and writes the destinations to
// the file named by its argument (format: dump_format.h).
//
// The two kernel sets cannot share one program, so the comparator runs one
// dump of each set. Both generate the same cases from the same seed; the
// comparator checks that from the records, initial pixels and source hashes.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <vector>

#include "differential/dump_writer.h"
#include "kernels/arithmetic.h"
#include "kernels/records.h"
#include "kernels/stretch.h"
#include "kit/kit.h"
#include "stretch_differential/dump_format.h"

namespace tavrin {
namespace {

using namespace stretch_diff;
using kit::CaseGenerator;
using GeneratedCase = diff::GeneratedCase<CaseRecord>;

// Readable bytes after a source's last row: what the SSSE3 vector bodies may
// read past the last pixel they use (the SSE2 ones read 6, the scalar ones
// none). The same in both programs, so that both draw the same random bytes.
constexpr size_t kSourceSpare = 7;
constexpr uint32_t kSeed = 0x5D1FF;
constexpr int kGeometriesPerCombination = 4;

// One member call: one clip of a draw.
struct Call {
    Rect full;
    Rect src;
    Rect clip;
    IImage* dest;
    IImage* source;
    int32_t smooth;
    uint8_t opacity;
};

// The opacity argument the dispatchers hand a member of class C.
template <OpacityClass C, PixelFormat F>
StretchOpacity<C, F> opacityArgument(uint8_t opacity) {
    const int32_t weight = static_cast<int32_t>(alpha256(opacity));
    if constexpr (std::is_same_v<StretchOpacity<C, F>, OpacityWeights>) {
        return weight % 2 == 0 ? makeEvenOpacityWeights(opacity) : makeOddOpacityWeights(opacity);
    } else {
        return C == Opaque ? 256 : weight;
    }
}

// A family: whether its translucent members of sources without alpha come in
// even and odd pairs, and how one member is called.
#if TAVRIN_SIMD
struct Ssse3Members {
    static constexpr bool kPairs = true;
    template <BlendMode M, OpacityClass C, PixelFormat F>
    static void run(const Call& c) {
        stretchKernel<M, C, F>(c.full, c.src, c.dest, c.clip, c.source, c.smooth, opacityArgument<C, F>(c.opacity));
    }
};

struct Sse2Members {
    static constexpr bool kPairs = false;
    template <BlendMode M, OpacityClass C, PixelFormat F>
    static void run(const Call& c) {
        stretchKernelSse2<M, C, F>(c.full, c.src, c.dest, c.clip, c.source, c.smooth,
                                   opacityArgument<C, F>(c.opacity));
    }
};
#else
struct ScalarMembers {
    static constexpr bool kPairs = false;
    template <BlendMode M, OpacityClass C, PixelFormat F>
    static void run(const Call& c) {
        stretchKernelScalar<M, C, F>(c.full, c.src, c.dest, c.clip, c.source, c.smooth,
                                     opacityArgument<C, F>(c.opacity));
    }
};
#endif

// The member the family's dispatcher picks for (mode, opacity, format).
template <class Members, BlendMode M, PixelFormat F>
void runInFormat(const Call& c) {
    const uint32_t weight = alpha256(c.opacity);
    if (weight == 256) return Members::template run<M, Opaque, F>(c);
    if constexpr (Members::kPairs && F != GrayAlpha16 && F != Bgra32) {
        if (weight % 2 == 0) return Members::template run<M, TranslucentEven, F>(c);
        return Members::template run<M, TranslucentOdd, F>(c);
    } else {
        return Members::template run<M, Translucent, F>(c);
    }
}

template <class Members, BlendMode M>
void runInMode(const Call& c, PixelFormat format) {
    switch (format) {
        case Gray8: return runInFormat<Members, M, Gray8>(c);
        case Bgr24: return runInFormat<Members, M, Bgr24>(c);
        case GrayAlpha16: return runInFormat<Members, M, GrayAlpha16>(c);
        case Bgra32: return runInFormat<Members, M, Bgra32>(c);
        case Bgrx32: return runInFormat<Members, M, Bgrx32>(c);
    }
}

template <class Members>
void runMember(const Call& c, BlendMode mode, PixelFormat format) {
    switch (mode) {
        case Normal: return runInMode<Members, Normal>(c, format);
        case Add: return runInMode<Members, Add>(c, format);
        case Subtract: return runInMode<Members, Subtract>(c, format);
        case Multiply: return runInMode<Members, Multiply>(c, format);
        case InverseMultiply: return runInMode<Members, InverseMultiply>(c, format);
    }
}

Rect toRect(const RectRecord& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

// Source and destination sizes: enlargements, reductions, both mixed, and
// one axis only.
void pickSizes(CaseGenerator& gen, int& srcW, int& srcH, int& dstW, int& dstH) {
    switch (gen.uniform(0, 3)) {
        case 0:
            srcW = gen.uniform(1, 12);
            dstW = gen.uniform(srcW + 1, 64);
            srcH = gen.uniform(1, 5);
            dstH = gen.uniform(srcH, 9);
            break;
        case 1:
            srcW = gen.uniform(9, 70);
            dstW = gen.uniform(1, srcW - 1);
            srcH = gen.uniform(2, 12);
            dstH = gen.uniform(1, srcH);
            break;
        case 2:
            srcW = gen.uniform(1, 40);
            dstW = gen.uniform(1, 60);
            srcH = gen.uniform(1, 8);
            dstH = gen.uniform(1, 8);
            if (srcW == dstW && srcH == dstH) ++dstW;
            break;
        default:
            srcW = dstW = gen.uniform(1, 48);
            srcH = gen.uniform(1, 6);
            dstH = gen.chance(50) ? srcH + gen.uniform(1, 4) : gen.uniform(1, 6);
            if (dstH == srcH) ++srcH;
            break;
    }
}

// The parts of full that are drawn, each by its own call: the whole of it,
// two or three bands of rows, a left and a right part, or one inner clip.
int pickClips(CaseGenerator& gen, const RectRecord& full, RectRecord* clips) {
    const int width = full.right - full.left;
    const int height = full.bottom - full.top;
    const int kind = gen.uniform(0, 8);
    if (kind <= 3) {
        clips[0] = full;
        return 1;
    }
    if (kind <= 5 && height >= 2) {
        const int bands = height >= 3 && gen.chance(50) ? 3 : 2;
        int cuts[kMaxClips + 1] = {full.top};
        for (int i = 1; i < bands; ++i) cuts[i] = gen.uniform(cuts[i - 1] + 1, full.bottom - (bands - i));
        cuts[bands] = full.bottom;
        for (int i = 0; i < bands; ++i) clips[i] = RectRecord{full.left, cuts[i], full.right, cuts[i + 1]};
        return bands;
    }
    if (kind == 6 && width >= 2) {
        const int cut = gen.uniform(full.left + 1, full.right - 1);
        clips[0] = RectRecord{full.left, full.top, cut, full.bottom};
        clips[1] = RectRecord{cut, full.top, full.right, full.bottom};
        return 2;
    }
    RectRecord& clip = clips[0];
    clip.left = gen.uniform(full.left, full.right - 1);
    clip.right = gen.uniform(clip.left + 1, full.right);
    clip.top = gen.uniform(full.top, full.bottom - 1);
    clip.bottom = gen.uniform(clip.top + 1, full.bottom);
    return 1;
}

GeneratedCase makeCase(CaseGenerator& gen, BlendMode mode, PixelFormat format, uint8_t opacity, int32_t smooth) {
    GeneratedCase result;
    CaseRecord& record = result.record;
    record.mode = mode;
    record.format = format;
    record.opacity = opacity;
    record.smooth = smooth;

    int srcW = 0, srcH = 0, dstW = 0, dstH = 0;
    pickSizes(gen, srcW, srcH, dstW, dstH);

    // The rectangle may overhang any edge of the destination.
    result.dest = diff::makeDestination(gen, dstW, dstH);
    const int destWidth = result.dest->getWidth();
    const int destHeight = result.dest->getHeight();
    int left = gen.uniform(0, std::max(0, destWidth - dstW));
    if (gen.chance(15)) left = -gen.uniform(1, 3);
    if (gen.chance(15)) left = destWidth - dstW + gen.uniform(1, 3);
    int top = gen.uniform(0, destHeight - dstH);
    if (gen.chance(10)) top = -gen.uniform(1, 2);
    if (gen.chance(10)) top = destHeight - dstH + 1;
    record.full = RectRecord{left, top, left + dstW, top + dstH};
    record.clipCount = pickClips(gen, record.full, record.clips);

    // The source rectangle often ends at the image's last pixel, right before
    // the spare bytes and the guard page.
    const int srcLeft = gen.uniform(0, 3);
    const int srcTop = gen.uniform(0, 2);
    const bool lastAtEnd = gen.chance(60);
    const int sourceWidth = srcLeft + srcW + (lastAtEnd ? 0 : gen.uniform(0, 3));
    const int sourceHeight = srcTop + srcH + (lastAtEnd ? 0 : gen.uniform(0, 2));
    result.source = diff::makeSource(gen, sourceWidth, sourceHeight, format, kSourceSpare);
    record.src = RectRecord{srcLeft, srcTop, srcLeft + srcW, srcTop + srcH};
    diff::recordImages(result);
    return result;
}

struct Run {
    Family family;
    void (*draw)(const Call&, BlendMode, PixelFormat);
    bool nearest;   // draw the case with Nearest sampling whatever its smooth
};

// Writes the case, its initial destination and the destination after each run.
void writeCase(diff::Writer& out, const std::vector<Run>& runs, GeneratedCase& c) {
    const CaseRecord& record = c.record;
    std::vector<const Run*> caseRuns;
    std::vector<int32_t> families;
    for (const Run& run : runs) {
        if (!run.nearest || record.smooth != 0) {
            caseRuns.push_back(&run);
            families.push_back(static_cast<int32_t>(run.family));
        }
    }
    diff::writeCase(out, c, families, [&](size_t run) {
        for (int i = 0; i < record.clipCount; ++i) {
            const Call call{toRect(record.full), toRect(record.src), toRect(record.clips[i]), c.dest.get(),
                            c.source.get(), caseRuns[run]->nearest ? 0 : record.smooth,
                            static_cast<uint8_t>(record.opacity)};
            caseRuns[run]->draw(call, static_cast<BlendMode>(record.mode), static_cast<PixelFormat>(record.format));
        }
    });
}

int dumpCases(int argc, char** argv) {
    std::vector<Run> runs;
#if TAVRIN_SIMD
    if (diff::probedSsse3()) runs.push_back(Run{Family::Ssse3, &runMember<Ssse3Members>, false});
    runs.push_back(Run{Family::Sse2, &runMember<Sse2Members>, false});
#else
    runs.push_back(Run{Family::Scalar, &runMember<ScalarMembers>, false});
    runs.push_back(Run{Family::ScalarNearest, &runMember<ScalarMembers>, true});
#endif

    // Every mode, format and class; opaque, the opacities at the ends and
    // around the middle of both parities, and one more at random (0 here).
    static constexpr uint8_t kOpacities[] = {255, 1, 2, 127, 128, 129, 254, 0};
    constexpr int kCaseCount = 5 * 5 * static_cast<int>(std::size(kOpacities)) * 2 * kGeometriesPerCombination;
    return diff::dumpMain(argc, argv, kMagic, kCaseCount, [&runs](diff::Writer& out) {
        CaseGenerator gen(kSeed);
        for (int mode = 0; mode < 5; ++mode) {
            for (int format = 0; format < 5; ++format) {
                for (uint8_t opacity : kOpacities) {
                    for (int filter = 0; filter < 2; ++filter) {
                        for (int i = 0; i < kGeometriesPerCombination; ++i) {
                            const uint8_t o = opacity != 0 ? opacity : static_cast<uint8_t>(gen.uniform(3, 253));
                            const int32_t smooth = filter == 0 ? 0 : gen.chance(80) ? 1 : -gen.uniform(1, 9);
                            GeneratedCase c = makeCase(gen, static_cast<BlendMode>(mode),
                                                       static_cast<PixelFormat>(format), o, smooth);
                            writeCase(out, runs, c);
                        }
                    }
                }
            }
        }
    });
}

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) { return tavrin::dumpCases(argc, argv); }
