// Zone 4's act 2 per-frame script on a kit act, step by step: sections and the exit, the door
// and its cells, the slide, the indoor switches and bird counts in their order, the ice
// blocks, the slope, the snow cannon and the animated art; and frame hashes that repeat.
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
// The level work words read here are +4, the door's open flag, +8, the slope flag, +10, the count
// of ice pieces still to throw, and +18, the attribute those pieces carry.
constexpr u32 LW = GT_level_work.addr;

// Each test starts in section 0 with a fresh kit and runs the act's script one step per frame().
// State carries from one frame() to the next, so a test with several independent rows calls act()
// or SetUp() before each of them.
class FrostreachAct2 : public ::testing::Test {
  protected:
    void SetUp() override {
        zk_reset();
        port_answers_reset();
        act(0);
    }
    void TearDown() override { port_calls_reset_for_test(); }
    // Slots, player fields and flags a test wants must be written after this call. Within it the
    // wipe of the player record has to come before the hero is placed, or the position would be
    // lost.
    void act(u16 section) {
        zk_fr_act(10, section);
        mem_fill(P, 0, PLAYER_REC_SIZE);
        zk_hero_at(0x7F7E, 0x200); // far from every scripted cell, on ground
        zk_camera_at(0x3000, 0x3000);
        zk_dividers(1, 4);
    }
    // Zeroing the length first means that zk_changes() shows the height changes of this one step
    // and none from earlier frames.
    static void frame(void) {
        gv_wr(GV_height_change_len, 0);
        G_LevelMain_Frostreach2();
    }
};

// The first goal leads from section 0 to 6 and marks slot 1, the second leads to 12 and marks slot
// 5, and the third fills in the exit. The script clears the goal flag itself, so it is raised
// again before each step.
TEST_F(FrostreachAct2, SectionsAndTheExit) {
    u16 section = 0;
    for (u32 g : {1u, 5u}) {
        gv_wr(GV_goal_reached, 1);
        frame();
        EXPECT_EQ(gv_rd(GV_goal_reached), 0);
        EXPECT_EQ(mem_r16(zk_slot(g, 36)), 1) << g;
        section = static_cast<u16>(section + 6);
        EXPECT_EQ(gv_rd(GV_act_section), section);
    }
    gv_wr(GV_goal_reached, 1);
    frame();
    EXPECT_EQ(mem_r16(GT_act_exit.addr), 0xFFFF);
    EXPECT_EQ(mem_r16(GT_act_exit.addr + 2), 3476);
    EXPECT_EQ(mem_r16(GT_act_exit.addr + 4), 2164);
    // The long holds the frame count in its high word and the input bits in its low word, here 90
    // frames of 0x00FA.
    EXPECT_EQ(mem_r32(GV_forced_input_frames.addr) >> 16, 90u);
    EXPECT_EQ(mem_r16(GV_forced_input_frames.addr + 2), 0x00FA);
}

TEST_F(FrostreachAct2, TheDoorOpensByItsSwitchAndClosesBehindTheHero) {
    frame();
    EXPECT_EQ(mem_r16(LW + 4), 0);
    EXPECT_TRUE(zk_changes().empty());
    // The value 15 in the switch's +36 word opens the door; the frame before showed that nothing
    // moves without it.
    mem_w16(zk_slot(9, 36), 15);
    frame();
    EXPECT_EQ(mem_r16(LW + 4), 0xFF00);
    EXPECT_EQ(mem_r16(zk_slot(10, 36)), 1);
    EXPECT_EQ(mem_r16(zk_slot(10, 30)), 0);
    EXPECT_EQ(mem_r16(zk_slot(11, 30)), 38);
    EXPECT_EQ(zk_changes(), (std::vector<s16>{0x5F9A, 0x5F9C, 0x6AB6, 0x6AB8}));
    // The closing cell closes it only once the switch has changed.
    zk_hero_at(0x6BB6, 0x200);
    // The hero already stands in the closing cell, but the switch still reads 15, so the door
    // stays open.
    frame();
    EXPECT_EQ(mem_r16(LW + 4), 0xFF00);
    mem_w16(zk_slot(9, 36), 0);
    frame();
    EXPECT_EQ(mem_r16(LW + 4), 0);
    EXPECT_EQ(mem_r16(zk_slot(10, 36)), 0);
    EXPECT_EQ(mem_r16(zk_slot(11, 30)), 52);
    EXPECT_TRUE(zk_changes().empty());
}

