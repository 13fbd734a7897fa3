// Zone 3's gimmicks called as the act scripts call them: the bumper's side for every
// position of a cell against the cell's two diagonals, knocks once per entry and by kind,
// the low-traction countdown, the spring launch, the tube rides, the spring overlays and the
// hot floor panels with their art requests.
#include "game/runtime/port_calls.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Positions and speeds in these records are 16.16 longs: the word at the field's own offset is the
// whole part and the next word the fraction. A test that reads one word therefore compares whole
// units only.
constexpr u32 P = GT_player_rec.addr;
constexpr u32 LW = GT_level_work.addr;
// Work cells that pass arguments to the gimmicks. The record cell holds the address of a list, a
// table or a display object, depending on the routine called. The count cell holds the last index,
// so a list of 8 entries is passed as 7.
constexpr u32 CELL_RECORD = 0x060A809Cu, CELL_COUNT = 0x060A80A6u;
// 16.16 speeds: 0xFFFB0000 is -5.0 and 0x00050000 is +5.0.
constexpr u32 MINUS5 = 0xFFFB0000u, PLUS5 = 0x00050000u;

// Kept at namespace scope because the hook in SetUp is a lambda without captures, which can reach
// only variables of static duration. SetUp puts it back to 0, so each test counts its own calls.
int s_spring_calls = 0;

class BumperdomeGimmicks : public ::testing::Test {
  protected:
    // Several tests also call this at the top of each table row, so it has to rebuild the whole
    // state and must not rely on running once per test.
    void SetUp() override {
        zk_reset();
        zk_act(15, 0, 0);
        zk_bd_longs();
        s_spring_calls = 0;
        g_port_calls.port_homing_spring = [] { s_spring_calls++; };
    }
    // The hooks sit in a global table that outlives the fixture. Without the reset, the spring
    // hook set here, or the margin hook of the overlay test, would stay installed for whichever
    // test runs next.
    void TearDown() override { port_calls_reset_for_test(); }
    // The cells the act scripts fill before a gimmick.
    static void cells(void) {
        // Refilled before every call because the gimmicks reuse this cell: the panel routine
        // leaves an art address in it on even frames, as TileArtRequestsOnEvenFrames checks.
        mem_w32(0x060A8070u, P);
        mem_w32(0x060A8088u, GT_height_map.addr);
        // A copy of the hero's cell at this moment, so the hero must be placed first. Moving him
        // after cells() would leave the gimmick looking at the old cell.
        mem_w16(0x060A80BAu, mem_r16(P + PLAYER_REC_CELL));
    }
    // The bumper check on act 1's list (8 entries, the rest of the list a cell no test uses).
    static void bump(std::vector<s16> list = {}) {
        // Pads a short list at its end with the unused cell and would cut a list longer than 8.
        // The entries a test passes therefore always come first.
        list.resize(8, 0x7FFE);
        cells();
        mem_w32(CELL_RECORD, zk_bd_words(9, list));
        mem_w16(CELL_COUNT, 7);
        G_Bumperdome_BounceOffBumper();
    }
    static void clear_speeds(void) {
        mem_w32(P + PLAYER_REC_VX, 0);
        mem_w32(P + PLAYER_REC_VY, 0);
    }
};

// Bumper cell (40, 30) at height byte 6.
constexpr u16 BX = 40 * 32, BY = 30 * 32, BCELL = 30 * 256 + 40 * 2;

