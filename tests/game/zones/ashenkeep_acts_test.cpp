// Zone 2's per-frame scripts of acts 1 and 2 on a kit act, step by step: sections and the exit,
// marked cells, walls, the two section warps, the push and the warp cells (act 1); conveyors,
// resting heights, the collapse, path cells, bird counts, the lost bird and the hand-overs
// (act 2); and a scripted act 1 run whose frame hashes repeat.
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

// Base of the player record. The 32-bit fields are read as P plus an offset, while wk_pr16 and
// wk_pw16 take the offset alone; positions and velocities are 16.16, so the high word holds whole
// units.
constexpr u32 P = GT_player_rec.addr;
// Base of the level work area, with offsets in bytes. The same offset means different things per
// act: LW + 20 is the pending push code in act 1 and the conveyor's axis in act 2.
constexpr u32 LW = GT_level_work.addr;

// Word 0 is the camera's step limit in X and word 1 the one in Y, as the warp cell test shows with
// step_x 3 and step_y 4.
u16 camera_step(u32 i) {
    return mem_r16(gt_at(GT_camera_limits, i));
}

// Each test builds a stage with act(), changes map cells, slots or the player record by hand, runs
// frame() and reads memory back. State lives in emulated memory, so it carries over from one
// frame() to the next until act() is called again.
class AshenkeepActs : public ::testing::Test {
  protected:
    // Picks the script that frame() runs: 7 is act 1, and any other value runs act 2. The tests
    // use 6 for it.
    u16 level = 7;
    void SetUp() override {
        zk_reset();
        port_answers_reset();
    }
    // Drops answers such as the super form set in Walls, which would otherwise carry into later
    // tests.
    void TearDown() override { port_calls_reset_for_test(); }
    // Can be called again inside a loop to give every table row a new stage. Anything a row needs
    // in the map, the slots or the player record has to be written after this call.
    void act(u16 lvl, u16 section = 0, u8 flags = 0) {
        level = lvl;
        zk_ashenkeep_act(lvl, section, flags);
        // The record is cleared before the hero is placed; the other way round the fill would wipe
        // his position. It also leaves velocities, path and slippery at 0, which several tests
        // rely on.
        mem_fill(P, 0, PLAYER_REC_SIZE);
        zk_hero_at(0x7F7E, 0x200); // far from every scripted cell, on ground
        zk_camera_at(0x3000, 0x3000);
        zk_dividers(1, 4);
    }
    void frame(void) {
        // Each step starts with a length of 0, whatever the frame before left there.
        gv_wr(GV_height_change_len, 0);
        if (level == 7)
            G_LevelMain_Ashenkeep1();
        else
            G_LevelMain_Ashenkeep2();
    }
};

TEST_F(AshenkeepActs, SectionsAndTheExit) {
    struct row {
        u16 level;
        u32 goals[2];
        u16 x, y;
    } rows[] = {{7, {17, 19}, 2772, 2388}, {6, {23, 27}, 1940, 2004}};
    // Both acts follow the same course with different goal slots. The first two goals move the
    // section from 0 to 6 and then to 12, and the third writes the exit.
    for (const row &r : rows) {
        act(r.level);
        u16 section = 0;
        for (u32 g : r.goals) {
            gv_wr(GV_goal_reached, 1);
            frame();
            // The script consumes the flag, so one goal counts for one section only.
            EXPECT_EQ(gv_rd(GV_goal_reached), 0);
            EXPECT_EQ(mem_r16(zk_slot(g, 36)), 1) << g;
            section = static_cast<u16>(section + 6);
            EXPECT_EQ(gv_rd(GV_act_section), section);
        }
        mem_w32(GV_forced_input_frames.addr, 0);
        // The section is already 12 here, so this goal leaves it alone and fills the exit record
        // instead: 0xFFFF, then X and Y.
        gv_wr(GV_goal_reached, 1);
        frame();
        EXPECT_EQ(gv_rd(GV_act_section), 12);
        EXPECT_EQ(mem_r16(GT_act_exit.addr), 0xFFFF);
        EXPECT_EQ(mem_r16(GT_act_exit.addr + 2), r.x);
        EXPECT_EQ(mem_r16(GT_act_exit.addr + 4), r.y);
    }
}

