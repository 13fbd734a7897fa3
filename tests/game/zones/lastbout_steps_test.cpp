// The final boss's steps 0 and 2 in the kit's arena: step 0's timeline (the rise, the spread,
// the aim, the volleys with every shot, the drift and fold, the loop), the hands lining up at
// their clamps, a stomp freezing a volley; step 2's swoops against the kit's sine table, the
// three launches with their chains, each chain against the trail's slow reference, the slides at
// both spots, the loop, and a stomp parking the chain; each step's end.
#include "game/runtime/port_calls.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/lastbout_work.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"
#include "tests/support/trail_ref.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr u32 P = GT_player_rec.addr;
constexpr u32 LW = GT_level_work.addr;
constexpr u32 TRAIL = LW + LASTBOUT_TRAIL;

bool attr_bit(u32 k, u16 bit) {
    return (mem_r16(zk_slot(k, 22)) & bit) != 0;
}

// A shot as spawned: its place and its speeds.
struct shot {
    s16 x, z, y;
    u32 t; // the phase timer of the frame that fired it
};
// The shots live now: the sprite objects with the shot's attribute word.
std::vector<u32> live_shots(void) {
    std::vector<u32> out;
    for (u32 i = 0; i < SPROBJ_COUNT; i++) {
        const u32 s = gt_at(GT_sprobj, i);
        if (mem_r16(s + SPROBJ_X) != 0 && mem_r16(s + SPROBJ_ATTR) == 0x46E0) out.push_back(s);
    }
    return out;
}

class LastboutSteps : public ::testing::Test {
  protected:
    u32 frame_ = 0;
    void SetUp() override {
        zk_reset();
        zk_lastbout_arena(4);
        mem_w32(gt_at(GT_sprobj_template_ptrs, 16), ZK_TEMPLATE);
        // Out of reach and off every hand's line.
        zk_place(2000, 32, 1800, 1);
        reg_set_l(0x060A8070u, P);
    }
    void TearDown() override { port_calls_reset_for_test(); }
    void frame() { zk_lastbout_step_frame(frame_); }
    // Frames while the phase word stays p (at most 2000); the frames run.
    u32 run_phase(u16 p) { return zk_lastbout_run_phase(p, frame_, 2000); }
};

