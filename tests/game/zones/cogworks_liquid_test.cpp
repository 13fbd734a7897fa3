// Zone 6's liquid and art on an act-1 fixture: splashes over a row of splash cells cycling the
// four slots, the hero falling in and climbing out, a hit frame, liquid_rate's bounds, the
// loose birds' float (a table of skips and the early end), the emitter's bursts and stop, and
// the liquid-speed animation with the streamed loop.
#include "game/runtime/runtime.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Each test pokes memory, runs one zone routine per simulated frame and reads back the hero
// record, the level work words, the globals or the object slots. The fixture lays a plain row of
// cells, on() rewrites one cell and puts the hero over it, and frame() loads the input cells
// before calling G_Cogworks_UpdateLiquid. The last two tests drive G_Cogworks_StreamArt directly
// instead. State carries over from call to call, so the order of pokes and frames is part of each
// test, and table-driven tests run SetUp again for each row.
constexpr u32 P = GT_player_rec.addr;
constexpr u16 ACT1 = 4;
constexpr u32 FIRST_SPLASH = 23;
constexpr u16 ROW = 20;
constexpr s16 FLOOR = 40;
// The three words differ in the low byte. LooseBirdsFloat builds its pool from 0x3055, which has
// LIQUID's low byte under another high byte.
constexpr u16 PLAIN = 0x2000, SPLASH = 0x20AA, LIQUID = 0x2055;

// The row goes in the high byte and twice the column in the low byte, so column 14 of row 20 is 20
// * 256 + 28 = 0x141C.
constexpr u16 cell_at(u16 col) {
    return static_cast<u16>(ROW * 256 + col * 2);
}

class CogworksLiquid : public ::testing::Test {
  protected:
    void SetUp() override {
        zk_reset();
        zk_act(ACT1, 0, 0);
        // The whole stretch is made plain so that a special cell exists only where a test puts one
        // through on().
        for (u16 col = 0; col < 32; col++) mem_w16(zk_cell_addr(cell_at(col)), PLAIN);
        zk_dividers(1, GT_frame_dividers.count);
        on(2, PLAIN, 1);
    }
    // The hero standing (or not) on column col of the row, that cell of the given word.
    static void on(u16 col, u16 word, u16 standing) {
        // The word stays in the map after the hero moves on; a later on() changes only its own
        // column.
        mem_w16(zk_cell_addr(cell_at(col)), word);
        // Cells are 32 units wide and the hero goes to the centre: column 5 gives X 176, and row
        // 20 gives Y 656. His height is FLOOR even when he counts as airborne, so only the
        // standing flag tells the two cases apart.
        zk_place(static_cast<s16>(col * 32 + 16), FLOOR, static_cast<s16>(ROW * 32 + 16), standing);
        mem_w16(P + PLAYER_REC_FLOOR_Z, static_cast<u16>(FLOOR));
    }
    // One call as the act scripts make it.
    static void frame(void) {
        mem_w32(0x060A8070u, P);
        mem_w32(0x060A8088u, GT_height_map.addr);
        // The cell is copied from the hero's record at call time, so on() has to come before
        // frame().
        mem_w16(0x060A80BAu, mem_r16(P + PLAYER_REC_CELL));
        // This has to be reloaded before each call, because the routine leaves the cell pointing
        // at the slot it placed.
        mem_w32(0x060A809Cu, zk_slot(FIRST_SPLASH));
        G_Cogworks_UpdateLiquid();
    }
    // A byte-for-byte copy of the record, so a test can show that no field changed without naming
    // the fields.
    static std::vector<u8> player(void) {
        std::vector<u8> b(PLAYER_REC_SIZE);
        for (u32 i = 0; i < PLAYER_REC_SIZE; i++) b[i] = mem_r8(P + i);
        return b;
    }
};

