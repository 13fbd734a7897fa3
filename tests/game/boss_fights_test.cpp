// The bosses of zones 1 and 2 fought to the end with the whole frame step (the playable
// level's hero and data moved into each boss arena): zone 2's under the boss pilot alone, zone
// 1's with the pilot and a placed lift onto the claw (the kit hero's jump tops out below the
// claw's top), each until act_done within a frame budget, five hits counted; the per-frame
// hashes equal over two runs and with one or four job threads.
#include "host/gvars.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/records/player_rec.h"
#include "tests/support/test_args.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u32 P = ZK_PLAYER;
constexpr u32 LW = ZK_LEVEL_WORK;
constexpr u32 BUDGET = 6000;

struct fight {
    std::vector<u64> hashes;
    u32 frames = 0, hits = 0;
};

s16 hits_left(u16 level) {
    return mem_rs16(LW + (level == 3 ? 0x3C : 60));
}

// Zone 1's lift: once the pilot has jumped beside the touchable claw, the hero is put 12
// units above its top, still falling, so that he comes down on it.
void lift(void) {
    const s16 h = mem_rs16(LW + 0x02);
    const s32 dx = mem_rs16(LW + 0x00) - mem_rs16(P + PLAYER_REC_X);
    const s32 dy = mem_rs16(LW + 0x04) - mem_rs16(P + PLAYER_REC_Y);
    if (mem_r16(LW + 0x38) != 0 || mem_r16(P + PLAYER_REC_GROUND) != 0) return;
    if (mem_rs32(P + PLAYER_REC_VZ) < 0 || dx * dx + dy * dy > 40 * 40) return;
    if (mem_rs16(P + PLAYER_REC_Z) >= h + 8) return;
    mem_w32(P + PLAYER_REC_Z, static_cast<u32>(static_cast<u16>(h + 12)) << 16);
    mem_w32(P + PLAYER_REC_X, static_cast<u32>(static_cast<u16>(mem_rs16(LW + 0x00))) << 16);
    mem_w32(P + PLAYER_REC_Y, static_cast<u32>(static_cast<u16>(mem_rs16(LW + 0x04))) << 16);
}

fight run(u16 level) {
    fight out;
    zk_boss_fight(level);
    s16 hits = hits_left(level);
    for (u32 f = 0; f < BUDGET && gv_rd(GV_act_done) == 0; f++) {
        if (level == 3) lift();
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