TEST_F(LastboutSteps, Step0Timeline) {
    // The rise: 400 frames from 400, the hum on fifth frames from 544 on.
    u32 hums = 0, first_hum_z = 0;
    u32 n = 0;
    while (zk_lw(LASTBOUT_PHASE) == 0 && n < 1000) {
        frame();
        n++;
        if (zk_sound() == 0xC6) {
            hums++;
            if (!first_hum_z) first_hum_z = zk_lw(LASTBOUT_Z);
            EXPECT_EQ(frame_ % 5, 0u); // the frame's divider read 0
        }
    }
    EXPECT_EQ(n, 400u);
    EXPECT_EQ(zk_lws(LASTBOUT_Z), 800);
    EXPECT_GE(first_hum_z, 544u);
    EXPECT_LT(first_hum_z, 549u);
    EXPECT_EQ(hums, 52u); // fifth frames with the height 544 .. 800 after the rise's step
    for (u32 k = 7; k <= 9; k++) EXPECT_TRUE(attr_bit(k, 0x8000)) << k;
    EXPECT_EQ(run_phase(4), 60u);
    EXPECT_EQ(run_phase(8), 28u);
    EXPECT_EQ(zk_lws(LASTBOUT_HANDS_X), 44);
    EXPECT_EQ(run_phase(12), 1u);
    EXPECT_EQ(zk_sound(), 0x9D);
    // The hands drift toward the hero's line and stop at their clamps.
    EXPECT_EQ(run_phase(16), 180u);
    EXPECT_EQ(zk_lws(LASTBOUT_HAND_A_Y), -80);
    EXPECT_EQ(zk_lws(LASTBOUT_HAND_B_Y), 16);

    // The volley: 192 frames, 30 shots.
    std::vector<shot> shots;
    u32 volley_frames = 0;
    while (zk_lw(LASTBOUT_PHASE) == 20 && volley_frames < 400) {
        const s16 t = zk_lws(LASTBOUT_TIMER);
        const std::vector<u32> before = live_shots();
        frame();
        volley_frames++;
        const std::vector<u32> now = live_shots();
        ASSERT_LE(now.size(), before.size() + 1);
        for (u32 a : now) {
            if (std::find(before.begin(), before.end(), a) != before.end()) continue;
            shots.push_back({mem_rs16(a + SPROBJ_X), mem_rs16(a + SPROBJ_Z), mem_rs16(a + SPROBJ_Y),
                             static_cast<u32>(t)});
            EXPECT_EQ(mem_r32(a + SPROBJ_VEL_X), 0x00038000u);
            EXPECT_EQ(mem_r32(a + SPROBJ_VEL_Z), 0u);
            EXPECT_EQ(mem_r32(a + SPROBJ_VEL_Y), 0u);
        }
    }
    EXPECT_EQ(volley_frames, 192u);
    ASSERT_EQ(shots.size(), 30u);
    // Hands: X 2368 + 44, Z 800, Y 2048 - 80 (A) and 2048 + 16 (B).
    for (const shot &s : shots) {
        SCOPED_TRACE(s.t);
        const u32 r = s.t & 63;
        EXPECT_EQ(s.t & 3, 0u);
        EXPECT_TRUE(r <= 16 || (r >= 32 && r <= 48));
        const s16 hand_y = r <= 16 ? 1968 : 2064;
        const s16 dy = s.t >= 128 ? 15 : s.t >= 64 ? 3 : -9;
        EXPECT_EQ(s.x, 2368 + 44 + 25);
        EXPECT_EQ(s.z, 802);
        EXPECT_EQ(s.y, hand_y + dy);
    }
    EXPECT_EQ(shots.front().t, 176u); // hand B first: t = 191 fires nothing
    EXPECT_EQ(shots.back().t, 0u);    // the last from hand A, the lowest row
    EXPECT_EQ(shots.back().y, 1968 - 9);

    EXPECT_EQ(run_phase(24), 1u);
    EXPECT_EQ(run_phase(28), 180u);
    EXPECT_EQ(run_phase(32), 192u);
    // The drift: X up to 2432, the hands folding home while X is at most 2431.
    EXPECT_EQ(run_phase(36), 64u);
    EXPECT_EQ(zk_lws(LASTBOUT_X), 2432);
    EXPECT_EQ(zk_lws(LASTBOUT_HAND_A_Y), -48);
    EXPECT_EQ(zk_lws(LASTBOUT_HAND_B_Y), 48);
    EXPECT_EQ(zk_lws(LASTBOUT_HANDS_X), 16);
    EXPECT_EQ(run_phase(40), 90u);
    EXPECT_EQ(run_phase(44), 72u);
    EXPECT_EQ(zk_lws(LASTBOUT_X), 2360);
    EXPECT_EQ(zk_lw(LASTBOUT_PHASE), 8u);
    // The hands follow the boss: X + the offset, the boss's height, Y + their offsets.
    EXPECT_EQ(mem_rs16(zk_slot(8, 6)), 2360 + 16);
    EXPECT_EQ(mem_rs16(zk_slot(8, 10)), 800);
    EXPECT_EQ(mem_rs16(zk_slot(8, 14)), 2048 - 48);
    EXPECT_EQ(mem_rs16(zk_slot(9, 14)), 2048 + 48);
    EXPECT_EQ(zk_lw(LASTBOUT_STOMPS_LEFT), 10u);
}

