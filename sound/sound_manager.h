// The program's one sound manager, created on first use. It plays through
// XAudio2 when that can be had and silently otherwise.
#pragma once

#include <memory>

#include "core/lock.h"
#include "sound/sound.h"

namespace tavrin {

// One lazily created instance of T per process.
template <class T>
class Singleton {
public:
    virtual ~Singleton() = default;

    // The instance, created on the first call; it stays owned by instance.
    static T* getInstance() {
        // Tested twice, before and under the lock: creation and destruction
        // happen on one thread, the lock only orders them.
        if (instance) return instance.get();
        ScopedLock lock(&instanceLock);
        if (!instance) instance = std::make_shared<T>();
        return instance.get();
    }

    // Destroys the instance, if any, under the lock. Never throws.
    static void destroyInstance() {
        if (!instance) return;
        try {
            ScopedLock lock(&instanceLock);
            if (instance) {
                // instance reads empty before the old instance is destroyed.
                std::shared_ptr<T> old;
                old.swap(instance);
                old.reset();
            }
        } catch (...) {
        }
    }

    // Empty before the first getInstance and after a destroy.
    static std::shared_ptr<T> instance;
    // Guards creation and destruction of the instance only; initialised
    // before main and deleted at exit.
    static CRITICAL_SECTION instanceLock;
};

class SoundManager : public ISoundManager, public Singleton<SoundManager> {
public:
    // Tries XAudio2 and falls back to the silent manager on any failure.
    SoundManager();
    // Destroys the chosen manager and every sound it still holds.
    ~SoundManager() override;

    // The XAudio2 or the silent manager; never empty.
    std::shared_ptr<ISoundManager> impl;

protected:
    std::shared_ptr<ISound> loadSoundDataImpl(int id, const void* data, size_t size) override;
    std::shared_ptr<ISound> loadSoundImpl(int id, IStreamReader& stream) override;
    void unloadSoundImpl(int id) override;
    std::shared_ptr<ISound> getSoundImpl(int id) override;
};

template <>
std::shared_ptr<SoundManager> Singleton<SoundManager>::instance;
template <>
CRITICAL_SECTION Singleton<SoundManager>::instanceLock;

}  // namespace tavrin
