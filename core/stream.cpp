/*
 * Reads a file through the Win32 handle calls behind the stream interfaces. The constructor opens
 * an existing file for reading with read sharing. Each Impl method maps to one or two kernel calls
 * and turns any failure into a Win32Exception carrying the error read straight after the call. The
 * cursor is the handle's own file pointer, so reads, skips, seeks and end-of-file tests all move
 * or query the same position.
 */
#include "core/stream.h"

#include <limits>

#include "core/exception.h"

namespace tavrin {

FileStreamReader::FileStreamReader(const char* fileName) : file(INVALID_HANDLE_VALUE) {
    file = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        throwWin32(error, "CreateFileA API failed in %s method.", "tavrin::FileStreamReader::FileStreamReader");
    }
}

FileStreamReader::~FileStreamReader() { CloseHandle(file); }

size_t FileStreamReader::readImpl(void* buffer, size_t count) {
    size_t total = 0;
    size_t remaining = count;
    if (count == 0) return 0;
    for (;;) {
        // ReadFile takes a 32-bit count, so a larger request is read in chunks of at most
        // 4294967295 bytes; a 5 GiB request on a 64-bit build reads 4294967295 bytes, then the
        // remaining 1073741825.
        DWORD chunk = remaining > std::numeric_limits<DWORD>::max()
                          ? std::numeric_limits<DWORD>::max()
                          : static_cast<DWORD>(remaining);
        DWORD numberRead = 0;
        if (!ReadFile(file, static_cast<unsigned char*>(buffer) + total, chunk, &numberRead, nullptr)) {
            const DWORD error = GetLastError();
            throwWin32(error, "ReadFile API failed in %s method.", "tavrin::FileStreamReader::readImpl");
        }
        total += numberRead;
        // A successful zero-byte read means end of file. Stopping here, and also when the cursor
        // reaches the length, lets a short file return fewer bytes than asked instead of looping.
        if (numberRead == 0) break;
        if (isEofImpl()) break;
        remaining -= numberRead;
        if (remaining == 0) break;
    }
    return total;
}

size_t FileStreamReader::skipImpl(size_t count) {
    // A count that does not fit a signed offset would seek backwards.
    if (static_cast<uint64_t>(count) > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        throwIo(kInvalidSeekPosition, "tavrin::FileStreamReader::skipImpl");
    const int64_t before = getCursorImpl();
    seekImpl(static_cast<int64_t>(static_cast<uint64_t>(count)), Current);
    const int64_t after = getCursorImpl();
    if (after < before) throwIo(kInvalidSeekPosition, "tavrin::FileStreamReader::skipImpl");
    // Reports the distance the file pointer actually moved, measured before and after the seek.
    return static_cast<size_t>(after - before);
}

bool FileStreamReader::isEofImpl() { return getCursorImpl() == getLengthImpl(); }

void FileStreamReader::seekImpl(int64_t offset, SeekOrigin origin) {
    DWORD method;
    switch (origin) {
        case Begin: method = FILE_BEGIN; break;
        case End: method = FILE_END; break;
        default: method = FILE_CURRENT; break;
    }
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(file, distance, nullptr, method)) {
        const DWORD error = GetLastError();
        throwWin32(error, "SetFilePointer API failed in %s method.", "tavrin::FileStreamReader::seekImpl");
    }
}

int64_t FileStreamReader::getCursorImpl() {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    LARGE_INTEGER position;
    position.QuadPart = 0;
    if (!SetFilePointerEx(file, zero, &position, FILE_CURRENT)) {
        const DWORD error = GetLastError();
        throwWin32(error, "SetFilePointer API failed in %s method.", "tavrin::FileStreamReader::getCursorImpl");
    }
    return position.QuadPart;
}

int64_t FileStreamReader::getLengthImpl() {
    LARGE_INTEGER size;
    size.QuadPart = 0;
    if (!GetFileSizeEx(file, &size)) {
        const DWORD error = GetLastError();
        throwWin32(error, "GetFileSizeEx API failed in %s method.", "tavrin::FileStreamReader::getLengthImpl");
    }
    return size.QuadPart;
}

}  // namespace tavrin
