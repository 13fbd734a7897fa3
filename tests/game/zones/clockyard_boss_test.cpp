// Zone 7's boss act frame on the kit's arena: the intro, the body's sinks and arrivals as one
// table, the ways that carry the hero to the next arena, the guide's pushes, the shots of arena
// 0 and arena 2, the defeat's explosions and the act's end, the destroyed hands' smoke, the
// grace after a hit, the shadows and the last arena's art; and the whole fight beaten on the
// kit the same twice.
#include "game/runtime/runtime.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr u32 P = GT_player_rec.addr;
constexpr u8 FLOOR = 0x30;
// The places lie 0x0100 apart on both axes from one arena to the next. The index is the phase, so
// way(), which reads entry a + 1, takes phase 0 or 1 only.
constexpr u16 BODY_X[3] = {0x0561, 0x0661, 0x0761}, BODY_Y[3] = {0x0540, 0x0640, 0x0740};

// The body at arena a's place, at rest at height z.
void body_at(u32 a, u16 z) {
    zk_lw_set(0, BODY_X[a]);
    zk_lw_set(6, BODY_Y[a]);
    zk_lw_set(4, z);
    zk_lw_set(50, z);
}
// Phase a with both hands destroyed and the body already at the next arena's place.
void way(u32 a) {
    zk_lw_set(54, static_cast<u16>(a));
    zk_lw_set(46, 0);
    zk_cyb_hand_set(0, 12, 0);
    zk_cyb_hand_set(1, 12, 0);
    body_at(a + 1, a == 0 ? 0x01A0 : 0x0140);
}
u16 forced_frames(void) {
    return static_cast<u16>(gv_rd(GV_forced_input_frames));
}
// The live sprite objects at (x, z, y), in slot order.
std::vector<u32> sprobjs_at(u16 x, u16 z, u16 y) {
    std::vector<u32> found;
    for (u32 k = 0; k < GT_sprobj.count; k++) {
        const u32 s = gt_at(GT_sprobj, k);
        if (mem_r16(s + SPROBJ_X) == x && mem_r16(s + SPROBJ_Z) == z && mem_r16(s + SPROBJ_Y) == y)
            found.push_back(s);
    }
    return found;
}
// A slot counts as live when its X word is not zero, so the difference of two calls is the number
// of objects made in between, as long as none ended.
u32 live_sprobjs(void) {
    u32 n = 0;
    for (u32 k = 0; k < GT_sprobj.count; k++)
        if (mem_r16(gt_at(GT_sprobj, k) + SPROBJ_X) != 0) n++;
    return n;
}

class ClockyardBoss : public ::testing::Test {
  protected:
    u32 n_ = 1;
    void SetUp() override {
        zk_reset();
        zk_cyb_arena(FLOOR);
    }
    // The number handed to the frame drives its dividers (every second, fifth, eighth frame).
    // zk_reset does not touch n_, so a row loop that depends on a divider sets it back itself.
    void frame() { zk_cyb_frame(n_++); }
};

TEST_F(ClockyardBoss, IntroHoldsTheHandsFor400FramesWhileTheBodySinksSilently) {
    std::vector<u8> hands;
    // 36 bytes are both hand records, 18 each, so one comparison covers positions, timers, hit
    // points and angles of the two hands.
    for (u32 i = 0; i < 36; i++) hands.push_back(mem_r8(zk_cyb_hand(0) + i));
    for (u32 f = 1; f <= 400; f++) {
        frame();
        std::vector<u8> now;
        for (u32 i = 0; i < 36; i++) now.push_back(mem_r8(zk_cyb_hand(0) + i));
        ASSERT_EQ(now, hands) << f;
        EXPECT_EQ(zk_lw(46), 400 - f) << f;
        // One unit of height a frame: 0x0390 is 912, and 912 - 400 = 512, which is 0x0200 on the
        // last intro frame.
        EXPECT_EQ(zk_lw(4), 0x0390 - f) << f;
        EXPECT_EQ(zk_lw(0), 0x0561) << f; // reaching 0x0200 moves nothing
        EXPECT_NE(zk_sound(), 0xBE) << f;
        EXPECT_EQ(mem_r32(zk_slot(0, OBJ_SLOT_Z)), static_cast<u32>(0x0390 - f) << 16) << f;
        // Arms and hands laid and both shadows drawn every frame.
        EXPECT_EQ(mem_r32(zk_slot(7, OBJ_SLOT_X)), mem_r32(zk_cyb_hand(0))) << f;
        EXPECT_EQ(mem_r32(zk_slot(14, OBJ_SLOT_Y)), mem_r32(zk_cyb_hand(1) + 6)) << f;
        // Two shadow entries of eight bytes each.
        EXPECT_EQ(gv_rd(GV_extra_sprites_len), 16) << f;
        EXPECT_EQ(mem_r16(0x060A80BAu), mem_r16(P + PLAYER_REC_CELL)) << f;
        EXPECT_EQ(mem_r16(P + PLAYER_REC_SHADOW_IN_GROUP), 1) << f;
    }
    frame(); // the hands act from the next frame on: hand 2 heads home
    // Half a unit from 0x05B0 toward home at 0x05D0, the first move after 400 frames of standing.
    EXPECT_EQ(mem_r32(zk_cyb_hand(1)), 0x05B08000u);
}

