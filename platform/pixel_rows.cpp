/*
 * Moves whole rows of 32-bit B, G, R, fourth-byte pixels for presenting. copyPixelsSettingFourth
 * copies a row and replaces each pixel's fourth byte. RowConverter's constructor works out, once
 * per layout, a left or right shift and a cut mask for each channel; pixel() applies them to one
 * pixel and convert() to whole rows. With SSE2 both handle four pixels per vector and finish the
 * remainder with the scalar formula.
 */
#include "platform/pixel_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

void copyPixelsSettingFourth(uint32_t* dest, const uint32_t* source, size_t count, uint32_t fourth) {
    size_t i = 0;
#if defined(__SSE2__)
    // Aligned stores into the destination, the presented image; the source
    // rows may start at any pixel.
    while (i < count && (reinterpret_cast<uintptr_t>(dest + i) & 15) != 0) {
        // A dest whose address ends in 0x8 takes two pixels here before the stores align; a row
        // that short ends here and skips both vector loops.
        dest[i] = (source[i] & 0x00FFFFFFu) | fourth;
        ++i;
    }
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i top = _mm_set1_epi32(static_cast<int>(fourth));
    auto group = [&](size_t at) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at));
        _mm_store_si128(reinterpret_cast<__m128i*>(dest + at), _mm_or_si128(_mm_and_si128(p, colour), top));
    };
    // Sixteen pixels per pass, then fours, then the scalar tail below: an aligned 37-pixel row
    // goes 32 in two passes, 4 in one group and 1 scalar.
    for (; i + 16 <= count; i += 16) {
        group(i);
        group(i + 4);
        group(i + 8);
        group(i + 12);
    }
    for (; i + 4 <= count; i += 4) group(i);
#endif
    for (; i < count; ++i) dest[i] = (source[i] & 0x00FFFFFFu) | fourth;
}

namespace {

// Bit offsets of red, green and blue in a source pixel.
constexpr int kSourceOffsets[3] = {16, 8, 0};

// Index of the highest set bit, searching down from bit 63; a mask of 0 or 1 gives 0.
int topBit(unsigned long mask) {
    int top = 63;
    while (top > 0 && (mask & (1ul << top)) == 0) --top;
    return top;
}

#if defined(__SSE2__)
// Swaps the two bytes of every 16-bit lane, turning 0xAABB into 0xBBAA.
inline __m128i swapBytes16(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }
#endif

}  // namespace

RowConverter::RowConverter(int bitsPerPixel, bool mostSignificantFirst, unsigned long redMask,
                           unsigned long greenMask, unsigned long blueMask)
    : mostSignificantFirst_(mostSignificantFirst) {
    const unsigned long masks[3] = {redMask, greenMask, blueMask};
    for (int c = 0; c < 3; ++c) {
        // The channel's top bit lands on the mask's top bit. Shifting the
        // whole source pixel instead of the extracted byte gives the same
        // bits once the mask is cut to where that byte lands: the other
        // bytes land outside it.
        const int shift = topBit(masks[c]) - 7;
        // For 565 red, mask 0xF800: topBit 15 gives shift 8 and net -8, so right is 8, reach
        // 0xFF00 and the cut mask 0xF800; the source shifted right by 8 holds red in bits 8 to 15,
        // of which the mask keeps the top five. Green 0x07E0 gives right 5, blue 0x001F right 3.
        const int net = shift - kSourceOffsets[c];
        const unsigned long reach = shift >= 0 ? 0xFFul << shift : 0xFFul >> -shift;
        channels_[c].left = net > 0 ? net : 0;
        channels_[c].right = net < 0 ? -net : 0;
        channels_[c].mask = static_cast<uint32_t>(masks[c] & reach);
    }
    // Other depths, or a mask with bits above bitsPerPixel, leave bytesPerPixel_ at 0, so
    // converts() is false.
    const bool fits = bitsPerPixel == 16 || bitsPerPixel == 24 || bitsPerPixel == 32;
    bool inside = fits;
    for (unsigned long mask : masks) inside = inside && (mask >> bitsPerPixel) == 0;
    bytesPerPixel_ = inside ? bitsPerPixel / 8 : 0;
}

uint32_t RowConverter::pixel(uint32_t source) const {
    uint32_t value = 0;
    for (const Channel& c : channels_) value |= ((source << c.left) >> c.right) & c.mask;
    return value;
}

void RowConverter::convert(const uint32_t* source, unsigned char* dest, size_t count) const {
    size_t i = 0;
#if defined(__SSE2__)
    // Only 2- and 4-byte layouts have vector paths; 24-bit rows and every remainder go through the
    // scalar loop at the end.
    if (bytesPerPixel_ == 2 || bytesPerPixel_ == 4) {
        __m128i left[3], right[3], mask[3];
        for (int c = 0; c < 3; ++c) {
            left[c] = _mm_cvtsi32_si128(channels_[c].left);
            right[c] = _mm_cvtsi32_si128(channels_[c].right);
            mask[c] = _mm_set1_epi32(static_cast<int>(channels_[c].mask));
        }
        auto place = [&](__m128i p) {
            __m128i value = _mm_setzero_si128();
            for (int c = 0; c < 3; ++c) {
                const __m128i moved = _mm_srl_epi32(_mm_sll_epi32(p, left[c]), right[c]);
                value = _mm_or_si128(value, _mm_and_si128(moved, mask[c]));
            }
            return value;
        };
        if (bytesPerPixel_ == 2) {
            for (; i + 8 <= count; i += 8) {
                __m128i a = place(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i)));
                __m128i b = place(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 4)));
                // Signed packing keeps 16-bit values exactly once they are sign-extended.
                a = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
                b = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
                // Unextended, a value 0xF800 (63488) would saturate to 0x7FFF; sign-extended it is
                // -2048, which packs back to 0xF800.
                __m128i packed = _mm_packs_epi32(a, b);
                if (mostSignificantFirst_) packed = swapBytes16(packed);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 2 * i), packed);
            }
        } else {
            for (; i + 4 <= count; i += 4) {
                __m128i value = place(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i)));
                if (mostSignificantFirst_) {
                    // Swapping the 16-bit halves of each lane and then the bytes of each half
                    // reverses all four bytes, so a lane 0x11223344 is stored as 11 22 33 44.
                    value = _mm_shufflelo_epi16(value, _MM_SHUFFLE(2, 3, 0, 1));
                    value = swapBytes16(_mm_shufflehi_epi16(value, _MM_SHUFFLE(2, 3, 0, 1)));
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 4 * i), value);
            }
        }
    }
#endif
    // Byte k of the output is the value's byte k for LSBFirst or byte bytes - 1 - k for MSBFirst:
    // 24-bit 0x123456 becomes 56 34 12 or 12 34 56. With bytesPerPixel_ 0 nothing is written.
    const int bytes = bytesPerPixel_;
    for (; i < count; ++i) {
        const uint32_t value = pixel(source[i]);
        unsigned char* out = dest + static_cast<size_t>(bytes) * i;
        for (int k = 0; k < bytes; ++k) {
            const int byte = mostSignificantFirst_ ? bytes - 1 - k : k;
            out[k] = static_cast<unsigned char>(value >> (8 * byte));
        }
    }
}

}  // namespace platform
