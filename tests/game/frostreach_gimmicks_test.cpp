// Zone 4's gimmicks called as the act scripts call them: the indoor lists, the floor step
// (raised pairs, hazards, bounce cells and their burst), the debris thrower, the streamed art
// and the snow-block pool against a slow reference.
#include "game/core/port_calls.h"
#include "game/zones/zones.h"
#include "host/gvars.h"
#include "host/mem.h"
#include "host/records/player_rec.h"
#include "host/records/sprobj.h"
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

constexpr u32 P = ZK_PLAYER;
constexpr u32 LW = ZK_LEVEL_WORK;
// Where the debris test puts its own random bytes; it points GV_random_cursor here, so each
// expected value can be worked out from the table.
constexpr u32 RANDOM_AT = 0x0025E000u;
constexpr u32 SOUND = 0x0609807Eu;
constexpr u32 PAIRS_1 = 23, ENTER_1 = 24, LEAVE_1 = 26, SNOW_1 = 28;

// Address of byte f in fixed object slot k, the slots being 52 bytes apart.
u32 slot(u32 k, u32 f = 0) {
    return 0x060A5D38u + 52 * k + f;
}
// The height-change list as signed words. Its length is kept in bytes, hence the division by 2: a
// length of 12 gives six entries.
std::vector<s16> changes(void) {
    std::vector<s16> v;
    for (u32 i = 0; i < gv_rd(GV_height_change_len) / 2u; i++)
        v.push_back(mem_rs16(GT_height_change_list.addr + 2 * i));
    return v;
}
u32 warnings(const std::string &err) {
    u32 n = 0;
    for (size_t at = err.find("warning:"); at != std::string::npos; at = err.find("warning:", at + 1))
        n++;
    return n;
}
void divider(u16 v) {
    mem_w16(gt_at(GT_frame_dividers, 1), v);
}

// The gimmick routines take their arguments in fixed memory registers, so the helpers below load
// these before a call. A test places the hero and sets the globals first, calls a helper, then
// reads the results back from memory.
class FrostreachGimmicks : public ::testing::Test {
  protected:
    void SetUp() override {
        zk_reset();
        port_answers_reset();
        zk_fr_act(9, 0);
        zk_hero_at(0x7F7E, 0x200);
        zk_camera_at(0x0400, 0x0400);
        // Divider 1 is held at a known value because the debris and streamed-art routines choose
        // by it; tests that need the other phase set it themselves.
        divider(1);
        gv_wr(GV_height_change_len, 0);
    }
    void TearDown() override {
        zk_trace_stop();
        port_calls_reset_for_test();
    }
    // Loads the registers that the floor step and the indoor lists share: hero, height map, level
    // work and the hero's cell. The cell is copied here, so the hero must be in place before the
    // call; moving him afterwards would leave the old cell in 0x060A80BA.
    static void cells(void) {
        reg_set_l(0x060A8070u, P);
        reg_set_l(0x060A8088u, ZK_HMAP);
        reg_set_l(0x060A8080u, LW);
        mem_w16(0x060A80BAu, mem_r16(P + PLAYER_REC_CELL));
    }
    // Runs one floor step. The pair table goes in 0x060A809C, the same register that carries the
    // entry list in indoor(), so it is loaded anew for each call.
    static void floor(u32 pairs) {
        cells();
        reg_set_l(0x060A809Cu, pairs);
        G_Frostreach_UpdateFloor();
    }
    // Runs one indoor check. Counts are passed as length minus one, as the walk counts down past
    // zero: 21 entries go in as 20 and a walk without a match ends at 0xFFFF.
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
    // Outdoors only the entry list can change the flag, indoors only the leave list. The rows try
    // the first and last cells (0x1000 + 2 * 20 = 0x1028, 0x2000 + 2 * 24 = 0x2030), the word just
    // past each length, and cells of the list that does not apply.
    std::vector<u16> enter, leave;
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
        gv_wr(GV_low_traction, r.before);
        mem_w16(P + PLAYER_REC_CELL, r.cell);
        indoor(e, 21, l, 25);
        EXPECT_EQ(gv_rd(GV_low_traction), r.after);
    }
    // A walk to its end leaves the list cell past it and the count run out.
    gv_wr(GV_low_traction, 0);
    mem_w16(P + PLAYER_REC_CELL, 0x7000);
    indoor(e, 21, l, 25);
    // 21 entries of 2 bytes were passed over, which makes 42.
    EXPECT_EQ(reg_l(0x060A809Cu), e + 42);
    EXPECT_EQ(mem_r16(0x060A80A6u), 0xFFFF);
    EXPECT_EQ(reg_l(0x06097998u), l); // the other list untouched
}

