// Zone 6's boss act run whole on the kit's arena: through the per-level dispatch, eight stomps
// placed on the boss each time it comes down low over the running belt beat it and end the act,
// with the lanes bursting at the belt's end and the projectiles fired on the way; with the whole
// frame step on the playable level's hero, the belt carries him to its harmful end, walking
// against it holds him back, a jump is carried at 2.0, and a pilot beats the boss by jumping
// from the belt onto it each time it comes down low. The per-frame hashes equal over two runs.
#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u32 P = GT_player_rec.addr;
constexpr u32 LW = GT_level_work.addr;
constexpr u8 FLOOR = 2;
constexpr s16 GROUND = 16;
constexpr u32 BUDGET = 8000;
constexpr s16 LOW = 40; // the boss within a jump of the floor

struct fight {
    std::vector<u64> hashes;
    u32 frames = 0, stomps = 0, lane_bursts = 0, shots = 0;
};

fight run(void) {
    fight out;
    zk_reset();
    zk_cw_boss_arena(FLOOR);
    for (u32 k = 8; k < 14; k++) mem_w16(gt_at(GT_obj_slot, k), 0); // the lanes on show
    for (u32 f = 0; f < BUDGET && gv_rd(GV_act_done) == 0; f++) {
        // As the frame step leaves them: the random cursor on, the sound word, the extra sprites
        // and the height changes cleared.
        gv_wr(GV_random_cursor, GT_random_table.addr + 2 * (f % 4096));
        mem_w16(gt_at(GT_sound_request, 0), 0);
        gv_wr(GV_extra_sprites_len, 0);
        gv_wr(GV_height_change_len, 0);
        const s16 hits = mem_rs16(LW + 60);
        const bool belt = mem_r16(LW + 10) != 0;
        const bool low = mem_rs16(LW + 4) <= LOW;
        if (belt && low && mem_r16(LW + 56) == 0 && mem_r16(LW + 62) == 0 && f % 50 == 49) {
            mem_w16(P + PLAYER_REC_HURT, 0);
            zk_stomp(mem_rs16(LW + 0), static_cast<s16>(mem_rs16(LW + 4) + 10), mem_rs16(LW + 6));
        } else {
            zk_place(3400, GROUND, 640, 1);
            zk_hero_still();
        }
        u32 lanes_low = 0;
        for (u32 k = 8; k < 14; k++)
            if (mem_rs16(gt_at(GT_obj_slot, k) + OBJ_SLOT_Y) == 887) lanes_low++;
        zk_boss_frame(f);
        if (mem_rs16(LW + 60) < hits) out.stomps++;
        out.lane_bursts += lanes_low;
        for (u32 timer : {22u, 24u})
            if (mem_r16(LW + timer) == 79) out.shots++;
        out.hashes.push_back(zk_hash_wide());
        out.frames = f + 1;
    }
    return out;
}

TEST(CogworksBossRun, EightPlacedStompsWhileTheBeltRunsEndTheAct) {
    const fight a = run();
    EXPECT_EQ(gv_rd(GV_act_done), 1)
        << "after " << a.frames << " frames, " << a.stomps << " stomps";
    EXPECT_EQ(a.stomps, 8u);
    EXPECT_GT(a.lane_bursts, 0u);
    EXPECT_GT(a.shots, 0u);
    EXPECT_GT(a.frames, 240u);
    const fight b = run();
    EXPECT_EQ(a.hashes, b.hashes);
    port_calls_reset_for_test();
}

// The boss act on the kit's playable level: the hero, his data and camera (wk_playable) on the
// arena's floor with the whole frame step; the table block as the playable level had it but for
// the boss act's own longs.
void on_playable(s16 x, s16 y) {
    wk_playable();
    mem_fill(ZK_AREA, 0, ZK_AREA_END - ZK_AREA);
    constexpr u32 BLOCK = 0x06089800u, BLOCK_END = 0x0608A400u;
    std::vector<u8> block(BLOCK_END - BLOCK);
    for (u32 a = BLOCK; a < BLOCK_END; a++) block[a - BLOCK] = mem_r8(a);
    zk_cw_boss_arena(FLOOR);
    for (u32 a = BLOCK; a < BLOCK_END; a++) {
        const bool own = (a >= ZK_CW_POP_BOSS && a < ZK_CW_POP_BOSS + 4) ||
                         (a >= ZK_CW_BOSS_FRAME_LONG && a < ZK_CW_BOSS_FRAME_LONG + 4);
        if (!own) mem_w8(a, block[a - BLOCK]);
    }
    zk_place(x, GROUND, y, 1);
    zk_hero_still();
    zk_camera_over(x, y, GROUND);
    zk_camera_free();
}

constexpr u8 PAD_NONE = 0xFF, PAD_AGAINST = 0xFE, PAD_JUMP = 0xDF;

