// The writing side of a differential dump program: the file itself, the
// guarded destination and source of a case, and the program's entry point.
// Both programs of a test draw the same cases from the same seed, so every
// helper here takes its random numbers in a fixed order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "differential/dump_file.h"
#include "kit/kit.h"
#if TAVRIN_SIMD
#include "kernels/probe.h"
#endif

namespace tavrin::diff {

class Writer {
public:
    explicit Writer(const char* path) : file(std::fopen(path, "wb")) {}
    ~Writer() {
        if (file) std::fclose(file);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool open() const { return file != nullptr; }
    template <class T>
    void put(const T& value) {
        ok = ok && std::fwrite(&value, sizeof value, 1, file) == 1;
    }
    void putPixels(const kit::GuardedImage& image) {
        for (int y = 0; y < image.getHeight(); ++y) {
            for (int x = 0; x < image.getWidth(); ++x) put(image.pixel32(x, y));
        }
    }
    bool close() {
        const bool closed = std::fclose(file) == 0;
        file = nullptr;
        return ok && closed;
    }

private:
    std::FILE* file;
    bool ok = true;
};

inline uint64_t hashBytes(const std::vector<unsigned char>& bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

template <class Record>
struct GeneratedCase {
    Record record{};
    std::unique_ptr<kit::GuardedImage> dest;
    std::unique_ptr<kit::GuardedImage> source;
};

// A Bgrx32 destination of random pixels for a drawn area of width × height:
// rows whose pixel count is mostly not a multiple of 4, so that rows start at
// different offsets from a 16-byte boundary, sometimes a few pixels narrower
// than the pitch, and up to two rows more than the area.
inline std::unique_ptr<kit::GuardedImage> makeDestination(kit::CaseGenerator& gen, int width, int height) {
    static constexpr int kAlignments[] = {0, 4, 8, 12};
    int rowPixels = width + gen.uniform(0, 8);
    if (rowPixels % 4 == 0 && gen.chance(75)) ++rowPixels;
    const int destWidth = std::max(1, rowPixels - (gen.chance(25) ? gen.uniform(0, 3) : 0));
    const int destHeight = height + gen.uniform(0, 2);
    kit::GuardedLayout destLayout;
    destLayout.pitch = rowPixels * 4;
    destLayout.alignment = kAlignments[gen.uniform(0, 3)];
    auto dest = std::make_unique<kit::GuardedImage>(destWidth, destHeight, Bgrx32, destLayout);
    dest->fillRandom(gen.rng());
    return dest;
}

// A source of random bytes, spare readable bytes after its last row (then the
// guard page), sometimes with padding at the end of its rows.
inline std::unique_ptr<kit::GuardedImage> makeSource(kit::CaseGenerator& gen, int width, int height, PixelFormat format,
                                                     size_t spare) {
    kit::GuardedLayout sourceLayout;
    sourceLayout.spare = spare;
    if (gen.chance(25)) sourceLayout.pitch = width * bytesPerPixel(format) + gen.uniform(1, 5);
    auto source = std::make_unique<kit::GuardedImage>(width, height, format, sourceLayout);
    source->fillRandom(gen.rng());
    return source;
}

// The destination fields of a record, from the case's images.
template <class Record>
void recordImages(GeneratedCase<Record>& c) {
    c.record.destWidth = c.dest->getWidth();
    c.record.destHeight = c.dest->getHeight();
    c.record.destPitch = c.dest->getPitch();
    c.record.destAlignment = static_cast<int32_t>(reinterpret_cast<uintptr_t>(c.dest->data()) % 16);
    c.record.sourceHash = hashBytes(c.source->bytes());
}

// Writes the case, its initial destination and the destination after each
// run; draw(i) draws run i onto the case's destination, put back to its
// initial bytes before every run.
template <class Record, class Draw>
void writeCase(Writer& out, GeneratedCase<Record>& c, const std::vector<int32_t>& families, Draw draw) {
    c.record.runCount = static_cast<int32_t>(families.size());
    out.put(c.record);
    out.putPixels(*c.dest);
    const std::vector<unsigned char> initial = c.dest->bytes();
    for (size_t i = 0; i < families.size(); ++i) {
        std::memcpy(c.dest->data(), initial.data(), initial.size());
        draw(i);
        out.put(families[i]);
        out.putPixels(*c.dest);
    }
}

// The processor probe's answer in the SIMD set; 0 in the portable one.
inline int probedSsse3() {
#if TAVRIN_SIMD
    return g_hasSsse3;
#else
    return 0;
#endif
}

// The program: writes the header and writeCases(out)'s cases to the file
// named by the only argument.
template <class WriteCases>
int dumpMain(int argc, char** argv, uint32_t magic, int32_t caseCount, WriteCases writeCases) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    const char* path = argv[1];
    Writer out(path);
    if (!out.open()) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    out.put(FileHeader{magic, TAVRIN_SIMD, probedSsse3(), caseCount});
    writeCases(out);
    if (!out.close()) {
        std::fprintf(stderr, "writing %s failed\n", path);
        return 1;
    }
    return 0;
}

}  // namespace tavrin::diff
