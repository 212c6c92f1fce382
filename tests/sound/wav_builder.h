// Small builders of RIFF/WAVE files in memory, and a stream over bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/stream.h"

namespace tavrin::test {

using Bytes = std::vector<uint8_t>;

inline void putU16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void putU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void putId(Bytes& out, const char* id) { out.insert(out.end(), id, id + 4); }

// One chunk; its declared size is the body's unless given.
struct Chunk {
    std::string id;
    Bytes body;
    std::optional<uint32_t> declaredSize;
};

// "RIFF", size, form, then the chunks, each padded to an even length (no pad
// after a last chunk whose body is cut short on purpose: declaredSize given).
inline Bytes riffFile(const std::vector<Chunk>& chunks, const char* form = "WAVE", const char* riffId = "RIFF") {
    Bytes contents;
    putId(contents, form);
    for (const Chunk& chunk : chunks) {
        putId(contents, chunk.id.c_str());
        putU32(contents, chunk.declaredSize.value_or(static_cast<uint32_t>(chunk.body.size())));
        contents.insert(contents.end(), chunk.body.begin(), chunk.body.end());
        if (!chunk.declaredSize && chunk.body.size() % 2 == 1) contents.push_back(0);
    }
    Bytes file;
    putId(file, riffId);
    putU32(file, static_cast<uint32_t>(contents.size()));
    file.insert(file.end(), contents.begin(), contents.end());
    return file;
}

// The 16 bytes every "fmt " chunk starts with.
inline Bytes formatHead(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                        std::optional<uint16_t> blockAlign = {}) {
    const uint16_t align = blockAlign.value_or(static_cast<uint16_t>(channels * (bits / 8)));
    Bytes out;
    putU16(out, tag);
    putU16(out, channels);
    putU32(out, rate);
    putU32(out, rate * align);
    putU16(out, align);
    putU16(out, bits);
    return out;
}

inline Bytes pcmFormat(uint16_t channels = 1, uint32_t rate = 44100, uint16_t bits = 16) {
    return formatHead(1, channels, rate, bits);
}

// Tag 0xFFFE with cbSize 22: valid bits, channel mask, sub-format GUID.
inline Bytes extensibleFormat(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t subTag,
                              uint16_t validBits = 0) {
    Bytes out = formatHead(0xFFFE, channels, rate, bits);
    putU16(out, 22);
    putU16(out, validBits != 0 ? validBits : bits);
    putU32(out, channels == 2 ? 3u : 4u);
    putU32(out, subTag);
    putU16(out, 0x0000);
    putU16(out, 0x0010);
    const uint8_t tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    out.insert(out.end(), tail, tail + 8);
    return out;
}

inline Bytes counting(size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 7 + 3);
    return out;
}

// A PCM file with the given format body and data.
inline Bytes wavFile(const Bytes& format, const Bytes& data) {
    return riffFile({{"fmt ", format, {}}, {"data", data, {}}});
}

// A WAV whose data chunk declares declared bytes and holds only present.
inline Bytes cutShortWav(uint32_t declared, size_t present) {
    return riffFile({{"fmt ", pcmFormat(), {}}, {"data", counting(present), declared}});
}

// An IStreamReader over bytes; its length may be made to lie.
class MemoryStream : public IStreamReader {
public:
    explicit MemoryStream(Bytes data, std::optional<int64_t> length = {})
        : bytes(std::move(data)), claimedLength(length) {}

    Bytes bytes;
    std::optional<int64_t> claimedLength;
    size_t position = 0;
    size_t bytesRead = 0;

protected:
    size_t readImpl(void* buffer, size_t count) override {
        const size_t n = std::min(count, bytes.size() - position);
        if (n > 0) std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        bytesRead += n;
        return n;
    }
    size_t skipImpl(size_t count) override {
        const size_t n = std::min(count, bytes.size() - position);
        position += n;
        return n;
    }
    bool isEofImpl() override { return position == bytes.size(); }
    void seekImpl(int64_t offset, SeekOrigin origin) override {
        const int64_t base = origin == Begin ? 0 : origin == Current ? static_cast<int64_t>(position)
                                                                     : static_cast<int64_t>(bytes.size());
        position = static_cast<size_t>(std::clamp<int64_t>(base + offset, 0, static_cast<int64_t>(bytes.size())));
    }
    int64_t getCursorImpl() override { return static_cast<int64_t>(position); }
    int64_t getLengthImpl() override { return claimedLength.value_or(static_cast<int64_t>(bytes.size())); }
};

}  // namespace tavrin::test