// The frame counts are height minus target at one unit a frame: 0x0200 - 0x0180 = 128, 0x01A0 -
// 0x00F0 = 176, 0x0140 - 0x00C0 = 128. The arrival happens on the very frame that reaches the
// target, which is why the position inside the loop is checked for the earlier frames only.
TEST_F(ClockyardBoss, SinksAndArrivalsTable) {
    struct row {
        u32 phase;
        u16 height, target, frames;
        bool defeat;
        u16 x, y, z; // after the arrival (x 1: gone)
    };
    const row rows[] = {
        {0, 0x0200, 0x0180, 128, false, 0x0661, 0x0640, 0x01A0},
        {1, 0x01A0, 0x00F0, 176, false, 0x0761, 0x0740, 0x0140},
        {2, 0x0140, 0x00C0, 128, true, 1, 0x0740, 0x00C0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE("phase " + std::to_string(r.phase));
        zk_reset();
        zk_cyb_arena(FLOOR);
        n_ = 1;
        zk_lw_set(54, static_cast<u16>(r.phase));
        zk_lw_set(46, 0);
        zk_cyb_hand_set(0, 12, 0);
        zk_cyb_hand_set(1, 12, 0);
        body_at(r.phase, r.height);
        zk_lw_set(50, r.target);
        // In phase 2 with both hands down, a zero word 62 would make the frame start the defeat
        // itself. A running count of 360 outlasts the 128 frames, so neither that start nor the
        // act's end falls into this test.
        if (r.defeat) zk_lw_set(62, 360);
        // A zero first word marks a slot as taken, 0xFFFF as free.
        for (u32 k = 23; k <= 26; k++) mem_w16(zk_slot(k), 0); // no explosion sounds
        // A marker the arrival overwrites with 6. In the defeat row it has to survive, since the
        // body goes away and reaches no new arena.
        mem_w16(zk_slot(17, OBJ_SLOT_ANIM_POS), 0x55);
        u32 sounds = 0, fifths = 0;
        for (u32 f = 1; f <= r.frames; f++) {
            // Read before frame(), which moves n_ on. With n_ starting at 1 the 128-frame sink has
            // 25 fifth frames (5 to 125) and the 176-frame one 35.
            const bool fifth = n_ % 5 == 0;
            frame();
            if (fifth) fifths++;
            if (zk_sound() == 0xBE) {
                sounds++;
                EXPECT_TRUE(fifth) << f;
            }
            if (f < r.frames) {
                EXPECT_EQ(zk_lw(4), r.height - f) << f;
                EXPECT_EQ(zk_lw(0), BODY_X[r.phase]) << f;
            }
        }
        EXPECT_EQ(sounds, r.defeat ? 0u : fifths);
        EXPECT_EQ(zk_lw(0), r.x);
        EXPECT_EQ(zk_lw(6), r.y);
        EXPECT_EQ(zk_lw(4), r.z);
        EXPECT_EQ(mem_r16(zk_slot(17, OBJ_SLOT_ANIM_POS)), r.defeat ? 0x55 : 6);
        frame(); // it stays where it arrived
        EXPECT_EQ(zk_lw(0), r.x);
        EXPECT_EQ(zk_lw(4), r.z);
    }
}

// The landing is the carry point plus 0x0100 on all three axes, and the screen words follow from
// it. From phase 0: X 0x06F0 less Y 0x0630 is 0xC0, plus 0x1000 gives screen X 0x10C0; half of X +
// Y is 0x0690, the depth key, and less Z 0x02E0 that gives screen Y 0x03B0.
TEST_F(ClockyardBoss, WaysCarryTheHeroToTheNextArena) {
    struct row {
        u32 phase;
        u16 lift, carry_x, carry_z, carry_y;
        u32 land_x, land_z, land_y;
        u16 cell, screen_x, screen_y, depth;
        u16 hand_frame, hand_state;
    };
    const row rows[] = {
        {0, 0x295E, 0x05F0, 0x01E0, 0x0530, 0x06F00000, 0x02E00000, 0x06300000, 0x316E, 0x10C0,
         0x03B0, 0x0690, 8, 6},
        {1, 0x3664, 0x0650, 0x0180, 0x06D0, 0x07500000, 0x02800000, 0x07D00000, 0x3E74, 0x0F80,
         0x0510, 0x0790, 4, 0x0C},
    };
    for (const row &r : rows) {
        SCOPED_TRACE("from phase " + std::to_string(r.phase));
        zk_reset();
        zk_cyb_arena(FLOOR);
        way(r.phase);
        // An odd count that shows who writes word 90: the way out of phase 0 ends with 600 there,
        // the way out of phase 1 leaves the 77 alone.
        zk_lw_set(90, 77);
        zk_place(zk_cell_x(r.lift), 0x0200, zk_cell_y(r.lift), 1);
        const u32 x0 = mem_r32(P + PLAYER_REC_X);
        struct pos {
            u16 x, z, y;
        };
        // Positions from before the carry, because the set-up moves these slots by an amount and
        // does not put them at fixed places.
        pos companions[2], stage;
        for (u32 i = 0; i < 2; i++)
            companions[i] = {mem_r16(zk_slot(15 + i, 6)), mem_r16(zk_slot(15 + i, 10)),
                             mem_r16(zk_slot(15 + i, 14))};
        stage = {mem_r16(zk_slot(17, 6)), mem_r16(zk_slot(17, 10)), mem_r16(zk_slot(17, 14))};
        mem_w16(zk_slot(17, OBJ_SLOT_ANIM_POS), 0x55);
        frame();
        EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_X), r.carry_x);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_Z), r.carry_z);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_Y), r.carry_y);
        // One 32-bit read takes two neighbouring words, the high one first: 0x0050 is 80 forced
        // frames, 0x00FF the word after it.
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x005000FFu);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_FACING_TARGET), 0xF900);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_ANIM), 2);
        EXPECT_EQ(zk_sound(), 0x3C);
        EXPECT_EQ(zk_lw(48), 54); // counted once in the same frame
        for (u32 f = 2; f <= 55; f++) {
            // Both words are cleared before each frame, so finding them set proves that the carry
            // writes them anew every frame. On the last frame, with the countdown at 0, they stay
            // cleared and the hero is let go.
            mem_w16(P + PLAYER_REC_ACTION, 0);
            mem_w16(P + PLAYER_REC_PRIORITY_OVERRIDE, 0);
            frame();
            const u16 left = static_cast<u16>(55 - f);
            EXPECT_EQ(zk_lw(48), left) << f;
            EXPECT_EQ(mem_r16(P + PLAYER_REC_ACTION), left ? 1 : 0) << f;
            EXPECT_EQ(mem_r16(P + PLAYER_REC_PRIORITY_OVERRIDE), left ? 0x8000 : 0) << f;
            // The hero keeps his old X while the countdown is above 39, frames 2 to 15. On frame
            // 16, 55 - 16 = 39, the walk target is dropped and he is put down in the next arena in
            // one step.
            if (left > 39) {
                EXPECT_EQ(mem_r32(P + PLAYER_REC_X), x0) << f;
            } else if (left == 39) {
                EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_X), 0);
                EXPECT_EQ(mem_r32(P + PLAYER_REC_X), r.land_x);
                EXPECT_EQ(mem_r32(P + PLAYER_REC_Z), r.land_z);
                EXPECT_EQ(mem_r32(P + PLAYER_REC_Y), r.land_y);
                EXPECT_EQ(mem_r16(P + PLAYER_REC_CELL), r.cell);
                EXPECT_EQ(mem_r16(P + PLAYER_REC_SCREEN_X), r.screen_x);
                EXPECT_EQ(mem_r16(P + PLAYER_REC_SCREEN_Y), r.screen_y);
                EXPECT_EQ(mem_r16(P + PLAYER_REC_DEPTH_KEY), r.depth);
            }
            if (left) {
                // The phase must not move on before the countdown reaches 0: until then the frame
                // still belongs to the old arena, although the hero has stood in the new one since
                // 39.
                EXPECT_EQ(zk_lw(54), r.phase) << f;
            }
        }
        // The next arena's set-up on the countdown's last frame.
        EXPECT_EQ(zk_lw(54), r.phase + 1);
        // Hand 2 starts half a turn on (0x0400 of 0x0800) and with a timer 300 longer, so the two
        // hands neither swing together nor come down together.
        const u16 timers[2] = {400, 700}, angles[2] = {0, 0x0400};
        for (u32 i = 0; i < 2; i++) {
            EXPECT_EQ(zk_cyb_hand_w(i, 10), timers[i]);
            EXPECT_EQ(zk_cyb_hand_w(i, 12), 4);
            EXPECT_EQ(zk_cyb_hand_w(i, 14), angles[i]);
            EXPECT_EQ(zk_cyb_hand_w(i, 16), angles[i]);
            // 7 + 7 * i picks slots 7 and 14, the hand at the end of each arm.
            EXPECT_EQ(mem_r16(zk_slot(7 + 7 * i, OBJ_SLOT_FRAME_WANTED)), r.hand_frame);
            EXPECT_EQ(mem_r16(zk_slot(7 + 7 * i, OBJ_SLOT_ANIM_POS)), r.hand_state);
            EXPECT_EQ(mem_r16(zk_slot(15 + i, OBJ_SLOT_ANIM_POS)), 6);
            EXPECT_EQ(mem_r16(zk_slot(15 + i, 6)), companions[i].x + 0x0100);
            // The cast brings the difference back to 16 bits, since u16 operands are subtracted as
            // int and the slot holds a wrapped word.
            EXPECT_EQ(mem_r16(zk_slot(15 + i, 10)), static_cast<u16>(companions[i].z - 0x0060));
            EXPECT_EQ(mem_r16(zk_slot(15 + i, 14)), companions[i].y + 0x0100);
        }
        EXPECT_EQ(zk_lw(52), 99); // held at 100 while the hands were down, now running out
        // Only the way out of phase 0 moves slot 17 and restarts its animation.
        if (r.phase == 0) {
            EXPECT_EQ(zk_lw(90), 600);
            EXPECT_EQ(mem_r16(zk_slot(17, 6)), stage.x + 0x0060);
            EXPECT_EQ(mem_r16(zk_slot(17, 10)), static_cast<u16>(stage.z - 0x0060));
            EXPECT_EQ(mem_r16(zk_slot(17, 14)), stage.y + 0x01A0);
            EXPECT_EQ(mem_r16(zk_slot(17, OBJ_SLOT_ANIM_POS)), 0);
        } else {
            EXPECT_EQ(zk_lw(90), 77);
            EXPECT_EQ(mem_r16(zk_slot(17, 6)), stage.x);
            EXPECT_EQ(mem_r16(zk_slot(17, OBJ_SLOT_ANIM_POS)), 0x55);
        }
    }
}

