// The following birds: the follow path and the flock's update, the release of birds into
// sprite objects, the stray search, and the birds' sprites.
#include "game/runtime/port_calls.h"
#include "game/world/world.h"
#include "game/objects/objects.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/bird_records.h"
#include "game/records/player_rec.h"
#include "game/world/sprite_table.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Word that paces the settling: the resting test sees the settle count climb on a frame where this
// is 0 and stay put where it is 1. flock_world leaves it at 2, so a test that wants a climb must
// set it to 0 itself.
constexpr u32 DIVIDER3 = 0x0609809Eu;

u32 bird(u32 j) {
    return GT_bird_records.addr + BIRD_REC_SIZE * j;
}
// Takes a byte offset into the path, as GV_follow_path_offset does, not a record number: record n
// is at 16 * n, and the 20 records fill 320 bytes.
u32 path(u32 offset) {
    return GT_follow_path.addr + offset;
}
// X and Y go in as 16.16 values with no fraction, while the height is a plain word. The cell is
// the byte offset of the height-map word under the place: 256 bytes a row of 32 units, 2 bytes a
// column. For (0x400, 0x500) that is 0x500 * 8 + 0x40 = 0x2840.
void set_path(u32 offset, s16 x, s16 y, s16 height, s16 jump = 0) {
    const u32 t = path(offset);
    mem_w32(t + FOLLOW_X, static_cast<u32>(static_cast<u16>(x)) << 16);
    mem_w32(t + FOLLOW_Y, static_cast<u32>(static_cast<u16>(y)) << 16);
    mem_w16(t + FOLLOW_CELL, static_cast<u16>(((y & ~31) * 8 + ((x & ~31) >> 4)) & 0x7FFF));
    mem_w16(t + FOLLOW_FACING, 0x0200);
    mem_w16(t + FOLLOW_JUMP, static_cast<u16>(jump));
    mem_w16(t + FOLLOW_HEIGHT, static_cast<u16>(height));
}
// A player walking (animation 1) at (0x400, 0x500) on a flat map of height byte 4; every
// path record the same state at height h.
void flock_world(s16 h = 32) {
    wk_player(0x400, 0x500);
    mem_w16(GT_player_rec.addr + PLAYER_REC_ANIM, 1);
    mem_w16(GT_player_rec.addr + PLAYER_REC_Z, static_cast<u16>(h));
    for (u32 o = 0; o < FOLLOW_PATH_BYTES; o += FOLLOW_PATH_SIZE) set_path(o, 0x400, 0x500, h);
    mem_w16(DIVIDER3, 2);
    gv_wr(GV_sine_table_ptr, WK_SINE);
}

// Bird j reads the record 64 * (j + 1) bytes behind the advanced offset, so the birds trail each
// other by four frames. With the offset going from 80 to 96, bird 0 reads 96 - 64 = 32 and bird 1
// reads 96 - 128 + 320 = 288. Bird 4 reads 96, the oldest record, which the next update
// overwrites. Each record's X is 0x300 plus its own offset, so a bird's X tells which record it
// took.
TEST(BirdFlock, EachBirdTakesThePathRecordItsPlaceInLineGives) {
    flock_world();
    for (u32 j = 0; j < 5; j++) wk_bird(j, 1, 0x400, 0x500, 32);
    for (u32 o = 0; o < FOLLOW_PATH_BYTES; o += FOLLOW_PATH_SIZE)
        set_path(o, static_cast<s16>(0x300 + o), 0x500, 32);
    gv_wr(GV_follow_path_offset, 80);
    G_Twibbo_UpdateAll();
    EXPECT_EQ(gv_rd(GV_follow_path_offset), 96u);
    const u32 want[5] = {32, 288, 224, 160, 96};
    for (u32 j = 0; j < 5; j++)
        EXPECT_EQ(mem_r16(bird(j) + BIRD_X), 0x300 + want[j]) << "bird " << j;
    // The record written is the player's; the offset wraps after the last record.
    EXPECT_EQ(mem_r16(path(80) + FOLLOW_X), 0x400u);
    // 304 is the last of the 20 records; 304 + 16 = 320 is the size of the path, so the offset
    // must come back as 0.
    gv_wr(GV_follow_path_offset, 304);
    G_Twibbo_UpdateAll();
    EXPECT_EQ(gv_rd(GV_follow_path_offset), 0u);
}

// The launch speed, a 16.16 value, is recorded in sixteenths: 0x00030000 gives 3 * 16 = 48 and
// 0xFFFD0000 gives -48. The faster launch 0xFFFBFF01, a little over 4 upward, is recorded as plus
// 64, and JumpWordsSetTheRisingSpeed shows that the birds treat the two signs differently.
TEST(BirdFlock, ThePathRecordsThePlayersStateAndBounce) {
    struct {
        u32 bounce;
        s16 jump;
    } rows[] = {{0, 0}, {0xFFFBFF01u, 64}, {0x00030000u, 48}, {0xFFFD0000u, -48}};
    for (const auto &r : rows) {
        flock_world();
        mem_w16(GT_player_rec.addr + PLAYER_REC_FACING, 0x0340);
        mem_w16(GT_player_rec.addr + PLAYER_REC_SPRITE_ATTR, 0x8123);
        mem_w32(GT_player_rec.addr + PLAYER_REC_LAUNCH_VZ, r.bounce);
        gv_wr(GV_follow_path_offset, 0);
        G_Twibbo_UpdateAll();
        const u32 t = path(0);
        EXPECT_EQ(mem_rs16(t + FOLLOW_JUMP), r.jump) << std::hex << r.bounce;
        // The update consumes the launch speed. Left in place, it would be recorded again in the
        // next frame's record and make the birds jump twice.
        EXPECT_EQ(mem_r32(GT_player_rec.addr + PLAYER_REC_LAUNCH_VZ), 0u);
        // The recorded facing takes its top bit from the player's sprite attribute: 0x0340 with
        // the 0x8000 of 0x8123 makes 0x8340.
        EXPECT_EQ(mem_r16(t + FOLLOW_FACING), 0x8340u);
        EXPECT_EQ(mem_r32(t + FOLLOW_X), mem_r32(GT_player_rec.addr + PLAYER_REC_X));
        EXPECT_EQ(mem_r16(t + FOLLOW_CELL), mem_r16(GT_player_rec.addr + PLAYER_REC_CELL));
        EXPECT_EQ(mem_r16(t + FOLLOW_HEIGHT), 32u);
    }
}

