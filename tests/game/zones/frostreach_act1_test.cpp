// Zone 4's act 1 per-frame script on a kit act, step by step: sections and the exit, the ice
// chute and its catch, the one-time patch, the door, the slide, the breakable floor, the shaft
// warps and the burst, the freeze cannon, the frozen slide and the thaw, the slopes, the snow
// cannon and the art; and a scripted run of floor, shaft and freeze whose hashes repeat.
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"
#include "tests/game/port_answers.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u32 P = GT_player_rec.addr;
constexpr u32 LW = GT_level_work.addr;

// The hero at whole-unit (x, z, y), fractions 0, his cell from x and y.
void hero(u16 x, s16 z, u16 y, u16 ground) {
    zk_place(static_cast<s16>(x), z, static_cast<s16>(y), ground);
}
// The hero on cell c (its centre) at height z.
void on(u16 c, s16 z, u16 ground = 1) {
    zk_hero_at(c, z, 16, 16, ground);
}

class FrostreachAct1 : public ::testing::Test {
  protected:
    void SetUp() override {
        zk_reset();
        port_answers_reset();
        act(0);
    }
    void TearDown() override {
        zk_trace_stop();
        port_calls_reset_for_test();
    }
    static void act(u16 section) {
        zk_fr_act(9, section);
        mem_fill(P, 0, PLAYER_REC_SIZE);
        on(0x7F7E, 0x200);
        zk_camera_at(0x3000, 0x3000);
        zk_dividers(1, 4);
    }
    static void frame(void) {
        gv_wr(GV_height_change_len, 0);
        G_LevelMain_Frostreach1();
    }
};

TEST_F(FrostreachAct1, SectionsAndTheExit) {
    u16 section = 0;
    for (u32 g : {1u, 5u}) {
        gv_wr(GV_goal_reached, 1);
        frame();
        EXPECT_EQ(mem_r16(zk_slot(g, 36)), 1) << g;
        section = static_cast<u16>(section + 6);
        EXPECT_EQ(gv_rd(GV_act_section), section);
    }
    gv_wr(GV_goal_reached, 1);
    frame();
    EXPECT_EQ(mem_r16(GT_act_exit.addr), 0xFFFF);
    EXPECT_EQ(mem_r16(GT_act_exit.addr + 2), 1972);
    EXPECT_EQ(mem_r16(GT_act_exit.addr + 4), 1236);
    EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 90u << 16 | 0x00FA);
}

TEST_F(FrostreachAct1, TheChuteSteersToX1280AndLaunchesAtItsCell) {
    // Row 0x46 (Y 2240..2271), column byte 0x4E (X 1248..1279): inside the start area.
    hero(1250, 0x100, 2250, 1);
    ASSERT_EQ(mem_r16(P + PLAYER_REC_CELL), 0x464E);
    mem_w16(GT_sound_request.addr, 0);
    frame();
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0x82);
    EXPECT_EQ(mem_r16(LW + 0), 3);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), 0x4000u);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0x4000u);
    EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 200u << 16 | 0x00FF);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_ANIM), 15);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_ACTION), 2);
    // Move him on by his speed each frame, as the player update would, until he crosses.
    int frames = 1;
    while (mem_r16(LW + 0) == 3 && frames < 100) {
        const u32 x = mem_r32(P + PLAYER_REC_X) + mem_r32(P + PLAYER_REC_VX);
        mem_w32(P + PLAYER_REC_X, x);
        mem_w16(P + PLAYER_REC_CELL, zk_cell_of(static_cast<s16>(x >> 16), 2250));
        const u32 vx = mem_r32(P + PLAYER_REC_VX);
        frame();
        frames++;
        if (mem_r16(LW + 0) == 3) {
            EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), vx + 0x4000u);
        }
    }
    // Caught at exactly 1280.0 on cell 0x4650: path 58, dropped down the chute at 7.5.
    EXPECT_EQ(mem_r32(P + PLAYER_REC_X), 1280u << 16);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_CELL), 0x4650);
    EXPECT_EQ(mem_r16(0x060A80BAu), 0x4650);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 58);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), 0u);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0x00078000u);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_ANIM), 2);
    EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 80u << 16 | 0x00FF);
    EXPECT_EQ(mem_r16(LW + 0), 0);
    // A catch off the launch cell keeps the chute running.
    act(0);
    hero(1290, 0x100, 1700, 1);
    mem_w16(LW + 0, 3);
    frame();
    EXPECT_EQ(mem_r32(P + PLAYER_REC_X), 1280u << 16);
    EXPECT_EQ(mem_r16(LW + 0), 3);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 0);
}