TEST_F(AshenkeepActs, Act1MarkedCells) {
    // Map word 0x04AA marks a cell. Standing on one restarts slot 21 and its sound only when the
    // cell differs from the one remembered in LW + 14.
    act(7);
    mem_w16(zk_cell_addr(0x2010), 0x04AA);
    mem_w16(zk_cell_addr(0x2012), 0x04AA);
    wk_pw16(PLAYER_REC_FLOOR_Z, 32);
    // The steps share one stage, so their order matters. Staying on 0x2010 does nothing more,
    // 0x2014 is unmarked and clears the memory, the airborne step on 0x2012 leaves it at 0, and
    // landing there restarts the effect although that cell was used before.
    struct step {
        u16 cell, ground;
        bool restart;
        u16 marked;
    } steps[] = {{0x2010, 1, true, 0x2010}, {0x2010, 1, false, 0x2010}, {0x2012, 1, true, 0x2012},
                 {0x2014, 1, false, 0},     {0x2012, 0, false, 0},      {0x2012, 1, true, 0x2012}};
    for (const step &s : steps) {
        zk_hero_at(s.cell, 32, 16, 16, s.ground);
        mem_w16(GT_sound_request.addr, 0);
        // A filler value: a restart zeroes this word, so 0x77 surviving the frame proves the slot
        // was left alone.
        mem_w16(zk_slot(21, 30), 0x77);
        frame();
        EXPECT_EQ(mem_r16(LW + 14), s.marked) << std::hex << s.cell;
        EXPECT_EQ(mem_r16(GT_sound_request.addr) == 0xAA, s.restart) << std::hex << s.cell;
        EXPECT_EQ(mem_r16(zk_slot(21, 30)) == 0, s.restart);
        if (s.restart) {
            EXPECT_EQ(mem_r16(zk_slot(21, 26)), 0xFFFF);
            // The low byte of a cell counts 16 units in X and the high byte 32 units in Y. Cell
            // 0x2010 gives X = 16 * 16 + 4 = 260 and Y = 32 * 32 + 3 = 1027, both moved to the
            // high word.
            EXPECT_EQ(mem_r32(zk_slot(21, 6)), static_cast<u32>((s.cell & 0xFF) * 16 + 4) << 16);
            EXPECT_EQ(mem_r32(zk_slot(21, 14)), static_cast<u32>((s.cell >> 8) * 32 + 3) << 16);
            EXPECT_EQ(mem_r32(zk_slot(21, 10)), 32u << 16);
            EXPECT_NE(mem_r16(zk_slot(21, 18)), 0);
        }
    }
    EXPECT_EQ(gv_rd(GV_act_flags) & 1, 0);
    // The remembered cell, even in the air.
    mem_w16(zk_cell_addr(0x416E), 0x1AAA);
    // LW + 14 still holds 0x2012 from the last step. This cell sets bit 0 of the act flags and
    // clears the memory without a sound, though the hero is at height 300 and off the ground.
    zk_hero_at(0x416E, 300, 16, 16, 0);
    mem_w16(GT_sound_request.addr, 0);
    frame();
    EXPECT_EQ(gv_rd(GV_act_flags) & 1, 1);
    EXPECT_EQ(mem_r16(LW + 14), 0);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0);
}

// The three walls: cell, position limit and facing edges, the roll test and the super form.
TEST_F(AshenkeepActs, Walls) {
    struct wall {
        // The cell, dx and dy place the hero at the last position that still breaks the wall, and
        // facing is the middle of the accepted range.
        u16 level, cell, dx, dy, facing;
        // Breaking the wall turns the map word at test_cell into the value in broken.
        u16 test_cell, broken;
        u32 slot;
        u8 flag;
    } walls[] = {{7, 0x3EB2, 16, 8, 0x0200, 0x3EB0, 0x1600, 39, 2},
                 {7, 0x2AC8, 8, 16, 0x0400, 0x29C8, 0x1600, 32, 0},
                 {6, 0x3CCC, 16, 8, 0x0200, 0x3CCA, 0x0A00, 71, 2}};
    struct variant {
        // Offsets from the wall's own values. Facing may differ by 0x100 either way but not by
        // 0x101. A roll needs action 2, no slippery and a speed of at least 0x4000, so 0x3FFF
        // fails; the super form breaks the wall even with action 0 and speed 0.
        s16 ddx, ddy;
        s16 dfacing;
        u16 action, slippery;
        s16 speed;
        int super;
        bool breaks;
    } variants[] = {
        {0, 0, 0, 2, 0, 0x4000, 0, true},      {0, 0, 0, 2, 0, 0x3FFF, 0, false},
        {0, 0, 0, 2, 1, 0x4000, 0, false},     {0, 0, 0, 0, 0, 0, 1, true},
        {0, 0, -0x100, 2, 0, 0x4000, 0, true}, {0, 0, -0x101, 2, 0, 0x4000, 0, false},
        {0, 0, 0x100, 2, 0, 0x4000, 0, true},  {0, 0, 0x101, 2, 0, 0x4000, 0, false},
        {1, 1, 0, 2, 0, 0x4000, 0, false}, // one past the position limit
    };
    for (const wall &w : walls) {
        for (const variant &v : variants) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << w.cell << " " << v.dfacing << " " << v.speed);
            // A wall breaks once, so each of the nine variants needs its own stage.
            act(w.level);
            // Set for each variant, 0 included, because SetUp runs once for the whole loop and the
            // 1 of the super variant would otherwise stay.
            port_calls_set_answer_for_test("port_rp_super", v.super);
            // The walls of slots 39 and 71 limit the hero's X and the wall of slot 32 his Y, so
            // the one-past variant is applied on that axis alone.
            const bool along_x = w.level == 6 || w.slot == 39;
            zk_hero_at(w.cell, 100, static_cast<u16>(w.dx + (along_x ? v.ddx : 0)),
                       static_cast<u16>(w.dy + (along_x ? 0 : v.ddy)));
            wk_pw16(PLAYER_REC_FACING, static_cast<u16>(w.facing + v.dfacing));
            wk_pw16(PLAYER_REC_ACTION, v.action);
            wk_pw16(PLAYER_REC_SLIPPERY, v.slippery);
            wk_pw16(PLAYER_REC_SPEED, static_cast<u16>(v.speed));
            // The break zeroes this word, so the filler tells a broken wall from an untouched one.
            mem_w16(zk_slot(w.slot, 18), 0x1234);
            mem_w16(GT_sound_request.addr, 0);
            frame();
            EXPECT_EQ(mem_r16(zk_cell_addr(w.test_cell)) == w.broken, v.breaks);
            EXPECT_EQ(mem_r16(GT_sound_request.addr) == 0x59, v.breaks);
            EXPECT_EQ(mem_r16(zk_slot(w.slot, 18)) == 0, v.breaks);
            if (!v.breaks) continue;
            EXPECT_EQ(mem_r16(zk_slot(w.slot, 0)), 0xFFFF);
            // Compares the whole word, so no other flag may appear; the wall of slot 32 sets none.
            EXPECT_EQ(gv_rd(GV_act_flags), w.flag);
            // The break leaves 5 in LW + 2 and the hero's X, height and Y in the three words after
            // it.
            EXPECT_EQ(mem_r16(LW + 2), 5);
            EXPECT_EQ(mem_r16(LW + 4), wk_pr16(PLAYER_REC_X));
            EXPECT_EQ(mem_r16(LW + 6), 100);
            EXPECT_EQ(mem_r16(LW + 8), wk_pr16(PLAYER_REC_Y));
            // This wall has a second piece in slot 33 and a second map cell, which must change in
            // the same frame.
            if (w.slot == 32) {
                EXPECT_EQ(mem_r16(zk_slot(33, 18)), 0);
                EXPECT_EQ(mem_r16(zk_cell_addr(0x0FC8)), 0x2600);
            }
            if (w.slot == 39) {
                EXPECT_EQ(mem_r16(zk_slot(39, 18)), 0);
            }
            // Broken once: no second break.
            mem_w16(GT_sound_request.addr, 0);
            frame();
            EXPECT_EQ(mem_r16(GT_sound_request.addr), 0);
        }
    }
}

