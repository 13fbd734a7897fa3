// Zone 1's ride launcher: the catch window (heights, Y inside the cell with and without the
// extended edition), where the caught hero is put, held button versus fresh press, and the
// 100 launch frames (count-down, forced pad, Y speed, sparkles).
#include "game/runtime/port_calls.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/effect_sprite.h"
#include "game/records/player_rec.h"
#include "host/regs.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

namespace {

// Drives the launcher routine one call at a time against emulated memory and checks the words it
// leaves in the hero's record, its own cells and the sparkle's record. The fixture's call()
// refills the script's cells and then runs the routine, but leaves STATE alone, so the launch
// count carries over from call to call. The hero goes from free (path 0) to held (path 2) on a
// catch, and back to free when a fresh press starts the count.
constexpr u32 P = GT_player_rec.addr;
// The low byte counts two per 32-dot column and the high byte counts rows: 0x0CE8 is column 116,
// row 12, whose corner lies at X 3712, Y 384.
constexpr u16 K = 0x0CE8;
constexpr s16 H = 248;
constexpr u32 STATE = GT_level_work.addr + 0x02;
constexpr u32 HEIGHT_CELL = 0x060A807Au;

class FernhollowLauncher : public ::testing::Test {
  protected:
    void SetUp() override {
        zk_reset();
        mem_w16(STATE, 0);
    }
    void TearDown() override { port_calls_reset_for_test(); }
    // The act 1 launcher's cells, as its script sets them, then one call.
    static void call(void) {
        // These cells are written again before each call because the routine changes some of them:
        // a catch lowers the height cell to H - 24, and without the refill the next call would
        // start from that value. The cell number is taken from the hero's record, so a test moves
        // him simply by placing him.
        mem_w32(0x060A8070u, P);
        mem_w32(0x060A8088u, GT_height_map.addr);
        mem_w16(0x060A80BAu, mem_r16(P + PLAYER_REC_CELL));
        mem_w32(0x06097998u, STATE);
        mem_w16(0x060A80AAu, K);
        mem_w16(HEIGHT_CELL, static_cast<u16>(H));
        mem_w32(0x060A807Cu, 0xFFF70000u);
        mem_w32(0x060A8094u, 0x00078000u);
        G_Fernhollow_RideLauncher();
    }
    // Buttons are active low: 0xFF is nothing pressed and 0xDF has bit 0x20 down. A fresh press is
    // now 0xDF with prev 0xFF.
    static void pad(u8 now, u8 prev) {
        gv_wr(GV_pad_byte, now);
        gv_wr(GV_pad_byte_prev, prev);
    }
};

TEST_F(FernhollowLauncher, CatchWindowByHeightAndPlaceInTheCell) {
    struct row {
        s16 z;
        u16 dy;
        int rp;
        bool caught;
    } rows[] = {
        {H, 4, 0, false},
        {static_cast<s16>(H + 1), 4, 0, true},
        {static_cast<s16>(H + 11), 4, 0, true},
        {static_cast<s16>(H + 12), 4, 0, false},
        {static_cast<s16>(H + 5), 7, 0, true},
        {static_cast<s16>(H + 5), 8, 0, false},
        {static_cast<s16>(H + 5), 23, 1, true},
        {static_cast<s16>(H + 5), 24, 1, false},
        {static_cast<s16>(H + 5), 8, 1, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "z " << r.z << " dy " << r.dy << " rp " << r.rp);
        zk_reset();
        port_calls_set_answer_for_test("port_rp_on", r.rp);
        zk_hero_at(K, r.z, 20, r.dy, 0);
        // Non-zero fractions show that a catch writes the full 32-bit X and Z, not just their
        // whole halves.
        mem_w16(P + PLAYER_REC_Z + 2, 0x1234);
        mem_w16(P + PLAYER_REC_X + 2, 0x5678);
        mem_w32(P + PLAYER_REC_VZ, 0x00020000u);
        mem_w16(P + PLAYER_REC_FACING, 0x300);
        call();
        // The offset inside the cell is stored on a miss as well as on a catch.
        EXPECT_EQ(mem_r16(0x06097996u), r.dy);
        if (!r.caught) {
            EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 0);
            EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), 0x00020000u);
            continue;
        }
        const u32 cx = (K & 0xFFu) * 16u, cy = (K >> 8) * 32u;
        EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 2);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_X), (cx + 13) << 16);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_Y), cy << 16);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_Z), static_cast<u32>(H + 3) << 16);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), 0u);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_FACING), 0);
        EXPECT_EQ(mem_rs16(P + PLAYER_REC_FLOOR_Z), H - 24);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_LAUNCH_VZ), 0xFFFFBF01u);
        EXPECT_EQ(mem_rs16(HEIGHT_CELL), H - 24);
        EXPECT_EQ(mem_r16(STATE), 0);
    }
}

