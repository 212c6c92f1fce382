/*
 * Defines test doubles for both scaled-image kernel families. Each explicitly instantiated member
 * passes its arguments to record, which copies them into one KernelCall and appends it to the
 * shared calls vector. The SSSE3 family is instantiated for thirteen class and format pairs and
 * the SSE2 family for ten, each under five blend modes, so the dispatcher resolves to these
 * instead of drawing kernels. Nothing here empties calls; it only grows.
 */
#include "stretch_doubles.h"

#include <cstring>
#include <type_traits>

namespace tavrin {
namespace stretch_doubles {

// Every call of any member appends here, in call order, so a test can check which kernel the
// dispatcher chose and with what arguments.
std::vector<KernelCall> calls;

namespace {

template <BlendMode M, OpacityClass C, PixelFormat F>
void record(const char* family, const Rect& fullDst, const Rect& src, IImage* dest, const Rect& clippedDst,
            IImage* source, int32_t smooth, const StretchOpacity<C, F>& opacity) {
    // Starts with hasWeights false, alpha256 0 and zeroed weights; src is kept as the address of
    // the caller's Rect, so it is only meaningful while that Rect lives.
    KernelCall call{family, M, C, F, fullDst, &src, dest, clippedDst, source, smooth, false, 0, {}};
    // Chosen at compile time: only instantiations whose opacity type is OpacityWeights copy a
    // record; the rest receive a plain integer.
    if constexpr (std::is_same_v<StretchOpacity<C, F>, OpacityWeights>) {
        call.hasWeights = true;
        call.alpha256 = opacity.alpha256;
        // Copies exactly the size of KernelCall::weights.
        std::memcpy(call.weights, opacity.weights, sizeof call.weights);
    } else {
        call.alpha256 = opacity;
    }
    calls.push_back(call);
}

}  // namespace
}  // namespace stretch_doubles

template <BlendMode M, OpacityClass C, PixelFormat F>
void stretchKernel(const Rect& fullDst, const Rect& src, IImage* dest, const Rect& clippedDst, IImage* source,
                   int32_t smooth, StretchOpacity<C, F> opacity) {
    stretch_doubles::record<M, C, F>("stretchKernel", fullDst, src, dest, clippedDst, source, smooth, opacity);
}

template <BlendMode M, OpacityClass C, PixelFormat F>
void stretchKernelSse2(const Rect& fullDst, const Rect& src, IImage* dest, const Rect& clippedDst, IImage* source,
                       int32_t smooth, StretchOpacity<C, F> opacity) {
    stretch_doubles::record<M, C, F>("stretchKernelSse2", fullDst, src, dest, clippedDst, source, smooth, opacity);
}

// Explicit instantiation of one member of FAMILY for mode M, class C and format F.
#define MEMBER(FAMILY, M, C, F)                                                                       \
    template void FAMILY<M, C, F>(const Rect&, const Rect&, IImage*, const Rect&, IImage*, int32_t, \
                                  StretchOpacity<C, F>)
// Formats with no alpha get TranslucentEven and TranslucentOdd members, and formats with alpha get
// one Translucent member, making thirteen per mode.
#define SSSE3_MEMBERS(M)                              \
    MEMBER(stretchKernel, M, Opaque, Gray8);          \
    MEMBER(stretchKernel, M, Opaque, Bgr24);          \
    MEMBER(stretchKernel, M, Opaque, GrayAlpha16);    \
    MEMBER(stretchKernel, M, Opaque, Bgra32);         \
    MEMBER(stretchKernel, M, Opaque, Bgrx32);         \
    MEMBER(stretchKernel, M, TranslucentEven, Gray8); \
    MEMBER(stretchKernel, M, TranslucentEven, Bgr24); \
    MEMBER(stretchKernel, M, TranslucentEven, Bgrx32); \
    MEMBER(stretchKernel, M, TranslucentOdd, Gray8);  \
    MEMBER(stretchKernel, M, TranslucentOdd, Bgr24);  \
    MEMBER(stretchKernel, M, TranslucentOdd, Bgrx32); \
    MEMBER(stretchKernel, M, Translucent, GrayAlpha16); \
    MEMBER(stretchKernel, M, Translucent, Bgra32)
// Ten per mode: every format under Opaque and under Translucent.
#define SSE2_MEMBERS(M)                                    \
    MEMBER(stretchKernelSse2, M, Opaque, Gray8);           \
    MEMBER(stretchKernelSse2, M, Opaque, Bgr24);           \
    MEMBER(stretchKernelSse2, M, Opaque, GrayAlpha16);     \
    MEMBER(stretchKernelSse2, M, Opaque, Bgra32);          \
    MEMBER(stretchKernelSse2, M, Opaque, Bgrx32);          \
    MEMBER(stretchKernelSse2, M, Translucent, Gray8);      \
    MEMBER(stretchKernelSse2, M, Translucent, Bgr24);      \
    MEMBER(stretchKernelSse2, M, Translucent, GrayAlpha16); \
    MEMBER(stretchKernelSse2, M, Translucent, Bgra32);     \
    MEMBER(stretchKernelSse2, M, Translucent, Bgrx32)

// Five modes give sixty-five SSSE3 members and fifty SSE2 members.
SSSE3_MEMBERS(Normal);
SSSE3_MEMBERS(Add);
SSSE3_MEMBERS(Subtract);
SSSE3_MEMBERS(Multiply);
SSSE3_MEMBERS(InverseMultiply);
SSE2_MEMBERS(Normal);
SSE2_MEMBERS(Add);
SSE2_MEMBERS(Subtract);
SSE2_MEMBERS(Multiply);
SSE2_MEMBERS(InverseMultiply);

}  // namespace tavrin