TEST_F(AshenkeepActs, Act1FirstWarp) {
    // Section 6 with word 38 of slot 17 set starts the warp. The first frame moves the hero and
    // sets the timer in LW + 18 to 309; everything after that is tied to timer values.
    act(7, 6);
    gv_wr(GV_birds_delivered, 5);
    mem_w16(zk_slot(17, 38), 1);
    frame();
    // The request lasts one frame, so the countdown below runs from the timer alone.
    mem_w16(zk_slot(17, 38), 0);
    EXPECT_EQ(mem_r16(LW + 18), 309);
    EXPECT_EQ(wk_pr16(PLAYER_REC_FACING), 0x0600);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_X), 1696u << 16);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_Z), 232u << 16);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_Y), 1840u << 16);
    // The derived fields must agree with the new place. X 1696 / 32 = 53, doubled 0x6A, and Y 1840
    // / 32 = 57 = 0x39 give the cell. Screen X is 1696 - 1840 + 4096 = 3952, the depth key (1696 +
    // 1840) / 2 = 1768, and screen Y that less the height, 1768 - 232 = 1536.
    EXPECT_EQ(wk_pr16(PLAYER_REC_CELL), 0x396A);
    EXPECT_EQ(wk_pr16(PLAYER_REC_SCREEN_X), 3952);
    EXPECT_EQ(wk_pr16(PLAYER_REC_SCREEN_Y), 1536);
    EXPECT_EQ(wk_pr16(PLAYER_REC_DEPTH_KEY), 1768);
    EXPECT_EQ(mem_r16(gt_at(GT_camera_target, 0)), 0);
    // v is the timer value expected after the frame. It is unsigned, so the loop leaves by the
    // break at 0; a test for v >= 0 would hold without end.
    for (u16 v = 308;; v--) {
        // 9 is a value the script does not write here, so reading 1 afterwards shows that this
        // very frame set the limit.
        mem_w16(gt_at(GT_camera_limits, 1), 9);
        mem_w16(GT_sound_request.addr, 0);
        wk_pw16(PLAYER_REC_CHARGE, 3);
        // The hero stands in the cell for two frames, but the path may start only at 249. The
        // frame at 250 shows that the place alone is not enough.
        if (v == 249 || v == 250) zk_hero_at(0x3078, 100);
        frame();
        ASSERT_EQ(mem_r16(LW + 18), v);
        EXPECT_EQ(camera_step(1) == 1, v >= 250) << v;
        // For the 21 frames from 270 down to 250 one bit of the pad word is low, which is a held
        // button, since 0xFF means none. The high word keeps the forced input at 2 frames, renewed
        // each time.
        const u16 pad = v >= 250 && v <= 270 ? 0x00EF : 0x00FF;
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x00020000u | pad) << v;
        EXPECT_EQ(wk_pr16(PLAYER_REC_CHARGE) == 0, pad == 0x00EF) << v;
        EXPECT_EQ(mem_r16(GT_sound_request.addr) == 0xB6, v == 75) << v;
        if (v == 250) {
            EXPECT_EQ(wk_pr16(PLAYER_REC_PATH), 0);
        }
        if (v == 249) {
            EXPECT_EQ(wk_pr16(PLAYER_REC_PATH), 0x0036);
            EXPECT_EQ(mem_r32(P + PLAYER_REC_X), 1888u << 16);
            EXPECT_EQ(wk_pr16(PLAYER_REC_CELL), 0x1876);
            EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0x00050000u);
            EXPECT_EQ(camera_step(0), 7);
            EXPECT_EQ(camera_step(1), 5);
            EXPECT_EQ(wk_pr16(PLAYER_REC_PRIORITY_OVERRIDE), 0x8000);
            EXPECT_EQ(wk_pr16(PLAYER_REC_FLOOR_Z), 0xFFFF);
            // Dropped by hand so the rest of the countdown is checked without a running path.
            wk_pw16(PLAYER_REC_PATH, 0);
        }
        if (v == 76) {
            EXPECT_EQ(gv_rd(GV_birds_delivered), 5);
        }
        // The birds go back to 0 on the frame that requests sound 0xB6, not one frame earlier.
        if (v == 75) {
            EXPECT_EQ(gv_rd(GV_birds_delivered), 0);
        }
        if (v == 0) break;
    }
    EXPECT_EQ(camera_step(0), 8);
    // One more frame shows that the timer rests at 0 instead of wrapping to 0xFFFF.
    frame();
    EXPECT_EQ(mem_r16(LW + 18), 0);
}

