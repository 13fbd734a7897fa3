// Zone 4's gimmicks called as the act scripts call them: the indoor lists, the floor step
// (raised pairs, hazards, bounce cells and their burst), the debris thrower, the streamed art
// and the snow-block pool against a slow reference.
#include "game/runtime/port_calls.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"
#include "tests/game/port_answers.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Drives zone 4's step functions one call at a time: the tests write the registers, tables and
// hero state a step reads, then check the memory and registers it leaves. The base fixture
// rebuilds the zone, hero, camera and divider, and its helpers reload the register set right
// before a call because the steps overwrite some of those registers. The snow, floor and debris
// steps meet in the level work block: a breaking block stores a position and a piece count there,
// and later floor steps use them up. The snow and launcher fixtures add their own table and
// step(), and the snow pool also runs beside a plain model over random walks.
constexpr u32 P = GT_player_rec.addr;
constexpr u32 LW = GT_level_work.addr;
constexpr u32 RANDOM_AT = 0x0025E000u;
constexpr u32 PAIRS_1 = 23, ENTER_1 = 24, LEAVE_1 = 26, SNOW_1 = 28;

class FrostreachGimmicks : public ::testing::Test {
  protected:
    // Several tests call this again inside their row loops, so that the map, the object slots and
    // the level work of one row cannot leak into the next. The hero starts on cell 0x7F7E, which
    // the tests also use as a place where no listed cell matches, and the camera at (0x0400,
    // 0x0400), the origin for the snow view offsets.
    void SetUp() override {
        zk_reset();
        port_answers_reset();
        zk_fr_act(9, 0);
        zk_hero_at(0x7F7E, 0x200);
        zk_camera_at(0x0400, 0x0400);
        zk_divider(1);
        gv_wr(GV_height_change_len, 0);
    }
    void TearDown() override {
        zk_trace_stop();
        port_calls_reset_for_test();
    }
    // Loads the inputs the steps share. The hero's cell is copied at this moment, so the hero must
    // be placed before the call; a later change to PLAYER_REC_CELL would not reach the copied
    // word.
    static void cells(void) {
        reg_set_l(0x060A8070u, P);
        reg_set_l(0x060A8088u, GT_height_map.addr);
        reg_set_l(0x060A8080u, LW);
        mem_w16(0x060A80BAu, mem_r16(P + PLAYER_REC_CELL));
    }
    static void floor(u32 pairs) {
        cells();
        reg_set_l(0x060A809Cu, pairs);
        G_Frostreach_UpdateFloor();
    }
    // The two counts are stored as length minus one, since the walk counts down through zero: 21
    // entries go in as 20, and a walk without a match ends with the word at 0xFFFF. The enter and
    // leave lists have separate pointer and count registers, so a test can tell which of them was
    // walked.
    static void indoor(u32 enter, u16 enter_n, u32 leave, u16 leave_n) {
        cells();
        reg_set_l(0x060A809Cu, enter);
        mem_w16(0x060A80A6u, static_cast<u16>(enter_n - 1));
        reg_set_l(0x06097998u, leave);
        mem_w16(0x060A8096u, static_cast<u16>(leave_n - 1));
        G_Frostreach_ToggleIndoor();
    }
};

// --- Indoor lists ----------------------------------------------------------------------------

TEST_F(FrostreachGimmicks, IndoorListsSwitchLowTraction) {
    std::vector<u16> enter, leave;
    // The 21 cells run from 0x1000 to 0x1000 + 2 * 20 = 0x1028, and the 25 leave cells below from
    // 0x2000 to 0x2030. The rows use these last cells to catch a walk that stops one entry early.
    for (u16 i = 0; i < 21; i++) enter.push_back(static_cast<u16>(0x1000 + 2 * i));
    for (u16 i = 0; i < 25; i++) leave.push_back(static_cast<u16>(0x2000 + 2 * i));
    enter.push_back(0x3000); // one past the length: never read
    leave.push_back(0x3002);
    const u32 e = zk_fr_words(ENTER_1, enter), l = zk_fr_words(LEAVE_1, leave);
    struct row {
        const char *name;
        u16 before, cell, after;
    } rows[] = {
        {"the 21st entry cell outdoors", 0, 0x1028, 1},
        {"the first entry cell outdoors", 0, 0x1000, 1},
        {"past the entry list", 0, 0x3000, 0},
        {"a leave cell outdoors", 0, 0x2000, 0},
        {"the 25th leave cell indoors", 1, 0x2030, 0},
        {"an entry cell indoors", 1, 0x1000, 1},
        {"past the leave list", 1, 0x3002, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // The flag's old value picks the list: 0 searches the enter list and 1 the leave list.
        // That is why a leave cell outdoors and an entry cell indoors both keep the flag as it
        // was.
        gv_wr(GV_low_traction, r.before);
        mem_w16(P + PLAYER_REC_CELL, r.cell);
        indoor(e, 21, l, 25);
        EXPECT_EQ(gv_rd(GV_low_traction), r.after);
    }
    // A walk to its end leaves the list cell past it and the count run out.
    gv_wr(GV_low_traction, 0);
    mem_w16(P + PLAYER_REC_CELL, 0x7000);
    indoor(e, 21, l, 25);
    // 21 words of two bytes make 42, so the pointer stops on the 0x3000 sentinel without having
    // compared it.
    EXPECT_EQ(reg_l(0x060A809Cu), e + 42);
    EXPECT_EQ(mem_r16(0x060A80A6u), 0xFFFF);
    EXPECT_EQ(reg_l(0x06097998u), l); // the other list untouched
}

// --- Floor step --------------------------------------------------------------------------

TEST_F(FrostreachGimmicks, RaisedPairsInTheAirOnly) {
    // Each triple is cell A, cell B and a height threshold, and 0xFFFF ends the table. In the air
    // the step appends both cells of a pair to the height change list, which zk_changes() shows as
    // negative numbers.
    const u32 table = zk_fr_words(
        PAIRS_1, {0x1000, 0x1002, 100, 0x1100, 0x1102, 101, 0x1200, 0x1202, 102, 0xFFFF});
    struct row {
        const char *name;
        u16 cell;
        s16 z;
        u16 ground;
        std::vector<s16> want;
        bool slowed;
    } rows[] = {
        {"elsewhere in the air",
         0x7F7E,
         0,
         0,
         {-0x1000, -0x1002, -0x1100, -0x1102, -0x1200, -0x1202},
         false},
        {"over B of pair 2 at the threshold", 0x1102, 101, 0, {-0x1000, -0x1002}, true},
        {"over A of pair 2 below it", 0x1100, 100, 0, {-0x1000, -0x1002}, false},
        {"on the ground over a listed cell", 0x1102, 101, 1, {}, false},
    };
    // A match on either cell ends the walk: over pair 2 only pair 1 is listed, and pair 3 is not
    // reached. The threshold decides just the slowing, so z 101 against 101 sets both vertical
    // speeds to 0x4000, while z 100 ends the walk but keeps them. On the ground the table has no
    // effect at all.
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        gv_wr(GV_height_change_len, 0);
        zk_hero_at(r.cell, r.z, 16, 16, r.ground);
        mem_w32(P + PLAYER_REC_VZ, 0x12345);
        mem_w32(P + PLAYER_REC_LAUNCH_VZ, 0x6789);
        floor(table);
        EXPECT_EQ(zk_changes(), r.want);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), r.slowed ? 0x4000u : 0x12345u);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_LAUNCH_VZ), r.slowed ? 0x4000u : 0x6789u);
    }
}

