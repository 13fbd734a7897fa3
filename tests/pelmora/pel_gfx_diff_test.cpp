// The level data differences of the older look: the draw-behind bytes as each look wants
// them, and the first act's floor cells swapped when the look changes, with the player and
// the birds' follow path moved out of a floor that rises under them.
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/settings.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel.h"
#include "tests/support/pel_act_kit.h"
#include "video/render.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds two height maps that agree except in three small areas, one in game memory and one packed
// into a synthetic cartridge, and checks how cells pass between them. SetUp lays out both maps and
// the player; start packs the cartridge's map and begins the act, so changes to hmap must come
// before it. frame_with_look then runs one frame, and the tests read back the game's cells, the
// bits of the swapped areas and the player's record. The draw-behind tests share the fixture but
// read their bytes through pel_port_behind.
constexpr u32 PLAYER = 0x060A446C;
constexpr u16 FLAT8 = 0x0200; // flat at height 8

// A byte offset: two bytes per cell, 128 cells per row, so (66, 34) gives 34 * 256 + 132 = 8836.
// The player's word at +0x8E holds the same kind of offset.
u32 cell_of(int col, int row) {
    return static_cast<u32>(row * 256 + col * 2);
}

class PelDiff : public ::testing::Test {
  protected:
    pel_act_kit kit;
    pel_act_spec spec;
    settings_rec rec;
    // The cartridge's side of the map, big-endian, 128 rows of 256 bytes.
    std::vector<u8> hmap = std::vector<u8>(0x8000, 0);

    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        pel_rom_reset_for_test();
        pel_gfx_reset_for_test();
        settings_defaults(&rec);
        look(0);
        r_set_act_view(0);
        for (u32 o = 0; o < 0x8000; o += 2) {
            mem_w16(gt_at(GT_height_map, 0) + o, FLAT8);
            // Only the high byte is written. The low byte is still 0, so both maps hold 0x0200 and
            // differ only where put changes a cell below.
            hmap[o] = FLAT8 >> 8;
        }
        // The older floor: area 2's cell rises to 40, area 1's are flat at 16 (not above 8 +
        // 8), area 0's are sloped (low byte 87).
        put(66, 34, 0x0600);
        // Three rows of four cells, the 12 in the count checked later.
        for (int r = 44; r <= 46; r++)
            for (int c = 51; c <= 54; c++) put(c, r, 0x0255);
        slope(87);
        mem_w16(GV_level_index.addr, 1);
        // The player stands well away from the areas.
        place(10, 10, 16, 16, 8);
    }
    void TearDown() override {
        pel_rom_reset_for_test();
        pel_gfx_reset_for_test();
        settings_reset_for_test();
        r_set_act_view(0);
    }
    void look(int on) {
        rec.pelmora_graphics = on;
        settings_set_live_for_test(&rec);
    }
    void put(int col, int row, u16 v) {
        hmap[cell_of(col, row)] = static_cast<u8>(v >> 8);
        hmap[cell_of(col, row) + 1] = static_cast<u8>(v);
    }
    // Gives the eight cells of area 0 the same height byte and the slope named by low.
    void slope(int low) {
        for (int r = 76; r <= 79; r++)
            for (int c = 91; c <= 92; c++) put(c, r, static_cast<u16>(0x0200 | low));
    }
    static u16 game(int col, int row) {
        return mem_r16(gt_at(GT_height_map, 0) + cell_of(col, row));
    }
    // The player at (col, row) with dot offsets inside the cell, height z, floor 8.
    static void place(int col, int row, int dx, int dy, int z) {
        // Positions are 16.16 with 32 dots per cell: (66, 34) with offsets (5, 16) is x 2117, y
        // 1104.
        pel_hmap_moved(static_cast<u32>(col * 32 + dx) << 16, static_cast<u32>(z) << 16,
                       static_cast<u32>(row * 32 + dy) << 16);
        mem_w16(PLAYER + 0x8E, static_cast<u16>(cell_of(col, row)));
        mem_w16(PLAYER + 0x4E, 8);
    }
    void start() {
        spec.hmap = hmap;
        pel_kit_act(&kit, 1, spec);
        ASSERT_TRUE(pel_cart_install(kit.img));
        pel_act_start();
    }
    // One bit per area: 7 means all three are swapped, 3 means area 2 (bit 4) is still waiting.
    static int applied() {
        int bits = 0;
        pel_diff_state_for_test(nullptr, &bits);
        return bits;
    }
    // The act view must be up before the frame runs, since a frame without it ends the swapping.
    void frame_with_look(int on) {
        look(on);
        r_set_act_view(1);
        pel_gfx_frame();
    }
};