TEST_F(AshenkeepActs, Act1SecondWarp) {
    // Built like the first warp, but with slot 19, a timer in LW + 16 starting at 181, the button
    // window from 122 to 102 and the path at 101.
    act(7, 12);
    gv_wr(GV_birds_delivered, 5);
    mem_w16(zk_slot(19, 38), 1);
    frame();
    mem_w16(zk_slot(19, 38), 0);
    EXPECT_EQ(mem_r16(LW + 16), 181);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_X), 2576u << 16);
    EXPECT_EQ(wk_pr16(PLAYER_REC_CELL), 0x26A0);
    EXPECT_EQ(wk_pr16(PLAYER_REC_DEPTH_KEY), 1896);
    for (u16 v = 180;; v--) {
        wk_pw16(PLAYER_REC_CHARGE, 3);
        if (v == 101 || v == 102) zk_hero_at(0x32A0, 100);
        // Written before every frame, so a velocity of 0 at 101 must come from that frame.
        mem_w32(P + PLAYER_REC_VX, 0x1000);
        frame();
        ASSERT_EQ(mem_r16(LW + 16), v);
        const u16 pad = v >= 102 && v <= 122 ? 0x00EF : 0x00FF;
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x00020000u | pad) << v;
        EXPECT_EQ(wk_pr16(PLAYER_REC_CHARGE) == 0, pad == 0x00EF) << v;
        if (v == 102) {
            EXPECT_EQ(wk_pr16(PLAYER_REC_PATH), 0);
        }
        if (v == 101) {
            EXPECT_EQ(wk_pr16(PLAYER_REC_PATH), 0x0038);
            EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), 0u);
            EXPECT_EQ(wk_pr16(PLAYER_REC_CELL), 0x32A0); // at his own place
            wk_pw16(PLAYER_REC_PATH, 0);
        }
        // Here the birds last until the timer reaches 0, unlike the first warp, which clears them
        // at 75.
        EXPECT_EQ(gv_rd(GV_birds_delivered), v == 0 ? 0 : 5) << v;
        if (v == 0) break;
    }
}

TEST_F(AshenkeepActs, Act1PushWaitsForAStillCamera) {
    // Code 1 pushes along +Y, 5 along -Y and 3 along -X; 2, 4 and the unlisted 9 all push along
    // +X. The speed is 4 units a frame: 0x00040000, or 0xFFFC0000 when negative.
    struct row {
        u16 code;
        u32 field, value;
    } rows[] = {{1, PLAYER_REC_VY, 0x00040000u}, {2, PLAYER_REC_VX, 0x00040000u},
                {3, PLAYER_REC_VX, 0xFFFC0000u}, {4, PLAYER_REC_VX, 0x00040000u},
                {5, PLAYER_REC_VY, 0xFFFC0000u}, {9, PLAYER_REC_VX, 0x00040000u}};
    for (const row &r : rows) {
        act(7);
        mem_w16(LW + 20, r.code);
        // The act put the camera at 0x3000, so an earlier position of 0x2FFF reads as movement.
        // The code then stays pending, while the input is held at no buttons for 10 frames and the
        // rest timer is kept at 0.
        mem_w16(GT_camera_rec.addr + 4, 0x2FFF); // moved in its last update
        gv_wr(GV_rest_timer, 50);
        frame();
        EXPECT_EQ(mem_r16(LW + 20), r.code);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), 0u);
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x000A00FFu);
        EXPECT_EQ(gv_rd(GV_rest_timer), 0);
        // With the camera placed anew and still, the next frame gives the push, clears the code
        // and sets both step limits to 8.
        zk_camera_at(0x3000, 0x3000);
        frame();
        EXPECT_EQ(mem_r32(P + r.field), r.value) << r.code;
        EXPECT_EQ(mem_r16(LW + 20), 0);
        EXPECT_EQ(camera_step(0), 8);
        EXPECT_EQ(camera_step(1), 8);
    }
}

