// The extended edition on the playable level: the hero's changed movement values in his record
// state by state, a full super form started in the air (its transformation, the ring drain,
// the end with the button) with the whole frame step, and the same frames on two runs.
#include "tests/port/rp_rig.h"
#include "tests/support/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace rp_rig;

constexpr u32 FRAMES = 700;
constexpr u32 JUMP_AT = 120;     // the jump button held for 10 frames from here
constexpr u32 SECOND_JUMP = 420; // and again, to end the form in the air
constexpr u8 PAD_ROLL = 0x10, PAD_JUMP = 0x20;
constexpr u32 CRAM = 0x05F00200u;

struct frame_facts {
    int super;
    s16 rings;
    s32 accel, drag, grip, top;
    u16 action, shoes, anim, invincible;
    s16 height; // above the floor
    u16 cram5;
    u64 chain, list, palette;
};

// The level played with the route's pad; the jump held twice and the charged-dash button
// pressed at the first airborne frame of each jump that is more than 30 above the floor.
std::vector<frame_facts> play(bool edition) {
    wk_playable();
    hero_frames_wide();
    rp_reset_for_test();
    rp_set_game(edition ? 1 : 0);
    port_rp_player_init();
    gv_wr(GV_emerald_count, 7);
    gv_wr(GV_ring_count, 50);
    gv_wr(GV_ring_count_bcd, 0x50);
    // A few of the hero's blues in colour RAM.
    for (int k = 1; k < 32; k++)
        mem_w16(CRAM + 2 * k, static_cast<u16>((k & 31) << 10 | (k / 3) << 5 | k % 4));
    std::vector<frame_facts> out;
    u32 waypoint = 0;
    bool pressed[2] = {};
    for (u32 f = 0; f < FRAMES; f++) {
        u8 pad = wk_play_pad(&waypoint);
        const int jump = f >= SECOND_JUMP ? 1 : 0;
        const u32 at = jump ? SECOND_JUMP : JUMP_AT;
        if (f >= at && f < at + 10) pad &= static_cast<u8>(~PAD_JUMP);
        const s16 h = static_cast<s16>(wk_prs16(PLAYER_REC_Z) - wk_prs16(PLAYER_REC_FLOOR_Z));
        if (f >= at && !pressed[jump] && h > 30) {
            pad &= static_cast<u8>(~PAD_ROLL);
            pressed[jump] = true;
        }
        const u32 commands = wk_play_frame(pad);
        frame_facts ff{};
        ff.super = port_rp_super();
        ff.rings = gv_rd(GV_ring_count);
        ff.accel = wk_prs32(PLAYER_REC_ACCEL);
        ff.drag = wk_prs32(PLAYER_REC_DRAG);
        ff.grip = wk_prs32(PLAYER_REC_GRIP);
        ff.top = wk_prs32(PLAYER_REC_TOP_SPEED);
        ff.action = wk_pr16(PLAYER_REC_ACTION);
        ff.shoes = wk_pr16(PLAYER_REC_SHOES);
        ff.anim = wk_pr16(PLAYER_REC_ANIM);
        ff.invincible = wk_pr16(PLAYER_REC_INVINCIBLE);
        ff.height = static_cast<s16>(wk_prs16(PLAYER_REC_Z) - wk_prs16(PLAYER_REC_FLOOR_Z));
        ff.cram5 = mem_r16(CRAM + 10);
        ff.chain = tu_fnv_mem(tu_fnv_mem(TU_FNV64_SEED, GT_sprite_table.addr, 127 * 8),
                              gv_rd(GV_draw_order_ptr), 256);
        ff.list = tu_fnv_mem(TU_FNV64_SEED, GT_spe_cmd_list.addr, 32 * commands);
        ff.palette = tu_fnv_mem(TU_FNV64_SEED, CRAM, 512);
        out.push_back(ff);
    }
    return out;
}

class RpPlayable : public ::testing::Test {
  protected:
    static std::vector<frame_facts> s_on, s_off;
    static void SetUpTestSuite() {
        s_on = play(true);
        s_off = play(false);
    }
};
std::vector<frame_facts> RpPlayable::s_on, RpPlayable::s_off;

// The first frame at or after from where the form is (or is not) on.
u32 first(const std::vector<frame_facts> &run, u32 from, int super) {
    for (u32 f = from; f < run.size(); f++)
        if (run[f].super == super) return f;
    return static_cast<u32>(run.size());
}

