// Zone 1's per-frame scripts of acts 1 and 2 on a kit act: sections and the exit, the door,
// the slide, the launch's consequences, ledge cells, walls and debris, act 2's warp and the
// act art requests.
#include "game/runtime/port_calls.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"
#include "host/log.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// P is the hero's record and LW the acts' work words. The two acts use LW differently: the count
// of debris pieces left is at +0x00 in act 1 and at +0x0E in act 2.
constexpr u32 P = GT_player_rec.addr;
constexpr u32 LW = GT_level_work.addr;

// Each test calls act() for a fresh start, pokes the slots, the hero or the work words, then runs
// whole frames of the act's script. Anything a test sets has to follow act(), which places the
// hero and the dividers anew.
class FernhollowActs : public ::testing::Test {
  protected:
    void SetUp() override { zk_reset(); }
    void TearDown() override { port_calls_reset_for_test(); }
    static void act(u16 level, u16 section = 0, u8 flags = 0) {
        zk_act(level, section, flags);
        zk_hero_at(0x7F7E, 0x200, 16, 16, 1); // far from every scripted cell, on ground
        zk_dividers(1, 4);
    }
    static void frame(u16 level) {
        // The change list is emptied before each frame, so zk_changes() shows what this one frame
        // asked for. A positive entry lowers a cell and a negative one raises it.
        gv_wr(GV_height_change_len, 0);
        if (level == 1)
            G_LevelMain_Fernhollow1();
        else
            G_LevelMain_Fernhollow2();
    }
};

// A reached goal moves the act on by one section, a step of 6, until its goals are used up; the
// next one opens the exit instead. Act 1 goes from 0 to 6 and then to the exit, act 2 from 0 over
// 6 to 12 and then to the exit.
TEST_F(FernhollowActs, SectionsAndTheExit) {
    struct row {
        u16 level;
        std::vector<u32> goals;
        u16 pad, x, y;
    } rows[] = {{1, {32}, 0x00FA, 1300, 1076}, {2, {15, 24}, 0x00F6, 3700, 180}};
    for (const row &r : rows) {
        act(r.level);
        u16 section = 0;
        for (u32 g : r.goals) {
            gv_wr(GV_goal_reached, 1);
            frame(r.level);
            // The script takes the goal flag back itself, so the flag has to be set again for
            // every pass.
            EXPECT_EQ(gv_rd(GV_goal_reached), 0);
            EXPECT_EQ(mem_r16(zk_slot(g, 36)), 1) << g;
            section = static_cast<u16>(section + 6);
            EXPECT_EQ(gv_rd(GV_act_section), section);
        }
        mem_w32(0x06097FCEu, 0);
        gv_wr(GV_goal_reached, 1);
        frame(r.level);
        // The last goal must leave the section as it was and only fill in the exit record: 0xFFFF,
        // then X and Y.
        EXPECT_EQ(gv_rd(GV_act_section), section);
        EXPECT_EQ(mem_r16(GT_act_exit.addr), 0xFFFF);
        EXPECT_EQ(mem_r16(GT_act_exit.addr + 2), r.x);
        EXPECT_EQ(mem_r16(GT_act_exit.addr + 4), r.y);
    }
}

// Word 36 of slot 37 at 15 opens the door, and LW + 0x08 remembers that it is open. Slots 41 and
// 42 follow that state, and the four cells are lowered anew on each frame it lasts.
TEST_F(FernhollowActs, Act1DoorOpensClosesAndLowersItsCells) {
    act(1);
    frame(1);
    EXPECT_TRUE(zk_changes().empty());
    mem_w16(zk_slot(37, 36), 15);
    frame(1);
    EXPECT_EQ(mem_r16(LW + 0x08), 0xFF00);
    EXPECT_EQ(mem_r16(zk_slot(41, 36)), 1);
    EXPECT_EQ(mem_r16(zk_slot(42, 30)), 38);
    EXPECT_EQ(zk_changes(), (std::vector<s16>{0x3DB6, 0x3DB8, 0x2CC2, 0x2DC2}));
    // The switch word goes back to 0 here, yet the door stays open, because the state is held in
    // LW + 0x08.
    mem_w16(zk_slot(37, 36), 0);
    frame(1);
    EXPECT_EQ(zk_changes().size(), 4u); // every frame while open
    // Cell 0x2CC4 is the one beside the door's 0x2CC2; the hero entering it shuts the door.
    mem_w16(P + PLAYER_REC_CELL, 0x2CC4);
    frame(1);
    EXPECT_EQ(mem_r16(LW + 0x08), 0);
    EXPECT_EQ(mem_r16(zk_slot(41, 36)), 0);
    EXPECT_EQ(mem_r16(zk_slot(42, 30)), 52);
    // The closing test runs before the cells are lowered, so the list is already empty on the
    // frame that shuts the door.
    EXPECT_TRUE(zk_changes().empty());
    // Closing and the switch in one frame: the open test follows and wins.
    mem_w16(zk_slot(37, 36), 15);
    // The hero is still in the closing cell, but this first frame finds the door shut and only
    // opens it. The second frame is the one in which closing and opening meet.
    frame(1);
    frame(1);
    EXPECT_EQ(mem_r16(LW + 0x08), 0xFF00);
}

