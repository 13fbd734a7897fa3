// The shared CRC-32 against zlib's: every length around the eight-byte steps, every start
// alignment, and a long buffer continued in uneven parts.
#include "host/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

TEST(Crc32, MatchesZlibForEveryLengthAndAlignment) {
    std::mt19937 rng(82);
    std::vector<u8> buf(600);
    for (u8 &b : buf) b = static_cast<u8>(rng());
    for (size_t start = 0; start < 8; start++)
        for (size_t n = 0; n <= 70; n++)
            EXPECT_EQ(crc32_of(buf.data() + start, n),
                      u32(crc32(0, buf.data() + start, static_cast<uInt>(n))))
                << "start " << start << " length " << n;
    // The check value of the standard.
    EXPECT_EQ(crc32_of("123456789", 9), 0xCBF43926u);
}

TEST(Crc32, ContinuedInPartsEqualsOneRun) {
    std::mt19937 rng(7);
    std::vector<u8> buf(100000);
    for (u8 &b : buf) b = static_cast<u8>(rng());
    const u32 whole = u32(crc32(0, buf.data(), static_cast<uInt>(buf.size())));
    EXPECT_EQ(crc32_of(buf.data(), buf.size()), whole);
    u32 crc = 0;
    size_t at = 0;
    while (at < buf.size()) {
        size_t n = std::min<size_t>(rng() % 97, buf.size() - at);
        crc = crc32_update(crc, buf.data() + at, n);
        at += n;
    }
    EXPECT_EQ(crc, whole);
}

} // namespace
