// The goal ring: deliveries of none, three and five birds with their doubling score and the
// fifth bird's bonus, the button to leave, completion and the move to the next section, the
// challenge run, the mirrored ring, and the kind counts kept sound for any kind byte.
#include "game/runtime/port_calls.h"
#include "game/records/bird_records.h"
#include "game/records/effect_sprite.h"
#include "game/records/gvars.h"
#include "tests/game/program/gimmick_rig.h"

namespace {

using namespace gimmick_rig;

// The slot the ring is placed in, then its X, its Y and the height it rests at. The checks are
// written as offsets from these, so a change here carries through to the expected values.
constexpr u32 RING_SLOT = 6;
constexpr s16 RX = 0x300, RY = 0x280, REST = 0x40;
// The pad byte is active low: 0xFF means no button, and ~0x20, or 0xDF, means this one is held
// down.
constexpr u8 PAD_LEAVE = 0x20;

// Each test places the ring with ring(), puts the hero in its box with hero_in() and then runs the
// object with frame(). Word +36 of the ring's slot tells where the capture stands: 59 after the
// frame that catches the hero, counting down to 2, then 1 while it waits for the button, -1 once
// he is thrown out, and 0 when it is free again.
class GoalRing : public GimmickRig {
  protected:
    void SetUp() override {
        GimmickRig::SetUp();
        // Active positions 0 to 6 loop; the completion runs 8 to 24.
        std::vector<u16> t(16, 0);
        // Positions count bytes and the table holds words, so index 3 is position 6, the end of
        // the loop. The completion moves two bytes per animation step.
        t[3] = 0x8000;
        t[4] = 6;
        wk_anim(obj_table_ptr(69), t);
        // Starting from 100 shows that deliveries add to the score: one bird leaves 101, not 1.
        gv_wr(GV_score, 100);
        gv_wr(GV_birds_delivered, 0);
        gv_wr(GV_goal_bonus, 0);
        gv_wr(GV_bird_count, 0);
        gv_wr(GV_pad_byte_real, 0xFF);
        gv_wr(GV_act_section, 0);
        gv_wr(GV_act_time, 1234);
        // With the offset at 32, the path record that a capture rewrites lies at +16, which is
        // where the tests read it.
        gv_wr(GV_follow_path_offset, 32);
        // Entries are X, height, Y, one for each section. A negative height marks a mirrored ring
        // that stands at the height's absolute value, and the zero entry closes the list.
        wk_start_table({{0x500, 0x30, 0x600}, {0x700, -0x50, 0x800}, {0, 0, 0}});
    }
    // Positions are 16.16 fixed point. Parameters 1 and 2 land in slot words +38 and +40, the
    // resting height and the current height, so a new ring starts 8 above its rest.
    static u32 ring(u16 attr = 0) {
        wk_obj o;
        o.x = RX << 16;
        o.y = RY << 16;
        o.z = (REST + 8) << 16;
        o.attr = attr;
        o.params[1] = REST;
        o.params[2] = REST + 8;
        return current(64, o, RING_SLOT);
    }
    // The hero jumping into the ring at (dx, dy) from its capture corner, in the air.
    static void hero_in(s16 dx, s16 dy, s16 dz = -10) {
        // Clearing the whole record drops the walk target, speeds and action an earlier capture in
        // the same test may have left.
        mem_fill(GT_player_rec.addr, 0, PLAYER_REC_SIZE);
        hero_at(static_cast<s16>(RX + dx), static_cast<s16>(REST + dz), static_cast<s16>(RY + dy));
        wk_pw16(PLAYER_REC_GROUND, 0);
    }
    // Kinds are numbered from 1, so their count sits at index kind - 1. The other three counts are
    // zeroed so the total matches the birds placed. The last word given to each bird differs by
    // one, and it comes back in the flying sprite's attribute as 0xC100 + i, which ties each
    // sprite to its bird.
    static void birds(u32 n, u8 kind = 1) {
        for (u32 i = 0; i < n; i++)
            wk_bird(i, kind, static_cast<s16>(RX + 40 + 8 * i), RY, REST,
                    static_cast<u16>(0x0100 + i));
        for (u32 k = 0; k < 4; k++) mem_w8(gt_at(GT_bird_kind_counts, k), 0);
        mem_w8(gt_at(GT_bird_kind_counts, kind - 1u), static_cast<u8>(n));
    }
    // The current-object pointer is set before each step, because the object finds its slot
    // through it. Pass a tick of 1 where the animation has to advance.
    static void frame(u32 s, int tick = 0) {
        mem_w32(CUR, s);
        step(G_Obj_GoalRing_Main, tick);
    }
};

struct run_log {
    std::vector<s16> delivered_at; // the counter of each frame a bird went in
    std::vector<u16> scores;
};

// Follows one capture from start to end. The first frame catches the hero and sets 59; the 57
// frames after it bring the counter to 2, with a bird going in at 24, 19 and 14.
TEST_F(GoalRing, ThreeBirdsScoreOneTwoFourAndTheHeroLeavesByTheButton) {
    const u32 s = ring();
    birds(3);
    hero_in(10, 0);
    frame(s);
    EXPECT_EQ(mem_r16(s + 36), 59u);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 182u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_X), RX + 24u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_Y), static_cast<u16>(RY));
    EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_Z), REST - 15u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_ANIM), 9u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_FACING), 2u);
    EXPECT_EQ(wk_pr32(PLAYER_REC_LAUNCH_VZ), 0xFFFBFF01u);
    // The path record before the newest is pulled to the trail point.
    EXPECT_EQ(mem_r16(GT_follow_path.addr + 16), RX + 24u);
    EXPECT_EQ(mem_r16(GT_follow_path.addr + 16 + 4), RY + 4u);
    run_log log;
    for (int f = 0; f < 57; f++) {
        // Read before the frame, since the frame itself lowers the counter.
        const s16 counter = mem_rs16(s + 36);
        frame(s);
        // Sound 59 serves as the sign of a delivery. The log must end with exactly three entries,
        // so the request may not linger into the frames between two birds.
        if (mem_r16(GT_sound_request.addr) == 59) {
            log.delivered_at.push_back(counter);
            log.scores.push_back(gv_rd(GV_score));
        }
        // The high word is a count of 2 frames and the low word a pad byte with nothing pressed.
        // It has to hold on each frame, or the hero would get his controls back inside the ring.
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x000200FFu);
    }
    EXPECT_EQ(log.delivered_at, (std::vector<s16>{24, 19, 14}));
    // The birds give 1, 2 and 4 points, hence 101, 103 and 107. The next award is left at 8, and
    // the frame step has grown by 128 per bird to 384.
    EXPECT_EQ(log.scores, (std::vector<u16>{101, 103, 107}));
    EXPECT_EQ(gv_rd(GV_birds_delivered), 3u);
    EXPECT_EQ(gv_rd(GV_goal_bonus), 0);
    EXPECT_EQ(gv_rd(GV_goal_bird_step), 384u);
    EXPECT_EQ(gv_rd(GV_goal_bird_score), 8u);
    EXPECT_EQ(mem_r8(gt_at(GT_bird_kind_counts, 0)), 0u);
    for (u32 i = 0; i < 3; i++) EXPECT_EQ(mem_r16(gt_at(GT_bird_records, i) + BIRD_ATTR), 0u);
    const std::vector<u32> flying = live_sprobjs();
    ASSERT_EQ(flying.size(), 3u);
    for (u32 i = 0; i < 3; i++) {
        EXPECT_EQ(mem_r16(flying[i] + SPROBJ_ANIM_FRAME), 128u * i);
        EXPECT_EQ(mem_r16(flying[i] + SPROBJ_ATTR), 0xC100u + i);
        EXPECT_EQ(mem_r32(flying[i] + SPROBJ_VEL_Z), 0xFFFC0000u);
    }
    EXPECT_EQ(mem_r32(0x060A8074u), GT_player_rec.addr);
    // Waiting at 2: a pressed button must be released first, then pressed.
    EXPECT_EQ(mem_r16(s + 36), 2u);
    gv_wr(GV_pad_byte_real, static_cast<u8>(~PAD_LEAVE));
    frame(s);
    EXPECT_EQ(mem_r16(s + 36), 2u);
    gv_wr(GV_pad_byte_real, 0xFF);
    frame(s);
    EXPECT_EQ(mem_r16(s + 36), 1u);
    frame(s);
    EXPECT_EQ(mem_r16(s + 36), 1u);
    gv_wr(GV_pad_byte_real, static_cast<u8>(~PAD_LEAVE));
    frame(s);
    EXPECT_EQ(mem_rs16(s + 36), -1);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 98u);
    // The plain ring throws him along X at 4.0, with -5.0 as his Z speed.
    EXPECT_EQ(wk_pr32(PLAYER_REC_VX), 0x00040000u);
    EXPECT_EQ(wk_pr32(PLAYER_REC_VZ), 0xFFFB0000u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_ANIM), 2u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_ACTION), 1u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_X), 0u);
    EXPECT_EQ(gv_rd(GV_bird_count), 0u);
    EXPECT_EQ(gv_rd(GV_goal_reached), 0u);
    // Out until he lands.
    frame(s);
    EXPECT_EQ(mem_rs16(s + 36), -1);
    wk_pw16(PLAYER_REC_GROUND, 1);
    frame(s);
    EXPECT_EQ(mem_r16(s + 36), 0u);
}