TEST_F(BumperdomeGimmicks, BumperSideForEveryPositionAgainstTheDiagonals) {
    // A cell offset is row * 256 + column * 2, here 30 * 256 + 40 * 2 = 7760. A cell is 32 units
    // wide, so its corner is at (1280, 960).
    zk_bd_cell(BCELL, 6, ZK_BD_BUMPER);
    for (u16 fy = 0; fy < 32; fy++) {
        for (u16 fx = 0; fx < 32; fx++) {
            // Which side of each diagonal, by the sign of a cross product: the diagonal from
            // (0, 0) to (31, 31), and the one from (31, 0) to (0, 31).
            const s32 across_main = 31 * fy - 31 * fx;
            // Works out to -31 * (fx + fy - 31), so it is 0 or less exactly when fx + fy is at
            // least 31.
            const s32 across_anti = (-31) * fy - 31 * (fx - 31);
            // Bit 0 is set when fy >= fx and bit 1 when fx + fy >= 31, so points on a diagonal
            // fall on the set side. Example (16, 2): across_main is 62 - 496 = -434 and
            // across_anti is -62 + 465 = 403, which gives flags 0 and a knock toward -Y. The
            // corner (0, 0) gives flags 1, toward -X.
            const u32 flags = (across_main >= 0 ? 1u : 0u) | (across_anti <= 0 ? 2u : 0u);
            // Forgets the last cell entered. All 1024 positions lie in one cell and a bumper
            // knocks once per entry, so without this only the first position would be knocked.
            mem_w16(LW + 4, 0xFFFF);
            clear_speeds();
            zk_bd_hero(static_cast<u16>(BX + fx), static_cast<u16>(BY + fy), 48, 48);
            bump();
            const u32 vx = mem_r32(P + PLAYER_REC_VX), vy = mem_r32(P + PLAYER_REC_VY);
            // The four flag values are the four triangles the diagonals cut: 0 is -Y, 1 is -X, 2
            // is +X and 3 is +Y. The knock sets a single axis, so the other must still hold the 0
            // from clear_speeds.
            const u32 want_vx = flags == 1 ? MINUS5 : flags == 2 ? PLUS5 : 0;
            const u32 want_vy = flags == 0 ? MINUS5 : flags == 3 ? PLUS5 : 0;
            ASSERT_EQ(vx, want_vx) << fx << "," << fy;
            ASSERT_EQ(vy, want_vy) << fx << "," << fy;
        }
    }
}

TEST_F(BumperdomeGimmicks, BumperKnocksOncePerEntryAndOnlyNearTheFloor) {
    zk_bd_cell(BCELL, 6, ZK_BD_BUMPER);
    // A marker that is no cell used here, so a write to the last cell shows even when no knock
    // follows.
    mem_w16(LW + 4, 0x1234);
    // 13 units above the floor: no knock, and the last cell stays.
    zk_bd_hero(BX + 16, BY + 2, 61, 48, 0);
    bump();
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0u);
    // The cell must not count as entered while the hero is too high. If it did, his coming down in
    // the same cell would look like standing on, and the knock would be lost.
    EXPECT_EQ(mem_r16(LW + 4), 0x1234);
    EXPECT_EQ(zk_sound(), 0);
    // Coming down to 12 above: knocked.
    zk_bd_hero(BX + 16, BY + 2, 60, 48, 0);
    bump();
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), MINUS5);
    EXPECT_EQ(mem_r16(LW + 4), BCELL);
    // Standing on in the same cell: no second knock.
    clear_speeds();
    // A sound request stays in its word until something clears it, so the old one is wiped to let
    // the check below see only what this call asks for.
    mem_w16(gt_at(GT_sound_request, 0), 0);
    bump();
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0u);
    EXPECT_EQ(zk_sound(), 0);
    // Another cell in between, then back: knocked again.
    zk_bd_hero(BX - 16, BY + 2, 48, 48);
    // The call in the neighbouring cell (column 39) matters as much as the move, since the last
    // cell is only updated when the check runs. The speeds are still 0 from above, so the final -5
    // can come only from the return.
    bump();
    zk_bd_hero(BX + 16, BY + 2, 48, 48);
    bump();
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), MINUS5);
}

