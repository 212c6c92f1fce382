// The XAudio2 engine of the platform layer, on FAudio with SDL's device-free
// drivers: creation through COM, the formats it plays and refuses, and what a
// click puts into the mixed output.
#include "platform/xaudio2.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio_driver.h"
#include "core/com.h"
#include "core/exception.h"
#include "sound/xaudio2_sound.h"
#include "wav_builder.h"

namespace tavrin::test {
namespace {

class EngineTest : public testing::Test {
protected:
    AudioDriver driver{"dummy"};
    ComInitializer com;
};

TEST_F(EngineTest, CoCreateInstanceKnowsOnlyTheEngine) {
    const GUID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    IUnknown* const outer = reinterpret_cast<IUnknown*>(&com);
    const struct {
        const char* name;
        const CLSID& classId;
        IUnknown* outer;
        DWORD context;
        const IID& interfaceId;
        HRESULT expected;
    } cases[] = {
        {"the engine", CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2, S_OK},
        {"another class", other, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2, REGDB_E_CLASSNOTREG},
        {"not in process", CLSID_XAudio2, nullptr, 0x4u, IID_IXAudio2, REGDB_E_CLASSNOTREG},
        {"aggregated", CLSID_XAudio2, outer, CLSCTX_INPROC_SERVER, IID_IXAudio2, CLASS_E_NOAGGREGATION},
        {"another interface", CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, other, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IXAudio2* engine = reinterpret_cast<IXAudio2*>(&com);
        EXPECT_EQ(CoCreateInstance(c.classId, c.outer, c.context, c.interfaceId, reinterpret_cast<void**>(&engine)),
                  c.expected);
        EXPECT_EQ(engine != nullptr, c.expected == S_OK);
        if (engine != nullptr) {
            EXPECT_EQ(engine->Release(), 0u);
        }
    }
}

TEST_F(EngineTest, EngineCallsOutOfOrderFail) {
    IXAudio2* engine = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2,
                               reinterpret_cast<void**>(&engine)),
              S_OK);
    IXAudio2MasteringVoice* master = nullptr;
    EXPECT_EQ(engine->CreateMasteringVoice(&master, 0, 0, 0, 0, nullptr), XAUDIO2_E_INVALID_CALL);
    ASSERT_EQ(engine->Initialize(0, XAUDIO2_ANY_PROCESSOR), S_OK);
    EXPECT_EQ(engine->Initialize(0, XAUDIO2_ANY_PROCESSOR), XAUDIO2_E_INVALID_CALL);

    const Bytes format = pcmFormat();
    IXAudio2SourceVoice* source = nullptr;
    EXPECT_EQ(engine->CreateSourceVoice(&source, reinterpret_cast<const WAVEFORMATEX*>(format.data()), 0, 2.0f,
                                        nullptr, nullptr, nullptr),
              XAUDIO2_E_INVALID_CALL);  // nothing to play into yet

