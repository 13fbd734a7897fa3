// The final boss's step 8 in the kit's arena: the drop from 2560 to 800, the parts' states
// switched on their schedule, the slide ending on equality, the parts riding at the body; the
// reaction's signals only on frames that move the boss; the step's end back at step 0's start.
#include "game/runtime/port_calls.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/lastbout_work.h"
#include "game/records/player_rec.h"
#include "host/regs.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr u32 LW = GT_level_work.addr;

u32 signal(u32 k) {
    return mem_r32(gt_at(GT_sprscript_signals, k));
}

class LastboutStep8 : public ::testing::Test {
  protected:
    u32 frame_ = 0;
    // As step 6's end leaves the boss; the hero out of reach.
    void SetUp() override { zk_lastbout_step_arena(8, 1824, 2560, 2048, 2200, 1800); }
    void TearDown() override { port_calls_reset_for_test(); }
    void frame() { zk_lastbout_step_frame(frame_); }
};

TEST_F(LastboutStep8, DropThenThePartsScheduleAndTheSlide) {
    u32 n = 0, landing = 0;
    while (zk_lw(LASTBOUT_PHASE) == 0 && n < 400) {
        frame();
        n++;
        if (zk_sound() == 0xC9) landing = n;
        if (zk_lw(LASTBOUT_PHASE) == 0) {
            ASSERT_EQ(zk_lws(LASTBOUT_Z), 2560 - 8 * static_cast<s32>(n));
        }
    }
    EXPECT_EQ(n, 220u);
    EXPECT_EQ(landing, 220u);
    EXPECT_EQ(zk_lws(LASTBOUT_Z), 800);
    EXPECT_EQ(zk_lws(LASTBOUT_TIMER), 60);
    // A whole cycle: the frames on which each part's state changed, and the slide's reach.
    std::vector<std::pair<u32, u16>> gun, part;
    u16 gun_was = mem_r16(zk_slot(29, 30)), part_was = mem_r16(zk_slot(10, 30));
    s16 far = 0;
    u32 f = 0, back_at = 0;
    bool slid = false;
    for (; f < 2000; f++) {
        const u16 p = zk_lw(LASTBOUT_PHASE);
        frame();
        if (mem_r16(zk_slot(29, 30)) != gun_was)
            gun.push_back({f, gun_was = mem_r16(zk_slot(29, 30))});
        if (mem_r16(zk_slot(10, 30)) != part_was)
            part.push_back({f, part_was = mem_r16(zk_slot(10, 30))});
        far = std::max(far, zk_lws(LASTBOUT_X));
        if (p == 48 || p == 52) slid = true;
        if (p == 52 && zk_lw(LASTBOUT_PHASE) == 56) back_at = f;
        if (slid && zk_lw(LASTBOUT_PHASE) == 4) break;
    }
    // Wait 60, then the gun part 6, 22, 6, 22, one switch every 151 frames (the switch and its
    // 150-frame wait); the top part 18 after the last wait, then the slide, then 34.
    ASSERT_EQ(gun.size(), 4u);
    EXPECT_EQ(gun[0], (std::pair<u32, u16>{60, 6}));
    EXPECT_EQ(gun[1], (std::pair<u32, u16>{211, 22}));
    EXPECT_EQ(gun[2], (std::pair<u32, u16>{362, 6}));
    EXPECT_EQ(gun[3], (std::pair<u32, u16>{513, 22}));
    ASSERT_EQ(part.size(), 2u);
    EXPECT_EQ(part[0], (std::pair<u32, u16>{664, 18}));
    // 20 frames' wait, 64 out to 1888 and 64 back to 1824, then 34 and a 60-frame wait.
    EXPECT_EQ(back_at, 664u + 20 + 64 + 64);
    EXPECT_EQ(part[1], (std::pair<u32, u16>{back_at + 1, 34}));
    EXPECT_EQ(far, 1888);
    EXPECT_EQ(zk_lws(LASTBOUT_X), 1824);
    EXPECT_EQ(zk_lws(LASTBOUT_TIMER), 60);
    // The parts ride at the body, 1.0 along X and Y; slot 10 51 above, slot 29 16 above.
    mem_w32(LW + LASTBOUT_X, 0x07208000u);
    mem_w32(LW + LASTBOUT_Z, 0x03200004u);
    mem_w32(LW + LASTBOUT_Y, 0x08000002u);
    frame();
    EXPECT_EQ(mem_r32(zk_slot(10, 6)), 0x07218000u);
    EXPECT_EQ(mem_r32(zk_slot(10, 10)), 0x03530004u);
    EXPECT_EQ(mem_r32(zk_slot(10, 14)), 0x08010002u);
    EXPECT_EQ(mem_r32(zk_slot(29, 6)), 0x07218000u);
    EXPECT_EQ(mem_r32(zk_slot(29, 10)), 0x03300004u);
    EXPECT_EQ(mem_r32(zk_slot(29, 14)), 0x08010002u);
    EXPECT_NE(mem_r16(zk_slot(29, 18)), 0u); // projected
    EXPECT_EQ(zk_lw(LASTBOUT_STOMPS_LEFT), 10u);
}

