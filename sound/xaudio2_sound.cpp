/*
 * Plays sounds through an XAudio2 engine that the manager creates through COM with one mastering
 * voice. Each sound is a source voice in the WAVE file's own format, fed one buffer that holds all
 * of the file's data. The manager builds each sound from a WaveDataReader over the caller's bytes,
 * keeps it in a map under its id and hands out shared pointers to it. Start, stop and rewind all
 * act on that single queued buffer.
 */
#include "sound/xaudio2_sound.h"

#include "core/exception.h"

namespace tavrin {

XAudio2Sound::XAudio2Sound(IXAudio2* engine, WaveDataReader& reader) {
    constexpr const char* kThrower = "tavrin::XAudio2Sound::XAudio2Sound";
    // Refused before anything is allocated: a tiny file may declare up to 4 GiB.
    if (reader.bytesInBuffer() < reader.dataSize) throwIo(kInvalidFileFormat, kThrower);

    const HRESULT hr = engine->CreateSourceVoice(&voice, reader.format, 0, XAUDIO2_DEFAULT_FREQ_RATIO, nullptr,
                                                 nullptr, nullptr);
    if (FAILED(hr)) throwCom(hr, "IXAudio2::CreateSourceVoice API failed in %s method.", kThrower);
    try {
        // The declared size has already been checked against what the buffer holds; a short read
        // still fails with the same file-format error.
        pcm.resize(reader.dataSize);
        if (reader.read(pcm.data(), pcm.size()) != pcm.size()) throwIo(kInvalidFileFormat, kThrower);
        // Queues the data without starting the voice, so a new sound stays silent until started.
        rewindImpl();
    } catch (...) {
        // The destructor does not run for a half-built sound.
        voice->DestroyVoice();
        throw;
    }
}

XAudio2Sound::~XAudio2Sound() {
    // Before pcm goes: the voice may be reading it.
    voice->DestroyVoice();
}

void XAudio2Sound::startImpl() {
    // After a stop, Start carries on from where the buffer was left; only rewindImpl goes back to
    // the beginning.
    const HRESULT hr = voice->Start(0, XAUDIO2_COMMIT_NOW);
    if (FAILED(hr)) {
        throwCom(hr, "IXAudio2SourceVoice::Start API failed in %s method.", "tavrin::XAudio2Sound::startImpl");
    }
}

void XAudio2Sound::stopImpl() {
    const HRESULT hr = voice->Stop(0, XAUDIO2_COMMIT_NOW);
    if (FAILED(hr)) {
        throwCom(hr, "IXAudio2SourceVoice::Stop API failed in %s method.", "tavrin::XAudio2Sound::stopImpl");
    }
}

void XAudio2Sound::rewindImpl() {
    constexpr const char* kThrower = "tavrin::XAudio2Sound::rewindImpl";
    // Flushing first means a rewind during playback starts over instead of queueing a second copy
    // behind the first.
    HRESULT hr = voice->FlushSourceBuffers();
    if (FAILED(hr)) throwCom(hr, "IXAudio2SourceVoice::FlushSourceBuffers API failed in %s method.", kThrower);
    XAUDIO2_BUFFER buffer{};
    buffer.Flags = XAUDIO2_END_OF_STREAM;
    // The cast cannot lose bytes: pcm was sized from the 32-bit dataSize.
    buffer.AudioBytes = static_cast<UINT32>(pcm.size());
    buffer.pAudioData = pcm.data();
    hr = voice->SubmitSourceBuffer(&buffer, nullptr);
    if (FAILED(hr)) throwCom(hr, "IXAudio2SourceVoice::SubmitSourceBuffer API failed in %s method.", kThrower);
}

XAudio2SoundManager::XAudio2SoundManager() {
    constexpr const char* kThrower = "tavrin::XAudio2SoundManager::XAudio2SoundManager";
    IXAudio2* created = nullptr;
    // The engine is created through COM, so COM must be initialised on this thread; the error
    // message still names XAudio2Create.
    HRESULT hr = CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2,
                                  reinterpret_cast<void**>(&created));
    // Only an initialised engine is kept; a failed Initialize releases the object, leaving engine
    // null.
    if (SUCCEEDED(hr)) {
        hr = created->Initialize(0, XAUDIO2_ANY_PROCESSOR);
        if (SUCCEEDED(hr)) {
            engine = created;
        } else {
            created->Release();
        }
    }
    if (FAILED(hr)) throwCom(hr, "XAudio2Create API failed in %s method.", kThrower);

    hr = engine->CreateMasteringVoice(&masterVoice, XAUDIO2_DEFAULT_CHANNELS, XAUDIO2_DEFAULT_SAMPLERATE, 0, 0,
                                      nullptr);
    if (FAILED(hr)) {
        // The constructor throws next, so the destructor never runs and the engine must be
        // released here.
        engine->Release();
        throwCom(hr, "CreateMasteringVoice API failed in %s method.", kThrower);
    }
}

XAudio2SoundManager::~XAudio2SoundManager() {
    try {
        // Every source voice must be gone before the mastering voice and the engine.
        sounds.clear();
        if (masterVoice != nullptr) masterVoice->DestroyVoice();
        if (engine != nullptr) engine->Release();
    } catch (...) {
    }
}

std::shared_ptr<ISound> XAudio2SoundManager::loadSoundDataImpl(int id, const void* data, size_t size) {
    WaveDataReader reader(data, size);
    // The sound copies the samples into its own pcm, so the reader and the caller's data may go
    // once this returns.
    std::shared_ptr<ISound> sound = std::make_shared<XAudio2Sound>(engine, reader);
    // If the id is already in the map, emplace leaves the existing entry in place, and the caller
    // still gets the new sound.
    sounds.emplace(id, sound);
    return sound;
}

std::shared_ptr<ISound> XAudio2SoundManager::loadSoundImpl(int id, IStreamReader& stream) {
    return loadSoundFromStream(*this, id, stream, "tavrin::XAudio2SoundManager::loadSoundImpl");
}

// Erasing drops only the map's reference; a caller still holding the shared pointer keeps the
// sound and its voice alive.
void XAudio2SoundManager::unloadSoundImpl(int id) { sounds.erase(id); }

std::shared_ptr<ISound> XAudio2SoundManager::getSoundImpl(int id) {
    const auto found = sounds.find(id);
    // An unknown id yields null, not an exception.
    return found != sounds.end() ? found->second : nullptr;
}

}  // namespace tavrin
