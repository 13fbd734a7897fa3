// The bosses of zones 3 and 4 fought to the end with the whole frame step under the pilot of
// zones 3 and 4: eight stomps until act_done within a frame budget, the hero never knocked back
// (with no rings one hurt is his death); the per-frame hashes equal over two runs and with one or
// four job threads.
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/platform.h"
#include "game/records/player_rec.h"
#include "tests/support/test_args.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u32 LW = GT_level_work.addr;
constexpr u32 BUDGET = 12000;

struct fight {
    std::vector<u64> hashes;
    u32 frames = 0, hits = 0;
    u32 hurt_at = 0; // the first frame the hero's knockback ran, plus 1; 0: never
};

fight run(u16 level) {
    fight out;
    zk_boss_fight34(level);
    s16 hits = mem_rs16(LW + 60);
    for (u32 f = 0; f < BUDGET && gv_rd(GV_act_done) == 0; f++) {
        wk_play_frame(zk_boss_pilot34());
        out.hashes.push_back(zk_hash());
        if (mem_rs16(LW + 60) < hits) out.hits++;
        if (mem_rs16(GT_player_rec.addr + PLAYER_REC_HURT) == -2 && out.hurt_at == 0)
            out.hurt_at = f + 1;
        hits = mem_rs16(LW + 60);
        out.frames = f + 1;
    }
    return out;
}

class BossFights34 : public ::testing::TestWithParam<u16> {};

TEST_P(BossFights34, FoughtToTheEndTheSameOnEveryRun) {
    const u16 level = GetParam();
    const fight a = run(level);
    EXPECT_EQ(gv_rd(GV_act_done), 1) << "after " << a.frames << " frames, " << a.hits << " hits";
    EXPECT_EQ(a.hurt_at, 0u) << "the hero was hurt at frame " << a.hurt_at - 1;
    EXPECT_EQ(a.hits, 8u);
    EXPECT_LT(a.frames, BUDGET);
    EXPECT_GT(a.frames, 240u);
    test_args args;
    args.set({"--threads=1"});
    platform_job_reset_for_test();
    const fight one = run(level);
    args.set({"--threads=4"});
    platform_job_reset_for_test();
    const fight four = run(level);
    args.set({});
    platform_job_reset_for_test();
    EXPECT_EQ(a.hashes, one.hashes);
    EXPECT_EQ(one.hashes, four.hashes);
}

INSTANTIATE_TEST_SUITE_P(Zone3, BossFights34, ::testing::Values(17));
INSTANTIATE_TEST_SUITE_P(Zone4, BossFights34, ::testing::Values(11));

// Zone 4's arena with the hero walking straight at the chasing boss until it touches him (then
// letting go of the stick), frame by frame: his hurt word and death timer, and the rings held.
struct touch_run {
    std::vector<s16> hurt, death;
    u32 touched = 0;                      // the first frame of the knockback (-2), plus 1; 0: never
    u16 rings_after = 0, lost_thrown = 0; // at the touch: rings held and lost rings to throw
};
touch_run walk_into_the_zone4_boss(u16 rings, u32 frames) {
    zk_boss_fight34(11);
    gv_wr(GV_ring_count, rings);
    touch_run r;
    for (u32 f = 0; f < frames; f++) {
        const u32 p = GT_player_rec.addr;
        const s32 dx = mem_rs16(LW + 0) - mem_rs16(p + PLAYER_REC_X);
        const s32 dy = mem_rs16(LW + 6) - mem_rs16(p + PLAYER_REC_Y);
        u8 pad = 0xFF;
        if (r.touched == 0) {
            if (dx > 4) pad &= 0xF7;
            if (dx < -4) pad &= 0xFB;
            if (dy > 4) pad &= 0xFD;
            if (dy < -4) pad &= 0xFE;
        }
        wk_play_frame(pad);
        r.hurt.push_back(mem_rs16(p + PLAYER_REC_HURT));
        r.death.push_back(mem_rs16(p + PLAYER_REC_DEATH_TIMER));
        if (r.touched == 0 && r.hurt.back() == -2) {
            r.touched = f + 1;
            r.rings_after = gv_rd(GV_ring_count);
            r.lost_thrown = gv_rd(GV_lost_ring_count);
        }
    }
    return r;
}

// With rings the touch costs them and the hero recovers: knocked back (-2) until he is on the
// floor again, then 120 invulnerable frames counted down to 0, as after any hurt. With none it
// is his death: the word stays -2 and the death timer stops at 1, the mark on which the act
// loop ends the life. The kit's frame step has no act loop, so there the word stays -2 for
// good; nothing in the boss act keeps it there.
TEST(BossFights34Hurt, TheZone4BossHurtsAndTheHeroRecovers) {
    const touch_run r = walk_into_the_zone4_boss(10, 1200);
    ASSERT_GT(r.touched, 0u) << "the boss touched him";
    EXPECT_EQ(r.rings_after, 0u);
    EXPECT_GT(r.lost_thrown, 0u) << "his rings thrown (one a frame from the hit on)";
    EXPECT_LE(r.lost_thrown, 10u);
    u32 f = r.touched - 1;
    while (f < r.hurt.size() && r.hurt[f] == -2) {
        EXPECT_EQ(r.death[f], 0) << f;
        f++;
    }
    ASSERT_LT(f, r.hurt.size()) << "the knockback ends";
    EXPECT_LT(f - (r.touched - 1), 200u);
    ASSERT_EQ(r.hurt[f], 120) << "the invulnerable frames start at " << f;
    for (u32 k = 1; k < 120 && f + k < r.hurt.size(); k++)
        ASSERT_EQ(r.hurt[f + k], 120 - static_cast<s16>(k)) << f + k;
    ASSERT_LT(f + 120, r.hurt.size());
    EXPECT_EQ(r.hurt[f + 120], 0) << "recovered";

    const touch_run d = walk_into_the_zone4_boss(0, 600);
    ASSERT_GT(d.touched, 0u);
    EXPECT_EQ(d.lost_thrown, 0u);
    EXPECT_EQ(d.death[d.touched - 1], 33);
    for (u32 k = d.touched - 1; k < d.hurt.size(); k++) ASSERT_EQ(d.hurt[k], -2) << k;
    EXPECT_EQ(d.death.back(), 1);
}

} // namespace