TEST_F(CogworksLiquid, WalkingARowOfSplashCellsSplashesOncePerCellInTurn) {
    for (u16 i = 0; i < 6; i++) {
        const u16 col = static_cast<u16>(10 + i);
        on(col, SPLASH, 1);
        frame();
        // Six cells over four slots: the fifth and sixth splashes reuse slots 23 and 24.
        const u32 s = zk_slot(FIRST_SPLASH + i % 4);
        EXPECT_EQ(mem_r16(s + 36), cell_at(col)) << i;
        EXPECT_EQ(mem_r16(s + 30), 6);
        EXPECT_EQ(mem_r16(s + 26), 0xFFFF);
        EXPECT_EQ(mem_r16(s + 28), 32);
        // The splash sits slightly off the cell's centre: 6 less than the hero's X and, on the
        // next line, 7 less than his Y.
        EXPECT_EQ(mem_r16(s + 6), col * 32 + 10);
        EXPECT_EQ(mem_r16(s + 14), ROW * 32 + 9);
        EXPECT_EQ(mem_rs16(s + 10), FLOOR);
        EXPECT_NE(mem_r16(s + 18), 0); // projected
        EXPECT_EQ(zk_lw(16), cell_at(col));
        // Word +14 is the byte offset of the next slot, at 52 bytes a slot. It reads 52, 104, 156
        // and then 0 after the fourth splash.
        EXPECT_EQ(zk_lw(14), (i + 1) % 4 * 52);
        EXPECT_EQ(mem_r32(0x060A809Cu), s); // left on the slot it placed
    }
}

TEST_F(CogworksLiquid, StandingStillSplashesOnceAndALandingSplashesAgain) {
    on(12, SPLASH, 1);
    // Three frames on one cell move the slot offset once, because the cell matches the one
    // remembered in +16.
    for (int i = 0; i < 3; i++) frame();
    EXPECT_EQ(zk_lw(14), 52);
    EXPECT_EQ(mem_r16(zk_slot(FIRST_SPLASH + 1) + 36), 0);
    // Airborne over the same cell: the last-splash cell is cleared, nothing placed.
    mem_w16(P + PLAYER_REC_GROUND, 0);
    frame();
    EXPECT_EQ(zk_lw(16), 0);
    EXPECT_EQ(zk_lw(14), 52);
    // Landing on it again splashes into the next slot.
    mem_w16(P + PLAYER_REC_GROUND, 1);
    // The airborne frame cleared +16, so the same cell counts as new and the second slot is used.
    frame();
    EXPECT_EQ(mem_r16(zk_slot(FIRST_SPLASH + 1) + 36), cell_at(12));
    EXPECT_EQ(zk_lw(14), 104);
}

// The last-splash cell by the hero's footing: a route keeps it while he stands.
TEST_F(CogworksLiquid, TheLastSplashCellByFooting) {
    struct row {
        u16 standing, route, cell;
        u16 after; // +16 afterwards (0x0404 = kept)
        bool splash;
    };
    // A value that is neither 0 nor cell_at(14), so kept, cleared and rewritten can be told apart.
    constexpr u16 KEPT = 0x0404;
    const row rows[] = {
        {1, 0, SPLASH, cell_at(14), true}, {1, 0, PLAIN, 0, false},    {0, 0, SPLASH, 0, false},
        {1, 7, SPLASH, KEPT, false},       {1, 7, PLAIN, KEPT, false}, {0, 7, SPLASH, 0, false},
        {1, 0, LIQUID, 0, false},
    };
    for (const row &r : rows) {
        // A fresh start for each row; otherwise the slot offset and the slot's cell from an
        // earlier splash would carry over.
        SetUp();
        on(14, r.cell, r.standing);
        mem_w16(P + PLAYER_REC_PATH, r.route);
        zk_lw_set(16, KEPT);
        frame();
        EXPECT_EQ(zk_lw(16), r.after) << r.standing << " " << r.route << " " << r.cell;
        EXPECT_EQ(zk_lw(14), r.splash ? 52 : 0);
        EXPECT_EQ(mem_r16(zk_slot(FIRST_SPLASH) + 36), r.splash ? cell_at(14) : 0);
    }
}