    ASSERT_EQ(engine->CreateMasteringVoice(&master, 0, 0, 0, 0, nullptr), S_OK);
    IXAudio2MasteringVoice* second = nullptr;
    EXPECT_EQ(engine->CreateMasteringVoice(&second, 0, 0, 0, 0, nullptr), XAUDIO2_E_INVALID_CALL);
    EXPECT_EQ(second, nullptr);
    master->DestroyVoice();
    EXPECT_EQ(engine->Release(), 0u);
}

// A format record of a tag other than PCM, which carries its cbSize.
Bytes withoutExtra(Bytes head) {
    putU16(head, 0);
    return head;
}

struct FormatCase {
    const char* name;
    Bytes format;
    bool playable;
};

TEST_F(EngineTest, PlaysWhatItCanAndRefusesTheRest) {
    const FormatCase cases[] = {
        {"PCM 8-bit mono", pcmFormat(1, 22050, 8), true},
        {"PCM 16-bit stereo", pcmFormat(2, 44100, 16), true},
        {"PCM 24-bit", pcmFormat(2, 48000, 24), true},
        {"PCM 32-bit", pcmFormat(1, 96000, 32), true},
        {"PCM 16-bit, 8 channels", pcmFormat(8, 48000, 16), true},
        {"float 32-bit", withoutExtra(formatHead(3, 2, 44100, 32)), true},
        {"extensible PCM", extensibleFormat(2, 48000, 16, 1), true},
        {"extensible float", extensibleFormat(1, 48000, 32, 3), true},
        {"extensible 24 valid bits in 32", extensibleFormat(2, 48000, 32, 1, 24), true},
        {"ADPCM tag", withoutExtra(formatHead(2, 1, 22050, 4, 512)), false},
        {"MPEG layer 3 tag", withoutExtra(formatHead(0x55, 2, 44100, 0, 1)), false},
        {"zero block alignment", formatHead(1, 2, 44100, 16, 0), false},
        {"block alignment of another size", formatHead(1, 2, 44100, 16, 2), false},
        {"no channels", formatHead(1, 0, 44100, 16, 0), false},
        {"9 channels", pcmFormat(9, 44100, 16), false},
        {"12-bit PCM", formatHead(1, 1, 44100, 12, 2), false},
        {"16-bit float", withoutExtra(formatHead(3, 1, 44100, 16)), false},
        {"rate below 1000", pcmFormat(1, 500, 16), false},
        {"rate above 200000", pcmFormat(1, 384000, 16), false},
        {"extensible of another sub-format", extensibleFormat(2, 48000, 16, 0x55), false},
        {"extensible with valid bits above the size", extensibleFormat(2, 48000, 16, 1, 24), false},
        {"extensible with cbSize 0", [] {
             Bytes f = formatHead(0xFFFE, 2, 48000, 16);
             putU16(f, 0);
             return f;
         }(),
         false},
    };
    XAudio2SoundManager manager;
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = wavFile(c.format, counting(960));
        try {
            auto sound = manager.loadSoundData(0, file.data(), file.size());
            EXPECT_TRUE(c.playable) << "accepted";
            sound->stop();
            sound->rewind();
            sound->start();
        } catch (const ComException& e) {
            EXPECT_FALSE(c.playable) << e.what();
            EXPECT_EQ(e.hr, XAUDIO2_E_INVALID_CALL);
            EXPECT_STREQ(e.what(),
                         "IXAudio2::CreateSourceVoice API failed in tavrin::XAudio2Sound::XAudio2Sound method.");
        }
    }
}

TEST_F(EngineTest, SoundsWithoutAWholeFramePlayNothing) {
    XAudio2SoundManager manager;
    for (size_t bytes : {0, 3}) {
        SCOPED_TRACE(bytes);
        const Bytes file = wavFile(pcmFormat(2, 44100, 16), counting(bytes));
        auto sound = manager.loadSoundData(0, file.data(), file.size());
        sound->stop();
        sound->rewind();
        sound->start();
    }
}

// ---- the mixed output, written by SDL's disk driver

std::vector<float> readSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(raw.size() / sizeof(float));
    if (!samples.empty()) std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

float peak(const std::vector<float>& samples, size_t from = 0) {
    float most = 0;
    for (size_t i = from; i < samples.size(); ++i) most = std::max(most, std::fabs(samples[i]));
    return most;
}