// With no 0xFFFF in the table, only the capacity of the change list can stop the walk. The cells
// run from 2 to 240, so none matches the hero's 0x7F7E and ends it sooner. The 60 pairs ask for
// 120 changes; 31 are kept, which is 15 whole pairs and the first cell of the next, with a single
// warning for the whole call.
TEST_F(FrostreachGimmicks, PairTableWithoutItsEndStopsAtTheFullList) {
    std::vector<u16> w;
    for (u16 i = 0; i < 60; i++) {
        w.push_back(static_cast<u16>(2 + 4 * i));
        w.push_back(static_cast<u16>(4 + 4 * i));
        w.push_back(0);
    }
    const u32 table = zk_fr_words(PAIRS_1, w);
    zk_hero_at(0x7F7E, 0, 16, 16, 0);
    const std::string err = test_stderr_of([&] { floor(table); });
    EXPECT_EQ(zk_changes().size(), 31u);
    EXPECT_EQ(zk_warnings(err), 1u) << err;
}

TEST_F(FrostreachGimmicks, HazardCellsHurtUpToTheirReach) {
    const u32 pairs = zk_fr_words(PAIRS_1, {0xFFFF});
    mem_w16(zk_cell_addr(0x3030), 0x0AFF); // height byte 10: floor 80, reach 104
    struct row {
        s16 z;
        u16 ground, hurt_before, hurt_after;
        size_t calls;
    } rows[] = {{104, 1, 0, 0xFFFF, 1}, {105, 1, 0, 0, 0},           {104, 0, 0, 0xFFFF, 1},
                {60, 0, 0, 0xFFFF, 1},  {104, 1, 0xFFFE, 0xFFFE, 0}, {104, 1, 7, 7, 0}};
    // Being in the air or below the floor height does not protect the hero; just a z above the
    // reach does, so 104 hurts and 105 does not. A hurt word that is already nonzero, whether
    // 0xFFFE or 7, is kept and the hazard call is not made again.
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.z << " ground " << r.ground << " hurt " << r.hurt_before);
        zk_trace_start();
        zk_hero_at(0x3030, r.z, 16, 16, r.ground);
        mem_w16(P + PLAYER_REC_HURT, r.hurt_before);
        floor(pairs);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), r.hurt_after);
        EXPECT_EQ(zk_trace_of("port_rp_shoes_hazard").size(), r.calls);
        // The register holds the address of the hero's map cell in the rows without damage too, so
        // it must be set before the hurt conditions are decided.
        EXPECT_EQ(reg_l(0x060A8098u), zk_cell_addr(0x3030));
        zk_trace_stop();
    }
}