// The four pads come from two comparisons with the guide point. X at or past the point counts as
// the far side, Y only when strictly past it, so a hero exactly on the point (0, 0) gets 0x00F9,
// the same as at (40, -40).
TEST_F(ClockyardBoss, GuidePushesTowardTheLiftByQuadrant) {
    struct row {
        u32 phase;
        s16 dx, dy;
        u16 standing, pad;
    };
    // Arena 0's way guides in the air too (here at the guide point's own edges, off the lift's
    // standing rule); arena 1's only a standing hero (away from the lift cell).
    const row rows[] = {
        {0, -1, 1, 0, 0x00F5},  {0, -1, 0, 0, 0x00FD},   {0, 0, 1, 0, 0x00FE},
        {0, 0, 0, 0, 0x00F9},   {1, -40, 40, 1, 0x00F5}, {1, -40, -40, 1, 0x00FD},
        {1, 40, 40, 1, 0x00FE}, {1, 40, -40, 1, 0x00F9},
    };
    const s16 gx[2] = {0x05F0, 0x0650}, gy[2] = {0x0530, 0x06D0};
    for (const row &r : rows) {
        SCOPED_TRACE("phase " + std::to_string(r.phase) + " " + std::to_string(r.dx) + ", " +
                     std::to_string(r.dy));
        zk_reset();
        zk_cyb_arena(FLOOR);
        way(r.phase);
        zk_lw_set(90, 1); // runs out on the first frame
        zk_place(static_cast<s16>(gx[r.phase] + r.dx), 0x0200, static_cast<s16>(gy[r.phase] + r.dy),
                 r.standing);
        // Cleared first, so that a 2 afterwards was written by this frame.
        gv_wr(GV_forced_input_frames, 0);
        frame();
        EXPECT_EQ(gv_rd(GV_forced_input), r.pad);
        EXPECT_EQ(forced_frames(), 2);
        // The count that ran out is loaded with 600 and counted once in the same frame. Word 92 is
        // the switch that turns over with it, here to pushing.
        EXPECT_EQ(zk_lw(90), 599);
        EXPECT_EQ(zk_lw(92), 0xFF00);
    }
}

