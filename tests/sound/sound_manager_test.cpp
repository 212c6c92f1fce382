// The manager contract, met alike by the silent and the XAudio2 manager (the
// latter on SDL's device-free dummy driver), and the singleton.
#include "sound/sound_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "audio_driver.h"
#include "core/com.h"
#include "core/exception.h"
#include "sound/null_sound.h"
#include "sound/xaudio2_sound.h"
#include "wav_builder.h"

namespace tavrin::test {
namespace {

// Mono 16-bit PCM at 44100 Hz with 4410 data bytes: 2205 samples, 50 ms of sound.
Bytes clickWav() { return wavFile(pcmFormat(1, 44100, 16), counting(4410)); }

// Traits for the typed tests: the manager type, and the qualified function names expected in the
// messages of load failures and of sound-construction failures.
struct SilentManager {
    using Manager = NullSoundManager;
    static constexpr const char* loadThrower = "tavrin::NullSoundManager::loadSoundImpl";
    static constexpr const char* soundThrower = "tavrin::NullSound::NullSound";
};

struct EngineManager {
    using Manager = XAudio2SoundManager;
    static constexpr const char* loadThrower = "tavrin::XAudio2SoundManager::loadSoundImpl";
    static constexpr const char* soundThrower = "tavrin::XAudio2Sound::XAudio2Sound";
};

// Builds the IoException text expected when the named function refuses a file.
std::string invalidFormat(const char* thrower) {
    return std::string("Invalid file format in ") + thrower + " method.";
}

// Members are built in declaration order, so SDL_AUDIODRIVER is already "dummy" when the manager
// is constructed. They are destroyed in reverse order, so the manager goes first.
template <class Traits>
class ManagerContractTest : public testing::Test {
protected:
    AudioDriver driver{"dummy"};
    ComInitializer com;
    std::unique_ptr<ISoundManager> manager = std::make_unique<typename Traits::Manager>();