TEST_F(PelDiff, DrawBehindFollowsTheLook) {
    std::vector<u8> block(0x1840, 0);
    // The game's bytes count in threes and the cartridge's in sevens, so cell 5 reads 15 or 35 and
    // shows which source answered.
    for (u32 c = 0; c < 2048; c++) {
        block[0x1040 + c] = static_cast<u8>(c * 7);
        mem_w8(gt_at(GT_draw_behind_bits, 0) + c, static_cast<u8>(c * 3));
    }
    // One byte past the 2,048 cells of the block: both looks must give the game's own value here.
    mem_w8(gt_at(GT_draw_behind_bits, 0) + 2048, 0x99);
    spec.behind = block;
    // start() is bound to act 1, where two cells are forced, so act 2 is set up by hand.
    mem_w16(GV_level_index.addr, 2);
    pel_kit_act(&kit, 2, spec);
    ASSERT_TRUE(pel_cart_install(kit.img));
    pel_act_start();
    struct row {
        int look, cell, want;
    };
    const row rows[] = {
        {0, 5, 15},
        {1, 5, 35},
        {0, 2047, (2047 * 3) & 0xFF},
        {1, 2047, (2047 * 7) & 0xFF},
        {1, 2048, 0x99},
        {0, 2048, 0x99},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.look * 10000 + r.cell);
        look(r.look);
        EXPECT_EQ(pel_port_behind(r.cell), r.want);
    }
}

TEST_F(PelDiff, FirstActForcesTwoDrawBehindCells) {
    // An all-zero block, so 0x30 and 0x18 below can come neither from the cartridge nor from the
    // game's 0x01 and 0x80.
    std::vector<u8> block(0x1840, 0);
    spec.behind = block;
    mem_w8(gt_at(GT_draw_behind_bits, 0) + 710, 0x01);
    mem_w8(gt_at(GT_draw_behind_bits, 0) + 726, 0x80);
    start();
    look(1);
    EXPECT_EQ(pel_port_behind(710), 0x30);
    EXPECT_EQ(pel_port_behind(726), 0x18);
    look(0);
    EXPECT_EQ(pel_port_behind(710), 0x01);
}

TEST_F(PelDiff, ArmedWithTheLookOffThenSwappedOnceOn) {
    start();
    int count = 0;
    ASSERT_EQ(pel_diff_state_for_test(&count, nullptr), 1);
    // Areas 0, 1 and 2 in turn: 4 x 2 sloped cells, 3 x 4 flat ones and the single rising one.
    EXPECT_EQ(count, 8 + 12 + 1);
    EXPECT_EQ(applied(), 0);
    EXPECT_EQ(game(66, 34), FLAT8);
    frame_with_look(1);
    EXPECT_EQ(applied(), 7);
    EXPECT_EQ(game(66, 34), 0x0600);
    EXPECT_EQ(game(52, 45), 0x0255);
    EXPECT_EQ(game(91, 77), 0x0257);
    frame_with_look(0);
    EXPECT_EQ(applied(), 0);
    EXPECT_EQ(game(66, 34), FLAT8);
    EXPECT_EQ(game(91, 77), FLAT8);
}

TEST_F(PelDiff, LookOnAtTheStartAppliesAtOnce) {
    // Set before the act starts, so the swap is expected without any frame having run.
    look(1);
    start();
    EXPECT_EQ(applied(), 7);
    EXPECT_EQ(game(66, 34), 0x0600);
}

TEST_F(PelDiff, DisarmedWhenTheActViewEnds) {
    start();
    frame_with_look(0);
    r_set_act_view(0);
    look(1);
    // The look comes on in the same frame that finds the view gone; the swap must be dropped, not
    // applied.
    pel_gfx_frame();
    EXPECT_EQ(pel_diff_state_for_test(nullptr, nullptr), 0);
    EXPECT_EQ(game(66, 34), FLAT8);
}

TEST_F(PelDiff, AFlatCellNotAboveHisFeetChangesWithoutMovingHim) {
    start();
    // The new floor of 16 is no more than 8 above his height of 8, so the cell may change under
    // him.
    place(52, 45, 7, 9, 8);
    const u32 x = mem_r32(PLAYER + 8), y = mem_r32(PLAYER + 16);
    frame_with_look(1);
    EXPECT_EQ(game(52, 45), 0x0255);
    EXPECT_EQ(mem_r32(PLAYER + 8), x);
    EXPECT_EQ(mem_r32(PLAYER + 16), y);
}