// Pushing lasts from frame 600 to 1199, which is 600 frames, and the rest from 1200 to 1798, which
// is 599. Frame 1799 opens the next round and is the 601st push, so the period is 1199 frames.
TEST_F(ClockyardBoss, GuidePushes600FramesThenRests599) {
    way(0);
    zk_place(0x0500, 0x0200, 0x0600, 0); // in the air, away from the lift
    std::vector<u32> pushes;
    for (u32 f = 1; f <= 1799; f++) {
        // Without this a 2 left by the frame before would be counted as a new push.
        gv_wr(GV_forced_input_frames, 0);
        frame();
        if (forced_frames() == 2) pushes.push_back(f);
    }
    ASSERT_EQ(pushes.size(), 601u);
    EXPECT_EQ(pushes.front(), 600u);
    EXPECT_EQ(pushes[599], 1199u);
    EXPECT_EQ(pushes[600], 1799u);
}

TEST_F(ClockyardBoss, ArenaOnesWayNeverGuidesAnAirborneHero) {
    way(1);
    zk_place(0x0500, 0x0200, 0x0600, 0);
    for (u32 f = 1; f <= 700; f++) {
        gv_wr(GV_forced_input_frames, 0);
        frame();
        ASSERT_EQ(forced_frames(), 0) << f;
    }
    // The count itself stands still while the hero is in the air, so the pushes are not merely
    // held back: 700 frames would otherwise have used up the 600.
    EXPECT_EQ(zk_lw(90), 600);
}

