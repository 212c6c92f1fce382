#include "kernels/dispatch.h"
#include "kernels/stretch/stretch_dispatch.h"

namespace tavrin {
namespace {

// Sources without per-pixel alpha have a member per parity of alpha256, so
// that its body can weight by byte pairs; the others one Translucent member.
struct Ssse3Family {
    template <OpacityClass Parity, PixelFormat F>
    static constexpr OpacityClass memberClass = Parity != Opaque && (F == GrayAlpha16 || F == Bgra32) ? Translucent
                                                                                                     : Parity;

    template <BlendMode M, OpacityClass C, PixelFormat F>
    static void run(const Rect& fullDst, const Rect& src, IImage* dest, const Rect& clippedDst, IImage* source,
                    int32_t smooth, StretchOpacity<C, F> opacity) {
        stretchKernel<M, C, F>(fullDst, src, dest, clippedDst, source, smooth, opacity);
    }
};

}  // namespace

void stretchImageSsse3(IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst, const Rect& src,
                       IImage* source, uint8_t opacity, int32_t smooth) {
    dispatchStretch<Ssse3Family>(dest, band, mode, dst, src, source, opacity, smooth);
}

}  // namespace tavrin