// Positive Z speed is downward. The step depends on the place in line: 0x4000 a frame for the
// first bird and 0x4800 for the second. The first reaches the cap of 0x70000 exactly on frame 28
// (28 * 0x4000), while the second would be at 0x7E000 by then and is held at the cap.
TEST(BirdFlock, GravityGrowsByTheBirdsStepToItsCapAndLandsOnThePathHeight) {
    flock_world(100);
    wk_bird(0, 1, 0x400, 0x500, 1000);
    wk_bird(1, 2, 0x400, 0x500, 1000);
    struct {
        u32 frames;
        s32 vz0, vz1;
    } rows[] = {
        {1, 0x4000, 0x4800}, {2, 0x8000, 0x9000}, {28, 0x70000, 0x70000}, {40, 0x70000, 0x70000}};
    u32 done = 0;
    for (const auto &r : rows) {
        for (; done < r.frames; done++) G_Twibbo_UpdateAll();
        EXPECT_EQ(mem_rs32(bird(0) + BIRD_VEL_Z), r.vz0) << r.frames;
        EXPECT_EQ(mem_rs32(bird(1) + BIRD_VEL_Z), r.vz1) << r.frames;
    }
    // 0.25 a frame for 28 frames (101.5 units), then 7.0 a frame: 1000 - 101.5 - 12 x 7.
    EXPECT_EQ(mem_rs32(bird(0) + BIRD_Z), 1000 * 65536 - 0x658000 - 12 * 0x70000);
    // After 40 frames the first bird is at 814.5, and the remaining 714.5 units at 7 a frame take
    // 103 more frames. 300 frames are therefore enough for both birds to land and stay on the
    // path's height of 100.
    for (; done < 300; done++) G_Twibbo_UpdateAll();
    EXPECT_EQ(mem_r32(bird(0) + BIRD_Z), 100u << 16) << "landed whatever the floor";
    EXPECT_EQ(mem_r32(bird(1) + BIRD_Z), 100u << 16);
}

// A negative jump word restarts the bird from the path's height, while 64 launches it from its
// own: -48 ends at 100 + 3, and 64 at 500 + 4. Both give an upward speed of the word's size times
// the bird's factor, 4096 for the first bird and 4608 for the second, which is a quarter of its
// gravity step.
TEST(BirdFlock, JumpWordsSetTheRisingSpeed) {
    struct {
        s16 jump;
        u32 bird_index;
        s32 z_before, vz, z_after;
    } rows[] = {
        {-48, 0, 500, -0x30000, (100 << 16) + 0x30000},
        {64, 0, 500, -0x40000, (500 << 16) + 0x40000},
        {-48, 1, 500, -48 * 4608, (100 << 16) + 48 * 4608},
    };
    for (const auto &r : rows) {
        flock_world(100);
        wk_bird(0, 1, 0x400, 0x500, static_cast<s16>(r.z_before));
        wk_bird(1, 1, 0x400, 0x500, static_cast<s16>(r.z_before));
        gv_wr(GV_follow_path_offset, 160);
        // The update moves the offset from 160 to 176 before the birds read, so the jump word must
        // lie at 176 - 64 = 112 for bird 0 and at 176 - 128 = 48 for bird 1.
        const u32 read = r.bird_index == 0 ? 112 : 48;
        set_path(read, 0x400, 0x500, 100, r.jump);
        G_Twibbo_UpdateAll();
        EXPECT_EQ(mem_rs32(bird(r.bird_index) + BIRD_VEL_Z), r.vz) << r.jump;
        EXPECT_EQ(mem_rs32(bird(r.bird_index) + BIRD_Z), r.z_after) << r.jump;
    }
}

TEST(BirdFlock, RingModeMovesStopAtCellsWithoutFloorOrTooHigh) {
    // The player stands still; radius 31 grows to 32; phase 0x200: the first bird is pushed
    // 10 in X and 2 in Y, from 28 inside its cell into the next one.
    struct {
        // The high byte of a cell is its floor in units of 8, and a bird gets in when that floor
        // is less than 32 above it. 0x0900 is a floor of 72: height 41 passes and 40 does not. A
        // word of 0 blocks at either height, and so does 0x0780, although its floor of 56 is
        // within reach; 0x0740 has the same floor and lets the bird through.
        u16 neighbour;
        s16 height;
        bool through;
    } rows[] = {{0x0000, 41, false}, {0x0900, 41, true}, {0x0900, 40, false},
                {0x0800, 40, true},  {0x0740, 40, true}, {0x0780, 40, false}};
    for (const auto &r : rows) {
        flock_world(r.height);
        mem_w16(GT_player_rec.addr + PLAYER_REC_ANIM, 0);
        wk_bird(0, 1, 0x400, 0x500, r.height);
        gv_wr(GV_flock_radius, 31);
        gv_wr(GV_flock_phase, 0x200);
        const s16 x = 0x400 + 28, y = 0x500 + 10;
        gv_wr(GV_follow_path_offset, 160);
        set_path(112, x, y, r.height);
        const u32 cell = static_cast<u32>(((y & ~31) * 8 + ((x & ~31) >> 4)));
        mem_w16(GT_height_map.addr + cell + 2, r.neighbour);
        G_Twibbo_UpdateAll();
        ASSERT_EQ(gv_rd(GV_flock_radius), 32u);
        EXPECT_EQ(mem_rs16(bird(0) + BIRD_RING_X), 10);
        EXPECT_EQ(mem_rs16(bird(0) + BIRD_RING_Y), 2);
        // A push of 10 from 0x41C would reach 0x426, past the cell's edge at 0x420. A blocked bird
        // stops on the last unit of its cell, 0x41F, and keeps its cell word. The Y push of 2
        // stays inside the cell, so it applies in both cases.
        EXPECT_EQ(mem_rs16(bird(0) + BIRD_X), r.through ? x + 10 : 0x400 + 31)
            << std::hex << r.neighbour << " " << std::dec << r.height;
        EXPECT_EQ(mem_rs16(bird(0) + BIRD_Y), y + 2);
        EXPECT_EQ(mem_r16(bird(0) + BIRD_CELL), r.through ? cell + 2 : cell);
    }
}

