// XAudio2Sound against a recording engine: the calls, their arguments and
// their order.
#include "sound/xaudio2_sound.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/exception.h"
#include "wav_builder.h"

namespace tavrin::test {
namespace {

// A failing HRESULT (its high bit is set, so SUCCEEDED is false) that the recording objects return
// for any call named in Record::failures; the tests expect it unchanged in ComException::hr.
constexpr HRESULT kFailure = static_cast<HRESULT>(0x88960001u);

// State shared by the engine and every voice it creates: both hold a reference to it, so it must
// outlive them, including the voice's own DestroyVoice, which writes into it.
struct Record {
    std::vector<std::string> calls;
    std::map<std::string, HRESULT> failures;  // call name → result to return
    Bytes format;
    // Starts at 1, not 0, so seeing 0 after loading proves CreateSourceVoice was passed 0 and not
    // left at the default.
    UINT32 voiceFlags = 1;
    float maxFrequencyRatio = 0;
    bool extrasNull = false;
    std::vector<XAUDIO2_BUFFER> submitted;
    std::vector<std::pair<UINT32, UINT32>> startStopArgs;
    // Buffers submitted since the last successful flush; mostQueued is its high-water mark, so a
    // value of 1 shows no second buffer was ever queued on top of a first.
    int queued = 0;
    int mostQueued = 0;
    // Sum of the last submitted buffer's bytes, read while DestroyVoice runs; it only matches the
    // expected sum if that data is still valid at that moment.
    uint32_t checksumAtDestroy = 0;

    // Every call is logged before its result is chosen, so a failing call appears in calls too and
    // ends the tails the failure test checks.
    HRESULT call(const std::string& name) {
        calls.push_back(name);
        const auto found = failures.find(name);
        return found != failures.end() ? found->second : S_OK;
    }
};

// Made with new by RecordingEngine::CreateSourceVoice and owned by whoever holds the pointer,
// which must end it through DestroyVoice.
class RecordingVoice final : public IXAudio2SourceVoice {
public:
    explicit RecordingVoice(Record& record) : r(record) {}

    void DestroyVoice() override {
        r.calls.push_back("DestroyVoice");
        // Reads the queued data: freed data shows up in the sanitizer build.
        if (!r.submitted.empty()) {
            const XAUDIO2_BUFFER& last = r.submitted.back();
            // Wrapping uint32_t addition; the test computes its expected value the same way, so
            // overflow does not matter.
            for (UINT32 i = 0; i < last.AudioBytes; ++i) r.checksumAtDestroy += last.pAudioData[i];
        }
        // Must stay last: after delete this no member, including r, may be touched.
        delete this;
    }
    HRESULT Start(UINT32 flags, UINT32 operationSet) override {
        r.startStopArgs.emplace_back(flags, operationSet);
        return r.call("Start");
    }
    HRESULT Stop(UINT32 flags, UINT32 operationSet) override {
        r.startStopArgs.emplace_back(flags, operationSet);
        return r.call("Stop");
    }
    HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const XAUDIO2_BUFFER_WMA* wma) override {
        const HRESULT hr = r.call("SubmitSourceBuffer");
        EXPECT_EQ(wma, nullptr);
        // Only accepted buffers are kept and counted, so a refused submission leaves submitted and
        // queued as they were.
        if (SUCCEEDED(hr)) {
            r.submitted.push_back(*buffer);
            r.mostQueued = std::max(r.mostQueued, ++r.queued);
        }
        return hr;
    }
    HRESULT FlushSourceBuffers() override {
        const HRESULT hr = r.call("FlushSourceBuffers");
        if (SUCCEEDED(hr)) r.queued = 0;  // the sound is always stopped first
        return hr;
    }

private:
    // Private so nothing but DestroyVoice can end a voice.
    ~RecordingVoice() = default;
    Record& r;
};

// Only CreateSourceVoice is logged; Release and Initialize succeed silently, and
// CreateMasteringVoice returns E_NOTIMPL so any use of it would surface as an error.
class RecordingEngine final : public IXAudio2 {
public:
    explicit RecordingEngine(Record& record) : r(record) {}

