// The hero's record set-up and his frame update's order of work: the frame's height changes,
// the jump button, the velocity clamp, the float, scripted paths, the freeze, the automatic
// walk and the end of frame (depth key, screen position, drawing priority, cell override).
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "host/regs.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

u16 map_word(u32 cx, u32 cy) {
    return mem_r16(GT_height_map.addr + 256 * cy + 2 * cx);
}

std::vector<u16> g_init_seen;
void note_init(void) {
    g_init_seen = {wk_pr16(PLAYER_REC_GROUND), wk_pr16(PLAYER_REC_SPRITE_ATTR)};
}

TEST(PlayerInit, ClearsTheRecordAndSetsItsThreeDefaultsBeforeThePortHook) {
    wk_player(100, 100);
    mem_fill(GT_player_rec.addr, 0xA5, PLAYER_REC_SIZE);
    gv_wr(GV_ring_count, 55);
    mem_w32(GV_forced_input_frames.addr, 0x000300FF);
    const u32 list = gv_rd(GV_draw_order_ptr);
    mem_w16(list, 0x1234);
    g_port_calls.port_rp_player_init = note_init;
    for (int pass = 0; pass < 2; pass++) {
        g_init_seen.clear();
        G_Player_InitVars();
        for (u32 off = 0; off < PLAYER_REC_SIZE; off += 2) {
            u16 want = 0;
            if (off == PLAYER_REC_GROUND) want = 1;
            if (off == PLAYER_REC_SPRITE_ATTR) want = 0xC680;
            if (off == PLAYER_REC_FRAME_LATCHED) want = 452;
            EXPECT_EQ(wk_pr16(off), want) << "+" << off << " pass " << pass;
        }
        EXPECT_EQ(g_init_seen, (std::vector<u16>{1, 0xC680}));
        EXPECT_EQ(mem_r16(0x06097996u), 0xFFFFu);
        EXPECT_EQ(reg_l(0x060A8074u), 0x060A4514u);
        EXPECT_EQ(reg_l(0x060A809Cu), list);
        EXPECT_EQ(mem_r16(list), 1u);
        EXPECT_EQ(gv_rd(GV_draw_order_last), 0u);
        EXPECT_EQ(gv_rd(GV_lives_shown), 0xFFFFu);
        EXPECT_EQ(gv_rd(GV_ring_count_bcd), 0u);
        EXPECT_EQ(gv_rd(GV_ring_count_shown), 0xFFFFu);
        EXPECT_EQ(gv_rd(GV_ring_count), 0);
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0u);
    }
}

class PlayerUpdate : public ::testing::Test {
  protected:
    void SetUp() override { wk_player(100, 100); }
    void frame(u8 pad = 0xFF) {
        wk_pad(pad);
        G_Player_Update();
    }
};

TEST_F(PlayerUpdate, HeightChangesApplyUpToTheEndWordAndNeverPastTheList) {
    struct Case {
        std::vector<s16> words;
        u16 len;
        std::vector<s16> want; // change of the words at byte offsets 0x400, 0x402, 0x404
    } cases[] = {
        {{0x400, -0x402}, 4, {-0x2000, 0x2000, 0}},
        {{0x400, 0, 0x404}, 6, {-0x2000, 0, 0}},           // 0 ends the list
        {{0x400, 0x404, 0x402}, 4, {-0x2000, 0, -0x2000}}, // the length closes it
    };
    for (const Case &c : cases) {
        wk_player(100, 100);
        for (u32 i = 0; i < c.words.size(); i++)
            mem_w16(gt_at(GT_height_change_list, i), static_cast<u16>(c.words[i]));
        gv_wr(GV_height_change_len, c.len);
        frame();
        for (u32 i = 0; i < 3; i++)
            EXPECT_EQ(static_cast<s16>(mem_r16(GT_height_map.addr + 0x400 + 2 * i) - 0x0400),
                      c.want[i])
                << c.len << " word " << i;
        EXPECT_EQ(gv_rd(GV_height_change_len), c.len);
    }
    // A length far past the list: 31 entries, the end word in the last one, slot 0 intact.
    wk_player(100, 100);
    for (u32 i = 0; i < 32; i++) mem_w16(gt_at(GT_height_change_list, i), 0x2000 + 2 * i);
    const u32 slot0 = gt_at(GT_obj_slot, 0);
    mem_fill(slot0, 0x5A, 8);
    gv_wr(GV_height_change_len, 200);
    frame();
    EXPECT_EQ(mem_r16(gt_at(GT_height_change_list, 31)), 0u);
    for (u32 i = 0; i < 31; i++)
        EXPECT_EQ(mem_r16(GT_height_map.addr + 0x2000 + 2 * i), 0xE400u) << i;
    EXPECT_EQ(mem_r16(GT_height_map.addr + 0x2000 + 62), 0x0400u);
    for (u32 i = 0; i < 8; i++) EXPECT_EQ(mem_r8(slot0 + i), 0x5Au);
}