TEST_F(BumperdomeGimmicks, BumperKindsListedEntriesAndTheDisplayObject) {
    struct row {
        const char *what;
        u8 kind;
        // A listed cell may be stored negated, which knocks in the same way but sets bit 0x0800 in
        // the object's attribute word: 0x86EE becomes 0x8EEE.
        s16 entry; // in the list (0x7FFE: not listed)
        bool knock;
        u16 attr, kind_word, frame, sound;
        // dx is the object's offset from the cell corner on both X and Y, and dz its offset from
        // the floor height of 48.
        s16 dx, dz;
    } rows[] = {
        {"kind 0xFF, not listed", ZK_BD_BUMPER, 0x7FFE, true, 0x86EE, 0, 0, 0xAA, -2, 16},
        {"listed", 0x00, static_cast<s16>(BCELL), true, 0x86EE, 16, 16, 0xB7, -4, 0},
        {"listed mirrored", 0x12, static_cast<s16>(-static_cast<s32>(BCELL)), true, 0x8EEE, 16, 16,
         0xB7, -4, 0},
        {"kind 0xFF and listed", ZK_BD_BUMPER, static_cast<s16>(BCELL), true, 0x86EE, 0, 0, 0xAA,
         -2, 16},
        {"neither", 0x00, 0x7FFE, false, 0, 0, 0, 0, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // Starts each row from a clean state; otherwise the cell entered in the row before would
        // suppress this row's knock.
        SetUp();
        zk_bd_cell(BCELL, 6, r.kind);
        // A marker in the display object, so the row without a knock can show that the slot was
        // left alone.
        mem_w16(zk_slot(7, 30), 0x5555);
        // Tells the two paths apart: without a knock the countdown steps from 5 to 4, while a
        // knock replaces it with 20 before the step.
        mem_w16(LW + 10, 5);
        zk_bd_hero(BX + 16, BY + 2, 48, 48);
        // Puts an unrelated cell at index 0, so a listed bumper is found only if the search goes
        // past the first entry.
        bump({0x0102, r.entry});
        if (!r.knock) {
            EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0u);
            EXPECT_EQ(zk_sound(), 0);
            EXPECT_EQ(mem_r16(zk_slot(7, 30)), 0x5555);
            EXPECT_EQ(mem_r16(LW + 10), 4) << "the countdown still runs";
            continue;
        }
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), MINUS5);
        EXPECT_EQ(zk_sound(), r.sound);
        EXPECT_EQ(mem_r16(LW + 10), 19) << "20, then this frame's step";
        EXPECT_EQ(gv_rd(GV_low_traction), 1);
        EXPECT_EQ(mem_r16(zk_slot(7, 30)), r.kind_word);
        EXPECT_EQ(mem_r16(zk_slot(7, 28)), r.frame);
        EXPECT_EQ(mem_r16(zk_slot(7, 22)), r.attr);
        EXPECT_EQ(mem_r16(zk_slot(7, 26)), 0xFFFF);
        EXPECT_EQ(mem_rs16(zk_slot(7, 6)), BX + r.dx);
        EXPECT_EQ(mem_rs16(zk_slot(7, 14)), BY + r.dx);
        EXPECT_EQ(mem_rs16(zk_slot(7, 10)), 48 + r.dz);
        EXPECT_EQ(mem_r16(zk_slot(7, 8)), 0);
        EXPECT_NE(mem_r16(zk_slot(7, 18)), 0) << "projected";
    }
}

TEST_F(BumperdomeGimmicks, LowTractionLastsTwentyFrames) {
    zk_bd_cell(BCELL, 6, ZK_BD_BUMPER);
    zk_bd_hero(BX + 16, BY + 2, 48, 48);
    bump();
    // The knocking call already leaves 19, and these 19 further calls bring it to 0, with the flag
    // dropping in the same call. The hero never leaves the cell, so no new knock restarts the
    // count.
    for (u32 f = 1; f < 20; f++) {
        EXPECT_EQ(gv_rd(GV_low_traction), 1) << f;
        bump();
    }
    EXPECT_EQ(mem_r16(LW + 10), 0);
    EXPECT_EQ(gv_rd(GV_low_traction), 0);
    bump();
    EXPECT_EQ(mem_r16(LW + 10), 0) << "stays at 0";
}

// Spring tile (20, 10) at height byte 4.
constexpr u16 SCELL = 10 * 256 + 20 * 2;

