// Zone 6's two acts played through the whole frame step on kit acts: the hero walks onto a
// route start and rides the kit route (the emitter bursting), is thrown by a push pad, clears
// the act's sections and leaves by the exit until act_done; the frames are the same over two
// runs.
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

struct frame_facts {
    u16 cell, ground, path, section, act_done, exit_state, emitter;
    s16 x, y;
    u32 vx, vy;
    u64 state;
};

struct act_plan {
    u16 level;
    u16 start_cell; // the route start's cell
    u16 route;
    u16 push_cell; // a push along X
    u16 sections;  // goals before the exit
    s16 exit_x, exit_y;
};

void place(s16 x, s16 y) {
    zk_place(x, 32, y, 1);
    zk_hero_still();
    zk_camera_over(x, y, 32);
}

// The pad of frame f with the script's pokes: onto the route start at 10; onto the push pad
// at 200; the goals from 300 on, 20 frames apart; beside the exit after the last.
u8 script(const act_plan &a, u32 f) {
    if (f == 10) place(zk_cell_x(a.start_cell), zk_cell_y(a.start_cell));
    if (f == 200) place(static_cast<s16>(zk_cell_x(a.push_cell) - 20), zk_cell_y(a.push_cell));
    if (f < 200) return PAD_NONE;
    if (f < 260) return PAD_RIGHT;
    for (u16 s = 0; s <= a.sections; s++)
        if (f == 300 + 20u * s) gv_wr(GV_goal_reached, 1);
    if (f == 300 + 20u * a.sections + 1)
        place(static_cast<s16>(a.exit_x + 4), static_cast<s16>(a.exit_y + 4));
    return PAD_NONE;
}

std::vector<frame_facts> play(const act_plan &a) {
    zk_whole_frame_act(a.level, 0x0400);
    zk_cw_tables();
    zk_cw_routes(a.level == 4 ? ZK_CW_ROUTES_1 : ZK_CW_ROUTES_2,
                 {{a.start_cell, static_cast<u16>(zk_cell_x(a.start_cell)),
                   static_cast<u16>(zk_cell_y(a.start_cell)), a.route, -200, 300}},
                 a.level == 4 ? 10 : 6);
    zk_cw_path(a.route, 40, 2, 0);
    if (a.level == 5) zk_cw_cells(ZK_CW_PUSH_X, {a.push_cell}, true);
    zk_camera_free();
    std::vector<frame_facts> out;
    for (u32 f = 0; f < FRAMES && gv_rd(GV_act_done) == 0; f++) {
        wk_play_frame(script(a, f));
        frame_facts ff{};
        ff.cell = mem_r16(P + PLAYER_REC_CELL);
        ff.ground = mem_r16(P + PLAYER_REC_GROUND);
        ff.path = mem_r16(P + PLAYER_REC_PATH);
        ff.section = gv_rd(GV_act_section);
        ff.act_done = gv_rd(GV_act_done);
        ff.exit_state = mem_r16(GT_act_exit.addr);
        ff.emitter = mem_r16(LW + 0);
        ff.x = mem_rs16(P + PLAYER_REC_X);
        ff.y = mem_rs16(P + PLAYER_REC_Y);
        ff.vx = mem_r32(P + PLAYER_REC_VX);
        ff.vy = mem_r32(P + PLAYER_REC_VY);
        ff.state = zk_hash_wide();
        out.push_back(ff);
    }
    return out;
}

const act_plan ACTS[] = {
    {4, 0x1010, 8, 0x6582, 2, 1908, 2132},
    {5, 0x5D28, 34, 0x1414, 1, 2516, 1844},
};

TEST(CogworksRun, BothActsFromTheirSetUpsToTheirExits) {
    for (const act_plan &a : ACTS) {
        const std::vector<frame_facts> r = play(a);
        // The route start on the frame he stands on its cell: the route, the emitter on.
        const u32 rode = zk_first(r, 10, [&](const frame_facts &x) { return x.path == a.route; });
        ASSERT_LT(rode, 20u) << a.level;
        EXPECT_EQ(r[rode].emitter, 200);
        // The kit route carries him 2 a frame along X, then ends.
        const u32 off = zk_first(r, rode, [](const frame_facts &x) { return x.path == 0; });
        ASSERT_LT(off, 120u) << a.level;
        EXPECT_GT(r[off].x - r[rode].x, 60) << a.level;
        const u32 quiet = zk_first(r, rode, [](const frame_facts &x) { return x.emitter == 0; });
        EXPECT_LT(quiet, rode + 70) << a.level;
        // Walking right onto the push pad throws him along X.
        const u32 pushed =
            zk_first(r, 200, [](const frame_facts &x) { return x.vx == 0x00060000u; });
        EXPECT_LT(pushed, 260u) << a.level;
        // The sections, the exit and the end of the act.
        ASSERT_LT(320u + 20u * a.sections, r.size());
        EXPECT_EQ(r[300 + 20u * a.sections - 1].section, a.level == 4 ? 12 : 6) << a.level;
        EXPECT_NE(r[300 + 20u * a.sections].exit_state, 0) << a.level;
        EXPECT_EQ(r.back().act_done, 1) << a.level;
        // A second run gives the same frames.
        const std::vector<frame_facts> again = play(a);
        ASSERT_EQ(again.size(), r.size()) << a.level;
        for (size_t f = 0; f < r.size(); f++)
            ASSERT_EQ(again[f].state, r[f].state) << a.level << " " << f;
    }
}

} // namespace
