/*
 * Implements the SSE2 fill kernels. runFillRectKernel turns the run-time mode, colour class and
 * opacity into one of twenty template members: five modes by two colour classes by two opacity
 * classes. Each member builds a FillPixels holding its per-call constants and hands it to
 * runFrame. runFrame clips to the destination, locks it and walks the rows. It calls scalar for
 * head and tail pixels and body for each aligned 8-pixel step.
 */
#include <emmintrin.h>

#include "kernels/fill_kernels.h"
#include "kernels/frame.h"
#include "kernels/vector_sse2.h"

namespace tavrin {
namespace {

// Per-pixel work of one fill member. The colour, its halves and both weights
// are fixed for the call, so a pixel only reads and writes the destination.
template <BlendMode M, ColorClass C, OpacityClass O>
struct FillPixels {
    // True only for an opaque colour at full opacity, where the blend result is stored without
    // lerping back toward the old pixel.
    static constexpr bool kPlainStore = C == OpaqueColor && O == Opaque;

    uint32_t colour;
    uint32_t scalarWeight;   // 0..256, unused by plain stores
    __m128i colours;         // colour in every lane
    // Copied from scalarWeight at the end of the constructor, so it always repeats the weight
    // chosen for the class.
    __m128i vectorWeights;   // one weight per lane (ColorAlpha, Opaque and OpaqueColor, Translucent)
    __m128i colourAlphas;    // colorAlpha in every lane (ColorAlpha, Translucent)
    OpacityWeights opacity;  // alpha256 for the four-pixel routines; the pairs are never read

    // The weight depends on the class. ColorAlpha with Opaque uses weight256(colorAlpha).
    // OpaqueColor with Translucent uses alpha256. ColorAlpha with Translucent uses combinedWeight
    // of both. OpaqueColor with Opaque keeps the initial 256.
    FillPixels(uint32_t pixel, uint8_t colorAlpha, int32_t alpha256)
        : colour(pixel), scalarWeight(256), colours(_mm_set1_epi32(static_cast<int>(pixel))),
          vectorWeights(_mm_setzero_si128()), colourAlphas(_mm_set1_epi32(colorAlpha)), opacity{} {
        opacity.alpha256 = alpha256;
        if constexpr (C == ColorAlpha && O == Opaque) {
            scalarWeight = weight256(colorAlpha);
        } else if constexpr (C == OpaqueColor && O == Translucent) {
            scalarWeight = static_cast<uint32_t>(alpha256);
        } else if constexpr (C == ColorAlpha && O == Translucent) {
            scalarWeight = combinedWeight(colorAlpha, static_cast<uint32_t>(alpha256));
        }
        vectorWeights = _mm_set1_epi32(static_cast<int>(scalarWeight));
    }

    // Normal with a plain store writes the colour without reading the destination. Every other
    // member blends, then lerps from the old pixel toward the result by scalarWeight.
    void scalar(uint32_t* destination, const SourceCursors<0>&) const {
        if constexpr (M == Normal && kPlainStore) {
            *destination = colour;
        } else {
            const uint32_t d = *destination;
            const uint32_t r = blendScalar<M>(colour, d);
            *destination = kPlainStore ? r : lerpScalar(d, r, scalarWeight);
        }
    }

    // Blends four pixels; the branch is fixed at compile time.
    __m128i group(__m128i d) const {
        if constexpr (kPlainStore) {
            return blendVector<M>(colours, d);
        } else if constexpr (C == ColorAlpha && O == Translucent) {
            // This member weighs by colourAlphas and alpha256 through blendPixels4WithOpacity, not
            // by vectorWeights.
            return blendPixels4WithOpacity(d, blendVector<M>(colours, d), colourAlphas, opacity.alpha256);
        } else if constexpr (C == OpaqueColor && O == Translucent && M == Multiply) {
            // Multiply and InverseMultiply with an opaque colour at partial opacity have dedicated
            // four-pixel routines that take the OpacityWeights record.
            return multiplyPixels4WithOpacity(d, colours, opacity);
        } else if constexpr (C == OpaqueColor && O == Translucent && M == InverseMultiply) {
            return inverseMultiplyPixels4WithOpacity(d, colours, opacity);
        } else {
            return lerpVector(d, blendVector<M>(colours, d), vectorWeights);
        }
    }

