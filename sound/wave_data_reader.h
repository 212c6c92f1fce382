// Reads a RIFF/WAVE file held in memory: its format record, then the bytes of
// its data chunk as a forward-only stream. The file is not copied: the
// caller's buffer must outlive the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/stream.h"
#include "platform/mmio.h"
#include "platform/mmreg.h"

namespace tavrin {

class WaveDataReader : public ISequentialStreamReader {
public:
    // Throws IoException for anything but a RIFF/WAVE file with a "fmt " chunk
    // of at least 16 bytes and a "data" chunk after it.
    WaveDataReader(const void* data, size_t size);
    ~WaveDataReader() override;
    WaveDataReader(const WaveDataReader&) = delete;
    WaveDataReader& operator=(const WaveDataReader&) = delete;

    // Of the data chunk's bytes not yet read, how many the buffer really holds:
    // fewer than remain of the declared size when the file is cut short.
    size_t bytesInBuffer();

    // The format record: 18 bytes for PCM, 18 + cbSize for any other tag;
    // points into formatBytes.
    const WAVEFORMATEX* format = nullptr;
    // The data chunk's size as found.
    uint32_t dataSize = 0;

protected:
    size_t readImpl(void* buffer, size_t count) override;
    size_t skipImpl(size_t count) override;
    // True once the data chunk has been read to its declared end.
    bool isEofImpl() override;

private:
    // The open memory file; closed by its deleter.
    std::shared_ptr<HMMIO__> handle;
    std::vector<unsigned char> formatBytes;
    // Its size counts down with every read: the bytes remaining.
    MMCKINFO dataChunk{};
};

}  // namespace tavrin