TEST_F(AshenkeepActs, Act1WarpCells) {
    act(7);
    zk_warp w;
    w.trigger = 0x2222;
    w.x = 0x01230000u;
    w.z = 0x00400000u;
    w.y = 0x02340000u;
    w.screen_x = 111;
    w.screen_y = 222;
    w.cell = 0x4646;
    w.depth = 333;
    // The 4 shows up twice in the results: as facing 0x0400 and as push code 5.
    w.facing_push = 0x0004;
    w.step_x = 3;
    w.step_y = 4;
    zk_warps(6, {zk_warp{0x1111}, w, zk_warp{0x2222}});
    struct row {
        // A warp cell needs the hero on the ground and no forced input left; each refused row
        // breaks one of the two conditions.
        u16 ground, forced;
        bool taken;
    } rows[] = {{1, 0, true}, {0, 0, false}, {1, 5, false}};
    for (const row &r : rows) {
        act(7);
        // The first entry does not match and the third repeats the trigger with default values, so
        // the checks on w's fields prove that the search stops at the first match.
        zk_warps(6, {zk_warp{0x1111}, w, zk_warp{0x2222}});
        zk_hero_at(0x2222, 16, 16, 16, r.ground);
        mem_w32(P + PLAYER_REC_VX, 0x1000);
        mem_w32(GV_forced_input_frames.addr, static_cast<u32>(r.forced) << 16 | 0xFF);
        gv_wr(GV_rest_timer, 50);
        frame();
        EXPECT_EQ(wk_pr16(PLAYER_REC_CELL) == 0x4646, r.taken);
        if (!r.taken) continue;
        EXPECT_EQ(mem_r32(P + PLAYER_REC_X), w.x);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_Z), w.z);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_Y), w.y);
        EXPECT_EQ(wk_pr16(PLAYER_REC_SCREEN_X), 111);
        EXPECT_EQ(wk_pr16(PLAYER_REC_SCREEN_Y), 222);
        EXPECT_EQ(wk_pr16(PLAYER_REC_DEPTH_KEY), 333);
        EXPECT_EQ(wk_pr16(PLAYER_REC_FACING), 0x0400);
        EXPECT_EQ(mem_r16(LW + 20), 5);
        EXPECT_EQ(camera_step(0), 3);
        EXPECT_EQ(camera_step(1), 4);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), 0u);
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x000A00FFu);
        EXPECT_EQ(gv_rd(GV_rest_timer), 0);
        // The push follows once the camera is still, -Y for code 5.
        mem_w32(GV_forced_input_frames.addr, 0);
        frame();
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0xFFFC0000u);
    }
}

TEST_F(AshenkeepActs, Act2Conveyor) {
    act(6);
    // Low byte 0xC3 in the map word starts a push along X and 0xF0 one along Y. LW + 20 holds the
    // axis, 0 for X and 1 for Y, and LW + 22 the hold.
    mem_w16(zk_cell_addr(0x2010), 0x02C3);
    mem_w16(zk_cell_addr(0x2012), 0x02F0);
    // A fresh start along X: hold 15, pushes while the velocity is at most 0x3FFFF.
    struct row {
        // Each push adds 0x4000, a quarter unit. 0x3FFFF still gets it and ends at 0x43FFF,
        // 0x40000 does not, and -0x50000 rises to -0x4C000, so the comparison is signed.
        s32 before, after;
    } rows[] = {{0x3FFFF, 0x43FFF}, {0x40000, 0x40000}, {-0x50000, -0x4C000}};
    for (const row &r : rows) {
        act(6);
        mem_w16(zk_cell_addr(0x2010), 0x02C3);
        zk_hero_at(0x2010, 16);
        mem_w32(P + PLAYER_REC_VX, static_cast<u32>(r.before));
        frame();
        EXPECT_EQ(mem_rs32(P + PLAYER_REC_VX), r.after);
        EXPECT_EQ(mem_r16(LW + 20), 0);
        EXPECT_EQ(mem_r16(LW + 22), 15);
    }
    // Onto a 0xF0 cell while the push runs: still along X, slippery kept.
    mem_w16(zk_cell_addr(0x2012), 0x02F0);
    // There is no act() call here on purpose: the hold of 15 left by the last row must still be
    // running, and this frame takes it to 14.
    zk_hero_at(0x2012, 16);
    wk_pw16(PLAYER_REC_SLIPPERY, 1);
    mem_w32(P + PLAYER_REC_VX, 0);
    frame();
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), 0x4000u);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_SLIPPERY), 1);
    EXPECT_EQ(mem_r16(LW + 22), 14);
    // The hold runs out: one frame at a time on conveyor cells (even in the air), the axis kept.
    for (int f = 0; f < 14; f++) frame();
    EXPECT_EQ(mem_r16(LW + 22), 1);
    wk_pw16(PLAYER_REC_GROUND, 0);
    mem_w32(P + PLAYER_REC_VX, 0);
    frame();
    EXPECT_EQ(mem_r16(LW + 22), 1);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), 0x4000u);
    // Off the conveyor: the push stops.
    zk_hero_at(0x7F7E, 16);
    frame();
    frame();
    EXPECT_EQ(mem_r16(LW + 22), 0);
    // A fresh start along Y clears slippery; on a moving surface none.
    zk_hero_at(0x2012, 16);
    wk_pw16(PLAYER_REC_SLIPPERY, 1);
    // Surface 2 blocks the start altogether, so slippery is still 1 when the surface returns to 0
    // and the next frame can be seen clearing it.
    wk_pw16(PLAYER_REC_SURFACE, 2);
    frame();
    EXPECT_EQ(mem_r16(LW + 22), 0);
    wk_pw16(PLAYER_REC_SURFACE, 0);
    mem_w32(P + PLAYER_REC_VY, 0);
    frame();
    EXPECT_EQ(mem_r16(LW + 20), 1);
    EXPECT_EQ(wk_pr16(PLAYER_REC_SLIPPERY), 0);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0x4000u);
}