// Covers the slide's cell, which sets the path word and forces input, and then the launch counter
// in LW + 0x02.
TEST_F(FernhollowActs, Act1SlideAndLaunchConsequences) {
    act(1);
    mem_w16(P + PLAYER_REC_CELL, 0x38B8);
    frame(1);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 0x8004);
    EXPECT_EQ(mem_r32(0x06097FCEu), 0x007800FFu);
    struct row {
        u16 s;
        bool running;
    } rows[] = {{94, false}, {93, true}, {2, true}};
    // The counter drops before it is tested, so a start of 94 is seen as 93 and does nothing, 93
    // is seen as 92 and runs, and 2 is seen as 1, still running.
    for (const row &r : rows) {
        act(1);
        mem_w16(LW + 0x02, r.s); // the launcher counts it down to r.s - 1 first
        frame(1);
        const u16 now = static_cast<u16>(r.s - 1);
        EXPECT_EQ(mem_r16(LW + 0x02), now);
        const std::vector<s16> c = zk_changes();
        if (r.running) {
            EXPECT_EQ(c, (std::vector<s16>{0x10E8, 0x21E8})) << now;
            EXPECT_TRUE(gv_rd(GV_act_flags) & 2);
            // Cell 0x0FE8 takes its other word when the count reads 1; at 92 it still holds
            // 0x1C00.
            EXPECT_EQ(mem_r16(zk_cell_addr(0x0FE8)), now == 1 ? 0x1B57 : 0x1C00) << now;
        } else {
            EXPECT_TRUE(c.empty()) << now;
            EXPECT_FALSE(gv_rd(GV_act_flags) & 2);
        }
    }
}

// An airborne hero in one of the three ledge cells is slowed from 1.0 to 0.25 once he is high
// enough: 240 for 0x0CDC and 0x0BDC, 224 for 0x11D8. One unit lower nothing happens, and the
// ledges are not raised either. In a cell that is no ledge, all three are raised and his speed is
// kept.
TEST_F(FernhollowActs, Act1LedgeCells) {
    struct row {
        u16 cell;
        s16 z;
        bool slowed, raised;
    } rows[] = {{0x0CDC, 240, true, false},  {0x0CDC, 239, false, false},
                {0x0BDC, 240, true, false},  {0x11D8, 224, true, false},
                {0x11D8, 223, false, false}, {0x1000, 300, false, true}};
    for (const row &r : rows) {
        act(1);
        zk_hero_at(r.cell, r.z, 16, 16, 0);
        mem_w32(P + PLAYER_REC_VZ, 0x00010000u);
        frame(1);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), r.slowed ? 0x4000u : 0x00010000u) << r.cell;
        // The whole list is compared, so the three cells must come in this order with nothing else
        // among them.
        EXPECT_EQ(zk_changes() == (std::vector<s16>{-0x11D8, -0x0BDC, -0x0CDC}), r.raised)
            << r.cell;
    }
}