// Five awards of 1, 2, 4, 8 and 16 take the score from 100 to 131, and the fifth bird brings the
// bonus of 50. The creature list and the spawn offset are filled first so that their clearing can
// be seen.
TEST_F(GoalRing, FiveBirdsCompleteTheSectionAndTheRingMovesOn) {
    const u32 s = ring();
    birds(5, 3);
    gv_wr(GV_creature_list_len, 6);
    mem_w16(gt_at(GT_creature_list, 0), 0x1234);
    gv_wr(GV_bird_spawn_offset, 40);
    hero_in(0, -16, -15);
    for (int f = 0; f < 58; f++) frame(s);
    EXPECT_EQ(gv_rd(GV_score), 131u);
    EXPECT_EQ(gv_rd(GV_goal_bonus), 50);
    EXPECT_EQ(gv_rd(GV_birds_delivered), 5u);
    EXPECT_EQ(mem_r16(s + 36), 2u);
    // With five birds in, the frame at counter 2 starts the completion at position 8 and doesn't
    // wait for the button. Input is now held for 0x1E, or 30, frames.
    frame(s);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 179u);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 8u);
    EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x001E00FFu);
    EXPECT_EQ(mem_rs16(s + 36), -1);
    // Eight steps of two bytes lead from position 8 to 24. The flag is checked before each step,
    // so it must appear on the eighth and no sooner.
    for (int f = 0; f < 8; f++) {
        EXPECT_EQ(gv_rd(GV_goal_reached), 0u);
        frame(s, 1);
    }
    EXPECT_EQ(gv_rd(GV_goal_reached), 1u);
    EXPECT_EQ(gv_rd(GV_goal_time), 1234u);
    EXPECT_EQ(gv_rd(GV_creature_list_len), 0u);
    EXPECT_EQ(mem_r16(gt_at(GT_creature_list, 0)), 0u);
    // One long read covers the four kind counts, a byte each.
    EXPECT_EQ(mem_r32(GT_bird_kind_counts.addr), 0u);
    // Section 6's entry: mirrored, its height the negation.
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_X), 0x700u);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_Z), 0x50u);
    EXPECT_EQ(mem_r16(s + 38), 0x50u);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_Y), 0x800u);
    EXPECT_NE(mem_r16(s + OBJ_SLOT_ATTR) & 0x0800, 0);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 0u);
    EXPECT_EQ(gv_rd(GV_bird_spawn_offset), 0u);
    EXPECT_NE(mem_r16(s + OBJ_SLOT_SCREEN_X), 0u);
}

