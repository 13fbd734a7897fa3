// The final boss's step 4 in the kit's arena: the lift-off against the kit's sine table with
// the hands left behind from t 768, three track-slam-lift rounds, the regroup that ends only on
// a still frame, the lower, the sweep, the body's fall, shuffle and sink back to phase 0; which
// hand tracks and its clamps; the hands' large frames shown only while the tested Y is 1568 or
// more; the stomp's reaction and the step's end.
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
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr u32 P = GT_player_rec.addr;
constexpr u32 LW = GT_level_work.addr;
constexpr u32 PIECES = ZK_LASTBOUT_HAND_A_PIECES + ZK_LASTBOUT_HAND_B_PIECES;

bool attr_bit(u32 k, u16 bit) {
    return (mem_r16(zk_slot(k, 22)) & bit) != 0;
}
s16 hand(u32 k, u32 f) {
    return mem_rs16(zk_slot(k, f));
}

class LastboutStep4 : public ::testing::Test {
  protected:
    u32 frame_ = 0;
    // As step 2's end leaves the boss; the hero out of reach, left of X 2207.
    void SetUp() override { zk_lastbout_step_arena(4, 2424, 800, 1464, 2000, 1800); }
    void TearDown() override { port_calls_reset_for_test(); }
    void frame() { zk_lastbout_step_frame(frame_); }
    u32 run_phase(u16 p) { return zk_lastbout_run_phase(p, frame_); }
    s16 sine(u32 byte_offset) { return zk_lastbout_sine(byte_offset); }
};

TEST_F(LastboutStep4, LiftOffLeavesTheHandsBehindFromT768) {
    u32 n = 0;
    s16 hands_z_left = 0;
    while (zk_lw(LASTBOUT_PHASE) == 0 && n < 1000) {
        const s16 t = zk_lws(LASTBOUT_TIMER);
        frame();
        n++;
        SCOPED_TRACE(t);
        const s16 want = t <= 511   ? sine(static_cast<u32>(t)) + 336
                         : t <= 767 ? 848
                                    : 1360 - sine(static_cast<u32>(t) - 256);
        ASSERT_EQ(zk_lws(LASTBOUT_Z), want);
        EXPECT_EQ(zk_lws(LASTBOUT_X), 2208);
        EXPECT_EQ(zk_lws(LASTBOUT_Y), 1528);
        EXPECT_EQ(zk_sound() == 0xD0, t == 128);
        EXPECT_EQ(zk_sound() == 0xB6, t == 768);
        if (t < 768) {
            EXPECT_EQ(zk_lw(LASTBOUT_HANDS_BEHIND), 0u);
            EXPECT_EQ(mem_r32(zk_slot(8, 6)), mem_r32(LW + LASTBOUT_X) - (4u << 16));
            EXPECT_EQ(mem_r32(zk_slot(9, 6)), mem_r32(LW + LASTBOUT_X) + (3u << 16));
            EXPECT_EQ(hand(8, 10), want + 16);
            EXPECT_EQ(hand(9, 14), 1528);
            hands_z_left = static_cast<s16>(want + 16);
        } else {
            EXPECT_EQ(zk_lw(LASTBOUT_HANDS_BEHIND), 0xFF00u);
            EXPECT_EQ(hand(8, 10), hands_z_left);
            EXPECT_EQ(hand(9, 10), hands_z_left);
        }
        if (t == 768) {
            EXPECT_EQ(mem_r16(zk_slot(8, 30)), 18u);
            EXPECT_EQ(mem_r16(zk_slot(9, 30)), 6u);
            EXPECT_TRUE(attr_bit(8, 0x8000));
            EXPECT_TRUE(attr_bit(9, 0x8000));
        }
    }
    EXPECT_EQ(n, 320u);
    EXPECT_EQ(hands_z_left, 864);
    EXPECT_EQ(zk_lw(LASTBOUT_TIMER), 0u);
    EXPECT_EQ(zk_lw(LASTBOUT_PHASE), 4u);
}