TEST_F(PlayerUpdate, JumpButtonStates) {
    struct Case {
        u16 old;
        u16 ground;
        bool pressed;
        u16 want;
    } cases[] = {
        {0, 1, false, 0}, {0xFFFF, 0, false, 0}, {0, 1, true, 1},      {0, 0, true, 2},
        {2, 1, true, 1},  {2, 0, true, 2},       {1, 1, true, 0xFFFF}, {0xFFFF, 1, true, 0xFFFF},
    };
    for (const Case &c : cases) {
        wk_player(100, 100);
        wk_pw16(PLAYER_REC_JUMP_BUTTON, c.old);
        wk_pw16(PLAYER_REC_GROUND, c.ground);
        wk_pw16(PLAYER_REC_DASH_BUTTON, 1); // no jump taken: the state is what the frame read
        // The hero high in the air when not standing, so the frame leaves the state alone.
        if (!c.ground) wk_pw16(PLAYER_REC_Z, 400);
        frame(c.pressed ? 0xDF : 0xFF);
        EXPECT_EQ(wk_pr16(PLAYER_REC_JUMP_BUTTON), c.want)
            << c.old << " " << c.ground << " " << c.pressed;
    }
}

TEST_F(PlayerUpdate, PlanarVelocitiesAreHeldWithin7FFFFFirst) {
    struct Case {
        s32 v, want;
    } cases[] = {{0x7FFFF, 0x7FFFF},    {0x80000, 0x7FFFF},   {-0x80000, -0x7FFFF},
                 {0x12345678, 0x7FFFF}, {-0x7FFFF, -0x7FFFF}, {5, 5}};
    for (const Case &c : cases) {
        wk_player(100, 100);
        wk_pw16(PLAYER_REC_Z, 1000); // in the air: the move keeps the velocities
        wk_pw16(PLAYER_REC_GROUND, 0);
        wk_pw16(PLAYER_REC_WALK_X, 0);
        wk_pw32(PLAYER_REC_VX, static_cast<u32>(c.v));
        wk_pw32(PLAYER_REC_VY, static_cast<u32>(c.v)); // along the screen's depth: no nudge
        // Facing 0 with the air's constants: keep the speed inside the limits by homing.
        wk_pw16(PLAYER_REC_HOMING, 1);
        wk_pw16(PLAYER_REC_HOMING_FRAMES, 10);
        const s32 x0 = wk_prs32(PLAYER_REC_X);
        frame();
        EXPECT_EQ(wk_prs32(PLAYER_REC_VX), c.want) << c.v;
        EXPECT_EQ(wk_prs32(PLAYER_REC_VY), c.want) << c.v;
        EXPECT_EQ(static_cast<s32>(static_cast<u32>(wk_prs32(PLAYER_REC_X)) - static_cast<u32>(x0)),
                  c.want)
            << c.v;
    }
}

TEST_F(PlayerUpdate, FloatCancelsGravityAndPullsTowardsItsHeight) {
    // Floor at 32; float 10 above it.
    wk_pw16(PLAYER_REC_FLOAT_HEIGHT, 10);
    wk_pw16(PLAYER_REC_FLOOR_Z, 32);
    frame();
    EXPECT_EQ(wk_pr16(PLAYER_REC_GROUND), 0u);
    EXPECT_EQ(mem_r8(GT_player_rec.addr + PLAYER_REC_FLOAT_MARK), 0xFFu);
    EXPECT_EQ(wk_prs32(PLAYER_REC_VZ), -0x2000); // -0x4000 -0x2000, then gravity's +0x4000
    EXPECT_EQ(wk_prs32(PLAYER_REC_Z), 0x202000);
    // Above the target it is pushed down instead.
    wk_pw32(PLAYER_REC_Z, 50 << 16);
    wk_pw32(PLAYER_REC_VZ, 0);
    frame();
    EXPECT_EQ(wk_prs32(PLAYER_REC_VZ), 0x2000);
    // At the target nothing but the cancel: gravity leaves vz as it was.
    wk_pw32(PLAYER_REC_Z, 42 << 16);
    wk_pw32(PLAYER_REC_VZ, 0x1000);
    frame();
    EXPECT_EQ(wk_prs32(PLAYER_REC_VZ), 0x1000);
}

