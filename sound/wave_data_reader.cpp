/*
 * Parses an in-memory RIFF/WAVE file through mmio. The constructor must finish first: it checks
 * the RIFF header, copies the format into formatBytes, and leaves the file positioned at the start
 * of the data chunk. After that, dataChunk.cksize counts the bytes still unread. readImpl copies
 * bytes straight out of mmio's buffer and lowers that count, bytesInBuffer is capped by it, and
 * isEofImpl tests it for zero. format points into formatBytes, so it is valid only while the
 * reader lives.
 */
#include "sound/wave_data_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/exception.h"

namespace tavrin {

namespace {

constexpr size_t kFormatHeadSize = 16;  // the "fmt " fields up to wBitsPerSample
// The size of each piece skipImpl reads into its stack buffer.
constexpr size_t kSkipChunk = 2048;

void closeFile(HMMIO file) {
    // A shared_ptr calls its deleter even for a null handle, so this check skips mmioClose when
    // the open failed.
    if (file != nullptr) mmioClose(file, 0);
}

}  // namespace

WaveDataReader::WaveDataReader(const void* data, size_t size) {
    constexpr const char* kThrower = "tavrin::WaveDataReader::WaveDataReader";
    // mmio counts a memory file's size in a LONG.
    if (size > 0x7FFFFFFF) throwIo(kInvalidFileFormat, kThrower);

    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = static_cast<char*>(const_cast<void*>(data));  // opened for reading only
    info.cchBuffer = static_cast<LONG>(size);
    handle = std::shared_ptr<HMMIO__>(mmioOpenW(nullptr, &info, MMIO_ALLOCBUF | MMIO_READ), closeFile);
    HMMIO file = handle.get();
    if (file == nullptr) throwIo(kInvalidFileFormat, kThrower);

    MMCKINFO riff{};
    if (mmioDescend(file, &riff, nullptr, 0) != MMSYSERR_NOERROR) throwIo(kInvalidFileFormat, kThrower);
    // A descend with no parent finds the outermost chunk, which must be RIFF with form type WAVE.
    if (riff.ckid != FOURCC_RIFF || riff.fccType != mmioFOURCC('W', 'A', 'V', 'E')) {
        throwIo(kInvalidFileFormat, kThrower);
    }

    MMCKINFO fmt{};
    fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
    if (mmioDescend(file, &fmt, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) throwIo(kInvalidFileFormat, kThrower);
    // All 16 head bytes must be present in the chunk before they are read.
    if (fmt.cksize < kFormatHeadSize) throwIo(kInvalidFileFormat, kThrower);
    unsigned char head[kFormatHeadSize];
    if (mmioRead(file, reinterpret_cast<char*>(head), kFormatHeadSize) != static_cast<LONG>(kFormatHeadSize)) {
        throwIo(kInvalidFileFormat, kThrower);
    }
    WORD tag;
    // memcpy reads the tag without relying on how head is aligned.
    std::memcpy(&tag, head, sizeof tag);
    if (tag == WAVE_FORMAT_PCM) {
        // cbSize stays 0 even when the chunk carries one.
        formatBytes.assign(sizeof(WAVEFORMATEX), 0);
        std::memcpy(formatBytes.data(), head, kFormatHeadSize);
    } else {
        // cbSize and the extra bytes are read whatever the chunk declares.
        WORD extra;
        if (mmioRead(file, reinterpret_cast<char*>(&extra), sizeof extra) != static_cast<LONG>(sizeof extra)) {
            throwIo(kInvalidFileFormat, kThrower);
        }
        // cbSize is whatever the file says: refused before the record is
        // sized when the file does not hold that many more bytes.
        MMIOINFO view;
        if (mmioGetInfo(file, &view, 0) != MMSYSERR_NOERROR) throwIo(kInvalidFileFormat, kThrower);
        // Compares the bytes still in mmio's buffer with the declared extra count. For example, an
        // extra of 22 with 10 bytes left throws.
        const bool present = view.pchEndRead - view.pchNext >= static_cast<std::ptrdiff_t>(extra);
        // mmioSetInfo runs before the check, so the buffer state is handed back before any throw
        // or further mmioRead.
        if (mmioSetInfo(file, &view, 0) != MMSYSERR_NOERROR || !present) throwIo(kInvalidFileFormat, kThrower);
        formatBytes.assign(sizeof(WAVEFORMATEX) + extra, 0);
        std::memcpy(formatBytes.data(), head, kFormatHeadSize);
        // cbSize follows the 16 head bytes, and the extra bytes go right after the full
        // WAVEFORMATEX.
        std::memcpy(formatBytes.data() + kFormatHeadSize, &extra, sizeof extra);
        if (extra > 0 && mmioRead(file, reinterpret_cast<char*>(formatBytes.data() + sizeof(WAVEFORMATEX)), extra) !=
                             static_cast<LONG>(extra)) {
            throwIo(kInvalidFileFormat, kThrower);
        }
    }
    format = reinterpret_cast<const WAVEFORMATEX*>(formatBytes.data());
    // Ascending moves past the whole fmt chunk, skipping any bytes that were not read.
    if (mmioAscend(file, &fmt, 0) != MMSYSERR_NOERROR) throwIo(kInvalidFileFormat, kThrower);

    // Searched from the end of "fmt ": a "data" chunk before it is not found.
    dataChunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    if (mmioDescend(file, &dataChunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) {
        throwIo(kInvalidFileFormat, kThrower);
    }
    // dataSize keeps the declared size, while dataChunk.cksize is counted down by later reads.
    dataSize = dataChunk.cksize;
}

WaveDataReader::~WaveDataReader() = default;

size_t WaveDataReader::bytesInBuffer() {
    MMIOINFO info;
    if (mmioGetInfo(handle.get(), &info, 0) != MMSYSERR_NOERROR) {
        throwIo(kInvalidFileFormat, "tavrin::WaveDataReader::bytesInBuffer");
    }
    const size_t present = static_cast<size_t>(info.pchEndRead - info.pchNext);
    // For example, a chunk that declares 1000 bytes with only 600 in the buffer returns 600, which
    // NullSound then refuses.
    return std::min<size_t>(present, dataChunk.cksize);
}

size_t WaveDataReader::readImpl(void* buffer, size_t count) {
    constexpr const char* kThrower = "tavrin::WaveDataReader::readImpl";
    // A null buffer or zero count reads nothing and leaves the position alone.
    if (buffer == nullptr || count == 0) return 0;
    HMMIO file = handle.get();
    MMIOINFO info;
    if (mmioGetInfo(file, &info, 0) != MMSYSERR_NOERROR) throwIo(kInvalidFileFormat, kThrower);
    // Never past the declared end of the data chunk.
    const size_t n = std::min<size_t>(count, dataChunk.cksize);
    auto* out = static_cast<unsigned char*>(buffer);
    for (size_t i = 0; i < n; ++i) {
        if (info.pchNext == info.pchEndRead) {
            // The buffer holds fewer bytes than the chunk declares.
            if (mmioAdvance(file, &info, MMIO_READ) != MMSYSERR_NOERROR || info.pchNext == info.pchEndRead) {
                throwIo(kInvalidFileFormat, kThrower);
            }
        }
        out[i] = static_cast<unsigned char>(*info.pchNext++);
    }
    // Writes back the moved pchNext, so the next mmio call sees the new position.
    if (mmioSetInfo(file, &info, 0) != MMSYSERR_NOERROR) throwIo(kInvalidFileFormat, kThrower);
    // For example, with cksize 100, a request for 150 reads 100, leaves cksize at 0, and isEofImpl
    // then reports true.
    dataChunk.cksize -= static_cast<DWORD>(n);
    return n;
}

size_t WaveDataReader::skipImpl(size_t count) {
    if (count == 0) return 0;
    unsigned char scratch[kSkipChunk];
    size_t total = 0;
    while (total < count) {
        // For example, count 5000 with 3000 bytes left reads 2048 and then 952 of a 2048 request;
        // the chunk is then exhausted, so 3000 is returned.
        const size_t chunk = std::min(count - total, kSkipChunk);
        const size_t got = readImpl(scratch, chunk);
        total += got;
        if (got != chunk) {
            if (isEofImpl()) return total;
            throwIo(kInvalidFileFormat, "tavrin::WaveDataReader::skipImpl");
        }
    }
    return total;
}

// True once every declared data byte has been read or skipped.
bool WaveDataReader::isEofImpl() { return dataChunk.cksize == 0; }

}  // namespace tavrin
