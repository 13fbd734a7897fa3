// The boss as one body: which player positions touch it, stomp or side contact, the hit count
// with its damage animations and the defeat's score, the flash colours, and the defeat's
// explosions and rise.
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/boss_rec.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "host/regs.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// G_Boss_CheckStomp leaves its answer in this word: 0x00FF after a stomp, 0 after a side contact
// or no contact.
constexpr u32 RESULT_WORD = 0x060A80A6u;
constexpr s16 BX = 1000, BY = 1200, BZ = 40;

// What the fake homing bounce saw when the stomp asked it.
struct bounce_seen {
    // The count tells whether the bounce was asked at all. The other fields are snapshots from the
    // latest call, so a test can prove which writes came before it.
    int calls;
    u32 vz;
    u16 stomped;
    u16 result;
};
bounce_seen s_bounce;
void fake_bounce(void) {
    s_bounce.calls++;
    s_bounce.vz = mem_r32(GT_player_rec.addr + PLAYER_REC_VZ);
    s_bounce.stomped = mem_r16(GT_level_work.addr + BOSS_REC_STOMPED);
    s_bounce.result = mem_r16(RESULT_WORD);
}

class BossContact : public ::testing::Test {
  protected:
    void SetUp() override {
        wk_reset();
        // The record is a file-level static shared by all tests here, so counts from an earlier
        // test must be cleared.
        s_bounce = {};
        g_port_calls.port_homing_boss_bounce = fake_bounce;
        // The player record's address goes in through register cell 0, so it has to be set before
        // any boss routine runs.
        reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    }
    // The fake sits in a global call table, so it is taken out again before another test can reach
    // it.
    void TearDown() override { port_calls_reset_for_test(); }
    // The player at the boss's position plus (dx, dy, dz), in the given jump state and hurt word.
    static void player(s32 dx, s32 dy, s32 dz, u16 action = 1, s16 hurt = 0) {
        // Clearing the whole record keeps velocities and flags changed by an earlier bounce out of
        // the next case.
        mem_fill(GT_player_rec.addr, 0, PLAYER_REC_SIZE);
        mem_w16(GT_player_rec.addr + PLAYER_REC_X, static_cast<u16>(BX + dx));
        mem_w16(GT_player_rec.addr + PLAYER_REC_Y, static_cast<u16>(BY + dy));
        mem_w16(GT_player_rec.addr + PLAYER_REC_Z, static_cast<u16>(BZ + dz));
        mem_w16(GT_player_rec.addr + PLAYER_REC_ACTION, action);
        mem_w16(GT_player_rec.addr + PLAYER_REC_HURT, static_cast<u16>(hurt));
    }
    // Writes a fresh boss at the fixed position and returns its record's address. The defaults
    // give a boss that can be touched: eight hits, no flash running, no stomp booked.
    static u32 boss(s16 hits = 8, u16 flash = 0, u16 stomped = 0) {
        wk_boss_fields f;
        f.x = BX;
        f.y = BY;
        f.z = BZ;
        f.hits = hits;
        f.flash = flash;
        f.stomped = stomped;
        return wk_boss(f);
    }
};

