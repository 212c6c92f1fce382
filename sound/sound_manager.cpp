#include "sound/sound_manager.h"

#include <cstdlib>
#include <exception>

#include "sound/null_sound.h"
#include "sound/xaudio2_sound.h"

namespace tavrin {

// Before main, in this order: the exit-time release of the instance is
// registered, then the lock is initialised and its deletion registered. At
// exit they run in reverse: the lock is deleted, then the (by then empty)
// instance released.
template <>
std::shared_ptr<SoundManager> Singleton<SoundManager>::instance{};
template <>
CRITICAL_SECTION Singleton<SoundManager>::instanceLock{};

namespace {

void deleteInstanceLock() { DeleteCriticalSection(&Singleton<SoundManager>::instanceLock); }

struct InstanceLockSetUp {
    InstanceLockSetUp() {
        InitializeCriticalSection(&Singleton<SoundManager>::instanceLock);
        std::atexit(deleteInstanceLock);
    }
};

const InstanceLockSetUp instanceLockSetUp;

}  // namespace

SoundManager::SoundManager() {
    try {
        impl = std::make_shared<XAudio2SoundManager>();
    } catch (const std::exception&) {
        // No engine, no device or no memory for it: play silently.
        impl = std::make_shared<NullSoundManager>();
    }
}

SoundManager::~SoundManager() { impl.reset(); }

std::shared_ptr<ISound> SoundManager::loadSoundDataImpl(int id, const void* data, size_t size) {
    return impl->loadSoundData(id, data, size);
}

std::shared_ptr<ISound> SoundManager::loadSoundImpl(int id, IStreamReader& stream) {
    return impl->loadSound(id, stream);
}

void SoundManager::unloadSoundImpl(int id) { impl->unloadSound(id); }

std::shared_ptr<ISound> SoundManager::getSoundImpl(int id) { return impl->getSound(id); }

}  // namespace tavrin