// The first frame finds the path word zero and starts the slide, resetting the segment from 7 to
// 0. The second finds 0x803E there and must leave both the segment and the cleared input alone.
TEST_F(FrostreachAct2, TheSlideStartsOnlyOffAPath) {
    zk_hero_at(0x5F9C, 0x200);
    mem_w16(P + PLAYER_REC_PATH_SEGMENT, 7);
    frame();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 0x803E);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH_SEGMENT), 0);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH_FRAMES), 0);
    EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 400u << 16 | 0x00FF);
    mem_w32(GV_forced_input_frames.addr, 0);
    mem_w16(P + PLAYER_REC_PATH_SEGMENT, 7);
    frame();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH_SEGMENT), 7);
    EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0u);
}

// Slot 7 is handled first, then slot 5, which sets the traction flag and ends the step, then slot
// 1. With 7 and 5 both set the flag therefore ends at 1, and with 5 and 1 both set the birds stay
// at 5. Slot 5 takes the birds in section 12 if there are 5, slot 1 takes them in section 6.
TEST_F(FrostreachAct2, SwitchesAndBirdCountsInTheirOrder) {
    struct row {
        const char *name;
        u16 section, s7, s5, s1, traction_before, birds_before;
        u16 traction, birds;
    } rows[] = {
        {"slot 7 outdoors", 0, 1, 0, 0, 1, 5, 0, 5},
        {"slot 5 after slot 7", 0, 1, 1, 0, 0, 5, 1, 5},
        {"slot 5 in section 12 takes the birds", 12, 0, 1, 0, 0, 5, 1, 0},
        {"slot 5 in section 12 with 4 birds", 12, 0, 1, 0, 0, 4, 1, 4},
        {"slot 5 ends the step before slot 1", 6, 0, 1, 1, 0, 5, 1, 5},
        {"slot 1 in section 6", 6, 0, 0, 1, 0, 5, 0, 0},
        {"slot 1 in section 0", 0, 0, 0, 1, 0, 5, 0, 5},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        act(r.section);
        mem_w16(zk_slot(7, 38), r.s7);
        mem_w16(zk_slot(5, 38), r.s5);
        mem_w16(zk_slot(1, 38), r.s1);
        gv_wr(GV_low_traction, r.traction_before);
        gv_wr(GV_birds_delivered, r.birds_before);
        frame();
        EXPECT_EQ(gv_rd(GV_low_traction), r.traction);
        EXPECT_EQ(gv_rd(GV_birds_delivered), r.birds);
    }
}

TEST_F(FrostreachAct2, IceBlocksBreakOnceUnderTheHero) {
    struct row {
        u16 cell;
        u32 block, moved;
        u16 x;
    } rows[] = {{0x50DA, 26, 23, 3508}, {0x52CE, 27, 24, 3316}, {0x48DE, 28, 25, 3572}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.block);
        // A full reset per row keeps the count of thrown pieces below to a single block.
        SetUp();
        for (u32 k : {26u, 27u, 28u}) mem_w16(zk_slot(k), 0x0100);
        mem_w16(zk_slot(r.moved, 10), 0x40);
        zk_hero_at(r.cell, 0x40, 16, 16, 0); // in the air: nothing
        frame();
        EXPECT_EQ(mem_r16(zk_slot(r.block)), 0x0100);
        // All three flags are raised so that the launch can be seen to clear them.
        mem_w16(P + PLAYER_REC_GROUND, 1);
        mem_w16(P + PLAYER_REC_JUMP_HELD, 1);
        mem_w16(P + PLAYER_REC_AIR_READY, 1);
        frame();
        EXPECT_EQ(mem_r16(zk_slot(r.block)), 0xFFFF);
        EXPECT_EQ(mem_r16(zk_slot(r.block, 18)), 0);
        EXPECT_EQ(mem_r16(zk_slot(r.block, 26)), 0xFFFF);
        EXPECT_EQ(mem_r16(zk_slot(r.moved, 6)), r.x);
        EXPECT_NE(mem_r16(zk_slot(r.moved, 18)), 0); // projected
        // 0xFFFB8000 is -4.5 in 16.16 fixed point.
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), 0xFFFB8000u);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_LAUNCH_VZ), 0xFFFB8000u);
        for (u32 f : {PLAYER_REC_GROUND, PLAYER_REC_JUMP_HELD, PLAYER_REC_AIR_READY})
            EXPECT_EQ(mem_r16(P + f), 0) << f;
        EXPECT_EQ(mem_r16(GT_sound_request.addr), 0x59);
        EXPECT_EQ(mem_r16(LW + 18), 0x06DC);
        EXPECT_EQ(mem_r16(LW + 10), 4); // the floor step threw the first piece
        // One piece is thrown per frame: the landing frame left 4 to go, and these four bring the
        // counter to 0 and the total to 5.
        for (int f = 0; f < 4; f++) frame();
        EXPECT_EQ(mem_r16(LW + 10), 0);
        u32 thrown = 0;
        for (u32 i = 0; i < GT_sprobj.count; i++) {
            const u32 s = gt_at(GT_sprobj, i);
            // The mask drops bit 11, so a piece counts whether or not that bit is set in its
            // attribute.
            if (mem_r16(s + SPROBJ_X) != 0 && (mem_r16(s + SPROBJ_ATTR) & 0xF7FF) == 0x06DC)
                thrown++;
        }
        EXPECT_EQ(thrown, 5u);
        // A second landing there does nothing.
        mem_w16(P + PLAYER_REC_GROUND, 1);
        // Speed and sound are cleared first, so a second launch would show up in either one.
        mem_w32(P + PLAYER_REC_VZ, 0);
        mem_w16(GT_sound_request.addr, 0);
        frame();
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), 0u);
        EXPECT_EQ(mem_r16(GT_sound_request.addr), 0);
    }
}

