// Sounds played through the XAudio2 engine: one source voice per sound,
// playing the sound's whole data from one queued buffer.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/xaudio2.h"
#include "sound/sound.h"
#include "sound/wave_data_reader.h"

namespace tavrin {

class XAudio2Sound : public ISound {
public:
    // Creates the voice in the file's own format and queues the whole data,
    // stopped. Throws ComException when the engine refuses, IoException when
    // the file holds less data than it declares.
    XAudio2Sound(IXAudio2* engine, WaveDataReader& reader);
    ~XAudio2Sound() override;
    XAudio2Sound(const XAudio2Sound&) = delete;
    XAudio2Sound& operator=(const XAudio2Sound&) = delete;

protected:
    void startImpl() override;
    void stopImpl() override;
    // Empties the voice's queue and queues the whole data again.
    void rewindImpl() override;

private:
    IXAudio2SourceVoice* voice = nullptr;
    // The voice plays straight from here, so it lives as long as the voice.
    std::vector<unsigned char> pcm;
};

class XAudio2SoundManager : public ISoundManager {
public:
    // Creates the engine and its mastering voice on the default device; throws
    // ComException when either cannot be had. COM must be initialised.
    XAudio2SoundManager();
    ~XAudio2SoundManager() override;
    XAudio2SoundManager(const XAudio2SoundManager&) = delete;
    XAudio2SoundManager& operator=(const XAudio2SoundManager&) = delete;

protected:
    std::shared_ptr<ISound> loadSoundDataImpl(int id, const void* data, size_t size) override;
    std::shared_ptr<ISound> loadSoundImpl(int id, IStreamReader& stream) override;
    void unloadSoundImpl(int id) override;
    std::shared_ptr<ISound> getSoundImpl(int id) override;

private:
    IXAudio2* engine = nullptr;
    IXAudio2MasteringVoice* masterVoice = nullptr;
    std::map<int, std::shared_ptr<ISound>> sounds;
};

}  // namespace tavrin
