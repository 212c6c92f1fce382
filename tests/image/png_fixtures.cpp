/*
 * Builds the inputs for the PNG tests and reads results back. writePng packs rows of samples and
 * encodes them in memory with libpng's writer; forgeSize rewrites the header's dimensions along
 * with its CRC; MemoryStream hands the bytes to a loader and can fail on purpose. decode then
 * loads a file row by row the way the application does, and pixelBytes strips the pitch padding so
 * that results compare byte for byte.
 */
#include "png_fixtures.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "image/png_loader.h"

namespace tavrin::testing {

size_t MemoryStream::readImpl(void* buffer, size_t count) {
    // The check uses position plus the requested count, so one large read that would cross
    // failAfter throws whole, before any byte is copied.
    if (position + count > limit) throw std::runtime_error("stream failed");
    // At the end of the data a read returns fewer bytes instead of failing.
    const size_t n = std::min(count, bytes.size() - position);
    if (n != 0) std::memcpy(buffer, bytes.data() + position, n);
    position += n;
    return n;
}

size_t MemoryStream::skipImpl(size_t count) {
    // Skips never fail; they are only clamped to the bytes that are left.
    const size_t n = std::min(count, bytes.size() - position);
    position += n;
    return n;
}

std::shared_ptr<ISequentialStreamReader> memoryStream(Bytes data, size_t failAfter) {
    return std::make_shared<MemoryStream>(std::move(data), failAfter);
}

// Grey and palette files have one sample per pixel: a level or an index.
int channelsOf(int colorType) {
    switch (colorType) {
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;
    }
}

namespace {

void appendToBytes(png_structp png, png_bytep data, png_size_t length) {
    // libpng's write callback; the io pointer that encode sets is the output vector.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void noFlush(png_structp) {}

Bytes packRow(const PngSpec& spec, const std::vector<uint16_t>& samples) {
    Bytes row;
    if (spec.bitDepth < 8) {
        const int perByte = 8 / spec.bitDepth;
        row.assign((samples.size() + perByte - 1) / perByte, 0);
        for (size_t i = 0; i < samples.size(); ++i) {
            const int shift = 8 - spec.bitDepth * (static_cast<int>(i % perByte) + 1);
            // Samples are packed most significant bits first. At depth 2 a byte holds four samples
            // at shifts 6, 4, 2 and 0, and 13 samples need (13 + 3) / 4 = 4 bytes, the last one
            // partly filled.
            row[i / perByte] |= static_cast<uint8_t>(samples[i] << shift);
        }
    } else {
        for (uint16_t s : samples) {
            // Sixteen-bit samples are written high byte first, as PNG stores them.
            if (spec.bitDepth == 16) row.push_back(static_cast<uint8_t>(s >> 8));
            row.push_back(static_cast<uint8_t>(s));
        }
    }
    return row;
}

// Runs under libpng's jump buffer, so it keeps no objects of its own.
bool encode(png_structp png, png_infop info, const PngSpec& spec, Bytes* out, png_bytepp rows) {
    // Any libpng error longjmps back to this setjmp and returns false. This frame stays alive for
    // the whole write, which the jump requires.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, appendToBytes, noFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height),
                 spec.bitDepth, spec.colorType, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) {
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    }
    // A palette's alpha list and a single transparent colour both live in tRNS, so only one is
    // written, and the palette list wins.
    if (!spec.paletteAlpha.empty()) {
        png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()), nullptr);
    } else if (spec.hasTransparentColor) {
        png_set_tRNS(png, info, nullptr, 0, &spec.transparentColor);
    }
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

Bytes writePng(const PngSpec& spec, const std::vector<std::vector<uint16_t>>& rows) {
    std::vector<Bytes> packed;
    for (const auto& row : rows) packed.push_back(packRow(spec, row));
    std::vector<png_bytep> pointers;
    // Row pointers are taken only once packed has stopped growing.
    for (auto& row : packed) pointers.push_back(row.data());
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool ok = png != nullptr && info != nullptr && encode(png, info, spec, &out, pointers.data());
    // Destroying runs whether creation failed or encoding jumped out, and it runs before the
    // throw, so libpng's structures are always released.
    png_destroy_write_struct(&png, &info);
    if (!ok) throw std::runtime_error("writing a test PNG failed");
    return out;
}

Bytes forgeSize(Bytes png, uint32_t width, uint32_t height) {
    // Signature (8), then IHDR: length (4), type (4), width (4), height (4), ..., CRC over type and data.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put32(16, width);
    put32(20, height);
    // Width goes at 16 and height at 20. The CRC covers the chunk type and its 13 data bytes, 17
    // bytes from offset 12, and is stored at 12 + 17 = 29.
    put32(29, static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), png.data() + 12, 17)));
    return png;
}

std::shared_ptr<Image> decode(std::shared_ptr<ISequentialStreamReader> stream) {
    PngLoader loader(std::move(stream));
    auto image = std::make_shared<Image>(loader.getWidth(), loader.getHeight(), loader.getFormat());
    for (int y = 0; y < image->getHeight(); ++y) {
        ImageLock lock(image.get());
        // The image is locked afresh for each row, and the loader gets that row's start and the
        // image's pitch as the room it may fill.
        loader.load(lock.data + static_cast<size_t>(y) * image->getPitch(), static_cast<size_t>(image->getPitch()));
    }
    return image;
}

Bytes pixelBytes(Image& image) {
    ImageConstLock lock(&image);
    // Only width × bytes per pixel is copied from each row, so the result depends on the pixels
    // alone and not on pitch padding.
    const size_t rowBytes = static_cast<size_t>(image.getWidth()) * bytesPerPixel(image.getFormat());
    Bytes out;
    for (int y = 0; y < image.getHeight(); ++y) {
        const uint8_t* row = lock.data + static_cast<size_t>(y) * image.getPitch();
        out.insert(out.end(), row, row + rowBytes);
    }
    return out;
}

}  // namespace tavrin::testing