TEST_F(PelDiff, ARisingCellWaitsForThePlayerThenMovesHimToTheNearestFlatCell) {
    start();
    place(66, 34, 5, 16, 8);
    mem_w16(PLAYER + 0x46, 1); // on the ground: his height follows the new cell
    mem_w16(PLAYER + 0x8C, 1); // he must not be moved yet
    frame_with_look(1);
    // Areas 0 and 1 do not wait for area 2, which stays back while he stands on it.
    EXPECT_EQ(applied(), 3);
    EXPECT_EQ(game(66, 34), FLAT8);
    mem_w16(PLAYER + 0x8C, 0);
    frame_with_look(1);
    EXPECT_EQ(applied(), 7);
    EXPECT_EQ(game(66, 34), 0x0600);
    // (65, 34) is 6 dots away; (66, 33) 17.
    EXPECT_EQ(mem_r32(PLAYER + 8), static_cast<u32>(65 * 32 + 30) << 16);
    EXPECT_EQ(mem_r32(PLAYER + 16), static_cast<u32>(34 * 32 + 16) << 16);
    EXPECT_EQ(mem_r32(PLAYER + 12), 8u << 16);
    EXPECT_EQ(mem_r16(PLAYER + 0x8E), cell_of(65, 34));
    EXPECT_EQ(mem_r16(PLAYER + 0x4E), 8);
    EXPECT_EQ(mem_r16(PLAYER + 0x50), 65 * 32 + 30);
    for (u32 i = 0; i < 20; i++) {
        const u32 p = gt_at(GT_follow_path, i);
        EXPECT_EQ(mem_r32(p), static_cast<u32>(65 * 32 + 30) << 16);
        EXPECT_EQ(mem_r16(p + 8), cell_of(65, 34));
    }
}

TEST_F(PelDiff, NoFlatCellNearbyLeavesTheAreaForLater) {
    // Every cell around is far below his floor.
    for (u32 o = 0; o < 0x8000; o += 2) mem_w16(gt_at(GT_height_map, 0) + o, 0x0700);
    // Wipes the areas laid by SetUp, so that (66, 34) is the only cell that differs.
    hmap.assign(0x8000, 0);
    for (u32 o = 0; o < 0x8000; o += 2) hmap[o] = 0x07;
    put(66, 34, 0x0900);
    start();
    place(66, 34, 5, 16, 48);
    frame_with_look(1);
    EXPECT_EQ(applied() & 4, 0);
    EXPECT_EQ(game(66, 34), 0x0700);
}

TEST_F(PelDiff, SlopedCellsSlideHimToTheirEdge) {
    struct row {
        int low, dx, dy;
        s32 step_x, step_y; // 16.16
    };
    // For low byte 87 at (10, 20) the distance is 20 - 10 = 10, so he moves half of it on each
    // axis, 5 right and 5 up, plus 1/65536 dot to clear the edge. For 93 at (20, 20) it is (40 -
    // 31) / 2 = 4.5.
    const row rows[] = {
        {87, 10, 20, (5 << 16) + 1, -((5 << 16) + 1)}, {87, 20, 10, 0, 0}, // w < 0: stays
        {117, 20, 10, -(5 << 16) + 1, (5 << 16) - 1},  {117, 10, 20, 0, 0},
        {93, 20, 20, -(9 << 15) + 1, -(9 << 15) + 1},  {93, 5, 5, 0, 0},
        {213, 5, 5, (11 << 16) + 1, (11 << 16) + 1},   {213, 20, 20, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.low * 100 + r.dx);
        // Each row needs fresh maps and a fresh player, since the swap before it changed both.
        SetUp();
        slope(r.low);
        start();
        place(91, 76, r.dx, r.dy, 8);
        const u32 x = mem_r32(PLAYER + 8), y = mem_r32(PLAYER + 16);
        frame_with_look(1);
        EXPECT_EQ(mem_r32(PLAYER + 8), x + static_cast<u32>(r.step_x));
        EXPECT_EQ(mem_r32(PLAYER + 16), y + static_cast<u32>(r.step_y));
        EXPECT_EQ(game(91, 76), 0x0200 | r.low);
        TearDown();
    }
}

TEST_F(PelDiff, FollowPathOnARisingCellIsReset) {
    start();
    for (u32 i = 0; i < 20; i++) {
        const u32 p = gt_at(GT_follow_path, i);
        mem_w32(p, 0x11110000);
        // One entry of the 20 on the rising cell is enough to have the whole path rewritten from
        // the player.
        mem_w16(p + 8, static_cast<u16>(i == 7 ? cell_of(66, 34) : cell_of(1, 1)));
        mem_w16(p + 14, 8);
    }
    mem_w16(PLAYER + 0x3E, 0x8001);
    mem_w16(PLAYER + 0x34, 0x0004);
    frame_with_look(1);
    for (u32 i = 0; i < 20; i++) {
        const u32 p = gt_at(GT_follow_path, i);
        EXPECT_EQ(mem_r32(p), mem_r32(PLAYER + 8));
        EXPECT_EQ(mem_r32(p + 4), mem_r32(PLAYER + 16));
        EXPECT_EQ(mem_r16(p + 8), cell_of(10, 10));
        // 0x8004 joins the top bit of the word at +0x3E with the word at +0x34; the low 1 of
        // 0x8001 is not carried over.
        EXPECT_EQ(mem_r16(p + 10), 0x8004);
        EXPECT_EQ(mem_r16(p + 14), 8);
    }
}

TEST_F(PelDiff, ResetDropsThePendingSwap) {
    start();
    // The act start armed the swap, so without this reset the next frame would write 0x0600.
    pel_gfx_reset();
    frame_with_look(1);
    EXPECT_EQ(game(66, 34), FLAT8);
}

} // namespace
