/*
 * Each load parses the WAV through WaveDataReader, copies its data chunk into a NullSound and
 * registers it by id in a map. Start, stop and rewind do nothing.
 */
#include "sound/null_sound.h"

#include "core/exception.h"

namespace tavrin {

NullSound::NullSound(WaveDataReader& reader) {
    constexpr const char* kThrower = "tavrin::NullSound::NullSound";
    // Refused before the copy is allocated: a tiny file may declare up to 4 GiB.
    if (reader.bytesInBuffer() < reader.dataSize) throwIo(kInvalidFileFormat, kThrower);
    // The vector is sized only after the check above, so it never exceeds what the file holds.
    pcm.resize(reader.dataSize);
    // A read shorter than dataSize also throws.
    if (reader.read(pcm.data(), pcm.size()) != pcm.size()) throwIo(kInvalidFileFormat, kThrower);
    rewindImpl();
}

std::shared_ptr<ISound> NullSoundManager::loadSoundDataImpl(int id, const void* data, size_t size) {
    WaveDataReader reader(data, size);
    std::shared_ptr<ISound> sound = std::make_shared<NullSound>(reader);
    // Because emplace does not replace, an earlier sound registered under this id stays in the
    // map.
    sounds.emplace(id, sound);
    return sound;
}

std::shared_ptr<ISound> NullSoundManager::loadSoundImpl(int id, IStreamReader& stream) {
    return loadSoundFromStream(*this, id, stream, "tavrin::NullSoundManager::loadSoundImpl");
}

void NullSoundManager::unloadSoundImpl(int id) { sounds.erase(id); }

std::shared_ptr<ISound> NullSoundManager::getSoundImpl(int id) {
    const auto found = sounds.find(id);
    return found != sounds.end() ? found->second : nullptr;
}

}  // namespace tavrin
