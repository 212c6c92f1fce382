// The SSE2 members against the SSSE3 members of the same draw, pixel by
// pixel, with the differences their formulas allow: none where both sample
// and weight alike; the SSSE3 pair lerps of translucent sources without alpha
// are 0 or 1 above the SSE2 vector lerp; a bilinear vector sample
// (sampleBilinear2x2) lies within one of the SSSE3 sample, which only the
// Normal, Add and Subtract members without a weight pass on unchanged. The
// head of a split last-source-row row takes the nearest pixel in the SSE2 and
// the SSSE3 InverseMultiply members, a horizontal interpolation in the other
// SSSE3 members.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "kernels/arithmetic.h"
#include "kernels/stretch.h"
#include "kit/kit.h"
#include "stretch_kernels_sse2/stretch_reference.h"

namespace tavrin {
namespace {

using namespace kit;
using stretch_test::Draw;
using stretch_test::Path;
using stretch_test::PixelVisit;

// The SSSE3 nearest bodies read up to 7 bytes past the last pixel they use.
constexpr size_t kSsse3Spare = 7;

using Call = void (*)(const Draw&, IImage*, IImage*);

template <BlendMode M, OpacityClass C, PixelFormat F>
void callSsse3(const Draw& draw, IImage* dest, IImage* source) {
    if constexpr (std::is_same_v<StretchOpacity<C, F>, OpacityWeights>) {
        const OpacityWeights weights =
            C == TranslucentEven ? makeEvenOpacityWeights(draw.opacity) : makeOddOpacityWeights(draw.opacity);
        stretchKernel<M, C, F>(draw.dst, draw.src, dest, draw.clipped, source, draw.smooth, weights);
    } else {
        stretchKernel<M, C, F>(draw.dst, draw.src, dest, draw.clipped, source, draw.smooth,
                               C == Opaque ? 256 : static_cast<int32_t>(alpha256(draw.opacity)));
    }
}

// The SSSE3 member the SSSE3 dispatcher picks for the draw.
template <BlendMode M>
Call ssse3MemberOf(const Draw& draw) {
    if (draw.opacity == 255) {
        constexpr Call opaque[5] = {&callSsse3<M, Opaque, Gray8>, &callSsse3<M, Opaque, Bgr24>,
                                    &callSsse3<M, Opaque, GrayAlpha16>, &callSsse3<M, Opaque, Bgra32>,
                                    &callSsse3<M, Opaque, Bgrx32>};
        return opaque[draw.format];
    }
    if (draw.format == GrayAlpha16) return &callSsse3<M, Translucent, GrayAlpha16>;
    if (draw.format == Bgra32) return &callSsse3<M, Translucent, Bgra32>;
    constexpr Call even[5] = {&callSsse3<M, TranslucentEven, Gray8>, &callSsse3<M, TranslucentEven, Bgr24>, nullptr,
                              nullptr, &callSsse3<M, TranslucentEven, Bgrx32>};
    constexpr Call odd[5] = {&callSsse3<M, TranslucentOdd, Gray8>, &callSsse3<M, TranslucentOdd, Bgr24>, nullptr,
                             nullptr, &callSsse3<M, TranslucentOdd, Bgrx32>};
    return alpha256(draw.opacity) % 2 == 0 ? even[draw.format] : odd[draw.format];
}

void drawSsse3(const Draw& draw, IImage* dest, IImage* source) {
    Call call = nullptr;
    switch (draw.mode) {
        case Normal: call = ssse3MemberOf<Normal>(draw); break;
        case Add: call = ssse3MemberOf<Add>(draw); break;
        case Subtract: call = ssse3MemberOf<Subtract>(draw); break;
        case Multiply: call = ssse3MemberOf<Multiply>(draw); break;
        case InverseMultiply: call = ssse3MemberOf<InverseMultiply>(draw); break;
    }
    call(draw, dest, source);
}

// The allowed range of (SSSE3 - SSE2) in each colour byte of one pixel;
// nullopt: no bound follows from the formulas.
struct Range {
    int low;
    int high;
};

std::optional<Range> allowedDifference(const Draw& draw, const PixelVisit& pixel) {
    const bool alphaFormat = draw.format == GrayAlpha16 || draw.format == Bgra32;
    const bool weighted = draw.opacity != 255 || alphaFormat;
    if (pixel.path == Path::LastRowHead && draw.mode != InverseMultiply) return std::nullopt;
    if (pixel.form == Form::Scalar) return Range{0, 0};
    if (pixel.path == Path::Full) {
        if (weighted || draw.mode == Multiply || draw.mode == InverseMultiply) return std::nullopt;
        return Range{-1, 1};
    }
    // Nearest and last-row horizontal vector pixels sample alike in both.
    if (draw.opacity != 255 && !alphaFormat) return Range{0, 1};
    return Range{0, 0};
}

TEST(StretchSse2AgainstSsse3, DifferencesStayWithinWhatTheFormulasAllow) {
    if (!__builtin_cpu_supports("ssse3")) GTEST_SKIP() << "the processor has no SSSE3";
    CaseGenerator gen(31);
    for (int i = 0; i < 4000; ++i) {
        stretch_test::StretchCaseImages c = stretch_test::randomStretchCase(gen, std::nullopt, kSsse3Spare);
        const Draw& draw = c.draw;
        const std::vector<unsigned char> before = c.dest->bytes();
        stretch_test::drawSse2(draw, c.dest.get(), c.source.get());
        const PixelGrid sse2 = capture(*c.dest);
        std::memcpy(c.dest->data(), before.data(), before.size());
        drawSsse3(draw, c.dest.get(), c.source.get());
        const PixelGrid ssse3 = capture(*c.dest);

        stretch_test::forEachDrawnPixel(draw, *c.dest, [&](const PixelVisit& pixel) {
            const std::optional<Range> range = allowedDifference(draw, pixel);
            if (!range) return;
            for (int k = 0; k < 3; ++k) {
                const int a = static_cast<int>((ssse3.at(pixel.x, pixel.y) >> (8 * k)) & 0xFF);
                const int b = static_cast<int>((sse2.at(pixel.x, pixel.y) >> (8 * k)) & 0xFF);
                ASSERT_GE(a - b, range->low) << stretch_test::describe(draw) << " at " << pixel.x << ", " << pixel.y;
                ASSERT_LE(a - b, range->high) << stretch_test::describe(draw) << " at " << pixel.x << ", " << pixel.y;
            }
        });
        if (HasFatalFailure()) return;
        // Pixels outside the drawn rectangle are untouched by both.
        for (int y = 0; y < sse2.height; ++y) {
            for (int x = 0; x < sse2.width; ++x) {
                const bool inside = x >= std::max(draw.clipped.left, 0) && x < draw.clipped.right &&
                                    y >= std::max(draw.clipped.top, 0) && y < draw.clipped.bottom;
                if (!inside) {
                    ASSERT_EQ(sse2.at(x, y), ssse3.at(x, y));
                }
            }
        }
    }
}

}  // namespace
}  // namespace tavrin
