// Zone 7's shared frame routines: the pop-up pass raises the cells of every entry before the
// one under the airborne hero for his next step and holds him from that entry's height up,
// bounded on a table without its end and on a full height-change list; the wall's five debris
// pieces from the random words; the belt art's eight frames and the two strips' requests on
// alternate frames.
#include "game/runtime/runtime.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr u32 P = GT_player_rec.addr;
constexpr u32 CELL_TABLE = 0x060A809Cu;
constexpr u32 CHANGES_MAX = 31; // height_change_list's words before its end word

class ClockyardFx : public ::testing::Test {
  protected:
    void SetUp() override {
        zk_cy_act(ZK_CY_ACT1);
        gv_wr(GV_height_change_len, 0);
    }
    // A pop-up table in the kit's range; its address.
    static u32 pops(const std::vector<std::array<u16, 3>> &entries) {
        zk_cw_pops(ZK_CY_POPS_1, entries);
        return mem_r32(ZK_CY_POPS_1);
    }
    static void hero_in_air(u16 cell, s16 z) {
        zk_place(zk_cell_x(cell), z, zk_cell_y(cell), 0);
        mem_w32(P + PLAYER_REC_VZ, 0xFFFE0000u);
        mem_w32(P + PLAYER_REC_LAUNCH_VZ, 0xFFFE0000u);
    }
    static void patch(u32 table) {
        reg_set_l(0x060A8070u, P);
        reg_set_l(CELL_TABLE, table);
        G_Clockyard_PatchAndFX();
    }
};

TEST_F(ClockyardFx, PopUpPassRaisesTheEntriesBeforeTheHerosAndEndsThere) {
    struct row {
        const char *name;
        u16 cell;
        s16 z;
        u16 standing;
        std::vector<s16> raised;
        bool held;
        u32 read; // bytes of the table the pass went over
    };
    const std::vector<std::array<u16, 3>> table = {
        {0x2010, 0x2110, 64}, {0x3020, 0x3120, 96}, {0x4030, 0x4130, 128}};
    const std::vector<row> rows = {
        {"under the second entry's A", 0x3020, 96, 0, {-0x2010, -0x2110}, true, 12},
        {"under its B", 0x3120, 200, 0, {-0x2010, -0x2110}, true, 12},
        {"below its height", 0x3120, 95, 0, {-0x2010, -0x2110}, false, 12},
        {"under the first", 0x2110, 64, 0, {}, true, 6},
        {"under none",
         0x5000,
         64,
         0,
         {-0x2010, -0x2110, -0x3020, -0x3120, -0x4030, -0x4130},
         false,
         18},
        {"standing: no pass", 0x3020, 96, 1, {}, false, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        SetUp();
        const u32 t = pops(table);
        hero_in_air(r.cell, r.z);
        mem_w16(P + PLAYER_REC_GROUND, r.standing);
        patch(t);
        EXPECT_EQ(zk_changes(), r.raised);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), r.held ? 0x00004000u : 0xFFFE0000u);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_LAUNCH_VZ), r.held ? 0x00004000u : 0xFFFE0000u);
        EXPECT_EQ(reg_l(CELL_TABLE), t + r.read);
    }
}

TEST_F(ClockyardFx, TheActsFrameListsTheCellsAndLeavesTheMap) {
    // Through the act's frame: the entries go only to the one-frame list (the next frame's
    // player update applies it and the bird flock's update takes it out again).
    zk_cw_pops(ZK_CY_POPS_1, {{0x2010, 0x2110, 64}, {0x3020, 0x3120, 96}});
    hero_in_air(0x3020, 40);
    G_LevelMain_Clockyard1();
    EXPECT_EQ(zk_changes(), (std::vector<s16>{-0x2010, -0x2110}));
    EXPECT_EQ(mem_r16(zk_cell_addr(0x2010)), 0); // the map itself is not changed
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), 0xFFFE0000u);
}

TEST_F(ClockyardFx, ATableWithoutItsEndIsReadFor64EntriesWithOneWarning) {
    std::vector<u16> words;
    for (u16 i = 0; i < 80; i++) {
        words.push_back(static_cast<u16>(0x0100 + 2 * i));
        words.push_back(static_cast<u16>(0x0200 + 2 * i));
        words.push_back(10);
    }
    const u32 t = zk_table_words(ZK_CY_POPS_1, words);
    hero_in_air(0x7000, 64);
    std::string err = test_stderr_of([&] { patch(t); });
    EXPECT_EQ(reg_l(CELL_TABLE), t + 6 * 64);
    EXPECT_NE(err.find("game: the clockyard act 1 pop-up list has no end within 64 entries"),
              std::string::npos)
        << err;
    // The height-change list took what fits and refused the rest, also warned once.
    EXPECT_EQ(gv_rd(GV_height_change_len), 2 * CHANGES_MAX);
    EXPECT_EQ(zk_warnings(err), 2u) << err;
    gv_wr(GV_height_change_len, 0);
    err = test_stderr_of([&] { patch(t); });
    EXPECT_EQ(zk_warnings(err), 0u) << err;
}