// The wall breaks for a facing from 0x300 to 0x500, both ends included, at a speed of at least
// 0x4000. The last two rows share a speed one short of that, and only the super answer breaks the
// wall.
TEST_F(FernhollowActs, Act1WallBreaksByFacingSpeedOrSuperAndThrowsDebris) {
    struct row {
        u16 facing;
        s16 speed;
        int super;
        bool broken;
    } rows[] = {{0x2FF, 0x4000, 0, false}, {0x300, 0x4000, 0, true},  {0x500, 0x4000, 0, true},
                {0x501, 0x4000, 0, false}, {0x400, 0x3FFF, 0, false}, {0x400, 0x3FFF, 1, true}};
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.facing << " " << r.speed);
        act(1);
        port_calls_set_answer_for_test("port_rp_super", r.super);
        mem_w16(zk_slot(36, 18), 0x100);
        // Cell 0x12D8 is one row further in Y than the wall's cell 0x11D8, so the hero stands
        // right in front of it.
        zk_hero_at(0x12D8, 0x100, 16, 8, 1);
        mem_w16(P + PLAYER_REC_FACING, r.facing);
        mem_w16(P + PLAYER_REC_ACTION, 2);
        mem_w16(P + PLAYER_REC_SPEED, static_cast<u16>(r.speed));
        frame(1);
        if (!r.broken) {
            // A wall that holds keeps its cell word and its slot. Breaking takes 0x2000 off the
            // cell word: 0x3C00 becomes 0x1C00.
            EXPECT_EQ(mem_r16(zk_cell_addr(0x11D8)), 0x3C00);
            EXPECT_EQ(mem_r16(zk_slot(36, 18)), 0x100);
            continue;
        }
        EXPECT_EQ(mem_r16(zk_cell_addr(0x11D8)), 0x1C00);
        EXPECT_EQ(mem_r16(zk_slot(36, 0)), 0xFFFF);
        EXPECT_EQ(zk_sound(), 0x59);
        EXPECT_EQ(mem_r16(LW), 6); // seven pieces, the first thrown this frame
        // The breaking frame has already thrown one piece, so the cursor is noted and the known
        // words are put in place for the six pieces still to come.
        const u32 cursor = gv_rd(GV_random_cursor);
        wk_random_words({0x0003, 0x0021, 0x0010, 0xFFF0});
        for (u16 left = 5;; left--) {
            frame(1);
            // After the frame this long holds the address of the piece just made.
            const u32 s = mem_r32(0x060A8074u);
            EXPECT_EQ(mem_r16(LW), left);
            EXPECT_EQ(mem_r32(s + SPROBJ_VEL_X), 0x20u);
            EXPECT_EQ(mem_r32(s + SPROBJ_VEL_Z), 0xFFFD0000u);
            // Act 1's debris takes four times the fourth random word as its Y speed, -16 * 4 =
            // -0x40, and twice the third as its X speed, 0x10 * 2 = 0x20.
            EXPECT_EQ(mem_r32(s + SPROBJ_VEL_Y), static_cast<u32>(-0x40));
            if (left == 0) break;
        }
        // All six pieces drew the same four words, and the cursor ends where it began.
        EXPECT_EQ(gv_rd(GV_random_cursor), cursor);
    }
}

// The warp loads its counter and already takes one off on the frame that starts it, hence 279. It
// then runs down to 0, forcing the hero's input all the way.
TEST_F(FernhollowActs, Act2WarpOver280Frames) {
    act(2);
    mem_w16(zk_slot(15, 38), 1);
    frame(2);
    EXPECT_EQ(mem_r16(LW + 0x12), 279);
    // 0x03A00000 is 928.0 in 16.16 fixed point, which agrees with the cell: its low byte 0x3A
    // times 16 is 928.
    EXPECT_EQ(mem_r32(P + PLAYER_REC_X), 0x03A00000u);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_CELL), 0x593A);
    // The trigger is taken away again, so that the frames below only count down.
    mem_w16(zk_slot(15, 38), 0);
    for (u16 left = 278;; left--) {
        // Partway through, the hero is put into cell 0x596A. The same frame must set his path to 4
        // and open the door by way of LW + 0x16 and slot 47.
        if (left == 100) mem_w16(P + PLAYER_REC_CELL, 0x596A);
        frame(2);
        ASSERT_EQ(mem_r16(LW + 0x12), left);
        const u16 pad = gv_rd(GV_forced_input);
        // For the 21 frames from 210 down to 190 the forced input lacks bit 0x10; before and after
        // that window it is 0x00FF.
        if (left >= 190 && left <= 210)
            EXPECT_EQ(pad, 0x00EF) << left;
        else
            EXPECT_EQ(pad, 0x00FF) << left;
        // The second camera limit stays at 6 through frame 190 and reads 8 from frame 189 on.
        if (left >= 190) {
            EXPECT_EQ(mem_r16(gt_at(GT_camera_limits, 0)), 8);
            EXPECT_EQ(mem_r16(gt_at(GT_camera_limits, 1)), 6);
        } else {
            EXPECT_EQ(mem_r16(gt_at(GT_camera_limits, 1)), 8);
        }
        if (left == 100) {
            EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 4);
            EXPECT_EQ(mem_r16(LW + 0x16), 0xFF00);
            EXPECT_EQ(mem_r16(zk_slot(47, 30)), 38);
        }
        // The loop has to end here: left is unsigned, so one more step down would wrap it to
        // 65535.
        if (left == 0) break;
    }
}

