// Byte blocks whose start lies on a 64 KiB boundary, with more than 64 KiB of
// readable spare bytes after the request.
#pragma once

#include <cstddef>
#include <memory>

namespace tavrin {

class MemoryHelper {
public:
    static std::shared_ptr<unsigned char> allocate(size_t size);
    static std::shared_ptr<unsigned char> allocateAligned(size_t size);

    // Bytes added to every request: room to align and the spare bytes behind it.
    static constexpr size_t kOverhead = 0x30004;
    static constexpr size_t kAlignment = 0x10000;
};

}  // namespace tavrin
