/*
 * Implements mmio calls for read-only memory files: HMMIO__ holds the caller's buffer, its size
 * and a cursor. mmioOpenW wraps the buffer, mmioRead copies from the cursor, mmioDescend scans
 * RIFF chunk headers from the cursor and leaves it at a match's contents, and mmioAscend moves it
 * past a chunk's padded end. mmioGetInfo and mmioAdvance show the cursor as pointers into the
 * buffer; mmioSetInfo and mmioAdvance take back a pointer the caller moved. The buffer must
 * outlive the handle, since mmioClose frees only the record.
 */
#include "platform/mmio.h"

#include <cstring>

// A memory file: the caller's bytes and a cursor that never passes their end.
struct HMMIO__ {
    // Every call that moves position checks it against size, so position never exceeds size.
    char* buffer;
    uint64_t size;
    uint64_t position;
};

namespace {

// At most one of these may be given to mmioDescend; none means the chunk at the cursor.
constexpr UINT kSearchFlags = MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST;

// memcpy allows an unaligned offset; the value is in host byte order, which on a little-endian
// host equals MAKEFOURCC of the four bytes. The caller keeps offset + 4 within the file.
FOURCC fourccAt(const HMMIO__* file, uint64_t offset) {
    FOURCC value;
    std::memcpy(&value, file->buffer + offset, sizeof value);
    return value;
}

bool matches(UINT search, const MMCKINFO& found, const MMCKINFO& wanted) {
    switch (search) {
        case MMIO_FINDCHUNK: return found.ckid == wanted.ckid;
        case MMIO_FINDRIFF: return found.ckid == FOURCC_RIFF && found.fccType == wanted.fccType;
        case MMIO_FINDLIST: return found.ckid == FOURCC_LIST && found.fccType == wanted.fccType;
        default: return true;  // no search: the chunk at the cursor
    }
}

// Takes the caller's read cursor back, if it lies inside the file.
bool takeCursor(HMMIO file, const MMIOINFO& info) {
    // A pointer equal to the end is accepted, which puts the cursor at the end of the file.
    if (info.pchNext < file->buffer || info.pchNext > file->buffer + file->size) return false;
    file->position = static_cast<uint64_t>(info.pchNext - file->buffer);
    return true;
}

// The whole file is shown as one buffer, so pchEndRead marks the end of the file itself.
void showCursor(HMMIO file, MMIOINFO& info) {
    info.pchBuffer = file->buffer;
    info.cchBuffer = static_cast<LONG>(file->size);
    info.pchNext = file->buffer + file->position;
    info.pchEndRead = file->buffer + file->size;
    info.pchEndWrite = info.pchEndRead;
    info.lBufOffset = 0;
    info.lDiskOffset = static_cast<LONG>(file->size);
}

}  // namespace

// Example: MMIO_READ | MMIO_ALLOCBUF is accepted and the extra flag ignored; MMIO_READWRITE fails
// with MMSYSERR_INVALFLAG.
HMMIO mmioOpenW(wchar_t* fileName, MMIOINFO* info, DWORD openFlags) {
    if (info == nullptr) return nullptr;  // named files are not offered
    if (fileName != nullptr || info->fccIOProc != FOURCC_MEM || info->pIOProc != nullptr) {
        info->wErrorRet = MMIOERR_CANNOTOPEN;
        return nullptr;
    }
    if ((openFlags & ~MMIO_ALLOCBUF) != MMIO_READ) {
        info->wErrorRet = MMSYSERR_INVALFLAG;
        return nullptr;
    }
    // A zero-length file with a null buffer is allowed.
    if (info->cchBuffer < 0 || (info->pchBuffer == nullptr && info->cchBuffer > 0)) {
        info->wErrorRet = MMSYSERR_INVALPARAM;
        return nullptr;
    }
    HMMIO file = new HMMIO__{info->pchBuffer, static_cast<uint64_t>(info->cchBuffer), 0};
    info->wErrorRet = MMSYSERR_NOERROR;
    info->hmmio = file;
    return file;
}

MMRESULT mmioClose(HMMIO file, UINT /*flags*/) {
    if (file == nullptr) return MMSYSERR_INVALHANDLE;
    delete file;
    return MMSYSERR_NOERROR;
}

// Returns the bytes copied, 0 at the end, -1 for bad arguments; e.g. size 10, position 8, count 5
// copies 2.
LONG mmioRead(HMMIO file, char* buffer, LONG count) {
    if (file == nullptr || count < 0 || (buffer == nullptr && count > 0)) return -1;
    uint64_t n = file->size - file->position;
    if (n > static_cast<uint64_t>(count)) n = static_cast<uint64_t>(count);
    if (n > 0) std::memcpy(buffer, file->buffer + file->position, n);
    file->position += n;
    return static_cast<LONG>(n);
}