TEST_F(FrostreachGimmicks, BounceCellsThrowOutThroughTheNearestEdgeOnce) {
    const u32 pairs = zk_fr_words(PAIRS_1, {0xFFFF});
    // The high byte is the row and the low byte is twice the column, so 0x46 gives column 0x23.
    // The map word 0x0455 written next has kind 0x55 and height byte 4, which at 8 units a step is
    // the floor of 32 the hero stands on.
    constexpr u16 CELL = 0x2A46; // row 0x2A, column 0x23
    mem_w16(zk_cell_addr(CELL), 0x0455);
    struct row {
        u16 xs, ys;
        u32 field, speed;
    } rows[] = {{3, 20, PLAYER_REC_VX, 0xFFFB0000u},
                {20, 3, PLAYER_REC_VY, 0xFFFB0000u},
                {28, 12, PLAYER_REC_VX, 0x00050000u},
                {0, 0, PLAYER_REC_VX, 0xFFFB0000u},
                {31, 31, PLAYER_REC_VY, 0x00050000u}};
    // The nearest of the four edges of the 32-unit cell sets the direction, at 5 units a frame in
    // 16.16 (0xFFFB0000 is -5). For (28, 12) the distances are 28 left, 3 right, 12 and 19 on the
    // other axis, so X becomes +5. The corner rows fix the ties: (0, 0) goes out along X and (31,
    // 31) along Y.
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.xs << "," << r.ys);
        // This word remembers the cell that was handled last. Since all rows use the same cell,
        // leaving it set would suppress the bounce from the second row on.
        mem_w16(LW + 2, 0);
        zk_hero_at(CELL, 32, r.xs, r.ys, 1);
        mem_w16(P + PLAYER_REC_FLOOR_Z, 32);
        mem_w32(P + PLAYER_REC_VX, 0x1111);
        mem_w32(P + PLAYER_REC_VY, 0x2222);
        // Filled with a nonzero pattern so that the zero checks on 8, 12 and 16 prove that the
        // step clears the fraction halves as well as writing the whole parts at 6, 10 and 14.
        for (u32 f : {6u, 8u, 10u, 12u, 14u, 16u}) mem_w16(zk_slot(13, f), 0x5555);
        mem_w16(zk_slot(13, 30), 9);
        mem_w16(GT_sound_request.addr, 0);
        floor(pairs);
        EXPECT_EQ(mem_r32(P + r.field), r.speed);
        EXPECT_EQ(mem_r32(P + (r.field == PLAYER_REC_VX ? PLAYER_REC_VY : PLAYER_REC_VX)),
                  r.field == PLAYER_REC_VX ? 0x2222u : 0x1111u);
        EXPECT_EQ(mem_r16(LW + 2), CELL);
        // The burst is placed from the cell's corner and not from the hero, so it is the same in
        // each row: 35 * 32 - 5 = 1115 here and 42 * 32 - 4 = 1340 for Y.
        EXPECT_EQ(mem_r16(zk_slot(13, 6)), 0x23 * 32 - 5);
        EXPECT_EQ(mem_r16(zk_slot(13, 14)), 0x2A * 32 - 4);
        EXPECT_EQ(mem_r16(zk_slot(13, 10)), 32);
        for (u32 f : {8u, 12u, 16u, 28u, 30u}) EXPECT_EQ(mem_r16(zk_slot(13, f)), 0) << f;
        EXPECT_EQ(mem_r16(zk_slot(13, 26)), 0xFFFF);
        EXPECT_NE(mem_r16(zk_slot(13, 18)), 0); // projected
        EXPECT_EQ(mem_r16(GT_sound_request.addr), 0xAA);
    }
    // Standing on: no second bounce; a jump (in the air) re-arms it.
    mem_w32(P + PLAYER_REC_VX, 0);
    mem_w16(GT_sound_request.addr, 0);
    floor(pairs);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0x00050000u);
    // The last row left Y speed at 0x00050000, the very value a repeated bounce would write. It
    // has to be zeroed before the next call for a second bounce to show in the speed.
    mem_w32(P + PLAYER_REC_VY, 0);
    floor(pairs);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0u);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0);
    // A step in the air resets the remembered cell to 0, and that alone re-arms the bounce: the
    // same cell then throws the hero again once the ground flag is back.
    mem_w16(P + PLAYER_REC_GROUND, 0);
    floor(pairs);
    EXPECT_EQ(mem_r16(LW + 2), 0);
    mem_w16(P + PLAYER_REC_GROUND, 1);
    floor(pairs);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0x00050000u);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0xAA);
    // A plain cell only records the arrival.
    mem_w16(zk_cell_addr(0x2A48), 0x0400);
    zk_hero_at(0x2A48, 32, 31, 31, 1);
    mem_w32(P + PLAYER_REC_VY, 0);
    floor(pairs);
    EXPECT_EQ(mem_r16(LW + 2), 0x2A48);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0u);
}

// --- Debris ----------------------------------------------------------------------------------

TEST_F(FrostreachGimmicks, DebrisFromThePositionOrSpreadOverItsCell) {
    // Since 37 is odd, the 128 bytes are all different, so reading from a wrong offset gives a
    // wrong position or speed instead of passing by chance.
    for (u32 i = 0; i < 128; i++) mem_w8(RANDOM_AT + i, static_cast<u8>(i * 37 + 11));
    // Art 0 means the default art 0x06D8 thrown from the exact stored position. Any other art,
    // here 0x0123, spreads the pieces over the 32-unit cell and uses up four random bytes for
    // that, so the speeds come from four bytes further on.
    for (u16 art : {u16{0}, u16{0x0123}}) {
        SCOPED_TRACE(art);
        mem_w16(LW + 10, 5);
        mem_w16(LW + 12, 0x1234);
        mem_w16(LW + 14, 100);
        mem_w16(LW + 16, 0x0567);
        mem_w16(LW + 18, art);
        std::vector<u32> objects;
        for (u32 f = 0; f < 6; f++) {
            const u32 r = RANDOM_AT + 8 * f;
            // The step does not advance the cursor, so the test moves it eight bytes per piece;
            // otherwise all pieces would get the same numbers.
            gv_wr(GV_random_cursor, r);
            zk_divider(static_cast<u16>(f & 1));
            reg_set_l(0x060A8074u, 0);
            G_Frostreach_EmitDebris();
            // The count starts at 5 and drops by one per call, so the sixth call finds 0. The
            // object register, cleared before the call, then stays 0 because no object is taken.
            if (f == 5) {
                EXPECT_EQ(reg_l(0x060A8074u), 0u); // nothing left to throw
                break;
            }
            EXPECT_EQ(mem_r16(LW + 10), 4 - f);
            const u32 s = reg_l(0x060A8074u);
            ASSERT_NE(s, 0u);
            objects.push_back(s);
            const u32 v = art ? r + 4 : r;
            // Worked for the first piece with art: byte 1 is 1 * 37 + 11 = 48, its low five bits
            // are 16, and 0x1234 rounded down to its cell is 0x1220, so X is 0x1230. Y uses byte 3
            // in the same way and gives 0x057A.
            EXPECT_EQ(mem_r16(s + SPROBJ_X),
                      art ? (0x1234 & 0xFFE0) | (mem_r8(r + 1) & 31) : 0x1234);
            EXPECT_EQ(mem_r16(s + SPROBJ_Y),
                      art ? (0x0567 & 0xFFE0) | (mem_r8(r + 3) & 31) : 0x0567);
            EXPECT_EQ(mem_r16(s + SPROBJ_Z), 100);
            EXPECT_EQ(mem_r32(s + SPROBJ_VEL_Z), 0xFFFD0000u);
            EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_X), 2 * mem_rs16(v));
            EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_Y), 2 * mem_rs16(v + 2));
            const u16 a = art ? art : 0x06D8;
            // The divider's low bit decides the flip: an even value adds 0x0800 to the attribute,
            // so pieces thrown on alternate values face opposite ways. For the default art that is
            // 0x0ED8 and 0x06D8.
            EXPECT_EQ(mem_r16(s + SPROBJ_ATTR), (f & 1) ? a : (a | 0x0800)) << f;
            EXPECT_EQ(gv_rd(GV_random_cursor), r); // read, never moved
        }
        for (u32 i = 1; i < objects.size(); i++) EXPECT_NE(objects[i], objects[i - 1]);
    }
}

