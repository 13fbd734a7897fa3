// The hero's hurt word: what a hurt request costs, the knockback and the death fall, the
// blinking invulnerable frames, and a frozen hero hurt out of his ice.
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr u32 KNOCKBACK = 0x060F2000u;
constexpr u32 DIVIDER5 = 0x060980A2u;
// The hurt word has three uses: the request, the running sequence, and below these a count of
// invulnerable frames, with 0 for none.
constexpr u16 REQUEST = 0xFFFF, RUNNING = 0xFFFE;

// The hero airborne, running to the side at facing 0x0380, with a knockback table whose pair
// for eighth k is {0x1000 + k, -0x0800 - k}.
void hurt_world() {
    wk_player(0x400, 0x500, 0x0380);
    for (u32 k = 0; k < 8; k++) {
        // The numbers differ for each eighth, so the speeds show which pair was read. Facing
        // 0x0380 belongs to eighth 3, whose pair is 0x1003 and -0x0803.
        mem_w16(KNOCKBACK + 4 * k, static_cast<u16>(0x1000 + k));
        mem_w16(KNOCKBACK + 4 * k + 2, static_cast<u16>(-0x0800 - static_cast<s32>(k)));
    }
    mem_w32(GT_knockback_table_ptr.addr, KNOCKBACK);
    // The record that takes the place of the broken ice is reached through this pointer; the
    // frozen hero's test reads it back.
    mem_w32(0x060A80D0u, GT_level_work.addr);
    wk_pw16(PLAYER_REC_FACING, 0x0380);
    wk_pw16(PLAYER_REC_FACING_TARGET, 0x0400);
    wk_pw16(PLAYER_REC_GROUND, 0);
    wk_pw16(PLAYER_REC_ANIM, 1);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VX, 0x00030000);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VY, 0x00020000);
    // These start at 1 so that the tests can see the start of a hurt clear them.
    for (u32 f :
         {PLAYER_REC_JUMP_HELD, PLAYER_REC_AIR_READY, PLAYER_REC_ACTION, PLAYER_REC_SLIPPERY,
          PLAYER_REC_HOMING, PLAYER_REC_HOMING_FRAMES, PLAYER_REC_FLOAT_HEIGHT, PLAYER_REC_BUSY})
        wk_pw16(f, 1);
    gv_wr(GV_forced_input_frames, 0);
    gv_wr(GV_forced_input, 0);
}

