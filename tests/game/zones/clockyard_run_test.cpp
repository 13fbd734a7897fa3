// Zone 7's two acts played through the whole frame step on kit acts: in act 1 the hero walks by
// the pad onto belt A, rides it to its launch, flies the launch route, and leaves by the exit the
// goal arms; in act 2 he rides belt B to its end and is caught by the launch station, whose
// countdown ends the act. The frames are the same over two runs.
#include "game/runtime/runtime.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "tests/support/world_kit.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u32 P = GT_player_rec.addr;
constexpr u32 LW = GT_level_work.addr;
constexpr u32 FRAMES = 700;
constexpr u8 PAD_NONE = 0xFF, PAD_RIGHT = 0xF7;
constexpr u16 EXIT_X = 0x0A94, EXIT_Y = 0x0634;

struct frame_facts {
    u16 path, belt_a, belt_b, station, act_done, exit_state, floor_drop;
    u8 belt_dir;
    s16 x, y;
    u32 forced;
    u64 state;
};

void place(s16 x, s16 y) {
    zk_place(x, 32, y, 1);
    zk_hero_still();
    zk_camera_over(x, y, 32);
}

// Act 1: onto switch A's on cell at 5 (the act starts with it off: the belts backward); at 10
// short of belt A's start box on its line, walking right into it until the belt takes him (the
// belt then locks the pad); the goal at 400; beside the exit just after.
constexpr s16 WALK_FROM_X = 0x0460, BELT_A_LINE = 0x0B80;
u8 script1(u32 f) {
    if (f == 5) place(zk_cell_x(0x5B3E), zk_cell_y(0x5B3E));
    if (f == 10) place(WALK_FROM_X, BELT_A_LINE);
    if (f == 400) gv_wr(GV_goal_reached, 1);
    if (f == 401) place(static_cast<s16>(EXIT_X + 4), static_cast<s16>(EXIT_Y + 4));
    const bool walking = f >= 10 && f < 100 && mem_r16(LW + 10) == 0 &&
                         mem_r16(P + PLAYER_REC_PATH) == 0 && mem_rs16(P + PLAYER_REC_X) < 0x0480;
    return walking ? PAD_RIGHT : PAD_NONE;
}

// Act 2: onto belt B at 10; into the launch station at 200.
u8 script2(u32 f) {
    if (f == 10) place(0xA40, 0x730);
    if (f == 200) place(0x820, 0x624);
    return PAD_NONE;
}

std::vector<frame_facts> play(u16 level) {
    zk_whole_frame_act(level, 0x0400);
    zk_cy_tables();
    zk_cw_path(0x56, 40, 2, 0);
    zk_cw_path(0x54, 20, 0, 2);
    zk_camera_free();
    std::vector<frame_facts> out;
    for (u32 f = 0; f < FRAMES && gv_rd(GV_act_done) == 0; f++) {
        wk_play_frame(level == ZK_CY_ACT1 ? script1(f) : script2(f));
        frame_facts ff{};
        ff.path = mem_r16(P + PLAYER_REC_PATH);
        ff.belt_a = mem_r16(LW + 10);
        ff.belt_b = mem_r16(LW + 12);
        ff.station = mem_r16(LW + 18);
        ff.floor_drop = mem_r16(LW + 24);
        ff.belt_dir = mem_r8(LW + 27);
        ff.act_done = gv_rd(GV_act_done);
        ff.exit_state = mem_r16(GT_act_exit.addr);
        ff.x = mem_rs16(P + PLAYER_REC_X);
        ff.y = mem_rs16(P + PLAYER_REC_Y);
        ff.forced = mem_r32(GV_forced_input_frames.addr);
        ff.state = zk_hash_wide();
        out.push_back(ff);
    }
    return out;
}

void same_again(u16 level, const std::vector<frame_facts> &r) {
    const std::vector<frame_facts> again = play(level);
    ASSERT_EQ(again.size(), r.size()) << level;
    for (size_t f = 0; f < r.size(); f++)
        ASSERT_EQ(again[f].state, r[f].state) << level << " " << f;
}