// One aiming frame from the hands' Y as placed the frame before, against the hero's Y.
TEST_F(LastboutSteps, HandsLineUpWithinTheirClamps) {
    struct line_case {
        const char *name;
        s16 a_rel, b_rel; // hand Y - hero Y
        s16 a, b;         // offsets before
        s16 want_a, want_b;
        bool ends;
    } cases[] = {
        {"A below, room", -5, 7, -17, 40, -16, 39, false},
        {"A below, at its clamp", -5, 7, -16, 40, -16, 39, false},
        {"A above, room", 5, 7, -79, 40, -80, 39, false},
        {"A above, at its clamp", 5, 7, -80, 40, -80, 39, false},
        {"B below, room", 5, -7, -60, 79, -61, 80, false},
        {"B below, at its clamp", 5, -7, -60, 80, -61, 80, false},
        {"B above, room", 5, 7, -60, 17, -61, 16, false},
        {"B above, at its clamp", 5, 7, -60, 16, -61, 16, false},
        {"A on the line", 0, 7, -60, 40, -60, 40, true},
        {"B on the line", 5, 0, -60, 40, -61, 40, true},
    };
    for (const line_case &c : cases) {
        SCOPED_TRACE(c.name);
        zk_lw_set(LASTBOUT_PHASE, 16);
        zk_lw_set(LASTBOUT_TIMER, 100);
        zk_lw_set(LASTBOUT_HAND_A_Y, static_cast<u16>(c.a));
        zk_lw_set(LASTBOUT_HAND_B_Y, static_cast<u16>(c.b));
        mem_w16(zk_slot(8, 14), static_cast<u16>(1800 + c.a_rel));
        mem_w16(zk_slot(9, 14), static_cast<u16>(1800 + c.b_rel));
        frame();
        EXPECT_EQ(zk_lws(LASTBOUT_HAND_A_Y), c.want_a);
        EXPECT_EQ(zk_lws(LASTBOUT_HAND_B_Y), c.want_b);
        EXPECT_EQ(zk_lw(LASTBOUT_PHASE), c.ends ? 20u : 16u);
        EXPECT_EQ(zk_lws(LASTBOUT_TIMER), c.ends ? 191 : 99);
        if (c.ends) {
            const size_t before = live_shots().size();
            frame(); // the volley's first frame, t = 191, fires nothing
            EXPECT_EQ(zk_lw(LASTBOUT_PHASE), 20u);
            EXPECT_EQ(zk_lws(LASTBOUT_TIMER), 190);
            EXPECT_EQ(live_shots().size(), before);
        }
    }
}

// A stomp during a volley: the reaction replaces the phases, phase and t stay; the step's end.
TEST_F(LastboutSteps, StompDuringAVolleyThenStep0Ends) {
    zk_lw_set(LASTBOUT_PHASE, 20);
    zk_lw_set(LASTBOUT_TIMER, 150);
    zk_lw_set(LASTBOUT_Z, 800);
    frame();
    zk_stomp(2368, 840, 2048);
    frame();
    ASSERT_EQ(zk_lw(LASTBOUT_REACTION), 200u);
    const s16 t = zk_lws(LASTBOUT_TIMER);
    zk_place(2000, 32, 1800, 1);
    const size_t shots = live_shots().size();
    for (u32 f = 1; f < 200; f++) {
        frame();
        ASSERT_EQ(zk_lw(LASTBOUT_PHASE), 20u) << f;
        ASSERT_EQ(zk_lws(LASTBOUT_TIMER), t) << f;
    }
    EXPECT_EQ(live_shots().size(), shots);
    frame();
    EXPECT_EQ(zk_lw(LASTBOUT_STATE), 1u);
    EXPECT_EQ(zk_lw(LASTBOUT_PHASE), 0u);
    EXPECT_EQ(zk_lw(LASTBOUT_TIMER), 0u);
    EXPECT_EQ(zk_lws(LASTBOUT_X), 2424);
    EXPECT_EQ(zk_lws(LASTBOUT_Z), 0);
    EXPECT_EQ(zk_lws(LASTBOUT_Y), 1632);
    EXPECT_EQ(mem_r16(zk_slot(10, 6)), 1u);
    EXPECT_EQ(mem_r16(zk_slot(10, 28)), 24u);
    EXPECT_EQ(mem_r16(zk_slot(10, 30)), 0u);
    for (u16 off : {0x379C, 0x379E, 0x3C9C, 0x3C9E}) EXPECT_EQ(mem_r16(zk_cell_addr(off)), 0x6500u);
    // The tail ran on the ending frame: the hands sit around the new place.
    EXPECT_EQ(mem_rs16(zk_slot(8, 6)), 2424 + zk_lws(LASTBOUT_HANDS_X));
    EXPECT_EQ(mem_rs16(zk_slot(8, 14)), 1632 + zk_lws(LASTBOUT_HAND_A_Y));
}