    // The frame passes a 16-byte aligned destination, so the eight pixels are handled as two
    // aligned four-pixel groups. A Normal plain store never reads the destination.
    void body(uint32_t* destination, const SourceCursors<0>&) const {
        __m128i* out = reinterpret_cast<__m128i*>(destination);
        if constexpr (M == Normal && kPlainStore) {
            _mm_store_si128(out, colours);
            _mm_store_si128(out + 1, colours);
        } else {
            _mm_store_si128(out, group(_mm_load_si128(out)));
            _mm_store_si128(out + 1, group(_mm_load_si128(out + 1)));
        }
    }
};

template <BlendMode M, ColorClass C>
void runFillMember(IImage* dest, const Rect& rect, uint32_t pixel, uint8_t colorAlpha, int32_t alpha256) {
    // Only a weight of exactly 256 counts as Opaque; 1..255 selects the Translucent member.
    if (alpha256 == 256) {
        fillRectKernel<M, C, Opaque>(dest, rect, pixel, colorAlpha, alpha256);
    } else {
        fillRectKernel<M, C, Translucent>(dest, rect, pixel, colorAlpha, alpha256);
    }
}

template <BlendMode M>
void runFillMode(IImage* dest, const Rect& rect, ColorClass colorClass, uint32_t pixel, uint8_t colorAlpha,
                 int32_t alpha256) {
    if (colorClass == ColorAlpha) {
        runFillMember<M, ColorAlpha>(dest, rect, pixel, colorAlpha, alpha256);
    } else {
        runFillMember<M, OpaqueColor>(dest, rect, pixel, colorAlpha, alpha256);
    }
}

}  // namespace

// The pixels object is const and its scalar and body calls are const. WalkPixels therefore copies
// it into the walk, so its members are not reloaded after every store. The request carries no
// sources.
template <BlendMode M, ColorClass C, OpacityClass O>
void fillRectKernel(IImage* dest, const Rect& rect, uint32_t pixel, uint8_t colorAlpha, int32_t alpha256) {
    static_assert(O == Opaque || O == Translucent, "fills have two opacity classes");
    const FillPixels<M, C, O> pixels(pixel, colorAlpha, alpha256);
    runFrame(FrameRequest<0>{dest, rect, {}}, pixels);
}

void runFillRectKernel(IImage* dest, const Rect& rect, BlendMode mode, ColorClass colorClass, uint32_t pixel,
                       uint8_t colorAlpha, int32_t alpha256) {
    // A mode outside Normal..InverseMultiply matches no case and draws nothing; fillRect already
    // rejects such modes.
    switch (mode) {
        case Normal: return runFillMode<Normal>(dest, rect, colorClass, pixel, colorAlpha, alpha256);
        case Add: return runFillMode<Add>(dest, rect, colorClass, pixel, colorAlpha, alpha256);
        case Subtract: return runFillMode<Subtract>(dest, rect, colorClass, pixel, colorAlpha, alpha256);
        case Multiply: return runFillMode<Multiply>(dest, rect, colorClass, pixel, colorAlpha, alpha256);
        case InverseMultiply:
            return runFillMode<InverseMultiply>(dest, rect, colorClass, pixel, colorAlpha, alpha256);
    }
}

}  // namespace tavrin

namespace tavrin {

// The template is defined only in this file, so each member that runFillMember can select is
// instantiated here: four per mode.
#define TAVRIN_FILL_MEMBERS(M)                                                                                      \
    template void fillRectKernel<M, ColorAlpha, Translucent>(IImage*, const Rect&, uint32_t, uint8_t, int32_t);    \
    template void fillRectKernel<M, OpaqueColor, Translucent>(IImage*, const Rect&, uint32_t, uint8_t, int32_t);   \
    template void fillRectKernel<M, ColorAlpha, Opaque>(IImage*, const Rect&, uint32_t, uint8_t, int32_t);         \
    template void fillRectKernel<M, OpaqueColor, Opaque>(IImage*, const Rect&, uint32_t, uint8_t, int32_t);

TAVRIN_FILL_MEMBERS(Normal)
TAVRIN_FILL_MEMBERS(Add)
TAVRIN_FILL_MEMBERS(Subtract)
TAVRIN_FILL_MEMBERS(Multiply)
TAVRIN_FILL_MEMBERS(InverseMultiply)

#undef TAVRIN_FILL_MEMBERS

}  // namespace tavrin
