// The bosses of zones 1 and 2 fought to the end with the whole frame step (the playable
// level's hero and data moved into each boss arena), each under the boss pilot alone (zone 1's
// arena floor jumps high enough to come down on the claw) until act_done within a frame budget,
// five hits counted; the per-frame hashes equal over two runs and with one or four job threads.
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/platform.h"
#include "tests/support/test_args.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u32 LW = GT_level_work.addr;
constexpr u32 BUDGET = 6000;

struct fight {
    std::vector<u64> hashes;
    u32 frames = 0, hits = 0;
};

s16 hits_left(u16 level) {
    return mem_rs16(LW + (level == 3 ? 0x3C : 60));
}

fight run(u16 level) {
    fight out;
    zk_boss_fight(level);
    s16 hits = hits_left(level);
    for (u32 f = 0; f < BUDGET && gv_rd(GV_act_done) == 0; f++) {
        wk_play_frame(zk_boss_pilot());
        out.hashes.push_back(zk_hash());
        if (hits_left(level) < hits) out.hits++;
        hits = hits_left(level);
        out.frames = f + 1;
    }
    return out;
}

class BossFights : public ::testing::TestWithParam<u16> {};

TEST_P(BossFights, FoughtToTheEndTheSameOnEveryRun) {
    const u16 level = GetParam();
    const fight a = run(level);
    EXPECT_EQ(gv_rd(GV_act_done), 1) << "after " << a.frames << " frames, " << a.hits << " hits";
    EXPECT_EQ(a.hits, 5u);
    EXPECT_LT(a.frames, BUDGET);
    EXPECT_GT(a.frames, 240u); // five hits and the 240 defeat frames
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

INSTANTIATE_TEST_SUITE_P(Zones1And2, BossFights, ::testing::Values(3, 8));

} // namespace