TEST_F(LastboutStep4, RoundsRegroupSweepAndTheBodysReturn) {
    run_phase(0);
    // Forward: both hands on to Y 1600.
    EXPECT_EQ(run_phase(4), 72u);
    EXPECT_EQ(hand(8, 14), 1600);
    EXPECT_EQ(hand(9, 14), 1600);
    EXPECT_EQ(zk_sound(), 0x9D);
    EXPECT_EQ(zk_lws(LASTBOUT_TIMER), 240);
    // Three rounds with hand A (the hero left of 2207): track 240, slam 16 to 800 with 0x5F on
    // its last frame, wait 50, lift 64 to 864, pause 30.
    for (u16 base : {8, 28, 48}) {
        SCOPED_TRACE(base);
        u32 track_sound = 0, n = 0;
        while (zk_lw(LASTBOUT_PHASE) == base && n < 400) {
            frame();
            n++;
            if (zk_sound() == 0x53) track_sound = n;
        }
        EXPECT_EQ(n, 240u);
        EXPECT_EQ(track_sound, 120u);
        EXPECT_EQ(zk_lw(LASTBOUT_HAND_SIDE), 0u);
        EXPECT_EQ(hand(8, 14), 1800); // Y first: 200 steps
        EXPECT_EQ(hand(8, 6), 2000);  // and X on each frame: 204 steps
        EXPECT_EQ(run_phase(static_cast<u16>(base + 4)), 16u);
        EXPECT_EQ(hand(8, 10), 800);
        EXPECT_EQ(zk_sound(), 0x5F);
        EXPECT_EQ(hand(9, 10), 864); // the other hand stays up
        EXPECT_EQ(run_phase(static_cast<u16>(base + 8)), 50u);
        EXPECT_EQ(run_phase(static_cast<u16>(base + 12)), 64u);
        EXPECT_EQ(hand(8, 10), 864);
        EXPECT_EQ(run_phase(static_cast<u16>(base + 16)), 30u);
        EXPECT_EQ(zk_sound(), 0x9D);
    }
    // The regroup: one unit a frame each, over on the first frame nothing moved.
    const s32 far = std::max({std::abs(hand(8, 14) - 1584), std::abs(hand(9, 14) - 1616),
                              std::abs(hand(8, 6) - 2320), std::abs(hand(9, 6) - 2096)});
    EXPECT_EQ(run_phase(68), static_cast<u32>(far + 1));
    EXPECT_EQ(hand(8, 14), 1584);
    EXPECT_EQ(hand(9, 14), 1616);
    EXPECT_EQ(hand(8, 6), 2320);
    EXPECT_EQ(hand(9, 6), 2096);
    // Lower: from 864 to 800 in 32 frames; the sweep's looks.
    EXPECT_EQ(run_phase(72), 32u);
    EXPECT_EQ(hand(8, 10), 800);
    EXPECT_EQ(hand(9, 10), 800);
    EXPECT_EQ(mem_r16(zk_slot(8, 30)), 44u);
    EXPECT_EQ(mem_r16(zk_slot(9, 30)), 24u);
    EXPECT_EQ(run_phase(76), 40u);
    // The sweep: hand B from 2102 in steps of 6 to 2660, 94 frames.
    frame();
    EXPECT_EQ(zk_sound(), 0xB6);
    EXPECT_EQ(hand(9, 6), 2102);
    EXPECT_EQ(run_phase(80), 93u);
    EXPECT_EQ(hand(9, 6), 2660);
    EXPECT_EQ(hand(8, 6), 2320 - 6 * 94);
    // The body comes down to 800, waits, shuffles out to 1600 and back, sinks to 288.
    const s16 top = zk_lws(LASTBOUT_Z);
    EXPECT_EQ(run_phase(84), static_cast<u32>((top - 800 + 7) / 8));
    EXPECT_EQ(zk_lws(LASTBOUT_Z), 800);
    EXPECT_EQ(zk_sound(), 0x5F);
    EXPECT_TRUE(attr_bit(7, 0x8000));
    EXPECT_EQ(run_phase(88), 60u);
    u32 shuffle_sounds = 0, n = 0;
    while (zk_lw(LASTBOUT_PHASE) == 92 && n < 200) {
        frame();
        n++;
        if (zk_sound() == 0xBE) shuffle_sounds++;
    }
    EXPECT_EQ(n, 72u);
    EXPECT_EQ(zk_lws(LASTBOUT_Y), 1600);
    EXPECT_GE(shuffle_sounds, 14u);
    EXPECT_LE(shuffle_sounds, 15u);
    EXPECT_EQ(run_phase(96), 72u);
    EXPECT_EQ(zk_lws(LASTBOUT_Y), 1528);
    for (u32 k = 7; k <= 9; k++) EXPECT_FALSE(attr_bit(k, 0x8000)) << k;
    EXPECT_EQ(run_phase(100), 64u);
    EXPECT_EQ(zk_lws(LASTBOUT_Z), 288);
    EXPECT_EQ(zk_lw(LASTBOUT_PHASE), 0u);
    EXPECT_EQ(zk_lw(LASTBOUT_TIMER), 0u);
    EXPECT_EQ(zk_lw(LASTBOUT_HANDS_BEHIND), 0u);
    // The next frame the hands ride at the body again.
    frame();
    EXPECT_EQ(hand(8, 6), 2208 - 4);
    EXPECT_EQ(hand(9, 6), 2208 + 3);
    EXPECT_EQ(zk_lw(LASTBOUT_STOMPS_LEFT), 10u);
}

