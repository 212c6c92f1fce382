// The memory-file mmio calls: searches bounded by parent and buffer, headers
// and reads never past the end.
#include "platform/mmio.h"

#include <gtest/gtest.h>

#include "wav_builder.h"

namespace tavrin::test {
namespace {

// Owns the bytes and a read-only memory mmio handle over them. The bytes member is initialized
// before the constructor body runs, so the buffer pointer handed to mmioOpenW points into the
// member vector. That vector must not be resized while the handle is open. The handle stays null
// if the open fails, and the tests assert on that before using it.
class MemoryFile {
public:
    explicit MemoryFile(Bytes data) : bytes(std::move(data)) {
        MMIOINFO info{};
        info.fccIOProc = FOURCC_MEM;
        info.pchBuffer = reinterpret_cast<char*>(bytes.data());
        info.cchBuffer = static_cast<LONG>(bytes.size());
        file = mmioOpenW(nullptr, &info, MMIO_ALLOCBUF | MMIO_READ);
    }
    ~MemoryFile() {
        if (file != nullptr) mmioClose(file, 0);
    }
    Bytes bytes;
    HMMIO file;
};

// Builds chunk info with only the id set, as MMIO_FINDCHUNK searches expect. The id needs at least
// four characters, because all four are read.
MMCKINFO wanted(const char* id) {
    MMCKINFO chunk{};
    chunk.ckid = mmioFOURCC(id[0], id[1], id[2], id[3]);
    return chunk;
}

TEST(MmioTest, OpensOnlyMemoryFilesForReading) {
    Bytes data(8, 0);
    struct Case {
        const char* name;
        FOURCC ioProc;
        DWORD flags;
        bool nullBuffer;
        UINT error;
    };
    // Only FOURCC_MEM with a non-null buffer and read-only flags opens. Every other case names the
    // error that mmioOpenW must report.
    const Case cases[] = {
        {"memory file", FOURCC_MEM, MMIO_ALLOCBUF | MMIO_READ, false, MMSYSERR_NOERROR},
        {"not a memory file", mmioFOURCC('D', 'O', 'S', ' '), MMIO_READ, false, MMIOERR_CANNOTOPEN},
        {"for writing", FOURCC_MEM, MMIO_WRITE, false, MMSYSERR_INVALFLAG},
        {"creating", FOURCC_MEM, MMIO_CREATE | MMIO_READWRITE, false, MMSYSERR_INVALFLAG},
        {"no buffer", FOURCC_MEM, MMIO_READ, true, MMSYSERR_INVALPARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MMIOINFO info{};
        info.fccIOProc = c.ioProc;
        info.pchBuffer = c.nullBuffer ? nullptr : reinterpret_cast<char*>(data.data());
        info.cchBuffer = static_cast<LONG>(data.size());
        // A sentinel, so the expectation proves the call writes wErrorRet on every path, including
        // success with MMSYSERR_NOERROR.
        info.wErrorRet = 12345;
        HMMIO file = mmioOpenW(nullptr, &info, c.flags);
        EXPECT_EQ(info.wErrorRet, c.error);
        // A handle comes back exactly when no error is reported.
        EXPECT_EQ(file != nullptr, c.error == MMSYSERR_NOERROR);
        if (file != nullptr) {
            EXPECT_EQ(mmioClose(file, 0), MMSYSERR_NOERROR);
        }
    }
}

// Layout: "RIFF" and its size take 8 bytes, then "WAVE". The "odd " header sits at 12 and its
// 3-byte body plus 1 pad byte at 20, so the "data" header is at 24 and its body at 32.
TEST(MmioTest, DescendsIntoRiffAndFindsChunksInside) {
    // An odd-sized chunk with its pad byte, then "data".
    MemoryFile f(riffFile({{"odd ", Bytes{1, 2, 3}, {}}, {"data", Bytes{9, 8}, {}}}));
    ASSERT_NE(f.file, nullptr);
    MMCKINFO riff{};
    ASSERT_EQ(mmioDescend(f.file, &riff, nullptr, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(riff.ckid, FOURCC_RIFF);
    EXPECT_EQ(riff.fccType, mmioFOURCC('W', 'A', 'V', 'E'));
    EXPECT_EQ(riff.dwDataOffset, 8u);
    EXPECT_EQ(riff.cksize, f.bytes.size() - 8);

    MMCKINFO data = wanted("data");
    // The search has to step over "odd " including its pad byte. Stepping only 3 bytes would read
    // the "data" header one byte off.
    ASSERT_EQ(mmioDescend(f.file, &data, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
    EXPECT_EQ(data.cksize, 2u);
    EXPECT_EQ(data.dwDataOffset, 12u + 8u + 4u + 8u);
    char got[4] = {};
    // The read is clamped to the 2 bytes left in the buffer.
    EXPECT_EQ(mmioRead(f.file, got, 4), 2);  // the file ends there
    EXPECT_EQ(got[0], 9);
    EXPECT_EQ(got[1], 8);
    EXPECT_EQ(mmioRead(f.file, got, 4), 0);
}

TEST(MmioTest, SearchStaysInsideParent) {
    // The RIFF chunk declares only its form type; a "data" chunk follows it
    // in the buffer but outside the parent.
    Bytes bytes;
    // The size 4 covers only "WAVE", so the parent ends at offset 12 while the buffer still holds
    // an 8-byte "data" header after it.
    putId(bytes, "RIFF");
    putU32(bytes, 4);
    putId(bytes, "WAVE");
    putId(bytes, "data");
    putU32(bytes, 0);
    MemoryFile f(bytes);
    MMCKINFO riff{};
    ASSERT_EQ(mmioDescend(f.file, &riff, nullptr, 0), MMSYSERR_NOERROR);
    MMCKINFO data = wanted("data");
    EXPECT_EQ(mmioDescend(f.file, &data, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    // Without the parent the buffer bounds the search.
    EXPECT_EQ(mmioDescend(f.file, &data, nullptr, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
}

TEST(MmioTest, HeadersPastTheEndAreNotFound) {
    struct Case {
        const char* name;
        Bytes bytes;
        UINT flags;
    };
    Bytes huge;
    putId(huge, "junk");
    // The declared size puts the next header far beyond this 16-byte buffer, so the "data" id that
    // follows must not be found.
    putU32(huge, 0xFFFFFFF0u);  // a skip far beyond the buffer
    putId(huge, "data");
    putU32(huge, 0);
    // "half a header" has 6 of the 8 header bytes. "RIFF without form type" has the header plus
    // only 2 of the 4 form-type bytes. Flags 0 reads whatever header sits at the cursor.
    const Case cases[] = {
        {"empty", {}, 0},
        {"half a header", Bytes{'R', 'I', 'F', 'F', 4, 0}, 0},
        {"RIFF without form type", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A'}, 0},
        {"skip past the end", huge, MMIO_FINDCHUNK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile f(c.bytes);
        ASSERT_NE(f.file, nullptr);
        MMCKINFO data = wanted("data");
        EXPECT_EQ(mmioDescend(f.file, &data, nullptr, c.flags), MMIOERR_CHUNKNOTFOUND);
    }
}

// The 3-byte "odd " body is padded to 4. Ascending from it lands on the "next" header only if the
// pad byte is skipped.
TEST(MmioTest, AscendSkipsPadAndRefusesToLeaveTheFile) {
    MemoryFile f(riffFile({{"odd ", Bytes{1, 2, 3}, {}}, {"next", Bytes{}, {}}}));
    MMCKINFO riff{};
    ASSERT_EQ(mmioDescend(f.file, &riff, nullptr, 0), MMSYSERR_NOERROR);
    MMCKINFO odd{};
    ASSERT_EQ(mmioDescend(f.file, &odd, &riff, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(mmioAscend(f.file, &odd, 0), MMSYSERR_NOERROR);
    MMCKINFO next{};
    ASSERT_EQ(mmioDescend(f.file, &next, &riff, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(next.ckid, mmioFOURCC('n', 'e', 'x', 't'));

    // "next" is the last and empty chunk, so a copy that claims 100 bytes has an end past the
    // buffer, and ascend refuses to seek there.
    MMCKINFO beyond = next;
    beyond.cksize = 100;
    EXPECT_EQ(mmioAscend(f.file, &beyond, 0), MMIOERR_CANNOTSEEK);
}

TEST(MmioTest, BufferPointersEndAtTheFileEnd) {
    MemoryFile f(Bytes{1, 2, 3, 4});
    char first = 0;
    ASSERT_EQ(mmioRead(f.file, &first, 1), 1);
    MMIOINFO info;
    ASSERT_EQ(mmioGetInfo(f.file, &info, 0), MMSYSERR_NOERROR);
    // The whole file is the buffer. After 1 of 4 bytes is read, pchNext is 1 past the start and
    // pchEndRead is at the file end.
    EXPECT_EQ(info.pchNext, info.pchBuffer + 1);
    EXPECT_EQ(info.pchEndRead, info.pchBuffer + 4);
    info.pchNext = info.pchEndRead;
    // With the buffer used up, advancing for reading finds nothing more. Advancing for writing
    // fails because the file was opened for reading only.
    ASSERT_EQ(mmioAdvance(f.file, &info, MMIO_READ), MMSYSERR_NOERROR);
    EXPECT_EQ(info.pchNext, info.pchEndRead);  // nothing more to read
    EXPECT_EQ(mmioAdvance(f.file, &info, MMIO_WRITE), MMIOERR_CANNOTWRITE);

    // Moving pchNext back to offset 2 makes the next read return the last two bytes, 3 and 4.
    info.pchNext = info.pchBuffer + 2;
    ASSERT_EQ(mmioSetInfo(f.file, &info, 0), MMSYSERR_NOERROR);
    char rest[4] = {};
    EXPECT_EQ(mmioRead(f.file, rest, 4), 2);
    EXPECT_EQ(rest[0], 3);

    // A read pointer beyond pchEndRead is rejected.
    info.pchNext = info.pchEndRead + 1;
    EXPECT_EQ(mmioSetInfo(f.file, &info, 0), MMSYSERR_INVALPARAM);
}

}  // namespace
}  // namespace tavrin::test
