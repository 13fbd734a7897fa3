// Zone 5's pipe warp, vents, lava fountain and fireball volleys on the zone kit: the warp's
// start conditions and its whole timeline (release, landing, the wait for the camera, the
// throw, the end), the vents' range, window and phase rules with one vent a frame, the
// fountain's shape against the sine table, its camera rectangles and the two cells it burns,
// and the volleys' timer, schedule, free slots and flip bits.
#include "game/runtime/port_calls.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"
#include "host/xlat.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each test builds a record list with the zone kit, pokes the hero, camera and timers, then runs a
// routine by its address once per simulated frame. The base fixture's call() loads the input cells
// the routines read, and a derived fixture for the pipe, the fountain and the volleys adds its own
// list and a frame() with the right address. Results are read from the level work words, the hero
// record, the object slots and the sprite objects. Timers and slots persist between calls, so the
// number and order of frames matter.
constexpr u32 P = GT_player_rec.addr;
constexpr u32 LW = GT_level_work.addr;

class EmberdeepGimmicks : public ::testing::Test {
  protected:
    void SetUp() override {
        zk_reset();
        reg_set_l(0x060A80F8u, GT_height_map.addr);
        reg_set_l(0x060A8080u, LW);
        // The camera starts at rest, because the pipe warp does not throw the hero while it moves.
        camera(1000, 1000, true);
        // Two template cells 0x40 apart, which lets the vent test tell from the final pointer
        // which one a spawn used.
        mem_w32(0x06089A14u, ZK_TEMPLATE);
        mem_w32(0x06089A20u, ZK_TEMPLATE + 0x40);
    }
    // The fountain test sets an answer for a port call; without this reset it would leak into
    // later tests.
    void TearDown() override { port_calls_reset_for_test(); }
    // The record holds two positions, and the camera is at rest when they agree. A moving one
    // differs by 3 in X only.
    static void camera(u16 x, u16 y, bool still) {
        mem_w16(GT_camera_rec.addr, x);
        mem_w16(GT_camera_rec.addr + 2, y);
        mem_w16(GT_camera_rec.addr + 4, still ? x : static_cast<u16>(x + 3));
        mem_w16(GT_camera_rec.addr + 6, y);
    }
    // One call with the act scripts' inputs: the list in its cell, records - 1.
    static void call(u32 addr, u32 list_cell, u32 list, u32 records) {
        reg_set_l(0x060A8070u, P);
        reg_set_l(0x060A8088u, GT_height_map.addr);
        reg_set_l(0x060A8080u, LW);
        // Copied from the hero's record on each call, so a test that moves him needs no extra
        // step.
        mem_w16(0x060A80BAu, mem_r16(P + PLAYER_REC_CELL));
        reg_set_l(list_cell, list);
        // The count is stored less one, so a list of three is passed as 2. The list needs at least
        // one record, since 0 would wrap to 0xFFFF.
        mem_w16(0x060A80A6u, static_cast<u16>(records - 1));
        xlat_call<void>(addr);
    }
    // An object counts as live when its X word is nonzero, so one placed at X 0 would be missed.
    static u32 live_sprobjs(void) {
        u32 n = 0;
        for (u32 k = 0; k < GT_sprobj.count; k++)
            if (mem_r16(gt_at(GT_sprobj, k) + SPROBJ_X) != 0) n++;
        return n;
    }
};

// --- Pipe warp ---------------------------------------------------------------------------
class EmberdeepPipe : public EmberdeepGimmicks {
  protected:
    // The high byte is the row, 0x2A = 42, and 42 * 32 = 1344. The low byte is twice the column,
    // 0x14 / 2 = 10, and 10 * 32 = 320.
    static constexpr u16 MOUTH = 0x2A14; // X 320..351, Y 1344..1375
    static constexpr u16 DEST = 0x4050;
    u32 list = 0;
    void SetUp() override {
        EmberdeepGimmicks::SetUp();
        // The mouth and the destination get different words because the warp derives the cell
        // override from each in turn.
        mem_w16(zk_cell_addr(MOUTH), 0x1000);
        mem_w16(zk_cell_addr(DEST), 0x2255);
        // The first record names a cell the hero is not in, so a match has to come from searching
        // on to the second.
        list = zk_ed_pipes(5, {zk_pipe{0x1111}, zk_pipe{MOUTH, 1300 << 16, 64 << 16, 2060 << 16,
                                                        4336, 1616, 1680, DEST, 1280, 2048, 5, 6}});
        zk_place(330, 16, 1350, 1);
    }
    void frame(void) const { call(0x0605783Cu, 0x060A809Cu, list, 2); }
};