    UINT32 Release() override { return 0; }
    HRESULT Initialize(UINT32, XAUDIO2_PROCESSOR) override { return S_OK; }
    HRESULT CreateMasteringVoice(IXAudio2MasteringVoice**, UINT32, UINT32, UINT32, UINT32,
                                 const XAUDIO2_EFFECT_CHAIN*) override {
        return E_NOTIMPL;
    }
    HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, UINT32 flags,
                              float maxFrequencyRatio, IXAudio2VoiceCallback* callback,
                              const XAUDIO2_VOICE_SENDS* sendList, const XAUDIO2_EFFECT_CHAIN* effectChain) override {
        // The format is captured before the result is checked, so a refused creation still records
        // what was passed.
        const HRESULT hr = r.call("CreateSourceVoice");
        const auto* bytes = reinterpret_cast<const uint8_t*>(format);
        // Copies the fixed header plus cbSize extra bytes, so an extensible record is compared
        // whole, e.g. its sub-format and valid-bits fields.
        r.format.assign(bytes, bytes + sizeof(WAVEFORMATEX) + format->cbSize);
        r.voiceFlags = flags;
        r.maxFrequencyRatio = maxFrequencyRatio;
        // True only when all three are null.
        r.extrasNull = callback == nullptr && sendList == nullptr && effectChain == nullptr;
        // On failure *voice is left untouched and no voice exists to destroy.
        if (SUCCEEDED(hr)) *voice = new RecordingVoice(r);
        return hr;
    }

private:
    Record& r;
};

using Calls = std::vector<std::string>;

// record is declared before engine so the engine's reference is bound to a constructed object;
// file holds 4800 bytes of 2-channel 16-bit data, 4 bytes a frame, so 1200 frames.
class XAudio2SoundTest : public testing::Test {
protected:
    Record record;
    RecordingEngine engine{record};
    Bytes file = wavFile(extensibleFormat(2, 48000, 16, 1), counting(4800));

    // A fresh reader is built over file on every call, so a test that replaces file loads the new
    // bytes.
    std::unique_ptr<XAudio2Sound> load() {
        WaveDataReader reader(file.data(), file.size());
        return std::make_unique<XAudio2Sound>(&engine, reader);
    }
};

TEST_F(XAudio2SoundTest, LoadingQueuesTheWholeDataWithoutStarting) {
    auto sound = load();
    // No Start: loading queues the data but leaves the voice stopped.
    EXPECT_EQ(record.calls, (Calls{"CreateSourceVoice", "FlushSourceBuffers", "SubmitSourceBuffer"}));
    // The file's own format record, unchanged.
    EXPECT_EQ(record.format, extensibleFormat(2, 48000, 16, 1));
    EXPECT_EQ(record.voiceFlags, 0u);
    EXPECT_EQ(record.maxFrequencyRatio, 2.0f);
    EXPECT_TRUE(record.extrasNull);

    ASSERT_EQ(record.submitted.size(), 1u);
    const XAUDIO2_BUFFER& buffer = record.submitted[0];
    EXPECT_EQ(buffer.Flags, 0x40u);
    ASSERT_EQ(buffer.AudioBytes, 4800u);
    EXPECT_EQ(Bytes(buffer.pAudioData, buffer.pAudioData + buffer.AudioBytes), counting(4800));
    EXPECT_EQ(buffer.PlayBegin, 0u);
    EXPECT_EQ(buffer.PlayLength, 0u);
    EXPECT_EQ(buffer.LoopBegin, 0u);
    EXPECT_EQ(buffer.LoopLength, 0u);
    EXPECT_EQ(buffer.LoopCount, 0u);
    EXPECT_EQ(buffer.pContext, nullptr);
}

TEST_F(XAudio2SoundTest, ClicksRestartTheSoundAndNeverQueueItTwice) {
    auto sound = load();
    // Clears the loading calls so only the clicks are compared.
    record.calls.clear();
    for (int click = 0; click < 2; ++click) {
        sound->stop();
        sound->rewind();
        sound->start();
    }
    const Calls oneClick = {"Stop", "FlushSourceBuffers", "SubmitSourceBuffer", "Start"};
    Calls twoClicks = oneClick;
    twoClicks.insert(twoClicks.end(), oneClick.begin(), oneClick.end());
    EXPECT_EQ(record.calls, twoClicks);
    // Each click flushes before it submits, so the queue never holds two buffers.
    EXPECT_EQ(record.mostQueued, 1);
    for (const auto& args : record.startStopArgs) {
        EXPECT_EQ(args, std::make_pair(0u, XAUDIO2_COMMIT_NOW));
    }
    // Every submission plays the same whole buffer from its start.
    for (const XAUDIO2_BUFFER& buffer : record.submitted) {
        // The same data pointer each time: the sound resubmits its one copy rather than a new one.
        EXPECT_EQ(buffer.pAudioData, record.submitted[0].pAudioData);
        EXPECT_EQ(buffer.AudioBytes, 4800u);
    }
}