// The rows follow the order in which things are spent. An invincible hero drops the request, the
// shoes take it at no cost, then the shield goes, then the rings with some birds, and a hero with
// none of these dies. Birds alone save him only in the extended row, where the twibbo hook answers
// 1.
TEST(PlayerHurt, WhatARequestCosts) {
    struct {
        const char *what;
        u16 shield;
        s16 rings;
        u16 birds, invincible;
        int rp_on, shoes, twibbo;
        // after
        u16 anim, hurt, death, shield_after, shield_anim, thrown, released, sound;
    } rows[] = {
        {"shield first", 0x06C0, 12, 3, 0, 0, 0, 0, 8, RUNNING, 0, 0, 0x8000, 0, 0, 53},
        {"45 rings: 30 thrown", 0, 45, 0, 0, 0, 0, 0, 8, RUNNING, 0, 0, 0x1234, 30, 0, 185},
        {"30 rings", 0, 30, 0, 0, 0, 0, 0, 8, RUNNING, 0, 0, 0x1234, 30, 0, 185},
        {"rings and birds", 0, 7, 3, 0, 0, 0, 0, 8, RUNNING, 0, 0, 0x1234, 7, 3, 185},
        {"rings and birds, extended", 0, 7, 3, 0, 1, 0, 0, 8, RUNNING, 0, 0, 0x1234, 7, 1, 185},
        {"birds only: death", 0, 0, 2, 0, 0, 0, 0, 17, RUNNING, 33, 0, 0x1234, 0, 2, 53},
        {"birds only, extended", 0, 0, 2, 0, 1, 0, 1, 8, RUNNING, 0, 0, 0x1234, 0, 2, 0},
        {"nothing: death", 0, 0, 0, 0, 0, 0, 0, 17, RUNNING, 33, 0, 0x1234, 0, 0, 53},
        {"invincible", 0x06C0, 12, 3, 1, 0, 0, 0, 1, 0, 0, 0x06C0, 0x1234, 0, 0, 0},
        {"the shoes take it", 0x06C0, 12, 3, 0, 1, 1, 0, 8, RUNNING, 0, 0x06C0, 0x1234, 0, 0, 0},
    };
    for (const auto &r : rows) {
        hurt_world();
        gv_wr(GV_shield, r.shield);
        gv_wr(GV_shield_anim, 0x1234);
        gv_wr(GV_ring_count, r.rings);
        // This is only a marker and need not match the ring count; the test asks whether it was
        // cleared or left alone.
        gv_wr(GV_ring_count_bcd, r.rings ? 0x0045 : 0);
        for (u32 j = 0; j < r.birds; j++) wk_bird(j, 1, 0x400, 0x500, 32);
        wk_pw16(PLAYER_REC_INVINCIBLE, r.invincible);
        wk_pw16(PLAYER_REC_HURT, REQUEST);
        port_calls_set_answer_for_test("port_rp_on", r.rp_on);
        port_calls_set_answer_for_test("port_rp_shoes_hit", r.shoes);
        port_calls_set_answer_for_test("port_rp_twibbo_hit", r.twibbo);
        G_Player_HurtDeath();
        SCOPED_TRACE(r.what);
        EXPECT_EQ(wk_pr16(PLAYER_REC_ANIM), r.anim);
        EXPECT_EQ(wk_pr16(PLAYER_REC_HURT), r.hurt);
        EXPECT_EQ(wk_pr16(PLAYER_REC_DEATH_TIMER), r.death);
        EXPECT_EQ(gv_rd(GV_shield), r.shield_after);
        EXPECT_EQ(gv_rd(GV_shield_anim), r.shield_anim);
        EXPECT_EQ(gv_rd(GV_lost_ring_count), r.thrown);
        EXPECT_EQ(gv_rd(GV_birds_to_release), r.released);
        EXPECT_EQ(mem_r16(gt_at(GT_sound_request, 0)), r.sound);
        const bool lost_rings = r.thrown != 0;
        // All rings are lost even when fewer are thrown: with 45 rings, 30 fly out and the count
        // still goes to 0. When the shield or the shoes take the hurt, the rings are kept.
        EXPECT_EQ(gv_rd(GV_ring_count), lost_rings ? 0 : r.rings);
        EXPECT_EQ(gv_rd(GV_ring_count_bcd), lost_rings || r.rings == 0 ? 0u : 0x0045u);
        // Only the invincible row ends here; no sequence started, so the speed must be untouched.
        if (r.hurt != RUNNING) {
            EXPECT_EQ(wk_pr32(PLAYER_REC_VX), 0x00030000u);
            continue;
        }
        // Every start clears the hero's actions, holds the pad and runs its first step.
        EXPECT_EQ(wk_pr16(PLAYER_REC_HURT_TIMER), r.anim == 8 ? 99u : 100u);
        for (u32 f : {PLAYER_REC_JUMP_HELD, PLAYER_REC_AIR_READY, PLAYER_REC_ACTION,
                      PLAYER_REC_SLIPPERY, PLAYER_REC_HOMING, PLAYER_REC_HOMING_FRAMES,
                      PLAYER_REC_FLOAT_HEIGHT, PLAYER_REC_BUSY, PLAYER_REC_GROUND})
            EXPECT_EQ(wk_pr16(f), 0u) << f;
        EXPECT_EQ(gv_rd(GV_forced_input_frames), 2);
        EXPECT_EQ(gv_rd(GV_forced_input), 0x00FFu);
        if (r.anim == 8) {
            // Rounded down to the eighth; knocked back by that eighth's pair, four times over.
            EXPECT_EQ(wk_pr16(PLAYER_REC_FACING), 0x0300u);
            EXPECT_EQ(wk_pr16(PLAYER_REC_FACING_TARGET), 0x0300u);
            // This is -5.0 in 16.16 fixed point, upward as in the bounce off an enemy.
            EXPECT_EQ(wk_pr32(PLAYER_REC_VZ), 0xFFFB0000u);
            EXPECT_EQ(wk_pr32(PLAYER_REC_VX), 4u * 0x1003u);
            // Four times -0x0803 is -0x200C, which reads back as 0xFFFFDFF4 in the unsigned word.
            EXPECT_EQ(wk_pr32(PLAYER_REC_VY), static_cast<u32>(4 * -0x0803));
        } else {
            // A death turns the hero to one fixed facing whatever he had before, and sends him up
            // at -8.0 with no sideways speed.
            EXPECT_EQ(wk_pr16(PLAYER_REC_FACING), 0x0700u);
            EXPECT_EQ(wk_pr16(PLAYER_REC_FACING_TARGET), 0x0700u);
            EXPECT_EQ(wk_pr32(PLAYER_REC_VZ), 0xFFF80000u);
            EXPECT_EQ(wk_pr32(PLAYER_REC_VX), 0u);
            EXPECT_EQ(wk_pr32(PLAYER_REC_VY), 0u);
        }
    }
}

