// Draws a fixed, seeded list of same-size image cases with every dispatcher
// of the kernel set this program is built for (SIMD set: blitImageSsse3 when
// the processor has SSSE3, and blitImageSse2; portable set: blitImageScalar)
// and writes the destinations to the file named by its argument (format:
// dump_format.h).
//
// The two kernel sets cannot share one program, so the comparator runs one
// dump of each set. Both generate the same cases from the same seed; the
// comparator checks that from the records, initial pixels and source hashes.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "blit_differential/dump_format.h"
#include "differential/dump_writer.h"
#include "kernels/dispatch.h"
#include "kit/kit.h"

namespace tavrin {
namespace {

using namespace blit_diff;
using kit::CaseGenerator;
using GeneratedCase = diff::GeneratedCase<CaseRecord>;

// Readable bytes after a source's last row: the most any SIMD member may read
// past the last pixel it uses. The same in both programs, so that both draw
// the same random bytes.
constexpr size_t kSourceSpare = kit::kSimdSourceSpare;
constexpr uint32_t kSeed = 0xB117D;
constexpr int kGeometriesPerCombination = 5;

using Dispatcher = void (*)(IImage*, const DrawBand*, BlendMode, const Rect&, const Point&, IImage*, uint8_t);

struct Run {
    Family family;
    Dispatcher draw;
};

// Mostly rows wide enough for vector bodies, some of at most 7 pixels; the
// rectangle may overhang any edge of the destination and of the source, and
// a band (a destination of its own rows, with a clip that may cut the drawn
// area) moves and clips some of them.
GeneratedCase makeCase(CaseGenerator& gen, BlendMode mode, PixelFormat format, uint8_t opacity) {
    GeneratedCase result;
    CaseRecord& record = result.record;
    record.mode = mode;
    record.format = format;
    record.opacity = opacity;

    const int width = gen.chance(20) ? gen.uniform(1, 7) : gen.uniform(8, 60);
    const int height = gen.uniform(1, 5);
    result.dest = diff::makeDestination(gen, width, height);
    const int destWidth = result.dest->getWidth();
    const int destHeight = result.dest->getHeight();

    int left = gen.uniform(0, std::max(0, destWidth - width));
    if (gen.chance(15)) left = -gen.uniform(1, 3);
    if (gen.chance(15)) left = destWidth - width + gen.uniform(1, 3);
    int top = gen.uniform(0, destHeight - height);
    if (gen.chance(10)) top = -1;
    Rect drawn{left, top, left + width, top + height};

    record.hasBand = gen.chance(30) ? 1 : 0;
    if (record.hasBand) {
        // The caller's coordinates lie the band's offset away from the
        // destination's; the clip is a part of the destination.
        record.bandOffsetX = gen.uniform(-5, 5);
        record.bandOffsetY = -gen.uniform(0, 3) * 8;
        const int clipLeft = gen.uniform(0, destWidth - 1);
        const int clipTop = gen.uniform(0, destHeight - 1);
        record.bandClip = RectRecord{clipLeft, clipTop, gen.uniform(clipLeft + 1, destWidth),
                                     gen.uniform(clipTop + 1, destHeight)};
        if (gen.chance(50)) record.bandClip = RectRecord{0, 0, destWidth, destHeight};
    }
    record.dst = RectRecord{drawn.left - record.bandOffsetX, drawn.top - record.bandOffsetY,
                            drawn.right - record.bandOffsetX, drawn.bottom - record.bandOffsetY};

    // The source covers the rectangle, often ending at its last pixel right
    // before the spare bytes and the guard page, sometimes short of it.
    const int extraLeft = gen.uniform(0, 3);
    const int extraTop = gen.uniform(0, 2);
    const bool lastAtEnd = gen.chance(60);
    int sourceWidth = extraLeft + width + (lastAtEnd ? 0 : gen.uniform(0, 3));
    int sourceHeight = extraTop + height + (lastAtEnd ? 0 : gen.uniform(0, 2));
    if (gen.chance(10)) sourceWidth = std::max(1, sourceWidth - gen.uniform(1, 6));
    if (gen.chance(10)) sourceHeight = std::max(1, sourceHeight - 1);
    record.srcX = gen.chance(10) ? -gen.uniform(1, 4) : extraLeft;
    record.srcY = gen.chance(10) ? -1 : extraTop;
    result.source = diff::makeSource(gen, sourceWidth, sourceHeight, format, kSourceSpare);
    record.sourceWidth = sourceWidth;
    record.sourceHeight = sourceHeight;
    diff::recordImages(result);
    return result;
}

// Writes the case, its initial destination and the destination after each run.
void writeCase(diff::Writer& out, const std::vector<Run>& runs, GeneratedCase& c) {
    const CaseRecord& record = c.record;
    const RectRecord& clip = record.bandClip;
    const DrawBand band{Rect{clip.left, clip.top, clip.right, clip.bottom}, record.bandOffsetX, record.bandOffsetY};
    const Rect dst{record.dst.left, record.dst.top, record.dst.right, record.dst.bottom};
    std::vector<int32_t> families;
    for (const Run& run : runs) families.push_back(static_cast<int32_t>(run.family));
    diff::writeCase(out, c, families, [&](size_t i) {
        runs[i].draw(c.dest.get(), record.hasBand ? &band : nullptr, static_cast<BlendMode>(record.mode), dst,
                     Point{record.srcX, record.srcY}, c.source.get(), static_cast<uint8_t>(record.opacity));
    });
}

int dumpCases(int argc, char** argv) {
    std::vector<Run> runs;
#if TAVRIN_SIMD
    if (diff::probedSsse3()) runs.push_back(Run{Family::Ssse3, &blitImageSsse3});
    runs.push_back(Run{Family::Sse2, &blitImageSse2});
#else
    runs.push_back(Run{Family::Scalar, &blitImageScalar});
#endif

    // Every mode and format; opaque, the opacities at the ends and around the
    // middle of both parities of alpha256, and one more at random (0 here).
    static constexpr uint8_t kOpacities[] = {255, 1, 2, 127, 128, 129, 254, 0};
    constexpr int kCaseCount = 5 * 5 * static_cast<int>(std::size(kOpacities)) * kGeometriesPerCombination;
    return diff::dumpMain(argc, argv, kMagic, kCaseCount, [&runs](diff::Writer& out) {
        CaseGenerator gen(kSeed);
        for (int mode = 0; mode < 5; ++mode) {
            for (int format = 0; format < 5; ++format) {
                for (uint8_t opacity : kOpacities) {
                    for (int i = 0; i < kGeometriesPerCombination; ++i) {
                        const uint8_t o = opacity != 0 ? opacity : static_cast<uint8_t>(gen.uniform(3, 253));
                        GeneratedCase c =
                            makeCase(gen, static_cast<BlendMode>(mode), static_cast<PixelFormat>(format), o);
                        writeCase(out, runs, c);
                    }
                }
            }
        }
    });
}

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) { return tavrin::dumpCases(argc, argv); }