// The phase turns by 0x18 a frame within a full turn of 0x800, so 0x7F0 becomes 0x808 and wraps to
// 0x008.
TEST(BirdFlock, PhaseTurnsUnlessSettledAndTheRestLogicRuns) {
    flock_world();
    wk_bird(0, 1, 0x400, 0x500, 32);
    gv_wr(GV_flock_phase, 0x7F0);
    G_Twibbo_UpdateAll();
    EXPECT_EQ(gv_rd(GV_flock_phase), 0x008u);
    gv_wr(GV_flock_settle, 10);
    gv_wr(GV_rest_timer, 1000);
    mem_w16(GT_player_rec.addr + PLAYER_REC_ANIM, 11);
    G_Twibbo_UpdateAll();
    EXPECT_EQ(gv_rd(GV_flock_phase), 0x008u) << "settled: the ring stands";
    // Walking again: the radius shrinks by 2, the settling falls by 1, the rest time resets.
    gv_wr(GV_flock_radius, 3);
    gv_wr(GV_rest_timer, 55);
    mem_w16(GT_player_rec.addr + PLAYER_REC_ANIM, 4);
    G_Twibbo_UpdateAll();
    EXPECT_EQ(gv_rd(GV_flock_radius), 1u);
    EXPECT_EQ(gv_rd(GV_flock_at_rest), 0u);
    EXPECT_EQ(gv_rd(GV_flock_settle), 9u);
    EXPECT_EQ(gv_rd(GV_rest_timer), 0u);
    // From 1 the shrink by 2 must stop at 0 and not go below, or the radius word would wrap to a
    // huge ring.
    G_Twibbo_UpdateAll();
    EXPECT_EQ(gv_rd(GV_flock_radius), 0u);
}

// The rest timer counts frames in which the player stands still. On the 240th it jumps to 1000
// instead of 240, the player goes into animation 11 and the settle count may start. The radius has
// long since grown to 32 and stays there.
TEST(BirdFlock, RestingTwoHundredFortyFramesTurnsThePlayerAndSettlesTheFlock) {
    flock_world();
    wk_bird(0, 1, 0x400, 0x500, 32);
    mem_w16(GT_player_rec.addr + PLAYER_REC_ANIM, 0);
    mem_w16(GT_player_rec.addr + PLAYER_REC_FACING, 0xF900);
    for (u32 f = 0; f < 239; f++) G_Twibbo_UpdateAll();
    EXPECT_EQ(gv_rd(GV_rest_timer), 239u);
    EXPECT_EQ(gv_rd(GV_flock_radius), 32u);
    EXPECT_EQ(gv_rd(GV_flock_settle), 0u);
    // Set just before the 240th frame, so that the settle count takes its first step in the same
    // update that ends the wait.
    mem_w16(DIVIDER3, 0);
    G_Twibbo_UpdateAll();
    EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_FACING_TARGET), 0xF900u);
    EXPECT_EQ(gv_rd(GV_rest_timer), 1000u);
    EXPECT_EQ(gv_rd(GV_flock_settle), 1u);
    EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_ANIM), 11u);
    // Off the divider's frame, or in a cell higher than a neighbour, it does not climb.
    mem_w16(DIVIDER3, 1);
    G_Twibbo_UpdateAll();
    EXPECT_EQ(gv_rd(GV_flock_settle), 1u);
    mem_w16(DIVIDER3, 0);
    const u32 cell = mem_r16(GT_player_rec.addr + PLAYER_REC_CELL);
    // 258 bytes on is one row (256) and one column (2) further, the diagonal neighbour. At height
    // byte 3 it is lower than the player's 4, so the settling pauses; back at 4 it goes on from 1
    // to 2.
    mem_w16(GT_height_map.addr + cell + 258, 0x0300);
    G_Twibbo_UpdateAll();
    EXPECT_EQ(gv_rd(GV_flock_settle), 1u);
    mem_w16(GT_height_map.addr + cell + 258, 0x0400);
    G_Twibbo_UpdateAll();
    EXPECT_EQ(gv_rd(GV_flock_settle), 2u);
}

// A positive entry adds 0x2000 to the map word at that offset, and a negative one takes 0x2000
// from the word at the offset made positive: 0x0400 becomes 0x2400 or, wrapping, 0xE400. The zero
// entry ends the walk, so 0x0106 behind it stays as it was.
TEST(BirdFlock, HeightChangesApplyOnceAndEmptyTheList) {
    flock_world();
    const u32 map = GT_height_map.addr;
    mem_w16(map + 0x0102, 0x0400);
    mem_w16(map + 0x0104, 0x0400);
    const s16 list[] = {0x0102, -0x0104, 0, 0x0106};
    for (u32 k = 0; k < 4; k++) mem_w16(gt_at(GT_height_change_list, k), static_cast<u16>(list[k]));
    gv_wr(GV_height_change_len, 3);
    gv_wr(GV_bird_pickup_delay, 2);
    G_Twibbo_UpdateAll();
    EXPECT_EQ(mem_r16(map + 0x0102), 0x2400u);
    EXPECT_EQ(mem_r16(map + 0x0104), 0xE400u);
    EXPECT_EQ(mem_r16(map + 0x0106), 0x0400u);
    EXPECT_EQ(gv_rd(GV_height_change_len), 0u);
    EXPECT_EQ(mem_r16(gt_at(GT_height_change_list, 0)), 0u);
    EXPECT_EQ(gv_rd(GV_bird_pickup_delay), 1u) << "the delay runs with no birds";
    G_Twibbo_UpdateAll();
    EXPECT_EQ(mem_r16(map + 0x0102), 0x2400u) << "applied once";
    // A full list without its end word stops at its last word.
    for (u32 k = 0; k < 32; k++) mem_w16(gt_at(GT_height_change_list, k), 0x0200);
    const u32 after = GT_height_change_list.addr + 64;
    const u16 kept = mem_r16(after);
    mem_w16(after, 0x0202);
    G_Twibbo_UpdateAll();
    EXPECT_EQ(mem_r16(map + 0x0200), static_cast<u16>(0x0400 + 32 * 0x2000));
    EXPECT_EQ(mem_r16(map + 0x0202), 0x0400u);
    // The word past the list does not belong to it, so its old value is put back for whatever uses
    // it.
    mem_w16(after, kept);
}

// --- Release and stray search -------------------------------------------------------------

constexpr u32 TEMPLATE = 0x060F0000u;

// Writes the nine template words at a fixed address and points entry 3 of the template table at
// them. The release tests call this after flock_world and before the first release; kit_act adds a
// second template, for entry 0, 0x40 bytes further on.
void bird_template(void) {
    const u16 words[9] = {0, 0x2000, 0x0100, 0xFFFF, 0, 0x0100, 0, 0, 0};
    for (u32 i = 0; i < 9; i++) mem_w16(TEMPLATE + 2 * i, words[i]);
    mem_w32(gt_at(GT_sprobj_template_ptrs, 3), TEMPLATE);
}