TEST_F(EmberdeepPipe, StartsOnlyForAStandingHeroAtRestInAMouth) {
    // The speed limit is signed and one-sided: 0x2000 starts the warp, 0x2001 does not, and
    // -0x7000 does.
    const struct {
        u16 ground, busy;
        s16 speed;
        u16 skid;
        s16 x;
        bool starts;
    } cases[] = {
        {1, 0, 0x2000, 0, 330, true},  {1, 0, -0x7000, 0, 330, true}, {0, 0, 0, 0, 330, false},
        {1, 0x00FF, 0, 0, 330, false}, {1, 0, 0x2001, 0, 330, false}, {1, 0, 0, 1, 330, false},
        {1, 0, 0, 0, 352, false}, // the next cell: no mouth
    };
    for (const auto &c : cases) {
        // Each case starts afresh, since a warp begun by an earlier case would still be running.
        SetUp();
        zk_place(c.x, 16, 1350, c.ground);
        mem_w16(P + PLAYER_REC_BUSY, c.busy);
        mem_w16(P + PLAYER_REC_SPEED, static_cast<u16>(c.speed));
        mem_w16(P + PLAYER_REC_SKID, c.skid);
        frame();
        // The counter already reads 1 because the start and the first active step share a frame.
        EXPECT_EQ(zk_lw(20), c.starts ? 1 : 0) << c.speed << " " << c.ground;
        if (!c.starts) {
            EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_X), 0);
            EXPECT_EQ(mem_r32(0x06097FCEu), 0u);
            continue;
        }
        // Walked to the mouth's centre and turned; the active step ran in the same frame.
        EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_X), 0x14 * 16 + 16);
        // The mouth's centre: 0x2A00 / 8 + 16 = 1360 here, and 0x14 * 16 + 16 = 336 for X.
        EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_Y), (MOUTH & 0xFF00) / 8 + 16);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_Z), 16);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_FACING_TARGET), 0xF900);
        // The saved pointer is to the second record, 30 bytes into the list, and past its 2-byte
        // cell.
        EXPECT_EQ(mem_r32(LW + 22), list + 30 + 2);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_ACTION), 1);
        EXPECT_EQ(mem_r32(0x06097FCEu), 0x000200FFu);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_PRIORITY_OVERRIDE), 0);
    }
}

