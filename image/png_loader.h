// Row-by-row image decoding, and the PNG decoder built on libpng.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/stream.h"
#include "image/image.h"

namespace tavrin {

class IImageLoader {
public:
    virtual ~IImageLoader() = default;
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    virtual PixelFormat getFormat() const = 0;
    virtual int getPitch() const = 0;

    // Decodes the next row (top to bottom, one per call) into row; returns getPitch().
    size_t load(void* row, size_t size) { return loadImpl(row, size); }

protected:
    virtual size_t loadImpl(void* row, size_t size) = 0;
};

// Brings every PNG colour type into Gray8, GrayAlpha16, Bgr24 or Bgra32.
class PngLoader : public IImageLoader {
public:
    // Largest width and height accepted: the scaled-image kernels address
    // source pixels in 16.16 fixed point.
    static constexpr int kMaxDimension = 65535;
    // Deflate turns one byte into at most 1032.
    static constexpr uint64_t kMaxInflateRatio = 1032;

    explicit PngLoader(std::shared_ptr<ISequentialStreamReader> source);
    ~PngLoader() override;
    PngLoader(const PngLoader&) = delete;
    PngLoader& operator=(const PngLoader&) = delete;

    int getWidth() const override { return width; }
    int getHeight() const override { return height; }
    PixelFormat getFormat() const override { return format; }
    int getPitch() const override { return width * bytesPerPixel(format); }

    static void readProc(png_structp png, png_bytep data, png_size_t length);

protected:
    size_t loadImpl(void* row, size_t size) override;

private:
    // The parts that run under libpng's jump buffer. They hold no object with
    // a destructor, so a jump back into them skips no cleanup.
    bool readHeader();
    // Asks for the target format and lets libpng size its rows.
    bool setUpRows();
    bool readRow(png_bytep row);
    bool readWholeImage(png_bytepp rows);
    // False when the stream can tell its length and the pixels promised
    // cannot come out of the bytes left in it.
    bool streamCanHoldPixels();

    void destroyStructs();

    std::shared_ptr<ISequentialStreamReader> stream;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;
    int width = 0;
    int height = 0;
    PixelFormat format = Gray8;
    // The file's own pixel data in bytes, before any expansion.
    uint64_t storedBytes = 0;

    // Interlaced files only: the passes are merged into this picture on the
    // first row request, which then hands out its rows.
    bool interlaced = false;
    std::vector<unsigned char> picture;
    int nextRow = 0;
};

}  // namespace tavrin