TEST_F(CogworksLiquid, FallingInThenClimbingOut) {
    // Set to 1 beforehand so that the 0 expected after the frame shows the fall clears it.
    mem_w16(P + PLAYER_REC_ACTION, 1);
    on(5, LIQUID, 1);
    frame();
    EXPECT_EQ(gv_rd(GV_liquid_contact), 1);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0xC1);
    // Word +134 is the in-liquid state, 48 while he is in, and +136 is the countdown that must run
    // out before he can climb out.
    EXPECT_EQ(mem_r16(P + 134), 48);
    EXPECT_EQ(mem_r16(P + 136), 10);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_ANIM), 12);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_ACTION), 0);
    EXPECT_EQ(gv_rd(GV_liquid_anim_acc), 63);
    EXPECT_EQ(gv_rd(GV_liquid_rate), 1);
    // The countdown runs out even off the liquid, the rate rising all the while.
    on(6, PLAIN, 0);
    // The frame of the fall left the countdown at 10 and the rate at 1, so ten more frames bring
    // them to 0 and 11.
    for (u16 i = 1; i <= 10; i++) {
        frame();
        EXPECT_EQ(mem_r16(P + 136), 10 - i);
        EXPECT_EQ(gv_rd(GV_liquid_rate), 1 + i);
    }
    // The state is still 48 on the frame the countdown reaches 0; the climb comes on the next
    // call.
    EXPECT_EQ(mem_r16(P + 134), 48);
    // Out of the liquid after it: he climbs out, once.
    mem_w16(P + PLAYER_REC_BUSY, 0x00FF);
    mem_w16(P + PLAYER_REC_ACTION, 1);
    frame();
    EXPECT_EQ(mem_r16(P + 134), 0);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_BUSY), 0);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_ACTION), 0);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_ANIM), 14);
    EXPECT_EQ(gv_rd(GV_liquid_rate), 10);
    // Overwritten so that a second climb would show up as 14 again. The rate keeps falling by 1 a
    // frame, from 10 to 9.
    mem_w16(P + PLAYER_REC_ANIM, 3);
    frame();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_ANIM), 3);
    EXPECT_EQ(gv_rd(GV_liquid_rate), 9);
}

TEST_F(CogworksLiquid, AirborneOverTheLiquidNothingHappens) {
    on(5, LIQUID, 0);
    gv_wr(GV_liquid_rate, 20);
    frame();
    // Contact depends on the cell and not on the footing, but without footing he does not fall in
    // and the rate neither rises nor falls.
    EXPECT_EQ(gv_rd(GV_liquid_contact), 1);
    EXPECT_EQ(mem_r16(P + 134), 0);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0);
    EXPECT_EQ(gv_rd(GV_liquid_rate), 20);
    // On a route no contact at all: the rate falls.
    mem_w16(P + PLAYER_REC_PATH, 4);
    mem_w16(P + PLAYER_REC_GROUND, 1);
    frame();
    EXPECT_EQ(gv_rd(GV_liquid_contact), 0);
    EXPECT_EQ(mem_r16(P + 134), 0);
    EXPECT_EQ(gv_rd(GV_liquid_rate), 19);
}

// A hit frame freezes the liquid state wherever it is; only the contact is recomputed.
TEST_F(CogworksLiquid, AHitFrameChangesNothing) {
    struct row {
        u16 word, state, countdown;
    };
    // The rows cover moments where a normal frame would act: falling in, counting down, staying
    // in, climbing out, and the rate falling on a plain cell.
    for (const row &r : {row{LIQUID, 0, 0}, row{LIQUID, 48, 4}, row{LIQUID, 48, 0},
                         row{PLAIN, 48, 0}, row{PLAIN, 0, 0}}) {
        SetUp();
        on(5, r.word, 1);
        mem_w16(P + 134, r.state);
        mem_w16(P + 136, r.countdown);
        mem_w16(P + PLAYER_REC_HURT, 0xFFFF);
        gv_wr(GV_liquid_rate, 30);
        gv_wr(GV_liquid_anim_acc, 7);
        // Taken after the pokes, so the comparison also covers the state, the countdown and the
        // hurt word.
        const std::vector<u8> before = player();
        frame();
        EXPECT_EQ(player(), before) << r.word << " " << r.state;
        EXPECT_EQ(gv_rd(GV_liquid_rate), 30);
        EXPECT_EQ(gv_rd(GV_liquid_anim_acc), 7);
        EXPECT_EQ(mem_r16(GT_sound_request.addr), 0);
        EXPECT_EQ(gv_rd(GV_liquid_contact), r.word == LIQUID ? 1 : 0);
    }
}