// Runs frames until the hurt word leaves the running state, the ground set from frame land on
// (0: never); the number of frames run including the first.
u32 run_sequence(u32 land, u32 limit, u32 *frames_running) {
    u32 f = 0;
    while (f < limit) {
        // The ground is set before the call, so landing on frame 37, counted from 0, ends the
        // sequence in the 38th call. It is set again each frame because the start of the hurt
        // clears it.
        if (land != 0 && f >= land) wk_pw16(PLAYER_REC_GROUND, 1);
        G_Player_HurtDeath();
        f++;
        if (wk_pr16(PLAYER_REC_HURT) != RUNNING) break;
    }
    *frames_running = f;
    return f;
}

// Either end stops the hero and leaves 120 invulnerable frames, except where the shoes took the
// hurt and the recover hook answers 0, which leaves none.
TEST(PlayerHurt, KnockbackLastsUntilLandingOrAHundredFrames) {
    struct {
        u32 land, frames;
        int shoes;
        u16 after;
    } rows[] = {{0, 100, 0, 120}, {1, 2, 0, 120}, {37, 38, 0, 120}, {5, 6, 1, 0}};
    for (const auto &r : rows) {
        hurt_world();
        gv_wr(GV_ring_count, 3);
        wk_pw16(PLAYER_REC_HURT, REQUEST);
        if (r.shoes) {
            port_calls_set_answer_for_test("port_rp_shoes_hit", 1);
            port_calls_set_answer_for_test("port_rp_hurt_recover", 0);
        }
        u32 n = 0;
        run_sequence(r.land, 500, &n);
        SCOPED_TRACE(r.land);
        EXPECT_EQ(n, r.frames);
        EXPECT_EQ(wk_pr16(PLAYER_REC_HURT), r.after);
        EXPECT_EQ(wk_pr32(PLAYER_REC_VX), 0u);
        EXPECT_EQ(wk_pr32(PLAYER_REC_VY), 0u);
        EXPECT_EQ(wk_pr16(PLAYER_REC_ANIM), 8u);
    }
}

// The hero has nothing to lose here, so the request is a death. The timer must rest at 1 and not
// reach 0, and the hurt word stays in the running state throughout.
TEST(PlayerHurt, TheDeathCountdownStopsAtOne) {
    for (u32 land : {0u, 10u}) {
        hurt_world();
        wk_pw16(PLAYER_REC_HURT, REQUEST);
        for (u32 f = 0; f < 60; f++) {
            if (land != 0 && f >= land) wk_pw16(PLAYER_REC_GROUND, 1);
            // A sideways speed is put back before every call to show that the fall clears it each
            // frame, not just at the start.
            mem_w32(GT_player_rec.addr + PLAYER_REC_VX, 0x11110000);
            G_Player_HurtDeath();
            const u16 d = wk_pr16(PLAYER_REC_DEATH_TIMER);
            // Airborne: 33 on the first frame, one less each frame, 1 from frame 33 on; on
            // landing it is over at once.
            const u16 want = land != 0 && f >= land ? 1 : (f < 33 ? u16(33 - f) : u16(1));
            ASSERT_EQ(d, want) << "land " << land << " frame " << f;
            ASSERT_EQ(wk_pr16(PLAYER_REC_HURT), RUNNING);
            if (land == 0 || f < land) {
                ASSERT_EQ(wk_pr32(PLAYER_REC_VX), 0u);
            }
        }
    }
}