TEST_F(FrostreachAct1, TheOneTimePatchDoorAndSlide) {
    on(0x4C4C, 0x300);
    frame();
    EXPECT_EQ(mem_r16(zk_slot(9, 30)), 52);
    EXPECT_EQ(mem_r16(zk_cell_addr(0x4B4A)), 0x7D00);
    EXPECT_EQ(mem_r16(zk_cell_addr(0x4B4C)), 0x7D00);
    mem_w16(zk_slot(9, 30), 3);
    frame();
    EXPECT_EQ(mem_r16(zk_slot(9, 30)), 3); // only the first time
    // The door.
    mem_w16(zk_slot(11, 36), 15);
    on(0x7F7E, 0x200);
    frame();
    EXPECT_EQ(mem_r16(LW + 4), 0xFF00);
    EXPECT_EQ(mem_r16(zk_slot(10, 36)), 1);
    EXPECT_EQ(mem_r16(zk_slot(12, 36)), 0);
    EXPECT_EQ(mem_r16(zk_slot(12, 30)), 38);
    EXPECT_EQ(zk_changes(), (std::vector<s16>{0x36B0, 0x36B2, 0x2FB4, 0x2FB6}));
    mem_w16(zk_slot(11, 36), 0);
    gv_wr(GV_act_section, 12);
    gv_wr(GV_birds_delivered, 5);
    on(0x2EB6, 0x200);
    frame();
    EXPECT_EQ(mem_r16(LW + 4), 0);
    EXPECT_EQ(mem_r16(zk_slot(12, 36)), 1);
    EXPECT_EQ(mem_r16(zk_slot(12, 30)), 52);
    EXPECT_EQ(gv_rd(GV_birds_delivered), 0);
    // The slide.
    on(0x32B2, 0x200);
    gv_wr(GV_low_traction, 0);
    frame();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 0x8004);
    EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 80u << 16 | 0x00FF);
    EXPECT_EQ(gv_rd(GV_low_traction), 1);
}

TEST_F(FrostreachAct1, TheFloorBreaksOnlyUnderALanding) {
    mem_w32(0x060A80C4u, GT_draw_behind_bits.addr);
    mem_w16(zk_slot(37), 0x0100);
    on(0x3272, 900, 1); // walking on
    frame();
    frame();
    EXPECT_EQ(mem_r16(LW + 28), 0);
    on(0x3272, 900, 0); // in the air above it
    frame();
    EXPECT_EQ(mem_r16(LW + 26), 0xFF00);
    EXPECT_EQ(mem_r16(LW + 28), 0);
    mem_w16(P + PLAYER_REC_GROUND, 1); // the landing
    frame();
    EXPECT_EQ(mem_r16(LW + 28), 0xFF00);
    EXPECT_EQ(mem_r16(zk_slot(37)), 0xFFFF);
    EXPECT_EQ(mem_r16(zk_slot(37, 18)), 0);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), 0xFFFB8000u);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_GROUND), 0);
    EXPECT_EQ(mem_r8(GT_draw_behind_bits.addr + 807), 2);
    EXPECT_EQ(mem_r8(GT_draw_behind_bits.addr + 1159), 8);
    EXPECT_EQ(mem_r16(LW + 18), 0x06D8);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0x59);
    EXPECT_EQ(mem_r16(LW + 10), 4); // the first piece thrown this frame
    // From then on both shaft cells are lower for every step, and the floor step is skipped.
    on(0x7F7E, 0x200);
    mem_w16(LW + 26, 0x1234);
    frame();
    EXPECT_EQ(zk_changes(), (std::vector<s16>{0x3272, 0x4876}));
    EXPECT_EQ(mem_r16(LW + 26), 0x1234);
}