TEST_F(CogworksLiquid, TheRateClimbsTo64AndFallsBackTo0) {
    on(5, LIQUID, 1);
    u16 top = 0;
    // The rate moves 1 a frame, so 100 frames run well past the 64 needed and would expose an
    // overshoot. Tracking the peak also catches one that is later corrected.
    for (int i = 0; i < 100; i++) {
        frame();
        top = std::max(top, gv_rd(GV_liquid_rate));
    }
    EXPECT_EQ(top, 64);
    EXPECT_EQ(gv_rd(GV_liquid_rate), 64);
    on(6, PLAIN, 1);
    for (int i = 0; i < 100; i++) frame();
    EXPECT_EQ(gv_rd(GV_liquid_rate), 0);
}

// Loose birds float up in the liquid: which sprite objects are pushed.
TEST_F(CogworksLiquid, LooseBirdsFloat) {
    constexpr u16 POOL = 0x3055, DRY = 0x3000;
    constexpr u16 POOL_CELL = 0x0A0A, DRY_CELL = 0x0A0C;
    struct bird {
        u32 index;
        u8 kind;
        u16 cell;
        s16 z, floor;
        s32 vz;
    };
    struct row {
        const char *name;
        u16 contact, spawn_offset, count;
        std::vector<bird> birds;
        std::vector<s32> vz_after;
    };
    // With a count of 3, a spawn offset of 12 means all are released, at 4 a bird, and 8 leaves
    // one to go. The height limit is 48 above the floor: floor 10 allows 58 and refuses 59. A push
    // subtracts 0x6000 from the velocity. At exactly -0x28000 a bird is still pushed, while
    // -0x28001 stops the scan, so bird 9 gets nothing although it qualifies.
    const row rows[] = {
        {"one in the pool", 1, 8, 3, {{4, 1, POOL_CELL, 50, 10, 0}}, {-0x6000}},
        {"all released follow", 1, 12, 3, {{4, 1, POOL_CELL, 50, 10, 0}}, {0}},
        {"no contact last frame", 0, 8, 3, {{4, 1, POOL_CELL, 50, 10, 0}}, {0}},
        {"kinds 0 and 5 skipped",
         1,
         8,
         3,
         {{4, 0, POOL_CELL, 50, 10, 0}, {5, 5, POOL_CELL, 50, 10, 0}, {6, 4, POOL_CELL, 50, 10, 0}},
         {0, 0, -0x6000}},
        {"dry cell skipped", 1, 8, 3, {{4, 2, DRY_CELL, 50, 10, 0}}, {0}},
        {"too high skipped, at the limit pushed",
         1,
         8,
         3,
         {{4, 3, POOL_CELL, 59, 10, 0}, {5, 3, POOL_CELL, 58, 10, 0x10000}},
         {0, 0x10000 - 0x6000}},
        {"a fast riser ends the scan",
         1,
         8,
         3,
         {{2, 1, POOL_CELL, 50, 10, -0x28000},
          {3, 1, POOL_CELL, 50, 10, -0x28001},
          {9, 1, POOL_CELL, 50, 10, 0}},
         {-0x28000 - 0x6000, -0x28001, 0}},
    };
    for (const row &r : rows) {
        SetUp();
        mem_w16(zk_cell_addr(POOL_CELL), POOL);
        mem_w16(zk_cell_addr(DRY_CELL), DRY);
        // This stands for the previous frame's contact. The hero is on a plain cell, so the call
        // itself computes 0, yet the birds are pushed: the old value is used before it is
        // replaced.
        gv_wr(GV_liquid_contact, r.contact);
        gv_wr(GV_bird_spawn_offset, r.spawn_offset);
        gv_wr(GV_bird_count, r.count);
        for (const bird &b : r.birds) {
            const u32 s = gt_at(GT_sprobj, b.index);
            // The upper half is the X word, here 0x0100; it must be nonzero or the object counts
            // as free.
            mem_w32(s + SPROBJ_X, 0x01000000u);
            mem_w8(s + SPROBJ_KIND, b.kind);
            mem_w16(s + SPROBJ_MAP_CELL, b.cell);
            mem_w16(s + SPROBJ_Z, static_cast<u16>(b.z));
            mem_w16(s + SPROBJ_FLOOR, static_cast<u16>(b.floor));
            mem_w32(s + SPROBJ_VEL_Z, static_cast<u32>(b.vz));
        }
        // A free slot (X word 0) in the pool is never pushed.
        mem_w8(gt_at(GT_sprobj, 0) + SPROBJ_KIND, 1);
        mem_w16(gt_at(GT_sprobj, 0) + SPROBJ_MAP_CELL, POOL_CELL);
        frame();
        for (size_t i = 0; i < r.birds.size(); i++)
            EXPECT_EQ(mem_rs32(gt_at(GT_sprobj, r.birds[i].index) + SPROBJ_VEL_Z), r.vz_after[i])
                << r.name << ", bird " << i;
        EXPECT_EQ(mem_rs32(gt_at(GT_sprobj, 0) + SPROBJ_VEL_Z), 0) << r.name;
    }
}