// Each row starts at the completion's last position, so one frame decides what happens to the
// slot. The goal counts as reached in all rows, whether or not the ring moves. Its next place is
// the entry after the current section's: section 0 takes the second, while section 6 with two
// entries finds none.
TEST_F(GoalRing, AfterTheLastSectionOrAnEmptyEntryTheSlotIsEmptied) {
    struct row {
        u16 section;
        std::vector<wk_section> table;
        bool moves;
    } rows[] = {
        {0, {{0x500, 0x30, 0x600}, {0x700, 0x50, 0x800}}, true},
        {6, {{0x500, 0x30, 0x600}, {0x700, 0x50, 0x800}}, false},
        {12, {{0x500, 0x30, 0x600}, {0x700, 0x50, 0x800}, {0x900, 0x10, 0x900}}, false},
        {0, {}, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.section);
        wk_start_table(r.table);
        gv_wr(GV_act_section, r.section);
        // The ring starts out mirrored, so the row that moves it to a positive height also shows
        // the mirror bit being cleared.
        const u32 s = ring(0x0800);
        mem_w16(s + OBJ_SLOT_ANIM_POS, 24);
        mem_w16(s + OBJ_SLOT_SCREEN_X, 0x8100);
        frame(s);
        EXPECT_EQ(gv_rd(GV_goal_reached), 1u);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X) != 0, r.moves);
        if (r.moves) {
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_ATTR) & 0x0800, 0);
        }
        gv_wr(GV_goal_reached, 0);
    }
}

