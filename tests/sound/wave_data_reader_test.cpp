/*
 * Tests WaveDataReader on in-memory WAV files made with the builders: which files it accepts, and
 * the format record and data size each one yields. It also checks that every refused layout throws
 * the constructor's IoException, and that an oversized extra-format size is refused before a large
 * allocation. The rest covers read and skip at and past the declared data end and the end of the
 * buffer. Most tests loop over cases, and SCOPED_TRACE names the failing one.
 */
#include "sound/wave_data_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "core/exception.h"
#include "largest_allocation.h"
#include "wav_builder.h"

namespace tavrin::test {
namespace {

// The one message every refusal in the constructor must carry.
const std::string kConstructorMessage =
    "Invalid file format in tavrin::WaveDataReader::WaveDataReader method.";

struct AcceptedCase {
    const char* name;
    Bytes file;
    // The bytes expected at reader.format: the 16-byte head, the 2-byte cbSize, then cbSize extra
    // bytes.
    Bytes expectedFormat;  // the whole record, 18 + cbSize bytes
    uint32_t dataSize;
};

// Appends a 2-byte cbSize, turning a 16-byte head into an 18-byte fmt body.
Bytes withCbSize(Bytes head, uint16_t cbSize) {
    putU16(head, cbSize);
    return head;
}

TEST(WaveDataReaderTest, AcceptedFilesAndTheirFormatRecords) {
    const Bytes pcm = pcmFormat(2, 22050, 16);
    const Bytes extensible = extensibleFormat(2, 48000, 24, 1, 20);
    Bytes pcmWithGarbageCbSize = withCbSize(pcm, 0x1234);
    // A PCM file's record always has cbSize 0, even when its 18-byte fmt says 0x1234. The
    // extensible format keeps its 22 extra bytes, giving an 18 + 22 = 40-byte record.
    const AcceptedCase cases[] = {
        {"PCM, 16-byte fmt", wavFile(pcm, counting(10)), withCbSize(pcm, 0), 10},
        {"PCM, 18-byte fmt: cbSize not read", wavFile(pcmWithGarbageCbSize, counting(10)), withCbSize(pcm, 0), 10},
        {"float, 18-byte fmt", wavFile(withCbSize(formatHead(3, 1, 8000, 32), 0), counting(8)),
         withCbSize(formatHead(3, 1, 8000, 32), 0), 8},
        {"extensible, cbSize 22", wavFile(extensible, counting(12)), extensible, 12},
        {"LIST between fmt and data",
         riffFile({{"fmt ", pcm, {}}, {"LIST", Bytes{'I', 'N', 'F', 'O', 1, 2, 3}, {}}, {"data", counting(6), {}}}),
         withCbSize(pcm, 0), 6},
        {"chunks before fmt and after data",
         riffFile({{"fact", Bytes{1, 2, 3, 4}, {}}, {"fmt ", pcm, {}}, {"data", counting(4), {}},
                   {"cue ", Bytes{5}, {}}}),
         withCbSize(pcm, 0), 4},
        {"data size 0", wavFile(pcm, {}), withCbSize(pcm, 0), 0},
    };
    for (const AcceptedCase& c : cases) {
        SCOPED_TRACE(c.name);
        WaveDataReader reader(c.file.data(), c.file.size());
        ASSERT_NE(reader.format, nullptr);
        const auto* record = reinterpret_cast<const uint8_t*>(reader.format);
        // sizeof(WAVEFORMATEX) is 18, so the comparison covers the head, cbSize and exactly cbSize
        // extra bytes.
        EXPECT_EQ(Bytes(record, record + sizeof(WAVEFORMATEX) + reader.format->cbSize), c.expectedFormat);
        EXPECT_EQ(reader.dataSize, c.dataSize);
        EXPECT_EQ(reader.bytesInBuffer(), c.dataSize);
        // The buffer is 5 bytes longer than the data and filled with 0xEE, so a read that ran past
        // the data would show up.
        Bytes data(c.dataSize + 5, 0xEE);
        // Never past the declared end of the data chunk.
        EXPECT_EQ(reader.read(data.data(), data.size()), c.dataSize);
        data.resize(c.dataSize);
        EXPECT_EQ(data, counting(c.dataSize));
        EXPECT_TRUE(reader.isEof());
        EXPECT_EQ(reader.read(data.data(), 1), 0u);
    }
}

TEST(WaveDataReaderTest, RefusedFiles) {
    const Bytes pcm = pcmFormat();
    // The fmt declares 16 bytes but holds 10. Being last with a declared size, it gets no pad, so
    // the file ends inside it.
    Bytes fmtCutShort = riffFile({{"fmt ", Bytes(pcm.begin(), pcm.begin() + 10), 16u}});
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"not RIFF", riffFile({{"fmt ", pcm, {}}, {"data", counting(4), {}}}, "WAVE", "RIFX")},
        {"not WAVE", riffFile({{"fmt ", pcm, {}}, {"data", counting(4), {}}}, "AVI ")},
        {"no fmt", riffFile({{"data", counting(4), {}}})},
        {"fmt shorter than 16",
         riffFile({{"fmt ", Bytes(pcm.begin(), pcm.begin() + 14), {}}, {"data", counting(4), {}}})},
        {"fmt cut short by the file end", fmtCutShort},
        {"data before fmt", riffFile({{"data", counting(4), {}}, {"fmt ", pcm, {}}})},
        {"no data", riffFile({{"fmt ", pcm, {}}})},
        {"extra format bytes past the file end",
         riffFile({{"fmt ", withCbSize(formatHead(3, 1, 8000, 32), 40), {}}, {"data", counting(4), {}}})},
        {"data outside the RIFF chunk", [&] {
             // The RIFF chunk's size covers only "WAVE" and "fmt ", so this appended "data" header
             // lies outside it.
             Bytes file = riffFile({{"fmt ", pcm, {}}});
             putId(file, "data");
             putU32(file, 0);
             return file;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            WaveDataReader reader(c.file.data(), c.file.size());
            ADD_FAILURE() << "accepted";
        } catch (const IoException& e) {
            EXPECT_EQ(e.what(), kConstructorMessage);
        }
    }
}

// The reader must find that cbSize runs past the file before it allocates a record of that size.
// The largest allocation seen must stay under 4096 bytes, far below 65535 or 24932.
TEST(WaveDataReaderTest, ExtraFormatBytesClaimedBeyondTheFileAreRefusedBeforeTheRecordIsSized) {
    // cbSize from the file (up to 65535), or from the two bytes after a
    // 16-byte chunk ("da" of "data": 24932); the file holds far fewer.
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"cbSize 65535", riffFile({{"fmt ", withCbSize(formatHead(3, 1, 8000, 32), 65535), {}},
                                   {"data", counting(4), {}}})},
        {"cbSize read from the next chunk", wavFile(formatHead(3, 1, 8000, 32), counting(4))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LargestAllocation largest;
        EXPECT_THROW(WaveDataReader reader(c.file.data(), c.file.size()), IoException);
        EXPECT_TRUE(largest.installed());
        EXPECT_LT(largest.size(), 4096u);  // seen in the sanitizer build
    }
}

