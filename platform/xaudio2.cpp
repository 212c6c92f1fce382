// The XAudio2 engine on FAudio, which keeps XAudio2's semantics (paused
// voices, queued buffers played in place, flush, mastering voice on the
// default device). FAudio checks little of what it is given and aborts or
// misreads on what it cannot play, so every argument is checked here first and
// refused with a failing HRESULT.
#include "platform/xaudio2.h"

#include <FAudio.h>

#include <cstring>
#include <new>

#include "platform/com_classes.h"

namespace {

// XAudio2 2.7 behaviour where FAudio's versions differ.
constexpr uint8_t kXAudio2Version = 7;
// FAudio mixes between at most 8 channels on each side.
constexpr WORD kMaxChannels = 8;

class Engine;

// Wraps one FAudio source voice; every call checks its arguments here before it reaches FAudio,
// and the voice holds one reference on its Engine until DestroyVoice.
class SourceVoice final : public IXAudio2SourceVoice {
public:
    SourceVoice(Engine* owner, FAudioSourceVoice* voice, WORD blockAlign)
        : owner_(owner), voice_(voice), blockAlign_(blockAlign) {}

    void DestroyVoice() override;

    HRESULT Start(UINT32 flags, UINT32 operationSet) override {
        if (flags != 0) return XAUDIO2_E_INVALID_CALL;
        // Flags must be 0; the operation set is passed through as given, so FAudio decides when
        // the start takes effect.
        return static_cast<HRESULT>(FAudioSourceVoice_Start(voice_, 0, operationSet));
    }

    HRESULT Stop(UINT32 flags, UINT32 operationSet) override {
        if (flags != 0) return XAUDIO2_E_INVALID_CALL;  // no effect tails without effects
        return static_cast<HRESULT>(FAudioSourceVoice_Stop(voice_, 0, operationSet));
    }

    HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const XAUDIO2_BUFFER_WMA* bufferWma) override;

    HRESULT FlushSourceBuffers() override {
        return static_cast<HRESULT>(FAudioSourceVoice_FlushSourceBuffers(voice_));
    }

private:
    Engine* owner_;
    FAudioSourceVoice* voice_;
    // Bytes per sample frame, taken from a format that playableFormat accepted, so it is at least
    // 1 (for example 2 channels of 16 bits give 4).
    WORD blockAlign_;
};

// Wraps the engine's single FAudio mastering voice, which every source voice plays into.
class MasteringVoice final : public IXAudio2MasteringVoice {
public:
    MasteringVoice(Engine* owner, FAudioMasteringVoice* voice) : owner_(owner), voice_(voice) {}
    void DestroyVoice() override;

private:
    Engine* owner_;
    FAudioMasteringVoice* voice_;
};

// Voices keep a reference on their engine, as FAudio's own voices do, so the
// engine outlives the last of them.
class Engine final : public IXAudio2 {
public:
    explicit Engine(FAudio* audio) : audio_(audio) {}

    // When the count reaches zero, the FAudio object is released before this wrapper is deleted,
    // so no FAudio call runs on a freed engine.
    UINT32 Release() override {
        const UINT32 left = --references_;
        if (left == 0) {
            FAudio_Release(audio_);
            delete this;
        }
        return left;
    }

    // Initialization can succeed only once, but a failed attempt leaves initialized_ false so it
    // can be tried again; CreateMasteringVoice refuses to run until it has succeeded.
    HRESULT Initialize(UINT32 flags, XAUDIO2_PROCESSOR processor) override {
        if (initialized_) return XAUDIO2_E_INVALID_CALL;
        if (flags != 0 || processor != XAUDIO2_ANY_PROCESSOR) return E_INVALIDARG;
        const HRESULT hr = static_cast<HRESULT>(FAudio_Initialize(audio_, 0, FAUDIO_DEFAULT_PROCESSOR));
        if (SUCCEEDED(hr)) initialized_ = true;
        return hr;
    }

    HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, UINT32 flags,
                              float maxFrequencyRatio, IXAudio2VoiceCallback* callback,
                              const XAUDIO2_VOICE_SENDS* sendList,
                              const XAUDIO2_EFFECT_CHAIN* effectChain) override;

    HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT32 inputChannels, UINT32 inputSampleRate,
                                 UINT32 flags, UINT32 deviceIndex,
                                 const XAUDIO2_EFFECT_CHAIN* effectChain) override;

    // Called by a source voice after it has deleted itself; Release may delete this engine, so
    // nothing may touch members after it.
    void sourceGone() {
        --sources_;
        Release();
    }

    void masterGone() {
        master_ = nullptr;
        Release();
    }

    bool hasSources() const { return sources_ > 0; }

private:
    // Private, so the only way to free an engine is for Release to bring references_ to zero.
    ~Engine() = default;

    FAudio* audio_;
    // One reference for the creator plus one for each voice that is still alive.
    UINT32 references_ = 1;
    bool initialized_ = false;
    // Non-null from a successful CreateMasteringVoice until that voice is destroyed; source voices
    // can be created only while it is set.
    MasteringVoice* master_ = nullptr;
    // While this is above zero, MasteringVoice::DestroyVoice does nothing.
    UINT32 sources_ = 0;
};

// The FAudio voice is ended first, then owner_ is copied, because the wrapper's members are gone
// after delete this; sourceGone comes last because it may free the engine.
void SourceVoice::DestroyVoice() {
    FAudioVoice_DestroyVoice(voice_);
    Engine* owner = owner_;
    delete this;
    owner->sourceGone();
}

// Source voices must be destroyed before the mastering voice; calling this earlier leaves the
// voice and the engine's reference to it in place.
void MasteringVoice::DestroyVoice() {
    // As in XAudio2, a voice that others still play into stays.
    if (owner_->hasSources()) return;
    FAudioVoice_DestroyVoice(voice_);
    Engine* owner = owner_;
    delete this;
    owner->masterGone();
}

