// Zone 1's first act played for 1200 frames through the whole frame step on a kit act: the
// hero wades into water, rides the launcher (the second hidden item comes out), rolls through
// the breakable wall, opens and shuts the door, passes both goals and leaves by the exit; the
// frames, the sprite chain's list and the renderer's picture are the same over two runs and
// with one or four job threads.
#include "game/runtime/runtime.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/platform.h"
#include "game/records/player_rec.h"
#include "host/settings.h"
#include "tests/game/play_rig.h"
#include "tests/support/scene.h"
#include "tests/support/test_args.h"
#include "tests/support/world_kit.h"
#include "tests/support/zone_kit.h"
#include "tests/support/test_util.h"
#include "video/render.h"
#include "video/scl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u32 P = GT_player_rec.addr;
constexpr u32 LW = GT_level_work.addr;
constexpr u32 FRAMES = 1200;
constexpr u8 PAD_NONE = 0xFF, PAD_UP = 0xFE, PAD_RIGHT = 0xF7;
constexpr u8 PAD_JUMP = 0x20, PAD_ROLL = 0x10;

u16 cell_of(u32 cx, u32 cy) {
    return static_cast<u16>(256 * cy + 2 * cx);
}

struct frame_facts {
    u16 cell, ground, path, action, speed;
    s16 x, y, z, splash;
    u16 launcher, item_b, wall, door, section, act_done, exit_state;
    u64 state, list, picture;
};

// The course: flat at height byte 4; a water pool; the launcher's cell at its catch height; a
// corridor at height 224 through the wall's cell; all else as the set-up leaves it.
void course(void) {
    wk_map_fill(0x0400);
    wk_map_rect(22, 20, 27, 22, 0x0455);
    wk_floor(116, 12, 31, 0);
    wk_map_rect(104, 10, 112, 32, 0x1C00);
}

void place(u16 cell, s16 z, u16 dx, u16 dy, u16 ground, u16 facing) {
    zk_hero_at(cell, z, dx, dy, ground);
    mem_w16(P + PLAYER_REC_FACING, facing);
    zk_hero_still();
    // The camera where it settles on him, as after a cut.
    zk_camera_over(mem_rs16(P + PLAYER_REC_X), mem_rs16(P + PLAYER_REC_Y), z);
}

// The pad of frame f, with the pokes the script makes before it: dropped into the pool and
// wading on; dropped onto the launcher and a press at 200; a run up the corridor to the wall
// (its slot shown), rolling from 440; the door's switch hit and a walk through it; the two
// goals reached, the second with him beside the exit.
u8 script(u32 f) {
    if (f == 0) place(cell_of(23, 21), 32 + 16, 16, 16, 0, 0x0000);
    if (f < 150) return f < 100 ? PAD_RIGHT : PAD_NONE;
    if (f == 150) place(cell_of(116, 12), 248 + 20, 13, 4, 0, 0);
    if (f < 400) return f >= 200 && f < 204 ? static_cast<u8>(PAD_NONE & ~PAD_JUMP) : PAD_NONE;
    if (f == 400) {
        mem_w16(zk_slot(36, 18), 0x100);
        place(cell_of(108, 30), 224, 16, 16, 1, 0x0400);
    }
    if (f < 440) return PAD_UP;
    if (f < 500) return static_cast<u8>(PAD_UP & ~PAD_ROLL);
    if (f < 600) return PAD_NONE;
    if (f == 600) {
        mem_w16(zk_slot(37, 36), 15);
        place(cell_of(98, 46), 32, 16, 16, 1, 0x0400);
    }
    if (f == 601) mem_w16(zk_slot(37, 36), 0);
    if (f < 800) return PAD_UP;
    if (f == 800) gv_wr(GV_goal_reached, 1);
    if (f == 830) {
        gv_wr(GV_goal_reached, 1);
        place(cell_of(41, 34), 32, 18, 18, 1, 0);
    }
    return PAD_NONE;
}

std::vector<frame_facts> play(void) {
    wk_player(16 * 32 + 16, 21 * 32 + 16, 0);
    wk_hero();
    mem_fill(ZK_AREA, 0, ZK_AREA_END - ZK_AREA);
    course();
    mem_w16(gt_at(GT_item_slots_saved, 1), 0x0123);
    zk_act(1, 0, 0);
    zk_camera_free();
    settings_rec rec;
    settings_defaults(&rec);
    settings_set_live_for_test(&rec);
    render_reset_for_test();
    render_init();
    SPR_Initial(0x06001000u);
    scene_bge(0, 7);
    std::vector<frame_facts> out;
    for (u32 f = 0; f < FRAMES; f++) {
        const u8 pad = script(f);
        const u32 commands = wk_play_frame(pad);
        SCL_VblankStart();
        SCL_VblankEnd();
        render_frame();
        frame_facts ff{};
        ff.cell = mem_r16(P + PLAYER_REC_CELL);
        ff.ground = mem_r16(P + PLAYER_REC_GROUND);
        ff.path = mem_r16(P + PLAYER_REC_PATH);
        ff.action = mem_r16(P + PLAYER_REC_ACTION);
        ff.speed = mem_r16(P + PLAYER_REC_SPEED);
        ff.x = mem_rs16(P + PLAYER_REC_X);
        ff.y = mem_rs16(P + PLAYER_REC_Y);
        ff.z = mem_rs16(P + PLAYER_REC_Z);
        ff.splash = mem_rs16(LW + 0x18);
        ff.launcher = mem_r16(LW + 0x02);
        ff.item_b = mem_r16(zk_slot(62, 18));
        ff.wall = mem_r16(zk_cell_addr(0x11D8));
        ff.door = mem_r16(LW + 0x08);
        ff.section = gv_rd(GV_act_section);
        ff.act_done = gv_rd(GV_act_done);
        ff.exit_state = mem_r16(GT_act_exit.addr);
        ff.state = zk_hash();
        ff.list = tu_fnv_mem(TU_FNV64_SEED, GT_spe_cmd_list.addr, 32 * commands);
        ff.picture = scene_hash();
        out.push_back(ff);
    }
    return out;
}