// --- Streamed art ----------------------------------------------------------------------------

TEST_F(FrostreachGimmicks, StreamedArtTakesTurnsAndAFullTableDropsThePiece) {
    const u32 table = GT_dma_request_table.addr, size = GT_dma_request_table.size;
    // A zero length word marks a free entry, so the clearing makes the first request land in entry
    // 0 and the second in entry 1.
    mem_fill(table, 0, GT_dma_request_table.count * size);
    mem_w32(0x060A80F0u, table);
    gv_wr(GV_art_anim_offset, 0x0300);
    // The step replaces this register with the art address it queued, which is what the checks
    // after the first call read.
    reg_set_l(0x060A8070u, P);
    zk_divider(0);
    G_Frostreach_StreamArt();
    EXPECT_EQ(reg_l(0x060A8070u), ZK_ART_A + 0x300);
    EXPECT_EQ(mem_r16(table), 64);
    EXPECT_EQ(mem_r32(table + 2), ZK_ART_A + 0x300);
    EXPECT_EQ(mem_r16(table + 6), 0xDB80);
    EXPECT_EQ(mem_r32(table + 8), 0u);
    zk_divider(1);
    G_Frostreach_StreamArt();
    EXPECT_EQ(mem_r16(table + size), 64);
    EXPECT_EQ(mem_r32(table + size + 2), ZK_ART_B + 0x300);
    EXPECT_EQ(mem_r16(table + size + 6), 0xDB00);
    // A request still waiting for the same piece is replaced.
    zk_divider(0);
    gv_wr(GV_art_anim_offset, 0x0400);
    G_Frostreach_StreamArt();
    EXPECT_EQ(mem_r32(table + 2), ZK_ART_A + 0x400);
    // Entry 2 is still free, so the repeated request went into the entry with the same
    // destination, 0xDB80, and was not appended.
    EXPECT_EQ(mem_r16(table + 2 * size), 0);
    // A full table without the piece: dropped, the table unchanged.
    for (u32 k = 0; k < GT_dma_request_table.count; k++) {
        // Nonzero lengths leave no free entry, and destinations counting up from 0x1000 differ
        // from the piece's 0xDB80, so neither the replace path nor the append path can take the
        // request.
        mem_w16(table + k * size, 16);
        mem_w16(table + k * size + 6, static_cast<u16>(0x1000 + k));
    }
    std::vector<u8> before;
    for (u32 i = 0; i < GT_dma_request_table.count * size; i++) before.push_back(mem_r8(table + i));
    G_Frostreach_StreamArt();
    std::vector<u8> after;
    for (u32 i = 0; i < GT_dma_request_table.count * size; i++) after.push_back(mem_r8(table + i));
    EXPECT_EQ(after, before);
}

// --- Snow blocks -----------------------------------------------------------------------------

std::vector<std::pair<s32, s32>> s_miss_calls;
int (*s_real_miss)(int, int);
// Passes its arguments and the result straight through, so the pool still decides visibility as
// usual while the test sees the values handed to the seam.
int log_miss(int dist_x, int range) {
    s_miss_calls.push_back({dist_x, range});
    return s_real_miss(dist_x, range);
}

class FrostreachSnow : public FrostreachGimmicks {
  protected:
    void SetUp() override {
        FrostreachGimmicks::SetUp();
        s_real_miss = g_port_calls.port_pool_miss_x;
        g_port_calls.port_pool_miss_x = log_miss;
        s_miss_calls.clear();
    }
    u32 table = 0;
    // The blocks' cells stand (kind 0xFF) at height byte 3.
    void blocks(const std::vector<zk_snow> &b) {
        table = zk_fr_snow(SNOW_1, b);
        for (const zk_snow &c : b)
            if (c.cell >= 0) mem_w16(zk_cell_addr(static_cast<u32>(c.cell)), 0x03FF);
    }
    // The count word 26 covers 27 entries, again length minus one. The table pointer is reloaded
    // on each call because the step leaves it behind the last entry.
    void step(void) {
        cells();
        mem_w16(0x060A80A6u, 26);
        reg_set_l(0x060A8074u, table);
        G_Frostreach_SnowBlocks();
    }
    // A pool slot records which entry owns it as this 16-bit number. Entries are 12 bytes long, so
    // neighbouring entries have tags 12 apart.
    u16 tag(u32 i) const { return static_cast<u16>(table + 12 * i - 0x00202C08u); }
};

// The first two values are tested against the view, while the object itself is drawn at x + 8, y +
// 8 and height 40. Keeping the two positions apart lets a test notice when the wrong one is used.
zk_snow block_at(u16 x, u16 y, s16 cell) {
    return {x, y, static_cast<u16>(x + 8), 40, static_cast<u16>(y + 8), cell};
}