TEST(ClockyardRun, ActOneRidesTheBeltIsLaunchedAndLeavesByTheExit) {
    const std::vector<frame_facts> r = play(ZK_CY_ACT1);
    ASSERT_GT(r.size(), 10u);
    EXPECT_EQ(r[4].belt_dir, 0xFF);
    EXPECT_EQ(r[5].belt_dir, 0);
    // He walks from short of the box into it by the pad; the belt takes him on the frame he
    // stands in it and carries him 1 a frame.
    const u32 on = zk_first(r, 10, [](const frame_facts &x) { return x.belt_a == 1; });
    ASSERT_LT(on, 100u);
    EXPECT_GT(on, 11u);
    EXPECT_LT(r[10].x, 0x0480);
    EXPECT_GT(r[on - 1].x, r[10].x);
    EXPECT_EQ(r[on - 1].forced, 0u);
    EXPECT_EQ(r[on].forced >> 16, 2u);
    const u32 launched = zk_first(r, on, [](const frame_facts &x) { return x.path == 0x56; });
    ASSERT_LT(launched, on + (0x0520 - 0x0480) + 8); // from the box's low edge to 0x0520
    EXPECT_EQ(r[launched].belt_a, 0);
    EXPECT_GE(r[launched - 1].x, 0x51F);
    EXPECT_EQ(r[launched].floor_drop, 0xFF00);
    for (u32 f = on + 1; f < launched; f++) EXPECT_EQ(r[f].x - r[f - 1].x, 1) << f;
    // The kit route carries him 2 a frame along X, then ends.
    const u32 off = zk_first(r, launched, [](const frame_facts &x) { return x.path == 0; });
    ASSERT_LT(off, launched + 60);
    EXPECT_GT(r[off].x - r[launched].x, 60);
    // The goal arms the exit; he stands beside it and the act ends.
    ASSERT_GT(r.size(), 401u);
    EXPECT_EQ(r[399].exit_state, 0);
    EXPECT_NE(r[400].exit_state, 0);
    EXPECT_EQ(r.back().act_done, 1);
    same_again(ZK_CY_ACT1, r);
}

TEST(ClockyardRun, ActTwoRidesBeltBAndEndsThroughTheLaunchStation) {
    const std::vector<frame_facts> r = play(ZK_CY_ACT2);
    const u32 on = zk_first(r, 10, [](const frame_facts &x) { return x.belt_b == 1; });
    ASSERT_LT(on, 12u);
    const u32 stop = zk_first(r, on, [](const frame_facts &x) { return x.belt_b == 0; });
    ASSERT_LT(stop, 200u);
    EXPECT_GT(r[stop].y, 0x79F);
    for (u32 f = on + 1; f < stop; f++) EXPECT_EQ(r[f].y - r[f - 1].y, 1) << f;
    // Caught at 200, thrown onto route 0x54 on the 30th frame, the act over on the 110th.
    const u32 caught = zk_first(r, 200, [](const frame_facts &x) { return x.station != 0; });
    ASSERT_EQ(caught, 200u);
    EXPECT_EQ(r[caught].station, 109);
    const u32 thrown = zk_first(r, caught, [](const frame_facts &x) { return x.path == 0x54; });
    EXPECT_EQ(thrown, caught + 29);
    ASSERT_EQ(r.size(), caught + 110);
    EXPECT_EQ(r.back().act_done, 1);
    EXPECT_EQ(r.back().exit_state, 0); // act 2 has no exit
    same_again(ZK_CY_ACT2, r);
}

// The floor drop through the frame step: while the flag is up the three cells count 0x2000 lower
// for the hero's movement, so he drops from the top of one; the map keeps their values.
TEST(ClockyardRun, FloorDropCellsGiveWayUnderTheHeroWhileTheFlagIsUp) {
    for (bool up : {false, true}) {
        SCOPED_TRACE(up);
        zk_whole_frame_act(ZK_CY_ACT1, 0x0400);
        zk_cy_tables();
        zk_camera_free();
        const u16 cell = 0x6188;
        const s16 top = 0x41 * 8;
        zk_place(zk_cell_x(cell), top, zk_cell_y(cell), 1);
        mem_w16(P + PLAYER_REC_FLOOR_Z, static_cast<u16>(top));
        zk_hero_still();
        zk_camera_over(zk_cell_x(cell), zk_cell_y(cell), top);
        if (up) mem_w16(LW + 24, 0xFF00);
        for (u32 f = 0; f < 30; f++) wk_play_frame(PAD_NONE);
        EXPECT_EQ(mem_r16(zk_cell_addr(cell)), 0x4100);
        if (up) {
            EXPECT_LT(mem_rs16(P + PLAYER_REC_Z), top - 16);
        } else {
            EXPECT_EQ(mem_rs16(P + PLAYER_REC_Z), top);
        }
    }
}

} // namespace
