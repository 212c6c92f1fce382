#include "core/memory.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace tavrin {

namespace {
void freeBlock(unsigned char* start) {
    unsigned char* raw;
    std::memcpy(&raw, start - sizeof(raw), sizeof(raw));
    delete[] raw;
}
}  // namespace

std::shared_ptr<unsigned char> MemoryHelper::allocate(size_t size) { return allocateAligned(size); }

std::shared_ptr<unsigned char> MemoryHelper::allocateAligned(size_t size) {
    size_t total;
    if (__builtin_add_overflow(size, kOverhead, &total)) throw std::bad_alloc();
    auto* raw = new unsigned char[total];
    const uintptr_t address = reinterpret_cast<uintptr_t>(raw);
    // The second 64 KiB boundary at or after raw: there is always room for the
    // stored pointer below it and more than 64 KiB of spare bytes after the request.
    const uintptr_t startAddress = (((address + 0xFFFF) >> 16) + 1) << 16;
    auto* start = raw + (startAddress - address);
    std::memcpy(start - sizeof(raw), &raw, sizeof(raw));
    // shared_ptr frees the block through the deleter itself if its bookkeeping cannot be made.
    return std::shared_ptr<unsigned char>(start, freeBlock);
}

}  // namespace tavrin