// One tracking frame: which hand, its Y then X step toward the hero, its clamp.
TEST_F(LastboutStep4, TheHandOnTheHerosSideTracksWithinItsClamp) {
    struct track_case {
        const char *name;
        s16 px, py;
        s16 ax, ay, bx, by; // hands before
        bool b_acts;
        s16 want_ax, want_ay, want_bx, want_by;
    } cases[] = {
        {"2207: hand A", 2207, 1700, 2100, 1650, 2300, 1650, false, 2101, 1651, 2300, 1650},
        {"2208: hand B", 2208, 1700, 2100, 1650, 2300, 1650, true, 2100, 1650, 2299, 1651},
        {"A clamped at 2192", 2207, 1650, 2192, 1650, 2300, 1650, false, 2192, 1650, 2300, 1650},
        {"B clamped at 2224", 2208, 1650, 2100, 1650, 2224, 1650, true, 2100, 1650, 2224, 1650},
        {"B on him, A left alone", 2300, 1650, 2250, 1660, 2300, 1650, true, 2250, 1660, 2300,
         1650},
        {"A on him: no step", 2000, 1650, 2000, 1650, 2300, 1650, false, 2000, 1650, 2300, 1650},
        {"A pulled back to 2192", 2207, 1650, 2250, 1650, 2300, 1650, false, 2192, 1650, 2300,
         1650},
    };
    for (const track_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        zk_lw_set(LASTBOUT_PHASE, 28);
        zk_lw_set(LASTBOUT_TIMER, 100);
        zk_lw_set(LASTBOUT_HANDS_BEHIND, 0xFF00);
        zk_lw_set(LASTBOUT_HAND_SIDE, c.b_acts ? 0 : 0xFF00);
        zk_lw_set(LASTBOUT_Z, 1360);
        zk_place(c.px, 32, c.py, 1);
        mem_w16(zk_slot(8, 6), static_cast<u16>(c.ax));
        mem_w16(zk_slot(8, 14), static_cast<u16>(c.ay));
        mem_w16(zk_slot(9, 6), static_cast<u16>(c.bx));
        mem_w16(zk_slot(9, 14), static_cast<u16>(c.by));
        frame();
        EXPECT_EQ(zk_lw(LASTBOUT_HAND_SIDE), c.b_acts ? 0xFF00u : 0u);
        EXPECT_EQ(hand(8, 6), c.want_ax);
        EXPECT_EQ(hand(8, 14), c.want_ay);
        EXPECT_EQ(hand(9, 6), c.want_bx);
        EXPECT_EQ(hand(9, 14), c.want_by);
        EXPECT_EQ(zk_lws(LASTBOUT_TIMER), 99);
        // The slam then moves the acting hand only.
        zk_lw_set(LASTBOUT_PHASE, 32);
        frame();
        EXPECT_EQ(hand(c.b_acts ? 9 : 8, 10), 800); // at or below the floor: set on it
        EXPECT_EQ(hand(c.b_acts ? 8 : 9, 10), 0);
    }
    // The regroup over only on a still frame: one coordinate a unit away keeps it one more.
    SetUp();
    zk_lw_set(LASTBOUT_PHASE, 68);
    zk_lw_set(LASTBOUT_HANDS_BEHIND, 0xFF00);
    mem_w16(zk_slot(8, 14), 1584);
    mem_w16(zk_slot(9, 14), 1616);
    mem_w16(zk_slot(8, 6), 2320);
    mem_w16(zk_slot(9, 6), 2097);
    frame();
    EXPECT_EQ(zk_lw(LASTBOUT_PHASE), 68u);
    EXPECT_EQ(hand(9, 6), 2096);
    frame();
    EXPECT_EQ(zk_lw(LASTBOUT_PHASE), 72u);
    // Lower ends only from 802: from 803 it runs on past 800.
    zk_lw_set(LASTBOUT_PHASE, 72);
    mem_w16(zk_slot(8, 10), 803);
    for (u32 f = 0; f < 3; f++) frame();
    EXPECT_EQ(zk_lw(LASTBOUT_PHASE), 72u);
    EXPECT_EQ(hand(8, 10), 797);
    // An unknown phase: the boss Y drifts toward 1528.
    zk_lw_set(LASTBOUT_PHASE, 6);
    zk_lw_set(LASTBOUT_Y, 1530);
    frame();
    frame();
    frame();
    EXPECT_EQ(zk_lws(LASTBOUT_Y), 1528);
}