TEST_F(AshenkeepActs, Act2RestingHeights) {
    struct row {
        // Slots 31 to 33 rest at 232 and 34 to 36 at 520, each group with its own camera window.
        // The first group is left alone at (0x0C50, 0x0820) and (0x0EA0, 0x0A1F) but reset one
        // step further out in X; the second is left alone at (0x0CA0, 0x0490) and (0x0EF0, 0x068F)
        // but reset one step lower, at Y 0x0690.
        u16 cam_x, cam_y;
        bool a_reset, b_reset;
    } rows[] = {{0x0C50, 0x0820, false, true}, {0x0C4F, 0x0820, true, true},
                {0x0CA0, 0x0490, true, false}, {0x0EA0, 0x0A1F, false, true},
                {0x0EA1, 0x0A1F, true, true},  {0x0EF0, 0x068F, true, false},
                {0x0EF0, 0x0690, true, true}};
    for (const row &r : rows) {
        act(6);
        zk_camera_at(r.cam_x, r.cam_y);
        for (u32 k = 31; k < 37; k++) {
            // Three fillers: 9 and 77 show whether the state and the height were reset, and 0x4444
            // whether the slot was projected again.
            mem_w16(zk_slot(k, 38), 9);
            mem_w16(zk_slot(k, 10), 77);
            mem_w16(zk_slot(k, 20), 0x4444);
        }
        mem_w16(zk_slot(33, 10), 232); // already there: not projected
        frame();
        for (u32 k = 31; k < 37; k++) {
            const bool reset = k < 34 ? r.a_reset : r.b_reset;
            const u16 z = k < 34 ? 232 : 520;
            SCOPED_TRACE(testing::Message() << std::hex << r.cam_x << " " << k);
            EXPECT_EQ(mem_r16(zk_slot(k, 38)), reset ? 0 : 9);
            // Slot 33 still has its word 38 cleared with its group, which is checked above; only
            // the projection is skipped.
            if (k == 33) {
                EXPECT_EQ(mem_r16(zk_slot(k, 20)), 0x4444);
                continue;
            }
            EXPECT_EQ(mem_r16(zk_slot(k, 10)), reset ? z : 77);
            EXPECT_EQ(mem_r16(zk_slot(k, 20)) != 0x4444, reset);
        }
    }
}