class LastboutStep2 : public LastboutSteps {
  protected:
    void SetUp() override {
        LastboutSteps::SetUp();
        // As step 0's end leaves the boss.
        zk_lw_set(LASTBOUT_STATE, 2);
        zk_lw_set(LASTBOUT_X, 2424);
        zk_lw_set(LASTBOUT_Z, 0);
        zk_lw_set(LASTBOUT_Y, 1632);
    }
    s16 sine(u32 byte_offset) { return mem_rs16(gv_rd(GV_sine_table_ptr) + byte_offset); }
};

TEST_F(LastboutStep2, SwoopsLaunchesAndSlidesOverACycle) {
    struct launch_seen {
        u32 frame;
        bool spot1;
        s16 x, y; // the head after its first frame
        u16 heading;
        s16 tx, tz, ty;
    };
    std::vector<launch_seen> launches;
    std::vector<u16> phases = {0};
    std::vector<bool> mirrored;
    s16 slide_x1 = 0, slide_y2 = 0;
    u32 fixed = 0, chasing = 0, runs_out = 0;
    for (u32 f = 0; f < 3000 && phases.size() < 26; f++) {
        const u16 p = zk_lw(LASTBOUT_PHASE);
        const s16 t = zk_lws(LASTBOUT_TIMER);
        const bool spot1 = zk_lws(LASTBOUT_Y) == 1632;
        const u16 chain_before = mem_r16(TRAIL + 28);
        frame();
        const s16 z = zk_lws(LASTBOUT_Z);
        const u16 chain_after = mem_r16(TRAIL + 28);
        if (p == 0 || p == 16 || p == 32) {
            EXPECT_EQ(z, (sine(1024 + static_cast<u32>(t)) >> 6) + 1280) << f;
            EXPECT_EQ(attr_bit(6, 0x8000), t + 4 <= 379) << f;
            EXPECT_EQ(attr_bit(7, 0x8000), t + 4 <= 379) << f;
            if (t == 0) {
                EXPECT_EQ(zk_sound(), 0xD0);
            }
        }
        if (p == 12 || p == 28 || p == 60) {
            EXPECT_EQ(z, (sine(1532 - static_cast<u32>(t)) >> 6) + 1280) << f;
            EXPECT_EQ(attr_bit(6, 0x8000), t + 4 > 132) << f;
            if (t == 0) {
                EXPECT_EQ(zk_sound(), 0x73);
            }
            if (t + 4 > 511)
                mirrored.push_back(attr_bit(6, 0x0800) && attr_bit(7, 0x0800) &&
                                   attr_bit(10, 0x0800));
        }
        if (p == 4 || p == 20 || p == 36) {
            EXPECT_EQ(zk_sound(), 0x4E);
            EXPECT_EQ(chain_after, 299u);
            EXPECT_EQ(reg_l(0x060A8088u) - GT_height_map.addr < 370u,
                      true); // the ring, as the trail left it
            launches.push_back({f, spot1, mem_rs16(TRAIL + 6), mem_rs16(TRAIL + 12),
                                mem_r16(TRAIL + 18), mem_rs16(TRAIL + 22), mem_rs16(TRAIL + 24),
                                mem_rs16(TRAIL + 26)});
        }
        if (p == 48 || p == 52) {
            if (spot1)
                slide_x1 = std::max(slide_x1, zk_lws(LASTBOUT_X));
            else
                slide_y2 = std::max(slide_y2, zk_lws(LASTBOUT_Y));
        }
        // The chain: 100 frames at its fixed target, 200 after the hero, then parked.
        if (chain_after >= 200) fixed++;
        if (chain_before >= 1 && chain_after < 200) {
            chasing++;
            EXPECT_EQ(mem_rs16(TRAIL + 22), 2000) << f;
            EXPECT_EQ(mem_rs16(TRAIL + 24), 32) << f;
            EXPECT_EQ(mem_rs16(TRAIL + 26), 1800) << f;
        }
        if (chain_before == 1) runs_out++;
        if (chain_before == 0 && p != 4 && p != 20 && p != 36) {
            EXPECT_EQ(mem_rs16(TRAIL + 6), 1) << f;
            EXPECT_EQ(mem_rs16(TRAIL + 10), 96) << f;
            EXPECT_EQ(mem_rs16(TRAIL + 12), 1) << f;
        }
        if (zk_lw(LASTBOUT_PHASE) != phases.back()) phases.push_back(zk_lw(LASTBOUT_PHASE));
        EXPECT_EQ(zk_lw(LASTBOUT_STOMPS_LEFT), 10u);
        EXPECT_EQ(zk_lw(LASTBOUT_DEFEAT), 0u);
    }
    const std::vector<u16> want = {0,  4,  8,  12, 16, 20, 24, 28, 32, 36, 40, 44, 48,
                                   52, 56, 60, 64, 32, 36, 40, 44, 48, 52, 56, 60, 64};
    EXPECT_EQ(phases, want);
    ASSERT_EQ(launches.size(), 4u);
    // Spot 1, spot 2, spot 1, then after the loop's swoop up spot 2: each spot's head goes off
    // along its heading (+X from spot 1, +Y from spot 2) toward its fixed target.
    const bool spots[4] = {true, false, true, false};
    for (u32 i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const launch_seen &l = launches[i];
        EXPECT_EQ(l.spot1, spots[i]);
        if (spots[i]) {
            EXPECT_NEAR(l.x, 2465, 1);
            EXPECT_NEAR(l.y, 1624, 1);
            EXPECT_NEAR(l.heading, 512, 79); // at most one turn step from its start
            EXPECT_EQ(l.tx, 2720);
            EXPECT_EQ(l.ty, 1624);
        } else {
            EXPECT_NEAR(l.x, 2584, 1);
            EXPECT_NEAR(l.y, 1505, 1);
            EXPECT_TRUE(l.heading <= 79 || l.heading >= 2048 - 79) << l.heading;
            EXPECT_EQ(l.tx, 2584);
            EXPECT_EQ(l.ty, 1760);
        }
        EXPECT_EQ(l.tz, 808);
        if (i) {
            EXPECT_GE(l.frame - launches[i - 1].frame, 316u);
        }
    }
    EXPECT_EQ(fixed, 4u * 100u);
    EXPECT_EQ(chasing, 4u * 200u);
    EXPECT_EQ(runs_out, 4u);
    // Mirror bits of slots 6, 7 and 10 per swoop up: spot 2, spot 1, spot 2, spot 1.
    EXPECT_EQ(mirrored, (std::vector<bool>{true, false, true, false}));
    // The slides: out to X 2496 at spot 1, to Y 1536 at spot 2 (still spot 2 there).
    EXPECT_EQ(slide_x1, 2496);
    EXPECT_EQ(slide_y2, 1536);
}

