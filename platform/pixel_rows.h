// Internal: whole-row pixel moves of the presents. Not for subsystem code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// dest[i] = (source[i] & 0x00FFFFFF) | fourth for count pixels; fourth holds
// only a fourth byte (bits 24 to 31). The rows must not overlap.
void copyPixelsSettingFourth(uint32_t* dest, const uint32_t* source, size_t count, uint32_t fourth);

// Turns 32-bit B, G, R, unused pixels into the pixels of a TrueColor visual,
// whole rows at a time. Each channel's 8-bit value is placed with its top bit
// on the top bit of the visual's mask and cut to the mask's width (the lower
// bits of a wider mask stay 0); the same colours a pixel-by-pixel placement
// gives.
class RowConverter {
public:
    RowConverter() = default;
    // bitsPerPixel and byte order as the image stores them.
    RowConverter(int bitsPerPixel, bool mostSignificantFirst, unsigned long redMask,
                 unsigned long greenMask, unsigned long blueMask);

    // Whether rows of this layout are converted here: 16, 24 or 32 bits per
    // pixel with masks inside them. Otherwise the caller places each pixel.
    bool converts() const { return bytesPerPixel_ != 0; }
    int bytesPerPixel() const { return bytesPerPixel_; }

    // The visual's pixel value of one source pixel.
    uint32_t pixel(uint32_t source) const;
    // count pixels from source into dest (bytesPerPixel() each, any alignment).
    void convert(const uint32_t* source, unsigned char* dest, size_t count) const;

private:
    struct Channel {
        int left = 0;       // of the source pixel, one of left and right is 0
        int right = 0;
        uint32_t mask = 0;  // the mask's bits that the channel's byte reaches
    };
    Channel channels_[3];
    int bytesPerPixel_ = 0;
    bool mostSignificantFirst_ = false;
};

}  // namespace platform