// The act's three requests read from one offset, LW + 0x04, with the first two sources 0x1800
// bytes apart. The third switches to the other art once the camera reaches X 4644 or Y 2010;
// either one is enough, as the rows just below and at each limit show.
TEST_F(FernhollowActs, Act1ArtRequestsAndTheThirdSourceSwitch) {
    struct row {
        s16 cx, cy;
        bool second_art;
    } rows[] = {{3000, 2009, false}, {3000, 2010, true}, {4643, 2009, false}, {4644, 2009, true}};
    for (const row &r : rows) {
        act(1);
        mem_w16(GT_camera_rec.addr, static_cast<u16>(r.cx));
        mem_w16(GT_camera_rec.addr + 2, static_cast<u16>(r.cy));
        mem_w16(LW + 0x04, 0x1600);
        // act() leaves the dividers off 0, so the one for the art is set here to get the requests
        // on this frame.
        zk_divider(0, 3);
        mem_fill(GT_dma_request_table.addr, 0, 16 * 12);
        frame(1);
        // Looks a request up by destination and a length of 256 words, so the test doesn't depend
        // on its place in the table. 0 means there is none.
        auto src = [](u16 dest) {
            for (u32 k = 0; k < 16; k++) {
                const u32 e = GT_dma_request_table.addr + 12 * k;
                if (mem_r16(e + 6) == dest && mem_r16(e) == 256) return mem_r32(e + 2);
            }
            return 0u;
        };
        EXPECT_EQ(src(0x1100), ZK_ART_A + 0x1600);
        EXPECT_EQ(src(0x1500), ZK_ART_A + 0x2E00);
        // With offset 0x1600 the first art is read at 0x1600 + 0x3000 = 0x4600 and the other at
        // 0x1600 - 0xC00 = 0xA00.
        EXPECT_EQ(src(0x1300), r.second_art ? ZK_ART_B + 0x1600 - 0xC00 : ZK_ART_A + 0x4600)
            << r.cx << " " << r.cy;
        // The offset moves by 0x200 bytes, the 256 words just requested, and starts again at 0
        // when the sum goes past 0x17FF.
        EXPECT_EQ(mem_r16(LW + 0x04), 0); // 0x1800 passes 0x17FF
    }
}