// A destroyed hand counts as parked, so hand 1 alone goes on shooting in the last row, while a
// hand that is busy silences both.
TEST_F(ClockyardBoss, ArenaZeroShootsOnlyWhileBothHandsAreParked) {
    struct row {
        const char *what;
        u16 timer1, hp2;
        u32 shots1, shots2; // in 64 frames: the divider reads 16 and 0 twice each
    };
    const row rows[] = {
        {"both parked", 0, 4, 2, 2},
        {"hand 1 busy", 100, 4, 0, 0},
        {"hand 2 destroyed", 0, 0, 2, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        zk_reset();
        zk_cyb_arena(FLOOR);
        n_ = 1;
        zk_lw_set(46, 0);
        zk_cyb_hand_at(0, 0x0570, 0x0220, 0x05B0); // both at home, the hero out of reach
        zk_cyb_hand_at(1, 0x05D0, 0x0220, 0x0550);
        zk_cyb_hand_set(0, 10, r.timer1);
        zk_cyb_hand_set(1, 12, r.hp2);
        // The random words each shot reads: hand 1 at the cursor + 100, hand 2 at the cursor.
        mem_w16(ZK_CYB_RANDOM + 100, 0x0900);
        mem_w16(ZK_CYB_RANDOM + 102, 0x0300);
        mem_w16(ZK_CYB_RANDOM + 0, 0x0400);
        mem_w16(ZK_CYB_RANDOM + 2, 0x0A00);
        u32 sounds = 0;
        for (u32 f = 1; f <= 64; f++) {
            frame();
            if (zk_sound() == 0x4D) sounds++;
        }
        // The shots leave from an offset to the hand: hand 1 at home, 0x0570, 0x0220, 0x05B0,
        // gives 0x0550, 0x0222, 0x0570, and hand 2 has the X and Y offsets exchanged.
        const std::vector<u32> a = sprobjs_at(0x0550, 0x0222, 0x0570);
        const std::vector<u32> b = sprobjs_at(0x0590, 0x0222, 0x0530);
        EXPECT_EQ(a.size(), r.shots1);
        EXPECT_EQ(b.size(), r.shots2);
        EXPECT_EQ(sounds, r.shots1 + r.shots2);
        for (u32 s : a) { // hand 1: the smaller speed along X
            // Each speed is twice its random word: 0x0300 gives 0x0600 and 0x0900 gives 0x1200.
            // The Z speed 0xFFFE0000 is -2 in 16.16.
            EXPECT_EQ(mem_r32(s + SPROBJ_VEL_X), 0x0600u);
            EXPECT_EQ(mem_r32(s + SPROBJ_VEL_Y), 0x1200u);
            EXPECT_EQ(mem_r32(s + SPROBJ_VEL_Z), 0xFFFE0000u);
        }
        for (u32 s : b) { // hand 2: the larger along X
            EXPECT_EQ(mem_r32(s + SPROBJ_VEL_X), 0x1400u);
            EXPECT_EQ(mem_r32(s + SPROBJ_VEL_Y), 0x0800u);
            EXPECT_EQ(mem_r32(s + SPROBJ_VEL_Z), 0xFFFE0000u);
        }
    }
}

// The timer reads 130 - f after frame f, so it is at 120 on frame 10. The eighth frames from there
// are 16, 24 and so on to 128, which makes 15 shots; frame 8 comes too early, with 122 left.
TEST_F(ClockyardBoss, ArenaTwoShootsEveryEighthFrameWhileStill) {
    zk_lw_set(54, 2);
    zk_lw_set(46, 0);
    body_at(2, 0x0140);
    zk_cyb_hand_set(0, 10, 130);
    // It also matters that hand 1 lives: with both down in phase 2 the defeat would begin.
    zk_cyb_hand_set(1, 12, 0); // a destroyed hand never shoots
    zk_cyb_hand_set(1, 4, 0x0120);
    mem_w16(ZK_CYB_RANDOM + 0, 0x1234);
    mem_w16(ZK_CYB_RANDOM + 2, 0x0042);
    u32 shots = 0, still_shots = 0;
    for (u32 f = 1; f <= 140; f++) {
        const u32 before = live_sprobjs();
        const bool eighth = n_ % 8 == 0;
        frame();
        const s16 t = static_cast<s16>(zk_cyb_hand_w(0, 10));
        const u32 made = live_sprobjs() - before;
        const bool want = eighth && f >= 10 && f <= 130; // from the timer's 120 down to 0
        EXPECT_EQ(made, want ? 1u : 0u) << f << " timer " << t;
        if (!made) continue;
        shots++;
        const u16 x = static_cast<u16>(zk_cyb_hand_w(0, 0) + 0x0B),
                  y = static_cast<u16>(zk_cyb_hand_w(0, 6) + 0x0A);
        const std::vector<u32> at = sprobjs_at(x, zk_cyb_hand_w(0, 4), y);
        ASSERT_FALSE(at.empty()) << f;
        // 2.5 in 16.16 with the random word added to the fraction.
        EXPECT_EQ(mem_r32(at.back() + SPROBJ_VEL_X), 0x00028000u + 0x1234u);
        EXPECT_EQ(mem_r32(at.back() + SPROBJ_VEL_Y), 0x00028000u + 0x0042u);
        EXPECT_EQ(mem_r32(at.back() + SPROBJ_VEL_Z), 0u);
        // The sound is checked only where the timer is no multiple of eight. A shot falls on f =
        // 8k, where 130 - f leaves a remainder of 2, so the shots here do reach the check: f = 16
        // leaves 114.
        if (t != 0 && t % 8 != 0) {
            still_shots++;
            EXPECT_EQ(zk_sound(), 0x78) << f;
        }
    }
    EXPECT_EQ(shots, 15u);
    EXPECT_GT(still_shots, 0u);
}

// A blast needs a fifth frame and a countdown that is still running. From number 1 the frames 2 to
// 361 hold 72 multiples of five, 5 to 360. From number 5 they carry 6 to 365, again 72 multiples,
// but 365 falls on the frame where the countdown runs out and makes no blast, so 71 are left.
TEST_F(ClockyardBoss, DefeatExplodesOnFifthFramesThenEndsTheAct) {
    struct row {
        u32 first_n;
        u32 blasts;
    };
    const row rows[] = {{1, 72}, {5, 71}};
    for (const row &r : rows) {
        SCOPED_TRACE("divider phase " + std::to_string(r.first_n));
        zk_reset();
        zk_cyb_arena(FLOOR);
        n_ = r.first_n;
        zk_lw_set(54, 2);
        zk_lw_set(46, 0);
        body_at(2, 0x0140);
        zk_cyb_hand_set(0, 12, 0);
        zk_cyb_hand_set(1, 12, 0);
        gv_wr(GV_score, 500);
        // This frame only starts the defeat: it sets the countdown and the body's new target and
        // adds the points. The first step down comes on the next frame, so the 128 steps end on
        // frame 129.
        frame();
        EXPECT_EQ(zk_lw(62), 360);
        EXPECT_EQ(zk_lw(50), 0x00C0);
        EXPECT_EQ(gv_rd(GV_score), 510);
        u32 blasts = 0, done_at = 0;
        for (u32 f = 2; f <= 361; f++) {
            // All four slots are freed and their X cleared each frame, so a nonzero X in slot 23
            // means a blast from this very frame; the base of 0x0790 keeps a blast's X from being
            // 0.
            for (u32 k = 23; k <= 26; k++) {
                mem_w16(zk_slot(k), 0xFFFF);
                mem_w16(zk_slot(k, OBJ_SLOT_X), 0);
            }
            // Moves the cursor on by one word a frame, so the expected places change with it and a
            // fixed place could not pass.
            gv_wr(GV_random_cursor, ZK_CYB_RANDOM + 2 * (f % 100));
            const u32 cur = gv_rd(GV_random_cursor);
            frame();
            EXPECT_NE(zk_sound(), 0xBE) << f;
            const u16 x = mem_r16(zk_slot(23, OBJ_SLOT_X));
            if (x != 0) {
                blasts++;
                // Words are stored high byte first, so cur + 1 and cur + 3 are the low bytes of
                // two random words. The largest X is 0x0790 + 0xFF = 0x088F.
                EXPECT_EQ(x, 0x0790 + mem_r8(cur + 1)) << f;
                EXPECT_EQ(mem_r16(zk_slot(23, OBJ_SLOT_Y)), 0x0770 + mem_r8(cur + 3)) << f;
                EXPECT_EQ(mem_r16(zk_slot(23, OBJ_SLOT_Z)), 0x0180) << f;
                EXPECT_EQ(zk_sound(), 0x59) << f;
                EXPECT_LE(x, 0x088F);
            }
            EXPECT_EQ(mem_r16(zk_slot(24, OBJ_SLOT_X)), 0) << f; // one a frame, the first free
            EXPECT_EQ(zk_lw(0), f >= 129 ? 1 : 0x0761) << f;     // 128 frames of sinking, then gone
            if (gv_rd(GV_act_done) && !done_at) done_at = f;
        }
        EXPECT_EQ(blasts, r.blasts);
        EXPECT_EQ(done_at, 361u);
        // The countdown ran out: the last frame started it again and added the points again.
        EXPECT_EQ(zk_lw(62), 360);
        EXPECT_EQ(gv_rd(GV_score), 520);
    }
}

// The countdown runs by itself, whatever the phase: here the intro of arena 0 is still on. A
// missing slot costs the picture and the sound but must not delay the act's end.
TEST_F(ClockyardBoss, DefeatCountdownRunsWithEveryExplosionSlotTaken) {
    zk_lw_set(62, 10);
    for (u32 k = 23; k <= 26; k++) mem_w16(zk_slot(k), 0);
    for (u32 f = 1; f <= 9; f++) {
        const u32 x = mem_r32(zk_slot(23, OBJ_SLOT_X));
        frame();
        EXPECT_NE(zk_sound(), 0x59) << f;
        EXPECT_EQ(mem_r32(zk_slot(23, OBJ_SLOT_X)), x) << f;
        EXPECT_EQ(zk_lw(62), 10 - f) << f;
    }
    EXPECT_EQ(gv_rd(GV_act_done), 0);
    frame();
    EXPECT_EQ(gv_rd(GV_act_done), 1);
}

// The frame looks at one hand only, chosen by the two-frame divider, and smokes if that hand is at
// 0, the random word is below 0x2000 and a slot is free. 0x1FFF and 0x2000 sit on either side of
// that limit.
TEST_F(ClockyardBoss, SmokeRisesFromDestroyedHands) {
    struct row {
        const char *what;
        u16 word;
        bool even; // the two-frame divider reads 0: hand 1 is looked at
        u16 hp1, hp2;
        bool busy;
        int hand; // -1 none
    };
    const row rows[] = {
        {"hand 1 destroyed, even frame", 0x1FFF, true, 0, 4, false, 0},
        {"hand 2 destroyed, odd frame", 0x0000, false, 4, 0, false, 1},
        {"word too high", 0x2000, true, 0, 0, false, -1},
        {"the looked-at hand alive", 0x0100, false, 0, 4, false, -1},
        {"every smoke slot taken", 0x0100, true, 0, 0, true, -1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        zk_reset();
        zk_cyb_arena(FLOOR); // the intro runs: the hands stay put
        zk_cyb_hand_at(0, 0x0590, 0x0220, 0x0590);
        zk_cyb_hand_at(1, 0x05B0, 0x0230, 0x0570);
        zk_cyb_hand_set(0, 12, r.hp1);
        zk_cyb_hand_set(1, 12, r.hp2);
        mem_w16(ZK_CYB_RANDOM, r.word);
        // The three offsets come from the low bytes of the next three words: 0xFD & 7 = 5 for X,
        // 0x2B & 15 = 11 for Z and 0x0E & 7 = 6 for Y.
        mem_w8(ZK_CYB_RANDOM + 3, 0xFD); // & 7: 5
        mem_w8(ZK_CYB_RANDOM + 5, 0x2B); // & 15: 11
        mem_w8(ZK_CYB_RANDOM + 7, 0x0E); // & 7: 6
        for (u32 k = 27; k <= 30; k++) mem_w16(zk_slot(k), r.busy ? 0 : 0xFFFF);
        for (u32 k = 27; k <= 30; k++) mem_w16(zk_slot(k, OBJ_SLOT_X), 0);
        // The frame number goes in directly, past n_, because only its parity matters here.
        zk_cyb_frame(r.even ? 2 : 3);
        const u16 x = mem_r16(zk_slot(27, OBJ_SLOT_X));
        if (r.hand < 0) {
            EXPECT_EQ(x, 0);
            continue;
        }
        const u32 h = static_cast<u32>(r.hand);
        EXPECT_EQ(x, zk_cyb_hand_w(h, 0) + 5);
        EXPECT_EQ(mem_r16(zk_slot(27, OBJ_SLOT_Z)), zk_cyb_hand_w(h, 4) + 11);
        EXPECT_EQ(mem_r16(zk_slot(27, OBJ_SLOT_Y)), zk_cyb_hand_w(h, 6) + 6);
        // One puff a frame: the second slot is free too and stays unused.
        EXPECT_EQ(mem_r16(zk_slot(28, OBJ_SLOT_X)), 0);
    }
}

TEST_F(ClockyardBoss, GraceHoldsTheHurtWordThenLetsGo) {
    zk_lw_set(52, 70);
    for (u32 f = 1; f <= 71; f++) {
        // Both words are given other values before each frame, to tell a written word from one
        // left alone. While the grace runs the hurt word is held at 10, on frame 70 it is put to
        // 0, and on frame 71 the 3 stays.
        mem_w16(P + PLAYER_REC_HURT, 3);
        mem_w16(P + PLAYER_REC_VISIBILITY, 5);
        frame();
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), f < 70 ? 10 : f == 70 ? 0 : 3) << f;
        EXPECT_EQ(mem_r16(P + PLAYER_REC_VISIBILITY), f <= 70 ? 0 : 5) << f;
    }
}