class FernhollowRun : public ::testing::Test {
  protected:
    static std::vector<frame_facts> s_run;
    static void SetUpTestSuite() { s_run = play(); }
};
std::vector<frame_facts> FernhollowRun::s_run;

// The first frame from `from` on where the test holds; FRAMES when none.
template <class F>
u32 first(const std::vector<frame_facts> &r, u32 from, F test) {
    for (u32 f = from; f < FRAMES; f++)
        if (test(r[f])) return f;
    return FRAMES;
}

TEST_F(FernhollowRun, WaterLauncherWallDoorGoalsAndTheExit) {
    const std::vector<frame_facts> &r = s_run;
    // Dropped into the pool: no splash in the air, one on landing, emitted down to 0; then
    // wading on restarts it.
    const u32 landed = first(r, 0, [](const frame_facts &a) { return a.ground == 1; });
    ASSERT_LT(landed, 150u);
    EXPECT_EQ(r[landed - 1].splash, -1);
    EXPECT_EQ(r[landed].splash, 7);
    u32 restarts = 0;
    for (u32 f = landed + 1; f < 150; f++) restarts += r[f].splash == 7 && r[f - 1].splash < 7;
    EXPECT_GE(restarts, 1u);
    // Caught over the launcher's cell, held until the press at 200, thrown along Y for 100
    // frames; the second hidden item comes out while the launch runs.
    const u32 caught = first(r, 150, [](const frame_facts &a) { return a.path == 2; });
    ASSERT_LT(caught, 200u);
    EXPECT_EQ(r[caught].cell, 0x0CE8);
    EXPECT_EQ(r[199].path, 2);
    EXPECT_EQ(r[199].item_b, 0);
    EXPECT_EQ(r[200].launcher, 99);
    EXPECT_EQ(r[200].path, 0);
    EXPECT_EQ(r[215].item_b, 0x0123);
    EXPECT_EQ(r[299].launcher, 0);
    EXPECT_GT(r[299].y - r[200].y, 600);
    // Rolling up the corridor: the wall holds until he reaches it at speed, then opens and he
    // rolls on past it.
    const u32 broken = first(r, 400, [](const frame_facts &a) { return a.wall == 0x1C00; });
    ASSERT_LT(broken, 600u);
    EXPECT_EQ(r[broken - 1].wall, 0x3C00);
    EXPECT_EQ(r[broken].action, 2);
    EXPECT_GT(static_cast<s16>(r[broken].speed), 0x3FFF);
    EXPECT_EQ(r[broken].cell, 0x12D8);
    EXPECT_LT(r[599].y, 17 * 32);
    // The switch opens the door; walking through its cell shuts it.
    EXPECT_EQ(r[600].door, 0xFF00);
    const u32 shut = first(r, 600, [](const frame_facts &a) { return a.door == 0; });
    ASSERT_LT(shut, 800u);
    EXPECT_EQ(r[shut].cell, 0x2CC4);
    // Two goals: the first section passed, then the exit armed; he is walked into it and the
    // act ends.
    EXPECT_EQ(r[799].section, 0);
    EXPECT_EQ(r[800].section, 6);
    EXPECT_EQ(r[830].exit_state, 0xFFFF);
    const u32 done = first(r, 830, [](const frame_facts &a) { return a.act_done != 0; });
    ASSERT_LT(done, FRAMES);
    EXPECT_EQ(r[done].act_done, 1);
    EXPECT_GE(r[done - 1].x, 1300);
    EXPECT_LT(r[done - 1].x, 1324);
    EXPECT_GE(r[done - 1].y, 1076);
    EXPECT_LT(r[done - 1].y, 1100);
}

bool same_frames(const std::vector<frame_facts> &a, const std::vector<frame_facts> &b) {
    if (a.size() != b.size()) return false;
    for (size_t f = 0; f < a.size(); f++) {
        if (a[f].state != b[f].state || a[f].list != b[f].list || a[f].picture != b[f].picture) {
            ADD_FAILURE() << "frame " << f << " differs";
            return false;
        }
    }
    return true;
}

TEST_F(FernhollowRun, TwoRunsAndOneOrFourJobThreadsGiveTheSameFrames) {
    test_args a;
    a.set({"--threads=1"});
    platform_job_reset_for_test();
    const std::vector<frame_facts> one = play();
    a.set({"--threads=4"});
    platform_job_reset_for_test();
    const std::vector<frame_facts> four = play();
    a.set({});
    platform_job_reset_for_test();
    EXPECT_TRUE(same_frames(s_run, one));
    EXPECT_TRUE(same_frames(one, four));
    // The pictures follow the play, not one frame over and over.
    u32 changed = 0;
    for (u32 f = 1; f < FRAMES; f++) changed += one[f].picture != one[f - 1].picture;
    EXPECT_GT(changed, 200u);
    EXPECT_NE(one[100].list, one[250].list);
    EXPECT_NE(one[100].state, one[101].state);
}

} // namespace