TEST_F(FrostreachAct1, TheShaftWarpsBothWaysAndBurstsOnAStillCamera) {
    struct row {
        u16 from;
        s16 z;
        bool warps;
        u32 x, zz, y;
        u16 cell, sx, sy, depth;
    } rows[] = {
        {0x3272, 801, false, 0, 0, 0, 0, 0, 0, 0},
        {0x3272, 800, true, 1904, 480, 2320, 0x4876, 3680, 1632, 2112},
        {0x4876, 449, false, 0, 0, 0, 0, 0, 0, 0},
        {0x4876, 448, true, 1840, 832, 1616, 0x3272, 4320, 896, 1728},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.from << std::dec << " " << r.z);
        act(0);
        mem_w16(LW + 28, 0xFF00); // broken: the floor step stays out of the way
        on(r.from, r.z, 0);
        zk_camera_at(0x3000, 0x3000);
        mem_w16(GT_camera_rec.addr + 4, 0x2FF0); // moving
        frame();
        EXPECT_EQ(mem_r16(P + PLAYER_REC_SHADOW_IN_GROUP), 1);
        EXPECT_EQ(mem_r16(LW + 30), r.warps ? 0xFF00 : 0);
        if (!r.warps) continue;
        EXPECT_EQ(mem_r32(P + PLAYER_REC_X), r.x << 16);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_Z), r.zz << 16);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_Y), r.y << 16);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_CELL), r.cell);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_SCREEN_X), r.sx);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_SCREEN_Y), r.sy);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_DEPTH_KEY), r.depth);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 2);
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 2u << 16 | 0x00FF);
        // Held while the camera moves; the burst on its first still frame.
        mem_w16(zk_slot(36), 0x0100);
        mem_w32(P + PLAYER_REC_Z, 0x04000000u); // above both limits
        frame();
        EXPECT_EQ(mem_r16(LW + 30), 0xFF00);
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 30u << 16 | 0x00FF);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_FLOOR_Z), 0xFFFF);
        zk_camera_at(0x3000, 0x3000);
        frame();
        EXPECT_EQ(mem_r16(LW + 30), 0);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 0);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), 0xFFFE0000u);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), 0xFFF78000u);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0xFFFE0000u);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_ACTION), 1);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_FACING), 768);
        EXPECT_EQ(mem_r16(zk_slot(36)), 0xFFFF);
        EXPECT_EQ(mem_r16(LW + 14), 0x400 + 48);
        EXPECT_EQ(mem_r16(GT_sound_request.addr), 0x59);
    }
}

TEST_F(FrostreachAct1, TheFreezeCannonWalksShootsAndSlides) {
    const u32 direct = zk_fr_launch(22, {{2400, 2100, 700, 0}});
    for (u32 k = 28; k < 32; k++) mem_w16(zk_slot(k), 0xFFFF);
    // In the air on the cannon cells: nothing.
    hero(2500, 672, 2128, 0);
    ASSERT_EQ(mem_r16(P + PLAYER_REC_CELL), 0x429C);
    frame();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_X), 0);
    // On the ground: the walk starts once, with a cooldown of 1.
    mem_w16(P + PLAYER_REC_GROUND, 1);
    frame();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_X), 2528);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_Z), 672);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_Y), 2128);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_FACING_TARGET), 0xF800);
    EXPECT_EQ(mem_r16(LW + 20), 1);
    EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 2u << 16 | 0x00FF);
    mem_w16(P + PLAYER_REC_WALK_X, 2000);
    mem_w16(LW + 20, 4);
    frame();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_X), 2000); // walking: not rewritten
    EXPECT_EQ(mem_r16(LW + 20), 4);
    // At the spot facing 0: the cannon fires every seventh frame.
    hero(2528, 672, 2128, 1);
    mem_w16(P + PLAYER_REC_FACING, 0);
    mem_w16(LW + 20, 0);
    std::vector<int> shots;
    for (int f = 0; f < 15; f++) {
        for (u32 k = 28; k < 32; k++) mem_w16(zk_slot(k), 0xFFFF);
        mem_w16(GT_sound_request.addr, 0);
        gv_wr(GV_rest_timer, 9);
        frame();
        EXPECT_EQ(gv_rd(GV_rest_timer), 0);
        if (mem_r16(GT_sound_request.addr) == 0x7F) shots.push_back(f);
    }
    EXPECT_EQ(shots, (std::vector<int>{0, 7, 14}));
    EXPECT_EQ(mem_r16(zk_slot(28, 6)), 2400 + 16);
    EXPECT_EQ(mem_r16(zk_slot(28, 10)), 700);
    (void)direct;
    // Off the spot (facing 256): no shot.
    mem_w16(P + PLAYER_REC_FACING, 256);
    mem_w16(LW + 20, 0);
    mem_w16(GT_sound_request.addr, 0);
    frame();
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0);
    // Frozen: the slide starts, the passage opens, the port is told.
    zk_trace_start();
    mem_w16(P + PLAYER_REC_FROZEN, 3);
    mem_w16(P + PLAYER_REC_FACING, 0);
    mem_w32(P + PLAYER_REC_VY, 0);
    frame();
    EXPECT_EQ(zk_trace_of("port_rp_act_exit").size(), 1u);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_X), 0);
    EXPECT_EQ(mem_r16(LW + 22), 1);
    EXPECT_EQ(mem_r16(LW + 24), 0xFF00);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0x1000u);
    EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 300u << 16 | 0x00FF);
    frame();
    EXPECT_EQ(zk_changes(), (std::vector<s16>{0x4BAC, 0x4BAE, 0x439C, 0x439E}));
}