// Waits until the device has written at least seconds more of output. The
// disk driver writes at the device's pace: 48000 stereo float frames a second.
size_t waitForOutput(const std::string& path, size_t fromSamples, double seconds) {
    const size_t wanted = fromSamples + static_cast<size_t>(seconds * 48000 * 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const size_t now = readSamples(path).size();
        if (now >= wanted) return now;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the disk driver wrote " << now << " samples, waited for " << wanted;
            return now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(EngineOutputTest, AClickPlaysTheSoundOnceFromItsStart) {
    const std::string path = testing::TempDir() + "sound_output_" + std::to_string(getpid()) + ".raw";
    std::remove(path.c_str());
    AudioDriver driver("disk", path);
    ComInitializer com;

    // 0.1 s of a constant level of 0.25, stereo at the device's own rate: the
    // output shows it unchanged, and twice as high if two plays overlapped.
    Bytes data;
    for (int frame = 0; frame < 4800 * 2; ++frame) putU16(data, 8192);
    const Bytes file = wavFile(pcmFormat(2, 48000, 16), data);
    {
        XAudio2SoundManager manager;
        auto sound = manager.loadSoundData(0, file.data(), file.size());

        size_t written = waitForOutput(path, 0, 0.3);
        EXPECT_EQ(peak(readSamples(path)), 0.0f) << "loading started the sound";

        sound->stop();
        sound->rewind();
        sound->start();
        written = waitForOutput(path, written, 0.5);
        const std::vector<float> afterOne = readSamples(path);
        EXPECT_NEAR(peak(afterOne), 0.25f, 0.01f);
        // Played once: about 0.1 s of the level, then silence again.
        const size_t loud = static_cast<size_t>(
            std::count_if(afterOne.begin(), afterOne.end(), [](float s) { return std::fabs(s) > 0.2f; }));
        EXPECT_NEAR(static_cast<double>(loud), 9600.0, 960.0);
        EXPECT_EQ(afterOne.back(), 0.0f);

        // Two quick clicks: the second restarts the first, never joins it.
        for (int click = 0; click < 2; ++click) {
            sound->stop();
            sound->rewind();
            sound->start();
        }
        waitForOutput(path, written, 0.5);
    }
    const std::vector<float> all = readSamples(path);
    EXPECT_NEAR(peak(all), 0.25f, 0.01f);
    std::remove(path.c_str());
}

TEST(EngineOutputTest, AClickDuringPlaybackRestartsAtTheFirstSample) {
    const std::string path = testing::TempDir() + "sound_restart_" + std::to_string(getpid()) + ".raw";
    std::remove(path.c_str());
    AudioDriver driver("disk", path);
    ComInitializer com;

    // A ramp at the device's own rate: frame j holds j + 1 in both channels,
    // so every written sample tells which frame of the sound it came from,
    // and two plays mixed together would show as a sum no frame holds.
    constexpr int kFrames = 32000;  // two thirds of a second
    Bytes data;
    for (int frame = 0; frame < kFrames; ++frame) {
        putU16(data, static_cast<uint16_t>(frame + 1));
        putU16(data, static_cast<uint16_t>(frame + 1));
    }
    const Bytes file = wavFile(pcmFormat(2, 48000, 16), data);
    std::vector<float> all;
    {
        XAudio2SoundManager manager;
        auto sound = manager.loadSoundData(0, file.data(), file.size());
        size_t written = waitForOutput(path, 0, 0.1);
        auto click = [&] {
            sound->stop();
            sound->rewind();
            sound->start();
        };
        click();
        // The second click comes once 200 ms of the sound have been written.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (peak(readSamples(path)) < 9600.0f / 32768 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        click();
        written = waitForOutput(path, written, 1.5);
        all = readSamples(path);
    }
    std::remove(path.c_str());

    // The frames of the sound, in the order they were written.
    std::vector<int> frames;
    for (size_t i = 0; i + 1 < all.size(); i += 2) {
        EXPECT_EQ(all[i], all[i + 1]) << "sample " << i;
        const float position = all[i] * 32768;
        ASSERT_EQ(position, std::round(position)) << "not a frame of the sound at sample " << i;
        frames.push_back(static_cast<int>(position));
    }
    // Runs of consecutive frames: silence or a drop back ends a run.
    struct Run {
        int first, last;
    };
    std::vector<Run> runs;
    int previous = 0;
    for (const int frame : frames) {
        if (frame != 0) {
            if (previous != 0 && frame == previous + 1) {
                runs.back().last = frame;
            } else {
                runs.push_back({frame, frame});
            }
        }
        previous = frame;
    }
    // The first play broken off after the 200 ms, then the whole sound from
    // its first frame, then silence.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].first, 1);
    EXPECT_GE(runs[0].last, 9600);
    EXPECT_LT(runs[0].last, kFrames);
    EXPECT_EQ(runs[1].first, 1);
    EXPECT_EQ(runs[1].last, kFrames);
    EXPECT_EQ(frames.back(), 0);
}

}  // namespace
}  // namespace tavrin::test
