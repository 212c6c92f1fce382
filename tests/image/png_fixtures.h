// PNG files written in memory with libpng's writer, and streams over bytes.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/stream.h"
#include "image/image.h"

namespace tavrin::testing {

using Bytes = std::vector<uint8_t>;

// Reads a byte vector; optionally fails with a standard exception once
// `failAfter` bytes have been handed out.
class MemoryStream : public ISequentialStreamReader {
public:
    explicit MemoryStream(Bytes data, size_t failAfter = SIZE_MAX) : bytes(std::move(data)), limit(failAfter) {}

protected:
    size_t readImpl(void* buffer, size_t count) override;
    size_t skipImpl(size_t count) override;
    bool isEofImpl() override { return position == bytes.size(); }

private:
    Bytes bytes;
    size_t limit;
    size_t position = 0;
};

std::shared_ptr<ISequentialStreamReader> memoryStream(Bytes data, size_t failAfter = SIZE_MAX);

// What to write. Samples are in the file's own bit depth; rows hold
// width × channels samples.
struct PngSpec {
    int width = 1;
    int height = 1;
    int colorType = PNG_COLOR_TYPE_GRAY;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;  // tRNS of a palette file
    bool hasTransparentColor = false;   // tRNS of a grey or RGB file
    png_color_16 transparentColor{};
};

int channelsOf(int colorType);

// Packs the samples (MSB first below 8 bits, big-endian at 16) and encodes.
Bytes writePng(const PngSpec& spec, const std::vector<std::vector<uint16_t>>& rows);

// Replaces the header's width and height and fixes the header's CRC.
Bytes forgeSize(Bytes png, uint32_t width, uint32_t height);

// Decodes the way the application does: an owning image of the loader's
// size and format, one locked row per load.
std::shared_ptr<Image> decode(std::shared_ptr<ISequentialStreamReader> stream);

// Rows of an image without the pitch padding.
Bytes pixelBytes(Image& image);

}  // namespace tavrin::testing