TEST_F(BumperdomeGimmicks, SpringLaunchesFromTheGroundOnly) {
    zk_bd_cell(SCELL, 4, ZK_BD_SPRING);
    zk_bd_hero(20 * 32 + 5, 10 * 32 + 9, 32, 32, 0);
    // A starting animation other than the launch's 13, to show that the call in the air changes
    // nothing.
    mem_w16(P + PLAYER_REC_ANIM, 1);
    bump();
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), 0u) << "in the air";
    EXPECT_EQ(s_spring_calls, 0);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_ANIM), 1);

    zk_bd_hero(20 * 32 + 5, 10 * 32 + 9, 32, 32, 1);
    // This word and the ones set below start nonzero, so the zeros expected after the launch must
    // have been written by it.
    mem_w16(P + PLAYER_REC_JUMP_HELD, 1);
    mem_w16(P + PLAYER_REC_AIR_READY, 1);
    mem_w16(P + PLAYER_REC_ACTION, 2);
    mem_w16(zk_slot(6, 30), 9);
    bump();
    // As 16.16 this is -7.875; a negative Z speed moves the hero up.
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), 0xFFF82000u);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_LAUNCH_VZ), 0xFFF82000u);
    EXPECT_EQ(mem_r16(GT_camera_rec.addr + 28), 50);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_GROUND), 0);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_JUMP_HELD), 0);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_AIR_READY), 0);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_ANIM), 13);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_ACTION), 0);
    EXPECT_EQ(zk_sound(), 0xB1);
    EXPECT_EQ(s_spring_calls, 1);
    EXPECT_EQ(mem_r16(zk_slot(6, 30)), 0);
    EXPECT_EQ(mem_r16(zk_slot(6, 28)), 0);
    EXPECT_EQ(mem_r16(zk_slot(6, 26)), 0xFFFF);
    // The object is placed from the tile's corner (640, 320) less 11 on each axis, not from the
    // hero, who stands at (645, 329).
    EXPECT_EQ(mem_rs16(zk_slot(6, 6)), 20 * 32 - 11);
    EXPECT_EQ(mem_rs16(zk_slot(6, 14)), 10 * 32 - 11);
    EXPECT_EQ(mem_rs16(zk_slot(6, 10)), 32);
    EXPECT_EQ(mem_r32(CELL_RECORD), zk_slot(6, 0)) << "the object cell is left at slot 6";
}

// The boss act calls the spring tile alone with its own display object.
TEST_F(BumperdomeGimmicks, SpringTileAloneUsesTheObjectCell) {
    zk_bd_cell(SCELL, 4, ZK_BD_SPRING);
    // The hero's height (32) and his floor height (40) differ on purpose: the 40 expected below
    // shows that the object takes its height from the floor.
    zk_bd_hero(20 * 32 + 5, 10 * 32 + 9, 32, 40, 1);
    cells();
    mem_w32(CELL_RECORD, zk_slot(12, 0));
    G_Bumperdome_SpringFloorTile();
    EXPECT_EQ(mem_rs16(zk_slot(12, 6)), 20 * 32 - 11);
    EXPECT_EQ(mem_rs16(zk_slot(12, 10)), 40);
    // Slot 6 stays empty: pointing the object cell at slot 6 is the work of the bumper check, not
    // of the tile routine, which draws into whatever slot it is given.
    EXPECT_EQ(mem_rs16(zk_slot(6, 6)), 0);
}

// --- Tubes -----------------------------------------------------------------------------------
constexpr zk_tube TUBE = {1000, 2000, 1010, 100, 2004, 3000, 1500, 1504, 200, 3010};

class BumperdomeTube : public BumperdomeGimmicks {
  protected:
    static void tube(void) {
        cells();
        mem_w32(CELL_RECORD, zk_bd_table(8));
        G_Bumperdome_TubeLauncher();
    }
    void SetUp() override {
        BumperdomeGimmicks::SetUp();
        // Entrance 1 takes X 1000 to 1032 and Y 2000 to 2008, and entrance 2 takes X 1500 to 1508
        // and Y 3000 to 3032, ends included. The other values include the points the hero is
        // walked to, such as (1010, 2004) at height 100.
        zk_bd_tube(8, TUBE);
    }
};