TEST_F(BossContact, TouchNeedsTheCircleAndTheHeightWindowAndAStompTheHeightAndTheJump) {
    enum outcome { NONE, SIDE, STOMP };
    // The rows sit on both sides of each limit. The circle is inclusive at 32 units: 32 squared is
    // 1024 and touches, 1025 does not. Height runs from -32 to 64 inclusive, and a stomp needs at
    // least 8 above with action 1. Two differences of -32768 square and sum to 2^31, which as a
    // signed 32-bit value is negative and would pass a plain "at most 1024" test.
    struct row {
        const char *what;
        s32 dx, dy, dz;
        u16 action;
        s16 hurt;
        u16 flash;
        outcome want;
    } rows[] = {
        {"32 units off on X", 32, 0, 20, 1, 0, 0, STOMP},
        {"32 units off on -Y", 0, -32, 20, 1, 0, 0, STOMP},
        {"distance squared 1025", 32, 1, 20, 1, 0, 0, NONE},
        {"24, 24: 1152", 24, 24, 20, 1, 0, 0, NONE},
        {"two differences of -32768", -32768, -32768, 20, 1, 0, 0, NONE},
        {"32 below the boss", 0, 0, -32, 1, 0, 0, SIDE},
        {"33 below", 0, 0, -33, 1, 0, 0, NONE},
        {"64 above", 0, 0, 64, 1, 0, 0, STOMP},
        {"65 above", 0, 0, 65, 1, 0, 0, NONE},
        {"8 above in a jump", 0, 0, 8, 1, 0, 0, STOMP},
        {"7 above in a jump", 0, 0, 7, 1, 0, 0, SIDE},
        {"falling, not jumping", 0, 0, 20, 0, 0, 0, SIDE},
        {"rolling", 0, 0, 20, 2, 0, 0, SIDE},
        {"boss still flashing", 0, 0, 20, 1, 0, 1, NONE},
        {"player hurt this frame", 0, 0, 20, 1, -1, 0, NONE},
        {"player recovering, side", 0, 0, 0, 1, 30, 0, SIDE},
        {"player recovering, stomp", 0, 0, 20, 1, 30, 0, STOMP},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // The stomped word starts at 1 so that a side contact clearing it can be told from a miss
        // leaving it alone.
        const u32 b = boss(8, r.flash, 1);
        player(r.dx, r.dy, r.dz, r.action, r.hurt);
        G_Boss_CheckStomp();
        const s16 hurt = mem_rs16(GT_player_rec.addr + PLAYER_REC_HURT);
        switch (r.want) {
        case NONE:
            EXPECT_EQ(mem_r16(RESULT_WORD), 0u);
            // The flash timer counts down even without contact. A timer of 1 still blocks the
            // touch, although it reaches 0 within the same call.
            EXPECT_EQ(mem_r16(b + BOSS_REC_FLASH), r.flash ? r.flash - 1u : 0u);
            EXPECT_EQ(mem_r16(b + BOSS_REC_STOMPED), 1u);
            EXPECT_EQ(hurt, r.hurt);
            EXPECT_EQ(mem_rs16(b + BOSS_REC_HITS), 8);
            break;
        case SIDE:
            EXPECT_EQ(mem_r16(RESULT_WORD), 0u);
            EXPECT_EQ(mem_r16(b + BOSS_REC_FLASH), 59u) << "60, then the frame's count";
            EXPECT_EQ(mem_r16(b + BOSS_REC_STOMPED), 0u);
            // A side contact asks for the hurt by writing -1, but only over a zero word; a
            // recovering player's 30 survives.
            EXPECT_EQ(hurt, r.hurt == 0 ? -1 : r.hurt);
            EXPECT_EQ(mem_rs16(b + BOSS_REC_HITS), 8);
            EXPECT_EQ(s_bounce.calls, 0);
            break;
        case STOMP:
            EXPECT_EQ(mem_r16(RESULT_WORD), 0x00FFu);
            EXPECT_EQ(mem_r16(b + BOSS_REC_FLASH), 59u);
            EXPECT_EQ(hurt, r.hurt);
            EXPECT_EQ(mem_rs16(b + BOSS_REC_HITS), 7);
            break;
        }
        // A side row expects zero bounce calls, so the calls of earlier stomp rows must not carry
        // over.
        s_bounce = {};
    }
    // The differences are taken as 16-bit values: X 0x7FF0 against 0x8010 is 32 apart.
    const u32 b = boss(8);
    // As signed words these are 32752 and -32752, so an unwrapped difference would be 65504 and
    // miss. Wrapped to 16 bits it is 32, just inside the circle.
    player(0, 0, 20);
    mem_w16(GT_player_rec.addr + PLAYER_REC_X, 0x7FF0);
    mem_w16(b + BOSS_REC_X, 0x8010);
    G_Boss_CheckStomp();
    EXPECT_EQ(mem_r16(RESULT_WORD), 0x00FFu);
}