TEST_F(FrostreachSnow, PoolSlotsFollowTheIndex) {
    std::vector<zk_snow> b;
    for (u16 i = 0; i < 5; i++) b.push_back(block_at(0x0410 + 4 * i, 0x0410, 0x2000 + 2 * i));
    // Entry i goes to slot 32 + (i + 1) % 4, so entry 4 shares slot 33 with entry 0. In view it
    // would take the slot over and the check for tag(0) would not hold.
    b[4].test_x = 0x3000; // entry 4 out of view
    blocks(b);
    step();
    EXPECT_EQ(mem_r16(zk_slot(33, 36)), tag(0));
    EXPECT_EQ(mem_r16(zk_slot(34, 36)), tag(1));
    EXPECT_EQ(mem_r16(zk_slot(35, 36)), tag(2));
    EXPECT_EQ(mem_r16(zk_slot(32, 36)), tag(3));
    EXPECT_EQ(mem_r16(zk_slot(32, 6)), 0x0410 + 12 + 8);
    EXPECT_EQ(mem_r16(zk_slot(32, 10)), 40);
    EXPECT_EQ(mem_r16(zk_slot(32, 14)), 0x0418);
    EXPECT_NE(mem_r16(zk_slot(32, 18)), 0);                // projected
    EXPECT_EQ(reg_l(0x060A809Cu), zk_slot(32 + (27 % 4))); // the cursor on the last slot used
    EXPECT_EQ(reg_l(0x060A8074u), table + 12 * 27);
    EXPECT_EQ(mem_r16(0x060A80A6u), 0xFFFF);
    // One call of the seam per entry, in order, with the 32-bit offset and the width.
    ASSERT_EQ(s_miss_calls.size(), 27u);
    // Offsets are the test position minus the camera: 0x0410 - 0x0400 = 0x10. Entry 5 is one the
    // test did not fill; it sits at 0xC000, read as signed, and so lies far to the left of the
    // view.
    EXPECT_EQ(s_miss_calls[0], (std::pair<s32, s32>{0x10, 384}));
    EXPECT_EQ(s_miss_calls[4], (std::pair<s32, s32>{0x3000 - 0x400, 384}));
    EXPECT_EQ(s_miss_calls[5], (std::pair<s32, s32>{static_cast<s16>(0xC000) - 0x400, 384}));
}

