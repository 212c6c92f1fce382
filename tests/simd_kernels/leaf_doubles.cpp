/*
 * Records blit and stretch calls instead of drawing them, for tests that check which leaf a front
 * end reaches and with what arguments. blitKernel and blitKernelSse2 are defined for every
 * template instantiation, and each call appends one LeafCall to leafCalls, unpacking an
 * OpacityWeights record or keeping the plain opacity value. The two stretch functions record their
 * name, mode, rectangle, images and opacity byte. Tests read leafCalls after a call, in call
 * order.
 */
#include "leaf_doubles.h"

#include <utility>

#include "kernels/blit/blit.h"
#include "kernels/dispatch.h"

namespace tavrin {
namespace doubles {

// Calls are appended in the order they happen and are never cleared here, so tests clear the
// vector between checks.
std::vector<LeafCall> leafCalls;

namespace {

template <OpacityClass C, PixelFormat F>
void record(const char* family, BlendMode mode, const Point& srcPoint, IImage* dest, const Rect& rect,
            IImage* source, const BlitOpacity<C, F>& opacity) {
    LeafCall call;
    call.family = family;
    call.mode = mode;
    call.opacityClass = C;
    call.format = F;
    call.dest = dest;
    call.rect = rect;
    call.source = source;
    call.point = srcPoint;
    // For an OpacityWeights record, the first pair is copied out. pairsAllEqual stays true only if
    // pairs 1..7 (weights[2]..weights[15]) repeat weights[0] and weights[1].
    if constexpr (std::is_same_v<BlitOpacity<C, F>, OpacityWeights>) {
        call.gotRecord = true;
        call.alpha256 = opacity.alpha256;
        call.destinationWeight = opacity.weights[0];
        call.sourceWeight = opacity.weights[1];
        call.pairsAllEqual = true;
        for (int i = 2; i < 16; i += 2) {
            call.pairsAllEqual &= opacity.weights[i] == opacity.weights[0] && opacity.weights[i + 1] == opacity.weights[1];
        }
    } else {
        // Otherwise the opacity value itself goes into alpha256, and gotRecord stays false.
        call.alpha256 = opacity;
    }
    leafCalls.push_back(call);
}

}  // namespace
}  // namespace doubles

template <BlendMode M, OpacityClass C, PixelFormat F>
void blitKernel(const Point& srcPoint, IImage* dest, const Rect& blitDst, IImage* source, BlitOpacity<C, F> opacity) {
    doubles::record<C, F>("blitKernel", M, srcPoint, dest, blitDst, source, opacity);
}

template <BlendMode M, OpacityClass C, PixelFormat F>
void blitKernelSse2(const Point& srcPoint, IImage* dest, const Rect& blitDst, IImage* source,
                    BlitOpacity<C, F> opacity) {
    doubles::record<C, F>("blitKernelSse2", M, srcPoint, dest, blitDst, source, opacity);
}

namespace {

// Every (mode, class, format) of both families, instantiated here for the
// dispatchers' references to resolve against.
template <int... I>
std::vector<const void*> everyLeaf(std::integer_sequence<int, I...>) {
    // The index decodes as mode I / 20, class I / 5 % 4 and format I % 5. For example, I = 47
    // gives mode 2, class 1, format 2, and 0..99 covers all 5 x 4 x 5 combinations once for each
    // family.
    return {reinterpret_cast<const void*>(
                &blitKernel<static_cast<BlendMode>(I / 20), static_cast<OpacityClass>(I / 5 % 4),
                            static_cast<PixelFormat>(I % 5)>)...,
            reinterpret_cast<const void*>(
                &blitKernelSse2<static_cast<BlendMode>(I / 20), static_cast<OpacityClass>(I / 5 % 4),
                                static_cast<PixelFormat>(I % 5)>)...};
}

}  // namespace

// Holding the addresses forces both families' 100 instantiations to be emitted.
const std::vector<const void*> g_everyLeaf = everyLeaf(std::make_integer_sequence<int, 100>{});

// The band, source rectangle and final int are ignored, and the opacity byte is stored as
// alpha256.
void stretchImageSsse3(IImage* dest, const DrawBand*, BlendMode mode, const Rect& dst, const Rect&, IImage* source,
                       uint8_t opacity, int32_t) {
    doubles::LeafCall call;
    call.family = "stretchImageSsse3";
    call.mode = mode;
    call.dest = dest;
    call.rect = dst;
    call.source = source;
    call.alpha256 = opacity;
    doubles::leafCalls.push_back(call);
}

void stretchImageSse2(IImage* dest, const DrawBand*, BlendMode mode, const Rect& dst, const Rect&, IImage* source,
                      uint8_t opacity, int32_t) {
    doubles::LeafCall call;
    call.family = "stretchImageSse2";
    call.mode = mode;
    call.dest = dest;
    call.rect = dst;
    call.source = source;
    call.alpha256 = opacity;
    doubles::leafCalls.push_back(call);
}

}  // namespace tavrin