bool validSampleSize(WORD bits, bool floating) {
    // Float samples must be 32 bits, while integer PCM may be 8, 16, 24 or 32 bits.
    return floating ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

// Copies a format FAudio can play into its own record; false for any other.
bool playableFormat(const WAVEFORMATEX* format, FAudioWaveFormatExtensible& out) {
    if (format == nullptr) return false;
    out = FAudioWaveFormatExtensible{};
    FAudioWaveFormatEx& base = out.Format;
    base.wFormatTag = format->wFormatTag;
    base.nChannels = format->nChannels;
    base.nSamplesPerSec = format->nSamplesPerSec;
    base.nAvgBytesPerSec = format->nAvgBytesPerSec;
    base.nBlockAlign = format->nBlockAlign;
    base.wBitsPerSample = format->wBitsPerSample;
    base.cbSize = 0;

    bool floating;
    switch (format->wFormatTag) {
        case WAVE_FORMAT_PCM: floating = false; break;
        case WAVE_FORMAT_IEEE_FLOAT: floating = true; break;
        case WAVE_FORMAT_EXTENSIBLE: {
            // The extra bytes that cbSize declares must cover the extensible tail before the whole
            // struct is copied out of the caller's memory.
            if (format->cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return false;
            WAVEFORMATEXTENSIBLE extensible;
            std::memcpy(&extensible, format, sizeof extensible);
            if (extensible.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) {
                floating = false;
            } else if (extensible.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
                floating = true;
            } else {
                return false;
            }
            // The number of valid bits may not exceed the container size in wBitsPerSample.
            if (extensible.Samples.wValidBitsPerSample > format->wBitsPerSample) return false;
            // Only extensible formats get a nonzero cbSize, which makes FAudio read the tail
            // filled in below; plain PCM and float keep 0.
            base.cbSize = sizeof(FAudioWaveFormatExtensible) - sizeof(FAudioWaveFormatEx);
            out.Samples.wValidBitsPerSample = extensible.Samples.wValidBitsPerSample;
            out.dwChannelMask = extensible.dwChannelMask;
            static_assert(sizeof out.SubFormat == sizeof extensible.SubFormat, "GUID sizes");
            std::memcpy(&out.SubFormat, &extensible.SubFormat, sizeof out.SubFormat);
            break;
        }
        default: return false;
    }
    if (!validSampleSize(format->wBitsPerSample, floating)) return false;
    if (format->nChannels == 0 || format->nChannels > kMaxChannels) return false;
    if (format->nSamplesPerSec < XAUDIO2_MIN_SAMPLE_RATE || format->nSamplesPerSec > XAUDIO2_MAX_SAMPLE_RATE) {
        return false;
    }
    // One frame: a sample of every channel. A zero or mismatched alignment
    // would make FAudio divide by zero or step through the data wrongly.
    return format->nBlockAlign == format->nChannels * (format->wBitsPerSample / 8);
}

HRESULT Engine::CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, UINT32 flags,
                                  float maxFrequencyRatio, IXAudio2VoiceCallback* callback,
                                  const XAUDIO2_VOICE_SENDS* sendList, const XAUDIO2_EFFECT_CHAIN* effectChain) {
    if (voice == nullptr) return E_POINTER;
    *voice = nullptr;
    // Calls must come in order: Initialize, then CreateMasteringVoice, then source voices.
    if (master_ == nullptr || flags != 0 || callback != nullptr || sendList != nullptr || effectChain != nullptr) {
        return XAUDIO2_E_INVALID_CALL;
    }
    // The test is written as a negated range so that a NaN ratio also fails, since every
    // comparison with NaN is false.
    if (!(maxFrequencyRatio >= XAUDIO2_MIN_FREQ_RATIO && maxFrequencyRatio <= XAUDIO2_MAX_FREQ_RATIO)) {
        return XAUDIO2_E_INVALID_CALL;
    }
    FAudioWaveFormatExtensible playable;
    if (!playableFormat(format, playable)) return XAUDIO2_E_INVALID_CALL;

    FAudioSourceVoice* source = nullptr;
    const HRESULT hr = static_cast<HRESULT>(FAudio_CreateSourceVoice(
        audio_, &source, &playable.Format, 0, maxFrequencyRatio, nullptr, nullptr, nullptr));
    if (FAILED(hr)) return hr;
    // If the wrapper cannot be allocated, the FAudio voice is destroyed at once, and no reference
    // or source count has been taken yet.
    auto* created = new (std::nothrow) SourceVoice(this, source, format->nBlockAlign);
    if (created == nullptr) {
        FAudioVoice_DestroyVoice(source);
        return E_OUTOFMEMORY;
    }
    ++references_;
    ++sources_;
    *voice = created;
    return S_OK;
}

HRESULT Engine::CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT32 inputChannels, UINT32 inputSampleRate,
                                     UINT32 flags, UINT32 deviceIndex, const XAUDIO2_EFFECT_CHAIN* effectChain) {
    if (voice == nullptr) return E_POINTER;
    *voice = nullptr;
    if (!initialized_ || master_ != nullptr || flags != 0 || effectChain != nullptr) return XAUDIO2_E_INVALID_CALL;
    // A value of 0 (XAUDIO2_DEFAULT_CHANNELS) passes this check and leaves the channel count to
    // the device.
    if (inputChannels > kMaxChannels) return XAUDIO2_E_INVALID_CALL;
    // A rate of 0 means the device's default rate; any other rate must lie within the XAudio2
    // limits.
    if (inputSampleRate != XAUDIO2_DEFAULT_SAMPLERATE &&
        (inputSampleRate < XAUDIO2_MIN_SAMPLE_RATE || inputSampleRate > XAUDIO2_MAX_SAMPLE_RATE)) {
        return XAUDIO2_E_INVALID_CALL;
    }
    // Fails when there is no output device (or no audio driver at all).
    FAudioMasteringVoice* master = nullptr;
    const HRESULT hr = static_cast<HRESULT>(
        FAudio_CreateMasteringVoice(audio_, &master, inputChannels, inputSampleRate, 0, deviceIndex, nullptr));
    if (FAILED(hr)) return hr;
    // FAudio can report success without handing back a voice, and that case is treated as having
    // no usable device.
    if (master == nullptr) return XAUDIO2_E_DEVICE_INVALIDATED;
    auto* created = new (std::nothrow) MasteringVoice(this, master);
    if (created == nullptr) {
        FAudioVoice_DestroyVoice(master);
        return E_OUTOFMEMORY;
    }
    ++references_;
    master_ = created;
    *voice = created;
    return S_OK;
}