TEST_F(FernhollowActs, Act2WallsBreakByPlaceFacingAndSpeedAndThrowDebrisFromTheirOrigin) {
    // Wall A (slot 26) holds cell 0x2F76 up and opens from cell 0x2F78 at X <= 1936 facing
    // 0x100 to 0x300; wall B (slot 27) opens its two cells from 0x2AD8 or 0x2ADA at Y <= 1360
    // facing 0x300 to 0x500, and is remembered in act_flags.
    struct row {
        u32 wall;
        u16 cell;
        s16 x, y;
        u16 facing;
        s16 speed;
        bool broken;
    } rows[] = {
        {26, 0x2F78, 1936, 1520, 0x100, 0x4000, true},
        {26, 0x2F78, 1937, 1520, 0x200, 0x4000, false},
        {26, 0x2F78, 1930, 1520, 0x0FF, 0x4000, false},
        {26, 0x2F78, 1930, 1520, 0x300, 0x4000, true},
        {26, 0x2F78, 1930, 1520, 0x301, 0x4000, false},
        {26, 0x2F7A, 1930, 1520, 0x200, 0x4000, false},
        {26, 0x2F78, 1930, 1520, 0x200, 0x3FFF, false},
        {27, 0x2AD8, 3400, 1360, 0x300, 0x4000, true},
        {27, 0x2ADA, 3400, 1350, 0x500, 0x4000, true},
        {27, 0x2ADC, 3400, 1350, 0x400, 0x4000, false},
        {27, 0x2AD8, 3400, 1361, 0x400, 0x4000, false},
        {27, 0x2AD8, 3400, 1350, 0x2FF, 0x4000, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.wall << " " << std::hex << r.cell << " " << r.facing);
        act(2);
        mem_w16(zk_slot(r.wall, 18), 0x100);
        zk_hero_at(r.cell, 0x100, 16, 16, 1);
        // X and Y are overwritten after the hero is placed while his cell stays as given, so each
        // row can test the position limit apart from the cell.
        mem_w16(P + PLAYER_REC_X, static_cast<u16>(r.x));
        mem_w16(P + PLAYER_REC_Y, static_cast<u16>(r.y));
        mem_w16(P + PLAYER_REC_FACING, r.facing);
        mem_w16(P + PLAYER_REC_ACTION, 2);
        mem_w16(P + PLAYER_REC_SPEED, static_cast<u16>(r.speed));
        const u32 cursor = gv_rd(GV_random_cursor);
        // The words go in before the frame, because the frame that breaks a wall also throws its
        // first piece.
        wk_random_words({0x0025, 0x0043, 0x0008, 0x0004});
        frame(2);
        const bool a = r.wall == 26;
        if (!r.broken) {
            EXPECT_EQ(mem_r16(zk_slot(r.wall, 18)), 0x100);
            EXPECT_EQ(mem_r16(LW + 0x0E), 0);
            if (a)
                EXPECT_EQ(mem_r16(zk_cell_addr(0x2F76)), 0x6200); // held up every frame
            else
                EXPECT_EQ(mem_r16(zk_cell_addr(0x29D8)), 0x5650);
            continue;
        }
        EXPECT_EQ(mem_r16(zk_slot(r.wall, 0)), 0xFFFF);
        EXPECT_EQ(zk_sound(), 0x59);
        EXPECT_EQ(mem_r16(LW + 0x0E), 6);
        // This word remembers which wall's origin the debris uses: 1 for wall A, 0 for wall B.
        EXPECT_EQ(mem_r16(LW + 0x10), a ? 1 : 0);
        // Bit 0 of act_flags is set for wall B alone; breaking wall A must leave it clear.
        EXPECT_EQ(gv_rd(GV_act_flags) & 1, a ? 0 : 1);
        if (a) {
            EXPECT_EQ(mem_r16(zk_cell_addr(0x2F76)), 0x4200);
        } else {
            EXPECT_EQ(mem_r16(zk_cell_addr(0x29D8)), 0x3650);
            EXPECT_EQ(mem_r16(zk_cell_addr(0x29DA)), 0x3650);
        }
        // The first piece at the origin plus the random words' low five bits; X speed twice
        // the third word, Y speed four times the fourth.
        const u32 piece = mem_r32(0x060A8074u);
        // Here the random bits are added to the origin: 0x0025 & 31 is 5, so wall A's piece starts
        // at 1926 and wall B's at 3477. In Y, 0x0043 & 31 is 3.
        EXPECT_EQ(mem_r16(piece + SPROBJ_X), (a ? 1921 : 3472) + 5);
        EXPECT_EQ(mem_r16(piece + SPROBJ_Z), a ? 528 : 432);
        EXPECT_EQ(mem_r16(piece + SPROBJ_Y), (a ? 1504 : 1320) + 3);
        EXPECT_EQ(mem_r32(piece + SPROBJ_VEL_X), 0x10u);
        EXPECT_EQ(mem_r32(piece + SPROBJ_VEL_Y), 0x10u);
        EXPECT_EQ(gv_rd(GV_random_cursor), cursor);
    }
}

// Works as in act 1, with limits of 528 for 0x2F76 and 608 for 0x1FCE and 0x1FD0. The last row is
// well above both limits but in the cell next to 0x1FD0, so it raises the ledges and doesn't slow
// the hero.
TEST_F(FernhollowActs, Act2LedgeCells) {
    struct row {
        u16 cell;
        s16 z;
        bool slowed, raised;
    } rows[] = {{0x2F76, 528, true, false},  {0x2F76, 527, false, false},
                {0x1FCE, 608, true, false},  {0x1FD0, 608, true, false},
                {0x1FD0, 607, false, false}, {0x1FD2, 700, false, true}};
    for (const row &r : rows) {
        act(2);
        zk_hero_at(r.cell, r.z, 16, 16, 0);
        mem_w32(P + PLAYER_REC_VZ, 0x00010000u);
        frame(2);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), r.slowed ? 0x4000u : 0x00010000u) << r.cell;
        EXPECT_EQ(zk_changes() == (std::vector<s16>{-0x2F76, -0x1FCE, -0x1FD0}), r.raised)
            << r.cell;
    }
}