// Birds leave from the end of the line, 4 then 3 then 2, so the records that remain stay packed
// from 0. Each release turns the angle by 0x480 within 0x800: 0x7FE, 0x47E, 0x0FE. The fourth call
// finds nothing owed and must return 0 and no object.
TEST(BirdRelease, ThreeFromFiveLeaveAsFlyingBirds) {
    flock_world();
    bird_template();
    for (u32 j = 0; j < 5; j++)
        wk_bird(j, static_cast<u8>(1 + j % 4), static_cast<s16>(0x400 + 16 * j), 0x500, 40,
                static_cast<u16>(0x8100 + j));
    gv_wr(GV_birds_to_release, 3);
    gv_wr(GV_release_angle, 0x7FE);
    const u32 sine = gv_rd(GV_sine_table_ptr);
    u16 a = 0x7FE;
    for (u32 f = 0; f < 4; f++) {
        // Cleared before each call, so that an object address left by the previous release cannot
        // pass for a new one.
        reg_set_l(0x060A8074u, 0);
        G_Twibbo_ReleaseOne();
        if (f == 3) {
            EXPECT_EQ(mem_r16(0x06097996u), 0u);
            EXPECT_EQ(reg_l(0x060A8074u), 0u);
            break;
        }
        const u32 j = 4 - f;
        const u32 s = reg_l(0x060A8074u);
        ASSERT_NE(s, 0u);
        EXPECT_EQ(mem_r16(s + SPROBJ_X), 0x400 + 16 * j);
        EXPECT_EQ(mem_r16(s + SPROBJ_Z), 40u);
        EXPECT_EQ(mem_r16(s + SPROBJ_ATTR), 0x8100 + j) << "keeps its tiles";
        EXPECT_EQ(mem_r8(s + SPROBJ_KIND), 1 + j % 4);
        EXPECT_EQ(mem_rs16(bird(j)), -1);
        EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_X), 2 * mem_rs16(sine + a));
        // Y takes the sine a quarter turn (0x200 bytes) further on, which is the cosine. The sum
        // is not wrapped: from 0x7FE it reads at 0x9FE, so the table has to run on past one full
        // turn.
        EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_Y), 2 * mem_rs16(sine + a + 0x200));
        EXPECT_EQ(mem_r32(s + SPROBJ_VEL_Z), 0xFFFD0000u);
        EXPECT_EQ(gv_rd(GV_bird_pickup_delay), 30u);
        a = static_cast<u16>((a + 0x480) & 0x7FF);
        if (f == 0) {
            EXPECT_EQ(gv_rd(GV_release_angle), 0x47Eu);
        }
        EXPECT_EQ(gv_rd(GV_bird_count), j);
        // The trail offset is the byte offset of the first free bird record, 48 times the count,
        // and must move together with the count.
        EXPECT_EQ(gv_rd(GV_bird_trail_offset), 48 * j);
    }
    EXPECT_EQ(gv_rd(GV_bird_count), 2u);
}

TEST(BirdRelease, WithNoFollowingBirdOnlyTheCountOwedIsCleared) {
    flock_world();
    bird_template();
    gv_wr(GV_birds_to_release, 2);
    // 48 bytes is the size of one bird record. With a count of 0, a release that stepped back one
    // record would land in front of the flock's table; the copy of the last 48 bytes of the effect
    // sprites shows whether anything was written there.
    const u32 effect_end = GT_effect_sprite.addr + 16 * 12;
    std::vector<u8> tail(48);
    for (u32 i = 0; i < 48; i++) tail[i] = mem_r8(effect_end - 48 + i);
    G_Twibbo_ReleaseOne();
    EXPECT_EQ(gv_rd(GV_birds_to_release), 0u);
    EXPECT_EQ(gv_rd(GV_bird_count), 0u);
    EXPECT_EQ(gv_rd(GV_bird_trail_offset), 0u);
    for (u32 i = 0; i < 48; i++) EXPECT_EQ(mem_r8(effect_end - 48 + i), tail[i]);
}

// A nonzero X marks the slot as in use; the search test later frees slots by writing 0 there. A
// depth of -1 stands for an object that is not in the draw order.
void stray_slot(u32 k, u8 kind, s16 depth) {
    const u32 s = GT_sprobj.addr + SPROBJ_SIZE * k;
    mem_w16(s + SPROBJ_X, 0x400);
    mem_w8(s + SPROBJ_KIND, kind);
    mem_w16(s + SPROBJ_DEPTH, static_cast<u16>(depth));
}
u32 slot_addr(u32 k) {
    return GT_sprobj.addr + SPROBJ_SIZE * k;
}

// The search starts at the slot after the cursor and wraps after slot 86: from 5 it moves on to
// 40, although 5 is itself a stray, and from 80 it comes round to 5. It stops at the first bird
// and moves the cursor there, but returns 1 only if that bird was not drawn, so slot 40 with depth
// 120 gives 0. Slot 3 is passed over for its kind.
TEST(BirdStray, TheSearchGoesRoundFromItsCursor) {
    flock_world();
    gv_wr(GV_bird_count, 2);
    // Spawned birds are counted in steps of 4 bytes: 8 is two birds, both of them following, so no
    // search is made and the cursor stays. The 12 set below means one bird more than the flock
    // holds.
    gv_wr(GV_bird_spawn_offset, 8);
    stray_slot(5, 2, -1);
    gv_wr(GV_stray_cursor, slot_addr(0));
    G_Twibbo_FindStray();
    EXPECT_EQ(mem_r16(0x06097996u), 0u) << "every freed bird follows";
    EXPECT_EQ(gv_rd(GV_stray_cursor), slot_addr(0));

    gv_wr(GV_bird_spawn_offset, 12);
    stray_slot(3, 6, -1);   // not a bird
    stray_slot(40, 3, 120); // a bird drawn this frame
    stray_slot(80, 1, 0);
    struct {
        u32 from, found;
        u16 result;
    } rows[] = {{0, 5, 1}, {5, 40, 0}, {40, 80, 1}, {80, 5, 1}, {86, 5, 1}};
    for (const auto &r : rows) {
        gv_wr(GV_stray_cursor, slot_addr(r.from));
        reg_set_l(0x060A809Cu, 0);
        G_Twibbo_FindStray();
        EXPECT_EQ(gv_rd(GV_stray_cursor), slot_addr(r.found)) << r.from;
        EXPECT_EQ(mem_r16(0x06097996u), r.result) << r.from;
        if (r.result) {
            EXPECT_EQ(reg_l(0x060A809Cu), slot_addr(r.found));
        }
    }
    // No bird at all: 0, the cursor where it was.
    for (u32 k : {5u, 40u, 80u}) mem_w16(slot_addr(k) + SPROBJ_X, 0);
    gv_wr(GV_stray_cursor, slot_addr(7));
    G_Twibbo_FindStray();
    EXPECT_EQ(mem_r16(0x06097996u), 0u);
    EXPECT_EQ(gv_rd(GV_stray_cursor), slot_addr(7));
}

