#include "sound/sound.h"

#include <cstdint>
#include <vector>

#include "core/exception.h"

namespace tavrin {

std::shared_ptr<ISound> loadSoundFromStream(ISoundManager& manager, int id, IStreamReader& stream,
                                            const char* thrower) {
    // The size comes from the total length while reading starts at the
    // current position: a stream not at its start gives a short read.
    const uint64_t length = static_cast<uint64_t>(stream.getLength());
    if (length == 0 || length > 0xFFFFFFFFu) return {};
    std::vector<unsigned char> buffer(static_cast<size_t>(length));
    const size_t n = stream.read(buffer.data(), buffer.size());
    if (n != buffer.size()) throwIo(kInvalidFileFormat, thrower);
    return manager.loadSoundData(id, buffer.data(), buffer.size());
}

}  // namespace tavrin
