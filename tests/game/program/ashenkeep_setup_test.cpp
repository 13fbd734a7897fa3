// Zone 2's set-up scripts through the per-level dispatch: over sentinel memory only the act's
// words, cells, slots and the art change, for each act, act_flags and act_section; the block
// restore loop (a later entry naming the same cell wins, the flag patches after it, the loop's
// cells left as it ends); a re-dispatch keeps act 2's three warp words; bad block offsets.
#include "game/runtime/runtime.h"
#include "game/program/program.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

constexpr u16 SENTINEL = 0x1111, SENTINEL_SLOT = 0x7777;
constexpr u16 BIRDS_BEFORE = 2;
constexpr u32 BLOCKS_1 = 9, BLOCKS_2 = 20;

struct setup_case {
    u16 level, section;
    u8 flags;
};

// Fixed cells each act's set-up writes or keeps.
const std::vector<u16> &fixed_cells(u16 level) {
    static const std::vector<u16> act1 = {0x416E, 0x4170, 0x40A4, 0x41A4, 0x3EB0, 0x0FC8, 0x29C8};
    static const std::vector<u16> act2 = {0x65AA, 0x60C6, 0x3BD2, 0x3CD2, 0x3CCA};
    return level == 7 ? act1 : act2;
}

// The act's blocks: two on one cell (the later wins), one on a cell a flag patch rewrites.
std::vector<zk_crumble> blocks(u16 level) {
    if (level == 7)
        return {{0, 0, 0, 0, 0, 0x1000, 0x2A11},
                {0, 0, 0, 0, 0, 0x1002, 0x2A22},
                {0, 0, 0, 0, 0, 0x1000, 0x2A33},
                {0, 0, 0, 0, 0, 0x416E, 0x2A44}};
    return {{0, 0, 0, 0, 0, 0x2000, 0x0B11}, {0, 0, 0, 0, 0, 0x65AA, 0x1600}};
}

std::map<u32, u16> expected(const setup_case &c) {
    std::map<u32, u16> w;
    auto cell = [&](u32 off, u16 v) { w[zk_cell_addr(off)] = v; };
    cell(0x7FFE, 0); // the kit's padding blocks
    if (c.level == 7) {
        cell(0x1000, 0x2A33);
        cell(0x1002, 0x2A22);
        cell(0x416E, 0x2A44);
        if (c.flags & 1) {
            cell(0x416E, 0x1A00);
            cell(0x4170, 0x1A00);
        }
        if (c.flags & 2) {
            w[zk_slot(39, 18)] = 0;
            w[zk_slot(39, 0)] = 0xFFFF;
            cell(0x40A4, 0x1A00);
            cell(0x41A4, 0x1A00);
        } else {
            cell(0x3EB0, 0x3600);
        }
        cell(0x0FC8, 0x4600);
        cell(0x29C8, 0x3600);
        if (c.section != 0) {
            if (c.section != 6) w[zk_slot(19, 36)] = 3;
            w[zk_slot(17, 36)] = 3;
            w[GV_birds_delivered.addr] = 5;
        }
    } else {
        cell(0x2000, 0x0B11);
        cell(0x65AA, 0x1600);
        if (c.flags & 1) {
            cell(0x65AA, 0x0500);
            cell(0x60C6, 0x0200);
            w[zk_slot(70, 18)] = 0;
            w[zk_slot(70, 0)] = 0xFFFF;
        } else {
            cell(0x60C6, 0x2200);
            w[zk_slot(61, 18)] = 0;
        }
        if (c.flags & 2) {
            w[zk_slot(71, 18)] = 0;
            w[zk_slot(71, 0)] = 0xFFFF;
            cell(0x3BD2, 0x0A00);
            cell(0x3CD2, 0x0A00);
        } else {
            cell(0x3CCA, 0x2A00);
        }
        if (c.section != 0) {
            if (c.section != 6) {
                w[zk_slot(27, 36)] = 3;
                w[zk_slot(25, 36)] = 1;
            }
            w[zk_slot(23, 36)] = 3;
            w[GV_birds_delivered.addr] = 5;
        }
    }
    return w;
}

class AshenkeepSetup : public ::testing::TestWithParam<setup_case> {};