TEST_F(ClockyardBoss, ShadowsLieAtThePhasesHeight) {
    struct row {
        u16 phase, shadow;
    };
    const row rows[] = {{0, 0x01E0}, {1, 0x0180}, {2, 0x0120}};
    for (const row &r : rows) {
        SCOPED_TRACE("phase " + std::to_string(r.phase));
        zk_reset();
        zk_cyb_arena(FLOOR);
        zk_lw_set(54, r.phase);
        if (r.phase != 0) { // both lying still: placed where they are
            zk_lw_set(46, 0);
            zk_cyb_hand_set(0, 10, 60);
            zk_cyb_hand_set(1, 10, 60);
        }
        zk_cyb_hand_at(0, 0x0590, 0x0220, 0x0590);
        zk_cyb_hand_at(1, 0x05B0, 0x0220, 0x0570);
        // The camera is set so that hand 1's shadow falls 100 right and 80 down of it in every
        // phase. Half of X + Y is 0x0590 for both hands, so they share one line. The hands' own
        // height 0x0220 appears nowhere in the result, as the shadow takes its height from the
        // phase.
        const u16 cam_x = 0x1000 - 100, cam_y = static_cast<u16>(0x0590 - r.shadow - 80);
        mem_w16(GT_camera_rec.addr, cam_x);
        mem_w16(GT_camera_rec.addr + 2, cam_y);
        frame();
        ASSERT_EQ(gv_rd(GV_extra_sprites_len), 16);
        // X - Y + 0x1000: hand 1 has 0x0590 twice, hand 2 has 0x05B0 - 0x0570 = 0x40. With 128
        // added, the sprite X words are 228 and 292.
        const u16 sx[2] = {0x1000, 0x1040};
        for (u32 i = 0; i < 2; i++) {
            const u32 e = gt_at(GT_extra_sprites, i);
            EXPECT_EQ(mem_r16(e + 0), static_cast<u16>(0x0590 - r.shadow - cam_y + 128)) << i;
            EXPECT_EQ(mem_r16(e + 4), 0xE02D) << i;
            EXPECT_EQ(mem_r16(e + 6), static_cast<u16>(sx[i] - cam_x + 128)) << i;
        }
        EXPECT_EQ(mem_r16(0x060A80BAu), mem_r16(P + PLAYER_REC_CELL));
    }
}