TEST_F(AshenkeepActs, Act2CollapseAndPathCells) {
    act(6);
    // The word 0x1600 in this cell sets off the collapse in a single frame with the hero far away.
    // Two map cells change and slot 70 is reset.
    mem_w16(zk_cell_addr(0x65AA), 0x1600);
    mem_w16(zk_slot(70, 18), 0x1234);
    frame();
    EXPECT_EQ(mem_r16(zk_cell_addr(0x65AA)), 0x0500);
    EXPECT_EQ(mem_r16(zk_cell_addr(0x60C6)), 0x0200);
    EXPECT_EQ(mem_r16(zk_slot(70, 18)), 0);
    EXPECT_EQ(mem_r16(zk_slot(70, 0)), 0xFFFF);

    struct row {
        // Each cell starts its own path. 0x65AA also needs a height of at most 32, so 33 is
        // refused, and the last row shows that remaining forced input blocks a start.
        u16 cell;
        s16 z;
        u16 forced;
        u16 path;
    } rows[] = {{0x60C4, 100, 0, 0x30}, {0x65AA, 32, 0, 0x2E},  {0x65AA, 33, 0, 0},
                {0x3CC8, 100, 0, 0x32}, {0x47B6, 100, 0, 0x34}, {0x47B6, 100, 3, 0}};
    for (const row &r : rows) {
        act(6);
        // Only path 0x2E copies this saved word into slot 61; it also sets act flag bit 0 and
        // hides the hero.
        mem_w16(gt_at(GT_item_slots_saved, 0), 0x0777);
        zk_hero_at(r.cell, r.z);
        wk_pw16(PLAYER_REC_SLIPPERY, 1);
        mem_w32(GV_forced_input_frames.addr, static_cast<u32>(r.forced) << 16 | 0xFF);
        frame();
        SCOPED_TRACE(testing::Message() << std::hex << r.cell << " " << r.z);
        EXPECT_EQ(wk_pr16(PLAYER_REC_PATH), r.path);
        const bool item = r.path == 0x2E;
        EXPECT_EQ(mem_r16(zk_slot(61, 18)), item ? 0x0777 : 0);
        EXPECT_EQ(gv_rd(GV_act_flags) & 1, item ? 1 : 0);
        EXPECT_EQ(wk_pr16(PLAYER_REC_VISIBILITY), item ? 1 : 0);
        if (r.path == 0) continue;
        // 0x03E8 holds the input at no buttons for 1000 frames while the path runs.
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x03E800FFu);
        EXPECT_EQ(wk_pr16(PLAYER_REC_GROUND), 0);
        EXPECT_EQ(wk_pr16(PLAYER_REC_SLIPPERY), 0);
        EXPECT_EQ(wk_pr16(PLAYER_REC_ACTION), 1);
        EXPECT_EQ(wk_pr16(PLAYER_REC_ANIM), 2);
        EXPECT_EQ(wk_pr16(PLAYER_REC_PRIORITY_OVERRIDE), 0x8000);
        EXPECT_EQ(wk_pr16(PLAYER_REC_FLOOR_Z), 0xFFFF);
    }
    // The upkeep of a running path: hidden late in paths above 47.
    act(6);
    wk_pw16(PLAYER_REC_PATH, 0x30);
    wk_pw16(PLAYER_REC_PATH_SEGMENT, 12);
    mem_w32(GV_forced_input_frames.addr, 0x000500FFu);
    frame();
    EXPECT_EQ(wk_pr16(PLAYER_REC_VISIBILITY), 1);
    EXPECT_EQ(wk_pr16(PLAYER_REC_FLOOR_Z), 0xFFFF);
    act(6);
    // 0x2F is 47, the last path that does not hide the hero, while 0x30 above is the first that
    // does at the same segment.
    wk_pw16(PLAYER_REC_PATH, 0x2F);
    wk_pw16(PLAYER_REC_PATH_SEGMENT, 12);
    frame();
    EXPECT_EQ(wk_pr16(PLAYER_REC_VISIBILITY), 0);
}

TEST_F(AshenkeepActs, Act2BirdCountsAndTheLostBird) {
    struct row {
        // The count is cleared only at exactly 5 birds and with the right slot triggered: 4 birds
        // stay, and in section 6 slot 27's word alone changes nothing.
        u16 section, birds;
        u16 a38, b38;
        u16 after;
    } rows[] = {
        {6, 5, 1, 0, 0}, {6, 4, 1, 1, 4}, {12, 5, 1, 1, 0}, {12, 5, 0, 0, 5}, {6, 5, 0, 1, 5}};
    for (const row &r : rows) {
        act(6, r.section);
        gv_wr(GV_act_section, r.section);
        gv_wr(GV_birds_delivered, r.birds);
        mem_w16(zk_slot(23, 38), r.a38);
        mem_w16(zk_slot(27, 38), r.b38);
        frame();
        EXPECT_EQ(gv_rd(GV_birds_delivered), r.after) << r.section << " " << r.birds;
    }
    // At a height of 104 or less the bird in cell 0x65AA is moved to (3176, 3088) at height 8; at
    // 105 it is left where it was.
    for (s16 z : {104, 105}) {
        act(6);
        gv_wr(GV_bird_count, 1);
        gv_wr(GV_bird_spawn_offset, 0);
        const u32 b = GT_sprobj.addr + 3 * SPROBJ_SIZE;
        mem_w16(b + SPROBJ_X, 3000);
        mem_w16(b + SPROBJ_Y, 3000);
        mem_w16(b + SPROBJ_Z, static_cast<u16>(z));
        mem_w8(b + SPROBJ_KIND, 1);
        mem_w16(b + SPROBJ_DEPTH, 0);
        mem_w16(b + SPROBJ_MAP_CELL, 0x65AA);
        frame();
        EXPECT_EQ(mem_r16(b + SPROBJ_X), z == 104 ? 3176 : 3000) << z;
        EXPECT_EQ(mem_r16(b + SPROBJ_Z), z == 104 ? 8 : 105) << z;
        EXPECT_EQ(mem_r16(b + SPROBJ_Y), z == 104 ? 3088 : 3000) << z;
    }
}