TEST_P(AshenkeepSetup, OnlyTheActsWordsCellsAndSlotsChange) {
    const setup_case c = GetParam();
    zk_reset();
    zk_prepare(c.level, c.section, c.flags);
    zk_ashenkeep_longs();
    const u32 table = zk_crumbles(c.level == 7 ? BLOCKS_1 : BLOCKS_2, blocks(c.level));
    for (u16 off : fixed_cells(c.level)) mem_w16(zk_cell_addr(off), SENTINEL);
    for (u16 off : {0x1000, 0x1002, 0x2000, 0x7FFE}) mem_w16(zk_cell_addr(off), SENTINEL);
    for (u32 k : {17u, 19u, 23u, 25u, 27u, 39u, 61u, 70u, 71u})
        for (u32 f : {0u, 18u, 36u}) mem_w16(zk_slot(k, f), SENTINEL_SLOT);
    gv_wr(GV_birds_delivered, BIRDS_BEFORE);
    const std::vector<u8> before = zk_ram();
    const std::string err = test_stderr_of([] { G_Level_InitPerLevel(0); });

    zk_expect_ram(before, expected(c), false);
    // The loop's cells as it ends, act_section in the scratch word.
    EXPECT_EQ(mem_r16(0x060A80A6u), 0xFFFF);
    EXPECT_EQ(mem_r32(0x060A809Cu), table + 10 + 23 * 14);
    EXPECT_EQ(mem_r32(0x060A8088u), GT_height_map.addr);
    EXPECT_EQ(mem_r32(0x060A8098u), zk_cell_addr(0x7FFE));
    EXPECT_EQ(mem_r16(0x06097996u), c.section);
    // The art: 1 KiB from the set-up art long at the act's destination.
    const u32 at = gv_rd(GV_vram_image_base) + 2u * (c.level == 7 ? 0x0720u : 0x0FA0u);
    for (u32 i = 0; i < 0x400; i++) ASSERT_EQ(mem_r8(at + i), mem_r8(ZK_ART_A + i)) << i;
    EXPECT_EQ(zk_warnings(err), 0u) << err;
}

INSTANTIATE_TEST_SUITE_P(ActsFlagsSections, AshenkeepSetup,
                         ::testing::Values(setup_case{7, 0, 0}, setup_case{7, 0, 3},
                                           setup_case{7, 6, 1}, setup_case{7, 12, 2},
                                           setup_case{6, 0, 0}, setup_case{6, 0, 1},
                                           setup_case{6, 6, 2}, setup_case{6, 12, 3}));

// A re-dispatch does not clear level_work: each act starts its own words, act 2 keeps +14..+18.
TEST(AshenkeepSetupRedispatch, StartsTheActsWordsAndKeepsAct2sWarpWords) {
    struct act_words {
        u16 level;
        std::vector<u32> zero, kept;
    };
    const act_words acts[] = {
        {7, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}, {22}},
        {6, {0, 2, 4, 6, 8, 10, 12, 20, 22}, {14, 16, 18, 24}},
    };
    for (const act_words &a : acts) {
        zk_reset();
        mem_fill(GT_level_work.addr, 0x5A, GT_level_work.size);
        zk_ashenkeep_act(a.level, 0, 0, 1);
        for (u32 off : a.zero) EXPECT_EQ(mem_r16(GT_level_work.addr + off), 0) << off;
        for (u32 off : a.kept) EXPECT_EQ(mem_r16(GT_level_work.addr + off), 0x5A5A) << off;
    }
}

// The second wall of act 1 stands again at every set-up, even after it broke.
TEST(AshenkeepSetupRedispatch, Act1sSecondWallIsRebuiltEveryTime) {
    zk_reset();
    zk_ashenkeep_act(7, 6, 3);
    mem_w16(zk_cell_addr(0x0FC8), 0x2600);
    mem_w16(zk_cell_addr(0x29C8), 0x1600);
    zk_ashenkeep_act(7, 6, 3);
    EXPECT_EQ(mem_r16(zk_cell_addr(0x0FC8)), 0x4600);
    EXPECT_EQ(mem_r16(zk_cell_addr(0x29C8)), 0x3600);
}

// Block offsets outside the map from the disc: skipped with one warning, the rest restored, the
// variables below the map untouched.
TEST(AshenkeepSetupBadInput, BlockOffsetsOutsideTheMapAreSkipped) {
    zk_reset();
    zk_prepare(7, 0, 0);
    zk_ashenkeep_longs();
    zk_crumbles(BLOCKS_1, {{0, 0, 0, 0, 0, -2, 0xBEEF},
                           {0, 0, 0, 0, 0, static_cast<s16>(0x8000), 0xBEEF},
                           {0, 0, 0, 0, 0, 0x0100, 0x2345}});
    const u16 below = mem_r16(GT_height_map.addr - 2);
    const u16 far_below = mem_r16(GT_height_map.addr - 0x8000);
    const std::string err = test_stderr_of([] { G_Level_InitPerLevel(0); });
    EXPECT_EQ(zk_warnings(err), 1u) << err;
    EXPECT_EQ(mem_r16(GT_height_map.addr - 2), below);
    EXPECT_EQ(mem_r16(GT_height_map.addr - 0x8000), far_below);
    EXPECT_EQ(mem_r16(zk_cell_addr(0x0100)), 0x2345);
}

} // namespace