TEST_F(FernhollowActs, Act2DoorCloseAndTheBirdCountEvents) {
    // Walking through the door's cell shuts it; in section 6 with five birds delivered the
    // count starts again. Slot 24's goal passed in section 12 does the same.
    struct row {
        const char *what;
        u16 section, birds;
        bool door, slot24;
        u16 birds_after;
    } rows[] = {{"door, section 6", 6, 5, true, false, 0},
                {"door, section 0", 0, 5, true, false, 5},
                {"door, four birds", 6, 4, true, false, 4},
                {"slot 24, section 12", 12, 5, false, true, 0},
                {"slot 24, section 6", 6, 5, false, true, 5}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        act(2, r.section);
        gv_wr(GV_birds_delivered, r.birds);
        if (r.door) {
            // The door has to be open beforehand, otherwise there would be nothing for the hero's
            // cell to shut.
            mem_w16(LW + 0x16, 0xFF00);
            mem_w16(P + PLAYER_REC_CELL, 0x5778);
        }
        if (r.slot24) mem_w16(zk_slot(24, 38), 1);
        frame(2);
        // The two events belong to different sections: the door clears the count in section 6 and
        // slot 24 in section 12, the sections in force after the goals of slots 15 and 24.
        EXPECT_EQ(gv_rd(GV_birds_delivered), r.birds_after);
        if (r.door) {
            EXPECT_EQ(mem_r16(LW + 0x16), 0);
            EXPECT_EQ(mem_r16(zk_slot(47, 30)), 52);
            EXPECT_TRUE(zk_changes().empty()); // shut before the open door's cells are lowered
        }
    }
    // While open, the door's two cells are lowered every frame.
    act(2);
    mem_w16(LW + 0x16, 0xFF00);
    frame(2);
    EXPECT_EQ(zk_changes(), (std::vector<s16>{0x5676, 0x5776}));
}

// Act 2 keeps its launch counter at LW + 0x0A, with the same window as act 1: after the countdown
// 93 is still idle, 92 and 1 run, and 0 is over. While it runs, one cell is lowered.
TEST_F(FernhollowActs, Act2LaunchConsequencesAndChains) {
    struct row {
        u16 s;
        bool running;
    } rows[] = {{94, false}, {93, true}, {2, true}, {1, false}};
    for (const row &r : rows) {
        act(2);
        mem_w16(LW + 0x0A, r.s);
        frame(2);
        EXPECT_EQ(zk_changes() == std::vector<s16>{0x3F2A}, r.running) << r.s;
    }
    // The three chains (first slots 10, 28 and 33) swing every frame of act 2, none in act 1.
    for (u16 level : {1, 2}) {
        act(level);
        for (u32 k : {10u, 28u, 33u}) {
            // Gives each chain an angle of 0x100 and a step of 0x10. One frame of act 2 has to add
            // them up to 0x110, while act 1 must leave the angle alone.
            mem_w32(zk_slot(k, 6), 0x01000000u);
            mem_w16(zk_slot(k, 36), 0x100);
            mem_w16(zk_slot(k, 38), 0x10);
        }
        frame(level);
        for (u32 k : {10u, 28u, 33u})
            EXPECT_EQ(mem_r16(zk_slot(k, 36)), level == 2 ? 0x110 : 0x100) << level << " " << k;
    }
}

