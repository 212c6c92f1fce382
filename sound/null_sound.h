// Silent sounds: the WAV files are parsed and kept, nothing is played. The
// fallback when no audio engine can be had.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "sound/sound.h"
#include "sound/wave_data_reader.h"

namespace tavrin {

class NullSound : public ISound {
public:
    // Copies the whole data chunk; throws IoException when the file holds less
    // than the chunk declares.
    explicit NullSound(WaveDataReader& reader);

protected:
    void startImpl() override {}
    void stopImpl() override {}
    void rewindImpl() override {}

private:
    std::vector<unsigned char> pcm;
};

class NullSoundManager : public ISoundManager {
protected:
    std::shared_ptr<ISound> loadSoundDataImpl(int id, const void* data, size_t size) override;
    std::shared_ptr<ISound> loadSoundImpl(int id, IStreamReader& stream) override;
    void unloadSoundImpl(int id) override;
    std::shared_ptr<ISound> getSoundImpl(int id) override;

private:
    std::map<int, std::shared_ptr<ISound>> sounds;
};

}  // namespace tavrin
