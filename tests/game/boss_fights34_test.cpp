// The bosses of zones 3 and 4 fought to the end with the whole frame step under the pilot of
// zones 3 and 4: eight stomps until act_done within a frame budget, the hero never knocked back
// (with no rings one hurt is his death); the per-frame hashes equal over two runs and with one or
// four job threads.
#include "host/gvars.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/records/player_rec.h"
#include "tests/support/test_args.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u32 LW = ZK_LEVEL_WORK;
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

} // namespace
