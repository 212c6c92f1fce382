// Chooses SDL's audio driver for the engines created in one scope. SDL reads
// the choice whenever its audio starts, which happens again once every engine
// of the previous scope is gone.
#pragma once

#include <cstdlib>
#include <string>

namespace tavrin::test {

class AudioDriver {
public:
    // "dummy" plays into nothing, "disk" writes the mixed samples to file,
    // an unknown name leaves the process without audio.
    explicit AudioDriver(const char* driver, const std::string& file = {}) {
        setenv("SDL_AUDIODRIVER", driver, 1);
        if (!file.empty()) setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    }
    ~AudioDriver() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
    }
    AudioDriver(const AudioDriver&) = delete;
    AudioDriver& operator=(const AudioDriver&) = delete;
};

}  // namespace tavrin::test