TEST_F(ClockyardBoss, LastArenaStreamsItsArtEveryOtherFrame) {
    struct row {
        u16 phase;
        u32 n;
        s16 offset;
        bool request;
    };
    // The negative offset asks for a sign-extended word: taken as unsigned, 0xFF00 would point far
    // past ZK_ART_A and not 0x0100 before it.
    const row rows[] = {
        {2, 2, 0x0300, true}, {2, 2, -0x0100, true}, {2, 3, 0, false}, {1, 2, 0, false}};
    for (const row &r : rows) {
        SCOPED_TRACE("phase " + std::to_string(r.phase) + " offset " + std::to_string(r.offset));
        zk_reset();
        zk_cyb_arena(FLOOR);
        zk_lw_set(54, r.phase);
        zk_lw_set(46, 0);
        zk_cyb_hand_set(0, 10, 60);
        zk_cyb_hand_set(1, 10, 60);
        // A zero first word is how the test recognises that nothing was requested, so entries of
        // an earlier row must not remain.
        mem_fill(GT_dma_request_table.addr, 0,
                 GT_dma_request_table.count * GT_dma_request_table.size);
        gv_wr(GV_art_anim_offset, r.offset);
        zk_cyb_frame(r.n);
        const u32 e = GT_dma_request_table.addr;
        if (!r.request) {
            EXPECT_EQ(mem_r16(e), 0);
            continue;
        }
        EXPECT_EQ(mem_r16(e), 0x0040);
        EXPECT_EQ(mem_r32(e + 2), static_cast<u32>(ZK_ART_A + r.offset));
        EXPECT_EQ(mem_r16(e + 6), 0xDC00);
    }
}

} // namespace