TEST_F(FrostreachAct1, TheFrozenSlideByFacingThenItsPathAndTheThaw) {
    struct row {
        u16 facing;
        u32 vx, vy;
    } rows[] = {{0, 0, 0x1000},
                {512, 0xFFFFF000u, 0},
                {1024, 0, 0xFFFFF000u},
                {1536, 0x1000, 0},
                {256, 0x1000, 0}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.facing);
        act(0);
        mem_w16(LW + 22, 1);
        on(0x7F7E, 0x200);
        mem_w16(P + PLAYER_REC_FACING, r.facing);
        frame();
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), r.vx);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), r.vy);
    }
    // On a path: no floor; at cell 0x51AC the path 60 takes him.
    mem_w16(P + PLAYER_REC_PATH, 5);
    frame();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_FLOOR_Z), 0xFFFF);
    mem_w16(P + PLAYER_REC_PATH, 0);
    on(0x51AC, 0x200);
    frame();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 60);
    EXPECT_EQ(mem_r16(LW + 22), 0);
    // The thaw resets the birds only in section 6.
    for (u16 section : {u16{6}, u16{12}}) {
        SCOPED_TRACE(section);
        act(section);
        mem_w16(LW + 24, 0xFF00);
        gv_wr(GV_birds_delivered, 5);
        gv_wr(GV_low_traction, 1);
        on(0x4AAC, 0x200);
        mem_w16(P + PLAYER_REC_FROZEN, 2);
        mem_w16(P + PLAYER_REC_BUSY, 1);
        mem_w32(GV_forced_input_frames.addr, 0x00200077u);
        frame();
        EXPECT_EQ(mem_r16(LW + 24), 0);
        EXPECT_EQ(gv_rd(GV_low_traction), 0);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_FROZEN), 0);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_BUSY), 0);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_FACING), 1024);
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x00000077u);
        EXPECT_EQ(mem_r16(LW + 18), 0x06D8);
        EXPECT_EQ(mem_r16(LW + 10), 9); // ten pieces, the first thrown
        EXPECT_EQ(gv_rd(GV_birds_delivered), section == 6 ? 0 : 5);
    }
}

TEST_F(FrostreachAct1, SlopesIceBlocksAndTheSnowCannon) {
    struct slope_row {
        u16 cell, ground, flag;
        u32 vy_before, vy;
    } slopes[] = {
        {0x5A66, 1, 0, 0x30000, 0x36000}, // area 1 at its limit
        {0x5A66, 1, 0, 0x30001, 0x30001},
        {0x5A66, 0, 0xFF00, 0x40000, 0x40000}, // leaving at 4.0
        {0x5A66, 0, 0xFF00, 0x3E666, 0x40000}, // leaving at 3.9
        {0x40DC, 1, 0, 0x20000, 0x26000},      // area 2
        {0x40DC, 0, 0xFF00, 0x27FFF, 0x28000},
    };
    for (const slope_row &r : slopes) {
        SCOPED_TRACE(testing::Message() << std::hex << r.cell << " " << r.vy_before);
        act(0);
        on(r.cell, 0x200, r.ground);
        mem_w16(LW + 8, r.flag);
        mem_w32(P + PLAYER_REC_VY, r.vy_before);
        frame();
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), r.vy);
    }
    // Ice block 25 on cell 0x27BC.
    act(0);
    mem_w16(zk_slot(25), 0x0100);
    on(0x27BC, 0x200);
    frame();
    EXPECT_EQ(mem_r16(zk_slot(25)), 0xFFFF);
    EXPECT_EQ(mem_r16(zk_slot(22, 6)), 3028);
    EXPECT_EQ(mem_r16(LW + 18), 0x06DC);
    // The snow cannon: 24 frames, the jump when the timer reads 10, only at or below 704.
    act(0);
    on(0x416C, 705);
    frame();
    EXPECT_EQ(mem_r16(LW + 34), 0);
    on(0x416C, 704);
    std::vector<u32> sounds, jumps;
    for (u32 f = 0; f < 30; f++) {
        mem_w16(GT_sound_request.addr, 0);
        mem_w32(P + PLAYER_REC_VZ, 0);
        frame();
        if (mem_r16(GT_sound_request.addr) == 0xB1) sounds.push_back(f);
        if (mem_r32(P + PLAYER_REC_VZ) == 0xFFFA0000u) jumps.push_back(f);
        if (f < 24) {
            EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 2u << 16 | 0x00F5) << f;
        }
        if (f == 0) {
            EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), 0x00078000u);
        }
        on(0x7F7E, 0x200);
    }
    EXPECT_EQ(sounds, (std::vector<u32>{0}));
    EXPECT_EQ(jumps, (std::vector<u32>{13}));
    EXPECT_EQ(mem_r16(LW + 34), 0);
}