TEST_F(FernhollowLauncher, NoCatchOffTheCellOrWhileBusy) {
    // One column to the right, with a height and Y offset that would otherwise be caught.
    zk_hero_at(K + 2, H + 5, 20, 4, 0);
    call();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 0);
    zk_hero_at(K, H + 5, 20, 4, 0);
    mem_w16(P + PLAYER_REC_BUSY, 1);
    call();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 0);
}

TEST_F(FernhollowLauncher, HeldButtonWaitsAFreshPressLaunchesFor100Frames) {
    zk_hero_at(K, H + 5, 20, 4, 0);
    call();
    ASSERT_EQ(mem_r16(P + PLAYER_REC_PATH), 2);
    // Held down all along: no launch.
    for (int f = 0; f < 5; f++) {
        pad(0xDF, 0xDF);
        call();
        EXPECT_EQ(mem_r16(STATE), 0);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 2);
    }
    // Released, then a fresh press.
    pad(0xFF, 0xDF);
    call();
    EXPECT_EQ(mem_r16(STATE), 0);
    // The launch takes its sparkle offsets from the word at the cursor, 7 across and 9 down, so X
    // is 200 + 7 - 12 = 195 and Y is 100 + 9 - 16 = 93. The advanced cursor goes to a separate
    // cell and the global one stays put.
    gv_wr(GV_random_cursor, 0x06000000u + 0x100); // any readable place
    mem_w32(0x06000100u, 0x00070009u);
    const u32 cursor = gv_rd(GV_random_cursor);
    mem_w16(P + PLAYER_REC_SCREEN_X, 200);
    mem_w16(P + PLAYER_REC_SCREEN_Y, 100);
    zk_divider(0x0001, 1);
    mem_w16(gt_at(GT_sound_request, 0), 0);
    pad(0xDF, 0xFF);
    call();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 0);
    EXPECT_EQ(mem_r16(STATE), 99); // the launch frame already counts
    EXPECT_EQ(zk_sound(), 0x81);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), 0xFFF70000u);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0x00078000u);
    EXPECT_EQ(mem_r32(0x06097FCEu), 0x000200FFu);
    EXPECT_EQ(gv_rd(GV_random_cursor), cursor);
    EXPECT_EQ(mem_r32(0x060A809Cu), cursor + 4);
    const u32 e = mem_r32(0x060A8074u);
    EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_X), 200 + 7 - 12);
    EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_Y), 100 + 9 - 16);
    EXPECT_EQ(mem_r16(e + 4), 0xC7DB);
    EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_COUNTER), 4);
    EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_RELOAD), 3);
    EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_DIV_VALUE), 1);
    EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_DIV_SEL), 8);
    EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_LIFE), 16);
    // The rest of the 100 frames: each forces the pad, holds the Y speed, adds a sparkle.
    for (u16 s = 98;; s--) {
        // Spoiled before each call, so the checks pass only if that very call writes the values
        // again.
        mem_w32(P + PLAYER_REC_VY, 0);
        mem_w32(0x06097FCEu, 0);
        mem_w16(P + PLAYER_REC_JUMP_HELD, 1);
        mem_w16(P + PLAYER_REC_AIR_READY, 1);
        call();
        ASSERT_EQ(mem_r16(STATE), s);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0x00078000u);
        EXPECT_EQ(mem_r32(0x06097FCEu), 0x000200FFu);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_JUMP_HELD), 0);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_AIR_READY), 0);
        if (s == 0) break;
    }
    // Idle again: nothing more is forced.
    mem_w32(0x06097FCEu, 0);
    // Off the cell and above the window, so a new catch can't disturb the check.
    zk_hero_at(K + 2, H + 40, 20, 4, 0);
    call();
    EXPECT_EQ(mem_r32(0x06097FCEu), 0u);
}

} // namespace
