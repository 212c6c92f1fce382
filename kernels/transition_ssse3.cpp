/*
 * The SSSE3 counterpart of the SSE2 transition entry. drawTransitionSsse3 hands Ssse3Family to
 * dispatchTransition, its kernel<F> forwards to transitionKernel<F>, and that runs
 * drawTransitionPixels with ShuffleExpand as the four-pixel expansion policy. Only the expansion
 * differs from the SSE2 path; the per-pixel transition loop is shared.
 */
#include "kernels/dispatch.h"
#include "kernels/transition_run.h"
#include "kernels/vector_ssse3.h"

namespace tavrin {
namespace {

// Gray8 and Bgr24 pixels spread by one pshufb each; the other formats need no
// SSSE3 instruction and are expanded as in the SSE2 twin.
struct ShuffleExpand {
    template <PixelFormat F>
    static __m128i four(const unsigned char* p) {
        if constexpr (F == Gray8) {
            // Four grey bytes become four pixels with grey in B, G and R and fourth byte 0;
            // loadLow64 reads 8 bytes, of which the shuffle uses the low 4.
            return expandGray8Ssse3(loadLow64(p));
        } else if constexpr (F == Bgr24) {
            // loadUnaligned reads 16 bytes and the shuffle keeps the first 12, three per pixel,
            // with each fourth byte 0.
            return expandBgr24Ssse3(loadUnaligned(p));
        } else {
            return expandFourSse2<F>(p);
        }
    }
};

struct Ssse3Family {
    template <PixelFormat F>
    static void kernel(IImage* dest, const Rect& rect, IImage* incoming, const Point& incomingPoint, IImage* mask,
                       const Point& maskPoint, uint8_t softness, int32_t progress256) {
        transitionKernel<F>(dest, rect, incoming, incomingPoint, mask, maskPoint, softness, progress256);
    }
};

}  // namespace

template <PixelFormat F>
void transitionKernel(IImage* dest, const Rect& rect, IImage* incoming, const Point& incomingPoint, IImage* mask,
                      const Point& maskPoint, uint8_t softness, int32_t progress256) {
    drawTransitionPixels<F, ShuffleExpand>(dest, rect, incoming, incomingPoint, mask, maskPoint, softness,
                                           progress256);
}

// Explicit instantiations for the four pixel formats, so code outside this unit links against
// them.
template void transitionKernel<Gray8>(IImage*, const Rect&, IImage*, const Point&, IImage*, const Point&, uint8_t,
                                      int32_t);
template void transitionKernel<Bgr24>(IImage*, const Rect&, IImage*, const Point&, IImage*, const Point&, uint8_t,
                                      int32_t);
template void transitionKernel<GrayAlpha16>(IImage*, const Rect&, IImage*, const Point&, IImage*, const Point&,
                                            uint8_t, int32_t);
template void transitionKernel<Bgra32>(IImage*, const Rect&, IImage*, const Point&, IImage*, const Point&, uint8_t,
                                       int32_t);

void drawTransitionSsse3(IImage* dest, const Rect& dst, IImage* incoming, const Point& srcPoint, IImage* mask,
                         const Point& maskPoint, uint8_t softness, uint8_t progress) {
    dispatchTransition<Ssse3Family>(dest, dst, incoming, srcPoint, mask, maskPoint, softness, progress);
}

}  // namespace tavrin
