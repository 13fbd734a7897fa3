// The whole final fight on the built steps in the kit's arena: two cycles of steps 0 to 8, each
// step stomped at a phase deep into its attacks, nine walks through the gates, the defeat and
// the act's end; the per-frame hashes of two runs agree.
#include "game/runtime/port_calls.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/lastbout_work.h"
#include "game/records/player_rec.h"
#include "host/regs.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

constexpr u32 LW = GT_level_work.addr;
constexpr s16 NEUTRAL_X = 2368, NEUTRAL_Y = 1800;

struct fight_run {
    std::vector<u64> hashes;
    std::vector<u16> states;
    std::vector<std::pair<u16, u16>> stomped; // state and phase of each stomp
    u32 after_last = 0, bounces = 0, bombs_exploded = 0, hand_frames = 0;
    bool reached_all = true;
};

fight_run fight(void) {
    fight_run r;
    zk_reset();
    zk_lastbout_arena(4);
    zk_lastbout_late({{600, 8, -40, 20 * 52}, {640, -20, 30, 21 * 52}, {700, 40, 10, 22 * 52}});
    for (u32 k = 20; k <= 24; k++) mem_w16(gt_at(GT_obj_slot, k) + 6, 16);
    zk_place(NEUTRAL_X, 32, NEUTRAL_Y, 1);
    mem_w16(GT_camera_rec.addr + 2, 1000); // the hands' frames in view
    zk_trace_start();
    u32 f = 0;
    auto step = [&] {
        gv_wr(GV_extra_sprites_len, 0);
        u32 busy = 0;
        for (u32 k = 20; k <= 24; k++) busy |= (mem_r16(gt_at(GT_obj_slot, k) + 6) != 16) << k;
        zk_lastbout_frame(f++);
        r.hashes.push_back(zk_hash_wide());
        if (gv_rd(GV_extra_sprites_len) != 0 && mem_r16(LW + LASTBOUT_STATE) == 4) r.hand_frames++;
        for (u32 k = 20; k <= 24; k++)
            if ((busy >> k & 1) && mem_r16(gt_at(GT_obj_slot, k) + 6) == 16) r.bombs_exploded++;
        const u16 s = mem_r16(LW + LASTBOUT_STATE);
        if (r.states.empty() || r.states.back() != s) r.states.push_back(s);
    };
    // Where each step is stomped: the volley, the wait at a swoop's bottom, the body's wait on
    // the floor, the wait after the fall, the wait after the first switch of the gun part.
    const u16 stomp_phase[5] = {20, 8, 88, 12, 12};
    const std::pair<s16, s16> through[5] = {{NEUTRAL_X, 1700},
                                            {2300, NEUTRAL_Y},
                                            {1900, NEUTRAL_Y},
                                            {NEUTRAL_X, 1990},
                                            {2450, NEUTRAL_Y}};
    for (u32 stomp = 0; stomp < 10; stomp++) {
        const u16 state = mem_r16(LW + LASTBOUT_STATE);
        const u16 want = stomp_phase[state / 2];
        for (u32 n = 0; n < 5000 && mem_r16(LW + LASTBOUT_PHASE) != want; n++) step();
        if (mem_r16(LW + LASTBOUT_PHASE) != want) r.reached_all = false;
        // The step runs its phase first, then the check: land on the boss as it will be.
        step();
        const s16 bx = mem_rs16(LW + LASTBOUT_X), bz = mem_rs16(LW + LASTBOUT_Z);
        const s16 by = mem_rs16(LW + LASTBOUT_Y);
        zk_stomp(bx, static_cast<s16>(bz + 40), by);
        r.stomped.push_back({state, mem_r16(LW + LASTBOUT_PHASE)});
        step();
        zk_place(NEUTRAL_X, 32, NEUTRAL_Y, 1);
        if (stomp == 9) break;
        for (u32 n = 0; n < 250 && mem_r16(LW + LASTBOUT_STATE) == state; n++) step();
        for (u32 n = 0; n < 30; n++) step(); // waiting at the gate
        const auto [x, y] = through[stomp % 5];
        zk_place(x, 32, y, 1);
        step();
        zk_place(NEUTRAL_X, 32, NEUTRAL_Y, 1);
        for (u32 n = 0; n < 5; n++) step();
    }
    while (gv_rd(GV_act_done) == 0 && r.after_last < 1000) {
        step();
        r.after_last++;
    }
    r.bounces = static_cast<u32>(zk_trace_of("port_homing_boss_bounce").size());
    zk_trace_stop();
    return r;
}

TEST(LastboutFight, TwoCyclesOfTheBuiltStepsToTheActsEnd) {
    const fight_run a = fight();
    EXPECT_TRUE(a.reached_all);
    EXPECT_EQ(a.bounces, 10u);
    EXPECT_EQ(a.states,
              (std::vector<u16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    const std::vector<std::pair<u16, u16>> want = {{0, 20}, {2, 8}, {4, 88}, {6, 12}, {8, 12},
                                                   {0, 20}, {2, 8}, {4, 88}, {6, 12}, {8, 12}};
    EXPECT_EQ(a.stomped, want);
    EXPECT_EQ(a.after_last, 360u);
    EXPECT_EQ(gv_rd(GV_act_done), 1);
    EXPECT_EQ(mem_r16(LW + LASTBOUT_STOMPS_LEFT), 0u);
    // Every gate opened by its step was closed again behind the hero.
    for (u16 off : {0x379C, 0x3192, 0x317A, 0x3C72, 0x407C, 0x4194})
        EXPECT_EQ(mem_r16(zk_cell_addr(off)), 0x8500u) << off;
    // The steps' own work showed: the hands' frames in step 4, bombs dropped and exploded.
    EXPECT_GT(a.hand_frames, 0u);
    EXPECT_GE(a.bombs_exploded, 3u);
    const fight_run b = fight();
    EXPECT_EQ(a.hashes, b.hashes);
    EXPECT_EQ(a.states, b.states);
    port_calls_reset_for_test();
}

} // namespace
