// Fuzzes the application's image loading: the input as a file, opened by
// name, read by the PNG loader into an owning image one locked row at a time.
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/load_image.h"
#include "fuzz/fuzz_support.h"

namespace {

// Deflate expands at most 1032-fold and a pixel grows at most 32-fold on its
// way into an image (one bit of a palette file becomes four bytes of Bgra32),
// so no honest file of n bytes needs a buffer above 32 × 1032 × n. The
// decoder's own fixed state (zlib's window and tables, libpng's structures)
// comes on top.
constexpr size_t kMaxInflateRatio = 1032;
constexpr size_t kMaxPixelGrowth = 32;
constexpr size_t kDecoderState = 64 * 1024;

// The file each input is written to, for the application's own loader to
// open by name; made once, removed at exit.
std::string inputPath;

void writeInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(inputPath.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        std::perror(inputPath.c_str());
        std::abort();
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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/image_fuzz_XXXXXX";
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
        std::perror("mkstemp");
        std::abort();
    }
    close(descriptor);
    inputPath = pattern;
    std::atexit([] { std::remove(inputPath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeInput(data, size);
    tavrin::fuzz::AllocationWatch watch(kMaxPixelGrowth * kMaxInflateRatio * size + kDecoderState);
    tavrin::fuzz::expectCleanRefusal([&] { tavrin::loadImage(inputPath.c_str()); });
    return 0;
}
