// The game's named variables: the list's order and shape, and the typed accessors.
#include "host/gvars.h"

#include "host/regs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool is_table(const gvar_info &v) {
    return v.bits == 0;
}
// Bytes a variable covers; 0 when a table's extent is not fixed.
u32 extent(const gvar_info &v) {
    return v.count * v.size;
}
bool inside(u32 a, u32 base, u32 n) {
    return a >= base && a - base < n;
}

TEST(Gvars, ListIsSortedUniqueAndWellFormed) {
    ASSERT_GT(GVAR_LIST_COUNT, 100u);
    for (u32 i = 0; i < GVAR_LIST_COUNT; i++) {
        const gvar_info &v = GVAR_LIST[i];
        SCOPED_TRACE(v.name);
        if (i > 0) {
            EXPECT_LT(GVAR_LIST[i - 1].addr, v.addr);
        }
        for (u32 j = 0; j < i; j++) EXPECT_NE(std::string(GVAR_LIST[j].name), v.name);
        // Game variables live in work RAM: the program area of high work RAM, or the hand-over
        // block of low work RAM.
        EXPECT_TRUE(inside(v.addr, MEM_HWRAM, MEM_HWRAM_SIZE) ||
                    inside(v.addr, MEM_LWRAM, MEM_LWRAM_SIZE));
        // The register cells have their own header.
        EXPECT_FALSE(inside(v.addr, REG_CELLS, 4 * REG_CELLS_COUNT));
        EXPECT_FALSE(inside(v.addr, REG_CELLS_B, 4 * REG_CELLS_B_COUNT));
        if (is_table(v)) continue;
        EXPECT_TRUE(v.bits == 8 || v.bits == 16 || v.bits == 32);
        // Words and longs of the game sit on even addresses (the older processor's rule).
        if (v.bits > 8) {
            EXPECT_EQ(v.addr & 1, 0u);
        }
    }
}

TEST(Gvars, VariablesDoNotOverlap) {
    // A value may sit inside a table whose extent is not fixed (a pointer of the pointer
    // block); otherwise no two named things share a byte.
    for (u32 i = 0; i + 1 < GVAR_LIST_COUNT; i++) {
        const gvar_info &v = GVAR_LIST[i];
        u32 n = extent(v);
        if (n == 0) continue;
        SCOPED_TRACE(v.name);
        EXPECT_LE(n, GVAR_LIST[i + 1].addr - v.addr) << "runs into " << GVAR_LIST[i + 1].name;
    }
}

TEST(Gvars, KnownVariables) {
    struct Case {
        const char *name;
        u32 addr;
        u32 bits;
        u32 is_signed;
    };
    static const Case cases[] = {
        {"lives", 0x06097C2E, 16, 1},          {"level_index", 0x06097C24, 16, 0},
        {"progress_step", 0x06097C2C, 16, 0},  {"score", 0x06097C58, 16, 0},
        {"pad_byte", 0x06097C68, 8, 0},        {"frame_flags", 0x0608A620, 32, 0},
        {"plane_scroll_x", 0x060A85D8, 32, 1}, {"map_layout", 0x060F6DAC, 16, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const gvar_info *found = nullptr;
        for (const gvar_info &v : GVAR_LIST)
            if (std::string(v.name) == c.name) found = &v;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->addr, c.addr);
        EXPECT_EQ(found->bits, c.bits);
        EXPECT_EQ(found->is_signed, c.is_signed);
    }
    EXPECT_EQ(GT_obj_slot.addr, 0x060A5D38u);
    EXPECT_EQ(gt_at(GT_obj_slot, 79), 0x060A5D38u + 79 * 52);
    EXPECT_EQ(gt_at(GT_sprobj, 86) + GT_sprobj.size, 0x060A4514u + 87 * 60);
    EXPECT_EQ(GT_player_rec.addr, 0x060A446Cu);
}

TEST(Gvars, AccessorsAreBigEndianAndKeepTheSign) {
    ASSERT_EQ(mem_init(), 1);
    mem_reset_for_test();
    gv_wr(GV_lives, s16(-2));
    EXPECT_EQ(mem_r16(0x06097C2E), 0xFFFEu);
    EXPECT_EQ(gv_rd(GV_lives), -2);
    gv_wr(GV_lives, gv_rd(GV_lives) - 1);
    EXPECT_EQ(gv_rd(GV_lives), -3);
    // Neighbours are left alone.
    EXPECT_EQ(mem_r16(0x06097C2C), 0u);
    EXPECT_EQ(mem_r16(0x06097C30), 0u);

    gv_wr(GV_frame_flags, 0x12345678u);
    EXPECT_EQ(mem_r8(0x0608A620), 0x12u);
    EXPECT_EQ(mem_r8(0x0608A623), 0x78u);
    gv_wr(GV_plane_scroll_x, s32(-65536));
    EXPECT_EQ(gv_rd(GV_plane_scroll_x), -65536);
    EXPECT_EQ(mem_r32(0x060A85D8), 0xFFFF0000u);

    mem_w8(0x06097C68, 0xF7);
    EXPECT_EQ(gv_rd(GV_pad_byte), 0xF7u);
    gv_wr(GV_pad_byte_prev, u8(0x80));
    EXPECT_EQ(mem_r8(0x06097C6B), 0x80u);
    EXPECT_EQ(mem_r8(0x06097C6A), 0u);
}

} // namespace