// Speeds are 16.16. On the ground a speed up to 3.5 gains 0x6000 (0.375), so 0x38000 becomes
// 0x3E000, while one unit more gains nothing. The area spans high bytes 0x58 to 0x5F and low bytes
// 0xC0 to 0xEA of the cell. Leaving the ground with the flag set raises 1.0 to 3.5, keeps 4.0, and
// clears the flag so that it happens once.
TEST_F(FrostreachAct2, TheSlopePushesOnTheGroundAndOnceOnLeaving) {
    struct row {
        const char *name;
        u16 cell, ground;
        u16 flag_before;
        u32 vx_before, vx, flag;
    } rows[] = {
        {"3.5 on the ground", 0x5AC8, 1, 0, 0x38000, 0x3E000, 0xFF00},
        {"3.5 + 1/65536 on the ground", 0x5AC8, 1, 0, 0x38001, 0x38001, 0xFF00},
        {"the first column and row", 0x58C0, 1, 0, 0x10000, 0x16000, 0xFF00},
        {"the last column and row", 0x5FEA, 1, 0, 0x10000, 0x16000, 0xFF00},
        {"past the last column", 0x5FEC, 1, 0, 0x10000, 0x10000, 0},
        {"past the last row", 0x60C8, 1, 0, 0x10000, 0x10000, 0},
        {"leaving at 1.0", 0x5AC8, 0, 0xFF00, 0x10000, 0x38000, 0},
        {"leaving at 4.0", 0x5AC8, 0, 0xFF00, 0x40000, 0x40000, 0},
        {"in the air without the flag", 0x5AC8, 0, 0, 0x10000, 0x10000, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        act(0);
        zk_hero_at(r.cell, 0x40, 16, 16, r.ground);
        mem_w16(LW + 8, r.flag_before);
        mem_w32(P + PLAYER_REC_VX, r.vx_before);
        frame();
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), r.vx);
        EXPECT_EQ(mem_r16(LW + 8), r.flag);
    }
}

// Firing sets a speed of 7.5 and replaces just the frame count of the forced input: 3 becomes 10,
// and the input word 0x0077 stays.
TEST_F(FrostreachAct2, TheCannonFiresAtOrBelow608) {
    for (s16 z : {s16{609}, s16{608}}) {
        SCOPED_TRACE(z);
        act(0);
        zk_hero_at(0x2D64, z);
        mem_w32(GV_forced_input_frames.addr, 0x00030077u);
        mem_w16(GT_sound_request.addr, 0);
        frame();
        const bool fires = z <= 608;
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), fires ? 0x00078000u : 0u);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_FACING), fires ? 1536 : 0);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_FACING_TARGET), fires ? 1536 : 0);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_ACTION), fires ? 2 : 0);
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), fires ? 0x000A0077u : 0x00030077u);
        EXPECT_EQ(mem_r16(GT_sound_request.addr), fires ? 0xB1 : 0);
    }
}

// The divider reads 0 on even frames, and only then is new art requested. The 26 frames give 13
// requests, enough to run through the 12 pictures and see the wrap from 11 back to 0.
TEST_F(FrostreachAct2, ArtFramesCycleOnEveryOtherFrame) {
    std::vector<u32> frames;
    for (int f = 0; f < 26; f++) {
        zk_divider(static_cast<u16>(f & 1), 1);
        gv_wr(GV_art_anim_request, 0u);
        frame();
        if (f & 1) {
            EXPECT_EQ(gv_rd(GV_art_anim_request), 0u);
        } else {
            EXPECT_EQ(gv_rd(GV_art_anim_request), 1u);
            frames.push_back(gv_rd(GV_art_anim_frame));
        }
    }
    EXPECT_EQ(frames, (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}));
}

} // namespace
