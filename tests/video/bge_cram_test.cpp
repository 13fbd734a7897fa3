// Colour RAM decoding: the conversions of every mode, the skip when nothing changed and the
// incremental update after writes noted in the write generations.
#include "host/mem.h"
#include "video/bge_local.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

class Cram : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        memw_set_shadow_alloc(nullptr);
        r_bge_load_cram_reset_for_test();
    }
    void TearDown() override { memw_set_shadow_alloc(nullptr); }

    // One picture: a new write generation, then the decoding.
    static const cram_load_info &picture(int mode) {
        memw_bump();
        r_bge_load_cram(mode);
        return *r_bge_load_cram_info();
    }
};

// The expected tables, straight from the bytes of colour RAM.
void expect_tables_match(int mode, int entries) {
    for (int i = 0; i < entries; i++) {
        u32 rgb, msb;
        if (mode == 2) {
            u32 a = MEM_CRAM + 4 * u32(i);
            rgb = (u32(mem_r8(a + 3)) << 16) | (u32(mem_r8(a + 2)) << 8) | mem_r8(a + 1);
            msb = mem_r8(a) >> 7;
        } else {
            u32 v = mem_r16(MEM_CRAM + 2 * u32(i));
            u32 r = v & 31, g = (v >> 5) & 31, b = (v >> 10) & 31;
            rgb = (r << 19) | (g << 11) | (b << 3);
            msb = v >> 15;
        }
        ASSERT_EQ(g_bge_chip.cram_rgb[i], rgb) << "mode " << mode << " entry " << i;
        ASSERT_EQ(g_bge_chip.cram_msb[i], msb) << "mode " << mode << " entry " << i;
        // The shuffle planes: blue, green, red and the top bit of the entry.
        const u8(*pl)[16] = g_bge_chip.cram_plane[i >> 4];
        const u8 want[4] = {u8(rgb), u8(rgb >> 8), u8(rgb >> 16), u8(msb)};
        for (int k = 0; k < 4; k++)
            ASSERT_EQ(pl[k][i & 15], want[k])
                << "mode " << mode << " entry " << i << " plane " << k;
    }
}