TEST_F(GoalRing, NoBirdsAndTheChallengeRun) {
    // No birds: nothing delivered, out by the button.
    u32 s = ring();
    hero_in(31, 15, 8);
    for (int f = 0; f < 58; f++) frame(s);
    EXPECT_EQ(mem_r16(s + 36), 2u);
    EXPECT_EQ(gv_rd(GV_birds_delivered), 0u);
    EXPECT_EQ(gv_rd(GV_score), 100u);
    EXPECT_TRUE(live_sprobjs().empty());
    frame(s);
    EXPECT_EQ(mem_r16(s + 36), 1u);
    // In the challenge run it completes at 2 whatever the birds.
    port_calls_set_answer_for_test("port_rp_challenge", 1);
    s = ring();
    hero_in(0, 0);
    // One frame to catch him, 57 to count down to 2, and one more that starts the completion
    // although no bird came along.
    for (int f = 0; f < 59; f++) frame(s);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 8u);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 179u);
}

// The rows probe the edges of the box. Plain: dx 0 to 31, dy -16 to 15, dz -15 to 8. With
// port_rp_on answering 1, the box grows by 16 on each side in X and Y, but dz 9 still misses.
// Mirrored, the X and Y ranges change places.
TEST_F(GoalRing, CaptureBoxesPlainChallengeAndMirrored) {
    struct row {
        u16 attr;
        int rp;
        s16 dx, dy, dz;
        bool caught;
    } rows[] = {
        {0, 0, 0, -16, -15, true},      {0, 0, 31, 15, 8, true},      {0, 0, -1, 0, 0, false},
        {0, 0, 32, 0, 0, false},        {0, 0, 0, -17, 0, false},     {0, 0, 0, 16, 0, false},
        {0, 0, 0, 0, -16, false},       {0, 0, 0, 0, 9, false},       {0, 1, -16, -32, 0, true},
        {0, 1, 47, 31, 0, true},        {0, 1, 48, 0, 0, false},      {0, 1, 0, 0, 9, false},
        {0x0800, 0, -16, 0, 0, true},   {0x0800, 0, 15, 31, 0, true}, {0x0800, 0, 16, 16, 0, false},
        {0x0800, 0, -17, 16, 0, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.attr) + " rp " + std::to_string(r.rp) + " " +
                     std::to_string(r.dx) + "," + std::to_string(r.dy) + "," +
                     std::to_string(r.dz));
        port_calls_set_answer_for_test("port_rp_on", r.rp);
        const u32 s = ring(r.attr);
        hero_in(r.dx, r.dy, r.dz);
        frame(s);
        EXPECT_EQ(mem_r16(s + 36), r.caught ? 59u : 0u);
        // Without this the row's answer would stay in force for the next row and for the mirrored
        // capture below.
        port_calls_reset_for_test();
    }
    // The mirrored ring holds him at (X, Y + 24) and throws him along Y.
    const u32 s = ring(0x0800);
    hero_in(0, 10);
    frame(s);
    EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_X), static_cast<u16>(RX));
    EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_Y), RY + 24u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_FACING), 4u);
    EXPECT_EQ(mem_r16(GT_follow_path.addr + 16), RX + 4u);
    EXPECT_EQ(mem_r16(GT_follow_path.addr + 16 + 4), RY + 24u);
    // From 59, 57 frames reach 2 and the next, with the button up, reaches 1, where the last two
    // frames leave it. The press that follows is therefore a fresh one.
    for (int f = 0; f < 60; f++) frame(s);
    gv_wr(GV_pad_byte_real, static_cast<u8>(~PAD_LEAVE));
    frame(s);
    EXPECT_EQ(mem_rs16(s + 36), -1);
    EXPECT_EQ(wk_pr32(PLAYER_REC_VY), 0x00040000u);
    EXPECT_EQ(wk_pr32(PLAYER_REC_VX), 0u);
}

