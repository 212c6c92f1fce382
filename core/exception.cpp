/*
 * Builds exception messages and throws them. formatMessage renders a printf-style format into a
 * stack buffer and returns a heap copy of exactly the used length. The throw helpers hand that
 * text to an Exception subclass. Each Exception keeps a shared pointer to the formatted array plus
 * its own strdup copy, which is what what() returns. Copies share the array but each owns its
 * duplicate, so destroying one copy never frees text another still returns.
 */
#include "core/exception.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavrin {

namespace {
constexpr size_t kBufferSize = 2048;
constexpr const char* kUnknown = "Unknown exception";
}  // namespace

std::shared_ptr<char[]> formatMessage(const char* format, ...) {
    char buffer[kBufferSize];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the full text would have had, not what fit: a 3000-character
    // message gives written = 3000 while buffer holds only 2047 characters and the terminator.
    const int written = std::vsnprintf(buffer, kBufferSize, format, args);
    va_end(args);
    // Keep within the buffer whatever happens: a failed format gives an empty
    // text, a long one is cut to 2047 characters.
    size_t count;
    if (written < 0) {
        count = 0;
        buffer[0] = '\0';
    } else {
        count = static_cast<size_t>(written) < kBufferSize ? static_cast<size_t>(written) : kBufferSize - 1;
    }
    std::shared_ptr<char[]> text(new char[count + 1]);
    std::memcpy(text.get(), buffer, count);
    text[count] = '\0';
    return text;
}

Exception::Exception(std::shared_ptr<char[]> text) : message(std::move(text)) {
    copyText(message.get());
}

Exception::Exception(const Exception& other) : std::exception(other), message(other.message) {
    copyText(other.text_);
}

Exception& Exception::operator=(const Exception& other) {
    if (this != &other) {
        std::free(text_);
        text_ = nullptr;
        message = other.message;
        copyText(other.text_);
    }
    return *this;
}

Exception::~Exception() {
    message.reset();
    std::free(text_);
}

void Exception::copyText(const char* text) noexcept {
    text_ = text != nullptr ? strdup(text) : nullptr;
}

// When strdup failed or the text was null, text_ stays null, and callers still get a readable
// fallback instead of a null pointer.
const char* Exception::what() const noexcept { return text_ != nullptr ? text_ : kUnknown; }

void throwWin32(uint32_t error, const char* format, const char* thrower) {
    auto text = formatMessage(format, thrower);
    throw Win32Exception(error, std::move(text));
}

void throwCom(int32_t hr, const char* format, const char* thrower) {
    auto text = formatMessage(format, thrower);
    throw ComException(hr, std::move(text));
}

void throwIo(const char* format, const char* thrower) {
    throw IoException(formatMessage(format, thrower));
}

void throwOutOfMemory(const char* thrower) { throw Exception(formatMessage(kOutOfMemory, thrower)); }

void throwInterrupted(const char* thrower) {
    throw InterruptedException(formatMessage(kThreadInterrupted, thrower));
}

}  // namespace tavrin
