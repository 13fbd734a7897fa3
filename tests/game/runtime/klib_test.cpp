// The console runtime's helpers on console memory and the game's arithmetic: the BCD add
// against decimal addition over every input, the square root against floor(sqrt) with what it
// leaves in the register cells, and the copies' overlap rule and write notes.
#include "game/runtime/runtime.h"

#include "game/program/program_restore.h"
#include "host/mem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr u32 BCD_CARRY = 0x0609799Eu;

class Klib : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        ASSERT_EQ(init_data_restore(), 1);
    }
};

TEST_F(Klib, BcdAddIsDecimalAdditionForEveryPairAndCarry) {
    for (u32 a = 0; a < 100; a++)
        for (u32 b = 0; b < 100; b++)
            for (u32 carry = 0; carry < 2; carry++) {
                mem_w16(BCD_CARRY, static_cast<u16>(carry));
                u32 ba = (a / 10) << 4 | a % 10, bb = (b / 10) << 4 | b % 10;
                u32 sum = a + b + carry;
                u32 want = ((sum % 100) / 10) << 4 | sum % 10;
                ASSERT_EQ(G_Conv_Abcd(ba, bb), want) << a << " + " << b << " + " << carry;
                ASSERT_EQ(mem_r16(BCD_CARRY), sum > 99 ? 1u : 0u) << a << " + " << b;
            }
    // The runtime's own examples.
    mem_w16(BCD_CARRY, 0);
    EXPECT_EQ(G_Conv_Abcd(0x45, 0x67), 0x12u);
    EXPECT_EQ(mem_r16(BCD_CARRY), 1u);
    mem_w16(BCD_CARRY, 1);
    EXPECT_EQ(G_Conv_Abcd(0x99, 0x99), 0x99u);
    EXPECT_EQ(mem_r16(BCD_CARRY), 1u);
}

TEST_F(Klib, BcdCountersAddByteByByteFromTheLowest) {
    // 0x001999 + 0x000001 through three byte adds, as the ring counter does.
    u32 a[3] = {0x99, 0x19, 0x00}, b[3] = {0x01, 0x00, 0x00}, out[3];
    mem_w16(BCD_CARRY, 0);
    for (int i = 0; i < 3; i++) out[i] = G_Conv_Abcd(a[i], b[i]);
    EXPECT_EQ(out[0], 0x00u);
    EXPECT_EQ(out[1], 0x20u);
    EXPECT_EQ(out[2], 0x00u);
    EXPECT_EQ(mem_r16(BCD_CARRY), 0u);
}

TEST_F(Klib, SquareRootOfEveryWordWithItsCells) {
    constexpr u32 IN = 0x06097996u, CELL = 0x06097990u, SQUARE = 0x060A80AAu, TRIAL = 0x060A807Au;
    for (u32 n = 0; n < 65536; n++) {
        mem_w16(CELL, 0xBEEF); // the cell's high word keeps its value
        mem_w16(CELL + 2, 0xFFFF);
        mem_w16(IN, static_cast<u16>(n));
        mem_w16(SQUARE, 0x5555);
        G_Math_Sqrt16();
        u32 root = static_cast<u32>(std::sqrt(static_cast<double>(n)));
        while (root * root > n) root--;
        while ((root + 1) * (root + 1) <= n) root++;
        ASSERT_EQ(mem_r16(CELL + 2), root) << n;
        ASSERT_EQ(mem_r16(CELL), 0xBEEFu) << n;
        ASSERT_EQ(mem_r16(IN), n) << n;
        // The square follows the accepted trials; the trial word holds the last one tried,
        // the root with bit 0 set.
        ASSERT_EQ(mem_r16(SQUARE), root * root) << n;
        u32 high = root & ~1u;
        ASSERT_EQ(mem_r16(TRIAL), (high + 1) * (high + 1)) << n;
    }
    const u32 cases[][2] = {{0, 0}, {15, 3}, {16, 4}, {65535, 255}};
    for (auto &c : cases) {
        mem_w16(IN, static_cast<u16>(c[0]));
        G_Math_Sqrt16();
        EXPECT_EQ(mem_r16(CELL + 2), c[1]);
    }
}

TEST_F(Klib, CopiesOverlapAsMemmoveAndNoteChipMemory) {
    struct {
        u32 dst, src;
    } cases[] = {
        {0x06090001u, 0x06090000u}, // destination just above the source
        {0x06090000u, 0x06090003u}, // just below
        {0x06090000u, 0x06090000u},
        {0x06090100u, 0x06090000u}, // apart
    };
    for (int which = 0; which < 2; which++)
        for (auto &c : cases) {
            std::vector<u8> ref(0x200);
            for (u32 i = 0; i < 0x200; i++) ref[i] = static_cast<u8>(i * 7 + 1);
            mem_write(0x06090000u, ref.data(), 0x200);
            const u32 n = 0x40;
            std::memmove(ref.data() + (c.dst - 0x06090000u), ref.data() + (c.src - 0x06090000u), n);
            if (which == 0)
                EXPECT_EQ(kor_memcpy(c.dst, c.src, n), c.dst);
            else
                klDMACopy(c.src, c.dst, n);
            EXPECT_TRUE(mem_equal(0x06090000u, ref.data(), 0x200)) << which << " " << c.dst;
        }
    // Into sprite VRAM: the range is stamped with the current generation; a length of 0 writes
    // nothing.
    const u32 spe = MEM_SPE_VRAM + 0x4000;
    g_memw_seq = 77;
    kor_memcpy(spe, 0x06090000u, 0);
    klDMACopy(0x06090000u, spe, 0);
    kor_memset(spe, 0x12, 0);
    EXPECT_NE(g_memw_chunk[(spe - MEMW_BASE) >> 8], 77u);
    kor_memcpy(spe, 0x06090000u, 0x300);
    for (u32 o = 0; o < 0x300; o += 0x100) EXPECT_EQ(g_memw_chunk[(spe + o - MEMW_BASE) >> 8], 77u);
    g_memw_seq = 78;
    klDMACopy(0x06090000u, spe + 0x1000, 0x10);
    EXPECT_EQ(g_memw_chunk[(spe + 0x1000 - MEMW_BASE) >> 8], 78u);
    g_memw_seq = 79;
    EXPECT_EQ(kor_memset(spe + 0x2000, 0x1234, 0x20), spe + 0x2000);
    EXPECT_EQ(mem_r8(spe + 0x2000 + 0x1F), 0x34);
    EXPECT_EQ(g_memw_chunk[(spe + 0x2000 - MEMW_BASE) >> 8], 79u);
}

TEST_F(Klib, StringLength) {
    mem_write_str(0x06090000u, "PRESS START.");
    EXPECT_EQ(kor_strlen(0x06090000u), 12u);
    EXPECT_EQ(kor_strlen(0x26090000u), 12u); // the console's alias
    mem_w8(0x06090010u, 0);
    EXPECT_EQ(kor_strlen(0x06090010u), 0u);
}

} // namespace