// A path block: entry for path 2 at +0 pointing at the segment list at +0x40; steps at +0x100.
void write_path(const std::vector<u16> &segments, const std::vector<s16> &steps) {
    mem_w16(WK_PLR_PATHS, 0x40);
    for (u32 i = 0; i < segments.size(); i++) mem_w16(WK_PLR_PATHS + 0x40 + 2 * i, segments[i]);
    for (u32 i = 0; i < steps.size(); i++)
        mem_w16(WK_PLR_PATHS + 0x100 + 2 * i, static_cast<u16>(steps[i]));
}

TEST_F(PlayerUpdate, PathStepsMoveTheHeroAndMirrorTheGroundAxes) {
    // Segment 1: steps from 0x100 for 2 frames, facing 0x300; segment 2: 0x106 for 3 frames
    // (its second step loops back by 6 to its first), then the end with a final state.
    for (int mirrored = 0; mirrored < 2; mirrored++) {
        wk_player(100, 100);
        write_path(
            {0x100, 0x8302, 0x106, 0x0003, 0x0080, 0xFFFF, 600, 40, 700, 0x200, 1, 0xFFFE, 2},
            {1, 2, 3, 10, 0, -5, 0x0080, 6});
        wk_pw16(PLAYER_REC_PATH, mirrored ? 0x8004 : 4); // path numbers are (n - 2) byte offsets
        mem_w16(WK_PLR_PATHS + 2, 0x40);
        wk_pw16(PLAYER_REC_PATH_FRAMES, 1);
        wk_pw16(PLAYER_REC_WALK_X, 0);
        const s16 z0 = wk_prs16(PLAYER_REC_Z);
        struct Want {
            s16 dx, dz, dy;
        } want[] = {{1, 2, 3}, {10, 0, -5}, {10, 0, -5}, {10, 0, -5}, {10, 0, -5}};
        s32 x = 100, z = z0, y = 100;
        for (const Want &w : want) {
            frame(0x00); // every button held: the path ignores the pad
            x += mirrored ? -w.dy : w.dx;
            y += mirrored ? -w.dx : w.dy;
            z += w.dz;
            EXPECT_EQ(wk_prs16(PLAYER_REC_X), x) << mirrored;
            EXPECT_EQ(wk_prs16(PLAYER_REC_Y), y) << mirrored;
            EXPECT_EQ(wk_prs16(PLAYER_REC_Z), z) << mirrored;
            EXPECT_EQ(wk_pr16(PLAYER_REC_X + 2) | wk_pr16(PLAYER_REC_Y + 2) |
                          wk_pr16(PLAYER_REC_Z + 2),
                      0u);
            EXPECT_EQ(wk_pr16(PLAYER_REC_FACING), 0x0300u);
            EXPECT_EQ(wk_pr16(PLAYER_REC_GROUND), 0u);
            EXPECT_EQ(wk_pr16(PLAYER_REC_CELL), ((x & 0xFFE0) >> 4) + ((y & 0xFFE0) << 3));
        }
        frame(0x00);
        EXPECT_EQ(wk_prs16(PLAYER_REC_X), 600);
        EXPECT_EQ(wk_prs16(PLAYER_REC_Z), 40);
        EXPECT_EQ(wk_prs16(PLAYER_REC_Y), 700);
        EXPECT_EQ(wk_pr16(PLAYER_REC_FACING), 0x200u);
        EXPECT_EQ(wk_pr16(PLAYER_REC_FACING_TARGET), 0x200u);
        EXPECT_EQ(wk_prs32(PLAYER_REC_VX), 0x10000);
        EXPECT_EQ(wk_prs32(PLAYER_REC_VZ), -0x20000);
        EXPECT_EQ(wk_prs32(PLAYER_REC_VY), 0x20000);
        EXPECT_EQ(wk_pr16(PLAYER_REC_PATH), 0u);
        EXPECT_EQ(mem_r32(GT_player_rec.addr + PLAYER_REC_LAUNCH_VZ), 0x000040FFu);
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x000A00FFu);
        EXPECT_EQ(mem_r16(gt_at(GT_sound_request, 0)), 182u);
    }
}