TEST_F(FrostreachSnow, ABreakNeedsTheGroundAndARollOrTheSuperForm) {
    struct row {
        const char *name;
        u16 ground, action;
        int super;
        bool breaks;
    } rows[] = {
        {"walking", 1, 0, 0, false},       {"rolling", 1, 2, 0, true},
        {"jumping", 1, 1, 0, false},       {"rolling in the air", 0, 2, 0, false},
        {"super, walking", 1, 0, 1, true}, {"super in the air", 0, 0, 1, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        SetUp();
        blocks({block_at(0x0410, 0x0410, 0x2080)});
        port_calls_set_answer_for_test("port_rp_super", r.super);
        zk_hero_at(0x2080, 24, 16, 16, r.ground);
        mem_w16(P + PLAYER_REC_ACTION, r.action);
        // The step that gives a slot to an entry only places the block, even with a rolling hero
        // on its cell. Breaking needs a second step that finds the slot already owned by this
        // entry.
        step(); // placed only
        EXPECT_EQ(mem_r16(zk_cell_addr(0x2080)), 0x03FF);
        mem_w16(GT_sound_request.addr, 0);
        step();
        // Breaking adds 0x0201 to the cell: 0x03FF + 0x0201 = 0x0600. The kind byte 0xFF rolls
        // over to 0 and its carry raises the height byte from 3 to 6 instead of 5.
        EXPECT_EQ(mem_r16(zk_cell_addr(0x2080)), r.breaks ? 0x0600 : 0x03FF);
        EXPECT_EQ(mem_r16(LW + 10), r.breaks ? 5 : 0);
        EXPECT_EQ(mem_r16(GT_sound_request.addr), r.breaks ? 0x59 : 0);
        if (!r.breaks) continue;
        EXPECT_EQ(reg_l(0x060A8098u), zk_cell_addr(0x2080));
        EXPECT_EQ(mem_r16(LW + 12), 0x0418);
        EXPECT_EQ(mem_r16(LW + 14), 40);
        EXPECT_EQ(mem_r16(LW + 16), 0x0418);
        EXPECT_EQ(mem_r16(LW + 18), 0x06D8);
        // In the frame of the break the object still stands at its own Y; parking happens in the
        // next step, which finds that the cell's kind is no longer 0xFF.
        EXPECT_EQ(mem_r16(zk_slot(33, 14)), 0x0418);
        // The floor step throws the five pieces; the next frame parks the object.
        for (int f = 0; f < 6; f++) floor(zk_fr_words(PAIRS_1, {0xFFFF}));
        EXPECT_EQ(mem_r16(LW + 10), 0);
        mem_w16(GT_sound_request.addr, 0);
        step();
        EXPECT_EQ(mem_r16(zk_slot(33, 14)), 20000);
        EXPECT_EQ(mem_r16(zk_cell_addr(0x2080)), 0x0600); // once
        EXPECT_EQ(mem_r16(GT_sound_request.addr), 0);
        port_calls_reset_for_test();
    }
}

TEST_F(FrostreachSnow, ABrokenBlockEntersTheViewParked) {
    // The block starts 0x1010 to the right of the camera, so the first step must not claim it.
    // Once the camera has moved, the claim itself has to notice the broken cell and use Y 20000
    // instead of the table's Y.
    blocks({block_at(0x1410, 0x0410, 0x2080)});
    mem_w16(zk_cell_addr(0x2080), 0x0600);
    step();
    EXPECT_NE(mem_r16(zk_slot(33, 36)), tag(0));
    zk_camera_at(0x1400, 0x0400);
    step();
    EXPECT_EQ(mem_r16(zk_slot(33, 36)), tag(0));
    EXPECT_EQ(mem_r16(zk_slot(33, 14)), 20000);
    EXPECT_NE(mem_r16(zk_slot(33, 18)), 0); // projected there
}

TEST_F(FrostreachSnow, TheViewEdges) {
    struct row {
        s16 dx, dy;
        bool shown;
    } rows[] = {{384, 0, true},  {385, 0, false}, {0, 272, true},
                {0, 273, false}, {-1, 0, false},  {0, -1, false}};
    // Both limits are inclusive, 0 to 384 across and 0 to 272 down, measured from the test
    // position. Offsets of -1 are out on either axis.
    for (const row &r : rows) {
        SetUp();
        blocks(
            {block_at(static_cast<u16>(0x0400 + r.dx), static_cast<u16>(0x0400 + r.dy), 0x2080)});
        step();
        EXPECT_EQ(mem_r16(zk_slot(33, 36)) == tag(0), r.shown) << r.dx << " " << r.dy;
        port_calls_reset_for_test();
    }
}

// The projection's three operand words come back as sign-extended longs.
TEST_F(FrostreachSnow, TheSavedWordsArePoppedSignExtended) {
    blocks({block_at(0x0410, 0x0410, 0x2080)});
    zk_camera_at(0x0400, 0xFFF0);
    blocks({block_at(0x0410, 0xFFF8, 0x2080)});
    // The high halves are filled with junk so the checks prove that whole longs are written.
    // Camera Y 0xFFF0 is the negative case and must come back as 0xFFFFFFF0, not 0x0000FFF0.
    mem_w32(0x06097994u, 0x12340000u);
    mem_w32(0x06097990u, 0x56780000u);
    mem_w32(0x060A80A8u, 0x9ABC0000u);
    step();
    ASSERT_EQ(mem_r16(zk_slot(33, 36)), tag(0));
    EXPECT_EQ(mem_r32(0x06097994u), 0x00000400u); // camera X
    EXPECT_EQ(mem_r32(0x06097990u), 0xFFFFFFF0u); // camera Y
    EXPECT_EQ(mem_r32(0x060A80A8u), 384u);        // the window width
}

TEST_F(FrostreachSnow, OffsetsOutsideTheMapCountAsBroken) {
    blocks({block_at(0x0410, 0x0410, -2), block_at(0x0420, 0x0410, static_cast<s16>(0x8000))});
    zk_hero_at(0x7F7E, 0, 16, 16, 1);
    // The hero stands, rolling, on the same offset as entry 0, which meets every other condition
    // for a break. Only the offset being outside the map keeps the block from breaking.
    mem_w16(P + PLAYER_REC_CELL, 0xFFFE);
    mem_w16(P + PLAYER_REC_ACTION, 2);
    // Offset -2 taken as signed would address this word just below the map, so it must read the
    // same after the steps.
    const u16 below = mem_r16(GT_height_map.addr - 2);
    const std::string err = test_stderr_of([&] {
        for (int f = 0; f < 3; f++) step();
    });
    EXPECT_EQ(mem_r16(GT_height_map.addr - 2), below);
    EXPECT_EQ(mem_r16(LW + 10), 0);
    EXPECT_EQ(mem_r16(zk_slot(33, 14)), 20000);
    EXPECT_EQ(mem_r16(zk_slot(34, 14)), 20000);
    EXPECT_LE(zk_warnings(err), 1u) << err;
}

// The slow reference: the pool's rules over a model of what it touches.
struct pool_model {
    // Index k stands for pool slot 32 + k. Map words are kept per entry, so entries that share a
    // cell hold copies that model_step() has to keep equal.
    u16 tag[4] = {}, x[4] = {}, z[4] = {}, y[4] = {};
    std::vector<u16> cells; // by entry
    u16 debris_left = 0, debris[3] = {}, sound = 0;
};

// Expects `rolling` to stand for the whole break condition, which holds because the caller keeps
// the hero on the ground. It has no floor step, so debris_left stays at 5 after the first break.
void model_step(pool_model &m, u32 table, u16 cam_x, u16 cam_y, u16 pcell, bool rolling) {
    for (u32 i = 0; i < 27; i++) {
        const u32 e = table + 12 * i;
        const u32 k = (i + 1) % 4;
        // The unsigned 16-bit difference covers both sides with one comparison: a block one unit
        // left of the camera gives 0xFFFF, which is above 384.
        if (static_cast<u16>(mem_r16(e) - cam_x) > 384) continue;
        if (static_cast<u16>(mem_r16(e + 2) - cam_y) > 272) continue;
        const u16 t = static_cast<u16>(e - 0x00202C08u);
        const u16 off = mem_r16(e + 10);
        const bool up = (m.cells[i] & 0xFF) == 0xFF;
        // Two visible entries with the same k, such as 0 and 4, take the slot from each other in
        // each step. Both then go through this branch every time and neither can break while the
        // other is in view.
        if (m.tag[k] != t) {
            m.tag[k] = t;
            m.x[k] = mem_r16(e + 4);
            m.z[k] = mem_r16(e + 6);
            m.y[k] = up ? mem_r16(e + 8) : 20000;
        } else if (!up) {
            m.y[k] = 20000;
        } else if (off == pcell && rolling) {
            const u16 cell = static_cast<u16>(m.cells[i] + 0x0201);
            // Entries sharing the cell must change together. One that comes later in this same
            // pass then already sees the cell as broken and parks or is placed at 20000.
            for (u32 j = 0; j < 27; j++)
                if (mem_r16(table + 12 * j + 10) == off) m.cells[j] = cell;
            m.debris[0] = m.x[k];
            m.debris[1] = m.z[k];
            m.debris[2] = m.y[k];
            m.debris_left = 5;
            m.sound = 0x59;
        }
    }
}

TEST_F(FrostreachSnow, MatchesTheSlowReferenceOverRandomWalks) {
    // The fixed seed makes each run of the test walk the same way, so the run, frame and slot
    // numbers in a failure message can be reproduced.
    std::mt19937 rng(68);
    u32 breaks = 0, claims = 0;
    for (int run = 0; run < 12; run++) {
        SetUp();
        std::vector<zk_snow> b;
        for (u32 i = 0; i < 27; i++) {
            const u16 x = static_cast<u16>(0x0200 + rng() % 0x600),
                      y = static_cast<u16>(0x0200 + rng() % 0x600);
            // 27 entries draw from 14 cells, so sharing is certain. The hero later draws from 16
            // cells, of which 0x101C and 0x101E belong to no block.
            const s16 cell = static_cast<s16>(0x1000 + 2 * (rng() % 14)); // some cells shared
            b.push_back({x, y, static_cast<u16>(x + rng() % 32), static_cast<u16>(rng() % 200),
                         static_cast<u16>(y + rng() % 32), cell});
        }
        blocks(b);
        pool_model m;
        for (u32 i = 0; i < 27; i++)
            m.cells.push_back(mem_r16(zk_cell_addr(static_cast<u32>(b[i].cell))));
        u16 cam_x = 0x0300, cam_y = 0x0300;
        for (int f = 0; f < 60; f++) {
            // The camera moves by -24 to +40 per frame, about 8 forward on average, so it drifts
            // across the area of blocks while still turning back at times.
            cam_x = static_cast<u16>(cam_x + static_cast<int>(rng() % 65) - 24);
            cam_y = static_cast<u16>(cam_y + static_cast<int>(rng() % 65) - 24);
            zk_camera_at(cam_x, cam_y);
            const u16 pcell = static_cast<u16>(0x1000 + 2 * (rng() % 16));
            const bool rolling = rng() % 3 == 0;
            mem_w16(P + PLAYER_REC_CELL, pcell);
            mem_w16(P + PLAYER_REC_GROUND, 1);
            mem_w16(P + PLAYER_REC_ACTION, rolling ? 2 : 0);
            mem_w16(GT_sound_request.addr, 0);
            m.sound = 0;
            // Kept so the tags before and after can be compared: each slot whose tag changed over
            // the frame counts as one claim.
            pool_model was = m;
            step();
            model_step(m, table, cam_x, cam_y, pcell, rolling);
            breaks += m.sound != 0;
            for (u32 k = 0; k < 4; k++) claims += was.tag[k] != m.tag[k];
            for (u32 k = 0; k < 4; k++) {
                ASSERT_EQ(mem_r16(zk_slot(32 + k, 36)), m.tag[k]) << run << " " << f << " " << k;
                ASSERT_EQ(mem_r16(zk_slot(32 + k, 6)), m.x[k]);
                ASSERT_EQ(mem_r16(zk_slot(32 + k, 10)), m.z[k]);
                ASSERT_EQ(mem_r16(zk_slot(32 + k, 14)), m.y[k]);
            }
            for (u32 i = 0; i < 27; i++)
                ASSERT_EQ(mem_r16(zk_cell_addr(static_cast<u32>(b[i].cell))), m.cells[i]) << i;
            ASSERT_EQ(mem_r16(LW + 10), m.debris_left);
            for (u32 w = 0; w < 3; w++) ASSERT_EQ(mem_r16(LW + 12 + 2 * w), m.debris[w]);
            ASSERT_EQ(mem_r16(GT_sound_request.addr), m.sound);
        }
        port_calls_reset_for_test();
    }
    // The walks met every rule.
    EXPECT_GT(breaks, 3u);
    EXPECT_GT(claims, 50u);
}

// --- Launcher boxes --------------------------------------------------------------------------

class FrostreachLaunchers : public FrostreachGimmicks {
  protected:
    void SetUp() override {
        FrostreachGimmicks::SetUp();
        // The first word of a slot tells whether it is in use: 0x0100 is a shot in flight and
        // 0xFFFF a free slot. Tests free just the slots they want the step to find.
        for (u32 k = 28; k < 32; k++) mem_w16(zk_slot(k), 0x0100); // all in flight
    }
    u32 table = 0;
    void step(void) {
        cells();
        reg_set_l(0x060A8074u, table);
        mem_w16(0x060A80A6u, 6);
        reg_set_l(0x060A809Cu, zk_slot(28));
        G_Frostreach_LauncherBox();
    }
    // The fraction is set to one half so that the edge rows prove the box test uses whole units:
    // 128.5 still counts as 128 and fires.
    static void hero(u16 x, u16 y) {
        mem_w32(P + PLAYER_REC_X, static_cast<u32>(x) << 16 | 0x8000u);
        mem_w32(P + PLAYER_REC_Y, static_cast<u32>(y) << 16 | 0x8000u);
    }
};

TEST_F(FrostreachLaunchers, TriggerBoxEdgesInBothOrientations) {
    constexpr u16 LX = 0x0800, LY = 0x0900;
    struct row {
        u16 attr;
        s16 dx, dy;
        bool fires;
    } rows[] = {
        {0x0000, 0, -16, true}, {0x0000, 128, 48, true}, {0x0000, -1, 0, false},
        {0x0000, 0, 49, false}, {0x0000, 129, 0, false}, {0x0000, 0, -17, false},
        {0x0800, -16, 0, true}, {0x0800, 48, 128, true}, {0x0800, -17, 0, false},
        {0x0800, 49, 0, false}, {0x0800, 0, -1, false},  {0x0800, 0, 129, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << r.attr << std::dec << " " << r.dx << "," << r.dy);
        SetUp();
        // With a slot free and the cooldown cleared by SetUp(), the position against the box is
        // the one thing left that decides whether a shot is made.
        mem_w16(zk_slot(30), 0xFFFF); // one free slot
        table = zk_fr_launch(20, {{LX, LY, 40, r.attr}});
        hero(static_cast<u16>(LX + r.dx), static_cast<u16>(LY + r.dy));
        mem_w16(GT_sound_request.addr, 0);
        step();
        // Plain boxes reach 0 to 128 in X and -16 to 48 in Y; with 0x0800 in the attribute the two
        // ranges change places.
        EXPECT_EQ(mem_r16(GT_sound_request.addr), r.fires ? 0x7F : 0);
        EXPECT_EQ(mem_r16(LW + 20), r.fires ? 6 : 0);
        if (r.fires) continue; // the projection reuses the operand words
        EXPECT_EQ(mem_r16(0x06097996u), 128);
        EXPECT_EQ(mem_r16(0x06097992u), 64);
        EXPECT_EQ(mem_r16(0x060A807Eu), static_cast<u16>(LX + r.dx));
        // Adding 16 to the hero's Y turns the range -16 to 48 into 0 to 64, the limit checked
        // above. A dy of 49 gives 65 and misses.
        EXPECT_EQ(mem_r16(0x060A8096u), static_cast<u16>(LY + r.dy + 16));
    }
}

TEST_F(FrostreachLaunchers, NearAndFarSideShotsAndTheEarlierBox) {
    struct row {
        u16 attr;
        u16 x, param, attr_out;
    } rows[] = {{0x0000, 0x0800 + 16, 0x0000, 0x0123 & 0x77FF},
                {0x8800, 0x0800 + 16, 0x0000, (0x0123 & 0x77FF) | 0x8800},
                {0x0801, 0x0800 + 112, 0xFF34, (0x0123 & 0x77FF) | 0x0800},
                {0x2005, 0x0800 + 112, 0xFF34, (0x0123 & 0x77FF) | 0x2000}};
    // An odd box attribute shoots from the far side, 128 - 16 = 112 along X, with 0xFF34 in field
    // 36; an even one from 16 with 0. The box's orientation bits are merged into the slot's
    // attribute but its low bits are not, so 0x2005 on 0x0123 gives 0x2123.
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.attr);
        SetUp();
        mem_w16(zk_slot(29), 0xFFFF); // slots 29 and 31 free: 29 is taken
        mem_w16(zk_slot(31), 0xFFFF);
        mem_w16(zk_slot(29, 22), 0x8923);
        mem_w16(zk_slot(29, 22), 0x0123);
        mem_w16(zk_slot(29, 36), 0x1234);
        mem_w16(zk_slot(29, 28), 9);
        mem_w16(zk_slot(29, 30), 9);
        // An overlapping later box of another kind never counts.
        table = zk_fr_launch(
            20,
            {{0x0600, 0x0600, 0, 0}, {0x0800, 0x0900, 40, r.attr}, {0x0800, 0x0900, 99, 0x0000}});
        hero(0x0810, 0x0910);
        step();
        EXPECT_EQ(reg_l(0x060A809Cu), zk_slot(29));
        // Entries are 8 bytes long, so the pointer rests four bytes into the second entry. This
        // shows the walk ended at the first box that fits and never reached the overlapping third
        // one.
        EXPECT_EQ(reg_l(0x060A8074u), table + 8 + 4);
        EXPECT_EQ(mem_r16(zk_slot(29, 6)), r.x);
        EXPECT_EQ(mem_r16(zk_slot(29, 14)), 0x0900 + 16);
        EXPECT_EQ(mem_r16(zk_slot(29, 10)), 40);
        EXPECT_EQ(mem_r16(zk_slot(29, 36)), r.param);
        EXPECT_EQ(mem_r16(zk_slot(29, 22)), r.attr_out);
        EXPECT_EQ(mem_r16(zk_slot(29, 28)), 0);
        EXPECT_EQ(mem_r16(zk_slot(29, 30)), 0);
        EXPECT_NE(mem_r16(zk_slot(29, 18)), 0); // projected
        EXPECT_EQ(mem_r16(zk_slot(31, 6)), 0);  // the other free slot untouched
    }
}