TEST_F(EmberdeepPipe, ReleaseLandingWaitForTheCameraThrowAndEnd) {
    for (u32 t = 1; t <= 29; t++) frame();
    EXPECT_EQ(zk_lw(20), 29);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_PRIORITY_OVERRIDE), 0);
    EXPECT_EQ(zk_sound(), 0);
    frame(); // t = 30: released into the pipe
    EXPECT_EQ(zk_lw(20), 30);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_X), 0);
    // The override is the mouth's cell word less 0x0700, here 0x0900. After the landing it comes
    // from the destination's word instead, 0x1B55.
    EXPECT_EQ(mem_r16(P + PLAYER_REC_CELL_OVERRIDE), 0x1000 - 0x0700);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_GROUND), 0);
    EXPECT_EQ(zk_sound(), 0x82);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_PRIORITY_OVERRIDE), 0x8000);
    for (u32 t = 31; t < 40; t++) frame(); // still falling: no landing
    EXPECT_EQ(zk_lw(20), 39);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_X), 330);
    // The routine does not land the hero by itself; the test sets the ground flag in place of the
    // hero's own movement code.
    mem_w16(P + PLAYER_REC_GROUND, 1);
    camera(1000, 1000, false);
    frame(); // t = 40: he stands, moved to the destination
    EXPECT_EQ(mem_r32(P + PLAYER_REC_X), 1300u << 16);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_Z), 64u << 16);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_Y), 2060u << 16);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_SCREEN_X), 4336);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_SCREEN_Y), 1616);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_DEPTH_KEY), 1680);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_CELL), DEST);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_CELL_OVERRIDE), 0x2255 - 0x0700);
    EXPECT_EQ(mem_r16(0x06097DFCu), 1280);
    EXPECT_EQ(mem_r16(0x06097DFEu), 2048);
    EXPECT_EQ(mem_r16(0x06097DF0u), 5);
    EXPECT_EQ(mem_r16(0x06097DF2u), 6);
    // The landing sends the counter straight from 39 to 199, so the throw is next as soon as the
    // camera rests.
    EXPECT_EQ(zk_lw(20), 199);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_LAUNCH_VZ), 0xFFFFC000u);
    // A moving camera holds the warp at 200.
    for (u32 i = 0; i < 5; i++) {
        frame();
        EXPECT_EQ(zk_lw(20), 199);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), 0u);
    }
    camera(1000, 1000, true);
    frame();
    EXPECT_EQ(zk_lw(20), 200);
    // Positions and speeds are 16.16 fixed point: this is -2.0 along X, the next line is -2.0
    // along Y, and 0xFFF78000 is -8.5 in Z.
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), 0xFFFE0000u);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0xFFFE0000u);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), 0xFFF78000u);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_GROUND), 0);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_FACING), 0x0300);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_ACTION), 1);
    EXPECT_EQ(zk_sound(), 0xB6);
    for (u32 t = 201; t < 208; t++) {
        frame();
        EXPECT_EQ(zk_lw(20), t);
        EXPECT_EQ(mem_r32(0x06097FCEu), 0x000200FFu);
    }
    frame(); // t = 208: over
    EXPECT_EQ(zk_lw(20), 0);
    EXPECT_EQ(mem_r16(0x06097FCEu), 0);
    EXPECT_EQ(mem_r16(0x06097DFCu), 0);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_CELL_OVERRIDE), 0);
    // The two values loaded from the record at the landing, 5 and 6, are replaced by 8 and 8 when
    // the warp ends.
    EXPECT_EQ(mem_r16(0x06097DF0u), 8);
    EXPECT_EQ(mem_r16(0x06097DF2u), 8);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_PRIORITY_OVERRIDE), 0x8000);
    // He is no longer in the mouth: nothing starts again.
    mem_w16(P + PLAYER_REC_PRIORITY_OVERRIDE, 0);
    frame();
    EXPECT_EQ(zk_lw(20), 0);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_PRIORITY_OVERRIDE), 0);
}

TEST_F(EmberdeepPipe, NoLandingBy199IsThrownOutFromWhereHeIs) {
    // The ground flag is never set here, so the counter runs up one a frame instead of jumping,
    // and the resting camera does not hold it at 199.
    for (u32 t = 1; t <= 199; t++) frame();
    EXPECT_EQ(zk_lw(20), 199);
    frame();
    EXPECT_EQ(zk_lw(20), 200);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_X), 330);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_Y), 1350);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_CELL), MOUTH);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), 0xFFF78000u);
    // Still 0, because only a landing loads the destination's values.
    EXPECT_EQ(mem_r16(0x06097DFCu), 0);
}

