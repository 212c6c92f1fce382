/*
 * Checks the Image class and its scoped locks. A replaced global array new records how many bytes
 * an owning image asks for, which shows that rows are packed at width × bytes per pixel with
 * kImageSpareBytes of readable slack in SIMD builds. Further tests check that lock calls return
 * the one buffer and keep no count, that ImageLock and ImageConstLock each pair one virtual lock
 * with its unlock, and that an image over a shared buffer addresses rows by the pitch it was given
 * and lets the shared pointer's deleter alone free the buffer.
 */
#include "image/image.h"

#include <gtest/gtest.h>

#include "kernel_set.h"

#include <cstdlib>
#include <new>

namespace {

// The owning image takes its buffer with new[]; the size it asks for is the
// readable size of the image.
bool g_recordArrays = false;
// The size of the most recent array new made while g_recordArrays is set.
size_t g_lastArraySize = 0;

}  // namespace

// Replaces array new for the whole test program, but records only while the flag is on. A
// zero-byte request still gets a distinct non-null block, because malloc is then asked for one
// byte.
void* operator new[](std::size_t size) {
    if (g_recordArrays) g_lastArraySize = size;
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
// Both array deletes go to free, matching the malloc above; the sized form ignores its size.
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tavrin {
namespace {

size_t allocatedBytes(int width, int height, PixelFormat format, int* pitch) {
    g_recordArrays = true;
    // The flag is set only around the constructor, so only the image's own arrays are recorded,
    // and the last of them wins. If the constructor makes no array, SIZE_MAX comes back and fails
    // the size check.
    g_lastArraySize = SIZE_MAX;
    Image image(width, height, format);
    g_recordArrays = false;
    *pitch = image.getPitch();
    EXPECT_EQ(image.getWidth(), width);
    EXPECT_EQ(image.getHeight(), height);
    EXPECT_EQ(image.getFormat(), format);
    return g_lastArraySize;
}

TEST(TAVRIN_SET_SUITE(ImageTest), OwningImagePacksRowsAndKeepsSpareBytesInSimdBuilds) {
    // Fifteen spare bytes with SIMD kernels, none without.
    EXPECT_EQ(kImageSpareBytes, TAVRIN_SIMD ? 15u : 0u);
    const struct {
        int width, height;
        PixelFormat format;
        int pitch;
    } cases[] = {
        {5, 2, Bgr24, 15},
        {4, 3, GrayAlpha16, 8},
        {3, 3, Gray8, 3},
        {2, 2, Bgra32, 8},
        {2, 2, Bgrx32, 8},
        {10, 1, static_cast<PixelFormat>(7), 10},  // unknown formats count one byte
        {0, 4, Bgra32, 0},
        {6, 0, Bgr24, 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " format " << c.format);
        int pitch = 0;
        const size_t size = allocatedBytes(c.width, c.height, c.format, &pitch);
        EXPECT_EQ(pitch, c.pitch);
        // Expected bytes are pitch × height plus spares. For example 5 x 2 Bgr24 has pitch 15, so
        // 30 bytes, or 45 in SIMD builds; the 6 x 0 case keeps its pitch of 18 but has no rows.
        EXPECT_EQ(size, static_cast<size_t>(c.pitch) * c.height + (TAVRIN_SIMD ? 15 : 0));
    }
}

TEST(TAVRIN_SET_SUITE(ImageTest), SpareBytesAfterTheLastRowAreReadable) {
    // Under the address sanitizer a missing spare byte is a reported overflow.
    Image image(5, 2, Bgr24);
    ImageConstLock lock(&image);
    volatile unsigned char sink = 0;
    // Touches every byte up to 30 + spares. The volatile sink keeps these reads from being
    // optimised away.
    for (size_t i = 0; i < 30 + kImageSpareBytes; ++i) sink = sink ^ lock.data[i];
    (void)sink;
}

TEST(TAVRIN_SET_SUITE(ImageTest), LocksReturnTheBufferAndCountNothing) {
    Image image(3, 3, Bgra32);
    unsigned char* data = image.lock();
    EXPECT_EQ(image.lockConst(), data);
    image.unlock();
    // Two unlocks and an unlockConst with no matching lock neither fail nor change what the next
    // lock returns, so the owning image keeps no lock count.
    image.unlock();
    image.unlockConst();
    EXPECT_EQ(image.lock(), data);
    {
        ImageLock write(&image);
        ImageConstLock read(&image);
        EXPECT_EQ(write.data, data);
        EXPECT_EQ(read.data, data);
    }
}

// Counts every lock and unlock that arrives through the virtual calls; the unlock overrides only
// count.
class CountingImage : public Image {
public:
    CountingImage() : Image(1, 1, Gray8) {}
    unsigned char* lock() override { ++locks; return Image::lock(); }
    const unsigned char* lockConst() override { ++constLocks; return Image::lockConst(); }
    void unlock() override { ++unlocks; }
    void unlockConst() override { ++constUnlocks; }
    int locks = 0, constLocks = 0, unlocks = 0, constUnlocks = 0;
};

TEST(TAVRIN_SET_SUITE(ImageTest), ScopedLocksPairTheirCalls) {
    CountingImage image;
    {
        ImageLock write(&image);
        EXPECT_EQ(image.locks, 1);
        EXPECT_EQ(image.unlocks, 0);
        ImageConstLock read(&image);
        EXPECT_EQ(image.constLocks, 1);
    }
    EXPECT_EQ(image.unlocks, 1);
    EXPECT_EQ(image.constUnlocks, 1);
    // Each scoped lock made exactly one lock call of its own kind.
    EXPECT_EQ(image.locks + image.constLocks, 2);

    ImageLock none(nullptr);  // holds nothing, so unlocks nothing
    EXPECT_EQ(none.data, nullptr);
}

TEST(TAVRIN_SET_SUITE(ImageTest), ImageOverABufferAddressesRowsByItsPitch) {
    // Room for three 64-byte rows plus 15 spare bytes, zero-filled. A pitch of 64 is wider than
    // the 40 bytes that 10 Bgrx32 pixels need.
    std::shared_ptr<unsigned char> buffer(new unsigned char[64 * 3 + 15](), std::default_delete<unsigned char[]>());
    Image image(10, 3, Bgrx32, 64, buffer);
    EXPECT_EQ(image.getPitch(), 64);
    EXPECT_EQ(image.getWidth(), 10);
    EXPECT_EQ(image.getFormat(), Bgrx32);
    {
        ImageLock lock(&image);
        ASSERT_EQ(lock.data, buffer.get());
        lock.data[2 * image.getPitch() + 9 * 4] = 0x7E;  // pixel (9, 2)
    }
    // Offset 2 × 64 + 9 × 4 = 164 of the caller's buffer.
    EXPECT_EQ(buffer.get()[2 * 64 + 36], 0x7E);
}

TEST(TAVRIN_SET_SUITE(ImageTest), WrappedBufferIsFreedOnlyThroughItsDeleter) {
    int deletions = 0;
    unsigned char block[32] = {};
    {
        // The deleter only counts calls; the block lives on the stack.
        std::shared_ptr<unsigned char> buffer(block, [&](unsigned char*) { ++deletions; });
        auto image = std::make_shared<Image>(4, 2, Bgra32, 16, buffer);
        buffer.reset();
        EXPECT_EQ(deletions, 0);  // the image still shares the buffer
        ImageLock lock(image.get());
        EXPECT_EQ(lock.data, block);
    }
    // The image, the last owner, left scope at the brace and ran the deleter once.
    EXPECT_EQ(deletions, 1);

    // A deleter that frees nothing leaves the block to its owner.
    std::shared_ptr<unsigned char> borrowed(block, [](unsigned char*) {});
    { Image image(4, 2, Bgra32, 16, borrowed); }
    // The block is written after the image is gone, showing it stays usable.
    block[31] = 1;
    EXPECT_EQ(borrowed.get()[31], 1);
}

}  // namespace
}  // namespace tavrin