struct belt_run {
    std::vector<u64> hashes;
    std::vector<s16> y;
    std::vector<u32> vy;
    std::vector<u16> ground, hurt;
    u32 hooks = 0;
};

// The hero on the running belt under the whole frame step: pad(f) each frame.
belt_run ride(u32 frames, u8 (*pad)(u32)) {
    on_playable(3400, 640);
    mem_w16(LW + 16, 439); // the belt starts on the next count
    zk_trace_start();
    belt_run out;
    for (u32 f = 0; f < frames; f++) {
        wk_play_frame(pad(f));
        out.y.push_back(mem_rs16(P + PLAYER_REC_Y));
        out.vy.push_back(mem_r32(P + PLAYER_REC_VY));
        out.ground.push_back(mem_r16(P + PLAYER_REC_GROUND));
        out.hurt.push_back(mem_r16(P + PLAYER_REC_HURT));
        out.hashes.push_back(zk_hash_wide());
    }
    out.hooks = static_cast<u32>(zk_trace_of("port_rp_shoes_hazard").size());
    zk_trace_stop();
    port_calls_reset_for_test();
    return out;
}

TEST(CogworksBossRun, TheBeltCarriesAStandingHeroToItsHarmfulEnd) {
    const belt_run a = ride(300, [](u32) { return PAD_NONE; });
    u32 hit = 0;
    while (hit < a.hurt.size() && a.hurt[hit] == 0) hit++;
    ASSERT_LT(hit, a.hurt.size()) << "never hurt; at Y " << a.y.back();
    EXPECT_GT(a.y[hit], 895); // hurt on the frame he passes the end
    EXPECT_LE(a.y[hit - 1], 895);
    EXPECT_EQ(a.hurt[hit], 0xFFFE); // taken by the same frame's damage pass
    for (u32 f = 1; f < hit; f++) EXPECT_GE(a.y[f], a.y[f - 1]) << f;
    EXPECT_GT(a.y[60], a.y[0] + 20); // carried, not standing still
    EXPECT_EQ(a.hooks, 1u);
    EXPECT_EQ(ride(300, [](u32) { return PAD_NONE; }).hashes, a.hashes);
}

TEST(CogworksBossRun, WalkingAgainstTheBeltHoldsHimBackAndAJumpIsCarried) {
    // Carried for 60 frames, then against the belt for 100, then a jump.
    const belt_run a = ride(200, [](u32 f) {
        if (f < 60) return PAD_NONE;
        if (f < 160) return PAD_AGAINST;
        return f < 170 ? PAD_JUMP : PAD_NONE;
    });
    // Once he faces against it his Y speed is held at -0.5 and he walks back up the belt.
    u32 against = 60;
    while (against < 160 && a.vy[against] != 0xFFFF8000u) against++;
    ASSERT_LT(against, 120u);
    for (u32 f = against; f < 160; f++) ASSERT_EQ(a.vy[f], 0xFFFF8000u) << f;
    EXPECT_LT(a.y[159], a.y[against] - 10);
    EXPECT_EQ(a.hurt[159], 0);
    // In the air after the latch he is carried at 2.0.
    u32 air = 0;
    for (u32 f = 160; f < 200; f++) {
        if (a.ground[f] != 0) continue;
        air++;
        EXPECT_GE(static_cast<s32>(a.vy[f]), 0x20000) << f;
    }
    EXPECT_GT(air, 0u);
}

struct piloted {
    std::vector<u64> hashes;
    u32 frames = 0, stomps = 0, hurt_fighting = 0;
};

piloted fight_piloted(void) {
    on_playable(3500, 640);
    piloted out;
    s16 hits = mem_rs16(LW + 60);
    for (u32 f = 0; f < BUDGET && gv_rd(GV_act_done) == 0; f++) {
        const u16 hurt = mem_r16(P + PLAYER_REC_HURT);
        const bool fighting = mem_r16(LW + 62) == 0;
        wk_play_frame(zk_cw_boss_pilot());
        if (mem_rs16(LW + 60) < hits) out.stomps++;
        if (fighting && mem_r16(LW + 62) == 0 && hurt == 0 && mem_r16(P + PLAYER_REC_HURT) != 0)
            out.hurt_fighting++;
        hits = mem_rs16(LW + 60);
        out.hashes.push_back(zk_hash());
        out.frames = f + 1;
    }
    port_calls_reset_for_test();
    return out;
}

TEST(CogworksBossRun, PilotedWithTheWholeFrameStepToTheEnd) {
    const piloted a = fight_piloted();
    EXPECT_EQ(gv_rd(GV_act_done), 1)
        << "after " << a.frames << " frames, " << a.stomps << " stomps";
    EXPECT_EQ(a.stomps, 8u);
    EXPECT_EQ(a.hurt_fighting, 0u);
    EXPECT_GT(a.frames, 240u);
    EXPECT_EQ(fight_piloted().hashes, a.hashes);
}

} // namespace
