/*
 * Entry point of the SSE2 transition kernels. drawTransitionSse2 hands Sse2Family to
 * dispatchTransition, and the family's kernel<F> forwards to transitionKernelSse2<F>. That
 * function runs the shared drawTransitionPixels loop with Sse2Expand as the policy that turns the
 * bytes at p into four pixels in one __m128i. The pixel format F is a compile-time parameter along
 * the whole path, so each format gets its own code.
 */
#include "kernels/dispatch.h"
#include "kernels/transition_run.h"

namespace tavrin {
namespace {

// Expansion policy for drawTransitionPixels: every format goes through expandFourSse2, so this set
// needs no instruction beyond SSE2.
struct Sse2Expand {
    template <PixelFormat F>
    static __m128i four(const unsigned char* p) {
        return expandFourSse2<F>(p);
    }
};

struct Sse2Family {
    template <PixelFormat F>
    static void kernel(IImage* dest, const Rect& rect, IImage* incoming, const Point& incomingPoint, IImage* mask,
                       const Point& maskPoint, uint8_t softness, int32_t progress256) {
        transitionKernelSse2<F>(dest, rect, incoming, incomingPoint, mask, maskPoint, softness, progress256);
    }
};

}  // namespace

template <PixelFormat F>
void transitionKernelSse2(IImage* dest, const Rect& rect, IImage* incoming, const Point& incomingPoint,
                          IImage* mask, const Point& maskPoint, uint8_t softness, int32_t progress256) {
    drawTransitionPixels<F, Sse2Expand>(dest, rect, incoming, incomingPoint, mask, maskPoint, softness, progress256);
}

// Explicit instantiations for the four pixel formats; the template's body lives only in this unit,
// so other units link against these.
template void transitionKernelSse2<Gray8>(IImage*, const Rect&, IImage*, const Point&, IImage*, const Point&,
                                          uint8_t, int32_t);
template void transitionKernelSse2<Bgr24>(IImage*, const Rect&, IImage*, const Point&, IImage*, const Point&,
                                          uint8_t, int32_t);
template void transitionKernelSse2<GrayAlpha16>(IImage*, const Rect&, IImage*, const Point&, IImage*,
                                                const Point&, uint8_t, int32_t);
template void transitionKernelSse2<Bgra32>(IImage*, const Rect&, IImage*, const Point&, IImage*, const Point&,
                                           uint8_t, int32_t);

void drawTransitionSse2(IImage* dest, const Rect& dst, IImage* incoming, const Point& srcPoint, IImage* mask,
                        const Point& maskPoint, uint8_t softness, uint8_t progress) {
    dispatchTransition<Sse2Family>(dest, dst, incoming, srcPoint, mask, maskPoint, softness, progress);
}

}  // namespace tavrin