MMRESULT mmioDescend(HMMIO file, MMCKINFO* chunk, const MMCKINFO* parent, UINT flags) {
    if (file == nullptr || chunk == nullptr) return MMSYSERR_INVALPARAM;
    const UINT search = flags & kSearchFlags;
    // Bits outside the search flags are refused; search & (search - 1) is nonzero when two bits
    // are set, e.g. 0x60 & 0x5F = 0x40.
    if (flags != search || (search & (search - 1)) != 0) return MMSYSERR_INVALFLAG;

    // The search stays inside the parent's contents and inside the file.
    uint64_t end = file->size;
    if (parent != nullptr) {
        // For a RIFF or LIST parent, dwDataOffset is the form type's offset and cksize counts it,
        // so this is the parent's end.
        const uint64_t parentEnd = uint64_t{parent->dwDataOffset} + parent->cksize;
        if (parentEnd < end) end = parentEnd;
    }
    uint64_t at = file->position;
    // Example: a 5-byte chunk with its header at 12 is followed by a header at 12 + 8 + 5 + 1 =
    // 26.
    for (;;) {
        // The whole 8-byte header must lie before end, or the search stops.
        if (at + 8 > end) return MMIOERR_CHUNKNOTFOUND;
        MMCKINFO found{};
        found.ckid = fourccAt(file, at);
        found.cksize = fourccAt(file, at + 4);
        found.dwDataOffset = static_cast<DWORD>(at + 8);
        const bool typed = found.ckid == FOURCC_RIFF || found.ckid == FOURCC_LIST;
        if (typed) {
            if (at + 12 > end) return MMIOERR_CHUNKNOTFOUND;
            found.fccType = fourccAt(file, at + 8);
        }
        if (matches(search, found, *chunk)) {
            *chunk = found;
            // The cursor lands after the form type of a RIFF or LIST chunk, while dwDataOffset
            // still points at the form type.
            file->position = at + (typed ? 12 : 8);
            return MMSYSERR_NOERROR;
        }
        // Chunks are padded to an even size.
        at += 8 + uint64_t{found.cksize} + (found.cksize & 1u);
    }
}

MMRESULT mmioAscend(HMMIO file, MMCKINFO* chunk, UINT flags) {
    if (file == nullptr || chunk == nullptr) return MMSYSERR_INVALPARAM;
    if (flags != 0) return MMSYSERR_INVALFLAG;
    // For a RIFF or LIST chunk this also lands after the whole chunk, since cksize counts the form
    // type.
    const uint64_t after = uint64_t{chunk->dwDataOffset} + chunk->cksize + (chunk->cksize & 1u);
    // A chunk running past the file fails and leaves the cursor where it was.
    if (after > file->size) return MMIOERR_CANNOTSEEK;
    file->position = after;
    return MMSYSERR_NOERROR;
}

MMRESULT mmioGetInfo(HMMIO file, MMIOINFO* info, UINT /*flags*/) {
    if (file == nullptr || info == nullptr) return MMSYSERR_INVALPARAM;
    *info = MMIOINFO{};
    // The record is cleared first, so every field not set here reads as zero.
    info->fccIOProc = FOURCC_MEM;
    info->hmmio = file;
    showCursor(file, *info);
    return MMSYSERR_NOERROR;
}

MMRESULT mmioSetInfo(HMMIO file, const MMIOINFO* info, UINT /*flags*/) {
    // Only records showing this file's buffer are taken; only pchNext is read from them.
    if (file == nullptr || info == nullptr || info->pchBuffer != file->buffer) return MMSYSERR_INVALPARAM;
    return takeCursor(file, *info) ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
}

MMRESULT mmioAdvance(HMMIO file, MMIOINFO* info, UINT flags) {
    if (file == nullptr || info == nullptr || info->pchBuffer != file->buffer) return MMSYSERR_INVALPARAM;
    // Writing is refused before any cursor change.
    if ((flags & MMIO_WRITE) != 0) return MMIOERR_CANNOTWRITE;
    if (!takeCursor(file, *info)) return MMSYSERR_INVALPARAM;
    // The whole memory file is already in view: at its end the read pointers
    // stay equal, which is how a reader sees the end of the file.
    showCursor(file, *info);
    return MMSYSERR_NOERROR;
}