// --- Sprites ------------------------------------------------------------------------------

// Camera at (1000, 600); bird j placed so that its d (X - Y less camera X - 4104) and its
// floor row g come out as asked, at height z.
void sprite_world(void) {
    flock_world();
    gv_wr(GV_sine_table_ptr, WK_SINE);
    mem_w16(0x06097E00u, 1000);
    mem_w16(0x06097E02u, 600);
    mem_w16(gt_at(GT_step_counters, 2), 0);
}
// Works the pass's sums backwards: X less the camera's 1000 plus 4104 gives d, and Y less 600
// gives the row g. The pass writes its result back over the screen Y, so a test that runs it twice
// must set that word again in between.
void sprite_bird(u32 j, s32 d, s32 g, s16 z, u16 attr = 0x0120, s16 floor = -1) {
    wk_bird(j, 1, 0x400, 0x500, z, attr);
    mem_w16(bird(j) + BIRD_SCREEN_X, static_cast<u16>(d + 1000 - 4104));
    mem_w16(bird(j) + BIRD_SCREEN_Y, static_cast<u16>(g + 600));
    mem_w16(bird(j) + BIRD_FLOOR, static_cast<u16>(floor));
}
// Sets the three write cursors the pass takes from the register cells. It leaves them past what it
// wrote, so the tests count entries by how far they moved: 8 bytes a sprite, 4 a depth entry and 8
// a shadow.
void sprite_pass(void) {
    reg_set_l(reg_cell_b(11), GT_sprite_table.addr);
    reg_set_l(reg_cell_b(6), GT_depth_list.addr);
    reg_set_l(reg_cell(2), GT_extra_sprites.addr);
    G_Twibbo_BuildSprites();
}

// Without a margin d may run from 0 to 335; a margin of 64 widens that to -64 to 399. Vertically
// the test is on y = g - z - 8: 240 is still drawn (g 248 at height 0, or 258 at height 10), while
// 241 and -1 are not. A bird left out gets depth -1, so that it enters the order anew when it
// returns.
TEST(BirdSprites, WindowEdgesMarginsAndTiles) {
    struct {
        s32 d, g;
        s16 z;
        u16 attr;
        s32 margin;
        bool drawn;
    } rows[] = {
        {0, 100, 0, 0x0120, 0, true},     {335, 100, 0, 0x0120, 0, true},
        {336, 100, 0, 0x0120, 0, false},  {-1, 100, 0, 0x0120, 0, false},
        {-60, 100, 0, 0x0120, 64, true},  {-64, 100, 0, 0x0120, 64, true},
        {-65, 100, 0, 0x0120, 64, false}, {399, 100, 0, 0x0120, 64, true},
        {400, 100, 0, 0x0120, 64, false}, {10, 248, 0, 0x0120, 0, true},
        {10, 249, 0, 0x0120, 0, false},   {10, 258, 10, 0x0120, 0, true},
        {10, 7, 0, 0x0120, 0, false},     {10, 100, 0, 0x8100, 0, false},
    };
    for (const auto &r : rows) {
        sprite_world();
        gv_wr(GV_flock_settle, 0); // no bob at step counter 0
        // Static because a lambda used as a plain function pointer cannot capture the row; it
        // reads the margin from here at each call.
        static s32 s_margin;
        s_margin = r.margin;
        g_port_calls.port_wide_extra = [] { return static_cast<int>(s_margin); };
        sprite_bird(0, r.d, r.g, r.z, r.attr);
        sprite_pass();
        const std::string what = "d " + std::to_string(r.d) + " g " + std::to_string(r.g);
        EXPECT_EQ(reg_l(reg_cell_b(11)), r.drawn ? GT_sprite_table.addr + 8 : GT_sprite_table.addr)
            << what;
        if (!r.drawn) {
            EXPECT_EQ(mem_rs16(bird(0)), -1) << what;
            continue;
        }
        const s32 y = r.g - r.z - 8;
        EXPECT_EQ(mem_rs16(bird(0) + BIRD_SCREEN_Y), y) << what;
        EXPECT_EQ(mem_r16(GT_sprite_table.addr), static_cast<u16>(y + 112)) << what;
        EXPECT_EQ(mem_r16(GT_sprite_table.addr + 2), 0x05FFu);
        EXPECT_EQ(mem_r16(GT_sprite_table.addr + 4), r.attr);
        EXPECT_EQ(mem_r16(GT_sprite_table.addr + 6), static_cast<u16>(112 + r.d)) << what;
    }
}

// A negative depth key means the bird is not in the draw order yet. The pass enters it and makes
// the key positive, and that sign is what keeps the second pass from entering it again. Entries
// name a bird by 0x4000 plus its record's byte offset, so bird 1 is 0x4030.
TEST(BirdSprites, DepthEntryOnceBobSettleAndShadow) {
    sprite_world();
    sprite_bird(0, 50, 100, 0, 0x0120, 20);
    sprite_bird(1, 80, 100, 0, 0x8140, -1);
    mem_w16(bird(1), static_cast<u16>(-333));
    gv_wr(GV_flock_settle, 10);
    sprite_pass();
    // Both enter the order with their keys made positive; 10 rows lower when settled.
    ASSERT_EQ(reg_l(reg_cell_b(6)), GT_depth_list.addr + 8);
    EXPECT_EQ(mem_r16(GT_depth_list.addr), 0x4000u);
    EXPECT_EQ(mem_r16(GT_depth_list.addr + 2), 1u);
    EXPECT_EQ(mem_r16(GT_depth_list.addr + 4), 0x4000u | 48);
    EXPECT_EQ(mem_r16(GT_depth_list.addr + 6), 333u);
    EXPECT_EQ(mem_rs16(bird(0) + BIRD_SCREEN_Y), 100 - 8 + 10);
    // Only the bird with a floor has a shadow: {g - floor + 12 + 112, 0, 0x67E1, X + 4}.
    ASSERT_EQ(reg_l(reg_cell(2)), GT_extra_sprites.addr + 8);
    EXPECT_EQ(mem_r16(GT_extra_sprites.addr), 100 - 20 + 12 + 112);
    EXPECT_EQ(mem_r16(GT_extra_sprites.addr + 2), 0u);
    EXPECT_EQ(mem_r16(GT_extra_sprites.addr + 4), 0x67E1u);
    EXPECT_EQ(mem_r16(GT_extra_sprites.addr + 6), 112 + 50 + 4);
    // Still drawn next frame: not entered again.
    mem_w16(bird(0) + BIRD_SCREEN_Y, 700);
    mem_w16(bird(1) + BIRD_SCREEN_Y, 700);
    sprite_pass();
    EXPECT_EQ(reg_l(reg_cell_b(6)), GT_depth_list.addr);
    // The bob: a quarter turn further for each bird (the kit's sine at 0x4000 makes 1).
    gv_wr(GV_flock_settle, 0);
    mem_w16(gt_at(GT_step_counters, 2), 0);
    mem_w16(bird(0) + BIRD_SCREEN_Y, 700);
    mem_w16(bird(1) + BIRD_SCREEN_Y, 700);
    sprite_pass();
    EXPECT_EQ(mem_rs16(bird(0) + BIRD_SCREEN_Y), 100 - 8 + 0);
    EXPECT_EQ(mem_rs16(bird(1) + BIRD_SCREEN_Y), 100 - 8 + 1);
}