TEST_F(Cram, ConvertsEntriesOfEachMode) {
    struct Case {
        int mode;
        u32 bytes; // big-endian entry at entry 3
        u32 rgb;
        u8 msb;
    } cases[] = {
        {0, 0x7FFF, 0xF8F8F8, 0},     {0, 0x801F, 0xF80000, 1}, {0, 0x7C00, 0x0000F8, 0},
        {0, 0x03E0, 0x00F800, 0},     {1, 0x801F, 0xF80000, 1}, {2, 0x80112233, 0x332211, 1},
        {2, 0x7F000000, 0x000000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        r_bge_load_cram_reset_for_test();
        if (c.mode == 2)
            mem_w32(MEM_CRAM + 12, c.bytes);
        else
            mem_w16(MEM_CRAM + 6, u16(c.bytes));
        picture(c.mode);
        EXPECT_EQ(g_bge_chip.cram_rgb[3], c.rgb);
        EXPECT_EQ(g_bge_chip.cram_msb[3], c.msb);
        EXPECT_EQ(g_bge_chip.cram_mask, c.mode == 1 ? 0x7FFu : 0x3FFu);
    }
}

TEST_F(Cram, RandomContentsDecodeInEveryModeAndModeSwitch) {
    std::mt19937 rng(7);
    std::vector<u8> bytes(MEM_CRAM_SIZE);
    for (u8 &b : bytes) b = u8(rng());
    mem_write(MEM_CRAM, bytes.data(), MEM_CRAM_SIZE);
    const int modes[] = {0, 2, 1, 2, 0, 5};
    for (int mode : modes) {
        SCOPED_TRACE(mode);
        const cram_load_info &info = picture(mode);
        EXPECT_EQ(info.full, 1);
        int as16 = mode != 2;
        expect_tables_match(as16 ? 0 : 2, as16 ? 2048 : 1024);
    }
}

TEST_F(Cram, SwitchingToTheWideModeLeavesTheUpperEntries) {
    for (u32 i = 0; i < 2048; i++) mem_w16(MEM_CRAM + 2 * i, u16(0x8000 | i));
    picture(0);
    u32 upper = g_bge_chip.cram_rgb[1500];
    u8 upper_msb = g_bge_chip.cram_msb[1500];
    picture(2);
    EXPECT_EQ(g_bge_chip.cram_rgb[1500], upper);
    EXPECT_EQ(g_bge_chip.cram_msb[1500], upper_msb);
    expect_tables_match(2, 1024);
    picture(0);
    expect_tables_match(0, 2048);
}

TEST_F(Cram, UnchangedColourRamIsSkipped) {
    mem_w16(MEM_CRAM, 0x1234);
    EXPECT_EQ(picture(0).full, 1);
    // The picture after a change still compares (its changes carry the generation of the
    // decoding that took them); from the next one on nothing is looked at.
    EXPECT_EQ(picture(0).entries, 0u);
    const cram_load_info &again = picture(0);
    EXPECT_EQ(again.skipped, 1);
    EXPECT_EQ(again.entries, 0u);
    // A write elsewhere in the chip window does not count.
    mem_w16(MEM_BGE_VRAM + 0x100, 0x5555);
    EXPECT_EQ(picture(0).skipped, 1);
    // A write that stores the value a word already holds is no change.
    mem_w16(MEM_CRAM, 0x1234);
    EXPECT_EQ(picture(0).skipped, 1);
    // A change of mode is never skipped.
    EXPECT_EQ(picture(1).full, 1);
}

TEST_F(Cram, OneWrittenWordIsTheOnlyOneConverted) {
    struct Case {
        int mode;
        u32 entries;
    } cases[] = {{0, 2}, {1, 2}, {2, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        mem_reset_for_test();
        r_bge_load_cram_reset_for_test();
        picture(c.mode);
        mem_w16(MEM_CRAM + 0x402, 0x801F);
        const cram_load_info &info = picture(c.mode);
        EXPECT_EQ(info.skipped, 0);
        EXPECT_EQ(info.full, 0);
        EXPECT_EQ(info.entries, c.entries);
        EXPECT_EQ(picture(c.mode).entries, 0u) << "the converted word is remembered";
        if (c.mode == 2) {
            EXPECT_EQ(g_bge_chip.cram_rgb[0x100], 0x1F8000u) << "bytes 00 00 80 1F";
        } else {
            EXPECT_EQ(g_bge_chip.cram_rgb[0x201], 0xF80000u);
            EXPECT_EQ(g_bge_chip.cram_msb[0x201], 1);
        }
    }
}

TEST_F(Cram, IncrementalUpdatesFollowRandomWrites) {
    std::mt19937 rng(99);
    for (int mode = 0; mode <= 2; mode++) {
        SCOPED_TRACE(mode);
        picture(mode);
        int quiet = 0; // pictures since the last write
        for (int frame = 0; frame < 20; frame++) {
            int writes = int(rng() % 12);
            for (int w = 0; w < writes; w++) {
                u32 off = rng() % MEM_CRAM_SIZE;
                switch (rng() % 3) {
                case 0: mem_w8(MEM_CRAM + off, u8(rng())); break;
                case 1: mem_w16(MEM_CRAM + (off & ~1u), u16(rng())); break;
                default: mem_w32(MEM_CRAM + (off & ~3u), rng()); break;
                }
            }
            const cram_load_info &info = picture(mode);
            quiet = writes ? 0 : quiet + 1;
            if (quiet >= 2) {
                EXPECT_EQ(info.skipped, 1);
            }
            expect_tables_match(mode, mode == 2 ? 1024 : 2048);
        }
    }
}

TEST_F(Cram, AWrapOfTheWriteGenerationDisablesTheSkipOnce) {
    picture(0);
    g_memw_seq = 0xFFFFFFFFu;
    memw_bump(); // wraps: every stamp is cleared
    r_bge_load_cram(0);
    EXPECT_EQ(r_bge_load_cram_info()->skipped, 0);
    EXPECT_EQ(picture(0).skipped, 1);
}

void *no_shadow(size_t) {
    return nullptr;
}

TEST_F(Cram, WithoutAShadowCopyChangesAreStillFound) {
    memw_set_shadow_alloc(no_shadow);
    picture(0);
    mem_w16(MEM_CRAM + 0x20, 0x7C00);
    picture(0);
    EXPECT_EQ(g_bge_chip.cram_rgb[0x10], 0x0000F8u);
}

} // namespace