TEST_F(LastboutStep2, LaunchHeadsAndSlideAtSpot1) {
    // Launch at spot 1: the head's words and its fixed target.
    zk_lw_set(LASTBOUT_PHASE, 4);
    frame();
    EXPECT_EQ(mem_r16(TRAIL + 22), 2720u);
    // The first chain frame steered the head from 2464 toward +X.
    EXPECT_NEAR(mem_rs16(TRAIL + 6), 2465, 1);
    EXPECT_NEAR(mem_rs16(TRAIL + 12), 1624, 1);
    // The slide at spot 1: X out to 2496, back to 2424.
    zk_lw_set(LASTBOUT_PHASE, 48);
    zk_lw_set(LASTBOUT_Z, 800);
    EXPECT_EQ(run_phase(48), 72u);
    EXPECT_EQ(zk_lws(LASTBOUT_X), 2496);
    EXPECT_EQ(run_phase(52), 72u);
    EXPECT_EQ(zk_lws(LASTBOUT_X), 2424);
    EXPECT_FALSE(attr_bit(7, 0x8000));
    EXPECT_EQ(run_phase(56), 32u);
    EXPECT_EQ(zk_lws(LASTBOUT_Z), 768);
    zk_lw_set(LASTBOUT_PHASE, 64);
    frame();
    EXPECT_EQ(zk_lw(LASTBOUT_PHASE), 32u);
}