TEST_F(PlayerUpdate, PathEndWithoutFinalStateHandsBackControlAndALoopingListEnds) {
    // The list ends at once: normal control runs in the same frame (the pad steers him).
    write_path({0x0080, 0}, {});
    wk_pw16(PLAYER_REC_PATH, 2);
    wk_pw16(PLAYER_REC_PATH_FRAMES, 0);
    frame(0xF7); // right held
    EXPECT_EQ(wk_pr16(PLAYER_REC_PATH), 0u);
    EXPECT_GT(wk_prs16(PLAYER_REC_SPEED), 0);
    // End marks that jump back for ever (64 KiB of them around the list): the path ends
    // within the frame.
    wk_player(100, 100);
    for (u32 a = WK_PLR_PATHS - 0x8000; a < WK_PLR_PATHS + 0x8100; a += 4) {
        mem_w16(a, 0x0080);
        mem_w16(a + 2, 4);
    }
    wk_pw16(PLAYER_REC_PATH, 4);
    wk_pw16(PLAYER_REC_PATH_FRAMES, 0);
    frame();
    EXPECT_EQ(wk_pr16(PLAYER_REC_PATH), 0u);
}

TEST_F(PlayerUpdate, FourJumpsBreakAFreeze) {
    const u32 block = 0x06098114u;
    reg_set_l(0x060A80D0u, block);
    wk_pw16(PLAYER_REC_FROZEN, 4);
    wk_pw16(PLAYER_REC_BUSY, 1);
    gv_wr(GV_shield, 3);
    int jumps = 0;
    for (int f = 0; f < 400 && wk_prs16(PLAYER_REC_FROZEN) > 0; f++) {
        const bool press = (f % 2) == 0;
        const s16 before = wk_prs16(PLAYER_REC_FROZEN);
        frame(press ? 0xDF : 0xFF);
        if (wk_prs16(PLAYER_REC_FROZEN) < before) jumps++;
        if (wk_prs16(PLAYER_REC_FROZEN) > 0) {
            EXPECT_EQ(mem_r8(0x060A80BBu), 0xFFu); // the frame's pad copy
            EXPECT_EQ(gv_rd(GV_shield), 0u);
            EXPECT_EQ(gv_rd(GV_shield_anim), 0x8000u);
            EXPECT_EQ(wk_pr16(PLAYER_REC_ACTION), 0u); // the end of frame clears the forced roll
        }
    }
    EXPECT_EQ(jumps, 4);
    EXPECT_EQ(wk_prs16(PLAYER_REC_HURT), 50);
    EXPECT_EQ(wk_pr16(PLAYER_REC_BUSY), 0u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_FACING), 0u);
    EXPECT_EQ(mem_r16(block + 10), 5u);
    EXPECT_EQ(mem_r16(block + 12), static_cast<u16>(100));
    EXPECT_EQ(mem_r16(block + 16), static_cast<u16>(100));
    EXPECT_EQ(wk_prs32(PLAYER_REC_VZ), -0x1C000); // 2 units up, less the frame's gravity
    EXPECT_EQ(mem_r16(gt_at(GT_sound_request, 0)), 128u);
}

TEST_F(PlayerUpdate, AutomaticWalkMovesOneUnitAnAxisWhateverThePad) {
    wk_pw16(PLAYER_REC_WALK_X, 103);
    wk_pw16(PLAYER_REC_WALK_Y, 99);
    wk_pw16(PLAYER_REC_WALK_Z, 34);
    wk_pw32(PLAYER_REC_VX, 0x30000);
    const s16 z0 = wk_prs16(PLAYER_REC_Z);
    ASSERT_EQ(z0, 32);
    const u8 pads[] = {0xF7, 0xFB, 0xF0, 0xDF};
    const s16 want[][3] = {{101, 33, 99}, {102, 34, 99}, {103, 34, 99}, {103, 34, 99}};
    for (int f = 0; f < 4; f++) {
        frame(pads[f]);
        EXPECT_EQ(wk_prs16(PLAYER_REC_X), want[f][0]) << f;
        EXPECT_EQ(wk_prs16(PLAYER_REC_Z), want[f][1]) << f;
        EXPECT_EQ(wk_prs16(PLAYER_REC_Y), want[f][2]) << f;
        EXPECT_EQ(wk_prs32(PLAYER_REC_VX) | wk_prs32(PLAYER_REC_VY) | wk_prs32(PLAYER_REC_VZ), 0);
    }
}

