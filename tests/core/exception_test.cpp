/*
 * Checks message formatting and the exception types. formatMessage fills a format into an owned
 * buffer, and exceptions report that text through what. Copies share the message, and each throw
 * helper yields a std::exception with a fixed text. A replaced global array new can be switched on
 * per thread so that every allocation sets the last error. With it, a test shows that a
 * Win32Exception keeps the error code read before its message was formatted.
 */
#include "core/exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/stream.h"
#include "core/thread.h"
#include "platform/kernel32.h"

namespace {

// While set, every array allocation of this thread changes the last error,
// as an allocator that calls into the system may. The formatter takes the
// message's text from one.
thread_local bool g_allocationsChangeLastError = false;
// Any code that differs from the 2 expected below will do, since the test must tell the two apart.
constexpr DWORD kAllocatorError = 0xBEEF;

}  // namespace

// A zero size is raised to 1 so each call gets a distinct non-null block. On failure it throws
// std::bad_alloc, as array new must.
void* operator new[](std::size_t size) {
    if (g_allocationsChangeLastError) SetLastError(kAllocatorError);
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
// Both deletes free with std::free, matching the malloc above.
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tavrin {
namespace {

TEST(ExceptionTest, FormatsThrowerIntoFormat) {
    auto text = formatMessage("CreateFileA API failed in %s method.", "tavrin::FileStreamReader::FileStreamReader");
    EXPECT_STREQ(text.get(), "CreateFileA API failed in tavrin::FileStreamReader::FileStreamReader method.");
    Exception e(text);
    EXPECT_STREQ(e.what(), text.get());
}

// This API name and thrower give a 94-character message. That is below the 2047-character cut seen
// in the next test, so the message is not truncated.
TEST(ExceptionTest, LongestSystemMessageFits) {
    auto text = formatMessage("IXAudio2SourceVoice::FlushSourceBuffers API failed in %s method.",
                              "tavrin::XAudio2Sound::rewindImpl");
    EXPECT_EQ(std::strlen(text.get()), 94u);
}

// The output keeps only the first 2047 characters plus the terminator and never writes past that.
TEST(ExceptionTest, OverlongMessageIsCutInsideTheBuffer) {
    const std::string huge(5000, 'x');
    auto text = formatMessage("%s", huge.c_str());
    EXPECT_EQ(std::strlen(text.get()), 2047u);
    EXPECT_EQ(std::string(text.get()), huge.substr(0, 2047));
}

// A copy holds the same shared message (use_count 2), but what returns the copy's own storage, so
// the copy's text outlives the original.
TEST(ExceptionTest, CopiesShareMessageButOwnTheirText) {
    auto* original = new Win32Exception(2, formatMessage("ReadFile API failed in %s method.", "a::b"));
    Win32Exception copy(*original);
    EXPECT_EQ(copy.message.get(), original->message.get());
    EXPECT_EQ(copy.message.use_count(), 2);
    EXPECT_STREQ(copy.what(), original->what());
    EXPECT_NE(copy.what(), original->what());
    EXPECT_EQ(copy.error, 2u);
    delete original;
    EXPECT_STREQ(copy.what(), "ReadFile API failed in a::b method.");
    EXPECT_EQ(copy.message.use_count(), 1);
}

TEST(ExceptionTest, NullMessageGivesUnknownException) {
    IoException e(nullptr);
    EXPECT_STREQ(e.what(), "Unknown exception");
}

TEST(ExceptionTest, EveryKindIsCaughtAsStdException) {
    // Each throw helper throws, so the cases need no break. The lambda returns an empty string
    // only if no exception came.
    auto thrown = [](int kind) {
        try {
            switch (kind) {
                case 0: throwWin32(5, "X API failed in %s method.", "t::m");
                case 1: throwCom(-1, "Y API failed in %s method.", "t::m");
                case 2: throwIo(kInvalidFileFormat, "t::m");
                case 3: throwOutOfMemory("t::m");
                default: throwInterrupted("t::m");
            }
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(thrown(0), "X API failed in t::m method.");
    EXPECT_EQ(thrown(1), "Y API failed in t::m method.");
    EXPECT_EQ(thrown(2), "Invalid file format in t::m method.");
    EXPECT_EQ(thrown(3), "Out of memory in t::m method.");
    EXPECT_EQ(thrown(4), "Thread interupted in t::m method.");
}

// The guard makes every array allocation on this thread set kAllocatorError until the test ends.
// The first check proves that formatting does overwrite the last error. The reader must still
// report 2, the missing-file code, so that code has to be read before the message is formatted.
TEST(ExceptionTest, MissingFileCarriesCodeTakenBeforeFormatting) {
    struct AllocationsChangeLastError {
        AllocationsChangeLastError() { g_allocationsChangeLastError = true; }
        ~AllocationsChangeLastError() { g_allocationsChangeLastError = false; }
    } during;
    SetLastError(0);
    formatMessage("%s", "x");
    ASSERT_EQ(GetLastError(), kAllocatorError) << "formatting here must change the last error";
    try {
        FileStreamReader reader("no-such-file.veltrane");
        FAIL() << "opened a missing file";
    } catch (const Win32Exception& e) {
        EXPECT_STREQ(e.what(), "CreateFileA API failed in tavrin::FileStreamReader::FileStreamReader method.");
        EXPECT_EQ(e.error, 2u);
    }
}

TEST(ExceptionTest, SleepAfterInterruptNamesTheNotifier) {
    ThreadNotifier notifier;
    notifier.set();
    try {
        // The notifier was already set, so even a zero-length sleep throws.
        notifier.sleep(0);
        FAIL() << "sleep did not raise";
    } catch (const InterruptedException& e) {
        EXPECT_STREQ(e.what(), "Thread interupted in tavrin::ThreadNotifier::sleep method.");
    }
}

}  // namespace
}  // namespace tavrin
