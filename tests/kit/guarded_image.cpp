/*
 * Backs test images with an anonymous mapping whose readable bytes end right at a PROT_NONE page,
 * so touching a byte past readableSize faults. The pixel start can then be moved down to a chosen
 * offset from a 16-byte boundary. RecordingImage forwards each access to its inner image after
 * enter has logged it or thrown.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "kit/kit.h"

namespace tavrin::kit {

GuardedImage::GuardedImage(int imageWidth, int imageHeight, PixelFormat imageFormat, GuardedLayout layout)
    : width(imageWidth), height(imageHeight), format(imageFormat) {
    // A pitch of 0 means packed rows.
    pitch = layout.pitch != 0 ? layout.pitch : imageWidth * bytesPerPixel(imageFormat);
    readable = static_cast<size_t>(pitch) * static_cast<size_t>(imageHeight) + layout.spare;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t slack = 16;
    // Rounds readable plus 16 bytes of slack up to whole pages. The slack lets the alignment shift
    // below (at most 15 bytes) stay inside the mapping. For example, readable 60 on 4096-byte
    // pages gives usable 4096 and a mapping of 8192.
    const size_t usable = (readable + slack + page - 1) / page * page;
    mappingSize = usable + page;
    void* mapped = mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::runtime_error("mmap failed");
    mapping = static_cast<unsigned char*>(mapped);
    unsigned char* guard = mapping + usable;
    if (mprotect(guard, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    // Places the last readable byte directly before the guard page.
    pixels = guard - readable;
    if (layout.alignment >= 0) {
        // Move the start down to the wanted offset; the bytes this opens up
        // before the guard stay readable (at most 15).
        const uintptr_t address = reinterpret_cast<uintptr_t>(pixels);
        const uintptr_t wanted = static_cast<uintptr_t>(layout.alignment & 15);
        // Moves down by 0..15 bytes. For example, an address that is 4 mod 16 with a wanted offset
        // of 12 moves down by (4 - 12) & 15 = 8, leaving it 12 mod 16.
        pixels -= (address - wanted) & 15u;
    }
}

// Unmaps the whole mapping, the guard page included.
GuardedImage::~GuardedImage() { munmap(mapping, mappingSize); }

uint32_t GuardedImage::pixel32(int x, int y) const {
    uint32_t value;
    // memcpy reads the pixel without needing 4-byte alignment.
    std::memcpy(&value, row(y) + 4 * x, 4);
    return value;
}

void GuardedImage::setPixel32(int x, int y, uint32_t value) { std::memcpy(row(y) + 4 * x, &value, 4); }

void GuardedImage::fillRandom(std::mt19937& rng) {
    static constexpr uint8_t kInteresting[] = {0, 1, 2, 127, 128, 129, 254, 255};
    std::uniform_int_distribution<int> byte(0, 255);
    // Covers every readable byte from pixels on: rows, padding and spare.
    for (size_t i = 0; i < readable; ++i) {
        const int value = byte(rng);
        // When the low two bits of the first draw are zero (one draw in four), bits 2..4 pick one
        // of the eight interesting bytes. Otherwise a second draw gives the byte.
        pixels[i] = (value & 3) == 0 ? kInteresting[(value >> 2) & 7] : static_cast<unsigned char>(byte(rng));
    }
}

int RecordingImage::getPitch() const {
    enter(Access::GetPitch);
    return inner->getPitch();
}

unsigned char* RecordingImage::lock() {
    enter(Access::Lock);
    return inner->lock();
}

const unsigned char* RecordingImage::lockConst() {
    enter(Access::LockConst);
    return inner->lockConst();
}

void RecordingImage::unlock() {
    enter(Access::Unlock);
    inner->unlock();
}

void RecordingImage::unlockConst() {
    enter(Access::UnlockConst);
    inner->unlockConst();
}

void RecordingImage::enter(Access access) const {
    if (throws && access == throwing) throw std::runtime_error("image access failed");
    // Throwing comes before logging, so a failing call leaves no event. getPitch is never logged.
    if (access != Access::GetPitch) log->events.push_back(AccessEvent{this, access});
}

}  // namespace tavrin::kit