// --- Vents ---------------------------------------------------------------------------------
TEST_F(EmberdeepGimmicks, VentsInRangeOneAFrameTheFirstWinning) {
    zk_place(1000, 0, 1000, 1);
    // Two vents in range whose cycles coincide, one just out of range on each axis.
    const u32 list = zk_ed_vents(7, {{1193, 1000, 0, 1, 2, 3, 0, 255},
                                     {1000, 807, 0, 0, 0, 0, 0, 255},
                                     {808, 1192, 40, -4, -80, 5, 0, 255},
                                     {808, 1192, 40, 9, 9, 9, 0, 255}});
    u32 fired = 0;
    for (u32 f = 0; f < 16; f++) {
        const u32 before = live_sprobjs();
        call(0x06057E08u, 0x06097998u, list, 4);
        const u32 made = live_sprobjs() - before;
        const u16 timer = zk_lw(14);
        EXPECT_EQ(timer, f + 1);
        // A vent with phase 0 fires when the timer is a multiple of 8, so 16 frames give two
        // shots, at 8 and 16.
        EXPECT_EQ(made, timer % 8 == 0 ? 1u : 0u) << f;
        if (!made) continue;
        fired++;
        const u32 s = reg_l(0x060A8074u);
        EXPECT_EQ(mem_r16(s + SPROBJ_X), 808); // the third: the first two are out of range
        EXPECT_EQ(mem_r16(s + SPROBJ_Y), 1192);
        EXPECT_EQ(mem_r16(s + SPROBJ_Z), 40);
        // Speeds in the record are scaled by 16 and stored in the order X, Z, Y: -80 becomes -1280
        // in Z.
        EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_X), -4 * 16);
        EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_Z), -80 * 16);
        EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_Y), 5 * 16);
    }
    EXPECT_EQ(fired, 2u);
}

TEST_F(EmberdeepGimmicks, VentWindowPhaseAndTemplateByShield) {
    zk_place(1000, 0, 1000, 1);
    // {phase offset, window, timer before the call, shield} -> fires, with the shield's template
    const struct {
        s16 phase, window;
        u16 timer;
        u16 shield;
        bool fires, shielded;
    } cases[] = {
        {0, 255, 7, 0, true, false},     {0, 8, 7, 0, true, false},
        {0, 7, 7, 0, false, false},      {0, 8, 15, 0, false, false},
        {8, 16, 7, 0, true, false},      {8, 15, 7, 0, false, false},
        {3, 255, 7, 0, false, false},    {0, -1, 255, 0, false, false},
        {0x0100, 8, 7, 0, true, false},  {0, 255, 7, 0x86C0, true, true},
        {0, 255, 7, 0x06C0, true, true}, {0, 255, 7, 0x0600, true, false},
    };
    for (const auto &c : cases) {
        // Emptied for each case, so the live count is the number fired by this call.
        mem_fill(GT_sprobj.addr, 0, GT_sprobj.count * GT_sprobj.size);
        mem_w16(LW + 14, c.timer);
        gv_wr(GV_shield, c.shield);
        const u32 list = zk_ed_vents(7, {{1000, 1000, 0, 0, 0, 0, c.phase, c.window}});
        call(0x06057E08u, 0x06097998u, list, 1);
        EXPECT_EQ(live_sprobjs(), c.fires ? 1u : 0u)
            << c.phase << " " << c.window << " " << c.timer;
        // The spawn leaves the template cell past the template it used.
        if (c.fires) {
            // A pointer at or beyond the second template's start means the shielded one was used.
            EXPECT_EQ(reg_l(0x060A809Cu) >= ZK_TEMPLATE + 0x40, c.shielded) << c.shield;
        }
    }
}

// --- Lava fountain ---------------------------------------------------------------------------
class EmberdeepFountain : public EmberdeepGimmicks {
  protected:
    u32 list = 0;
    void SetUp() override {
        EmberdeepGimmicks::SetUp();
        // Each record starts with a camera rectangle as X, width, Y, height, followed by the
        // fountain's X, Z and Y. The camera at 1000, 1000 is outside the first and inside the
        // second.
        list = zk_ed_fountains(
            12, {{3000, 100, 3000, 100, 200, 50, 300}, {900, 200, 900, 200, 1024, 40, 1600}});
        zk_place(3000, 200, 3000, 1);
        mem_w16(LW + 16, 0x0100);
    }
    void frame(void) const { call(0x06058020u, 0x06097998u, list, 2); }
};

