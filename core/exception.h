// The exception family every subsystem throws, and the one message formatter.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>

namespace tavrin {

// Formats `format` (one %s for the thrower's qualified name) into a 2048-byte
// buffer and returns the text in a new array of exactly its length plus one.
std::shared_ptr<char[]> formatMessage(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

class Exception : public std::exception {
public:
    explicit Exception(std::shared_ptr<char[]> text);
    Exception(const Exception& other);
    Exception& operator=(const Exception& other);
    ~Exception() override;

    // Our own copy of the text, made at construction: the standard base keeps none here.
    const char* what() const noexcept override;

    // The formatter's text, shared by every copy of the exception.
    std::shared_ptr<char[]> message;

private:
    void copyText(const char* text) noexcept;
    char* text_ = nullptr;
};

class Win32Exception : public Exception {
public:
    Win32Exception(uint32_t errorCode, std::shared_ptr<char[]> text)
        : Exception(std::move(text)), error(errorCode) {}
    uint32_t error;
};

class ComException : public Exception {
public:
    ComException(int32_t result, std::shared_ptr<char[]> text)
        : Exception(std::move(text)), hr(result) {}
    int32_t hr;
};

class IoException : public Exception {
public:
    explicit IoException(std::shared_ptr<char[]> text) : Exception(std::move(text)) {}
};

class InterruptedException : public Exception {
public:
    explicit InterruptedException(std::shared_ptr<char[]> text) : Exception(std::move(text)) {}
};

// The throw idiom. The Win32 code is passed in: callers read GetLastError()
// right after the failing call, before formatting can overwrite it.
[[noreturn]] void throwWin32(uint32_t error, const char* format, const char* thrower);
[[noreturn]] void throwCom(int32_t hr, const char* format, const char* thrower);
[[noreturn]] void throwIo(const char* format, const char* thrower);
[[noreturn]] void throwOutOfMemory(const char* thrower);
[[noreturn]] void throwInterrupted(const char* thrower);

// The catalogue's formats.
inline constexpr const char* kInvalidFileFormat = "Invalid file format in %s method.";
inline constexpr const char* kInvalidSeekPosition = "Invalid seek position in %s method.";
inline constexpr const char* kOutOfMemory = "Out of memory in %s method.";
inline constexpr const char* kThreadInterrupted = "Thread interupted in %s method.";

}  // namespace tavrin