TEST_F(BumperdomeTube, EntranceOneRideFrameByFrame) {
    zk_bd_hero(1032, 2008, 50, 50);
    tube();
    EXPECT_EQ(mem_r16(LW + 6), 109);
    EXPECT_EQ(zk_sound(), 0x3C);
    EXPECT_EQ(mem_r32(0x06097FCEu), 0x007800FFu);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_X), 1010);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_Z), 100);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_Y), 2004);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_FACING_TARGET), 0xFC00);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_ANIM), 2);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_ACTION), 1);
    // Starts at 1 for the call above, which left 109. The calls that leave 108 down to 81 add 28,
    // which makes the 29 checked after the loop.
    u32 waiting = 1;
    // The loop has no condition because left is unsigned: left >= 0 would always hold and the
    // count would wrap past 0. The break at 0 ends it, after the checks for 0 have run.
    for (u16 left = 108;; left--) {
        mem_w16(gt_at(GT_sound_request, 0), 0);
        // Put back before each call, so the 0xFFFF expected from 80 down proves that every call of
        // the ride writes it again and not just the first.
        mem_w16(P + PLAYER_REC_FLOOR_Z, 50);
        tube();
        ASSERT_EQ(mem_r16(LW + 6), left);
        if (left > 80) {
            waiting++;
            EXPECT_EQ(mem_r16(P + PLAYER_REC_FLOOR_Z), 50) << left;
            EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 0) << left;
        } else {
            EXPECT_EQ(mem_r16(P + PLAYER_REC_FLOOR_Z), 0xFFFF) << left;
        }
        // At 80 the walk to the entrance gives way to the ride: the walk target is cleared, the
        // path is set and the speed becomes 6.0 along X alone.
        if (left == 80) {
            EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 64);
            EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_X), 0);
            EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), 0x00060000u);
            EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0u);
        }
        EXPECT_EQ(zk_sound(), left == 10 ? 0xB6 : 0) << left;
        if (left == 10) {
            EXPECT_EQ(mem_r16(P + PLAYER_REC_FACING), 0x0600);
            EXPECT_EQ(mem_r16(P + PLAYER_REC_FACING_TARGET), 0x0600);
        }
        if (left == 0) break;
    }
    EXPECT_EQ(waiting, 29u);
    // At 0 the ride is over; with the forced frames still running no new ride starts.
    gv_wr(GV_forced_input_frames, 10);
    tube();
    EXPECT_EQ(mem_r16(LW + 6), 0);
}

TEST_F(BumperdomeTube, EntranceTwoAndTheStartRules) {
    struct row {
        const char *what;
        u16 x, y, ground;
        // A positive count blocks a start, even with the hero on the ground inside the area.
        s16 forced;
        u16 one, two;
    } rows[] = {
        {"entrance 2", 1508, 3032, 1, 0, 0, 109},
        {"entrance 2 one past its area", 1509, 3032, 1, 0, 0, 0},
        {"entrance 2 below its lowest Y", 1508, 2999, 1, 0, 0, 0},
        {"entrance 1 at its far corner", 1032, 2008, 1, 0, 109, 0},
        {"entrance 1 one past", 1033, 2008, 1, 0, 0, 0},
        {"under forced input", 1032, 2008, 1, 5, 0, 0},
        {"in the air", 1032, 2008, 0, 0, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // Runs the tube fixture's own SetUp, so both countdowns are 0 and the tube table is
        // written again for each row.
        SetUp();
        zk_bd_hero(r.x, r.y, 50, 50, r.ground);
        gv_wr(GV_forced_input_frames, r.forced);
        tube();
        EXPECT_EQ(mem_r16(LW + 6), r.one);
        EXPECT_EQ(mem_r16(LW + 8), r.two);
        if (r.two) {
            EXPECT_EQ(mem_r16(P + PLAYER_REC_FACING_TARGET), 0xFE00);
            EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_X), 1504);
        }
    }
    // Entrance 2's ride at 80: path 66 along Y; at 10 facing 0.
    SetUp();
    // Sets the countdown one above the step under test, so a single call lands on 80; the 11 below
    // does the same for the step at 10.
    mem_w16(LW + 8, 81);
    zk_bd_hero(0, 0, 50, 50, 0); // in the air it keeps counting
    tube();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 66);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0x00060000u);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), 0u);
    mem_w16(LW + 8, 11);
    mem_w16(P + PLAYER_REC_FACING, 0x300);
    tube();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_FACING), 0);
    // While entrance 1 runs, entrance 2's countdown waits.
    mem_w16(LW + 6, 50);
    // With both countdowns running, one call steps only the first: 50 becomes 49 and the 40 stays.
    mem_w16(LW + 8, 40);
    tube();
    EXPECT_EQ(mem_r16(LW + 6), 49);
    EXPECT_EQ(mem_r16(LW + 8), 40);
}