TEST_F(AshenkeepActs, Act2FourHandovers) {
    act(6);
    for (u32 i = 0; i < 4; i++) {
        wk_transfer_rec r;
        // Trigger and partner are byte offsets into the slot table, whose slots are 52 bytes long.
        // For i = 0 they are 40 * 52 + 38 = 2118 and 50 * 52 + 36 = 2636.
        r.trigger = (40 + i) * 52 + 38;
        r.partner = (50 + i) * 52 + 36;
        r.x = static_cast<s32>((100 + i) << 16);
        // Entries 15 to 18 of the pointer table are replaced with the test's own records.
        mem_w32(0x060898DCu + 4 * (15 + i), wk_transfer(r, i));
        mem_w16(zk_slot(40 + i, 38), 1);
        mem_w16(zk_slot(50 + i, 36), 0);
    }
    frame();
    for (u32 i = 0; i < 4; i++) EXPECT_NE(mem_r16(zk_slot(50 + i, 36)), 0) << i;
    // All four are carried out in one frame and in table order, so the X of the fourth, 100 + 3,
    // is what remains.
    EXPECT_EQ(wk_pr16(PLAYER_REC_X), 103); // the last hand-over's place
}

// Act 1 for 1200 frames of the whole game frame: a slide, a block falling under the hero, a
// fireball, a flail and a warp cell's push, the hero placed by the script; twice, with the same
// hashes.
struct run_log {
    std::vector<u64> hashes;
    // Events counted over the run, so that the test can tell a repeated run from one in which
    // nothing happened.
    u32 slides = 0, falls = 0, fireballs = 0, pushes = 0;
    u16 flail_angle = 0;
};

// Has to build its whole starting state itself, as it runs outside the fixture and twice in a row.
// Anything left over from the first run would make the hashes differ.
run_log scripted_run(void) {
    wk_player(0x30 * 16 + 16, 0x20 * 32 + 16);
    // Wiped before the tables and slots below are laid out.
    mem_fill(ZK_AREA, 0, ZK_AREA_END - ZK_AREA);
    gv_wr(GV_sine_table_ptr, WK_SINE);
    port_answers_reset();
    wk_map_fill(0x0400);
    zk_ashenkeep_act(7, 0, 0);
    // A slide cell, a block, a launch point, a flail and a warp cell near (1024, 1024).
    mem_w16(zk_cell_addr(0x2040), 0x0455);
    zk_crumbles(9, {{1040, 1060, 1056, 32, 1088, 0x2244, 0x0400}});
    mem_w16(zk_cell_addr(0x2244), 0x0400);
    zk_fireballs(2, {{1300, 1100, 40, 0}});
    zk_flails(4, {{1000, 1000, 1200, 40, 1200, 6, 0x400}});
    zk_warp w;
    w.trigger = 0x2850;
    w.x = 1200u << 16;
    w.z = 32u << 16;
    w.y = 1300u << 16;
    w.cell = 0x2896;
    w.facing_push = 0x0002;
    w.step_x = w.step_y = 8;
    zk_warps(6, {w});
    zk_camera_at(900, 900);
    run_log log;
    // Adds one to a counter when the request word holds that event's sound: 0xAB for a slide, 0x59
    // for a fall and 0x7F for a fireball.
    auto sounds = [&] {
        const u16 s = mem_r16(GT_sound_request.addr);
        log.slides += s == 0xAB;
        log.falls += s == 0x59;
        log.fireballs += s == 0x7F;
    };
    for (u32 k = 1; k < 5; k++) mem_w16(zk_slot(k), 0xFFFF); // the fireballs idle
    // No buttons, held through forced input as the kit's runs do; the warp cell is taken by a
    // push instead (a warp cell itself needs the input free).
    for (u32 f = 0; f < 1200; f++) {
        mem_w32(GV_forced_input_frames.addr, 0x000200FFu);
        // Read before the word is cleared, so frame f counts the sound of frame f - 1. Frame 0 has
        // none before it, and the call after the loop picks up the last one.
        if (f > 0) sounds();
        mem_w16(GT_sound_request.addr, 0);
        if (f == 100) zk_hero_at(0x2040, 32); // onto the slide cell
        if (f == 300) zk_hero_at(0x2244, 32); // onto the block
        if (f == 500) zk_hero_at(0x2250, 32); // beside the launch point
        if (f == 700) mem_w16(LW + 20, 3);    // a warp cell's push, waiting for the camera
        // A push counts as given when the code was set before the frame and is 0 after it.
        const bool pending = mem_r16(LW + 20) != 0;
        log.hashes.push_back(zk_frame());
        if (pending && mem_r16(LW + 20) == 0) log.pushes++; // given
    }
    sounds();
    log.flail_angle = mem_r16(zk_slot(9, 36));
    return log;
}

TEST(AshenkeepScriptedRun, Act1HashesRepeat) {
    const run_log a = scripted_run();
    const run_log b = scripted_run();
    ASSERT_EQ(a.hashes.size(), 1200u);
    EXPECT_EQ(a.hashes, b.hashes);
    // Guards against a hash that does not follow the state, since two constant lists would compare
    // equal as well.
    EXPECT_NE(a.hashes[150], a.hashes[1199]);
    EXPECT_GT(a.slides, 0u);
    EXPECT_GT(a.falls, 0u);
    EXPECT_GT(a.fireballs, 0u);
    EXPECT_GT(a.pushes, 0u);
    EXPECT_NE(a.flail_angle, 0);
    port_calls_reset_for_test();
}

} // namespace