TEST(BirdSprites, TheBobPointerWrapsAtTheTablesEnd) {
    sprite_world();
    for (u32 j = 0; j < 3; j++) sprite_bird(j, 50, 100, 0);
    // From byte 0x600: birds at 0x600 (sine -1 turn quarter: -16384 gives -1), then past the
    // end back to 0x000 and 0x200.
    mem_w16(gt_at(GT_step_counters, 2), 0x600);
    sprite_pass();
    EXPECT_EQ(mem_rs16(bird(0) + BIRD_SCREEN_Y), 100 - 8 - 1);
    EXPECT_EQ(mem_rs16(bird(1) + BIRD_SCREEN_Y), 100 - 8 + 0);
    EXPECT_EQ(mem_rs16(bird(2) + BIRD_SCREEN_Y), 100 - 8 + 1);
}

// The lent look is the shield word plus 0x4009: 0x06C0 gives 0x46C9 and 0x0200 gives 0x4209. A
// bird's own 0x8000 bit is kept on top of it, and 0xE5F0 lends nothing. Afterwards the attribute
// words and the stack pointer cell must be as they were, for the bird that was not drawn too.
TEST(BirdSprites, AShieldLendsItsLookForTheFrame) {
    struct {
        u16 shield, look;
    } rows[] = {{0x06C0, 0x46C9}, {0x0200, 0x4209}, {0xE5F0, 0}};
    for (const auto &r : rows) {
        sprite_world();
        sprite_bird(0, 50, 100, 0, 0x8120);
        sprite_bird(1, 60, 100, 0, 0x0100); // no tiles: never drawn, its word kept
        sprite_bird(2, 70, 100, 0, 0x0140);
        gv_wr(GV_shield, r.shield);
        const u32 sp = reg_l(REG_CELLS_SP);
        sprite_pass();
        EXPECT_EQ(reg_l(REG_CELLS_SP), sp);
        EXPECT_EQ(mem_r16(bird(0) + BIRD_ATTR), 0x8120u);
        EXPECT_EQ(mem_r16(bird(1) + BIRD_ATTR), 0x0100u);
        EXPECT_EQ(mem_r16(bird(2) + BIRD_ATTR), 0x0140u);
        ASSERT_EQ(reg_l(reg_cell_b(11)), GT_sprite_table.addr + 16) << std::hex << r.shield;
        EXPECT_EQ(mem_r16(GT_sprite_table.addr + 4), r.look ? 0x8000 | r.look : 0x8120);
        // Bird 1 writes no sprite, so the second 8-byte entry belongs to bird 2, and its attribute
        // is at 8 + 4 = 12.
        EXPECT_EQ(mem_r16(GT_sprite_table.addr + 12), r.look ? r.look : 0x0140);
    }
}

// --- Collisions ---------------------------------------------------------------------------

constexpr u32 CAMX = 1000, CAMY = 600;
constexpr u32 DESC = 0x060F1000u;

// Birds 0..count-1 at depth keys 500, 480, 460, ...; the draw order holds the birds and the
// given other references, sorted by depth, high first.
struct cand {
    // The top two bits tell the table and the rest is a byte offset into it: 0x4000 for birds,
    // 0x8000 for level objects, 0xC000 for sprite objects.
    u16 ref;
    s16 depth;
};
void collide_world(u32 count, u32 tested) {
    flock_world();
    mem_w16(0x06097E00u, CAMX);
    mem_w16(0x06097E02u, CAMY);
    for (u32 j = 0; j < count; j++) {
        wk_bird(j, 1, 0x400, 0x500, 32);
        mem_w16(bird(j), static_cast<u16>(500 - 20 * j));
        mem_w16(bird(j) + BIRD_SCREEN_X, static_cast<u16>(100 + 40 * j));
        mem_w16(bird(j) + BIRD_SCREEN_Y, 150);
    }
    // There is one divider word for each flock size, and the one for the current count holds the
    // number of the bird tested this frame. For a count of 3 the address is 0x0609809E, the same
    // word as DIVIDER3.
    mem_w16(0x06098098u + 2 * count, static_cast<u16>(tested));
}
// The list is taken by value, because the birds are added to it here. Bird depths are read from
// memory at this moment, so call this after the last change to a bird's key.
void set_order(u32 count, std::vector<cand> others) {
    for (u32 j = 0; j < count; j++)
        others.push_back({static_cast<u16>(0x4000 | (48 * j)), mem_rs16(bird(j))});
    std::stable_sort(others.begin(), others.end(),
                     [](const cand &a, const cand &b) { return a.depth > b.depth; });
    gv_wr(GV_draw_order_ptr, GT_draw_order.addr);
    gv_wr(GV_draw_order_last, static_cast<u16>(others.size() - 1));
    for (size_t i = 0; i < others.size(); i++) mem_w16(GT_draw_order.addr + 2 * i, others[i].ref);
}
// A sprite object in slot k touching bird j (screen X and Y lined up, depth dz from the
// bird's), with the kind and margin given.
u16 touching_sprobj(u32 k, u32 j, u8 kind, s16 dz, u8 margin = 1) {
    const u32 s = slot_addr(k);
    mem_fill(s, 0, SPROBJ_SIZE);
    const u32 b = bird(j);
    mem_w16(s + SPROBJ_DEPTH, static_cast<u16>(mem_rs16(b) + dz));
    mem_w8(s + 4, margin);
    mem_w8(s + 5, 0);
    mem_w16(s + SPROBJ_X, 0x400);
    mem_w16(s + 20, static_cast<u16>(mem_rs16(b + BIRD_SCREEN_X) + 4096 - CAMX + 8));
    mem_w16(s + 22, static_cast<u16>(mem_rs16(b + BIRD_SCREEN_Y) + dz));
    mem_w16(s + SPROBJ_ATTR, 0x0160);
    mem_w8(s + SPROBJ_FLAGS, 0x08);
    mem_w8(s + SPROBJ_KIND, kind);
    return static_cast<u16>(0xC000 | (SPROBJ_SIZE * k));
}

