// The playable level: the hero steered along a route through three ring columns, onto a
// hazard and over a ramp into a pit, with the whole frame step, the sprite chain's list and
// the renderer's picture; two runs and one or four job threads give the same frames.
#include "game/objects/objects.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/platform.h"
#include "game/records/player_rec.h"
#include "host/settings.h"
#include "tests/support/scene.h"
#include "tests/support/test_args.h"
#include "tests/support/world_kit.h"
#include "tests/support/test_util.h"
#include "video/render.h"
#include "video/scl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr u32 FRAMES = 900;
constexpr u16 HURT_RUNNING = 0xFFFE;

struct frame_facts {
    u16 cell;
    s16 rings;
    u16 hurt, lost_left;
    s16 patrol_x;
    bool hidden;
    u64 chain, list, picture;
};

// The level run under the renderer: per frame what the checks look at.
std::vector<frame_facts> play(void) {
    wk_playable();
    settings_rec rec;
    settings_defaults(&rec);
    settings_set_live_for_test(&rec);
    render_reset_for_test();
    render_init();
    SPR_Initial(0x06001000u);
    // No background screens; the sprite layer shown over them.
    scene_bge(0, 7);
    std::vector<frame_facts> out;
    u32 waypoint = 0;
    for (u32 f = 0; f < FRAMES; f++) {
        const u32 commands = wk_play_frame(wk_play_pad(&waypoint));
        SCL_VblankStart();
        SCL_VblankEnd();
        render_frame();
        int w = 0, h = 0;
        const u32 *px = render_get_frame(&w, &h);
        u64 pic = TU_FNV64_SEED ^ (u64(u32(w)) << 32 | u32(h));
        if (px) pic = tu_fnv_dots(pic, px, size_t(w) * size_t(h));
        frame_facts ff{};
        ff.cell = mem_r16(GT_player_rec.addr + PLAYER_REC_CELL);
        ff.rings = gv_rd(GV_ring_count);
        ff.hurt = mem_r16(GT_player_rec.addr + PLAYER_REC_HURT);
        ff.lost_left = gv_rd(GV_lost_ring_count);
        ff.patrol_x = mem_rs16(gt_at(GT_obj_slot, WK_PLAY_PATROL_SLOT) + 6);
        ff.hidden = (mem_r8(GT_player_rec.addr + PLAYER_REC_VISIBILITY) & 0x02) != 0;
        ff.chain = tu_fnv_mem(tu_fnv_mem(TU_FNV64_SEED, GT_sprite_table.addr, 127 * 8),
                              gv_rd(GV_draw_order_ptr), 256);
        ff.list = tu_fnv_mem(TU_FNV64_SEED, GT_spe_cmd_list.addr, 32 * commands);
        ff.picture = pic;
        out.push_back(ff);
    }
    return out;
}

class PlayableLevel : public ::testing::Test {
  protected:
    static std::vector<frame_facts> s_run;
    static void SetUpTestSuite() { s_run = play(); }
};
std::vector<frame_facts> PlayableLevel::s_run;

TEST_F(PlayableLevel, TheHeroFollowsHisRouteCellByCell) {
    // Cells (row x 256 + column x 2) at fixed frames: the start, the first column, the turn
    // into the third, its end, the ramp's plateau, and the pit where the route ends.
    struct {
        u32 frame;
        u16 cell;
    } rows[] = {{0, 0x050A},   {100, 0x0E1C}, {250, 0x040C},
                {370, 0x0D22}, {630, 0x191E}, {899, 0x1910}};
    for (const auto &r : rows) EXPECT_EQ(s_run[r.frame].cell, r.cell) << "frame " << r.frame;
    // He never stands in a cell without floor.
    for (u32 f = 0; f < FRAMES; f++)
        ASSERT_NE(mem_r16(GT_height_map.addr + s_run[f].cell), 0u) << "frame " << f;
}

TEST_F(PlayableLevel, EveryRingIsCollectedThenOneHurtThrowsThemOut) {
    // The rings go up one at a time to all thirty before the one hurt.
    u32 hurt_frame = FRAMES, hurts = 0;
    for (u32 f = 1; f < FRAMES; f++) {
        if (s_run[f].hurt == HURT_RUNNING && s_run[f - 1].hurt != HURT_RUNNING) {
            hurts++;
            if (hurt_frame == FRAMES) hurt_frame = f;
        }
        if (f < hurt_frame) {
            ASSERT_LE(s_run[f].rings - s_run[f - 1].rings, 1) << "frame " << f;
            ASSERT_GE(s_run[f].rings, s_run[f - 1].rings) << "frame " << f;
        }
    }
    ASSERT_EQ(hurts, 1u);
    EXPECT_EQ(s_run[hurt_frame - 1].rings, 30);
    EXPECT_EQ(s_run[hurt_frame].rings, 0);
    // The placed rings are all gone from the ring map.
    for (u32 col = 0; col < GT_ring_column_index.count; col++)
        EXPECT_EQ(mem_r8(GT_ring_column_index.addr + col), 0u) << "column " << col;
    // Thirty thrown, one a frame from the hurt's frame on.
    for (u32 k = 0; k < 30; k++)
        EXPECT_EQ(s_run[hurt_frame + k].lost_left, 29u - k) << "frame " << hurt_frame + k;
    // Some are caught again once he is back on his feet.
    EXPECT_GT(s_run[FRAMES - 1].rings, 0);
    EXPECT_LT(s_run[FRAMES - 1].rings, 30);
    // Then 120 blinking frames, hidden on two of every five.
    u32 blink = 0, hidden = 0;
    for (const frame_facts &ff : s_run) {
        if (ff.hurt >= 1 && ff.hurt <= 120) blink++;
        if (ff.hurt >= 1 && ff.hurt <= 120 && ff.hidden) hidden++;
    }
    EXPECT_EQ(blink, 120u);
    EXPECT_GE(hidden, 47u);
    EXPECT_LE(hidden, 48u);
    EXPECT_EQ(s_run[FRAMES - 1].hurt, 0u);
}

TEST_F(PlayableLevel, ThePatrolWalksBetweenItsLimitsUntouched) {
    s16 lo = 0x7FFF, hi = -0x8000;
    for (const frame_facts &ff : s_run) {
        lo = std::min(lo, ff.patrol_x);
        hi = std::max(hi, ff.patrol_x);
    }
    // It walks only while the object pass keeps it (near the view), never past its limits.
    EXPECT_EQ(lo, 32 * 21 + 16);
    EXPECT_GT(hi, lo);
    EXPECT_LE(hi, 32 * 26 + 16);
    const u32 patrol = gt_at(GT_obj_slot, WK_PLAY_PATROL_SLOT);
    EXPECT_EQ(mem_r8(patrol + 24) & 1, 0u);
    EXPECT_EQ(mem_r16(patrol + 34), 256u);
}

bool same_frames(const std::vector<frame_facts> &a, const std::vector<frame_facts> &b) {
    if (a.size() != b.size()) return false;
    for (size_t f = 0; f < a.size(); f++) {
        if (a[f].chain != b[f].chain || a[f].list != b[f].list || a[f].picture != b[f].picture) {
            ADD_FAILURE() << "frame " << f << " differs";
            return false;
        }
    }
    return true;
}

TEST_F(PlayableLevel, TwoRunsAndOneOrFourJobThreadsGiveTheSameFrames) {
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
    // The picture is not one frame over and over.
    EXPECT_NE(one.front().picture, one[FRAMES / 2].picture);
    EXPECT_NE(one.front().list, one[FRAMES / 2].list);
}

} // namespace