TEST_F(GoalRing, KindCountsAreLoweredOnlyForTheFourKindsAndNeverBelowZero) {
    const u32 s = ring();
    birds(2, 1);
    // Kind 0x85 has no count of its own. Used as an index it would reach past the four bytes, so
    // the palette bytes are compared before and after.
    mem_w8(gt_at(GT_bird_records, 0) + BIRD_KIND, 0x85);
    mem_w8(gt_at(GT_bird_kind_counts, 0), 0); // the second bird's count already 0
    std::vector<u8> palettes(256);
    for (u32 i = 0; i < 256; i++) palettes[i] = mem_r8(GT_palette_buffers.addr + i);
    hero_in(0, 0);
    // The counter gets down to 10 here, past the deliveries at 24 and 19, so both birds are in.
    for (int f = 0; f < 50; f++) frame(s);
    EXPECT_EQ(gv_rd(GV_birds_delivered), 2u);
    EXPECT_EQ(mem_r8(gt_at(GT_bird_kind_counts, 0)), 0u);
    for (u32 i = 0; i < 256; i++) EXPECT_EQ(mem_r8(GT_palette_buffers.addr + i), palettes[i]) << i;
}

TEST_F(GoalRing, TheRingBobsWhileFreeAndSettlesWhileHeld) {
    const u32 s = ring();
    // Word +42 is the bob's phase, a byte offset into the sine table that grows by 0x20 a frame
    // while the ring is free. A capture sets it to 0x600 and keeps it there.
    mem_w16(s + 42, 0x100);
    frame(s);
    EXPECT_EQ(mem_rs16(s + 40), REST + 8 + (mem_rs16(WK_SINE + 0x100) >> 12));
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_Z), mem_r16(s + 40));
    EXPECT_EQ(mem_r16(s + 42), 0x120u);
    hero_in(0, 0);
    frame(s);
    frame(s);
    EXPECT_EQ(mem_r16(s + 42), 0x600u);
    u16 h = mem_r16(s + 40);
    for (int f = 0; f < 10; f++) frame(s);
    EXPECT_LE(mem_r16(s + 40), h);
    EXPECT_EQ(mem_r16(s + 40), static_cast<u16>(REST)); // settled: even steps of 2
    // A sparkle on every second frame, its phase stepping by 1158.
    dividers_all(0);
    const u16 phase = mem_r16(s + 46);
    frame(s);
    EXPECT_EQ(mem_r16(s + 46), static_cast<u16>((phase + 1158) & 0x7FE));
    int sparkles = 0;
    for (u32 k = 0; k < 16; k++) {
        const u32 e = gt_at(GT_effect_sprite, k);
        if (mem_r16(e + EFFECT_SPRITE_ATTR_HI) != 0xC7DF) continue;
        sparkles++;
        EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_LIFE), 20u);
        EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_DIV_SEL), 10u);
    }
    EXPECT_EQ(sparkles, 1);
}

} // namespace