// --- Overlays --------------------------------------------------------------------------------
int s_margin = 0;

TEST_F(BumperdomeGimmicks, OverlaysByStateViewAndMargin) {
    constexpr s16 CX = 1000, CY = 500;
    // An overlay record names its state word by offset from the first slot. Slots are 52 bytes
    // apart, so this is 79 * 52 + 36 = 4144.
    constexpr s16 STATE = 79 * 52 + 36; // slot 79's +36
    g_port_calls.port_wide_extra = [] { return s_margin; };
    struct row {
        const char *what;
        int margin;
        // sx and sy are distances from the camera, added to CX and CY when the record is built.
        // The shown range is 0 to 352 across and 0 to 240 down, ends included. A margin widens X
        // on both sides, so 40 gives -40 to 392. The state is compared as signed, which is why -1
        // passes the below-16 test.
        s16 sx, sy, state;
        bool shown;
    } rows[] = {
        {"state 15", 0, 10, 10, 15, true},
        {"state 16", 0, 10, 10, 16, false},
        {"state -1", 0, 10, 10, -1, true},
        {"left edge", 0, 0, 10, 0, true},
        {"left of it", 0, -1, 10, 0, false},
        {"right edge", 0, 352, 10, 0, true},
        {"right of it", 0, 353, 10, 0, false},
        {"margin left", 40, -40, 10, 0, true},
        {"margin left of it", 40, -41, 10, 0, false},
        {"margin right", 40, 392, 10, 0, true},
        {"margin right of it", 40, 393, 10, 0, false},
        {"Y 240", 0, 10, 240, 0, true},
        {"Y 241", 0, 10, 241, 0, false},
        {"Y -1", 0, 10, -1, 0, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        s_margin = r.margin;
        mem_w16(GT_camera_rec.addr, CX);
        mem_w16(GT_camera_rec.addr + 2, CY);
        mem_w16(0x060A5D38u + STATE, static_cast<u16>(r.state));
        // Pretends that two 8-byte sprites are already queued, so the overlay must be appended at
        // byte 16 and leave the length at 24.
        gv_wr(GV_extra_sprites_len, 16);
        // The second record lies far outside the view, so at most one sprite can be added, and the
        // count cell of 1 covers both records.
        zk_bd_overlays(11, {{static_cast<s16>(CX + r.sx), static_cast<s16>(CY + r.sy), STATE},
                            {0x7000, 0x7000, STATE}});
        mem_w32(CELL_RECORD, zk_bd_table(11));
        mem_w16(CELL_COUNT, 1);
        G_Bumperdome_DrawSpringOverlays();
        const u32 e = GT_extra_sprites.addr + 16;
        if (!r.shown) {
            EXPECT_EQ(gv_rd(GV_extra_sprites_len), 16);
            continue;
        }
        EXPECT_EQ(gv_rd(GV_extra_sprites_len), 24);
        // A sprite entry holds Y first and X last, each with its own bias: sx 10 and sy 10 are
        // stored as 106 and 122.
        EXPECT_EQ(mem_r16(e), static_cast<u16>(r.sy + 112));
        EXPECT_EQ(mem_r16(e + 2), 0x0D00);
        EXPECT_EQ(mem_r16(e + 4), 0x40BC);
        EXPECT_EQ(mem_r16(e + 6), static_cast<u16>(r.sx + 96));
        EXPECT_EQ(mem_r32(0x06097998u), e + 8) << "the write pointer";
    }
}

// --- Floor panels ------------------------------------------------------------------------------
constexpr u16 PCELL = 12 * 256 + 14 * 2;

class BumperdomePanels : public BumperdomeGimmicks {
  protected:
    // One frame on (or off) the panel, the four-frame divider at phase f % 4, the two-frame at
    // f % 2.
    static void frame(u32 f, bool on) {
        // Off the panel means the next column of the same row, still on the ground at the same
        // height, so only the cell differs.
        zk_bd_hero(on ? 14 * 32 + 3 : 15 * 32 + 3, 12 * 32 + 3, 8, 8);
        zk_divider(static_cast<u16>(f % 4), 3);
        zk_divider(static_cast<u16>(f % 2), 1);
        mem_w16(gt_at(GT_sound_request, 0), 0);
        cells();
        G_Bumperdome_UpdateFloorPanelArt();
    }
};

TEST_F(BumperdomePanels, HeatRisesHurtsAndCools) {
    zk_bd_cell(PCELL, 1, ZK_BD_PANEL);
    std::vector<u16> heats, sounds, frames, hurts;
    for (u32 f = 0; f < 60; f++) {
        const bool on = f < 30;
        // Cleared well after full heat is reached, so the value at frame 26 can come only from a
        // new request.
        if (f == 25) mem_w16(P + PLAYER_REC_HURT, 0); // the first hurt handled
        frame(f, on);
        heats.push_back(mem_r16(LW + 2));
        sounds.push_back(zk_sound());
        frames.push_back(static_cast<u16>(gv_rd(GV_art_anim_frame)));
        hurts.push_back(mem_r16(P + PLAYER_REC_HURT));
        if (f % 4 == 0) {
            EXPECT_EQ(gv_rd(GV_art_anim_request), 1u);
            // Taken down by the test after each request, so a request raised on one of the three
            // frames between would be noticed.
            gv_wr(GV_art_anim_request, 0u);
        } else {
            EXPECT_EQ(gv_rd(GV_art_anim_request), 0u) << f;
        }
    }
    // On the panel: 0x200 every fourth frame from frame 0, full (0x0A00) from frame 16.
    for (u32 f = 0; f < 30; f++) {
        // Example: frame 0 gives 1 * 0x200, frame 15 gives 4 * 0x200 = 0x0800 and frame 16 gives 5
        // * 0x200 = 0x0A00, where the cap takes over.
        const u16 want = static_cast<u16>(std::min<u32>((f / 4 + 1) * 0x200, 0x0A00));
        EXPECT_EQ(heats[f], want) << f;
        EXPECT_EQ(sounds[f], f == 0 ? 0x52 : 0) << f;
        // The frame shown is the heat before the step.
        if (f % 4 == 0) {
            EXPECT_EQ(frames[f], std::min<u32>(f / 4, 5)) << f;
        }
    }
    EXPECT_EQ(hurts[16], 0) << "the step to full happens after the test";
    EXPECT_EQ(hurts[17], 0xFFFF) << "full heat hurts";
    EXPECT_EQ(hurts[26], 0xFFFF) << "again on every frame at full heat";
    // Off it: a sound on every frame while full, then cooling to 0 and staying there.
    EXPECT_EQ(sounds[30], 0x52);
    EXPECT_EQ(sounds[31], 0x52);
    // Heat moves only when the four-frame divider is at 0. The hero steps off at frame 30, so the
    // first cooling step waits until 32, and five steps of 0x200 end at frame 48.
    EXPECT_EQ(heats[32], 0x0800);
    EXPECT_EQ(sounds[33], 0);
    EXPECT_EQ(heats[48], 0);
    EXPECT_EQ(heats[59], 0);
}

TEST_F(BumperdomePanels, StandingOnAColdPanelSoundsUntilItWarmsAndFullHeatIsCapped) {
    zk_bd_cell(PCELL, 1, ZK_BD_PANEL);
    // Frames 1 and 2 are off the divider's zero phase, so the heat stays at 0 and the sound is
    // asked for again. Frame 4 is the first that warms the panel.
    frame(1, true);
    frame(2, true);
    EXPECT_EQ(zk_sound(), 0x52);
    EXPECT_EQ(mem_r16(LW + 2), 0);
    frame(4, true);
    EXPECT_EQ(mem_r16(LW + 2), 0x200);
    frame(5, true);
    EXPECT_EQ(zk_sound(), 0);
    // 0x0A00 + 0x200 = 0x0C00 is above 0x0BFF: the heat stays at 0x0A00.
    mem_w16(LW + 2, 0x0A00);
    mem_w16(P + PLAYER_REC_HURT, 0xFFFE); // a hurt already running: no new request
    frame(8, true);
    EXPECT_EQ(mem_r16(LW + 2), 0x0A00);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), 0xFFFE);
    // In the air over the panel counts as off it.
    mem_w16(LW + 2, 0x0400);
    // Set up by hand because frame() would put the hero back on the ground.
    zk_bd_hero(14 * 32 + 3, 12 * 32 + 3, 40, 8, 0);
    zk_divider(0, 3);
    cells();
    G_Bumperdome_UpdateFloorPanelArt();
    EXPECT_EQ(mem_r16(LW + 2), 0x0200);
}