TEST_F(EmberdeepFountain, ShapeFromTheSineTableAndTheBlobFrame) {
    const u32 sine = gv_rd(GV_sine_table_ptr);
    // A full turn is 0x800 / 32 = 64 frames, so 70 frames also cover the wrap.
    for (u32 f = 0; f < 70; f++) {
        // Read before the call, which draws with these values and only then moves them on.
        const u16 phase = zk_lw(16), frame_word = zk_lw(18);
        mem_w16(0x0609809Eu, static_cast<u16>(f % 3));
        frame();
        // The second read is 0x200 bytes on, a quarter of the 0x800-byte turn, so it gives the
        // cosine that goes with the sine.
        const s32 s = mem_rs16(sine + phase) * 8, k = mem_rs16(sine + phase + 0x200) * 8;
        for (u32 i = 0; i < 3; i++) {
            EXPECT_EQ(mem_r32(zk_slot(17 + i) + OBJ_SLOT_Z),
                      (40u << 16) + (i + 1) * static_cast<u32>(s));
            EXPECT_EQ(mem_r32(zk_slot(17 + i) + OBJ_SLOT_Y),
                      (1600u << 16) + (i + 1) * static_cast<u32>(k));
            // The second three slots mirror the first three: 22 matches 17, 21 matches 18 and 20
            // matches 19. The swing therefore grows over three blobs and shrinks again along X.
            EXPECT_EQ(mem_r16(zk_slot(22 - i) + OBJ_SLOT_Z), mem_r16(zk_slot(17 + i) + OBJ_SLOT_Z));
            EXPECT_EQ(mem_r16(zk_slot(22 - i) + OBJ_SLOT_Y), mem_r16(zk_slot(17 + i) + OBJ_SLOT_Y));
        }
        for (u32 i = 0; i < 6; i++) {
            EXPECT_EQ(mem_r16(zk_slot(17 + i) + OBJ_SLOT_X), 1024 + 17 * i);
            EXPECT_EQ(mem_r16(zk_slot(17 + i) + OBJ_SLOT_FRAME_WANTED), frame_word);
            EXPECT_NE(mem_r16(zk_slot(17 + i) + OBJ_SLOT_SCREEN_X), 0);
        }
        EXPECT_EQ(zk_lw(16), static_cast<u16>((phase - 32) & 0x07FE));
        // The frame word moves by 4 only when the poked counter is 0, and it wraps after eight
        // steps.
        EXPECT_EQ(zk_lw(18), f % 3 == 0 ? (frame_word + 4) & 0x1F : frame_word);
    }
    // 256 - 2240 = -1984, which wraps to 64.
    EXPECT_EQ(zk_lw(16), static_cast<u16>((0x0100 - 70 * 32) & 0x07FE));
}

TEST_F(EmberdeepFountain, CameraRectanglesAndTheWidenedSecondSearch) {
    // {camera X, camera Y, margin} -> the fountain used (0 none)
    const struct {
        u16 cx, cy;
        int margin;
        u16 used_x;
    } cases[] = {
        {900, 900, 0, 1024}, {1100, 1100, 0, 1024},  {1101, 1000, 0, 0},   {899, 1000, 0, 0},
        {1000, 1101, 0, 0},  {1000, 899, 0, 0},      {3050, 3050, 0, 200}, {868, 1000, 32, 1024},
        {867, 1000, 32, 0},  {1132, 1000, 32, 1024}, {1133, 1000, 32, 0},  {1000, 1101, 32, 0},
    };
    for (const auto &c : cases) {
        // Cleared so that an X left by an earlier case cannot pass for a fountain placed in this
        // one.
        for (u32 i = 0; i < 6; i++) mem_w16(zk_slot(17 + i) + OBJ_SLOT_X, 0);
        port_calls_set_answer_for_test("port_wide_run", c.margin);
        camera(c.cx, c.cy, true);
        frame();
        EXPECT_EQ(mem_r16(zk_slot(17) + OBJ_SLOT_X), c.used_x)
            << c.cx << " " << c.cy << " " << c.margin;
    }
}