// --- Floor step --------------------------------------------------------------------------

TEST_F(FrostreachGimmicks, RaisedPairsInTheAirOnly) {
    // Each record is cell A, cell B and a height threshold, and 0xFFFF ends the table. Airborne,
    // the step lists both cells of a pair, negated, until it meets the pair the hero is over; that
    // pair and the later ones are left out. Over pair 2, only -0x1000 and -0x1002 are listed.
    const u32 table = zk_fr_words(PAIRS_1, {0x1000, 0x1002, 100, 0x1100, 0x1102, 101, 0x1200,
                                            0x1202, 102, 0xFFFF});
    struct row {
        const char *name;
        u16 cell;
        s16 z;
        u16 ground;
        std::vector<s16> want;
        bool slowed;
    } rows[] = {
        {"elsewhere in the air", 0x7F7E, 0, 0, {-0x1000, -0x1002, -0x1100, -0x1102, -0x1200, -0x1202}, false},
        {"over B of pair 2 at the threshold", 0x1102, 101, 0, {-0x1000, -0x1002}, true},
        {"over A of pair 2 below it", 0x1100, 100, 0, {-0x1000, -0x1002}, false},
        {"on the ground over a listed cell", 0x1102, 101, 1, {}, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        gv_wr(GV_height_change_len, 0);
        zk_hero_at(r.cell, r.z, 16, 16, r.ground);
        mem_w32(P + PLAYER_REC_VZ, 0x12345);
        mem_w32(P + PLAYER_REC_LAUNCH_VZ, 0x6789);
        floor(table);
        EXPECT_EQ(changes(), r.want);
        // Both vertical speeds change together, and only at or above the pair's threshold: at
        // height 101 against 101 they become 0x4000, at 100 they keep the marker values.
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), r.slowed ? 0x4000u : 0x12345u);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_LAUNCH_VZ), r.slowed ? 0x4000u : 0x6789u);
    }
}

TEST_F(FrostreachGimmicks, PairTableWithoutItsEndStopsAtTheFullList) {
    // 60 pairs without the 0xFFFF end would give 120 changes. The walk has to stop by the list's
    // room instead, at 31 entries, and warn once. As 31 is odd, the limit falls inside a pair.
    std::vector<u16> w;
    for (u16 i = 0; i < 60; i++) {
        w.push_back(static_cast<u16>(2 + 4 * i));
        w.push_back(static_cast<u16>(4 + 4 * i));
        w.push_back(0);
    }
    const u32 table = zk_fr_words(PAIRS_1, w);
    zk_hero_at(0x7F7E, 0, 16, 16, 0);
    const std::string err = test_stderr_of([&] { floor(table); });
    EXPECT_EQ(changes().size(), 31u);
    EXPECT_EQ(warnings(err), 1u) << err;
}

TEST_F(FrostreachGimmicks, HazardCellsHurtUpToTheirReach) {
    const u32 pairs = zk_fr_words(PAIRS_1, {0xFFFF});
    // The low byte 0xFF makes the cell a hazard. The high byte counts steps of 8, so 10 gives
    // floor 80, and the reach is 24 above that.
    mem_w16(zk_cell_addr(0x3030), 0x0AFF); // height byte 10: floor 80, reach 104
    struct row {
        s16 z;
        u16 ground, hurt_before, hurt_after;
        size_t calls;
    } rows[] = {{104, 1, 0, 0xFFFF, 1}, {105, 1, 0, 0, 0},         {104, 0, 0, 0xFFFF, 1},
                {60, 0, 0, 0xFFFF, 1},  {104, 1, 0xFFFE, 0xFFFE, 0}, {104, 1, 7, 7, 0}};
    // A hero at 104 is hurt on the ground or in the air, at 105 he is not, and being below the
    // floor (60) still counts. A nonzero hurt value, negative or positive, is left alone, and then
    // the shoes hook is not called either.
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.z << " ground " << r.ground << " hurt " << r.hurt_before);
        zk_trace_start();
        zk_hero_at(0x3030, r.z, 16, 16, r.ground);
        mem_w16(P + PLAYER_REC_HURT, r.hurt_before);
        floor(pairs);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), r.hurt_after);
        EXPECT_EQ(zk_trace_of("port_rp_shoes_hazard").size(), r.calls);
        EXPECT_EQ(reg_l(0x060A8098u), zk_cell_addr(0x3030));
        zk_trace_stop();
    }
}