// A stomp at X 1830: the reaction drifts X to 1824, raising signal 3 and withdrawing 7 on the
// frames that move it only; the end puts the boss back at step 0's start, fractions cleared,
// and the parts follow it there on the same frame.
TEST_F(LastboutStep8, ReactionSignalsThenTheStepsEnd) {
    zk_lw_set(LASTBOUT_PHASE, 12);
    zk_lw_set(LASTBOUT_TIMER, 100);
    zk_lw_set(LASTBOUT_Z, 800);
    zk_lw_set(LASTBOUT_X, 1830);
    mem_w16(LW + LASTBOUT_X + 2, 0x1234);
    mem_w16(LW + LASTBOUT_Z + 2, 0x5678);
    mem_w16(LW + LASTBOUT_Y + 2, 0x9ABC);
    for (u32 k = 8; k <= 9; k++) {
        mem_w16(zk_slot(k, 22), 0x8123);
        mem_w16(zk_slot(k, 30), 40);
    }
    zk_stomp(1830, 840, 2048);
    frame();
    ASSERT_EQ(zk_lw(LASTBOUT_REACTION), 200u);
    zk_place(2200, 32, 1800, 1);
    for (u32 f = 1; f < 200; f++) {
        mem_w32(gt_at(GT_sprscript_signals, 3), 0xFFFFFFFFu);
        mem_w32(gt_at(GT_sprscript_signals, 7), 0xFFFFFFFFu);
        frame();
        const bool moved = f <= 6;
        ASSERT_EQ(zk_lws(LASTBOUT_X), moved ? 1830 - static_cast<s32>(f) : 1824) << f;
        ASSERT_EQ(signal(3), moved ? 1u : 0xFFFFFFFFu) << f;
        ASSERT_EQ(signal(7), moved ? 0u : 0xFFFFFFFFu) << f;
        ASSERT_EQ(zk_lw(LASTBOUT_PHASE), 12u) << f;
    }
    frame();
    EXPECT_EQ(zk_lw(LASTBOUT_STATE), 9u);
    EXPECT_EQ(zk_lw(LASTBOUT_FLOOR_A), 58u);
    EXPECT_EQ(signal(1), 1u);
    EXPECT_EQ(signal(5), 0u);
    for (u16 off : {0x407C, 0x417C, 0x4094, 0x4194}) EXPECT_EQ(mem_r16(zk_cell_addr(off)), 0x6500u);
    EXPECT_EQ(zk_lw(LASTBOUT_WALK), 600u);
    EXPECT_EQ(zk_sound(), 0xB8);
    for (u32 k = 8; k <= 9; k++) {
        EXPECT_EQ(mem_r16(zk_slot(k, 6)), 1u) << k;
        EXPECT_EQ(mem_r16(zk_slot(k, 30)), 0u) << k;
        EXPECT_EQ(mem_r16(zk_slot(k, 22)), 0x0123u) << k;
    }
    EXPECT_EQ(mem_r16(zk_slot(7, 22)), 0x640Cu);
    EXPECT_EQ(mem_r16(zk_slot(7, 36)), 4u);
    EXPECT_EQ(mem_r32(LW + LASTBOUT_X), 2368u << 16);
    EXPECT_EQ(mem_r32(LW + LASTBOUT_Z), 400u << 16);
    EXPECT_EQ(mem_r32(LW + LASTBOUT_Y), 2048u << 16);
    EXPECT_EQ(zk_lw(LASTBOUT_PHASE), 0u);
    EXPECT_EQ(zk_lw(LASTBOUT_TIMER), 0u);
    EXPECT_EQ(mem_rs16(zk_slot(10, 6)), 2369);
    EXPECT_EQ(mem_rs16(zk_slot(10, 10)), 451);
    EXPECT_EQ(mem_rs16(zk_slot(29, 14)), 2049);
    // An unknown phase moves like a reaction frame, with its signals.
    zk_lw_set(LASTBOUT_STATE, 8);
    zk_lw_set(LASTBOUT_PHASE, 10);
    zk_lw_set(LASTBOUT_X, 1825);
    mem_w32(gt_at(GT_sprscript_signals, 3), 0);
    frame();
    EXPECT_EQ(zk_lws(LASTBOUT_X), 1824);
    EXPECT_EQ(signal(3), 1u);
    mem_w32(gt_at(GT_sprscript_signals, 3), 0);
    frame();
    EXPECT_EQ(signal(3), 0u);
}

} // namespace