TEST_F(EmberdeepFountain, BurnsOnlyTheTwoCellsLowEnoughUnlessShielded) {
    camera(1000, 1000, true);
    // n = ((1600 & ~31) * 8) + ((1024 / 16) & 0x0FFE): the fountain's own cell; n + 6 three
    // columns on.
    const u16 n = 0x3240;
    ASSERT_EQ(n, zk_cell_of(1024, 1600));
    // X 1030 is column 32, the fountain's own cell, and X 1120 is column 35, which is n + 6; the
    // two columns between do not burn. Height 56 is the last that burns. Y must lie in the first
    // half of the row, so 1610 burns and 1616 does not. A hurt word that is already running, such
    // as 30, is left as it is.
    const struct {
        s16 x, y, z;
        u16 hurt, shield;
        u16 after;
    } cases[] = {
        {1030, 1600, 56, 0, 0, 0xFFFF},     {1120, 1610, 56, 0, 0, 0xFFFF},
        {1030, 1600, 57, 0, 0, 0},          {1030, 1616, 0, 0, 0, 0}, // Y bit 4 set
        {1060, 1600, 0, 0, 0, 0},           {1090, 1600, 0, 0, 0, 0}, // n + 2, n + 4
        {1030, 1600, 0, 0, 0x06C0, 0},      {1030, 1600, 0, 0, 0x86C0, 0},
        {1030, 1600, 0, 0, 0x0600, 0xFFFF}, {1030, 1600, 0, 30, 0, 30},
        {1030, 1632, 0, 0, 0, 0}, // the next row
    };
    for (const auto &c : cases) {
        // The kit takes height before Y, while the cases list Y first, hence the swapped order.
        zk_place(c.x, c.z, c.y, 1);
        mem_w16(P + PLAYER_REC_HURT, c.hurt);
        gv_wr(GV_shield, c.shield);
        frame();
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), c.after) << c.x << " " << c.y << " " << c.z;
    }
}

// --- Fireball volleys ----------------------------------------------------------------------
class EmberdeepVolley : public EmberdeepGimmicks {
  protected:
    u32 list = 0;
    void SetUp() override {
        EmberdeepGimmicks::SetUp();
        // A zone of zero size far from the hero, placed first so that the search has to go past
        // it.
        zk_volley quiet{0x4000, 0, 0x4000, 0};
        zk_volley z{900, 200, 900, 200};
        z.shots[0] = {1000, 20, 1100, 0x0800};
        z.shots[1] = {1010, 30, 1110, 0x8000};
        // X 0 marks an empty shot: its turn in the schedule comes, but nothing is placed.
        z.shots[2] = {0, 30, 1110, 0};
        z.shots[3] = {1030, 40, 1130, 0x8800};
        list = zk_ed_volleys(10, {quiet, z, z});
        for (u32 k = 6; k <= 9; k++) {
            mem_w32(zk_slot(k) + OBJ_SLOT_DESC, wk_type(8, {}));
            // Depth 0xFFFF marks a slot as free. The attribute word starts with both flip bits
            // set, so a shot that wants only one must clear the other.
            mem_w16(zk_slot(k) + OBJ_SLOT_DEPTH, 0xFFFF);
            mem_w16(zk_slot(k) + OBJ_SLOT_ATTR, 0x1234 | 0x8800);
        }
        zk_place(1000, 0, 1000, 1);
    }
    void frame(void) const { call(0x06057C14u, 0x06097998u, list, 3); }
};

TEST_F(EmberdeepVolley, TimerTakes151ValuesAndEntryAbove150NeverFires) {
    // Each entry pairs a timer value with the byte offset of a shot, at 8 bytes a shot.
    zk_ed_schedule({{0, 0}, {150, 8}, {151, 24}});
    std::vector<u16> fired;
    // Two full cycles of 151. The timer is raised before it is compared, so the first frame sees 1
    // and 150 comes up before 0.
    for (u32 f = 0; f < 302; f++) {
        mem_w16(0x0609807Eu, 0);
        frame();
        if (zk_sound() == 0x7F) fired.push_back(zk_lw(10));
        // Freed after each frame so that a missing shot can only be due to the schedule and not to
        // a lack of slots.
        for (u32 k = 6; k <= 9; k++) mem_w16(zk_slot(k) + OBJ_SLOT_DEPTH, 0xFFFF); // fireballs gone
    }
    EXPECT_EQ(fired, (std::vector<u16>{150, 0, 150, 0}));
    EXPECT_EQ(zk_lw(10), (302 % 151));
}

