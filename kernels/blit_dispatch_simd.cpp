// The same-size image dispatchers of the SIMD builds. Both twins clip the same
// way, test in the same order and split by the parity of alpha256; they differ
// only in their leaves. Neither needs an SSSE3 instruction itself.
#include "kernels/blit/blit.h"
#include "kernels/dispatch.h"

namespace tavrin {
namespace {

// One call after every clip: rect is in dest coordinates and point is the
// source pixel of its top-left corner.
struct BlitLeafCall {
    IImage* dest;
    Rect rect;
    IImage* source;
    Point point;
    uint8_t opacity;
    int32_t alpha256;   // 1..256
};

// Weights record of a translucent call, by the parity of alpha256.
OpacityWeights weightsFor(const BlitLeafCall& call) {
    return (call.alpha256 & 1) != 0 ? makeOddOpacityWeights(call.opacity) : makeEvenOpacityWeights(call.opacity);
}

constexpr bool hasPixelAlpha(PixelFormat f) { return f == GrayAlpha16 || f == Bgra32; }

template <BlendMode M, PixelFormat F>
void runSsse3Leaf(const BlitLeafCall& call) {
    if (call.alpha256 == 256) {
        blitKernel<M, Opaque, F>(call.point, call.dest, call.rect, call.source, 256);
    } else if constexpr (hasPixelAlpha(F)) {
        blitKernel<M, Translucent, F>(call.point, call.dest, call.rect, call.source, call.alpha256);
    } else if ((call.alpha256 & 1) != 0) {
        blitKernel<M, TranslucentOdd, F>(call.point, call.dest, call.rect, call.source,
                                         makeOddOpacityWeights(call.opacity));
    } else {
        blitKernel<M, TranslucentEven, F>(call.point, call.dest, call.rect, call.source,
                                          makeEvenOpacityWeights(call.opacity));
    }
}

template <BlendMode M, PixelFormat F>
void runSse2Leaf(const BlitLeafCall& call) {
    if (call.alpha256 == 256) {
        if constexpr (isSharedOpaqueBlit(M, F)) {
            blitKernel<M, Opaque, F>(call.point, call.dest, call.rect, call.source, 256);
        } else {
            blitKernelSse2<M, Opaque, F>(call.point, call.dest, call.rect, call.source, 256);
        }
    } else if constexpr (hasPixelAlpha(F)) {
        blitKernelSse2<M, Translucent, F>(call.point, call.dest, call.rect, call.source, call.alpha256);
    } else {
        // Both parities reach the same member, which reads only alpha256.
        blitKernelSse2<M, Translucent, F>(call.point, call.dest, call.rect, call.source, weightsFor(call));
    }
}

// Leaves::run<M, F>(call) runs the twin's leaf of mode M and format F.
struct Ssse3Leaves {
    template <BlendMode M, PixelFormat F>
    static void run(const BlitLeafCall& call) {
        runSsse3Leaf<M, F>(call);
    }
};

struct Sse2Leaves {
    template <BlendMode M, PixelFormat F>
    static void run(const BlitLeafCall& call) {
        runSse2Leaf<M, F>(call);
    }
};

template <class Leaves, BlendMode M>
void runOfMode(const BlitLeafCall& call) {
    switch (call.source->getFormat()) {
        case Gray8: return Leaves::template run<M, Gray8>(call);
        case Bgr24: return Leaves::template run<M, Bgr24>(call);
        case GrayAlpha16: return Leaves::template run<M, GrayAlpha16>(call);
        case Bgra32: return Leaves::template run<M, Bgra32>(call);
        case Bgrx32: return Leaves::template run<M, Bgrx32>(call);
    }
}

template <class Leaves>
void dispatchBlit(IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst, const Point& srcPoint,
                  IImage* source, uint8_t opacity) {
    Rect full;
    const Rect clipped = applyBand(dst, band, &full);
    const SourceClip inSource = clipToSource(clipped, int64_t{srcPoint.x} - full.left, int64_t{srcPoint.y} - full.top,
                                             source->getWidth(), source->getHeight());
    if (isEmpty(inSource.rect)) return;
    BlitLeafCall call{dest, inSource.rect, source, inSource.point, opacity, static_cast<int32_t>(alpha256(opacity))};
    if (call.alpha256 == 0) return;
    switch (mode) {
        case Normal: return runOfMode<Leaves, Normal>(call);
        case Add: return runOfMode<Leaves, Add>(call);
        case Subtract: return runOfMode<Leaves, Subtract>(call);
        case Multiply: return runOfMode<Leaves, Multiply>(call);
        case InverseMultiply: return runOfMode<Leaves, InverseMultiply>(call);
    }
}

}  // namespace

void blitImageSsse3(IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst, const Point& srcPoint,
                    IImage* source, uint8_t opacity) {
    dispatchBlit<Ssse3Leaves>(dest, band, mode, dst, srcPoint, source, opacity);
}

void blitImageSse2(IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst, const Point& srcPoint,
                   IImage* source, uint8_t opacity) {
    dispatchBlit<Sse2Leaves>(dest, band, mode, dst, srcPoint, source, opacity);
}

}  // namespace tavrin