TEST_F(BossContact, StompBouncesThePlayerBackAndUpAndHoldsThePad) {
    const u32 b = boss(8, 0, 0);
    // The offset is off centre but inside the circle, 100 + 25 = 125, and high enough for a stomp.
    player(10, -5, 30);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VX, 0x00028000u);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VY, 0xFFFF0000u);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VZ, 0x00030000u);
    for (u32 f : {PLAYER_REC_GROUND, PLAYER_REC_JUMP_HELD, PLAYER_REC_AIR_READY})
        mem_w16(GT_player_rec.addr + f, 1);
    mem_w16(GT_player_rec.addr + PLAYER_REC_JUMP_BUTTON, 2);
    gv_wr(GV_score, 0x1234);
    G_Boss_CheckStomp();
    // Read as 16.16 values, X goes from 2.5 to -2.5 and Y from -1 to 1. Z is not simply negated: 3
    // becomes -5.
    EXPECT_EQ(mem_r32(GT_player_rec.addr + PLAYER_REC_VX), 0xFFFD8000u);
    EXPECT_EQ(mem_r32(GT_player_rec.addr + PLAYER_REC_VY), 0x00010000u);
    EXPECT_EQ(mem_r32(GT_player_rec.addr + PLAYER_REC_VZ), 0xFFFB0000u);
    // One 32-bit read covers two words: 0x001E, 30 frames of forced input, and 0x00FF in the word
    // after it.
    EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x001E00FFu);
    for (u32 f : {PLAYER_REC_GROUND, PLAYER_REC_JUMP_HELD, PLAYER_REC_AIR_READY})
        EXPECT_EQ(mem_r16(GT_player_rec.addr + f), 0u) << f;
    // The three flags above are cleared, but the jump button setting must survive the bounce.
    EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_JUMP_BUTTON), 2u);
    EXPECT_EQ(mem_r16(gt_at(GT_sound_request, 0)), 0x59u);
    EXPECT_EQ(mem_r16(b + BOSS_REC_STOMPED), 1u);
    EXPECT_EQ(gv_rd(GV_score), 0x1234u);
    // The homing bounce is asked once, after the bounce and before the stomp is booked.
    EXPECT_EQ(s_bounce.calls, 1);
    // The fake saw the new Z velocity while the stomped and result words were still 0, which fixes
    // the order of the writes.
    EXPECT_EQ(s_bounce.vz, 0xFFFB0000u);
    EXPECT_EQ(s_bounce.stomped, 0u);
    EXPECT_EQ(s_bounce.result, 0u);
}

TEST_F(BossContact, HitsCountDownWithTheDamageAnimationsAndTheDefeatScoresOnce) {
    const u32 b = boss(7);
    gv_wr(GV_score, 100);
    // A position that no damage step uses, so the first change to 52 shows.
    mem_w16(GT_obj_slot.addr + OBJ_SLOT_ANIM_POS, 2);
    // Each row is the state after one more stomp. The animation position moves by 6 for every two
    // hits, from 52 to 58 to 64, and still reads 64 at zero hits. The last hit sets a timer of
    // 8000 instead of 60 and adds 10 to the score.
    struct step {
        s16 hits;
        u16 anim_pos;
        u16 flash; // after the frame's own count
        u16 score;
    } steps[] = {{6, 52, 59, 100}, {5, 52, 59, 100}, {4, 58, 59, 100},  {3, 58, 59, 100},
                 {2, 64, 59, 100}, {1, 64, 59, 100}, {0, 64, 7999, 110}};
    for (const step &s : steps) {
        SCOPED_TRACE(s.hits);
        // Without this the 59 left by the previous stomp would block the next one.
        mem_w16(b + BOSS_REC_FLASH, 0);
        player(0, 0, 20);
        G_Boss_CheckStomp();
        EXPECT_EQ(mem_rs16(b + BOSS_REC_HITS), s.hits);
        EXPECT_EQ(mem_r16(GT_obj_slot.addr + OBJ_SLOT_ANIM_POS), s.anim_pos);
        EXPECT_EQ(mem_r16(b + BOSS_REC_FLASH), s.flash);
        EXPECT_EQ(gv_rd(GV_score), s.score);
    }
    EXPECT_EQ(mem_r16(b + BOSS_REC_DEFEAT), 240u);
    // The defeated boss cannot be touched for the rest of the fight.
    for (int f = 0; f < 100; f++) {
        player(0, 0, 20);
        G_Boss_CheckStomp();
    }
    EXPECT_EQ(mem_rs16(b + BOSS_REC_HITS), 0);
    EXPECT_EQ(gv_rd(GV_score), 110u);
    EXPECT_EQ(mem_r16(b + BOSS_REC_DEFEAT), 240u);
}

