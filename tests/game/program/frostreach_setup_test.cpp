// Zone 4's set-up scripts through the per-level dispatch: over sentinel memory only the act's
// words, doors, snow cells, slots, pattern and art change, for each act and act_section; the
// snow loop's cells as it ends; a re-dispatch keeps act 2's words above +20; bad snow offsets.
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
constexpr u32 SNOW_1 = 28, SNOW_2 = 14;

struct setup_case {
    u16 level, section;
};

const std::vector<u16> &door_cells(u16 level) {
    static const std::vector<u16> act1 = {0x36B0, 0x36B2, 0x2FB4, 0x2FB6,
                                          0x4BAC, 0x4BAE, 0x439C, 0x439E};
    static const std::vector<u16> act2 = {0x5F9A, 0x5F9C, 0x6AB6, 0x6AB8};
    return level == 9 ? act1 : act2;
}

// Two blocks on cells of their own (their words loaded as 0x0600 and 0x0A15), the rest of the
// table padding on one cell.
const std::vector<zk_snow> BLOCKS = {{0, 0, 0, 0, 0, 0x1000}, {0, 0, 0, 0, 0, 0x1002}};

std::map<u32, u16> expected(const setup_case &c) {
    std::map<u32, u16> w;
    auto cell = [&](u32 off, u16 v) { w[zk_cell_addr(off)] = v; };
    const bool act1 = c.level == 9;
    const std::vector<u16> &doors = door_cells(c.level);
    const u16 door_values1[] = {0x6D00, 0x6D00, 0x6D00, 0x6D00, 0x5900, 0x5900, 0x6500, 0x6500};
    const u16 door_values2[] = {0x4100, 0x4100, 0x3900, 0x3900};
    for (u32 i = 0; i < doors.size(); i++) cell(doors[i], act1 ? door_values1[i] : door_values2[i]);
    cell(0x1000, 0x03FF);
    cell(0x1002, 0x0814);
    const u32 pads = (act1 ? 27u : 17u) - 2u;
    cell(ZK_FR_PADDING_CELL, static_cast<u16>(SENTINEL - pads * 0x0201u));
    w[GV_hit_effect_pattern.addr] = 0x07DB;
    if (c.section != 0) {
        if (c.section != 6) {
            w[zk_slot(5, 36)] = 3;
            if (!act1) w[zk_slot(3, 36)] = 1;
        }
        w[zk_slot(1, 36)] = 3;
        w[GV_birds_delivered.addr] = 5;
    }
    return w;
}

class FrostreachSetup : public ::testing::TestWithParam<setup_case> {};

TEST_P(FrostreachSetup, OnlyTheActsWordsCellsSlotsAndArtChange) {
    const setup_case c = GetParam();
    zk_reset();
    zk_prepare(c.level, c.section, 0);
    zk_fr_longs();
    const u32 table = zk_fr_snow(c.level == 9 ? SNOW_1 : SNOW_2, BLOCKS);
    for (u16 off : door_cells(c.level)) mem_w16(zk_cell_addr(off), SENTINEL);
    mem_w16(zk_cell_addr(0x1000), 0x0600);
    mem_w16(zk_cell_addr(0x1002), 0x0A15);
    mem_w16(zk_cell_addr(ZK_FR_PADDING_CELL), SENTINEL);
    for (u32 k : {1u, 3u, 5u}) mem_w16(zk_slot(k, 36), SENTINEL_SLOT);
    gv_wr(GV_birds_delivered, BIRDS_BEFORE);
    gv_wr(GV_hit_effect_pattern, SENTINEL);
    const std::vector<u8> before = zk_ram();
    const std::string err = test_stderr_of([] { G_Level_InitPerLevel(0); });

    zk_expect_ram(before, expected(c), false);
    // The snow loop's cells as it ends, act_section in the scratch word.
    const u32 blocks = c.level == 9 ? 27 : 17;
    EXPECT_EQ(mem_r16(0x060A80A6u), 0xFFFF);
    EXPECT_EQ(mem_r32(0x060A809Cu), table + 12 * blocks);
    EXPECT_EQ(mem_r32(0x060A8088u), GT_height_map.addr);
    EXPECT_EQ(mem_r32(0x060A8098u), zk_cell_addr(ZK_FR_PADDING_CELL));
    EXPECT_EQ(mem_r16(0x06097996u), c.section);
    // The art: 2560 bytes from the set-up art long (act 1), or 1024 from 0x300 on (act 2).
    const u32 dest = c.level == 9 ? 0x12C0u : 0x0C60u;
    const u32 from = c.level == 9 ? ZK_ART_A : ZK_ART_A + 0x300u;
    const u32 len = c.level == 9 ? 2560u : 1024u;
    const u32 at = gv_rd(GV_vram_image_base) + 2u * dest;
    for (u32 i = 0; i < len; i++) ASSERT_EQ(mem_r8(at + i), mem_r8(from + i)) << i;
    EXPECT_NE(mem_r8(at + len), mem_r8(from + len)) << "the copy ends at its length";
    EXPECT_EQ(zk_warnings(err), 0u) << err;
}

INSTANTIATE_TEST_SUITE_P(ActsSections, FrostreachSetup,
                         ::testing::Values(setup_case{9, 0}, setup_case{9, 6}, setup_case{9, 12},
                                           setup_case{10, 0}, setup_case{10, 6},
                                           setup_case{10, 12}));

// A re-dispatch does not clear level_work: act 1 starts its 18 words, act 2 its 11 and keeps
// the words above +20.
TEST(FrostreachSetupRedispatch, StartsTheActsWordsAndKeepsTheRest) {
    struct act_words {
        u16 level;
        u32 cleared;
    };
    for (const act_words &a : {act_words{9, 18}, act_words{10, 11}}) {
        zk_reset();
        mem_fill(GT_level_work.addr, 0x5A, GT_level_work.size);
        zk_fr_act(a.level, 0, 0, 1);
        for (u32 off = 0; off < 2 * a.cleared; off += 2)
            EXPECT_EQ(mem_r16(GT_level_work.addr + off), 0) << a.level << " +" << off;
        for (u32 off = 2 * a.cleared; off < 2 * a.cleared + 8; off += 2)
            EXPECT_EQ(mem_r16(GT_level_work.addr + off), 0x5A5A) << a.level << " +" << off;
    }
}

// Snow offsets outside the map from the disc: skipped with one warning, the rest lowered, the
// variables below the map untouched.
TEST(FrostreachSetupBadInput, SnowOffsetsOutsideTheMapAreSkipped) {
    zk_reset();
    zk_prepare(9, 0, 0);
    zk_fr_longs();
    zk_fr_snow(
        SNOW_1,
        {{0, 0, 0, 0, 0, -2}, {0, 0, 0, 0, 0, static_cast<s16>(0x8000)}, {0, 0, 0, 0, 0, 0x0100}});
    mem_w16(zk_cell_addr(0x0100), 0x2345);
    const u16 below = mem_r16(GT_height_map.addr - 2);
    const u16 far_below = mem_r16(GT_height_map.addr - 0x8000);
    const std::string err = test_stderr_of([] { G_Level_InitPerLevel(0); });
    EXPECT_EQ(zk_warnings(err), 1u) << err;
    EXPECT_EQ(mem_r16(GT_height_map.addr - 2), below);
    EXPECT_EQ(mem_r16(GT_height_map.addr - 0x8000), far_below);
    EXPECT_EQ(mem_r16(zk_cell_addr(0x0100)), 0x2144);
}

} // namespace