// The emitter from a route start: bursts at 48, 32, 16, 4, 2 and 0, then off with 0xB6.
TEST_F(CogworksLiquid, EmitterBurstsAndStops) {
    // Twelve pairs of a Y offset and a sound, where sound 0 means silent. Entries 1, 4, 7 and 10
    // are silent, so both halves of the table contain silent bursts.
    std::vector<u16> table;
    for (u16 i = 0; i < 12; i++) {
        table.push_back(static_cast<u16>(3 * i + 1));
        table.push_back(i % 3 == 1 ? 0 : static_cast<u16>(0x40 + i));
    }
    zk_table_words(0x06089AFCu, table);
    // The 0x8000 bit picks the second half of the table: entries 0 to 5 without it, 6 to 11 with
    // it.
    for (u16 word : {u16(0), u16(0x8000)}) {
        SetUp();
        zk_table_words(0x06089AFCu, table);
        // Word +0 is the X and also the on switch, +2 the base Y, +4 the countdown and +6 the
        // table selector with its position.
        zk_lw_set(0, 200);
        zk_lw_set(2, 300);
        zk_lw_set(4, 64);
        zk_lw_set(6, word);
        zk_divider(0x0105, 1);
        std::vector<s16> bursts;
        u32 entry = word ? 6 : 0;
        bool stopped = false;
        // Counting from 64 down to -1 takes 65 calls; the remaining ones show that a stopped
        // emitter stays quiet.
        for (int call = 0; call < 70; call++) {
            // Cleared before each call so that a sound found afterwards was requested by that
            // call.
            mem_w16(GT_sound_request.addr, 0);
            const u16 cursor = gv_rd(GV_effect_cursor);
            frame();
            // A moved effect cursor is the sign of a burst, and the countdown is read after the
            // call, so the list holds the values at which bursts happened.
            if (gv_rd(GV_effect_cursor) != cursor) {
                bursts.push_back(static_cast<s16>(zk_lw(4)));
                const u32 e = mem_r32(0x060A8074u);
                EXPECT_EQ(mem_r16(e + 0), 200);
                // Entry 0 gives 300 + 1 = 301, and entry 6, the first of the other half, gives 300
                // + 19 = 319.
                EXPECT_EQ(mem_r16(e + 2), 300 + 3 * entry + 1) << word;
                EXPECT_EQ(mem_r16(e + 4), 0x86E3);
                EXPECT_EQ(mem_r8(e + 6), 4);
                EXPECT_EQ(mem_r8(e + 7), 3);
                EXPECT_EQ(mem_r8(e + 8), 0x05);
                EXPECT_EQ(mem_r8(e + 9), 4);
                EXPECT_EQ(mem_r16(e + 10), 8);
                EXPECT_EQ(mem_r16(GT_sound_request.addr), entry % 3 == 1 ? 0 : 0x40 + entry)
                    << entry;
                entry++;
            } else if (!stopped && zk_lw(0) == 0) {
                stopped = true;
                EXPECT_EQ(mem_r16(GT_sound_request.addr), 0xB6);
                EXPECT_EQ(mem_rs16(GT_level_work.addr + 4), -1);
            } else {
                EXPECT_EQ(mem_r16(GT_sound_request.addr), 0) << call;
            }
        }
        EXPECT_EQ(bursts, (std::vector<s16>{48, 32, 16, 4, 2, 0})) << word;
        EXPECT_TRUE(stopped);
        // Six bursts at 4 bytes an entry make 24 in the low byte, and the selector bit above it is
        // untouched.
        EXPECT_EQ(zk_lw(6), static_cast<u16>(word | 24)); // +7 moved 4 a burst
    }
}