TEST_F(FrostreachLaunchers, EverySeventhFrameWhileASlotIsFree) {
    table = zk_fr_launch(20, {{0x0800, 0x0900, 40, 0}});
    hero(0x0810, 0x0910);
    // All four busy: no shot, no sound, the cooldown stays 0.
    for (int f = 0; f < 3; f++) {
        mem_w16(GT_sound_request.addr, 0);
        step();
        EXPECT_EQ(mem_r16(GT_sound_request.addr), 0);
        EXPECT_EQ(mem_r16(LW + 20), 0);
        EXPECT_EQ(reg_l(0x060A809Cu), zk_slot(32)); // past the last slot tried
    }
    std::vector<int> shots;
    // A shot sets the cooldown to 6. Frames 1 to 6 count it down to 0 and frame 7 fires again, so
    // 22 frames hold exactly four shots, the last one in frame 21.
    for (int f = 0; f < 22; f++) {
        for (u32 k = 28; k < 32; k++) mem_w16(zk_slot(k), 0xFFFF); // each shot ends at once
        mem_w16(GT_sound_request.addr, 0);
        step();
        if (mem_r16(GT_sound_request.addr) == 0x7F) shots.push_back(f);
    }
    EXPECT_EQ(shots, (std::vector<int>{0, 7, 14, 21}));
    // Out of every box the cooldown does not run.
    hero(0x0100, 0x0100);
    // The shot in frame 21 has just left 6 here, so an unchanged value means the countdown paused
    // and not that it had already run out.
    const u16 left = mem_r16(LW + 20);
    step();
    EXPECT_EQ(mem_r16(LW + 20), left);
}

} // namespace
