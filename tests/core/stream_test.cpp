/*
 * Tests FileStreamReader on a fresh ten-byte file holding 0123456789: reads, skips, seeks, and the
 * Win32-style errors raised when opening, reading or seeking fails. The fixture writes the file in
 * SetUp and removes it in TearDown, so each test starts at cursor 0 on the same content. A skip or
 * seek moves only the cursor. A read past the end returns 0 bytes rather than failing.
 */
#include "core/stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/exception.h"

namespace tavrin {
namespace {

class FileStreamReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkstemp replaces the XXXXXX in place, so pattern holds the real path after the call.
        char pattern[] = "/tmp/veltrane-stream-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "0123456789", 10), 10);
        close(fd);
        path = pattern;
    }
    void TearDown() override { unlink(path.c_str()); }
    std::string path;
};

// read returns the count actually read: asking for 10 at cursor 4 gets the 6 bytes left, after
// which isEof holds.
TEST_F(FileStreamReaderTest, ReadsUntilTheEnd) {
    FileStreamReader reader(path.c_str());
    char buffer[16] = {};
    EXPECT_EQ(reader.read(buffer, 0), 0u);
    EXPECT_EQ(reader.read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_FALSE(reader.isEof());
    EXPECT_EQ(reader.read(buffer, 10), 6u);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_TRUE(reader.isEof());
    EXPECT_EQ(reader.read(buffer, 10), 0u);
    EXPECT_EQ(reader.getLength(), 10);
}

// skip does not clamp to the length, so the cursor goes to 20. isEof holds only at exactly the
// end, and reads past it return 0.
TEST_F(FileStreamReaderTest, SkipMovesPastTheEnd) {
    FileStreamReader reader(path.c_str());
    char buffer[8];
    EXPECT_EQ(reader.skip(20), 20u);
    EXPECT_EQ(reader.getCursor(), 20);
    EXPECT_FALSE(reader.isEof()) << "a position beyond the end is not the end";
    EXPECT_EQ(reader.read(buffer, 5), 0u);
}

// From cursor 4, Begin sets 3 and Current adds 3 to reach 7. End counts from the length 10, so -2
// gives 8. Any other origin value, 7 or -1 here, acts like Current, giving 9 and 5.
TEST_F(FileStreamReaderTest, SeekOrigins) {
    struct Case {
        int64_t start;
        int64_t offset;
        int origin;
        int64_t expected;
    };
    const Case cases[] = {
        {4, 3, Begin, 3},  {4, 3, Current, 7}, {4, -2, End, 8},
        {4, 0, End, 10},   {4, 5, 7, 9},       {4, 1, -1, 5},  // other values move from the cursor
    };
    for (const Case& c : cases) {
        FileStreamReader reader(path.c_str());
        reader.seek(c.start, Begin);
        reader.seek(c.offset, static_cast<SeekOrigin>(c.origin));
        EXPECT_EQ(reader.getCursor(), c.expected) << "origin " << c.origin << " offset " << c.offset;
    }
}

// A negative absolute position fails with ERROR_NEGATIVE_SEEK, and the cursor stays at 3.
TEST_F(FileStreamReaderTest, SeekBeforeTheStartFails) {
    FileStreamReader reader(path.c_str());
    reader.seek(3, Begin);
    try {
        reader.seek(-1, Begin);
        FAIL() << "negative position accepted";
    } catch (const Win32Exception& e) {
        EXPECT_STREQ(e.what(), "SetFilePointer API failed in tavrin::FileStreamReader::seekImpl method.");
        EXPECT_EQ(e.error, ERROR_NEGATIVE_SEEK);
    }
    EXPECT_EQ(reader.getCursor(), 3) << "a failed seek leaves the cursor";
}

TEST_F(FileStreamReaderTest, SkipTooFarForASignedOffsetIsRefusedWhereItStands) {
    // Such a count, taken as a signed offset, points backwards: before the
    // start of the file, or just behind the cursor.
    const uint64_t counts[] = {uint64_t{1} << 63, (uint64_t{1} << 63) + 5, ~uint64_t{0} - 1, ~uint64_t{0}};
    // As int64_t, 2^63 is the most negative value, and ~0 - 1 and ~0 are -2 and -1, which would
    // land at 2 and 3 from cursor 4. skipImpl refuses each one with an IoException, and the cursor
    // stays at 4.
    for (const uint64_t count : counts) {
        SCOPED_TRACE(count);
        FileStreamReader reader(path.c_str());
        reader.seek(4, Begin);
        try {
            reader.skip(static_cast<size_t>(count));
            ADD_FAILURE() << "skipped";
        } catch (const IoException& e) {
            EXPECT_STREQ(e.what(), "Invalid seek position in tavrin::FileStreamReader::skipImpl method.");
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        EXPECT_EQ(reader.getCursor(), 4);
    }
}

TEST(FileStreamReaderReadTest, AFailingReadThrowsInsteadOfReturningAShortCount) {
    // Reading the process's own memory from address 0 fails every time.
    FileStreamReader reader("/proc/self/mem");
    char buffer[16];
    // The failure must come out as a Win32Exception with a nonzero code, not as a short count.
    try {
        const size_t n = reader.read(buffer, sizeof buffer);
        ADD_FAILURE() << "read returned " << n;
    } catch (const Win32Exception& e) {
        EXPECT_STREQ(e.what(), "ReadFile API failed in tavrin::FileStreamReader::readImpl method.");
        EXPECT_NE(e.error, 0u);
    }
}

// Each path's failure must carry its matching Win32 code in a Win32Exception thrown from the
// constructor.
TEST(FileStreamReaderOpenTest, FailuresCarryWin32Codes) {
    struct Case {
        const char* name;
        uint32_t code;
    };
    const Case cases[] = {
        {"no-such-file.veltrane", ERROR_FILE_NOT_FOUND},
        {"no-such-folder.veltrane/file", ERROR_PATH_NOT_FOUND},
        {"/tmp", ERROR_ACCESS_DENIED},  // Windows refuses to open a directory as a file
        {"", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        try {
            FileStreamReader reader(c.name);
            ADD_FAILURE() << "opened '" << c.name << "'";
        } catch (const Win32Exception& e) {
            EXPECT_STREQ(e.what(), "CreateFileA API failed in tavrin::FileStreamReader::FileStreamReader method.");
            EXPECT_EQ(e.error, c.code) << c.name;
        }
    }
}

// Through the ISequentialStreamReader interface, skip 2 then a 10-byte read gets the 8 bytes left,
// starting at '2', and reaches the end.
TEST_F(FileStreamReaderTest, WorksThroughTheSequentialInterface) {
    std::unique_ptr<ISequentialStreamReader> reader = std::make_unique<FileStreamReader>(path.c_str());
    char buffer[10];
    EXPECT_EQ(reader->skip(2), 2u);
    EXPECT_EQ(reader->read(buffer, 10), 8u);
    EXPECT_EQ(buffer[0], '2');
    EXPECT_TRUE(reader->isEof());
}

}  // namespace
}  // namespace tavrin
