// Zone 6's boss act run whole on the kit's arena through the per-level dispatch: eight stomps
// placed on the boss each time it comes down low over the running belt beat it and end the act,
// with the lanes bursting at the belt's end and the projectiles fired on the way; the per-frame
// hashes equal over two runs.
#include "game/core/port_calls.h"
#include "host/gvars.h"
#include "host/mem.h"
#include "host/records/obj_slot.h"
#include "host/records/player_rec.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u32 P = ZK_PLAYER;
constexpr u32 LW = ZK_LEVEL_WORK;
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
    EXPECT_EQ(gv_rd(GV_act_done), 1) << "after " << a.frames << " frames, " << a.stomps
                                     << " stomps";
    EXPECT_EQ(a.stomps, 8u);
    EXPECT_GT(a.lane_bursts, 0u);
    EXPECT_GT(a.shots, 0u);
    EXPECT_GT(a.frames, 240u);
    const fight b = run();
    EXPECT_EQ(a.hashes, b.hashes);
    port_calls_reset_for_test();
}

} // namespace