TEST_F(EmberdeepVolley, ShotsPlacedInFreeSlotsWithFlipsOrLost) {
    // One entry is due on each of the first seven frames, so each frame() below steps to the next.
    zk_ed_schedule({{1, 0}, {2, 8}, {3, 16}, {4, 24}, {5, 0}, {6, 0}, {7, 0}});
    mem_w16(zk_slot(6) + OBJ_SLOT_DEPTH, 10); // busy
    // Set to a nonzero value so that the reset to 0 on placing the shot can be seen.
    mem_w16(zk_slot(7) + OBJ_SLOT_ANIM_POS, 9);
    frame(); // shot 0 into slot 7
    EXPECT_EQ(mem_r16(zk_slot(7) + OBJ_SLOT_X), 1000);
    EXPECT_EQ(mem_r16(zk_slot(7) + OBJ_SLOT_Z), 20);
    EXPECT_EQ(mem_r16(zk_slot(7) + OBJ_SLOT_Y), 1100);
    EXPECT_EQ(mem_r16(zk_slot(7) + OBJ_SLOT_ATTR), 0x1234 | 0x0800);
    EXPECT_EQ(mem_r16(zk_slot(7) + OBJ_SLOT_ANIM_POS), 0);
    EXPECT_NE(mem_r16(zk_slot(7) + OBJ_SLOT_SCREEN_X), 0);
    EXPECT_EQ(zk_sound(), 0x7F);
    // The slot is marked busy by hand, since otherwise the next shot would take it again.
    mem_w16(zk_slot(7) + OBJ_SLOT_DEPTH, 10);
    frame(); // shot 1 into slot 8
    EXPECT_EQ(mem_r16(zk_slot(8) + OBJ_SLOT_X), 1010);
    EXPECT_EQ(mem_r16(zk_slot(8) + OBJ_SLOT_ATTR), 0x1234 | 0x8000);
    mem_w16(zk_slot(8) + OBJ_SLOT_DEPTH, 10);
    mem_w16(0x0609807Eu, 0);
    frame(); // shot 2: X 0, nothing
    EXPECT_EQ(mem_r16(zk_slot(9) + OBJ_SLOT_X), 0);
    EXPECT_EQ(zk_sound(), 0);
    frame(); // shot 3 into slot 9
    EXPECT_EQ(mem_r16(zk_slot(9) + OBJ_SLOT_X), 1030);
    EXPECT_EQ(mem_r16(zk_slot(9) + OBJ_SLOT_ATTR), 0x1234 | 0x8800);
    mem_w16(zk_slot(9) + OBJ_SLOT_DEPTH, 10);
    mem_w16(0x0609807Eu, 0);
    // The fifth entry is due with no slot free, so its shot is dropped without a sound.
    frame(); // all four busy: lost
    EXPECT_EQ(zk_sound(), 0);
    for (u32 k = 6; k <= 9; k++) mem_w16(zk_slot(k) + OBJ_SLOT_DEPTH, 0xFFFF);
    frame(); // not delayed: the next entry fires its own shot only
    EXPECT_EQ(zk_sound(), 0x7F);
    EXPECT_EQ(mem_r16(zk_slot(6) + OBJ_SLOT_X), 1000);
    // Outside every zone: nothing.
    zk_place(899, 0, 1000, 1);
    // The seventh entry is due on this frame, so the silence comes from the hero standing at X
    // 899, one short of the zone's edge.
    mem_w16(zk_slot(6) + OBJ_SLOT_X, 0);
    mem_w16(0x0609807Eu, 0);
    frame();
    EXPECT_EQ(zk_sound(), 0);
    EXPECT_EQ(mem_r16(zk_slot(6) + OBJ_SLOT_X), 0);
}

} // namespace