// Every zone pointer the scripts follow is set to 0. They have to warn and carry on, and the
// debris counter must still run out although no piece can be built.
TEST_F(FernhollowActs, ZeroZoneLongsWarnOnceAndTheScriptsGoOn) {
    for (u16 level : {1, 2}) {
        SCOPED_TRACE(level);
        act(level);
        for (u32 i = 0; i < 8; i++) mem_w32(gt_at(GT_fernhollow_ptrs, i), 0);
        mem_w32(gt_at(GT_sprobj_template_ptrs, 1), 0);
        mem_w32(gt_at(GT_level_ptr_table, 170), 0);
        // Warnings are given once only, so the record of those already given is cleared for the
        // second act to be counted on its own.
        v3d_warn_reset();
        const std::string err = test_stderr_of([&] {
            for (u32 f = 0; f < 8; f++) {
                // Running the divider through 0 to 3 twice makes the art request come due and
                // repeats it, which would show a second warning.
                zk_divider(static_cast<u16>(f & 3), 3);
                frame(level);
            }
            // A wall broken with no debris template: the pieces are still counted out.
            mem_w16(zk_slot(level == 1 ? 36 : 26, 18), 0x100);
            if (level == 1) {
                zk_hero_at(0x12D8, 0x100, 16, 8, 1);
                mem_w16(P + PLAYER_REC_FACING, 0x400);
            } else {
                zk_hero_at(0x2F78, 0x100, 16, 16, 1);
                mem_w16(P + PLAYER_REC_X, 1900);
                mem_w16(P + PLAYER_REC_FACING, 0x200);
            }
            mem_w16(P + PLAYER_REC_ACTION, 2);
            mem_w16(P + PLAYER_REC_SPEED, 0x4000);
            // Eight frames are one more than the seven pieces need, so the counter must reach 0
            // and stay there.
            for (u32 f = 0; f < 8; f++) frame(level);
        });
        EXPECT_EQ(mem_r16(LW + (level == 1 ? 0x00 : 0x0E)), 0);
        // One warning per long, not one a frame: the act's first hand-over long, the act art's
        // long, the debris template's.
        for (const char *name :
             {level == 1 ? "0x06089A4C" : "0x06089A54", "0x0608A2A0", "0x060899F8"}) {
            size_t n = 0;
            // Counts each place where the address turns up in the captured text, going on one
            // character after the last hit.
            for (size_t at = err.find(name); at != std::string::npos; at = err.find(name, at + 1))
                n++;
            EXPECT_EQ(n, 1u) << name << "\n" << err;
        }
    }
}

TEST_F(FernhollowActs, AnOverfullHeightChangeListRefusesTheRestAndKeepsItsEntries) {
    // Other code left 29 of the 31 words: the open door's four cells fit two, the rest are
    // refused with one warning and nothing past the list is written.
    act(1);
    // Opens the door directly through its state word, which makes every frame try to lower four
    // cells.
    mem_w16(LW + 0x08, 0xFF00);
    const u32 list = GT_height_change_list.addr;
    for (u32 i = 0; i < 29; i++) mem_w16(list + 2 * i, static_cast<u16>(0x100 + i));
    // The list holds 31 words; the long behind them carries a mark that must survive.
    const u32 past = list + 2 * 31;
    mem_w32(past, 0xA5A5A5A5u);
    v3d_warn_reset();
    const std::string err = test_stderr_of([] {
        for (u32 f = 0; f < 3; f++) {
            // The script is called directly, because frame() would empty the list. The length
            // counts bytes, so 29 words are 58, and it is restored for each of the three frames to
            // make the list overflow every time.
            gv_wr(GV_height_change_len, 29 * 2);
            G_LevelMain_Fernhollow1();
        }
    });
    EXPECT_EQ(gv_rd(GV_height_change_len), 31 * 2);
    for (u32 i = 0; i < 29; i++) EXPECT_EQ(mem_r16(list + 2 * i), 0x100 + i) << i;
    // The cells that fit go in by the door's own order, so 0x3DB6 and 0x3DB8 get in while 0x2CC2
    // and 0x2DC2 are refused.
    EXPECT_EQ(mem_r16(list + 2 * 29), 0x3DB6);
    EXPECT_EQ(mem_r16(list + 2 * 30), 0x3DB8);
    EXPECT_EQ(mem_r32(past), 0xA5A5A5A5u);
    // Three frames overflow but only one line may be printed, so the lines are counted and not
    // just searched for.
    size_t lines = 0;
    for (char c : err) lines += c == '\n';
    EXPECT_EQ(lines, 1u) << err;
    EXPECT_NE(err.find("height_change_list"), std::string::npos) << err;
}