// The count starts at 12 and drops by one a frame, so frame 11 has a count of 1. Its divider is 3,
// which would hide the hero, but he must be shown on the last frame so that he doesn't stay
// invisible.
TEST(PlayerHurt, InvulnerableFramesBlinkTwoOfFive) {
    hurt_world();
    wk_pw16(PLAYER_REC_HURT, 12);
    mem_w8(GT_player_rec.addr + PLAYER_REC_VISIBILITY, 0x41);
    std::string seen;
    for (u32 f = 0; f < 14; f++) {
        // The test steps the divider itself, through 4, 3, 2, 1, 0 and round again.
        const u16 divider = static_cast<u16>(4 - f % 5);
        mem_w16(DIVIDER5, divider);
        G_Player_HurtDeath();
        const u8 v = mem_r8(GT_player_rec.addr + PLAYER_REC_VISIBILITY);
        // Only bit 0x02 belongs to the blinking; the other bits of the byte must come through
        // unchanged.
        EXPECT_EQ(v & ~0x02u, 0x41u);
        seen += (v & 0x02) ? 'h' : '.';
    }
    // Hidden on dividers 4 and 3, never on the last frame (h = 1); then idle.
    EXPECT_EQ(seen, "hh...hh...h...");
    EXPECT_EQ(wk_pr16(PLAYER_REC_HURT), 0u);
}

TEST(PlayerHurt, AFrozenHeroLeavesTheIcesPlace) {
    hurt_world();
    // The fractions are there to be dropped: 0x04217777 must give 0x0421, and the half in the
    // height must not round it up.
    mem_w32(GT_player_rec.addr + PLAYER_REC_X, 0x04217777);
    mem_w32(GT_player_rec.addr + PLAYER_REC_Z, 0x00308000);
    mem_w32(GT_player_rec.addr + PLAYER_REC_Y, 0x05230001);
    wk_pw16(PLAYER_REC_FROZEN, 3);
    // One ring keeps this a knockback and not a death.
    gv_wr(GV_ring_count, 1);
    wk_pw16(PLAYER_REC_HURT, REQUEST);
    G_Player_HurtDeath();
    const u32 lw = GT_level_work.addr;
    EXPECT_EQ(mem_r16(lw + 10), 5u);
    EXPECT_EQ(mem_r16(lw + 12), 0x0421u);
    // The height is the hero's whole part plus 16, so 0x0030 becomes 0x0040.
    EXPECT_EQ(mem_r16(lw + 14), 0x0030u + 16);
    EXPECT_EQ(mem_r16(lw + 16), 0x0523u);
    EXPECT_EQ(mem_r16(lw + 18), 0u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_FROZEN), 0u);
}

// No request is made in these rows; the time-out alone starts the death, even over invulnerable
// frames or a knockback already running. The 20 rings neither save him nor get thrown.
TEST(PlayerHurt, AChallengeTimeOutKillsWhateverTheHurtWord) {
    for (u16 h : {u16(0), u16(50), RUNNING}) {
        hurt_world();
        wk_pw16(PLAYER_REC_HURT, h);
        gv_wr(GV_ring_count, 20);
        port_calls_set_answer_for_test("port_rp_time_over", 1);
        G_Player_HurtDeath();
        SCOPED_TRACE(h);
        EXPECT_EQ(wk_pr16(PLAYER_REC_ANIM), 17u);
        EXPECT_EQ(wk_pr16(PLAYER_REC_DEATH_TIMER), 33u);
        EXPECT_EQ(wk_pr16(PLAYER_REC_HURT), RUNNING);
        EXPECT_EQ(gv_rd(GV_ring_count), 20);
    }
}

TEST(PlayerHurt, AnUnsetKnockbackTableIsWarned) {
    hurt_world();
    mem_w32(GT_knockback_table_ptr.addr, 0);
    gv_wr(GV_ring_count, 1);
    wk_pw16(PLAYER_REC_HURT, REQUEST);
    // Two calls are made under one capture to show that the warning comes once and not every
    // frame.
    const std::string err = test_stderr_of([] {
        G_Player_HurtDeath();
        G_Player_HurtDeath();
    });
    EXPECT_NE(err.find("0x06089D30"), std::string::npos) << err;
    // The first and the last match are at the same place, so the text appears exactly once.
    EXPECT_EQ(err.find("0x06089D30"), err.rfind("0x06089D30")) << err;
    // The missing table doesn't stop the sequence.
    EXPECT_EQ(wk_pr16(PLAYER_REC_HURT), RUNNING);
}

} // namespace