    // Runs stop, rewind and start in that order. The test only needs none of them to throw.
    void replay(ISound& sound) {
        sound.stop();
        sound.rewind();
        sound.start();
    }
};

using Managers = testing::Types<SilentManager, EngineManager>;
TYPED_TEST_SUITE(ManagerContractTest, Managers);

// The registered sound comes back as the same shared pointer. An id that was never loaded gives
// null.
TYPED_TEST(ManagerContractTest, LoadsRegistersAndPlays) {
    MemoryStream stream(clickWav());
    auto sound = this->manager->loadSound(7, stream);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(this->manager->getSound(7), sound);
    EXPECT_EQ(this->manager->getSound(8), nullptr);
    this->replay(*sound);
}

// A second load under id 0 builds and returns a new sound, while the registry keeps the first. A
// use count of 1 shows that only the test holds the second sound.
TYPED_TEST(ManagerContractTest, DuplicateIdReturnsNewSoundButKeepsTheFirst) {
    const Bytes file = clickWav();
    auto first = this->manager->loadSoundData(0, file.data(), file.size());
    auto second = this->manager->loadSoundData(0, file.data(), file.size());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(this->manager->getSound(0), first);
    this->replay(*second);
    // The manager holds no reference to the second one.
    EXPECT_EQ(second.use_count(), 1);
}

// A length of 0 and a claimed length of 2^32 both give null without an exception. A bytesRead of 0
// shows the oversized stream is refused before any read.
TYPED_TEST(ManagerContractTest, StreamsOfNoUsableLengthGiveNoSoundAndNoError) {
    MemoryStream empty(Bytes{});
    EXPECT_EQ(this->manager->loadSound(0, empty), nullptr);
    MemoryStream huge(clickWav(), int64_t{0x100000000});
    EXPECT_EQ(this->manager->loadSound(0, huge), nullptr);
    EXPECT_EQ(huge.bytesRead, 0u);
    EXPECT_EQ(this->manager->getSound(0), nullptr);
}

TYPED_TEST(ManagerContractTest, ShortStreamReadIsRefused) {
    // The length is the whole stream's but reading starts at the cursor.
    MemoryStream stream(clickWav());
    // The whole-stream length is 4454 bytes, but only 4453 remain after the cursor. The short read
    // makes loadSoundImpl throw.
    stream.seek(1, Begin);
    try {
        this->manager->loadSound(0, stream);
        ADD_FAILURE() << "accepted";
    } catch (const IoException& e) {
        EXPECT_EQ(e.what(), invalidFormat(TypeParam::loadThrower));
    }
    EXPECT_EQ(this->manager->getSound(0), nullptr);
}

// The thrower differs by stage: a file that is not WAV fails in the reader, and bad data sizes
// fail in the sound's constructor. None of them may leave a registration behind.
TYPED_TEST(ManagerContractTest, MalformedFilesAreRefusedAndNotRegistered) {
    const struct {
        const char* name;
        Bytes file;
        const char* thrower;
    } cases[] = {
        {"not a WAV file", Bytes{'h', 'e', 'l', 'l', 'o'}, "tavrin::WaveDataReader::WaveDataReader"},
        // Refused before a buffer of the declared size is allocated.
        {"data declared far beyond the file", cutShortWav(0xFFFFFFF0u, 10), TypeParam::soundThrower},
        {"data cut short", cutShortWav(4410, 4000), TypeParam::soundThrower},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream stream(c.file);
        try {
            this->manager->loadSound(3, stream);
            ADD_FAILURE() << "accepted";
        } catch (const IoException& e) {
            EXPECT_EQ(e.what(), invalidFormat(c.thrower));
        }
        EXPECT_EQ(this->manager->getSound(3), nullptr);
    }
}

// Unloading an unknown id changes nothing. After unloading id 1, the test's pointer is the sole
// owner and the sound still plays.
TYPED_TEST(ManagerContractTest, UnloadDropsOnlyTheRegistration) {
    const Bytes file = clickWav();
    auto sound = this->manager->loadSoundData(1, file.data(), file.size());
    this->manager->unloadSound(2);  // never loaded
    EXPECT_EQ(this->manager->getSound(1), sound);
    this->manager->unloadSound(1);
    EXPECT_EQ(this->manager->getSound(1), nullptr);
    EXPECT_EQ(sound.use_count(), 1);
    this->replay(*sound);
}

// The buffer is freed before playback, so the sound must hold its own copy of the samples.
TYPED_TEST(ManagerContractTest, CallersBufferMayBeFreedAfterLoading) {
    auto file = std::make_unique<Bytes>(clickWav());
    auto sound = this->manager->loadSoundData(0, file->data(), file->size());
    file.reset();
    this->replay(*sound);
    // Give the engine's mixer time to read the data (a use after free shows
    // up in the sanitizer build).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// ---- the singleton

class SingletonTest : public testing::Test {
protected:
    // Destroys the singleton after each test, so every test starts without an instance. Google
    // Test runs TearDown before the fixture's members, com included, are destroyed.
    void TearDown() override { Singleton<SoundManager>::destroyInstance(); }
    ComInitializer com;
};

// destroyInstance is a no-op on a null instance and on a repeated call. getInstance returns the
// same pointer until the instance is destroyed.
TEST_F(SingletonTest, DestroyWithoutInstanceOrTwiceDoesNothing) {
    AudioDriver driver("dummy");
    Singleton<SoundManager>::destroyInstance();
    EXPECT_EQ(Singleton<SoundManager>::instance, nullptr);
    SoundManager* manager = Singleton<SoundManager>::getInstance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(Singleton<SoundManager>::getInstance(), manager);
    Singleton<SoundManager>::destroyInstance();
    EXPECT_EQ(Singleton<SoundManager>::instance, nullptr);
    Singleton<SoundManager>::destroyInstance();
    EXPECT_EQ(Singleton<SoundManager>::instance, nullptr);
}

// The registry does not survive destroyInstance. The next getInstance starts with no sounds.
TEST_F(SingletonTest, LaterGetInstanceBuildsAFreshRegistry) {
    AudioDriver driver("dummy");
    const Bytes file = clickWav();
    Singleton<SoundManager>::getInstance()->loadSoundData(0, file.data(), file.size());
    ASSERT_NE(Singleton<SoundManager>::getInstance()->getSound(0), nullptr);
    Singleton<SoundManager>::destroyInstance();
    EXPECT_EQ(Singleton<SoundManager>::getInstance()->getSound(0), nullptr);
}

// With the dummy driver, getInstance picks the XAudio2 implementation.
TEST_F(SingletonTest, PlaysThroughTheEngineWhenThereIsADevice) {
    AudioDriver driver("dummy");
    SoundManager* manager = Singleton<SoundManager>::getInstance();
    EXPECT_NE(dynamic_cast<XAudio2SoundManager*>(manager->impl.get()), nullptr);
}

// With an unknown driver the singleton falls back to NullSoundManager, which still registers,
// plays and validates files.
TEST_F(SingletonTest, FallsBackToSilentSoundsWithoutAudio) {
    AudioDriver driver("no-such-driver");
    SoundManager* manager = Singleton<SoundManager>::getInstance();
    ASSERT_NE(dynamic_cast<NullSoundManager*>(manager->impl.get()), nullptr);
    MemoryStream stream(clickWav());
    auto sound = manager->loadSound(0, stream);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(manager->getSound(0), sound);
    sound->stop();
    sound->rewind();
    sound->start();
    // Still validated.
    const Bytes bad = cutShortWav(100, 10);
    EXPECT_THROW(manager->loadSoundData(1, bad.data(), bad.size()), IoException);
}

// Building the engine manager directly gets no fallback: it throws a ComException with a negative
// HRESULT from CreateMasteringVoice.
TEST(XAudio2SoundManagerTest, NoAudioDeviceIsAComFailure) {
    AudioDriver driver("no-such-driver");
    ComInitializer com;
    try {
        XAudio2SoundManager manager;
        ADD_FAILURE() << "an engine without a device";
    } catch (const ComException& e) {
        EXPECT_LT(e.hr, 0);
        EXPECT_STREQ(e.what(),
                     "CreateMasteringVoice API failed in tavrin::XAudio2SoundManager::XAudio2SoundManager method.");
    }
}

}  // namespace
}  // namespace tavrin::test