TEST_F(FrostreachAct1, ArtStepsBelowY1824NeverAndByTheCamera) {
    struct row {
        u16 y, cam_x;
        std::vector<int> steps;
    } rows[] = {{1823, 0x0400, {}},
                {1824, 0x0400, {0, 2, 4}},
                {1824, 3233, {0, 3}},
                {1824, 3232, {0, 2, 4}}};
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.y << " " << r.cam_x);
        act(0);
        hero(0x0100, 0x200, r.y, 1);
        zk_camera_at(r.cam_x, 0x0400);
        std::vector<int> steps;
        for (int f = 0; f < 6; f++) {
            zk_divider(static_cast<u16>(f % 2), 1);
            zk_divider(static_cast<u16>(f % 3), 2);
            gv_wr(GV_art_anim_request, 0u);
            frame();
            if (gv_rd(GV_art_anim_request) == 1u) steps.push_back(f);
        }
        EXPECT_EQ(steps, r.steps);
    }
    act(0);
    hero(0x0100, 0x200, 1824, 1);
    zk_camera_at(0x0400, 0x0400);
    std::vector<u32> frames;
    for (int f = 0; f < 13; f++) {
        zk_divider(0, 1);
        frame();
        frames.push_back(gv_rd(GV_art_anim_frame));
    }
    EXPECT_EQ(frames, (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}));
}

// A scripted visit: the landing on the floor, the fall down the shaft and the burst, then the
// freeze cannon to the thaw; the same hashes on a second run.
std::vector<u64> scripted_run(void) {
    zk_reset();
    port_answers_reset();
    zk_fr_act(9, 6);
    mem_fill(P, 0, PLAYER_REC_SIZE);
    mem_w32(0x060A80C4u, GT_draw_behind_bits.addr);
    zk_fr_launch(22, {{2400, 2100, 700, 0}});
    zk_camera_at(0x0700, 0x0800);
    zk_dividers(1, 4);
    std::vector<u64> h;
    auto step = [&](u32 f) {
        zk_divider(static_cast<u16>(f & 1), 1);
        gv_wr(GV_random_cursor, 0x0025E000u + 4 * (f % 32));
        gv_wr(GV_height_change_len, 0);
        G_LevelMain_Frostreach1();
        h.push_back(zk_hash());
    };
    for (u32 i = 0; i < 64; i++) mem_w8(0x0025E000u + i, static_cast<u8>(i * 29 + 3));
    u32 f = 0;
    on(0x3272, 900, 0);
    step(f++);
    mem_w16(P + PLAYER_REC_GROUND, 1);
    step(f++);
    on(0x3272, 800, 0);
    step(f++);
    for (u32 i = 0; i < 3; i++) {
        mem_w16(GT_camera_rec.addr + 4, static_cast<u16>(0x0700 - i));
        mem_w32(P + PLAYER_REC_Z, 0x04000000u);
        step(f++);
    }
    zk_camera_at(0x0700, 0x0800);
    step(f++);
    hero(2528, 672, 2128, 1);
    for (u32 i = 0; i < 10; i++) {
        for (u32 k = 28; k < 32; k++) mem_w16(zk_slot(k), 0xFFFF);
        step(f++);
    }
    mem_w16(P + PLAYER_REC_FROZEN, 3);
    step(f++);
    for (u32 i = 0; i < 4; i++) step(f++);
    on(0x4AAC, 0x200);
    step(f++);
    for (u32 i = 0; i < 10; i++) step(f++);
    return h;
}

TEST_F(FrostreachAct1, ScriptedFloorShaftAndFreezeRepeat) {
    const std::vector<u64> a = scripted_run();
    EXPECT_EQ(mem_r16(LW + 28), 0xFF00); // the floor broke
    EXPECT_EQ(mem_r16(LW + 24), 0);      // thawed
    EXPECT_EQ(gv_rd(GV_birds_delivered), 0u);
    const std::vector<u64> b = scripted_run();
    EXPECT_EQ(a, b);
}

} // namespace