HRESULT SourceVoice::SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const XAUDIO2_BUFFER_WMA* bufferWma) {
    if (buffer == nullptr || bufferWma != nullptr) return XAUDIO2_E_INVALID_CALL;
    // The only flag bit allowed is XAUDIO2_END_OF_STREAM.
    if ((buffer->Flags & ~XAUDIO2_END_OF_STREAM) != 0) return XAUDIO2_E_INVALID_CALL;
    if (buffer->AudioBytes > 0 && buffer->pAudioData == nullptr) return XAUDIO2_E_INVALID_CALL;
    // Loops are not offered.
    if (buffer->LoopBegin != 0 || buffer->LoopLength != 0 || buffer->LoopCount != 0) return XAUDIO2_E_INVALID_CALL;
    // A trailing partial frame is dropped. For example, 10 bytes with a block alignment of 4 give
    // 2 frames.
    const uint64_t frames = buffer->AudioBytes / blockAlign_;
    // The sum is taken in 64 bits so that PlayBegin plus PlayLength cannot wrap past the check.
    // With 2 frames, PlayBegin 3 fails the first test and PlayBegin 1 with PlayLength 2 fails the
    // second.
    if (buffer->PlayBegin > frames || uint64_t{buffer->PlayBegin} + buffer->PlayLength > frames) {
        return XAUDIO2_E_INVALID_CALL;
    }
    // A buffer without a whole frame holds nothing to play; FAudio is not
    // given one.
    const uint64_t playFrames = buffer->PlayLength != 0 ? buffer->PlayLength : frames - buffer->PlayBegin;
    // For example, 3 bytes with a block alignment of 4 give 0 frames: the call reports success and
    // nothing is queued.
    if (playFrames == 0) return S_OK;

    FAudioBuffer queued{};
    queued.Flags = buffer->Flags;
    queued.AudioBytes = buffer->AudioBytes;
    queued.pAudioData = buffer->pAudioData;
    queued.PlayBegin = buffer->PlayBegin;
    queued.PlayLength = buffer->PlayLength;
    queued.pContext = buffer->pContext;
    // The sample memory is passed by pointer and is not copied, so it must stay valid while FAudio
    // plays it.
    return static_cast<HRESULT>(FAudioSourceVoice_SubmitSourceBuffer(voice_, &queued, nullptr));
}

}  // namespace

namespace platform {

// On success, *engine holds the single creator reference, which the caller gives up with Release.
HRESULT createXAudio2Engine(void** engine) {
    FAudio* audio = nullptr;
    const HRESULT hr = static_cast<HRESULT>(FAudioCOMConstructEXT(&audio, kXAudio2Version));
    // A success result with no object is reported as E_OUTOFMEMORY; a failure keeps FAudio's own
    // code.
    if (FAILED(hr) || audio == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    auto* created = new (std::nothrow) Engine(audio);
    if (created == nullptr) {
        FAudio_Release(audio);
        return E_OUTOFMEMORY;
    }
    *engine = static_cast<IXAudio2*>(created);
    return S_OK;
}

}  // namespace platform