TEST_F(CogworksLiquid, TheAnimationFollowsTheRate) {
    gv_wr(GV_liquid_rate, 64);
    gv_wr(GV_liquid_anim_acc, 63);
    std::vector<u32> frames;
    for (int f = 0; f < 40; f++) {
        // Cleared each time, since a request left from the previous call would be counted twice.
        gv_wr(GV_art_anim_request, 0);
        G_Cogworks_StreamArt();
        if (gv_rd(GV_art_anim_request) == 1) frames.push_back(gv_rd(GV_art_anim_frame));
        // At the top rate, every five calls give four requests, so 40 calls give 32: four passes
        // over frames 0 to 7.
        if (f % 5 == 4) {
            EXPECT_EQ(frames.size(), static_cast<size_t>((f + 1) / 5 * 4)) << f;
        }
    }
    ASSERT_EQ(frames.size(), 32u);
    for (size_t i = 0; i < frames.size(); i++) EXPECT_EQ(frames[i], i % 8) << i;
    EXPECT_EQ(zk_lw(8), 0);
    // The rate at 0: the animation stops where it is.
    gv_wr(GV_liquid_rate, 0);
    // Read before the calls, to show that a rate of 0 leaves the accumulator alone as well as
    // raising no request.
    const u16 acc = gv_rd(GV_liquid_anim_acc);
    for (int f = 0; f < 10; f++) {
        gv_wr(GV_art_anim_request, 0);
        G_Cogworks_StreamArt();
        EXPECT_EQ(gv_rd(GV_art_anim_request), 0u);
    }
    EXPECT_EQ(gv_rd(GV_liquid_anim_acc), acc);
}

TEST_F(CogworksLiquid, TheStreamedLoopEverySecondFrame) {
    constexpr u32 ANIM_ART = 0x00256000u;
    mem_w32(0x0608A1BCu, ANIM_ART);
    mem_w32(0x060A80F0u, GT_dma_request_table.addr);
    std::vector<u32> sources;
    for (int f = 0; f < 52; f++) {
        // The divider value alternates between 0 and 1, and a transfer is expected only on 0.
        zk_divider(static_cast<u16>(f % 2), 1);
        // An emptied table makes a zero first word mean that this call queued nothing.
        mem_fill(GT_dma_request_table.addr, 0,
                 GT_dma_request_table.count * GT_dma_request_table.size);
        G_Cogworks_StreamArt();
        const u32 e = GT_dma_request_table.addr;
        if (f % 2) {
            EXPECT_EQ(mem_r16(e + 0), 0) << f;
            continue;
        }
        EXPECT_EQ(mem_r16(e + 0), 64);
        EXPECT_EQ(mem_r16(e + 6), 0xDB80);
        EXPECT_EQ(mem_r32(e + 8), 0u);
        EXPECT_EQ(mem_r32(0x060A8070u), mem_r32(e + 2));
        // Kept relative to the art base, so the check below deals in plain offsets.
        sources.push_back(mem_r32(e + 2) - ANIM_ART);
    }
    ASSERT_EQ(sources.size(), 26u);
    // Blocks are 256 bytes apart and start over after twelve: the offset reaches 2816 and returns
    // to 0. The 26 transfers cover two full loops and two blocks more.
    for (size_t i = 0; i < sources.size(); i++) EXPECT_EQ(sources[i], i % 12 * 256) << i;
}

} // namespace
