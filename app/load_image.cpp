/*
 * Decodes a PNG file row by row into a fresh Image, and reduces any image to a Gray8 copy of its
 * grey levels, which the transition masks need.
 */
#include "app/load_image.h"

#include "core/stream.h"
#include "image/png_loader.h"

namespace tavrin {

std::shared_ptr<IImage> loadImage(const char* path) {
    std::shared_ptr<ISequentialStreamReader> stream = std::make_shared<FileStreamReader>(path);
    PngLoader loader(stream);
    auto image = std::make_shared<Image>(loader.getWidth(), loader.getHeight(), loader.getFormat());
    const int rows = loader.getHeight();
    const size_t pitch = static_cast<size_t>(image->getPitch());
    for (int r = 0; r < rows; ++r) {
        ImageLock lock(image.get());
        loader.load(lock.data + static_cast<size_t>(r) * pitch, pitch);
    }
    return image;
}

std::shared_ptr<IImage> toGray8(const std::shared_ptr<IImage>& image) {
    const PixelFormat format = image->getFormat();
    // Gray8 input is returned as is, shared rather than copied.
    if (format == Gray8) return image;
    const int width = image->getWidth();
    const int height = image->getHeight();
    auto gray = std::make_shared<Image>(width, height, Gray8);
    const size_t step = static_cast<size_t>(bytesPerPixel(format));
    ImageConstLock source(image.get());
    ImageLock target(gray.get());
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = source.data + static_cast<size_t>(y) * static_cast<size_t>(image->getPitch());
        unsigned char* out = target.data + static_cast<size_t>(y) * static_cast<size_t>(gray->getPitch());
        for (int x = 0; x < width; ++x, in += step) {
            if (format == GrayAlpha16) {
                out[x] = in[0];
            } else {
                // Bytes B, G, R in every colour format.
                out[x] = static_cast<unsigned char>((114u * in[0] + 587u * in[1] + 299u * in[2] + 500u) / 1000u);
            }
        }
    }
    return gray;
}

}  // namespace tavrin