// Kind 0 counts as a ring: 9 becomes 10, and the decimal-coded count goes from 0x0009 to 0x0010.
// Kinds 1 to 4 join the flock, but only while it has fewer than five birds and the pickup delay is
// 0; otherwise the object stays. Kind 7 is freed with no count or sound, and kind 200 is left
// alone.
TEST(BirdCollisions, TouchesByKind) {
    struct {
        u8 kind;
        u32 count;
        u16 delay;
        bool freed;
        u32 count_after;
        u16 sound;
    } rows[] = {
        {0, 2, 0, true, 2, 0x33}, {1, 2, 0, true, 3, 0x38}, {4, 4, 0, true, 5, 0x38},
        {2, 5, 0, false, 5, 0},   {3, 2, 7, false, 2, 0},   {7, 2, 0, true, 2, 0},
        {200, 2, 0, false, 2, 0},
    };
    for (const auto &r : rows) {
        collide_world(r.count, 1);
        gv_wr(GV_bird_pickup_delay, r.delay);
        gv_wr(GV_ring_count, 9);
        gv_wr(GV_ring_count_bcd, 0x0009);
        const u16 ref = touching_sprobj(10, 1, r.kind, 6);
        set_order(r.count, {{ref, static_cast<s16>(mem_rs16(bird(1)) + 6)}});
        G_Twibbo_CheckCollisions(0);
        const u32 s = slot_addr(10);
        const std::string what = "kind " + std::to_string(r.kind);
        EXPECT_EQ(mem_r16(s + SPROBJ_X) == 0, r.freed) << what;
        EXPECT_EQ(gv_rd(GV_bird_count), r.count_after) << what;
        EXPECT_EQ(mem_r16(gt_at(GT_sound_request, 0)), r.sound) << what;
        if (r.freed) {
            EXPECT_EQ(mem_rs16(s + SPROBJ_DEPTH), -1);
            EXPECT_EQ(mem_r8(s + SPROBJ_FLAGS), 0u);
        }
        if (r.kind == 0) {
            EXPECT_EQ(gv_rd(GV_ring_count), 10);
            EXPECT_EQ(gv_rd(GV_ring_count_bcd), 0x0010u);
            EXPECT_EQ(mem_r16(gt_at(GT_ring_sparkle_request, 0)), 4u);
            EXPECT_EQ(mem_r16(gt_at(GT_ring_sparkle_request, 1)),
                      static_cast<u16>(CAMX + mem_rs16(s + 20) - 8));
        }
        // The caught bird takes the first free record, keeps its tiles and kind, and starts with
        // depth -1, so that the next sprite pass enters it in the order.
        if (r.count_after > r.count) {
            const u32 nb = bird(r.count);
            EXPECT_EQ(gv_rd(GV_bird_trail_offset), 48 * (r.count + 1));
            EXPECT_EQ(mem_r16(nb + BIRD_ATTR), 0x0160u);
            EXPECT_EQ(mem_r8(nb + BIRD_KIND), r.kind);
            EXPECT_EQ(mem_r8(nb + BIRD_Z), 0xFFu);
            EXPECT_EQ(mem_rs16(nb), -1);
        }
    }
}

TEST(BirdCollisions, OneBirdAFrameByTheDividerWithinTheDepthWindow) {
    // Bird 1 of three is touched by a freed bird; only a frame testing bird 1 catches it.
    for (u32 tested : {0u, 1u, 2u}) {
        collide_world(3, tested);
        const u16 ref = touching_sprobj(10, 1, 1, 6);
        set_order(3, {{ref, static_cast<s16>(mem_rs16(bird(1)) + 6)}});
        G_Twibbo_CheckCollisions(0);
        EXPECT_EQ(gv_rd(GV_bird_count), tested == 1 ? 4u : 3u) << tested;
    }
    // Behind the bird (forward walk) and in front (backward walk), by the margin byte and the
    // distance: d or e of 0 ends the walk; a margin of 0 is never tested.
    struct {
        // The margin byte and the distance work together: at a distance of 6, margin 26 (sum 32)
        // still touches and 27 (sum 33) does not. Distances of 32 either way end the walk even
        // with the smallest margin.
        s16 dz;
        u8 margin;
        bool caught;
    } rows[] = {{6, 1, true},    {-6, 1, true}, {31, 1, true},  {32, 1, false}, {-31, 1, true},
                {-32, 1, false}, {6, 0, false}, {6, 27, false}, {6, 26, true}};
    for (const auto &r : rows) {
        collide_world(3, 1);
        const u16 ref = touching_sprobj(10, 1, 1, r.dz, r.margin);
        // The touch rule itself does not depend on the depth here.
        mem_w16(slot_addr(10) + 22, static_cast<u16>(mem_rs16(bird(1) + BIRD_SCREEN_Y) + r.dz));
        set_order(3, {{ref, static_cast<s16>(mem_rs16(bird(1)) + r.dz)}});
        // Keep the other birds out of the window.
        mem_w16(bird(0), 900);
        mem_w16(bird(2), 100);
        // The keys of birds 0 and 2 have just changed, so the order is built again; the walk stops
        // at the first entry out of reach and relies on the list being sorted.
        set_order(3, {{ref, static_cast<s16>(mem_rs16(bird(1)) + r.dz)}});
        G_Twibbo_CheckCollisions(0);
        EXPECT_EQ(gv_rd(GV_bird_count), r.caught ? 4u : 3u) << r.dz << " m " << int(r.margin);
    }
    // Nothing is tested while birds are owed.
    collide_world(3, 1);
    gv_wr(GV_birds_to_release, 1);
    const u16 ref = touching_sprobj(10, 1, 1, 6);
    set_order(3, {{ref, static_cast<s16>(mem_rs16(bird(1)) + 6)}});
    G_Twibbo_CheckCollisions(0);
    EXPECT_EQ(gv_rd(GV_bird_count), 3u);
}