namespace {

// --- The whole fight on the kit -----------------------------------------------------------------
// The kit's pilot places the hero each frame before the boss's frame.
std::vector<u64> fight(u32 *done, u32 *hits, u32 *carries) {
    zk_reset();
    zk_cyb_arena(FLOOR);
    gv_wr(GV_score, 0);
    std::vector<u64> hashes;
    *done = *hits = *carries = 0;
    for (u32 n = 1; n <= 12000 && *done == 0; n++) {
        zk_cyb_pilot();
        // Taken after the pilot and before the frame, so a difference can only come from the boss
        // frame. The refill to 4 at a new arena raises the points and is not taken for a hit.
        const u16 hp[2] = {zk_cyb_hand_w(0, 12), zk_cyb_hand_w(1, 12)};
        const u16 carry = zk_lw(48);
        zk_cyb_frame(n);
        for (u32 i = 0; i < 2; i++)
            if (zk_cyb_hand_w(i, 12) < hp[i]) ++*hits;
        // Only the step from 0 to a running countdown counts, so each carry is counted once over
        // its 55 frames.
        if (carry == 0 && zk_lw(48) != 0) ++*carries;
        hashes.push_back(zk_hash());
        if (n % 64 == 0) hashes.push_back(zk_hash_wide());
        if (gv_rd(GV_act_done) != 0) *done = n;
    }
    return hashes;
}

TEST(ClockyardBossAct, BeatenOnTheKitTheSameTwice) {
    u32 done = 0, hits = 0, carries = 0;
    const std::vector<u64> a = fight(&done, &hits, &carries);
    EXPECT_GT(done, 0u);
    EXPECT_EQ(hits, 24u); // four on each hand in each arena
    EXPECT_EQ(carries, 2u);
    EXPECT_EQ(zk_lw(54), 2);
    // 10 when the defeat starts and 10 more on the frame its countdown runs out and starts again,
    // from a score set to 0.
    EXPECT_EQ(gv_rd(GV_score), 20);
    u32 done2 = 0, hits2 = 0, carries2 = 0;
    // The second fight resets the arena, so the checks on the final state of the first one have to
    // stand before this call.
    const std::vector<u64> b = fight(&done2, &hits2, &carries2);
    EXPECT_EQ(done2, done);
    EXPECT_EQ(a, b);
}

} // namespace