TEST_F(XAudio2SoundTest, DestroyingTheSoundDestroysTheVoiceBeforeItsData) {
    auto sound = load();
    // Destroying the sound must end with DestroyVoice while the submitted data is still readable,
    // which the checksum below proves.
    sound.reset();
    EXPECT_EQ(record.calls.back(), "DestroyVoice");
    uint32_t expected = 0;
    for (uint8_t byte : counting(4800)) expected += byte;
    EXPECT_EQ(record.checksumAtDestroy, expected);
}

TEST_F(XAudio2SoundTest, EngineFailuresBecomeComExceptions) {
    enum When { Loading, Starting, Stopping, Rewinding };
    const struct {
        const char* failing;
        When when;
        const char* message;
        Calls tail;  // the last calls made
    } cases[] = {
        {"CreateSourceVoice", Loading,
         "IXAudio2::CreateSourceVoice API failed in tavrin::XAudio2Sound::XAudio2Sound method.",
         {"CreateSourceVoice"}},
        // A voice created before the failure is destroyed.
        {"FlushSourceBuffers", Loading,
         "IXAudio2SourceVoice::FlushSourceBuffers API failed in tavrin::XAudio2Sound::rewindImpl method.",
         {"FlushSourceBuffers", "DestroyVoice"}},
        {"SubmitSourceBuffer", Loading,
         "IXAudio2SourceVoice::SubmitSourceBuffer API failed in tavrin::XAudio2Sound::rewindImpl method.",
         {"SubmitSourceBuffer", "DestroyVoice"}},
        {"Start", Starting, "IXAudio2SourceVoice::Start API failed in tavrin::XAudio2Sound::startImpl method.",
         {"Start"}},
        {"Stop", Stopping, "IXAudio2SourceVoice::Stop API failed in tavrin::XAudio2Sound::stopImpl method.",
         {"Stop"}},
        {"FlushSourceBuffers", Rewinding,
         "IXAudio2SourceVoice::FlushSourceBuffers API failed in tavrin::XAudio2Sound::rewindImpl method.",
         {"FlushSourceBuffers"}},
        {"SubmitSourceBuffer", Rewinding,
         "IXAudio2SourceVoice::SubmitSourceBuffer API failed in tavrin::XAudio2Sound::rewindImpl method.",
         {"FlushSourceBuffers", "SubmitSourceBuffer"}},
    };
    // Each case starts from a fresh Record; assigning into record keeps the same object, so the
    // engine's reference stays valid.
    for (const auto& c : cases) {
        // The enum's number (0 to 3) names the step in the trace.
        SCOPED_TRACE(std::string(c.failing) + " while " + std::to_string(c.when));
        record = Record{};
        std::unique_ptr<XAudio2Sound> sound;
        // The sound is loaded before the failure is configured, so only the step under test fails.
        if (c.when != Loading) sound = load();
        // Set after loading so only the step under test, not the setup, fails.
        record.failures[c.failing] = kFailure;
        try {
            switch (c.when) {
                case Loading: sound = load(); break;
                case Starting: sound->start(); break;
                case Stopping: sound->stop(); break;
                case Rewinding: sound->rewind(); break;
            }
            ADD_FAILURE() << "no exception";
        } catch (const ComException& e) {
            EXPECT_EQ(e.hr, kFailure);
            EXPECT_STREQ(e.what(), c.message);
        }
        ASSERT_GE(record.calls.size(), c.tail.size());
        // Compares only the last calls, since earlier ones differ by step.
        EXPECT_EQ(Calls(record.calls.end() - static_cast<std::ptrdiff_t>(c.tail.size()), record.calls.end()), c.tail);
    }
}

TEST_F(XAudio2SoundTest, DataShorterThanDeclaredIsRefusedBeforeAVoiceExists) {
    // One declared size a little above the 100 bytes present and one near the top of uint32_t's
    // range.
    for (uint32_t declared : {4410u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(declared);
        record = Record{};
        file = cutShortWav(declared, 100);
        try {
            load();
            ADD_FAILURE() << "accepted";
        } catch (const IoException& e) {
            EXPECT_STREQ(e.what(), "Invalid file format in tavrin::XAudio2Sound::XAudio2Sound method.");
        }
        // No engine call at all: the short data is refused before CreateSourceVoice.
        EXPECT_TRUE(record.calls.empty());
    }
}

}  // namespace
}  // namespace tavrin::test