TEST_F(RpPlayable, TheMovementValuesInTheRecordFollowTheHerosState) {
    // Before the form: the edition's normal and fast sets on the ground, its state set in
    // the jump; the normal game never has them.
    const u32 start = first(s_on, 0, 1);
    ASSERT_LT(start, FRAMES);
    bool normal = false, fast = false, jump = false;
    for (u32 f = 0; f < start; f++) {
        const frame_facts &a = s_on[f];
        normal |= a.accel == 1728 && a.drag == 608 && a.grip == 1536 && a.top == 20480;
        fast |= a.accel == 832 && a.drag == 512 && a.grip == 896 && a.top == 26624;
        jump |= a.action == 1 && a.accel == 1280 && a.drag == 768 && a.grip == 1024;
    }
    EXPECT_TRUE(normal);
    EXPECT_TRUE(fast);
    EXPECT_TRUE(jump);
    for (const frame_facts &a : s_off) {
        ASSERT_NE(a.accel, 1728);
        ASSERT_NE(a.accel, 832);
        ASSERT_NE(a.top, 26624);
        ASSERT_EQ(a.super, 0);
    }
    // The transformation's forced input takes the console's set, with the shoes' top speed;
    // the running form keeps the shoes' top speed on the ground.
    for (u32 f = start + 1; f < start + 74; f++) {
        EXPECT_EQ(s_on[f].accel, 1152) << f;
        EXPECT_EQ(s_on[f].top, 32768) << f;
    }
    const u32 end = first(s_on, start, 0);
    bool fast_super = false;
    for (u32 f = start + 80; f < end; f++)
        fast_super |= s_on[f].accel == 832 && s_on[f].top == 32768 && s_on[f].height == 0;
    EXPECT_TRUE(fast_super);
}

TEST_F(RpPlayable, AFullSuperFormInTheAirToTheButtonAgain) {
    const u32 start = first(s_on, 0, 1);
    ASSERT_LT(start, FRAMES);
    EXPECT_GE(start, JUMP_AT);
    EXPECT_GT(s_on[start].height, 30);
    EXPECT_EQ(s_on[start].invincible, 0x84B0u);
    // 75 frames of transformation in animation 20, then running.
    for (u32 f = start; f < start + 74; f++) {
        ASSERT_EQ(s_on[f].anim, 20u) << f;
        ASSERT_EQ(s_on[f].super, 1) << f;
        ASSERT_NE(s_on[f].shoes, 0u) << f;
    }
    EXPECT_NE(s_on[start + 74].anim, 20u);
    // A ring every 60 frames from the 59th after the transformation, each marked in the
    // invincibility word; the level's rings are still collected meanwhile.
    const u32 end = first(s_on, start, 0);
    ASSERT_GE(end, SECOND_JUMP);
    ASSERT_LT(end, FRAMES);
    EXPECT_GT(s_on[end].height, 30);
    int drains = 0;
    for (u32 f = start + 75; f < end; f++) {
        const bool tick = f >= start + 74 + 59 && (f - (start + 74 + 59)) % 60 == 0;
        if (tick) drains++;
        if (s_on[f].rings < s_on[f - 1].rings) {
            ASSERT_TRUE(tick) << f;
            EXPECT_EQ(s_on[f].rings, s_on[f - 1].rings - 1) << f;
        }
    }
    EXPECT_GE(drains, 3);
    EXPECT_EQ(s_on[start + 74 + 58].invincible & 0x0200u, 0u);
    EXPECT_EQ(s_on[start + 74 + 59].invincible & 0x0200u, 0x0200u);
    // The end: the invincibility word, no new start, the colours back after the fade.
    EXPECT_EQ(s_on[end].invincible, 0x003Du);
    EXPECT_EQ(first(s_on, end, 1), static_cast<u32>(FRAMES));
    EXPECT_NE(s_on[start + 60].palette, s_on[0].palette);
    EXPECT_NE(s_on[end + 10].palette, s_on[0].palette);
    EXPECT_EQ(s_on[end + 27].palette, s_on[0].palette);
    EXPECT_EQ(s_on[end + 27].cram5, s_on[0].cram5);
    for (const frame_facts &a : s_off) ASSERT_EQ(a.palette, s_off[0].palette);
}

TEST_F(RpPlayable, TwoRunsGiveTheSameFrames) {
    const std::vector<frame_facts> again = play(true);
    ASSERT_EQ(again.size(), s_on.size());
    for (u32 f = 0; f < FRAMES; f++) {
        ASSERT_EQ(again[f].chain, s_on[f].chain) << f;
        ASSERT_EQ(again[f].list, s_on[f].list) << f;
        ASSERT_EQ(again[f].palette, s_on[f].palette) << f;
    }
    // The edition's frames are not the normal game's.
    u32 differ = 0;
    for (u32 f = 0; f < FRAMES; f++) differ += s_on[f].list != s_off[f].list;
    EXPECT_GT(differ, FRAMES / 2);
}

} // namespace
