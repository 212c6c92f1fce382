// Fuzzes the sound path: the WAV reader on its own, then loading through both
// sound managers, from memory and from a stream, and replaying what loaded.
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/com.h"
#include "fuzz/fuzz_support.h"
#include "sound/null_sound.h"
#include "sound/wave_data_reader.h"
#include "sound/xaudio2_sound.h"

namespace {

// Every buffer the sound code makes is bounded by the file: its own copy of
// the stream, the data chunk's copy, the format record. Small fixed buffers
// (a message, the memory file's handle) come on top.
constexpr size_t kReaderState = 4096;
// A source voice's decoding buffers, which the audio engine sizes by the
// format's channels and rate, not by the data: 128 kB at 8 channels and
// 200 kHz, the largest format the engine takes.
constexpr size_t kVoiceState = 256 * 1024;

std::unique_ptr<tavrin::ComInitializer> com;
std::unique_ptr<tavrin::XAudio2SoundManager> audible;

void readWave(const uint8_t* data, size_t size) {
    tavrin::WaveDataReader reader(data, size);
    // Reads and skips in uneven steps, up to and past the declared end.
    unsigned char buffer[1000];
    for (size_t step = 1; !reader.isEof(); step = step * 3 + 1) {
        if (step % 2 == 0) {
            reader.skip(step);
        } else {
            reader.read(buffer, step % sizeof buffer);
        }
    }
    reader.read(buffer, sizeof buffer);
    reader.skip(5000);
}

void loadAll(tavrin::ISoundManager& manager, const uint8_t* data, size_t size) {
    tavrin::fuzz::expectCleanRefusal<tavrin::ComException>([&] {
        std::shared_ptr<tavrin::ISound> sound = manager.loadSoundData(0, data, size);
        if (sound) {
            sound->stop();
            sound->rewind();
            sound->start();
            sound->stop();
        }
    });
    tavrin::fuzz::expectCleanRefusal<tavrin::ComException>([&] {
        tavrin::fuzz::InputStream stream(data, size);
        manager.loadSound(1, stream);
    });
    manager.unloadSound(0);
    manager.unloadSound(1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The engine plays into nothing; no sound device is needed.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    com = std::make_unique<tavrin::ComInitializer>();
    audible = std::make_unique<tavrin::XAudio2SoundManager>();
    std::atexit([] {
        audible.reset();
        com.reset();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        tavrin::fuzz::AllocationWatch watch(size + kReaderState);
        tavrin::fuzz::expectCleanRefusal([&] { readWave(data, size); });
        tavrin::NullSoundManager silent;
        loadAll(silent, data, size);
    }
    tavrin::fuzz::AllocationWatch watch(size + kReaderState + kVoiceState);
    loadAll(*audible, data, size);
    return 0;
}