// A hit on bird 1 of four costs that bird and those behind it: 4 - 1 = 3 owed. The birds do not
// leave here; the count is only noted for the release. A nonzero shield, or 0x80 in the object's
// byte 25, prevents it, and then there is no sound either.
TEST(BirdCollisions, AHazardCutsTheFlockAtTheBirdUnlessShielded) {
    struct {
        u16 shield;
        u8 hazard_byte;
        u16 owed;
    } rows[] = {{0, 0, 3}, {1, 0, 0}, {0, 0x80, 0}};
    for (const auto &r : rows) {
        collide_world(4, 1);
        gv_wr(GV_shield, r.shield);
        mem_w16(DESC + 4, 6);
        mem_w16(DESC + 6, 10);
        // A level object behind bird 1 (d = 22): lined up so h = 40 - m and v = k.
        const u32 o = 0x060A5D38u + 52 * 3;
        mem_fill(o, 0, 52);
        const u32 b = bird(1);
        const s32 m = 4, k = 20, d = 22;
        // Bird 1 has key 480, so the object gets 480 + 22 - 32 = 470 and sorts between bird 1 and
        // bird 2 at 460.
        mem_w16(o, static_cast<u16>(mem_rs16(b) + d - 32));
        mem_w8(o + 4, m);
        mem_w8(o + 5, k);
        mem_w16(o + 18, static_cast<u16>(mem_rs16(b + BIRD_SCREEN_X) + 4096 + 6));
        mem_w16(o + 20, static_cast<u16>(CAMY + mem_rs16(b + BIRD_SCREEN_Y) + (d - 40) + 10 - 8));
        mem_w8(o + 25, r.hazard_byte);
        mem_w32(o + 48, DESC);
        set_order(4, {{static_cast<u16>(0x8000 | 52 * 3), static_cast<s16>(mem_rs16(o))}});
        G_Twibbo_CheckCollisions(0);
        EXPECT_EQ(gv_rd(GV_birds_to_release), r.owed) << r.shield << " " << int(r.hazard_byte);
        EXPECT_EQ(mem_r16(gt_at(GT_sound_request, 0)), r.owed ? 0x46u : 0u);
    }
}

// --- The kit act ----------------------------------------------------------------------------

// The player among ring columns with two birds following, ten lost rings to throw out and a
// freed bird flying nearby; the birds, the path, the rings, the sprite objects and the sprite
// table hashed each frame.
void kit_act(void) {
    flock_world();
    bird_template();
    const u16 ring_template[9] = {0, 0x2000, 0x0100, 0xFFFF, 0, 0x0100, 0, 0, 0};
    for (u32 i = 0; i < 9; i++) mem_w16(TEMPLATE + 0x40 + 2 * i, ring_template[i]);
    mem_w32(gt_at(GT_sprobj_template_ptrs, 0), TEMPLATE + 0x40);
    mem_w16(GT_player_rec.addr + PLAYER_REC_ANIM, 0);
    u32 next = 1;
    // X less Y is the same for all rings of one c, so they form one screen column. Odd values of c
    // fail the parity test and add no column; the five even ones give five rings each. The index
    // from wk_rings is passed on, so that each column's rings follow the last one's.
    for (s32 c = -4; c <= 4; c++) {
        std::vector<wk_ring> col;
        for (s32 k = -2; k <= 2; k++) {
            const s32 cx = 32 + (c + 2 * k) / 2, cy = cx - c;
            if ((c + 2 * k) % 2 != 0) continue;
            col.push_back(
                {static_cast<s16>(32 * cx + 16), static_cast<s16>(32 * (cy + 8) + 16), 0});
        }
        if (!col.empty()) next = wk_rings(wk_ring_column(col[0].x, col[0].y), col, next);
    }
    wk_camera(static_cast<u16>(0x400 - 0x500 + 4096 - 160), static_cast<u16>(0x480 - 112));
    wk_bird(0, 1, 0x400, 0x500, 32, 0x0180);
    wk_bird(1, 2, 0x400, 0x500, 32, 0x0188);
    gv_wr(GV_lost_ring_count, 10);
    stray_slot(20, 3, -1);
    mem_w16(slot_addr(20) + SPROBJ_Y, 0x510);
    mem_w16(slot_addr(20) + SPROBJ_ATTR, 0x0190);
}
// The memory hashed each frame, as address and size: five bird records of 48 bytes, the 320-byte
// path and 87 sprite objects of 60 bytes among them. A difference outside these ranges does not
// show in the test.
std::vector<wk_region> kit_regions(void) {
    return {{GT_bird_records.addr, 240}, {GT_follow_path.addr, 320}, {0x060A7578u, 246 + 2560},
            {GT_sprobj.addr, 87 * 60},   {0x0609A34Cu, 127 * 8},     {0x06098040u, 0x28},
            {GV_ring_count.addr, 2}};
}

// Each run builds the act afresh and plays six stretches of 20 frames, each with a different bit
// of the input word cleared: 0xFFFE, 0xFFFD and so on. The first and last hashes must differ, or
// two runs in which nothing moved would also agree.
TEST(BirdsKitAct, RunsTheSameTwice) {
    std::vector<std::vector<u64>> runs;
    for (int run = 0; run < 2; run++) {
        kit_act();
        std::vector<u64> all;
        for (u32 f = 0; f < 6; f++) {
            const std::vector<u64> h =
                wk_run(20, static_cast<u16>(0xFFFF ^ (1u << f)), kit_regions());
            all.insert(all.end(), h.begin(), h.end());
        }
        runs.push_back(all);
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(gv_rd(GV_lost_ring_count), 0u) << "every lost ring thrown out";
    EXPECT_NE(runs[0].front(), runs[0].back());
    // The birds took their places on the player's path.
    for (u32 j = 0; j < 2; j++) {
        // The same rule as in the first flock test. The 320 added first keeps the unsigned
        // subtraction from going below 0: with the offset at 0, bird 1 reads (0 + 320 - 128) % 320
        // = 192.
        const u32 t =
            GT_follow_path.addr + (gv_rd(GV_follow_path_offset) + 320 - 64 * (j + 1)) % 320;
        EXPECT_EQ(mem_r16(bird(j) + BIRD_Y), mem_r16(t + FOLLOW_Y)) << j;
    }
}

} // namespace