TEST_F(FernhollowActs, EachActHandsOverThroughItsOwnTwoRecords) {
    // A record whose catch timer reads 1 moves the hero to its place; each act runs only the
    // two records its longs name (act 1: 3 and 4, act 2: 5 and 6).
    struct row {
        u16 level;
        u32 ptr;
        bool moved;
    } rows[] = {{1, 3, true}, {1, 4, true}, {1, 5, false}, {1, 6, false},
                {2, 5, true}, {2, 6, true}, {2, 3, false}, {2, 4, false}};
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.level << " " << r.ptr);
        act(r.level);
        wk_transfer_rec t;
        // Trigger and partner are byte offsets into the slots, 52 bytes apiece: word 38 of slot 50
        // is 50 * 52 + 38 = 2638, and word 36 of slot 51 is 2688.
        t.trigger = 50 * 52 + 38;
        t.partner = 51 * 52 + 36;
        // Positions are 16.16 fixed point, so the whole number goes in the high word, which is the
        // word read back from the hero's record below.
        t.x = 1234 << 16;
        t.z = 96 << 16;
        t.y = 2345 << 16;
        t.cell = 0x4926;
        t.limit_x = 3;
        t.limit_y = 5;
        zk_transfer(r.ptr, t, 7);
        mem_w16(zk_slot(50, 38), 1);
        // The partner's word starts at 0, so a value other than 0 afterwards shows that the
        // hand-over reached it.
        mem_w16(zk_slot(51, 36), 0);
        frame(r.level);
        // Rows for the other act's records expect false throughout: the hero stays where act() put
        // him and the partner is not touched.
        EXPECT_EQ(mem_rs16(P + PLAYER_REC_X) == 1234, r.moved);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_CELL) == 0x4926, r.moved);
        EXPECT_EQ(mem_r16(zk_slot(51, 36)) != 0, r.moved);
        if (r.moved) {
            EXPECT_EQ(mem_rs16(P + PLAYER_REC_Y), 2345);
            EXPECT_EQ(mem_r16(gt_at(GT_camera_limits, 0)), 3);
            EXPECT_EQ(mem_r16(gt_at(GT_camera_limits, 1)), 5);
        }
    }
}

// Only the exact value 1 in slot 32's word 38 counts as passed: with 0 or 2 the item stays hidden
// and the bird count is kept. The item appears in any section, whereas the count restarts only in
// section 6 with five birds.
TEST_F(FernhollowActs, Act1FirstGoalsItemAndBirdCount) {
    // Slot 32's goal passed shows slot 61's hidden item (its saved screen X), remembers it in
    // act_flags and, in section 6 with five birds delivered, starts the count again.
    struct row {
        u16 passed, section, birds;
        bool shown;
        u16 birds_after;
    } rows[] = {{1, 6, 5, true, 0},
                {1, 0, 5, true, 5},
                {1, 6, 4, true, 4},
                {0, 6, 5, false, 5},
                {2, 6, 5, false, 5}};
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.passed << " " << r.section << " " << r.birds);
        act(1, r.section);
        mem_w16(gt_at(GT_item_slots_saved, 0), 0x0345);
        mem_w16(zk_slot(32, 38), r.passed);
        gv_wr(GV_birds_delivered, r.birds);
        frame(1);
        EXPECT_EQ(mem_r16(zk_slot(61, 18)), r.shown ? 0x0345 : 0);
        EXPECT_EQ(gv_rd(GV_act_flags) & 1, r.shown ? 1 : 0);
        EXPECT_EQ(gv_rd(GV_birds_delivered), r.birds_after);
    }
}

// A request is made only on frames whose divider is 0, and only those frames move the offset.
TEST_F(FernhollowActs, Act2ArtRequestEveryFourthFrameWithItsOffsetWrapping) {
    act(2);
    auto request = [] {
        for (u32 k = 0; k < 16; k++) {
            const u32 e = GT_dma_request_table.addr + 12 * k;
            if (mem_r16(e + 6) == 0x18A0 && mem_r16(e) == 256) return mem_r32(e + 2);
        }
        return 0u;
    };
    u32 expect_off = 0;
    for (u32 f = 0; f < 32; f++) {
        // The table is cleared every frame so that a request left from an earlier frame can't be
        // found again.
        mem_fill(GT_dma_request_table.addr, 0, 16 * 12);
        zk_divider(static_cast<u16>(f & 3), 3);
        frame(2);
        if (f & 3) {
            EXPECT_EQ(request(), 0u) << f;
            continue;
        }
        EXPECT_EQ(request(), ZK_ART_A + expect_off) << f;
        // The expected offset follows the same rule as act 1's: a step of 0x200 bytes, and 0 once
        // the sum would exceed 0x17FF.
        expect_off = expect_off + 0x200 > 0x17FF ? 0 : expect_off + 0x200;
        EXPECT_EQ(mem_r16(LW + 0x14), expect_off) << f;
    }
}

} // namespace