TEST_F(ClockyardFx, AFullHeightChangeListKeepsItsEntries) {
    const u32 t = pops({{0x2010, 0x2110, 64}, {0x3020, 0x3120, 96}});
    const u16 one_left = static_cast<u16>(2 * CHANGES_MAX - 2);
    for (u32 i = 0; i < CHANGES_MAX; i++) mem_w16(gt_at(GT_height_change_list, i), 0x0777);
    const u16 after = mem_r16(gt_at(GT_height_change_list, CHANGES_MAX));
    gv_wr(GV_height_change_len, one_left);
    hero_in_air(0x3020, 96);
    const std::string err = test_stderr_of([&] { patch(t); });
    EXPECT_EQ(gv_rd(GV_height_change_len), 2 * CHANGES_MAX);
    EXPECT_EQ(mem_rs16(gt_at(GT_height_change_list, CHANGES_MAX - 1)), -0x2010);
    EXPECT_EQ(mem_r16(gt_at(GT_height_change_list, 0)), 0x0777);
    EXPECT_EQ(mem_r16(gt_at(GT_height_change_list, CHANGES_MAX)), after);
    EXPECT_EQ(zk_warnings(err), 1u) << err;
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), 0x00004000u); // the walk still finds his entry
}

TEST_F(ClockyardFx, FiveDebrisPiecesFromTheRandomWords) {
    constexpr u32 RANDOM = 0x0025E000u;
    const u8 bytes[] = {0x12, 0x3B, 0x45, 0x7E, 0xFF, 0xF0, 0x00, 0x22};
    for (u32 i = 0; i < sizeof bytes; i++) mem_w8(RANDOM + i, bytes[i]);
    gv_wr(GV_random_cursor, RANDOM);
    zk_lw_set(2, 5);
    zk_lw_set(4, 0x0543);
    zk_lw_set(6, 0x0060);
    zk_lw_set(8, 0x062F);
    zk_place(0x300, 32, 0x300, 1);
    std::vector<u32> spawned;
    for (int f = 0; f < 7; f++) {
        reg_set_l(0x060A8074u, 0);
        patch(mem_r32(ZK_CY_POPS_1));
        if (reg_l(0x060A8074u)) spawned.push_back(reg_l(0x060A8074u));
    }
    ASSERT_EQ(spawned.size(), 5u);
    EXPECT_EQ(zk_lw(2), 0);
    for (u32 s : spawned) {
        EXPECT_EQ(mem_r16(s + SPROBJ_X), (0x0543 & 0xFFE0) | (0x3B & 0x1F));
        EXPECT_EQ(mem_r16(s + SPROBJ_Y), (0x062F & 0xFFE0) | (0x7E & 0x1F));
        EXPECT_EQ(mem_r16(s + SPROBJ_Z), 0x0060);
        EXPECT_EQ(mem_r32(s + SPROBJ_VEL_Z), 0xFFFD0000u);
        EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_X), 2 * static_cast<s16>(0xFFF0));
        EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_Y), 2 * 0x0022);
        EXPECT_EQ(mem_r16(s + SPROBJ_ATTR), 0x06E0);
    }
    for (size_t i = 1; i < spawned.size(); i++) EXPECT_NE(spawned[i], spawned[0]);
    EXPECT_EQ(gv_rd(GV_random_cursor), RANDOM);
}

TEST_F(ClockyardFx, BeltArtAndTheTwoStripsOnAlternateFrames) {
    gv_wr(GV_art_anim_offset, 0x0123);
    std::vector<u32> b_sources;
    for (int f = 0; f < 30; f++) {
        SCOPED_TRACE(f);
        zk_divider(static_cast<u16>(f % 2), 1);
        mem_fill(GT_dma_request_table.addr, 0,
                 GT_dma_request_table.count * GT_dma_request_table.size);
        gv_wr(GV_art_anim_request_b, 0);
        G_Clockyard_StreamArt();
        EXPECT_EQ(gv_rd(GV_art_anim_request_b), 1u);
        EXPECT_EQ(gv_rd(GV_art_anim_frame_b), static_cast<u32>(f % 8));
        EXPECT_EQ(zk_lw(0), (f + 1) % 8 * 0x40);
        const u32 e = GT_dma_request_table.addr;
        EXPECT_EQ(mem_r16(e + 0), 0x40);
        EXPECT_EQ(mem_r32(e + 8), 0u);
        EXPECT_EQ(reg_l(0x060A8070u), mem_r32(e + 2)); // the current-object cell as scratch
        if (f % 2) {
            EXPECT_EQ(mem_r16(e + 6), 0xDB00);
            EXPECT_EQ(mem_r32(e + 2), ZK_STRIP_A + 0x0122);
        } else {
            EXPECT_EQ(mem_r16(e + 6), 0xDB80);
            b_sources.push_back(mem_r32(e + 2) - ZK_STRIP_B);
        }
    }
    ASSERT_EQ(b_sources.size(), 15u);
    for (size_t i = 0; i < b_sources.size(); i++) EXPECT_EQ(b_sources[i], i % 12 * 0x100) << i;
}

} // namespace