TEST_F(BumperdomePanels, TileArtRequestsOnEvenFrames) {
    constexpr u32 ART = 0x00254000u;
    mem_w32(gt_at(GT_level_ptr_table, 118), ART);
    for (u32 f = 0; f < 4; f++) {
        // The offset is masked with 0x3FF before it is added to the art base: frame 0 turns 0x0500
        // into 0x100 and frame 2 turns 0x0700 into 0x300, so the source wraps every 0x400 bytes.
        gv_wr(GV_art_anim_offset, static_cast<s16>(0x0500 + 0x100 * f));
        // Emptied on every pass, so a request left by an even frame cannot be mistaken for one
        // made on the odd frame after it.
        mem_fill(GT_dma_request_table.addr, 0, 16 * 12);
        frame(f, false);
        bool found = false;
        // Looks through all 16 entries and matches on the words at +0 and +6, so the test does not
        // depend on where in the table the request lands.
        for (u32 k = 0; k < 16; k++) {
            const u32 e = GT_dma_request_table.addr + 12 * k;
            if (mem_r16(e + 6) == 0x1880 && mem_r16(e) == 64) {
                found = true;
                EXPECT_EQ(mem_r32(e + 2), ART + ((0x0500 + 0x100 * f) & 0x3FF)) << f;
            }
        }
        EXPECT_EQ(found, f % 2 == 0) << f;
        if (found) {
            EXPECT_EQ(mem_r32(0x060A8070u), ART + ((0x0500 + 0x100 * f) & 0x3FF));
        }
    }
}

