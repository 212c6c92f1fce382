// Stream interfaces and the file reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel32.h"

namespace tavrin {

enum SeekOrigin : int32_t { Begin = 0, Current = 1, End = 2 };

// The public non-virtual calls forward to protected virtual hooks, so subclasses override only the
// Impl methods and callers see only read, skip and isEof.
class ISequentialStreamReader {
public:
    virtual ~ISequentialStreamReader() = default;

    // Returns the number of bytes placed in buffer; FileStreamReader may return fewer than count
    // at end of file and throws on a failed read.
    size_t read(void* buffer, size_t count) { return readImpl(buffer, count); }
    size_t skip(size_t count) { return skipImpl(count); }
    bool isEof() { return isEofImpl(); }

protected:
    virtual size_t readImpl(void* buffer, size_t count) = 0;
    virtual size_t skipImpl(size_t count) = 0;
    virtual bool isEofImpl() = 0;
};

class ISeekable {
public:
    virtual ~ISeekable() = default;

    void seek(int64_t offset, SeekOrigin origin) { seekImpl(offset, origin); }
    int64_t getCursor() { return getCursorImpl(); }
    int64_t getLength() { return getLengthImpl(); }

protected:
    virtual void seekImpl(int64_t offset, SeekOrigin origin) = 0;
    virtual int64_t getCursorImpl() = 0;
    virtual int64_t getLengthImpl() = 0;
};

// ISeekable is a virtual base, so a class that reaches it through several interfaces still has one
// cursor and one set of seek hooks.
class IStreamReader : public ISequentialStreamReader, public virtual ISeekable {};

class FileStreamReader : public IStreamReader {
public:
    explicit FileStreamReader(const char* fileName);
    ~FileStreamReader() override;
    FileStreamReader(const FileStreamReader&) = delete;
    FileStreamReader& operator=(const FileStreamReader&) = delete;

protected:
    size_t readImpl(void* buffer, size_t count) override;
    size_t skipImpl(size_t count) override;
    bool isEofImpl() override;
    void seekImpl(int64_t offset, SeekOrigin origin) override;
    int64_t getCursorImpl() override;
    int64_t getLengthImpl() override;

private:
    HANDLE file;
};

}  // namespace tavrin