TEST_F(PlayerUpdate, EndOfFrameProjectsAfterTheBridgeSinkAndSetsThePriority) {
    mem_w16(gt_at(GT_bridge_sink, 0), 5);
    mem_w16(gt_at(GT_bridge_sink, 1), 3);
    frame();
    EXPECT_EQ(wk_prs16(PLAYER_REC_Z), 37);
    EXPECT_EQ(wk_prs16(PLAYER_REC_FLOOR_Z), 35);
    EXPECT_EQ(wk_prs16(PLAYER_REC_DEPTH_KEY), 100);
    EXPECT_EQ(wk_prs16(PLAYER_REC_SCREEN_X), 4096);
    EXPECT_EQ(wk_prs16(PLAYER_REC_SCREEN_Y), 100 - 37);
    EXPECT_TRUE(wk_pr16(PLAYER_REC_SPRITE_ATTR) & 0x8000);
    // The draw-behind bit of his cell puts him behind; an override wins for one frame.
    mem_w16(gt_at(GT_bridge_sink, 0), 0);
    mem_w16(gt_at(GT_bridge_sink, 1), 0);
    wk_behind(3, 3, 1);
    frame();
    EXPECT_FALSE(wk_pr16(PLAYER_REC_SPRITE_ATTR) & 0x8000);
    wk_pw16(PLAYER_REC_PRIORITY_OVERRIDE, 3);
    frame();
    EXPECT_TRUE(wk_pr16(PLAYER_REC_SPRITE_ATTR) & 0x8000);
    EXPECT_EQ(wk_pr16(PLAYER_REC_PRIORITY_OVERRIDE), 0u);
    frame();
    EXPECT_FALSE(wk_pr16(PLAYER_REC_SPRITE_ATTR) & 0x8000);
}

TEST_F(PlayerUpdate, TheCellOverrideStandsInForOneFrameAndComesOffEvenWhenSkipped) {
    const u32 sp0 = reg_l(REG_CELLS_SP);
    wk_pw16(PLAYER_REC_CELL_OVERRIDE, 0x0C00); // his own cell raised to 96 for this frame
    frame();
    EXPECT_EQ(wk_prs16(PLAYER_REC_Z), 96);
    EXPECT_EQ(map_word(3, 3), 0x0400u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_CELL_OVERRIDE), 0x0C00u);
    EXPECT_EQ(reg_l(REG_CELLS_SP), sp0);
    // Frames that skip the walls (walk, path) leave the stack and the map alone.
    wk_pw16(PLAYER_REC_WALK_X, 110);
    wk_pw16(PLAYER_REC_WALK_Y, 100);
    wk_pw16(PLAYER_REC_WALK_Z, 96);
    std::vector<u8> map0(0x8000);
    mem_read(map0.data(), GT_height_map.addr, 0x8000);
    for (int f = 0; f < 1000; f++) {
        if (f == 300) wk_pw16(PLAYER_REC_WALK_X, 0);
        if (f == 600) {
            write_path({0x100, 0x0050, 0x0080, 0}, {0, 0, 0});
            wk_pw16(PLAYER_REC_PATH, 2);
            wk_pw16(PLAYER_REC_PATH_FRAMES, 0);
            wk_pw16(PLAYER_REC_PATH_SEGMENT, 0);
        }
        if (f >= 800) {
            // Standing on a surface: a top landing every frame skips the walls.
            const s16 x = wk_prs16(PLAYER_REC_X), y = wk_prs16(PLAYER_REC_Y),
                      z = wk_prs16(PLAYER_REC_Z);
            wk_surface(0, static_cast<s16>(x - 20), z, static_cast<s16>(y - 20), 40, 40);
        }
        frame(f % 3 ? 0xF7 : 0xFB);
        if (f > 800) {
            ASSERT_NE(wk_pr16(PLAYER_REC_SURFACE), 0u) << f;
        }
        ASSERT_EQ(reg_l(REG_CELLS_SP), sp0) << f;
    }
    std::vector<u8> map1(0x8000);
    mem_read(map1.data(), GT_height_map.addr, 0x8000);
    EXPECT_EQ(map0, map1);
    EXPECT_EQ(wk_pr16(PLAYER_REC_CELL_OVERRIDE), 0x0C00u);
}

} // namespace
