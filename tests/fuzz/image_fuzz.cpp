// Fuzzes the image path of the application: a file stream read by the PNG
// loader into an owning image, one locked row at a time.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "image/image.h"
#include "image/png_loader.h"

namespace {

// Deflate expands at most 1032-fold and a pixel grows at most 32-fold on its
// way into an image (one bit of a palette file becomes four bytes of Bgra32),
// so no honest file of n bytes needs a buffer above 32 × 1032 × n. The
// decoder's own fixed state (zlib's window and tables, libpng's structures)
// comes on top.
constexpr size_t kMaxInflateRatio = 1032;
constexpr size_t kMaxPixelGrowth = 32;
constexpr size_t kDecoderState = 64 * 1024;

// Step for step what the application's image loading does with a file.
void loadImage(const uint8_t* data, size_t size) {
    std::shared_ptr<tavrin::ISequentialStreamReader> stream = std::make_shared<tavrin::fuzz::InputStream>(data, size);
    auto loader = std::make_unique<tavrin::PngLoader>(stream);
    auto image = std::make_shared<tavrin::Image>(loader->getWidth(), loader->getHeight(), loader->getFormat());
    const int rows = loader->getHeight();
    const size_t pitch = static_cast<size_t>(image->getPitch());
    for (int r = 0; r < rows; ++r) {
        tavrin::ImageLock lock(image.get());
        loader->load(lock.data + static_cast<size_t>(r) * pitch, pitch);
    }
}

// Recomputes the checksum of every whole chunk after the signature, so that
// mutations reach the decoder instead of ending at libpng's CRC test.
void fixChecksums(uint8_t* data, size_t size) {
    size_t at = 8;
    while (at + 12 <= size) {
        const size_t length = (size_t{data[at]} << 24) | (size_t{data[at + 1]} << 16) | (size_t{data[at + 2]} << 8) |
                              size_t{data[at + 3]};
        if (length > size - at - 12) break;
        const uLong crc = crc32(crc32(0L, nullptr, 0), data + at + 4, static_cast<uInt>(length + 4));
        for (int i = 0; i < 4; ++i) data[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

// Most mutants get valid checksums; one in eight keeps whatever it has, so
// the checksum failures stay covered too.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (seed % 8 != 0) fixChecksums(data, size);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tavrin::fuzz::AllocationWatch watch(kMaxPixelGrowth * kMaxInflateRatio * size + kDecoderState);
    tavrin::fuzz::expectCleanRefusal([&] { loadImage(data, size); });
    return 0;
}
