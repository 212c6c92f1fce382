/*
 * Gives each pixel format its byte size, and builds images either over a new packed array sized
 * for all rows plus the spare bytes, or over a caller's buffer and pitch taken as given.
 */
#include "image/image.h"

namespace tavrin {

int bytesPerPixel(PixelFormat format) {
    switch (format) {
        case Gray8: return 1;
        case Bgr24: return 3;
        case GrayAlpha16: return 2;
        case Bgra32:
        case Bgrx32: return 4;
        default: return 1;
    }
}

Image::Image(int imageWidth, int imageHeight, PixelFormat imageFormat)
    : width(imageWidth), height(imageHeight), format(imageFormat),
      pitch(imageWidth * bytesPerPixel(imageFormat)) {
    // For example, a 10 × 4 Bgr24 image has pitch 30 and needs 120 bytes plus the spare bytes.
    const size_t size = static_cast<size_t>(pitch) * static_cast<size_t>(height) + kImageSpareBytes;
    pixels = std::shared_ptr<unsigned char>(new unsigned char[size], std::default_delete<unsigned char[]>());
}

Image::Image(int imageWidth, int imageHeight, PixelFormat imageFormat, int imagePitch,
             std::shared_ptr<unsigned char> buffer)
    : width(imageWidth), height(imageHeight), format(imageFormat), pitch(imagePitch), pixels(std::move(buffer)) {}

}  // namespace tavrin