// --- Bad input -------------------------------------------------------------------------------
// Table longs of 0: one warning each over many frames, no crash, the image only.
TEST_F(BumperdomeGimmicks, ZeroTableLongsWarnOnceEach) {
    for (u32 level : {15u, 16u}) {
        SetUp();
        zk_act(static_cast<u16>(level), 0, 0);
        for (u32 k = 0; k < 12; k++) mem_w32(gt_at(GT_bumperdome_ptrs, k), 0);
        zk_bd_hero(1000, 1000, 48, 48);
        // All 8 frames run inside one capture, so a warning repeated on each frame would raise the
        // total, for act 1 from 3 to 24.
        const std::string err = test_stderr_of([level] {
            for (u32 f = 0; f < 8; f++) {
                zk_divider(static_cast<u16>(f % 2), 1);
                gv_wr(GV_height_change_len, 0);
                // The list length is emptied on each frame, so the final check speaks for the last
                // frame alone.
                gv_wr(GV_extra_sprites_len, 0);
                if (level == 15)
                    G_LevelMain_Bumperdome1();
                else
                    G_LevelMain_Bumperdome2();
            }
        });
        // Act 1: tube, overlays, bumpers; act 2: tube, overlays, posts, bumpers, slot 44's.
        EXPECT_EQ(zk_warnings(err), level == 15 ? 3u : 5u) << err;
        EXPECT_EQ(gv_rd(GV_extra_sprites_len), 0) << "no overlays from a missing table";
    }
}

} // namespace
