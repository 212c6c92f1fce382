// The decisions both scaled-image dispatchers make, in their order: band move
// and clip, opacity, blend mode, opacity class, source format. A family names
// the member class each (opacity parity, format) reaches and runs the member:
//   template <OpacityClass Parity, PixelFormat F> static constexpr OpacityClass memberClass;
//   template <BlendMode M, OpacityClass C, PixelFormat F> static void run(<the member's arguments>);
// Parity is Opaque, TranslucentEven or TranslucentOdd.
#pragma once

#include <cstdint>
#include <type_traits>

#include "image/image.h"
#include "kernels/arithmetic.h"
#include "kernels/isa.h"
#include "kernels/records.h"
#include "kernels/stretch.h"

namespace tavrin {
inline namespace TAVRIN_ISA {
namespace stretch_dispatch {

struct StretchCall {
    Rect fullDst;
    Rect clippedDst;
    const Rect& src;
    IImage* dest;
    IImage* source;
    uint8_t opacity;
    int32_t alpha256;
    int32_t smooth;
};

// Members of sources without per-pixel alpha drawn translucently receive the
// weights record of the opacity's parity; every other member alpha256.
template <OpacityClass Parity, OpacityClass C, PixelFormat F>
StretchOpacity<C, F> opacityArgument(const StretchCall& call) {
    if constexpr (std::is_same_v<StretchOpacity<C, F>, OpacityWeights>) {
        return Parity == TranslucentEven ? makeEvenOpacityWeights(call.opacity) : makeOddOpacityWeights(call.opacity);
    } else {
        return call.alpha256;
    }
}

template <class Family, BlendMode M, OpacityClass Parity, PixelFormat F>
void runMember(const StretchCall& call) {
    constexpr OpacityClass kClass = Family::template memberClass<Parity, F>;
    Family::template run<M, kClass, F>(call.fullDst, call.src, call.dest, call.clippedDst, call.source, call.smooth,
                                       opacityArgument<Parity, kClass, F>(call));
}

template <class Family, BlendMode M, OpacityClass Parity>
void byFormat(const StretchCall& call) {
    switch (static_cast<uint32_t>(call.source->getFormat())) {
        case Gray8: return runMember<Family, M, Parity, Gray8>(call);
        case Bgr24: return runMember<Family, M, Parity, Bgr24>(call);
        case GrayAlpha16: return runMember<Family, M, Parity, GrayAlpha16>(call);
        case Bgra32: return runMember<Family, M, Parity, Bgra32>(call);
        case Bgrx32: return runMember<Family, M, Parity, Bgrx32>(call);
        default: return;
    }
}

template <class Family, BlendMode M>
void byClass(const StretchCall& call) {
    if (call.alpha256 == 256) return byFormat<Family, M, Opaque>(call);
    if (call.alpha256 % 2 == 0) return byFormat<Family, M, TranslucentEven>(call);
    return byFormat<Family, M, TranslucentOdd>(call);
}

}  // namespace stretch_dispatch

template <class Family>
void dispatchStretch(IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst, const Rect& src,
                     IImage* source, uint8_t opacity, int32_t smooth) {
    using namespace stretch_dispatch;
    Rect fullDst;
    const Rect clippedDst = applyBand(dst, band, &fullDst);
    if (isEmpty(clippedDst)) return;
    const StretchCall call{fullDst, clippedDst, src, dest, source, opacity, static_cast<int32_t>(alpha256(opacity)),
                           smooth};
    if (call.alpha256 == 0) return;
    switch (static_cast<uint32_t>(mode)) {
        case Normal: return byClass<Family, Normal>(call);
        case Add: return byClass<Family, Add>(call);
        case Subtract: return byClass<Family, Subtract>(call);
        case Multiply: return byClass<Family, Multiply>(call);
        case InverseMultiply: return byClass<Family, InverseMultiply>(call);
        default: return;
    }
}

}  // namespace TAVRIN_ISA
}  // namespace tavrin