TEST_F(FrostreachGimmicks, BounceCellsThrowOutThroughTheNearestEdgeOnce) {
    const u32 pairs = zk_fr_words(PAIRS_1, {0xFFFF});
    constexpr u16 CELL = 0x2A46; // row 0x2A, column 0x23
    // Low byte 0x55 marks a bounce cell; high byte 4 puts its floor at 32, the height the hero is
    // given below.
    mem_w16(zk_cell_addr(CELL), 0x0455);
    struct row {
        u16 xs, ys;
        u32 field, speed;
    } rows[] = {{3, 20, PLAYER_REC_VX, 0xFFFB0000u},
                {20, 3, PLAYER_REC_VY, 0xFFFB0000u},
                {28, 12, PLAYER_REC_VX, 0x00050000u},
                {0, 0, PLAYER_REC_VX, 0xFFFB0000u},
                {31, 31, PLAYER_REC_VY, 0x00050000u}};
    // The offsets run from 0 to 31 in the cell, and the shortest way out wins: at (28, 12) the
    // right edge is 3 away, so X gets +5 in 16.16. The corners fix the ties: (0, 0) leaves along
    // X, (31, 31) along Y.
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.xs << "," << r.ys);
        // The level-work word at +2 remembers the cell last landed on. Without clearing it, the
        // second row would count as still standing there and would not bounce.
        mem_w16(LW + 2, 0);
        zk_hero_at(CELL, 32, r.xs, r.ys, 1);
        mem_w16(P + PLAYER_REC_FLOOR_Z, 32);
        mem_w32(P + PLAYER_REC_VX, 0x1111);
        mem_w32(P + PLAYER_REC_VY, 0x2222);
        // Markers in both halves of the three coordinates, so the zero checks below prove that the
        // fractions are written too.
        for (u32 f : {6u, 8u, 10u, 12u, 14u, 16u}) mem_w16(slot(13, f), 0x5555);
        mem_w16(slot(13, 30), 9);
        mem_w16(SOUND, 0);
        floor(pairs);
        EXPECT_EQ(mem_r32(P + r.field), r.speed);
        // The other axis must keep its marker speed.
        EXPECT_EQ(mem_r32(P + (r.field == PLAYER_REC_VX ? PLAYER_REC_VY : PLAYER_REC_VX)),
                  r.field == PLAYER_REC_VX ? 0x2222u : 0x1111u);
        EXPECT_EQ(mem_r16(LW + 2), CELL);
        // The burst's place depends on the cell, not on the edge taken: column 35 gives 1120 - 5 =
        // 1115, row 42 gives 1344 - 4 = 1340.
        EXPECT_EQ(mem_r16(slot(13, 6)), 0x23 * 32 - 5);
        EXPECT_EQ(mem_r16(slot(13, 14)), 0x2A * 32 - 4);
        EXPECT_EQ(mem_r16(slot(13, 10)), 32);
        for (u32 f : {8u, 12u, 16u, 28u, 30u}) EXPECT_EQ(mem_r16(slot(13, f)), 0) << f;
        EXPECT_EQ(mem_r16(slot(13, 26)), 0xFFFF);
        EXPECT_NE(mem_r16(slot(13, 18)), 0); // projected
        EXPECT_EQ(mem_r16(SOUND), 0xAA);
    }
    // Standing on: no second bounce; a jump (in the air) re-arms it.
    mem_w32(P + PLAYER_REC_VX, 0);
    mem_w16(SOUND, 0);
    floor(pairs);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0x00050000u);
    // A second bounce would write the same speed again and go unseen, so the speed is cleared and
    // the step repeated.
    mem_w32(P + PLAYER_REC_VY, 0);
    floor(pairs);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0u);
    EXPECT_EQ(mem_r16(SOUND), 0);
    mem_w16(P + PLAYER_REC_GROUND, 0);
    floor(pairs);
    EXPECT_EQ(mem_r16(LW + 2), 0);
    mem_w16(P + PLAYER_REC_GROUND, 1);
    floor(pairs);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0x00050000u);
    EXPECT_EQ(mem_r16(SOUND), 0xAA);
    // A plain cell only records the arrival.
    mem_w16(zk_cell_addr(0x2A48), 0x0400);
    // The same corner offset that bounced above, so only the cell's low byte makes the difference.
    zk_hero_at(0x2A48, 32, 31, 31, 1);
    mem_w32(P + PLAYER_REC_VY, 0);
    floor(pairs);
    EXPECT_EQ(mem_r16(LW + 2), 0x2A48);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0u);
}

// --- Debris ----------------------------------------------------------------------------------

