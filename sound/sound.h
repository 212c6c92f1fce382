// Sounds addressed by integer id: the interfaces every implementation follows.
#pragma once

#include <cstddef>
#include <memory>

#include "core/stream.h"

namespace tavrin {

// One fully loaded, playable sound. To replay it from its start: stop, rewind, start.
class ISound {
public:
    virtual ~ISound() = default;

    // Begins or resumes playback from the current position.
    void start() { startImpl(); }
    // Pauses; the position is kept.
    void stop() { stopImpl(); }
    // Puts the position back at the beginning of the data.
    void rewind() { rewindImpl(); }

protected:
    virtual void startImpl() = 0;
    virtual void stopImpl() = 0;
    virtual void rewindImpl() = 0;
};

// A registry of sounds by id that also loads them. The manager keeps one
// reference to each registered sound; every caller of a load or get gets another.
class ISoundManager {
public:
    virtual ~ISoundManager() = default;

    // data and size: a complete RIFF/WAVE file, copied out, so the caller may
    // free it afterwards. An id already registered keeps its sound; the new one
    // is only returned.
    std::shared_ptr<ISound> loadSoundData(int id, const void* data, size_t size) {
        return loadSoundDataImpl(id, data, size);
    }
    // The whole stream as a WAV file; an empty pointer and nothing registered
    // for a stream of length 0 or above 0xFFFFFFFF.
    std::shared_ptr<ISound> loadSound(int id, IStreamReader& stream) { return loadSoundImpl(id, stream); }
    void unloadSound(int id) { unloadSoundImpl(id); }
    // The registered sound, or an empty pointer.
    std::shared_ptr<ISound> getSound(int id) { return getSoundImpl(id); }

protected:
    virtual std::shared_ptr<ISound> loadSoundDataImpl(int id, const void* data, size_t size) = 0;
    virtual std::shared_ptr<ISound> loadSoundImpl(int id, IStreamReader& stream) = 0;
    virtual void unloadSoundImpl(int id) = 0;
    virtual std::shared_ptr<ISound> getSoundImpl(int id) = 0;
};

// The stream loading both managers share: reads the whole stream into memory
// and hands it to manager.loadSoundData. thrower names the calling method in
// the message of a short read.
std::shared_ptr<ISound> loadSoundFromStream(ISoundManager& manager, int id, IStreamReader& stream,
                                            const char* thrower);

}  // namespace tavrin