// The hands' large frames: both hands' pieces, hand A first with its own selector and attribute
// base, added only while the tested slot's Y is 1568 or more; the screen X takes bit 0 of the
// screen Y.
TEST_F(LastboutStep4, HandFramesOnlyWhileTheTestedYIsFarEnough) {
    mem_w16(GT_camera_rec.addr + 2, 900);
    struct frames_case {
        const char *name;
        bool behind;
        s16 boss_y;   // the hands follow it while not left behind
        s16 a_y, b_y; // the hands' Y while left behind
        u16 track_x;  // the hero's X in phase 28 (left behind only)
        bool shown;
    } cases[] = {
        {"following at 1567", false, 1567, 0, 0, 0, false},
        {"following at 1568", false, 1568, 0, 0, 0, true},
        {"hand A tracks at 1567", true, 0, 1567, 1700, 2000, false},
        {"hand A tracks at 1568", true, 0, 1568, 1500, 2000, true},
        {"hand B tracks at 1568", true, 0, 1500, 1568, 2400, true},
        {"hand B tracks at 1567", true, 0, 1700, 1567, 2400, false},
    };
    for (const frames_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        mem_w16(GT_camera_rec.addr + 2, 900);
        zk_lw_set(LASTBOUT_Z, 800);
        if (c.behind) {
            zk_lw_set(LASTBOUT_HANDS_BEHIND, 0xFF00);
            zk_lw_set(LASTBOUT_PHASE, 28);
            zk_lw_set(LASTBOUT_TIMER, 100);
            zk_place(static_cast<s16>(c.track_x), 32, 1800, 1);
            mem_w16(zk_slot(8, 6), 2100);
            mem_w16(zk_slot(9, 6), 2300);
            // The tracking hand steps one toward him (Y 1800) first.
            const bool b = c.track_x > 2207;
            mem_w16(zk_slot(8, 14), static_cast<u16>(c.a_y - (b ? 0 : 1)));
            mem_w16(zk_slot(9, 14), static_cast<u16>(c.b_y - (b ? 1 : 0)));
        } else {
            zk_lw_set(LASTBOUT_PHASE, 88);
            zk_lw_set(LASTBOUT_TIMER, 100);
            zk_lw_set(LASTBOUT_X, 2208);
            zk_lw_set(LASTBOUT_Y, static_cast<u16>(c.boss_y));
        }
        gv_wr(GV_extra_sprites_len, 16);
        frame();
        ASSERT_EQ(gv_rd(GV_extra_sprites_len), 16 + (c.shown ? 8 * PIECES : 0));
        if (!c.shown) continue;
        // Hand A's pieces first (selector 4, base 0xE240), then hand B's (0xE227).
        const u32 e = gt_at(GT_extra_sprites, 2);
        const u16 ax = mem_r16(zk_slot(8, 6)), ay = mem_r16(zk_slot(8, 14));
        u16 sy = static_cast<u16>((static_cast<s16>(ax + ay) >> 1) - 800);
        u16 sx = static_cast<u16>(((ax - ay + 4096) & ~1) | (sy & 1));
        EXPECT_EQ(mem_r16(e + 0), static_cast<u16>(sy - 900 + 128));
        EXPECT_EQ(mem_r16(e + 6), static_cast<u16>(sx - 4304 + 128));
        for (u32 i = 0; i < ZK_LASTBOUT_HAND_A_PIECES; i++)
            EXPECT_EQ(mem_r16(e + 8 * i + 4), 0xE240 + i + 1) << i;
        const u32 eb = e + 8 * ZK_LASTBOUT_HAND_A_PIECES;
        for (u32 i = 0; i < ZK_LASTBOUT_HAND_B_PIECES; i++)
            EXPECT_EQ(mem_r16(eb + 8 * i + 4), 0xE227 + i + 1) << i;
        EXPECT_EQ(reg_l(0x060A8070u), P); // handed back to the hero for the frame's end
    }
    // The bit rule on its own: a hand whose screen Y is odd gets an odd screen X.
    SetUp();
    mem_w16(GT_camera_rec.addr + 2, 900);
    zk_lw_set(LASTBOUT_PHASE, 88);
    zk_lw_set(LASTBOUT_TIMER, 100);
    zk_lw_set(LASTBOUT_Z, 800);
    zk_lw_set(LASTBOUT_X, 2208);
    zk_lw_set(LASTBOUT_Y, 1570); // hand A at 2204, 1570: sum 3774, screen Y 1087, X 4730
    gv_wr(GV_extra_sprites_len, 0);
    frame();
    EXPECT_EQ(mem_r16(gt_at(GT_extra_sprites, 0) + 6), 4731 - 4304 + 128);
    EXPECT_EQ(mem_r16(gt_at(GT_extra_sprites, 0) + 0), 1087 - 900 + 128);
}

