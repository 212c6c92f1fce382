// Pixel surfaces: the image interface, the in-memory image and the scoped locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tavrin {

enum PixelFormat : int32_t {
    Gray8 = 0,
    Bgr24 = 1,
    GrayAlpha16 = 2,
    Bgra32 = 3,
    Bgrx32 = 4,
};

// Bytes per pixel of a format; any value outside the five formats counts as one.
int bytesPerPixel(PixelFormat format);

// Readable bytes every owning image keeps after its last row: the vector
// kernels load whole 16-byte groups and may run up to 15 bytes past the end.
#if TAVRIN_SIMD
inline constexpr size_t kImageSpareBytes = 15;
#else
inline constexpr size_t kImageSpareBytes = 0;
#endif

class IImage {
public:
    virtual ~IImage() = default;
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    virtual PixelFormat getFormat() const = 0;
    virtual int getPitch() const = 0;
    virtual unsigned char* lock() = 0;
    virtual const unsigned char* lockConst() = 0;
    virtual void unlock() = 0;
    virtual void unlockConst() = 0;
};

class Image : public IImage {
public:
    // Owning: rows packed (pitch = width × bytes per pixel), contents undefined.
    Image(int width, int height, PixelFormat format);
    // Over a given buffer, shared with the caller.
    Image(int width, int height, PixelFormat format, int pitch, std::shared_ptr<unsigned char> pixels);

    int getWidth() const override { return width; }
    int getHeight() const override { return height; }
    PixelFormat getFormat() const override { return format; }
    int getPitch() const override { return pitch; }
    unsigned char* lock() override { return pixels.get(); }
    const unsigned char* lockConst() override { return pixels.get(); }
    void unlock() override {}
    void unlockConst() override {}

private:
    int width;
    int height;
    PixelFormat format;
    int pitch;
    std::shared_ptr<unsigned char> pixels;
};

class ImageLock {
public:
    explicit ImageLock(IImage* lockedImage) : image(lockedImage), data(lockedImage != nullptr ? lockedImage->lock() : nullptr) {}
    ~ImageLock() {
        if (image != nullptr) image->unlock();
    }
    ImageLock(const ImageLock&) = delete;
    ImageLock& operator=(const ImageLock&) = delete;

    IImage* image;
    unsigned char* data;
};

class ImageConstLock {
public:
    explicit ImageConstLock(IImage* lockedImage) : image(lockedImage), data(lockedImage != nullptr ? lockedImage->lockConst() : nullptr) {}
    ~ImageConstLock() {
        if (image != nullptr) image->unlockConst();
    }
    ImageConstLock(const ImageConstLock&) = delete;
    ImageConstLock& operator=(const ImageConstLock&) = delete;

    IImage* image;
    const unsigned char* data;
};

}  // namespace tavrin