TEST_F(FrostreachGimmicks, DebrisFromThePositionOrSpreadOverItsCell) {
    // As 37 is odd, the 128 bytes all differ, and a read from a wrong offset shows up.
    for (u32 i = 0; i < 128; i++) mem_w8(RANDOM_AT + i, static_cast<u8>(i * 37 + 11));
    for (u16 art : {u16{0}, u16{0x0123}}) {
        SCOPED_TRACE(art);
        mem_w16(LW + 10, 5);
        mem_w16(LW + 12, 0x1234);
        mem_w16(LW + 14, 100);
        mem_w16(LW + 16, 0x0567);
        mem_w16(LW + 18, art);
        std::vector<u32> objects;
        // Five pieces are asked for and the sixth call finds the count at zero. The routine leaves
        // the random cursor where it is, so the loop moves it 8 bytes on for each piece.
        for (u32 f = 0; f < 6; f++) {
            const u32 r = RANDOM_AT + 8 * f;
            gv_wr(GV_random_cursor, r);
            divider(static_cast<u16>(f & 1));
            reg_set_l(0x060A8074u, 0);
            G_Frostreach_EmitDebris();
            if (f == 5) {
                EXPECT_EQ(reg_l(0x060A8074u), 0u); // nothing left to throw
                break;
            }
            EXPECT_EQ(mem_r16(LW + 10), 4 - f);
            const u32 s = reg_l(0x060A8074u);
            // Stops here, since the checks below read through this address.
            ASSERT_NE(s, 0u);
            objects.push_back(s);
            // With art given, the first four random bytes go to the position and the velocity
            // comes from the next four; without it the velocity starts at the cursor.
            const u32 v = art ? r + 4 : r;
            // The low five bits are replaced, so the piece stays in its 32-unit cell. For the
            // first piece byte 1 is 48, and 48 & 31 = 16 turns 0x1234 into 0x1230.
            EXPECT_EQ(mem_r16(s + SPROBJ_X), art ? (0x1234 & 0xFFE0) | (mem_r8(r + 1) & 31) : 0x1234);
            EXPECT_EQ(mem_r16(s + SPROBJ_Y), art ? (0x0567 & 0xFFE0) | (mem_r8(r + 3) & 31) : 0x0567);
            EXPECT_EQ(mem_r16(s + SPROBJ_Z), 100);
            EXPECT_EQ(mem_r32(s + SPROBJ_VEL_Z), 0xFFFD0000u);
            EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_X), 2 * mem_rs16(v));
            EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_Y), 2 * mem_rs16(v + 2));
            const u16 a = art ? art : 0x06D8;
            EXPECT_EQ(mem_r16(s + SPROBJ_ATTR), (f & 1) ? a : (a | 0x0800)) << f;
            EXPECT_EQ(gv_rd(GV_random_cursor), r); // read, never moved
        }
        for (u32 i = 1; i < objects.size(); i++) EXPECT_NE(objects[i], objects[i - 1]);
    }
}

// --- Streamed art ----------------------------------------------------------------------------

TEST_F(FrostreachGimmicks, StreamedArtTakesTurnsAndAFullTableDropsThePiece) {
    const u32 table = GT_dma_request_table.addr, size = GT_dma_request_table.size;
    // A request with length 0 is a free entry, so clearing the table empties it.
    mem_fill(table, 0, GT_dma_request_table.count * size);
    mem_w32(0x060A80F0u, table);
    gv_wr(GV_art_anim_offset, 0x0300);
    reg_set_l(0x060A8070u, P);
    divider(0);
    G_Frostreach_StreamArt();
    // The register that held the hero now holds the art's source address, so a caller cannot rely
    // on it afterwards.
    EXPECT_EQ(reg_l(0x060A8070u), ZK_ART_A + 0x300);
    EXPECT_EQ(mem_r16(table), 64);
    EXPECT_EQ(mem_r32(table + 2), ZK_ART_A + 0x300);
    EXPECT_EQ(mem_r16(table + 6), 0xDB80);
    EXPECT_EQ(mem_r32(table + 8), 0u);
    divider(1);
    G_Frostreach_StreamArt();
    EXPECT_EQ(mem_r16(table + size), 64);
    EXPECT_EQ(mem_r32(table + size + 2), ZK_ART_B + 0x300);
    EXPECT_EQ(mem_r16(table + size + 6), 0xDB00);
    // A request still waiting for the same piece is replaced.
    divider(0);
    gv_wr(GV_art_anim_offset, 0x0400);
    G_Frostreach_StreamArt();
    // Requests are matched by destination: 0xDB80 is still waiting in the first entry, so its
    // source is overwritten and the third entry stays free.
    EXPECT_EQ(mem_r32(table + 2), ZK_ART_A + 0x400);
    EXPECT_EQ(mem_r16(table + 2 * size), 0);
    // A full table without the piece: dropped, the table unchanged.
    for (u32 k = 0; k < GT_dma_request_table.count; k++) {
        // A nonzero length makes each entry taken, and no destination equals 0xDB80, so there is
        // neither a free entry nor one to replace.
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

} // namespace
