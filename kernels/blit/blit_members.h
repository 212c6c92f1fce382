// The definitions of the same-size image kernel families, for the units of
// kernels/blit/ that instantiate them. Every member is the kernel frame around
// one BlitPixels step, chosen by the member's set, mode, class and format.
//
// The two sets differ only where a form needs SSSE3: the SSSE3 set expands
// Gray8 and Bgr24 by byte shuffles (fourth byte 0) and lerps translucent draws
// of sources without alpha with the weight pairs; the SSE2 set expands them by
// unpacking and byte shifts (fourth byte v, or the next pixel's B) and lerps by
// alpha256 in 16-bit lanes. Everything here lives in the unit's instruction-set
// namespace, so an SSSE3 unit and a baseline unit never share an inline copy.
#pragma once

#include <cstdint>

#include "kernels/blit/blit.h"
#include "kernels/frame.h"
#include "kernels/vector_sse2.h"
#if defined(__SSSE3__)
#include "kernels/vector_ssse3.h"
#endif

namespace tavrin {

enum class BlitSet { Ssse3, Sse2 };

inline namespace TAVRIN_ISA {
namespace blit_detail {

#if defined(__SSSE3__)
constexpr bool kSsse3Unit = true;
#else
constexpr bool kSsse3Unit = false;
#endif

constexpr bool hasAlpha(PixelFormat f) { return f == GrayAlpha16 || f == Bgra32; }

constexpr int32_t sourceBytes(PixelFormat f) { return f == Gray8 ? 1 : f == Bgr24 ? 3 : f == GrayAlpha16 ? 2 : 4; }

// The classes each set has for a format (every mode has them all).
constexpr bool inSet(BlitSet set, OpacityClass c, PixelFormat f) {
    if (c == Opaque) return true;
    if (set == BlitSet::Sse2 || hasAlpha(f)) return c == Translucent;
    return c == TranslucentEven || c == TranslucentOdd;
}

// The set-specific expansions of four Gray8 or Bgr24 source pixels at p.
template <BlitSet S>
struct Expansion;

template <>
struct Expansion<BlitSet::Sse2> {
    static __m128i gray8(const unsigned char* p) { return expandGray8Sse2(loadLow64(p)); }
    static __m128i bgr24(const unsigned char* p) { return expandBgr24Sse2(loadUnaligned(p)); }
};

#if defined(__SSSE3__)
template <>
struct Expansion<BlitSet::Ssse3> {
    static __m128i gray8(const unsigned char* p) { return expandGray8Ssse3(loadLow64(p)); }
    static __m128i bgr24(const unsigned char* p) { return expandBgr24Ssse3(loadUnaligned(p)); }
};
#endif

// Four source pixels of format F at p, expanded as set S does in its bodies.
// Gray8 and Bgr24 loads run 4 bytes past the group's pixels.
template <BlitSet S, PixelFormat F>
inline __m128i sourceGroup(const unsigned char* p) {
    if constexpr (F == Gray8) {
        return Expansion<S>::gray8(p);
    } else if constexpr (F == Bgr24) {
        return Expansion<S>::bgr24(p);
    } else if constexpr (F == GrayAlpha16) {
        return expandGrayAlpha16x4(p);
    } else {
        return loadUnaligned(p);
    }
}

inline int32_t alpha256Of(const OpacityWeights& weights) { return weights.alpha256; }
inline int32_t alpha256Of(int32_t alpha256) { return alpha256; }

// The per-pixel step of one member: scalar pixels for head and tail, body
// steps of two aligned groups of four.
template <BlitSet S, BlendMode M, OpacityClass C, PixelFormat F>
struct BlitPixels {
    static_assert(inSet(S, C, F), "no such member");
    static constexpr int32_t kGroupBytes = 4 * sourceBytes(F);

    BlitOpacity<C, F> opacity;

    void scalar(uint32_t* destination, const SourceCursors<1>& sources) const {
        const uint32_t s = expandScalar<F>(sources[0]);
        if constexpr (C == Opaque && M == Normal && !hasAlpha(F)) {
            storePixel32(destination, s);   // the destination is not read
        } else {
            const uint32_t d = loadPixel32(destination);
            storePixel32(destination, weighScalar(d, blendScalar<M>(s, d), s >> 24));
        }
    }

    void body(uint32_t* destination, const SourceCursors<1>& sources) const {
        __m128i* out = reinterpret_cast<__m128i*>(destination);
        group(out, sources[0]);
        group(out + 1, sources[0] + kGroupBytes);
    }

private:
    // d toward the mode result r by the class's scalar weight; a is the
    // source's alpha (read only for GrayAlpha16 and Bgra32).
    uint32_t weighScalar(uint32_t d, uint32_t r, uint32_t a) const {
        if constexpr (C == Opaque && !hasAlpha(F)) {
            (void)d;
            (void)a;
            return r;
        } else if constexpr (C == Opaque) {
            return lerpScalar(d, r, weight256(a));
        } else if constexpr (hasAlpha(F)) {
            return lerpScalar(d, r, combinedWeight(a, alpha256Of(opacity)));
        } else {
            (void)a;
            return lerpScalar(d, r, static_cast<uint32_t>(alpha256Of(opacity)));
        }
    }

    void group(__m128i* out, const unsigned char* source) const {
        const __m128i s = sourceGroup<S, F>(source);
        if constexpr (C == Opaque && M == Normal && !hasAlpha(F)) {
            _mm_store_si128(out, s);
        } else {
            _mm_store_si128(out, weigh(_mm_load_si128(out), s));
        }
    }

    __m128i weigh(__m128i d, __m128i s) const {
        if constexpr (C == Opaque && !hasAlpha(F)) {
            return blendVector<M>(s, d);
        } else if constexpr (C == Opaque) {
            return blendPixels4(d, blendVector<M>(s, d), alphasOf(s));
        } else if constexpr (hasAlpha(F)) {
            return blendPixels4WithOpacity(d, blendVector<M>(s, d), alphasOf(s), opacity);
        } else if constexpr (C == Translucent && M == Multiply) {
            return multiplyPixels4WithOpacity(d, s, opacity);
        } else if constexpr (C == Translucent && M == InverseMultiply) {
            return inverseMultiplyPixels4WithOpacity(d, s, opacity);
        } else if constexpr (C == Translucent) {
            return lerpVector(d, blendVector<M>(s, d), opacity.alpha256);
        } else {
            return this->weighPairs(d, s);   // declared in SSSE3 units only
        }
    }

#if defined(__SSSE3__)
    __m128i weighPairs(__m128i d, __m128i s) const {
        if constexpr (C == TranslucentEven) {
            return lerpEven(d, blendVector<M>(s, d), opacity);
        } else if constexpr (M == Multiply) {
            return multiplyPixels4WithOddWeights(d, s, opacity);
        } else if constexpr (M == InverseMultiply) {
            return inverseMultiplyPixels4WithOddWeights(d, s, opacity);
        } else {
            return lerpOdd(d, blendVector<M>(s, d), opacity);
        }
    }
#endif
};

template <BlitSet S, BlendMode M, OpacityClass C, PixelFormat F>
void drawBlit(const Point& srcPoint, IImage* dest, const Rect& blitDst, IImage* source, BlitOpacity<C, F> opacity) {
    BlitPixels<S, M, C, F> pixels{opacity};
    runFrame(FrameRequest<1>{dest, blitDst, {FrameSource{source, srcPoint, sourceBytes(F)}}}, pixels);
}

}  // namespace blit_detail
}  // namespace TAVRIN_ISA

// Each member is instantiated in exactly one unit: the SSSE3 units hold the
// blitKernel members, the baseline units the ten shared Opaque blitKernel
// members and every blitKernelSse2 member. The assertions keep each member in
// a unit of its instruction set.
template <BlendMode M, OpacityClass C, PixelFormat F>
void blitKernel(const Point& srcPoint, IImage* dest, const Rect& blitDst, IImage* source, BlitOpacity<C, F> opacity) {
    static_assert((C == Opaque && isSharedOpaqueBlit(M, F)) != blit_detail::kSsse3Unit,
                  "shared Opaque members belong to baseline units, the other blitKernel members to SSSE3 units");
    blit_detail::drawBlit<BlitSet::Ssse3, M, C, F>(srcPoint, dest, blitDst, source, opacity);
}

template <BlendMode M, OpacityClass C, PixelFormat F>
void blitKernelSse2(const Point& srcPoint, IImage* dest, const Rect& blitDst, IImage* source,
                    BlitOpacity<C, F> opacity) {
    static_assert(!blit_detail::kSsse3Unit && !(C == Opaque && isSharedOpaqueBlit(M, F)),
                  "blitKernelSse2 members belong to baseline units; the shared ones are blitKernel members");
    blit_detail::drawBlit<BlitSet::Sse2, M, C, F>(srcPoint, dest, blitDst, source, opacity);
}

// Explicit instantiation of members, one mode or all five.
#define TAVRIN_BLIT_KERNEL(M, C, F) \
    template void blitKernel<M, C, F>(const Point&, IImage*, const Rect&, IImage*, BlitOpacity<C, F>);
#define TAVRIN_BLIT_KERNEL_SSE2(M, C, F) \
    template void blitKernelSse2<M, C, F>(const Point&, IImage*, const Rect&, IImage*, BlitOpacity<C, F>);
#define TAVRIN_BLIT_ALL_MODES(member, C, F) \
    member(Normal, C, F) member(Add, C, F) member(Subtract, C, F) member(Multiply, C, F) member(InverseMultiply, C, F)

}  // namespace tavrin
