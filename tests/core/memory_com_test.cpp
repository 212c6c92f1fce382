/*
 * Checks MemoryHelper's blocks and ComInitializer. Blocks start on a 64 KiB boundary with at least
 * 64 KiB usable past the request, and the raw allocation's pointer is stored just below that
 * start. The COM tests each run on a fresh thread, so their apartment state starts clean and does
 * not reach other tests.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

#include "core/com.h"
#include "core/exception.h"
#include "core/memory.h"
#include "platform/ole32.h"

namespace tavrin {
namespace {

TEST(MemoryHelperTest, BlocksAreAlignedWithSpareBytes) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{15}, size_t{65536}, size_t{1366 * 4 * 17 * 2},
                        size_t{1366 * 768 * 4}}) {
        auto block = MemoryHelper::allocate(size);
        ASSERT_NE(block, nullptr);
        // Every size, including 0, must give a start aligned to 65536.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block.get()) % 65536, 0u) << size;
        // The request and more than 64 KiB after it are ours to touch (AddressSanitizer checks).
        std::memset(block.get(), 0xA5, size + 65536);
        EXPECT_EQ(block.get()[size + 65535], 0xA5);
    }
}

// The raw pointer is read from the bytes just before the start. The start must lie at least 65536
// and at most 131071 bytes above it.
TEST(MemoryHelperTest, StoredPointerSitsBelowTheStart) {
    auto block = MemoryHelper::allocateAligned(100);
    unsigned char* raw;
    std::memcpy(&raw, block.get() - sizeof(raw), sizeof(raw));
    const ptrdiff_t gap = block.get() - raw;
    EXPECT_GE(gap, 65536);
    EXPECT_LE(gap, 131071);
}

TEST(MemoryHelperTest, OverflowingSizeIsRefused) {
    // Adding the alignment slack to this size would wrap around, so the call must throw rather
    // than return a small block.
    EXPECT_THROW(MemoryHelper::allocate(std::numeric_limits<size_t>::max() - 10), std::bad_alloc);
}

// Two nested guards on one thread must undo both initialisations.
TEST(ComInitializerTest, NestsAndBalances) {
    std::thread([] {
        {
            ComInitializer first;
            ComInitializer second;  // already in the apartment: S_FALSE, still fine
        }
        // Fully balanced: a fresh initialisation reports S_OK again.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        // Balances the CoInitializeEx just above.
        CoUninitialize();
    }).join();
}

TEST(ComInitializerTest, OtherApartmentModelFails) {
    std::thread([] {
        // The thread enters a single-threaded apartment first, so the guard's multithreaded
        // request fails with RPC_E_CHANGED_MODE.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        try {
            ComInitializer guard;
            ADD_FAILURE() << "joined the multithreaded apartment from a single-threaded one";
        } catch (const ComException& e) {
            EXPECT_EQ(e.hr, RPC_E_CHANGED_MODE);
            EXPECT_STREQ(e.what(), "CoInitializeEx API failed in tavrin::ComInitializer::ComInitializer method.");
        }
        // Balances the CoInitializeEx at the start of the thread.
        CoUninitialize();
    }).join();
}

}  // namespace
}  // namespace tavrin
