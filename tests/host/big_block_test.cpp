/*
 * Checks the large-block allocator: blocks start on a 2 MiB boundary, are writable to their last
 * byte and stay apart from each other, and an impossible size gives null.
 */
#include "host/big_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(BigBlock, BlocksStartOnTheBoundaryAndHoldTheirWholeSize) {
    for (size_t bytes : {size_t(1), size_t(4096), size_t(4) << 20, (size_t(4) << 20) + 3}) {
        unsigned char *a = static_cast<unsigned char *>(big_block_alloc(bytes));
        unsigned char *b = static_cast<unsigned char *>(big_block_alloc(bytes));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % (size_t(2) << 20), 0u) << bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % (size_t(2) << 20), 0u) << bytes;
        // Both blocks are usable to their last byte and do not overlap.
        std::memset(a, 0xA5, bytes);
        // Filling b before a is read back makes an overlap show up as 0x5A in a.
        std::memset(b, 0x5A, bytes);
        EXPECT_EQ(a[0], 0xA5);
        EXPECT_EQ(a[bytes - 1], 0xA5);
        big_block_free(a);
        big_block_free(b);
    }
}

TEST(BigBlock, ASizeBeyondMemoryGivesNullAndNullFreesNothing) {
    // Rounding either size up to a 2 MiB multiple would wrap around to zero.
    EXPECT_EQ(big_block_alloc(SIZE_MAX), nullptr);
    EXPECT_EQ(big_block_alloc(SIZE_MAX - 16), nullptr);
    big_block_free(nullptr);
}

} // namespace