// A stomp in step 2: the chain parks on the next frame; the reaction moves toward the spot's
// anchor; the step's end leaves its words.
TEST_F(LastboutStep2, StompParksTheChainThenStep2Ends) {
    zk_lw_set(LASTBOUT_PHASE, 8);
    zk_lw_set(LASTBOUT_TIMER, 50);
    zk_lw_set(LASTBOUT_Z, 800);
    mem_w16(TRAIL + 28, 250);
    mem_w16(TRAIL + 6, 2500);
    mem_w16(zk_slot(10, 22), 0x0800);
    frame();
    zk_stomp(2424, 840, 1632);
    frame();
    ASSERT_EQ(zk_lw(LASTBOUT_REACTION), 200u);
    zk_place(2000, 32, 1800, 1);
    frame();
    EXPECT_EQ(mem_r16(TRAIL + 28), 0u);
    EXPECT_EQ(mem_rs16(TRAIL + 6), 1);   // parked
    EXPECT_EQ(zk_lws(LASTBOUT_X), 2424); // at spot 1's anchor already
    for (u32 f = 2; f <= 200; f++) frame();
    EXPECT_EQ(zk_lw(LASTBOUT_STATE), 3u);
    EXPECT_EQ(zk_lw(LASTBOUT_FLOOR_B), 58u);
    EXPECT_EQ(mem_r32(gt_at(GT_sprscript_signals, 2)), 1u);
    EXPECT_EQ(mem_r32(gt_at(GT_sprscript_signals, 6)), 0u);
    for (u16 off : {0x3192, 0x3292, 0x3198, 0x3298}) EXPECT_EQ(mem_r16(zk_cell_addr(off)), 0x6500u);
    EXPECT_EQ(zk_lw(LASTBOUT_WALK), 600u);
    EXPECT_EQ(mem_r16(zk_slot(8, 6)), 1u);
    EXPECT_EQ(mem_r16(zk_slot(9, 6)), 1u);
    EXPECT_EQ(zk_lw(LASTBOUT_HANDS_BEHIND), 0u);
    for (u32 k = 6; k <= 9; k++) EXPECT_FALSE(attr_bit(k, 0x8000)) << k;
    EXPECT_TRUE(attr_bit(6, 0x0800));
    EXPECT_TRUE(attr_bit(7, 0x0800));
    for (u32 k = 8; k <= 10; k++) EXPECT_FALSE(attr_bit(k, 0x0800)) << k;
    EXPECT_EQ(mem_r16(zk_slot(8, 30)), 58u);
    EXPECT_EQ(mem_r16(zk_slot(9, 30)), 38u);
    // Slot 10 beside the body by its own (now clear) mirror bit: X + 18, Y - 16, Z + 24.
    EXPECT_EQ(mem_rs16(zk_slot(10, 6)), 2424 + 18);
    EXPECT_EQ(mem_rs16(zk_slot(10, 14)), 1632 - 16);
    EXPECT_EQ(mem_rs16(zk_slot(10, 10)), zk_lws(LASTBOUT_Z) + 24);
}

