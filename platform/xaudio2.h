// The XAudio2 2.7 audio engine, as far as this system drives it: an engine with
// one mastering voice (the output device) and source voices that play queued
// buffers of samples. Created through CoCreateInstance with the class and
// interface ids below.
#pragma once

#include "platform/mmreg.h"
#include "platform/ole32.h"
#include "platform/types.h"

typedef uint32_t UINT32;

// XAudio2 2.7 engine class and its IXAudio2 interface.
inline constexpr CLSID CLSID_XAudio2 = {
    0x5A508685, 0xA254, 0x4FBA, {0x9B, 0x82, 0x9A, 0x24, 0xB0, 0x03, 0x06, 0xAF}};
inline constexpr IID IID_IXAudio2 = {
    0x8BCF1F58, 0x9FE7, 0x4583, {0x8A, 0xC6, 0xE2, 0xAD, 0xC4, 0x65, 0xC8, 0xBB}};

typedef UINT32 XAUDIO2_PROCESSOR;
#define XAUDIO2_ANY_PROCESSOR 0xFFFFFFFFu
#define XAUDIO2_DEFAULT_PROCESSOR XAUDIO2_ANY_PROCESSOR

#define XAUDIO2_COMMIT_NOW 0u
#define XAUDIO2_END_OF_STREAM 0x0040u
#define XAUDIO2_DEFAULT_CHANNELS 0u
#define XAUDIO2_DEFAULT_SAMPLERATE 0u
#define XAUDIO2_DEFAULT_FREQ_RATIO 2.0f
#define XAUDIO2_MIN_FREQ_RATIO (1.0f / 1024.0f)
#define XAUDIO2_MAX_FREQ_RATIO 1024.0f
#define XAUDIO2_MIN_SAMPLE_RATE 1000u
#define XAUDIO2_MAX_SAMPLE_RATE 200000u

#define XAUDIO2_E_INVALID_CALL static_cast<HRESULT>(0x88960001u)
#define XAUDIO2_E_DEVICE_INVALIDATED static_cast<HRESULT>(0x88960004u)

// Callbacks, explicit sends, effect chains and WMA buffers are not offered:
// only null may be passed for them.
struct IXAudio2VoiceCallback;
struct XAUDIO2_VOICE_SENDS;
struct XAUDIO2_EFFECT_CHAIN;
struct XAUDIO2_BUFFER_WMA;

struct XAUDIO2_BUFFER {
    UINT32 Flags;           // 0 or XAUDIO2_END_OF_STREAM
    UINT32 AudioBytes;
    const BYTE* pAudioData;  // played in place: must outlive the queued buffer
    UINT32 PlayBegin;       // in sample frames
    UINT32 PlayLength;      // 0: to the end of the buffer
    UINT32 LoopBegin;
    UINT32 LoopLength;
    UINT32 LoopCount;
    void* pContext;
};

class IXAudio2Voice {
public:
    // Ends the voice; the pointer is invalid afterwards.
    virtual void DestroyVoice() = 0;

protected:
    ~IXAudio2Voice() = default;
};

class IXAudio2SourceVoice : public IXAudio2Voice {
public:
    virtual HRESULT Start(UINT32 flags, UINT32 operationSet) = 0;
    // Pauses: the position in the queued buffer is kept.
    virtual HRESULT Stop(UINT32 flags, UINT32 operationSet) = 0;
    virtual HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const XAUDIO2_BUFFER_WMA* bufferWma) = 0;
    // Empties the queue; a buffer that is playing right now stays.
    virtual HRESULT FlushSourceBuffers() = 0;

protected:
    ~IXAudio2SourceVoice() = default;
};

class IXAudio2MasteringVoice : public IXAudio2Voice {
protected:
    ~IXAudio2MasteringVoice() = default;
};

class IXAudio2 {
public:
    virtual UINT32 Release() = 0;
    virtual HRESULT Initialize(UINT32 flags, XAUDIO2_PROCESSOR processor) = 0;
    virtual HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, UINT32 flags,
                                      float maxFrequencyRatio, IXAudio2VoiceCallback* callback,
                                      const XAUDIO2_VOICE_SENDS* sendList,
                                      const XAUDIO2_EFFECT_CHAIN* effectChain) = 0;
    virtual HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT32 inputChannels,
                                         UINT32 inputSampleRate, UINT32 flags, UINT32 deviceIndex,
                                         const XAUDIO2_EFFECT_CHAIN* effectChain) = 0;

protected:
    ~IXAudio2() = default;
};