// A stomp: the reaction moves Y toward 1528; the end's writes; the hands placed at the body on
// the ending frame only while they were not left behind.
TEST_F(LastboutStep4, StompReactionAndTheStepsEnd) {
    for (bool behind : {false, true}) {
        SCOPED_TRACE(behind ? "hands left behind" : "hands following");
        SetUp();
        zk_lw_set(LASTBOUT_PHASE, behind ? 28 : 88);
        zk_lw_set(LASTBOUT_TIMER, 100);
        zk_lw_set(LASTBOUT_X, 2208);
        zk_lw_set(LASTBOUT_Y, 1540);
        zk_lw_set(LASTBOUT_HANDS_BEHIND, behind ? 0xFF00 : 0);
        mem_w16(zk_slot(6, 22), 0x0800);
        zk_stomp(2208, 840, 1540);
        frame();
        ASSERT_EQ(zk_lw(LASTBOUT_REACTION), 200u);
        zk_place(2000, 32, 1800, 1);
        for (u32 f = 1; f < 200; f++) {
            frame();
            ASSERT_EQ(zk_lw(LASTBOUT_STATE), 4u) << f;
            ASSERT_EQ(zk_lws(LASTBOUT_Y), f < 12 ? 1540 - static_cast<s32>(f) : 1528) << f;
        }
        frame();
        EXPECT_EQ(zk_lw(LASTBOUT_STATE), 5u);
        EXPECT_EQ(zk_lw(LASTBOUT_FLOOR_A), 58u);
        EXPECT_EQ(mem_r32(gt_at(GT_sprscript_signals, 1)), 1u);
        EXPECT_EQ(mem_r32(gt_at(GT_sprscript_signals, 5)), 0u);
        for (u16 off : {0x317A, 0x327A, 0x3180, 0x3280})
            EXPECT_EQ(mem_r16(zk_cell_addr(off)), 0x6500u);
        EXPECT_EQ(zk_lw(LASTBOUT_WALK), 600u);
        EXPECT_EQ(zk_sound(), 0xB8);
        EXPECT_FALSE(attr_bit(6, 0x0800));
        EXPECT_EQ(mem_r16(zk_slot(10, 6)), 1u);
        EXPECT_EQ(mem_r16(zk_slot(7, 22)), 0x64F4u);
        EXPECT_EQ(mem_r16(zk_slot(7, 36)), 12u);
        EXPECT_EQ(zk_lw(LASTBOUT_PHASE), 0u);
        EXPECT_EQ(zk_lw(LASTBOUT_TIMER), 0u);
        EXPECT_EQ(hand(8, 6), behind ? 1 : 2208 - 4);
        EXPECT_EQ(hand(9, 6), behind ? 1 : 2208 + 3);
    }
}

} // namespace