// A chain from its launch to its parking, at each spot, against the trail's slow reference: the
// launch frame writes the spot's head, heading and fixed target (the fractions stay), the first
// 100 of its 300 frames fly at that target, the 200 after chase the wandering hero's words; every
// frame the record, the ring and the nine segments from slot 11; then the head parks and is laid
// without steering.
TEST_F(LastboutStep2, ChainFollowsTheTrailReference) {
    struct spot {
        s16 x, y;       // the boss
        s16 hx, hz, hy; // the head's start
        u16 heading;
        s16 tx, tz, ty; // the fixed target
    };
    const spot spots[] = {{2424, 1632, 2464, 808, 1624, 512, 2720, 808, 1624},
                          {2592, 1464, 2584, 808, 1504, 0, 2584, 808, 1760}};
    for (const spot &c : spots) {
        SCOPED_TRACE(c.y);
        SetUp();
        zk_lw_set(LASTBOUT_X, static_cast<u16>(c.x));
        zk_lw_set(LASTBOUT_Y, static_cast<u16>(c.y));
        zk_lw_set(LASTBOUT_Z, 800);
        zk_lw_set(LASTBOUT_PHASE, 4);
        ref_tables();
        ref_state s = ref_read(TRAIL);
        s.x = static_cast<u32>(static_cast<u16>(c.hx)) << 16 | (s.x & 0xFFFFu);
        s.z = c.hz;
        s.y = static_cast<u32>(static_cast<u16>(c.hy)) << 16 | (s.y & 0xFFFFu);
        s.heading = c.heading;
        s.tx = c.tx;
        s.tz = c.tz;
        s.ty = c.ty;
        std::vector<ref_segment> segs;
        u32 chased = 0;
        for (u32 f = 1; f <= 300; f++) {
            SCOPED_TRACE(testing::Message() << "chain frame " << f);
            if (f > 1)
                zk_place(static_cast<s16>(2000 + 2 * f), static_cast<s16>(32 + (f & 15)),
                         static_cast<s16>(1800 - f), 1);
            if (300 - f <= 199) {
                s.tx = mem_rs16(P + PLAYER_REC_X);
                s.tz = mem_rs16(P + PLAYER_REC_Z);
                s.ty = mem_rs16(P + PLAYER_REC_Y);
                chased++;
            }
            const u8 random = mem_r8(gv_rd(GV_random_cursor) + 1);
            ref_steer(s, random, 8, zk_slot(11), segs);
            frame();
            ASSERT_EQ(mem_r16(TRAIL + 28), 300 - f);
            ASSERT_EQ(segs.size(), 9u);
            ASSERT_TRUE(ref_matches(TRAIL, s, zk_slot(11), segs));
        }
        EXPECT_EQ(chased, 200u);
        s.x = 1u << 16 | (s.x & 0xFFFFu);
        s.z = 96;
        s.y = 1u << 16 | (s.y & 0xFFFFu);
        ref_lay(s, 8, zk_slot(11), segs);
        frame();
        EXPECT_EQ(mem_r16(TRAIL + 28), 0);
        EXPECT_TRUE(ref_matches(TRAIL, s, zk_slot(11), segs));
        EXPECT_NE(zk_lw(LASTBOUT_PHASE), 4u) << "no second launch within the chain's frames";
    }
}

// The fight on the built steps runs the same twice, with the volleys and chains in its hashes.
TEST_F(LastboutSteps, StepsRunTheSameTwice) {
    auto run = [&] {
        SetUp();
        frame_ = 0;
        std::vector<u64> h;
        for (u32 f = 0; f < 1100; f++) {
            frame();
            if (f % 10 == 0) h.push_back(zk_hash_wide());
        }
        EXPECT_EQ(zk_lw(LASTBOUT_PHASE), 32u); // well into step 0's second volley
        EXPECT_GT(live_shots().size(), 30u);
        return h;
    };
    const std::vector<u64> a = run(), b = run();
    EXPECT_EQ(a, b);
    EXPECT_NE(a[60], a[100]); // the volleys show in the hashes
}

} // namespace
