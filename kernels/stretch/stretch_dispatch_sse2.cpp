#include "kernels/dispatch.h"
#include "kernels/stretch/stretch_dispatch.h"

namespace tavrin {
namespace {

// One Translucent member per format serves both parities; it still receives
// the record of the parity, of which it reads only alpha256.
struct Sse2Family {
    template <OpacityClass Parity, PixelFormat F>
    static constexpr OpacityClass memberClass = Parity == Opaque ? Opaque : Translucent;

    template <BlendMode M, OpacityClass C, PixelFormat F>
    static void run(const Rect& fullDst, const Rect& src, IImage* dest, const Rect& clippedDst, IImage* source,
                    int32_t smooth, StretchOpacity<C, F> opacity) {
        stretchKernelSse2<M, C, F>(fullDst, src, dest, clippedDst, source, smooth, opacity);
    }
};

}  // namespace

void stretchImageSse2(IImage* dest, const DrawBand* band, BlendMode mode, const Rect& dst, const Rect& src,
                      IImage* source, uint8_t opacity, int32_t smooth) {
    dispatchStretch<Sse2Family>(dest, band, mode, dst, src, source, opacity, smooth);
}

}  // namespace tavrin