TEST_F(BossContact, BadHitCountsStayInsideTheRecord) {
    // A count that is zero or negative after the decrement takes the defeat path, so 0 becomes -1
    // and scores 10. -32768 wraps to 32767, which is positive and counts as an ordinary hit.
    struct row {
        s16 hits_before, hits_after;
        u16 flash, score;
    } rows[] = {{-5, -6, 7999, 10}, {0, -1, 7999, 10}, {-32768, 32767, 59, 0}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.hits_before);
        const u32 b = boss(r.hits_before);
        std::vector<u8> before(0x200);
        // These are the 512 bytes just past the record; the comparison below catches a write that
        // a bad count sends out of bounds.
        mem_read(before.data(), b + BOSS_REC_SIZE, 0x200);
        gv_wr(GV_score, 0);
        mem_w16(GT_obj_slot.addr + OBJ_SLOT_ANIM_POS, 2);
        player(0, 0, 20);
        G_Boss_CheckStomp();
        EXPECT_EQ(mem_rs16(b + BOSS_REC_HITS), r.hits_after);
        EXPECT_EQ(mem_r16(b + BOSS_REC_FLASH), r.flash);
        EXPECT_EQ(gv_rd(GV_score), r.score);
        // Counts outside the normal range must not pick a damage animation, so the position stays
        // at 2.
        EXPECT_EQ(mem_r16(GT_obj_slot.addr + OBJ_SLOT_ANIM_POS), 2u);
        std::vector<u8> after(0x200);
        mem_read(after.data(), b + BOSS_REC_SIZE, 0x200);
        EXPECT_EQ(before, after) << "the script's bytes after the record";
    }
}

TEST_F(BossContact, FlashColoursAlternateOnlyAfterAStomp) {
    for (int stomped : {1, 0}) {
        SCOPED_TRACE(stomped);
        const u32 b = boss(8);
        // Stand inside the circle: a stomp from above, a side contact from beside.
        player(0, 0, stomped ? 20 : 0);
        // A marker in both words shows whether anything was written; after a side contact it must
        // still be there.
        mem_w32(gt_at(GT_boss_flash_cram, 0), 0xAAAA5555u);
        G_Boss_CheckStomp();
        std::vector<u16> colours;
        std::vector<u16> commands;
        // The first sample is taken before any G_Boss_FlashHit call, because G_Boss_CheckStomp
        // itself writes the first colour.
        colours.push_back(mem_r16(gt_at(GT_boss_flash_cram, 1)));
        commands.push_back(mem_r16(gt_at(GT_boss_flash_cram, 0)));
        // The timer stands at 59 here, so 59 calls bring it to 0 and the last two check that it
        // stays there and the colour holds.
        for (int f = 0; f < 61; f++) {
            G_Boss_FlashHit();
            colours.push_back(mem_r16(gt_at(GT_boss_flash_cram, 1)));
            commands.push_back(mem_r16(gt_at(GT_boss_flash_cram, 0)));
        }
        EXPECT_EQ(mem_r16(b + BOSS_REC_FLASH), 0u);
        for (u32 i = 0; i < colours.size(); i++) {
            SCOPED_TRACE(i);
            if (!stomped) {
                EXPECT_EQ(commands[i], 0xAAAAu);
                EXPECT_EQ(colours[i], 0x5555u);
                continue;
            }
            // Timer 60 - i on call i: white on even, 0x0664 on odd; the last colour stays.
            const u32 t = i < 60 ? 60 - i : 1;
            EXPECT_EQ(commands[i], 0xC064u);
            EXPECT_EQ(colours[i], (t & 1) ? 0x0664u : 0x0FFFu);
        }
    }
}

