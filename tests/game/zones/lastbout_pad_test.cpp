// The final fight won by the pad on the kit's road arena (its floor at the boss's height) with
// the whole frame step on the playable level's hero: the pilot stomps the boss once in each
// step through two cycles, walks on past every threshold, is never hurt and never times out,
// and the act ends by the boss's own defeat, in few changes of the pad; the per-frame hashes of
// two runs agree.
#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/lastbout_work.h"
#include "game/records/player_rec.h"
#include "tests/support/world_kit.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u32 P = GT_player_rec.addr;
constexpr u32 BUDGET = 8000;
constexpr u16 FLAT_JUMP = 0x5800; // the game kit's jump off flat floor (57 units high)

struct pad_fight {
    std::vector<u64> hashes;
    std::vector<u16> states;
    std::vector<u16> stomped_in; // the state of each stomp
    u32 frames = 0, hurt = 0, timed_out = 0, walks_past = 0, changes = 0;
    s16 left_after = -1;
};

pad_fight run(void) {
    pad_fight out;
    wk_playable();
    mem_fill(ZK_AREA, 0, ZK_AREA_END - ZK_AREA);
    zk_lastbout_road_image(false);
    mem_w16(gv_rd(GV_slope_push_ptr) + 4, FLAT_JUMP);
    const s16 floor = ZK_LASTBOUT_ROAD_FLOOR * 8;
    zk_rest_at(2368, floor, 1800);
    zk_camera_over(2368, 1800, floor);
    zk_camera_free();
    zk_lastbout_pad pilot;
    s16 left = zk_lws(LASTBOUT_STOMPS_LEFT);
    u8 last = 0xFF;
    for (u32 f = 0; f < BUDGET && gv_rd(GV_act_done) == 0; f++) {
        const u16 hurt = mem_r16(P + PLAYER_REC_HURT);
        const bool fighting = zk_lw(LASTBOUT_DEFEAT) == 0;
        const u8 pad = zk_lastbout_pilot(pilot);
        out.changes += pad != last;
        last = pad;
        wk_play_frame(pad);
        const u16 state = zk_lw(LASTBOUT_STATE);
        if (out.states.empty() || out.states.back() != state) {
            // A walk on ended by his passing its threshold.
            if (!out.states.empty() && (out.states.back() & 1)) out.walks_past++;
            out.states.push_back(state);
        }
        if (zk_lws(LASTBOUT_STOMPS_LEFT) == left - 1) out.stomped_in.push_back(state);
        left = zk_lws(LASTBOUT_STOMPS_LEFT);
        if (fighting && hurt == 0 && mem_r16(P + PLAYER_REC_HURT) != 0) out.hurt++;
        if (zk_lw(LASTBOUT_TIMEOUT) != 0) out.timed_out++;
        out.hashes.push_back(zk_hash_wide());
        out.frames = f + 1;
    }
    out.left_after = zk_lws(LASTBOUT_STOMPS_LEFT);
    port_calls_reset_for_test();
    return out;
}

TEST(LastboutPad, TheFightWonByThePadThroughTheBosssOwnDefeat) {
    const pad_fight a = run();
    EXPECT_EQ(gv_rd(GV_act_done), 1) << "after " << a.frames << " frames";
    EXPECT_EQ(a.left_after, 0);
    EXPECT_EQ(a.stomped_in, (std::vector<u16>{0, 2, 4, 6, 8, 0, 2, 4, 6, 8}));
    EXPECT_EQ(a.states,
              (std::vector<u16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(a.walks_past, 9u);
    EXPECT_EQ(a.hurt, 0u);
    EXPECT_EQ(a.timed_out, 0u);
    // Ten stomps, nine reactions of 200 frames and the defeat's 360: no fewer; and no slower
    // than the boss's first chance in each step, with the walks on, allows.
    EXPECT_GT(a.frames, 10u + 9u * 200u + 360u);
    EXPECT_LT(a.frames, 4600u);
    // The pad changes seldom: the whole road's replay takes at most 4096 changes of its input.
    EXPECT_LT(a.changes, 300u);
    EXPECT_EQ(run().hashes, a.hashes);
}

} // namespace