// The data chunk declares 100 bytes but the file holds 40. Those 40 read normally. isEof stays
// false because 60 declared bytes remain, and the next read throws from readImpl.
TEST(WaveDataReaderTest, TruncatedDataFailsOnRead) {
    const Bytes file = cutShortWav(100, 40);
    WaveDataReader reader(file.data(), file.size());
    EXPECT_EQ(reader.dataSize, 100u);
    EXPECT_EQ(reader.bytesInBuffer(), 40u);
    Bytes data(40);
    EXPECT_EQ(reader.read(data.data(), 40), 40u);
    EXPECT_EQ(data, counting(40));
    EXPECT_FALSE(reader.isEof());
    try {
        reader.read(data.data(), 1);
        ADD_FAILURE() << "read past the buffer";
    } catch (const IoException& e) {
        EXPECT_STREQ(e.what(), "Invalid file format in tavrin::WaveDataReader::readImpl method.");
    }
}

// Records the reads that skip makes.
class RecordingReader : public WaveDataReader {
public:
    using WaveDataReader::WaveDataReader;
    std::vector<size_t> reads;

protected:
    // Records each requested count, then delegates, so the test sees how skip splits its work.
    size_t readImpl(void* buffer, size_t count) override {
        reads.push_back(count);
        return WaveDataReader::readImpl(buffer, count);
    }
};

// Skip reads in pieces of at most 2048 bytes: 2048 + 2048 + 904 = 5000. The following read then
// resumes at byte 5000.
TEST(WaveDataReaderTest, SkipReadsInChunksOf2048) {
    const Bytes file = wavFile(pcmFormat(), counting(6000));
    RecordingReader reader(file.data(), file.size());
    EXPECT_EQ(reader.skip(5000), 5000u);
    EXPECT_EQ(reader.reads, (std::vector<size_t>{2048, 2048, 904}));
    Bytes rest(1000);
    EXPECT_EQ(reader.read(rest.data(), rest.size()), 1000u);
    const Bytes all = counting(6000);
    EXPECT_EQ(rest, Bytes(all.begin() + 5000, all.end()));
}

// Skipping 0 returns 0. Skipping 5000 over 3000 bytes returns the 3000 actually skipped and
// reaches EOF, and any later skip returns 0.
TEST(WaveDataReaderTest, SkipPastTheEndReturnsWhatWasSkipped) {
    const Bytes file = wavFile(pcmFormat(), counting(3000));
    WaveDataReader reader(file.data(), file.size());
    EXPECT_EQ(reader.skip(0), 0u);
    EXPECT_EQ(reader.skip(5000), 3000u);
    EXPECT_TRUE(reader.isEof());
    EXPECT_EQ(reader.skip(10), 0u);
}

}  // namespace
}  // namespace tavrin::test