TEST_F(BossContact, DeathThroesPlaceExplosionsOnlyOnAQuietRandomWordIntoAFreeSlot) {
    // A slot is free when its depth is negative; a depth of 0 counts as busy. The search moves the
    // slot cell past each busy slot, so it ends on the free one, or at 4 when none is free. If the
    // random word stops the attempt, the cell does not move.
    struct row {
        const char *what;
        u16 r0;
        std::vector<s16> depths; // of the four reserved slots
        int placed_in;           // -1 none
        u32 cell_after;          // slots after the first
    } rows[] = {
        {"first free", 0x1238, {-1, -1, -1, -1}, 0, 0},
        {"third free", 0xFFF0, {5, 0, -1, -1}, 2, 2},
        {"all busy", 0x0000, {5, 0, 9, 1}, -1, 4},
        {"low bit set", 0x0001, {-1, -1, -1, -1}, -1, 0},
        {"bit 2 set", 0x0004, {-1, -1, -1, -1}, -1, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        wk_desc d;
        const u32 desc = wk_type(64, d);
        wk_obj body;
        // The body's position is 16.16: 500, 768 and 80. The explosion is placed relative to this
        // slot, not to the boss record.
        body.x = 0x01F40000;
        body.y = 0x03000000;
        body.z = 0x00500000;
        wk_slot(0, body);
        const u32 first = 0x060A5FA8u; // slot 12, as the zone-4 script passes
        for (u32 i = 0; i < 4; i++) {
            wk_obj o;
            o.type = 64;
            // Nonzero animation values make the reset of a placed slot visible and show that the
            // other slots were left alone.
            o.anim_pos = 20;
            o.frame_wanted = 12;
            o.depth = r.depths[i];
            const u32 s = wk_slot(12 + i, o);
            mem_w32(s + OBJ_SLOT_DESC, desc);
        }
        const u32 bw = boss(0);
        mem_w16(bw + BOSS_REC_DEFEAT, 240);
        const u32 rnd = gv_rd(GV_random_cursor);
        // Four words are planted at the cursor. The first decides whether to place an explosion;
        // the next three give the X, Z and Y offsets, in that order.
        mem_w16(rnd, r.r0);
        mem_w16(rnd + 2, 0xFFE5); // & 31: 5
        mem_w16(rnd + 4, 0x0003); // & 31: 3, less 16
        mem_w16(rnd + 6, 0x001F);
        // Register cell 11 carries the slot address in and is read back afterwards to see how far
        // the search went.
        reg_set_l(reg_cell_b(11), first);
        mem_w16(gt_at(GT_sound_request, 0), 0);
        player(0, 0, 0, 0, 0);
        mem_w16(GT_player_rec.addr + PLAYER_REC_VISIBILITY, 1);
        G_Boss_DeathThroes();
        // With the hurt word at 0 the player is given 10 and the visibility word is cleared. This
        // happens in every row, whether or not an explosion is placed.
        EXPECT_EQ(mem_rs16(GT_player_rec.addr + PLAYER_REC_HURT), 10);
        EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_VISIBILITY), 0u);
        // The boss rises one unit per call while the defeat count drops by one.
        EXPECT_EQ(mem_rs16(bw + BOSS_REC_Z), BZ + 1);
        EXPECT_EQ(mem_r16(bw + BOSS_REC_DEFEAT), 239u);
        EXPECT_EQ(reg_l(reg_cell_b(11)), first + 52 * r.cell_after);
        for (u32 i = 0; i < 4; i++) {
            SCOPED_TRACE(i);
            const u32 s = first + 52 * i;
            if (static_cast<int>(i) == r.placed_in) {
                EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 0u);
                EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_WANTED), 0u);
                EXPECT_EQ(mem_r16(s + OBJ_SLOT_X), 500u + 5);
                EXPECT_EQ(mem_r16(s + OBJ_SLOT_Z), 80u + 3 - 16);
                EXPECT_EQ(mem_r16(s + OBJ_SLOT_Y), 768u + 31);
                // Screen X is X minus Y plus 0x1000: 505 - 799 + 4096 = 3802.
                EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), static_cast<u16>(505 - 799 + 0x1000));
            } else {
                EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 20u);
                EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), 0u);
            }
        }
        EXPECT_EQ(mem_r16(gt_at(GT_sound_request, 0)), r.placed_in >= 0 ? 0x59u : 0u);
    }
    // A player already being hurt keeps his request.
    player(0, 0, 0, 0, -1);
    mem_w16(GT_player_rec.addr + PLAYER_REC_VISIBILITY, 1);
    G_Boss_DeathThroes();
    EXPECT_EQ(mem_rs16(GT_player_rec.addr + PLAYER_REC_HURT), -1);
    EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_VISIBILITY), 1u);
}

} // namespace
